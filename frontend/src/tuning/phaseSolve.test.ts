import { describe, expect, it } from 'vitest';
import { solvePhase, verifyAppliedSolution } from './phaseSolve';
import { BW12, LR24, speakersOf, type SyntheticDriver, syntheticRecord } from './testing/syntheticCar';

type Obj = Record<string, unknown>;
const samples = (ms: number) => (ms * 96000) / 1000;

const twoWay = (filter: typeof LR24, tweeterInverted: boolean): SyntheticDriver[] => [
  { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 3.2, lpf: filter(2000) },
  { channelIndex: 1, speakerType: 'TweeterFL', arrivalMs: 2.0, hpf: filter(2000), inverted: tweeterInverted },
];
const T = [{ transitionId: '0:1', lowChannelIndex: 0, highChannelIndex: 1, fc: 2000 }];

describe('phase solve', () => {
  it.each([
    ['Linkwitz-Riley, tweeter wired inverted', LR24, true, true],
    ['Linkwitz-Riley, tweeter wired right', LR24, false, false],
    ['2nd-order Butterworth needs the tweeter inverted', BW12, false, true],
  ] as const)('%s: delay to the nearest sample, polarity right', (_, filter, wiredInverted, expectInverted) => {
    const drivers = twoWay(filter, wiredInverted);
    const s = solvePhase(drivers.map(syntheticRecord), speakersOf(drivers), {
      transitions: T.map((t) => ({ ...t, slope: filter(1).slope, filterType: filter(1).filterType })),
      runId: 'r',
      eqGeneration: 1,
    }) as { ok: boolean; channels: Obj[]; transitions: Obj[] };
    expect(s.ok).toBe(true);
    const [woofer, tweeter] = s.channels;
    expect(woofer).toMatchObject({ delaySamples: 0, polarityInverted: false });
    expect(Math.abs((tweeter.delaySamples as number) - samples(1.2))).toBeLessThanOrEqual(0.5);
    // The inversion needed: a wired inversion and a second-order crossover each flip it, both together
    // cancel. The solve picks the crossover among its candidates; with the captured one divided out, a
    // second-order pair (inverted) and a fourth-order one (as wired) sum alike, so either may win.
    const secondOrder = (tweeter.hpf as { slope: number }).slope === 12;
    expect(tweeter.polarityInverted).toBe(wiredInverted !== secondOrder);
    expect(expectInverted).toBe(wiredInverted !== (filter === BW12));
    expect((s.transitions[0].score as { value: number }).value).toBeGreaterThan(95);
  });

  // Real captures carry the crossover in their impulses: a fourth-order low-pass moves the woofer's
  // envelope peak a quarter of a millisecond late, half a period at 2 kHz, where the inverted pair
  // half a period off sums nearly as well.
  it.each([-50, -23, -7, 7, 23, 50])(
    'fourth-order Linkwitz-Riley at 96 kHz with filtered impulses, tweeter arriving %i samples after the woofer: exact delay, no inversion',
    (late) => {
      const drivers: SyntheticDriver[] = [
        {
          channelIndex: 0,
          speakerType: 'WooferFL',
          arrivalMs: 2,
          lpf: LR24(2000),
          filteredImpulse: true,
          sampleRate: 96000,
        },
        {
          channelIndex: 1,
          speakerType: 'TweeterFL',
          arrivalMs: 2 + late / 96,
          hpf: LR24(2000),
          filteredImpulse: true,
          sampleRate: 96000,
        },
      ];
      const s = solvePhase(drivers.map(syntheticRecord), speakersOf(drivers), {
        transitions: T.map((t) => ({ ...t, slope: 24, filterType: 'LinkwitzRiley' })),
        filterTypes: ['LinkwitzRiley'],
        slopes: [24],
      }) as { ok: boolean; channels: Obj[]; transitions: Obj[] };
      expect(s.ok).toBe(true);
      const [woofer, tweeter] = s.channels;
      expect((woofer.delaySamples as number) - (tweeter.delaySamples as number)).toBe(late);
      expect(tweeter.polarityInverted).toBe(false);
      expect((s.transitions[0].score as { value: number }).value).toBeGreaterThanOrEqual(99.5);
    },
  );

  it('refuses a pair whose timing references differ', () => {
    const drivers = twoWay(LR24, false);
    const records = drivers.map(syntheticRecord);
    records[1].timingReference = { kind: 'loopback', generation: 2, contextId: 'other' };
    expect(solvePhase(records, speakersOf(drivers), { transitions: T })).toMatchObject({
      ok: false,
      reason: 'timing-reference-mismatch',
    });
  });
});

