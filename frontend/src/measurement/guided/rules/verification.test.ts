import { describe, expect, it, vi } from 'vitest';
import { createUiTranslator } from '@/i18n';
import {
  applyAllpassRemoval,
  checkTransportContinuity,
  compareVerificationRepeatability,
  findHarmfulAllpassRemoval,
  latestVerificationCohort,
  measureChannelDrift,
  mergeVerificationEvidence,
  qualityLabel,
  recordHasPhase,
  removeAllpassFromRecords,
  solutionTargetsChanged,
  solveWithCorrectionBootstrap,
  solveLockedThenStructural,
  timingSolveMaxAbsDelayMs,
  verificationEqStateMismatches,
  verificationFailureError,
  verificationFailureMessage,
} from './verification';

const en = createUiTranslator('en');
const de = createUiTranslator('de');

describe('quality and bootstrap', () => {
  it('labels the levels and the scores between them', () => {
    expect(qualityLabel(65, en)).toBe('Balanced');
    expect(qualityLabel(140, en)).toBe('100 % threshold');
    expect(qualityLabel(70.4, de)).toBe('70 %-Schwelle');
    expect(qualityLabel('x', en)).toBe('Balanced');
  });

  it('tries the lower levels after insufficient quality, then a score-0 operator solve', async () => {
    const calls: [number, boolean][] = [];
    const r = await solveWithCorrectionBootstrap({
      requestedMinimumScore: 65,
      solveAtScore: (score, strict) => {
        calls.push([score, strict]);
        return score === 0 ? { ok: true, solutionId: 'c' } : { ok: false, reason: 'insufficient-summation-quality' };
      },
      translator: en,
    });
    expect(calls).toEqual([
      [65, true],
      [55, true],
      [45, true],
      [0, false],
    ]);
    expect(r).toEqual({ solution: { ok: true, solutionId: 'c' }, qualityGate: null, correctionBootstrap: true });
  });

  it('goes straight to the bootstrap for any other failure, and records the gate of a lower level', async () => {
    const other = vi.fn((score: number) => (score === 0 ? { ok: true } : { ok: false, reason: 'missing-channel' }));
    await solveWithCorrectionBootstrap({ requestedMinimumScore: 65, solveAtScore: other });
    expect(other.mock.calls.map((c) => c[0])).toEqual([65, 0]);

    const transitions = [
      { transitionId: 'a', score: { value: 58 } },
      { transitionId: 'b', score: { value: 71 } },
    ];
    const r = await solveWithCorrectionBootstrap({
      requestedMinimumScore: 65,
      solveAtScore: (score) =>
        score === 55 ? { ok: true, transitions } : { ok: false, reason: 'insufficient-summation-quality' },
      translator: en,
    });
    expect(r.correctionBootstrap).toBe(false);
    expect(r.qualityGate).toEqual({
      requestedMinimumScore: 65,
      requestedLabel: 'Balanced',
      acceptedMinimumScore: 55,
      acceptedLabel: 'Flexible',
      qualityPercent: 58,
      averagePercent: 65,
      weakestTransitionId: 'a',
    });
  });

  it('returns the locked result when the structural solve fails too', async () => {
    const fail = () => ({ ok: false, reason: 'x' });
    const r = await solveLockedThenStructural({
      requestedMinimumScore: 65,
      solveLockedAtScore: fail,
      solveStructuralAtScore: (s) => (s === 0 ? { ok: true, id: 's' } : fail()),
      bestEffortEnabled: true,
    });
    expect(r).toMatchObject({ filtersLocked: false, correctionBootstrap: true, solution: { id: 's' } });
    const locked = await solveLockedThenStructural({
      requestedMinimumScore: 65,
      solveLockedAtScore: fail,
      solveStructuralAtScore: fail,
      bestEffortEnabled: false,
    });
    expect(locked).toMatchObject({ filtersLocked: true, solution: { ok: false } });
  });

  it('never gives a solve less than 18 ms of delay range', () => {
    expect(timingSolveMaxAbsDelayMs(10)).toBe(18);
    expect(timingSolveMaxAbsDelayMs(25)).toBe(25);
    expect(timingSolveMaxAbsDelayMs(undefined)).toBe(18);
  });
});

