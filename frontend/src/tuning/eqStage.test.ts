import { describe, expect, it } from 'vitest';
import { makeError } from '@/i18n/errors';
import { createUiTranslator } from '@/i18n';
import { generateLogGrid } from '@/measurement';
import {
  type AnchorChannel,
  applyEqEdit,
  comparableLevel,
  eqBandBudget,
  pairLevelPlacement,
  previewEq,
  solveEqStage,
  systemAnchor,
  validateAppliedEq,
  validateEqStage,
} from './eqStage';
import { bandDb } from './peqSolver';
import { buildProtectionProfile } from './protectionProfile';

type Obj = Record<string, unknown>;
const freq = generateLogGrid(100, 10000, undefined, 24);
const bump = (f0: number, height: number, widthOct = 0.3) =>
  freq.map((f) => height * Math.exp(-((Math.log2(f / f0) / widthOct) ** 2)));

/** A protected Wedeln capture of an output: flat at `level` with a bump, its loopback level as the reference. */
function capture(channelIndex: number, speakerType: string, level: number, extra: number[] = bump(1000, 6)): Obj {
  const protection = buildProtectionProfile({ speakerType, stimulusKind: 'pink-noise' }).crossoverLayers!.protection!;
  return {
    id: `rec-${channelIndex}`,
    kind: 'wedeln',
    channelIndex,
    speakerType,
    freq,
    magnitude: freq.map((_, i) => level + extra[i]),
    measurementProtection: true,
    protectionMode: 'dsp-crossover',
    channelState: { xoverBypass: false, hpf: protection.hpf, lpf: protection.lpf, gainDb: -6, eqsBypass: true },
    loopbackNormalizedLevelDb: 0,
  };
}

const anchorChannel = (channelIndex: number, absolute: number, speakerType = 'MidrangeFL'): AnchorChannel => ({
  channelIndex,
  speakerType,
  anchorLevelDb: absolute,
  meanLevelDb: absolute,
  curveMeanDb: 0,
  comparable: { valueDb: 0, source: 'loopback' },
});

const de = createUiTranslator('de');

describe('EQ stage band budget', () => {
  it.each([
    // tolerance, active bands, lr reserve, solve budget → available, requested
    [3, 0, 10, 20, 20, 5],
    [0.5, 0, 10, 20, 20, 20],
    [1, 0, 10, 20, 20, 17],
    [1, 8, 10, 20, 12, 10],
    [0.2, 25, 10, 20, 0, 0],
    [7, 0, 0, 4, 4, 1],
  ])('tolerance %s dB with %s bands written, reserve %s, budget %s', (t, active, lr, solve, available, requested) => {
    const b = eqBandBudget({ targetToleranceDb: t, activeBandCount: active, lrMatchReserve: lr, solveBudget: solve });
    expect([b.available, b.requested]).toEqual([available, requested]);
  });

  it('the phase EQ reserve comes off and the tolerance is rounded to 0.5 within 0.5 … 3 dB', () => {
    expect(eqBandBudget({ phaseEqReserve: 4 }).available).toBe(16);
    expect(eqBandBudget({ targetToleranceDb: 1.3 }).toleranceDb).toBe(1.5);
    expect(eqBandBudget({ targetToleranceDb: 9 }).toleranceDb).toBe(3);
  });
});