/** Fresh verification captures of a car that holds the solution. */
function verification(over: { tweeterArrivalMs?: number; stateDelay?: number } = {}) {
  const drivers = twoWay(LR24, false);
  drivers[1].arrivalMs = over.tweeterArrivalMs ?? 2.0;
  const solution = {
    ok: true,
    solutionId: 'sol-1',
    channels: [
      { channelIndex: 0, delaySamples: 0, polarityInverted: false, hpf: null, lpf: LR24(2000), eqBands: [] },
      { channelIndex: 1, delaySamples: 115, polarityInverted: false, hpf: LR24(2000), lpf: null, eqBands: [] },
    ],
    transitions: [{ transitionId: '0:1', lowChannelIndex: 0, highChannelIndex: 1, overlapHz: [1000, 4000] }],
    diagnostics: { runId: 'run', eqGeneration: 3 },
  };
  const records = drivers.map((d, i) => {
    const r = syntheticRecord({ ...d, capturedDelaySamples: solution.channels[i].delaySamples });
    const state = r.channelState as Obj;
    if (i === 1 && over.stateDelay !== undefined) state.delaySamples = over.stateDelay;
    state.hpf = solution.channels[i].hpf;
    state.lpf = solution.channels[i].lpf;
    state.eqBands = [];
    return {
      ...r,
      channelState: state,
      peakLevelDb: 80,
      deviceBinding: { model: 'q', serial: '1' },
      capture: {
        simulated: true,
        measurementRun: { stage: 'verification', eqFrozen: true, runId: 'run', eqGeneration: 3, solutionId: 'sol-1' },
      },
    };
  });
  return { records, solution, speakers: speakersOf(drivers) };
}