describe('repeatability', () => {
  const score = (value: number, extra: Record<string, unknown> = {}) => ({
    value,
    bestEffortValue: value,
    summedMagnitude: { meanDeficitDb: 1, worstDeficitDb: 3 },
    phaseAgreement: { p90AbsDeg: 40 },
    outliers: {
      medianAbsPhaseDeg: 10,
      phaseOutlierFraction: 0.1,
      deepCancellationFraction: 0.01,
      longestProblemRunFraction: 0.1,
    },
    levelBalance: { medianDb: 0 },
    ...extra,
  });
  const set = (s: object, id = 'sol') => ({ solutionId: id, transitions: [{ transitionId: 't1', score: s }] });

  it.each([
    [60, 78, true],
    [60, 79, false],
  ])('a score from %d to %d is repeatable: %s', (a, b, ok) => {
    const r = compareVerificationRepeatability(
      set({ ...score(a), bestEffortValue: 60 }),
      set({ ...score(b), bestEffortValue: 60 }),
    );
    expect(r.ok).toBe(ok);
    expect(r.reason).toBe(ok ? 'repeatable' : 'metrics-changed');
  });

  it('is never repeatable without a metric, or across solutions or transition sets', () => {
    expect(
      compareVerificationRepeatability(
        set(score(60, { bestEffortValue: undefined })),
        set(score(60, { bestEffortValue: undefined })),
      ).ok,
    ).toBe(false);
    expect(compareVerificationRepeatability(set(score(60)), set(score(60), 'other')).reason).toBe('solution-changed');
    expect(compareVerificationRepeatability({ solutionId: 'sol', transitions: [] }, set(score(60))).reason).toBe(
      'transition-set-changed',
    );
  });
});

describe('transport continuity', () => {
  const ref = { kind: 'electrical-loopback', loopbackSignalVerified: true };
  const spikeAt = (n: number) => Array.from({ length: 400 }, (_, i) => (i === n ? 1 : 0));
  const rec = (impulsePeak: number, loopbackPeak: number, solutionId = 's1') => ({
    channelIndex: 0,
    sampleRate: 48000,
    timingReference: ref,
    impulse: spikeAt(impulsePeak),
    loopbackImpulse: spikeAt(loopbackPeak),
    capture: { measurementRun: { solutionId } },
  });

  it.each([
    [96, true],
    [97, false],
  ])('an impulse that moved %d samples against its loopback is continuous: %s', (moved, ok) => {
    const r = checkTransportContinuity([rec(100, 10)], [rec(100 + moved, 10)]);
    expect(r.ok).toBe(ok);
    expect(r.reason).toBe(ok ? 'continuous' : 'buffer-slip');
  });

  it('recovers a delay from the phase when there are no impulses', () => {
    const fs = 48000;
    const freq = Array.from({ length: 400 }, (_, i) => 30 * 1.015 ** i);
    const tau = 40.3 / fs;
    const phaseOf = (d: number) =>
      freq.map((f) => Math.atan2(Math.sin(-2 * Math.PI * f * d), Math.cos(-2 * Math.PI * f * d)));
    const base = { sampleRate: fs, timingReference: ref, freq, magnitude: freq.map(() => 0) };
    const d = measureChannelDrift({ ...base, phase: phaseOf(0) }, { ...base, phase: phaseOf(tau) });
    expect(d.method).toBe('phase-regression');
    expect(Math.abs((d.driftSamples as number) - 40.3)).toBeLessThan(0.1);
  });

  it('does not compare a channel with only 23 usable phase points, nor an unreferenced one', () => {
    const freq = Array.from({ length: 23 }, (_, i) => 100 + i * 10);
    const base = {
      sampleRate: 48000,
      timingReference: ref,
      freq,
      magnitude: freq.map(() => 0),
      phase: freq.map(() => 0),
    };
    expect(measureChannelDrift(base, base)).toEqual({ comparable: false, reason: 'insufficient-band' });
    expect(measureChannelDrift({ ...base, timingReference: null }, base).reason).toBe('unreferenced');
    expect(checkTransportContinuity(null, []).reason).toBe('no-baseline');
    expect(checkTransportContinuity([rec(1, 1, 'a')], [rec(1, 1, 'b')]).reason).toBe('solution-changed');
  });
});