describe('system anchor and pair placement', () => {
  it.each([
    [[80, 82, 90], 82, 0],
    [[70, 80, 82], 76, 4],
  ])('front anchors %j anchor the system at %s dB (lowered by %s)', (levels, anchor, lowered) => {
    const a = systemAnchor(levels.map((l, i) => anchorChannel(i, l)));
    expect(a.mode).toBe('system');
    expect(a.anchorAbsoluteDb).toBe(anchor);
    expect(a.loweredDb).toBe(lowered);
    expect(a.offsetsDb).toEqual(Object.fromEntries(levels.map((_, i) => [i, anchor])));
  });

  it('rear channels stay out of the median; a pinned anchor is kept', () => {
    const channels = [anchorChannel(0, 80), anchorChannel(1, 82), anchorChannel(2, 60, 'MidrangeRL')];
    expect(systemAnchor(channels).anchorAbsoluteDb).toBe(81);
    expect(systemAnchor(channels, { pinnedAnchorAbsoluteDb: 79 }).anchorAbsoluteDb).toBe(79);
  });

  it.each([
    ['unusable-channel-anchor', { anchorLevelDb: null }],
    ['no-comparable-level-reference', { comparable: null }],
    ['mixed-comparable-level-reference', { comparable: { valueDb: 0, source: 'head-unit' } }],
  ])('falls back to per-channel anchoring: %s', (reason, change) => {
    const a = systemAnchor([anchorChannel(0, 80), { ...anchorChannel(1, 82), ...change } as AnchorChannel]);
    expect(a).toMatchObject({ mode: 'per-channel', reason, anchorAbsoluteDb: null });
  });

  it('a pair anchored by percentile is moved so that it ends level by its mean', () => {
    const left = { ...anchorChannel(0, 80), meanLevelDb: 83 };
    const right = { ...anchorChannel(1, 80, 'MidrangeFR'), meanLevelDb: 82 };
    const placed = pairLevelPlacement([left, right], systemAnchor([left, right]));
    expect(placed).toEqual([
      { key: 'front:midrange', channelIndexes: [0, 1], meanLevelDeltaDb: 1, anchorDeltaDb: 0, offsetDb: 0.5 },
    ]);
    expect(
      pairLevelPlacement([left, right], { mode: 'per-channel', anchorAbsoluteDb: null, loweredDb: 0, reason: 'x' }),
    ).toEqual([]);
  });

  it.each([
    ['simulation', { capture: { simulated: true }, peakLevelDb: -3 }, { valueDb: -3, source: 'simulation' }],
    [
      'legacy',
      { capture: { measurementRun: { protectionRevision: 'measurement-protection-3' } }, loopbackNormalizedLevelDb: 2 },
      null,
    ],
    ['loopback', { loopbackNormalizedLevelDb: 2 }, { valueDb: 2, source: 'loopback' }],
    ['head unit', { kind: 'wedeln', capture: { sourceMode: 'headUnit' } }, { valueDb: 0, source: 'head-unit' }],
    ['stimulus', { kind: 'wedeln', capture: { stimulusLevelDbfs: -12 } }, { valueDb: 12, source: 'stimulus' }],
    ['none', { kind: 'wedeln' }, null],
  ])('comparable level of a %s record', (_name, record, expected) => {
    expect(comparableLevel(record as Obj)).toEqual(expected);
  });
});