describe('verification of an applied solution', () => {
  it('passes a car that holds the solution and sums as planned, on the narrowed band', () => {
    const v = verification();
    const r = verifyAppliedSolution(v.records, v.solution, v.speakers);
    expect(r).toMatchObject({ ok: true, passed: true, qualityPassed: true, acceptanceMode: 'strict' });
    const [t] = r.transitions as Obj[];
    // 1000 … 4000 Hz spans 2 octaves above 800 Hz: 0.125 octave comes off each end.
    expect(t.overlapHz).toEqual([
      Math.round(1000 * 2 ** 0.125 * 100) / 100,
      Math.round((4000 / 2 ** 0.125) * 100) / 100,
    ]);
  });

  it('judges a handoff given without its band where both members play, not over every octave the records hold', () => {
    const v = verification();
    const solution = { ...v.solution, transitions: [{ transitionId: '0:1', lowChannelIndex: 0, highChannelIndex: 1 }] };
    const r = verifyAppliedSolution(v.records, solution, v.speakers);
    expect(r).toMatchObject({ ok: true, passed: true, acceptanceMode: 'strict' });
    const [lo, hi] = (r.transitions as Obj[])[0].overlapHz as [number, number];
    expect(lo).toBeLessThan(2000);
    expect(hi).toBeGreaterThan(2000);
    expect(Math.log2(hi / lo)).toBeLessThan(3);
  });

  it.each([
    ['a record whose delay differs by 2 samples', { stateDelay: 117 }, 'verification-state-mismatch'],
    ['a tweeter 0.15 ms late against the solution', { tweeterArrivalMs: 2.15 }, 'verification-failed'],
  ] as const)('fails %s', (_, over, reason) => {
    const v = verification(over);
    expect(verifyAppliedSolution(v.records, v.solution, v.speakers)).toMatchObject({ ok: false, reason });
  });

  it('a poor sum passes only as a measured limit with the quality warning allowed', () => {
    const v = verification({ tweeterArrivalMs: 2.08 });
    const strict = verifyAppliedSolution(v.records, v.solution, v.speakers);
    const warned = verifyAppliedSolution(v.records, v.solution, v.speakers, { allowQualityWarning: true });
    expect(strict.reason ?? strict.acceptanceMode).toBe('verification-failed');
    expect(warned).toMatchObject({ ok: true, qualityPassed: false, acceptanceMode: 'measured-limit' });
  });

  it('fails two components whose anchors arrive 0.8 ms apart with the default spread of 0.75 ms', () => {
    const v = verification();
    const right = twoWay(LR24, false).map((d) => ({
      ...d,
      channelIndex: d.channelIndex + 2,
      speakerType: d.speakerType.replace('FL', 'FR'),
      arrivalMs: d.arrivalMs + 0.8,
    }));
    const records = [
      ...v.records,
      ...right.map((d, i) => ({
        ...v.records[i],
        ...syntheticRecord({ ...d, capturedDelaySamples: v.solution.channels[i].delaySamples }),
        channelState: v.records[i].channelState,
      })),
    ];
    const solution = {
      ...v.solution,
      channels: [
        ...v.solution.channels,
        ...v.solution.channels.map((c) => ({ ...c, channelIndex: c.channelIndex + 2 })),
      ],
      transitions: [
        ...v.solution.transitions,
        { transitionId: '2:3', lowChannelIndex: 2, highChannelIndex: 3, overlapHz: [1000, 4000] },
      ],
    };
    const speakers = [...v.speakers, ...speakersOf(right)];
    const r = verifyAppliedSolution(records, solution, speakers);
    expect(r).toMatchObject({ ok: false, reason: 'verification-failed' });
    expect((r.globalArrivalTiming as Obj).spreadMs).toBeCloseTo(0.8, 2);
    expect(verifyAppliedSolution(records, solution, speakers, { maximumArrivalSpreadMs: 1 })).toMatchObject({
      ok: true,
    });
  });

  it.each([
    [(v: ReturnType<typeof verification>) => ({ ...v, solution: { ...v.solution, ok: false } }), 'invalid-input'],
    [(v: ReturnType<typeof verification>) => ({ ...v, records: v.records.slice(0, 1) }), 'missing-channel'],
    [
      (v: ReturnType<typeof verification>) => ({
        ...v,
        records: v.records.map((r) => ({ ...r, peakLevelDb: undefined })),
      }),
      'level-reference-missing',
    ],
    [
      (v: ReturnType<typeof verification>) => ({
        ...v,
        records: v.records.map((r, i) => ({ ...r, sampleRate: 44100 + i })),
      }),
      'sample-rate-mismatch',
    ],
    [
      (v: ReturnType<typeof verification>) => ({
        ...v,
        records: v.records.map((r, i) => ({ ...r, deviceBinding: { serial: String(i) } })),
      }),
      'device-binding-mismatch',
    ],
    [
      (v: ReturnType<typeof verification>) => ({
        ...v,
        records: v.records.map((r) => ({ ...r, timingReference: undefined })),
      }),
      'timing-reference-missing',
    ],
    [
      (v: ReturnType<typeof verification>) => ({ ...v, solution: { ...v.solution, solutionId: 'other' } }),
      'verification-state-mismatch',
    ],
  ])('refuses bad input %#: %s', (change, reason) => {
    const v = change(verification());
    expect(verifyAppliedSolution(v.records, v.solution, v.speakers)).toMatchObject({ ok: false, reason });
  });

  it.each([
    ['the same capture context', {}, true],
    ['another loopback channel', { loopbackChannel: 0 }, false],
    ['another protection revision', { protectionRevision: 'prot-2' }, false],
  ] as const)('takes loopback-referenced captures as one reference by their capture context: %s', (_, change, same) => {
    const v = verification();
    const records = v.records.map((r, i) => {
      const run = { ...(r.capture.measurementRun as Obj), protectionRevision: 'prot-1', attempt: i + 1 };
      const capture = { ...r.capture, loopbackChannel: 1, measurementRun: run, ...(i === 1 ? change : {}) };
      if (i === 1 && 'protectionRevision' in change) capture.measurementRun = { ...run, ...change };
      // each sweep proves its own loopback: a reference of its own, without a shared generation
      return { ...r, capture, timingReference: { kind: 'electrical-loopback', loopbackSignalVerified: true } };
    });
    const r = verifyAppliedSolution(records, v.solution, v.speakers);
    if (same) expect(r).toMatchObject({ ok: true, passed: true });
    else expect(r).toMatchObject({ ok: false, reason: 'timing-reference-mismatch' });
  });
});