describe('harmful all-pass removal', () => {
  const allpass = { freq: 500, gain: 0, q: 1, mode: 'Allpass' };
  const record = (ch: number, bands = [allpass]) => ({
    channelIndex: ch,
    freq: [100, 500, 1000],
    phase: [0, 0, 0],
    channelState: { eqsBypass: false, eqBands: bands },
  });
  const solution = {
    ok: true,
    solutionId: 'sol',
    channels: [3, 5].map((ch) => ({ channelIndex: ch, eqBands: [allpass] })),
    transitions: [{ transitionId: 't1' }, { transitionId: 't2' }, { transitionId: 't3' }],
  };
  const validation = (measuredLimit: number, minimumScore = 50) => ({
    transitions: [0, 1, 2].map((i) => ({
      measuredLimitPassed: i < measuredLimit,
      strictPassed: false,
      passed: false,
      score: { value: minimumScore + i },
    })),
  });

  it('takes a removal that raises the measured-limit passes, and names it in the solution id', async () => {
    const validate = vi.fn((records: readonly Record<string, unknown>[]) => {
      const gone = records
        .filter((r) => !(r.channelState as { eqBands: unknown[] }).eqBands.length)
        .map((r) => r.channelIndex);
      return validation(gone.includes(3) ? 3 : 2);
    });
    const r = await findHarmfulAllpassRemoval([record(3), record(5)], solution, solution.transitions, {}, validate);
    expect(validate).toHaveBeenCalledTimes(4);
    expect(r.removedChannelIndices).toEqual([3]);
    expect(applyAllpassRemoval(solution, { ...r, removedChannelIndices: [3, 5] })!.solutionId).toBe(
      'sol:verified-allpass-removal-3-5',
    );
  });

  it('keeps the all-pass bands when a removal only raises the minimum score by 2.9', async () => {
    const validate = (records: readonly Record<string, unknown>[]) => {
      const gone = records.some((r) => !(r.channelState as { eqBands: unknown[] }).eqBands.length);
      return validation(2, gone ? 52.9 : 50);
    };
    const r = await findHarmfulAllpassRemoval([record(3)], solution, solution.transitions, {}, validate);
    expect(r.removedChannelIndices).toEqual([]);
    expect(applyAllpassRemoval(solution, r)).toBeNull();
  });

  it('does not search nine channels', async () => {
    const validate = vi.fn();
    const records = Array.from({ length: 9 }, (_, i) => record(i));
    expect((await findHarmfulAllpassRemoval(records, solution, [], {}, validate)).removedChannelIndices).toEqual([]);
    expect(validate).not.toHaveBeenCalled();
  });

  it('takes the all-pass phase out of a record, unless the EQ was bypassed', () => {
    const [out] = removeAllpassFromRecords([record(3)], [3]);
    expect((out.phase as number[])[1]).toBeCloseTo(Math.PI, 6);
    expect((out.channelState as { eqBands: unknown[] }).eqBands).toEqual([]);
    const bypassed = { ...record(3), channelState: { eqsBypass: true, eqBands: [allpass] } };
    expect(removeAllpassFromRecords([bypassed], [3])[0].phase).toEqual([0, 0, 0]);
  });
});