describe('EQ stage solve', () => {
  it('refuses without measurements or with an unprotected one, naming the channel', () => {
    expect(validateEqStage({ records: [] })).toEqual([
      { code: 'missing-measurements', message: 'Auto EQ needs at least one spatial measurement' },
    ]);
    const bare = { ...capture(3, 'MidrangeFL', 0), measurementProtection: undefined };
    expect(validateEqStage({ records: [bare] })).toEqual([
      { code: 'unprotected-measurement', message: 'Auto EQ needs a protected Wedeln measurement', channelIndex: 3 },
    ]);
    const declared = { ...bare, measurementProtection: false, protectionMode: 'none' };
    expect(validateEqStage({ records: [declared], allowDeclaredUnprotected: true })).toEqual([]);
    expect(() => solveEqStage({ records: [bare] })).toThrow('Auto EQ needs a protected Wedeln measurement');
  });

  it('anchors a stereo pair on one system level, cuts the bump and lowers the louder side in 0.5 dB steps', () => {
    const records = [capture(0, 'MidrangeFL', 0), capture(1, 'MidrangeFR', 3)];
    const result = solveEqStage({
      records,
      speakers: [
        { channelIndex: 0, speakerType: 'MidrangeFL', label: 'Mid L' },
        { channelIndex: 1, speakerType: 'MidrangeFR', label: 'Mid R' },
      ],
      targetCurveId: 'flat',
      targetCurvePoints: [
        { freq: 20, db: 0 },
        { freq: 20000, db: 0 },
      ],
      eqBoostStrategy: 'balanced',
      nowMs: 1234,
    });
    expect(result.solutionId).toBe('eq-1234');
    expect(result.scope).toBe('eq-only');
    const diag = result.diagnostics as Obj;
    expect(diag.targetAnchor).toMatchObject({ mode: 'system', reason: null });
    const channels = result.channels as Record<string, Obj>;
    for (const id of ['rec-0', 'rec-1']) {
      const p = channels[id];
      const near = (p.filters as Obj[]).filter((f) => Math.abs(Number(f.frequencyHz) / 1000 - 1) < 0.25);
      expect(Math.min(...near.map((f) => Number(f.gainDb))), id).toBeLessThan(-3);
      expect((p.metrics as Obj).predictedImprovementDb as number).toBeGreaterThan(0.5);
      expect((p.hardwareFilterSet as Obj).origin).toBe('measurement-refinement');
    }
    // The right side is 3 dB louder: the level of the two differs by 3 dB after the solve.
    const left = channels['rec-0'].levelCompensationDb as number;
    const right = channels['rec-1'].levelCompensationDb as number;
    expect(left - right).toBeCloseTo(3, 1);
    for (const id of ['rec-0', 'rec-1']) {
      const p = channels[id];
      expect(p.outputLevelTargetDb).toBeTypeOf('number');
      expect(Number.isInteger((p.outputLevelTargetDb as number) * 2)).toBe(true);
      expect(
        Math.abs((p.outputLevelTargetDb as number) - (-6 + (p.levelCompensationDb as number))),
      ).toBeLessThanOrEqual(0.25);
    }
  });

  it('solves a rear channel cut-only, 4 dB below the front, and falls back to per-channel anchors without references', () => {
    const rear = capture(2, 'MidrangeRL', 0, bump(700, -6));
    const front = capture(0, 'MidrangeFL', 0);
    const result = solveEqStage({ records: [front, rear], targetCurveId: 'zuno' });
    const p = (result.channels as Record<string, Obj>)['rec-2'];
    expect((p.diagnostics as Obj).fillWay).toEqual({ role: 'rear', boostStrategy: 'cut-only', levelBelowFrontDb: 4 });
    expect((p.filters as Obj[]).every((f) => Number(f.gainDb) <= 0)).toBe(true);
    const noRef = solveEqStage({ records: [{ ...front, loopbackNormalizedLevelDb: undefined }] });
    expect((noRef.diagnostics as Obj).targetAnchor).toMatchObject({
      mode: 'per-channel',
      reason: 'no-comparable-level-reference',
    });
  });
});