describe('evidence, sets and messages', () => {
  it('merges a spatial magnitude into the phase sweep with the alignment offset', () => {
    const phase = { id: 'p', freq: [100, 1000, 20000], magnitude: [1, 1, 1] };
    const spatial = { id: 's', freq: [100, 10000], magnitude: [0, 10] };
    const merged = mergeVerificationEvidence(phase, spatial, () => ({
      offsetDb: 2,
      scatterDb: 0.5,
      bandHz: { minHz: 100, maxHz: 10000 },
    }))!;
    const [a, b, c] = merged.magnitude as number[];
    expect([a, c]).toEqual([2, 1]);
    expect(b).toBeCloseTo(7, 9);
    expect(merged.verificationEvidence).toMatchObject({ magnitudeSource: 'spatial-average', alignmentOffsetDb: 2 });
    expect(mergeVerificationEvidence(phase, spatial, () => null)!.verificationEvidence).toMatchObject({
      magnitudeSource: 'sweep-fallback',
      reason: 'mixed-level-alignment-unavailable',
    });
  });

  it('picks the highest attempt that covers every channel, newest record per channel', () => {
    const r = (ch: number, attempt: number, at: string) => ({
      id: `${ch}-${attempt}-${at}`,
      channelIndex: ch,
      capturedAt: at,
      capture: { measurementRun: { stage: 'verification', runId: 'run', solutionId: 'sol', attempt } },
    });
    const records = [
      r(0, 2, '2026-01-01T10:00:00Z'),
      r(0, 1, '2026-01-01T09:00:00Z'),
      r(1, 1, '2026-01-01T09:01:00Z'),
      r(1, 1, '2026-01-01T09:02:00Z'),
    ];
    const set = latestVerificationCohort(records, { runId: 'run', solutionId: 'sol', channelIndices: [1, 0] });
    expect(set.map((x) => x.id)).toEqual(['1-1-2026-01-01T09:02:00Z', '0-1-2026-01-01T09:00:00Z']);
    expect(latestVerificationCohort(records, { runId: 'run', solutionId: 'x', channelIndices: [0] })).toEqual([]);
  });

  it('names the worst failed transition by its channels, in both languages', () => {
    const validation = {
      reason: 'verification-failed',
      transitions: [
        {
          transitionId: 'a',
          lowChannelIndex: 0,
          highChannelIndex: 1,
          passed: false,
          measuredLimitPassed: true,
          score: { value: 40 },
        },
        {
          transitionId: 'b',
          lowChannelIndex: 1,
          highChannelIndex: 2,
          passed: false,
          measuredLimitPassed: false,
          score: { value: 52.26, summedMagnitude: { worstDeficitDb: -9.04 }, phaseAgreement: { p90AbsDeg: 71.6 } },
        },
      ],
    };
    const labels = [
      { channelIndex: 1, label: 'Woofer FL' },
      { channelIndex: 2, label: 'Tweeter FL' },
    ];
    expect(verificationFailureMessage(validation, null, labels, en)).toBe(
      'Woofer FL → Tweeter FL: Final check at handoff b is outside tolerance (score 52.3) · dip to -9.0 dB, P90 phase 72°. Measure delay/polarity on this transition again.',
    );
    expect(verificationFailureMessage(validation, null, [], de)).toMatch(
      /^Kanal 2 → Kanal 3: Schlusskontrolle am Übergang b/,
    );
    const error = verificationFailureError(validation, null, labels, en);
    expect(error.code).toBe('RTA_VERIFICATION_OUT_OF_TOLERANCE');
    expect(verificationFailureMessage({}, 'Set 2', [], en)).toBe(
      'Set 2: The final check could not be scored. Please measure timing again.',
    );
    expect(verificationFailureMessage({ reason: 'odd-reason' }, null, [], en)).toBe('Final check failed: odd-reason');
    expect(verificationFailureError({ reason: 'odd-reason' }, null).code).toBeUndefined();
  });

  it.each([
    [
      'en',
      'Final check: the arrivals of TW FL (2.61 ms), WO FL (-97.00 ms) are 99.61 ms apart; at most 0.75 ms is allowed. Measure timing again.',
      'WO FL: Final check is outside tolerance. Measure delay/polarity on this transition again.',
    ],
    [
      'de',
      'Schlusskontrolle: die Ankunftszeiten von TW FL (2,61 ms), WO FL (-97,00 ms) liegen 99,61 ms auseinander; erlaubt sind höchstens 0,75 ms. Die Laufzeit bitte erneut messen.',
      'WO FL: Schlusskontrolle liegt außerhalb der Toleranz. Laufzeit/Polarität an diesem Übergang erneut messen.',
    ],
  ])('names the speakers of a failed arrival-spread rule and leaves no empty slot (%s)', (language, spread, plain) => {
    const t = language === 'en' ? en : de;
    const labels = [
      { channelIndex: 0, label: 'TW FL' },
      { channelIndex: 4, label: 'WO FL' },
    ];
    const validation = {
      ok: false,
      reason: 'verification-failed',
      globalArrivalTiming: {
        mode: 'anchored-components',
        anchors: [
          { channelIndex: 0, arrivalMs: 2.61 },
          { channelIndex: 4, arrivalMs: -97 },
        ],
        spreadMs: 99.61,
        maximumSpreadMs: 0.75,
      },
    };
    expect(verificationFailureMessage(validation, null, labels, t)).toBe(spread);
    const noId = { reason: 'verification-failed', transitions: [{ lowChannelIndex: 4, passed: false }] };
    expect(verificationFailureMessage(noId, 'WO FL', labels, t)).toBe(plain);
  });

  it('sees a changed delay but not a reordered channel list', () => {
    const a = {
      channels: [
        { channelIndex: 1, delaySamples: 4 },
        { channelIndex: 0, delaySamples: 0 },
      ],
    };
    const b = {
      channels: [
        { channelIndex: 0, delaySamples: 0 },
        { channelIndex: 1, delaySamples: 4 },
      ],
    };
    expect(solutionTargetsChanged(a, b)).toBe(false);
    expect(
      solutionTargetsChanged(a, {
        channels: [
          { channelIndex: 0, delaySamples: 0 },
          { channelIndex: 1, delaySamples: 5 },
        ],
      }),
    ).toBe(true);
  });
});

describe('the state of a final-check set', () => {
  const CUT = { freq: 100, gain: -3, q: 2, mode: 'Parametric' };
  const AP = { freq: 400, gain: 0, q: 0.7, mode: 'Allpass' };
  const solution = {
    channels: [
      { channelIndex: 0, eqBands: [CUT, AP] },
      { channelIndex: 1, eqBands: [] },
      { channelIndex: 2 }, // states no bands
    ],
  };
  const record = (channelIndex: number, state: Record<string, unknown> | null) => ({
    channelIndex,
    channelState: state,
  });

  it.each([
    ['the same bands in another order', record(0, { eqsBypass: false, eqBands: [AP, CUT] }), []],
    ['within 1 Hz, 0.11 dB and Q 0.11', record(0, { eqBands: [{ ...CUT, freq: 101, gain: -2.9, q: 2.1 }, AP] }), []],
    ['a gain 0.12 dB off', record(0, { eqBands: [{ ...CUT, gain: -2.88 }, AP] }), [0]],
    ['a frequency 2 Hz off', record(0, { eqBands: [{ ...CUT, freq: 102 }, AP] }), [0]],
    ['another mode', record(0, { eqBands: [{ ...CUT, mode: 'LowShelf' }, AP] }), [0]],
    ['a band missing', record(0, { eqBands: [CUT] }), [0]],
    ['the EQ bypassed', record(0, { eqsBypass: true, eqBands: [CUT, AP] }), [0]],
    ['no captured state', record(0, null), [0]],
    ['flat bands where none are wanted', record(1, { eqBands: [{ ...CUT, gain: 0 }] }), []],
    ['a cut where none is wanted', record(1, { eqBands: [CUT] }), [1]],
    ['a channel whose solution states no bands', record(2, { eqBands: [CUT] }), []],
    ['a channel the solution does not hold', record(5, { eqBands: [CUT] }), []],
  ])('%s', (_name, rec, wrong) => {
    expect(verificationEqStateMismatches([rec], solution)).toEqual(wrong);
  });

  it('names every channel that differs, in set order, and judges nothing without a solution', () => {
    const set = [record(1, { eqBands: [CUT] }), record(0, { eqBands: [] })];
    expect(verificationEqStateMismatches(set, solution)).toEqual([1, 0]);
    expect(verificationEqStateMismatches(set, null)).toEqual([]);
  });

  it.each([
    [{ phase: [0.1, 0.2] }, true],
    [{ phase: new Float64Array([0, 1, 2]) }, true],
    [{ phase: [0.1] }, false],
    [{ phase: [] }, false],
    [{ phase: null }, false],
    [{}, false],
    [null, false],
  ])('a record %j carries phase: %s', (rec, has) => {
    expect(recordHasPhase(rec)).toBe(has);
  });
});