describe('EQ preview, edits and the check after writing', () => {
  const solved = () => {
    const record = capture(0, 'MidrangeFL', 0);
    const result = solveEqStage({
      records: [record],
      targetCurveId: 'flat',
      targetCurvePoints: [
        { freq: 20, db: 0 },
        { freq: 20000, db: 0 },
      ],
    });
    const proposal = (result.channels as Record<string, Obj>)['rec-0'];
    return { record, proposal, profile: proposal.protectionProfile as Parameters<typeof applyEqEdit>[3] };
  };

  it('previews a filter set as measurement plus the set minus the written baseline', () => {
    const { record, proposal } = solved();
    const set = { filters: [{ mode: 'Parametric', freq: 1000, gain: -6, q: 2, enabled: true }] };
    const view = previewEq(proposal, record, set);
    const i = freq.findIndex((f) => f >= 1000);
    const before = view.beforeDb as number[];
    expect((view.predictedDb as number[])[i] - before[i]).toBeCloseTo(
      bandDb({ f0: 1000, gainDb: -6, Q: 2 }, freq[i]),
      6,
    );
    expect(() => previewEq({ ...proposal, measurementDb: undefined, predictedDb: undefined }, record, set)).toThrow(
      'EQ proposal has no reproducible measurement basis',
    );
    expect(() => previewEq({ ...proposal, targetDb: [1, 2] }, record, set)).toThrow(
      'EQ proposal target does not match the measurement grid',
    );
    expect(() => previewEq({ ...proposal, trustedWindowHz: { minHz: 20000, maxHz: 21000 } }, record, set)).toThrow(
      'EQ preview has no bins inside the trusted window',
    );
  });

  const editError = (fn: () => unknown) => {
    try {
      fn();
    } catch (error) {
      return error as Obj & Error;
    }
    throw new Error('the edit was accepted');
  };

  it('an added +4 dB band under a cut-priority proposal fails with band-boost-cap, in German too', () => {
    const { proposal, profile } = solved();
    expect((proposal.eqEnvelope as Obj).maxBandBoostDb).toBe(3);
    const written = ((proposal.hardwareFilterSet as Obj).filters as Obj[]) ?? [];
    const error = editError(() =>
      applyEqEdit(
        proposal,
        0,
        { filters: [...written, { mode: 'Parametric', freq: 2000, gain: 4, q: 1, enabled: true }] },
        profile,
      ),
    );
    expect(error).toMatchObject({ code: 'RTA_EQ_EDIT_LIMIT', limit: 'band-boost-cap' });
    expect(error.message).toBe('Edited EQ boosts 2,000 Hz by +4 dB; one band may boost at most +3 dB here');
    expect(makeError(error.i18nKey as string, error.i18nParams as Obj, undefined, de).message).toBe(
      'Der bearbeitete EQ hebt 2.000 Hz um +4 dB an; ein Band darf hier höchstens +3 dB anheben',
    );
  });

  it('names why an edit is unsafe in the language it is shown in', () => {
    const { proposal, profile } = solved();
    const written = ((proposal.hardwareFilterSet as Obj).filters as Obj[]) ?? [];
    const error = editError(() =>
      applyEqEdit(
        proposal,
        0,
        { filters: [...written, { mode: 'Parametric', freq: 2000, gain: -3, q: 1, enabled: true }] },
        { ...(profile as Obj), ready: false } as typeof profile,
      ),
    );
    expect(error.message).toBe('Edited EQ is unsafe at 2,000 Hz: the measurement protection is not ready');
    expect(makeError(error.i18nKey as string, error.i18nParams as Obj, undefined, de).message).toBe(
      'Der bearbeitete EQ ist bei 2.000 Hz unsicher: der Messschutz ist nicht bereit',
    );
  });

  it.each([
    [
      'filter-budget',
      (w: Obj[]) => [
        ...w,
        ...Array.from({ length: 31 }, (_, k) => ({ mode: 'Parametric', freq: 500 + k * 10, gain: -1, q: 2 })),
      ],
    ],
    ['no-boost-band', (w: Obj[]) => [...w, { mode: 'Parametric', freq: 3900, gain: 2, q: 2 }]],
    [
      'chain-budget',
      (w: Obj[]) => [
        ...w,
        { mode: 'Parametric', freq: 1500, gain: 3, q: 1 },
        { mode: 'Parametric', freq: 1600, gain: 3, q: 1 },
        { mode: 'Parametric', freq: 1700, gain: 3, q: 1 },
      ],
    ],
  ])('refuses an edit: %s', (limit, edit) => {
    const { proposal, profile } = solved();
    const zones = [{ lowHz: 3500, highHz: 4000 }];
    const written = (proposal.hardwareFilterSet as Obj).filters as Obj[];
    const error = editError(() =>
      applyEqEdit(
        {
          ...proposal,
          noBoostBands: zones,
          eqEnvelope: { ...(proposal.eqEnvelope as Obj), maxBandBoostDb: 6, combinedCapDb: 20 },
        },
        0,
        { filters: edit(written) },
        profile,
      ),
    );
    expect(error).toMatchObject({ code: 'RTA_EQ_EDIT_LIMIT', limit });
  });

  it('keeps a written baseline unchanged when it must be preserved, and accepts a deeper cut', () => {
    const { proposal, profile } = solved();
    const baseline = [{ mode: 'Parametric', freq: 800, gain: -2, q: 3, enabled: true }];
    const withBaseline = {
      ...proposal,
      baselineHardwareFilterSet: { filters: baseline },
      hardwareFilterSet: { filters: [...baseline, ...((proposal.hardwareFilterSet as Obj).filters as Obj[])] },
    };
    const error = editError(() =>
      applyEqEdit(withBaseline, 0, { filters: [{ ...baseline[0], gain: -3 }] }, profile, {
        preserveBaselineSafety: true,
      }),
    );
    expect(error).toMatchObject({ limit: 'baseline-changed' });
    expect(error.message).toBe('Filter 800 Hz -2 dB was written before this stage and must stay unchanged');
    const deeper = applyEqEdit(
      withBaseline,
      0,
      { filters: [...baseline, { mode: 'Parametric', freq: 1000, gain: -8, q: 1.5 }] },
      profile,
      {
        preserveBaselineSafety: true,
      },
    );
    expect(deeper.operatorEdited).toBe(true);
    const i = freq.findIndex((f) => f >= 1000);
    expect((deeper.predictedDb as number[])[i]).toBeLessThan((proposal.measurementDb as number[])[i] - 7);
  });

  const post = (record: Obj, proposal: Obj, offsetDb: number, realised = 1) => ({
    ...record,
    id: 'post',
    magnitude: (record.magnitude as number[]).map(
      (m, i) =>
        m + offsetDb + realised * ((proposal.predictedDb as number[])[i] - (proposal.measurementDb as number[])[i]),
    ),
  });

  it('a post-EQ capture 2 dB louder but otherwise as predicted passes; one without the EQ does not', () => {
    const { record, proposal } = solved();
    const louder = validateAppliedEq(record, post(record, proposal, 2), proposal);
    expect(louder).toMatchObject({ passed: true, withinTolerance: true, reason: null, postRecordId: 'post' });
    const m = louder.metrics as Obj;
    expect(m.captureLevelOffsetDb as number).toBeCloseTo(2, 6);
    expect(m.realizationRmsDb as number).toBeLessThan(1e-6);
    const unchanged = validateAppliedEq(record, post(record, proposal, 0, 0), proposal);
    expect(unchanged.passed).toBe(false);
    expect(unchanged.reason).toBe('measured-response-did-not-improve');
    const wild = validateAppliedEq(record, post(record, proposal, 0, 4), proposal);
    expect(wild.reason).toBe('measured-eq-does-not-match-prediction');
  });

  it.each([
    [
      'another channel',
      (r: Obj) => ({ ...r, channelIndex: 5 }),
      'EQ validation measurements do not belong to the same channel',
    ],
    [
      'another microphone',
      (r: Obj) => ({ ...r, micCalibrationFingerprint: 'fnv1a-other' }),
      'EQ validation must use the same microphone calibration as the solve',
    ],
    [
      'another protection',
      (r: Obj) => ({
        ...r,
        channelState: {
          ...(r.channelState as Obj),
          hpf: { freq: 200, slope: 12, filterType: 'Butterworth', q: 0.707, bypass: false },
        },
      }),
      'Captured measurement protection does not match the safety plan',
    ],
    ['too few bins', (r: Obj) => r, 'Too few bins inside the EQ validation window'],
  ])('refuses the check with %s', (name, change, message) => {
    const { record, proposal } = solved();
    const p = name === 'too few bins' ? { ...proposal, trustedWindowHz: { minHz: 1000, maxHz: 1100 } } : proposal;
    expect(() => validateAppliedEq(record, change(post(record, proposal, 0)), p)).toThrow(message);
  });
});
