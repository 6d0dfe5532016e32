/**
 * The complete system: groups from the speaker layout, a full solve of a
 * sub + three-way car (delays exact against the known arrivals), the
 * timing-only system, multi-sub routing, and the refusals of the Part's
 * table (stereo woofer collision, arrival spread, delay range).
 */
import { describe, expect, it } from 'vitest';
import { allpassBiquad, biquadResponse } from '@/dsp';
import type { CrossoverFilter } from '@/dsp';
import {
  failedGainEdges,
  buildFilterGroups,
  finishCompleteSolution,
  gainViolation,
  logicalTarget,
  loopbackOrientation,
  solveCompletePhaseCrossoverSystem,
  spatialImpulseDecision,
  stereoSeatDelayCheck,
  walkTimingGraph,
} from './completeSystem';
import { SolverReason } from './groupSolve';
import { LR24, type SyntheticDriver, timingRecord } from './testing/syntheticCar';

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- results are read field by field
type Obj = Record<string, any>;

const lr = (freq: number): CrossoverFilter => ({
  freq,
  slope: 24,
  filterType: 'LinkwitzRiley',
  q: 0.707,
  bypass: false,
});

/** A sub and a three-way front; arrivals (ms) as heard with no output delay. */
export const THREE_WAY_CAR: SyntheticDriver[] = [
  { channelIndex: 0, speakerType: 'Sub', arrivalMs: 6, lpf: lr(80) },
  { channelIndex: 1, speakerType: 'WooferFL', arrivalMs: 3.1, hpf: lr(80), lpf: lr(400) },
  { channelIndex: 2, speakerType: 'MidrangeFL', arrivalMs: 2.6, hpf: lr(400), lpf: lr(3500) },
  { channelIndex: 3, speakerType: 'TweeterFL', arrivalMs: 2.4, hpf: lr(3500) },
  { channelIndex: 4, speakerType: 'WooferFR', arrivalMs: 4.2, hpf: lr(80), lpf: lr(400) },
  { channelIndex: 5, speakerType: 'MidrangeFR', arrivalMs: 3.5, hpf: lr(400), lpf: lr(3500) },
  { channelIndex: 6, speakerType: 'TweeterFR', arrivalMs: 3.3, hpf: lr(3500) },
];
const speakersOf = (ds: SyntheticDriver[]) =>
  ds.map((d) => ({ channelIndex: d.channelIndex, speakerType: d.speakerType }));

const car = (ds: SyntheticDriver[], options: Obj = {}) =>
  solveCompletePhaseCrossoverSystem(ds.map(timingRecord), speakersOf(ds), options) as Obj;

describe('complete system', () => {
  it('a sub and a three-way front: every transition sums, both sides line up, progress ends "Crossover computed"', () => {
    const progress: Obj[] = [];
    const s = car(THREE_WAY_CAR, { onProgress: (p: Obj) => progress.push(p) });
    expect(s.ok, JSON.stringify(s).slice(0, 400)).toBe(true);
    expect(s.transitions.map((t: Obj) => t.transitionId).sort()).toEqual(['0:1', '0:4', '1:2', '2:3', '4:5', '5:6']);
    for (const t of s.transitions) {
      expect(t.score.value).toBeGreaterThanOrEqual(95);
      expect(t.score.summedMagnitude.worstDeficitDb).toBeGreaterThan(-1);
    }
    // The earliest channel plays at 0; nothing needs more than the device offers.
    const delays = s.channels.map((c: Obj) => c.delaySamples);
    expect(Math.min(...delays)).toBe(0);
    expect(Math.max(...delays)).toBeLessThanOrEqual(1300);
    // Each channel's delay keeps the solved relative corrections of its transitions (within a sample of rounding).
    const d = (ch: number) => s.channels.find((c: Obj) => c.channelIndex === ch).delaySamples;
    for (const t of s.transitions.filter((x: Obj) => x.lowChannelIndex !== 0))
      expect(Math.abs(d(t.highChannelIndex) - d(t.lowChannelIndex) - t.delayCorrectionMs * 96)).toBeLessThanOrEqual(1);
    // The two woofers: the sub transition's corrections differ by their arrival difference (1.1 ms).
    expect(Math.abs(d(1) - d(4) - 1.1 * 96)).toBeLessThanOrEqual(1);
    expect(s.diagnostics.globalArrivalTiming.reason).toBe('referenced-ir-stereo-sides');
    expect(progress.at(-1)).toMatchObject({ fraction: 1, label: 'rtaSuite.guided.solve.crossoverDone' });
    expect(progress[0]).toMatchObject({ fraction: 0.05, label: 'rtaSuite.guided.solve.firstCandidates' });
  });

  it('left and right full-range speakers without a sub are timing only: delays from the arrivals', () => {
    const ds: SyntheticDriver[] = [
      { channelIndex: 0, speakerType: 'FullRangeFL', arrivalMs: 2.5 },
      { channelIndex: 1, speakerType: 'FullRangeFR', arrivalMs: 3.5 },
    ];
    const s = car(ds);
    expect(s.ok).toBe(true);
    expect(s.transitions).toEqual([]);
    expect(s.diagnostics.phaseVerificationBasis).toBe('referenced-ir-arrival');
    expect(s.channels.map((c: Obj) => c.delaySamples)).toEqual([96, 0]);
  });

  it('anchors whose physical arrivals differ by 6 ms fail "arrival-reference-missing"', () => {
    const ds: SyntheticDriver[] = [
      { channelIndex: 0, speakerType: 'FullRangeFL', arrivalMs: 1 },
      { channelIndex: 1, speakerType: 'FullRangeFR', arrivalMs: 7 },
    ];
    const s = car(ds);
    expect(s.reason).toBe(SolverReason.ARRIVAL_REFERENCE_MISSING);
    expect(s.arrivalSpreadMs).toBeCloseTo(6, 1);
  });

  it('a channel that would need more than 1300 samples of delay fails "delay-range"', () => {
    // One side, three ways: the woofer 13.8 ms after the tweeter.
    const ds: SyntheticDriver[] = [
      { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 13.9, lpf: lr(400) },
      { channelIndex: 1, speakerType: 'MidrangeFL', arrivalMs: 7, hpf: lr(400), lpf: lr(3500) },
      { channelIndex: 2, speakerType: 'TweeterFL', arrivalMs: 0.1, hpf: lr(3500) },
    ];
    const s = car(ds, {
      lockedFiltersByTransition: { '0:1': { lpf: lr(400), hpf: lr(400) }, '1:2': { lpf: lr(3500), hpf: lr(3500) } },
    });
    expect(s.reason).toBe(SolverReason.DELAY_RANGE);
    expect(s.requiredDelaySpanSamples).toBeGreaterThan(1300);
  });

  it('mirrored woofers that end with the same delay fail "stereo-woofer-delay-collision" after the plan retry', () => {
    const ds: SyntheticDriver[] = [
      { channelIndex: 0, speakerType: 'Sub', arrivalMs: 5, lpf: lr(80) },
      { channelIndex: 1, speakerType: 'WooferFL', arrivalMs: 3, hpf: lr(80) },
      { channelIndex: 2, speakerType: 'WooferFR', arrivalMs: 3, hpf: lr(80) },
    ];
    const s = car(ds);
    expect(s.reason).toBe(SolverReason.STEREO_WOOFER_DELAY_COLLISION);
    expect(s.diagnostics.wooferDelayCollisions[0]).toMatchObject({
      channelIndices: [1, 2],
      requiredSeparationSamples: 1,
    });
    expect(s.diagnostics.completeCandidateSearch.evaluatedPlanCount).toBeGreaterThan(1);
  });
});

describe('filter groups and the timing graph', () => {
  const recs = (types: string[]) => types.map((t, i) => ({ channelIndex: i, speakerType: t }));
  const groups = (types: string[]) => {
    const r = buildFilterGroups(recs(types), recs(types));
    return 'ok' in r ? r.reason : r.groups.map((g) => g.groupId);
  };

  it.each([
    [
      ['Sub', 'WooferFL', 'TweeterFL', 'WooferFR', 'TweeterFR'],
      ['sub:0:1,3', 'FL:1:2', 'FR:3:4'],
    ],
    [
      ['SubFront', 'SubRear', 'WooferFL', 'WooferFR', 'WooferRL', 'WooferRR'],
      ['sub:0:2,3', 'sub:1:4,5'],
    ],
    [['SubFront', 'SubFront', 'WooferFL', 'WooferFR'], SolverReason.AMBIGUOUS_MULTI_SUB_ROUTING],
    [['Sub', 'Sub', 'WooferFL', 'WooferRL'], SolverReason.AMBIGUOUS_MULTI_SUB_ROUTING],
    [['Sub', 'Woofer'], SolverReason.INVALID_SPEAKER_TOPOLOGY],
    [['WooferFL', 'WooferFL'], SolverReason.INVALID_SPEAKER_TOPOLOGY],
  ])('%j → %j', (types, expected) => {
    expect(groups(types)).toEqual(expected);
  });

  it('a graph whose cycle disagrees by more than 1.5 delay steps, or in polarity, does not close', () => {
    const step = 1000 / 96000;
    const edges = (d: number, toggle: boolean) => [
      { low: 0, high: 1, delayMs: 0.5, toggle: false },
      { low: 1, high: 2, delayMs: 0.25, toggle: false },
      { low: 0, high: 2, delayMs: 0.75 + d, toggle },
    ];
    const closed = walkTimingGraph([0, 1, 2], edges(step, false))?.get(2);
    expect(closed?.inverted).toBe(false);
    expect(Math.abs((closed?.delayMs ?? NaN) - 0.75)).toBeLessThanOrEqual(1.5 * step);
    expect(walkTimingGraph([0, 1, 2], edges(2 * step, false))).toBeNull();
    expect(walkTimingGraph([0, 1, 2], edges(0, true))).toBeNull();
    expect(walkTimingGraph([0, 1, 2, 3], edges(0, false))?.get(3)).toMatchObject({ component: 1 });
  });
});

describe('page-side finishing', () => {
  const typeOf = (ch: number) => ['WooferFL', 'WooferFR', 'TweeterFL', 'TweeterFR'][ch];
  const seat = (d: number[]) =>
    stereoSeatDelayCheck(
      d.map((delaySamples, channelIndex) => ({ channelIndex, delaySamples })),
      typeOf,
    );
  it.each([
    [[10, 10, 20, 20], 'zero-seat-delay'],
    [[12, 10, 22, 20], 'already-seated'],
    [[12, 10, 22, 25], 'preserve-crossover-relatives'],
  ])('seat delay of %j: %s, and no delay is changed', (delays, result) => {
    expect(seat(delays)).toMatchObject({ result, applied: false });
  });

  it('mirrors a forced polarity, re-balances gains and signs the logical target', () => {
    const records = THREE_WAY_CAR.map(timingRecord);
    const solved = solveCompletePhaseCrossoverSystem(records, speakersOf(THREE_WAY_CAR), {}) as Obj;
    expect(solved.ok).toBe(true);
    // Pretend the right tweeter came out inverted.
    const tampered = {
      ...solved,
      channels: solved.channels.map((c: Obj) =>
        c.channelIndex === 6 ? { ...c, polarityInverted: !c.polarityInverted } : c,
      ),
    };
    const done = finishCompleteSolution(tampered, records, speakersOf(THREE_WAY_CAR), {
      forceMirroredPolarity: true,
    }) as Obj;
    const pol = (ch: number) => done.channels.find((c: Obj) => c.channelIndex === ch).polarityInverted;
    expect(pol(6)).toBe(pol(3));
    expect(done.diagnostics.stereoPolarity.changes).toHaveLength(1);
    expect(done.transitions.find((t: Obj) => t.transitionId === '5:6').polarityInverted).toBe(pol(6));
    expect(done.diagnostics.logicalTarget).toBe(logicalTarget(done.channels));
    expect(done.diagnostics.logicalTarget.split('|')).toHaveLength(7);
    expect(done.diagnostics.logicalTarget).toMatch(/^0,\d+,[01],-?[\d.]+,Butterworth:0:20:1,\w+:\d+:\d+:0\|/);
    const off = finishCompleteSolution(tampered, records, speakersOf(THREE_WAY_CAR), {
      alignStereoPolarity: false,
      alignStereoSeatDelay: false,
      alignChannelGains: false,
    }) as Obj;
    expect(off.diagnostics).toMatchObject({
      stereoPolarity: { reason: 'disabled' },
      stereoSeatDelay: { result: 'disabled' },
      channelGains: { reason: 'disabled' },
    });
  });
});

describe('phase EQ', () => {
  /** A woofer and a midrange crossed at 500 Hz, the midrange's phase bent by an all-pass the solve does not know. */
  const bentPair = () => {
    const ds: SyntheticDriver[] = [
      { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 2, lpf: lr(500) },
      { channelIndex: 1, speakerType: 'MidrangeFL', arrivalMs: 2, hpf: lr(500) },
    ];
    const records = ds.map(timingRecord);
    const mid = records[1] as Record<string, number[]>;
    const ap = allpassBiquad(500, 2);
    mid.phase = mid.phase.map((p, i) => {
      const h = biquadResponse(ap, mid.freq[i]);
      return p - Math.atan2(h.im, h.re);
    });
    const lock = { lockedFiltersByTransition: { '0:1': { lpf: lr(500), hpf: lr(500) } } };
    return { ds, records, lock };
  };

  it('a configured all-pass that straightens the bent phase is appended and lifts the score', () => {
    const { ds, records, lock } = bentPair();
    const plain = solveCompletePhaseCrossoverSystem(records, speakersOf(ds), { ...lock, minimumScore: 1 }) as Obj;
    const s = solveCompletePhaseCrossoverSystem(records, speakersOf(ds), {
      ...lock,
      minimumScore: 1,
      includePhaseEq: true,
      allpassCandidates: [
        { channelIndex: 1, frequencyHz: 500, q: 2 },
        { channelIndex: 0, frequencyHz: 2000, q: 0.5 },
      ],
    }) as Obj;
    expect(s.ok, JSON.stringify(s).slice(0, 300)).toBe(true);
    expect(s.diagnostics.phaseEq).toMatchObject({ enabled: true, candidateSource: 'configured', selectedCount: 1 });
    expect(s.channels[1].eqBands).toEqual([{ freq: 500, gain: 0, q: 2, mode: 'Allpass' }]);
    expect(s.channels[0].eqBands).toEqual([]);
    expect(s.transitions[0].score.value).toBeGreaterThan(plain.transitions[0].score.value + 0.5);
    expect(s.solutionId).toMatch(/:1-500-2$/);
  });

  it('no free slot, or a bad candidate, is refused or skipped with its reason', () => {
    const { ds, records, lock } = bentPair();
    const none = solveCompletePhaseCrossoverSystem(records, speakersOf(ds), {
      ...lock,
      minimumScore: 1,
      includePhaseEq: true,
      availablePhaseEqSlotsByChannel: [{ channelIndex: 0, availableSlots: 1 }],
      allpassCandidates: [{ channelIndex: 1, frequencyHz: 500, q: 2 }],
    }) as Obj;
    expect(none.diagnostics.phaseEq).toMatchObject({ candidateCount: 0, selectedCount: 0 });
    const bad = solveCompletePhaseCrossoverSystem(records, speakersOf(ds), {
      ...lock,
      includePhaseEq: true,
      allpassCandidates: [{ channelIndex: 1, frequencyHz: -5 }],
    }) as Obj;
    expect(bad).toMatchObject({ ok: false, reason: SolverReason.INVALID_GUIDANCE, field: 'allpassCandidates' });
  });
});

describe('loopback orientation (impulse-primary)', () => {
  it('a component whose direct impulses would all point down is turned over; subs do not vote', () => {
    const ds: SyntheticDriver[] = [
      { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 2, lpf: lr(400) },
      { channelIndex: 1, speakerType: 'MidrangeFL', arrivalMs: 2, hpf: lr(400) },
      { channelIndex: 2, speakerType: 'Sub', arrivalMs: 4, lpf: lr(80) },
    ];
    const records = ds.map(timingRecord);
    const graph = new Map([
      [0, { component: 0 }],
      [1, { component: 0 }],
      [2, { component: 1 }],
    ]);
    const typeOf = (ch: number) => ds[ch].speakerType;
    const planned = [0, 1, 2].map((channelIndex) => ({ channelIndex, polarityInverted: true }));
    const o = loopbackOrientation(planned, records, graph, typeOf);
    expect(o.channels.map((c) => c.polarityInverted)).toEqual([false, false, true]);
    expect(o.diagnostics).toMatchObject({ applied: true, flippedComponents: [0] });
    expect((o.diagnostics.channels as Obj[])[2]).toMatchObject({ reason: 'sub-phase-only' });
    const upright = loopbackOrientation(o.channels, records, graph, typeOf);
    expect(upright.diagnostics.applied).toBe(false);
  });
});

describe('plan ordering', () => {
  const chain = (...d: number[]) => d.map((x, i) => ({ low: i === 2 ? 0 : i, high: i === 2 ? 2 : i + 1, d: x }));
  it.each([
    ['a consistent chain', chain(10, 10), 0],
    ['a spread of 30 dB', chain(15, 15), 6],
    ['a cycle within 0.25 dB', chain(10, 10, 20.2), 0],
  ])('the predicted gain violation of %s is %s', (_, deltas, expected) => {
    expect(gainViolation(deltas)).toBeCloseTo(expected, 9);
  });
  it('an inconsistent cycle is a violation', () => {
    expect(gainViolation(chain(10, 10, 19))).toBeGreaterThan(0);
  });
});

describe('stereo symmetry', () => {
  it('mirrored transitions end with identical filters, and the search says how', () => {
    // The left woofer/midrange handoff is fixed at 300 Hz by guidance; alone, the right side picks its own.
    const guidance = { transitionGuidance: { '1:2': { mode: 'fixed', preferredHz: 300 } } };
    const free = car(THREE_WAY_CAR, guidance);
    expect(free.transitions.find((x: Obj) => x.transitionId === '1:2').lpf.freq).not.toBe(
      free.transitions.find((x: Obj) => x.transitionId === '4:5').lpf.freq,
    );
    const progress: Obj[] = [];
    const s = car(THREE_WAY_CAR, { ...guidance, stereoSymmetric: true, onProgress: (p: Obj) => progress.push(p) });
    expect(s.ok, JSON.stringify(s).slice(0, 300)).toBe(true);
    expect(s.diagnostics.symmetry).toMatchObject({ mode: 'shared-filters', pairCount: 3 });
    expect(progress.map((p) => p.label)).toContain('rtaSuite.guided.solve.enforcingSymmetry');
    expect(progress.at(-1)).toMatchObject({ fraction: 1, label: 'rtaSuite.guided.solve.symmetricFound' });
    const t = (id: string) => s.transitions.find((x: Obj) => x.transitionId === id);
    for (const [a, b] of [
      ['1:2', '4:5'],
      ['2:3', '5:6'],
      ['0:1', '0:4'],
    ]) {
      expect(t(a).lpf).toEqual(t(b).lpf);
      expect(t(a).hpf).toEqual(t(b).hpf);
    }
  });
});

describe('stereo symmetry: the guided option', () => {
  it.each([
    ['one side asks for 300 Hz, the other has the centre of its range (404 Hz)', 348, { '1:2': { preferredHz: 300 } }],
    ['the sides ask for 300 and 500 Hz', 387, { '1:2': { preferredHz: 300 }, '4:5': { preferredHz: 500 } }],
  ])('%s: both transitions get Butterworth 24 dB at %i Hz first', (_, hz, preferred) => {
    const transitionGuidance = Object.fromEntries(
      Object.entries(preferred).map(([id, g]) => [id, { mode: 'fixed', ...g }]),
    );
    const s = car(THREE_WAY_CAR, { transitionGuidance, stereoSymmetric: true });
    expect(s.ok, JSON.stringify(s).slice(0, 300)).toBe(true);
    expect(s.diagnostics.symmetry).toMatchObject({ mode: 'shared-filters', selectedPlanIndex: 0 });
    const bw = { filterType: 'Butterworth', slope: 24, freq: hz };
    for (const id of ['1:2', '4:5'])
      expect(s.transitions.find((t: Obj) => t.transitionId === id)).toMatchObject({ lpf: bw, hpf: bw });
  });
});

describe('listening positions', () => {
  /** A woofer and a midrange crossed at 500 Hz; the midrange arrives `highMs` at this position. */
  const pairAt = (highMs: number) =>
    (
      [
        { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 2, lpf: LR24(500) },
        { channelIndex: 1, speakerType: 'MidrangeFL', arrivalMs: highMs, hpf: LR24(500) },
      ] as SyntheticDriver[]
    ).map(timingRecord);
  const speakers = [
    { channelIndex: 0, speakerType: 'WooferFL' },
    { channelIndex: 1, speakerType: 'MidrangeFL' },
  ];
  const lock = { lockedFiltersByTransition: { '0:1': { lpf: LR24(500), hpf: LR24(500) } } };
  const halfSampleMs = 0.5 / 96;

  it.each([
    // Delays 0.2, 0.25 and 0.6 ms: "b" has the smallest 0.6 x worst + 0.4 x median error.
    ['three positions, one far off', [1.8, 1.75, 1.4], 'b', 0.25],
    ['two positions tie: the smaller id wins', [1.8, 1.6], 'b', 0.4],
    ['the reference alone', [1.8], null, 0.2],
  ])('the direct-impulse decision over %s', (_, arrivals, selected, delayMs) => {
    const ids = ['reference', 'b', 'c'];
    const positions = arrivals.map((ms, i) => {
      const [low, high] = pairAt(ms);
      return { positionId: ids[i] === 'reference' && arrivals.length === 2 ? 'x' : ids[i], low, high };
    });
    const d = spatialImpulseDecision(positions, { low: 'WooferFL', high: 'MidrangeFL' });
    expect(d).not.toBeNull();
    expect(Math.abs(d!.delayMs - delayMs)).toBeLessThan(halfSampleMs);
    expect((d!.spatialCompromise as Obj | undefined)?.selectedPositionId ?? null).toBe(selected);
    expect(d!.polarityReliable).toBe(true);
  });

  it('the impulse-primary solve takes the compromise position, not the reference', () => {
    const s = solveCompletePhaseCrossoverSystem(pairAt(1.8), speakers, {
      ...lock,
      timingStrategy: 'impulse-primary',
      robustRecordSets: [
        { positionId: 'b', records: pairAt(1.75) },
        { positionId: 'c', records: pairAt(1.4) },
      ],
    }) as Obj;
    expect(s.ok, JSON.stringify(s).slice(0, 300)).toBe(true);
    const [t] = s.transitions;
    expect(Math.abs(t.delayCorrectionMs - 0.25)).toBeLessThan(halfSampleMs);
    expect(t.score.strategyComparison.impulsePrimary.spatialCompromise).toMatchObject({
      method: 'measured-candidate-worst-60-median-40',
      selectedPositionId: 'b',
    });
    // A position whose midrange lost its direct peak leaves the polarity unreliable.
    const silent = pairAt(1.75).map((r) =>
      r.channelIndex === 1 ? { ...r, impulse: (r.impulse as number[]).map(() => 0) } : r,
    );
    const d = spatialImpulseDecision(
      [
        { positionId: 'reference', low: pairAt(1.8)[0], high: pairAt(1.8)[1] },
        { positionId: 'b', low: silent[0], high: silent[1] },
      ],
      { low: 'WooferFL', high: 'MidrangeFL' },
    );
    expect(d).toMatchObject({ polarityReliable: false, polarityToggle: null });
  });

  it('phase EQ bands play at the other listening positions too', () => {
    const bend = (records: Obj[]) => {
      const ap = allpassBiquad(500, 2);
      const mid = records[1];
      mid.phase = mid.phase.map((p: number, i: number) => {
        const h = biquadResponse(ap, mid.freq[i]);
        return p - Math.atan2(h.im, h.re);
      });
      return records;
    };
    const s = solveCompletePhaseCrossoverSystem(bend(pairAt(2)), speakers, {
      ...lock,
      minimumScore: 1,
      includePhaseEq: true,
      allpassCandidates: [{ channelIndex: 1, frequencyHz: 500, q: 2 }],
      robustRecordSets: [{ positionId: 'b', records: bend(pairAt(2)) }],
    }) as Obj;
    expect(s.ok).toBe(true);
    expect(s.diagnostics.phaseEq.selectedCount).toBe(1);
    // The same captures at both positions: with the band, both score alike.
    const [ref, b] = s.transitions[0].score.spatialCompromise.positions;
    expect(b).toMatchObject({ positionId: 'b', value: ref.value });
    expect(b.p90AbsPhaseDeg).toBeLessThan(1);
  });
});

describe('verification-compatible solve', () => {
  it('a transition that misses the verification gate fails "insufficient-summation-quality" with the thresholds', () => {
    const ds: SyntheticDriver[] = [
      { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 2, lpf: lr(500) },
      { channelIndex: 1, speakerType: 'MidrangeFL', arrivalMs: 2.3, hpf: lr(500) },
    ];
    const lock = { lockedFiltersByTransition: { '0:1': { lpf: lr(500), hpf: lr(500) } } };
    expect(car(ds, { ...lock, verificationCompatible: true }).ok).toBe(true);
    const s = car(ds, { ...lock, verificationCompatible: true, minimumMeanDeficitDb: 0.5 });
    expect(s).toMatchObject({ ok: false, reason: SolverReason.INSUFFICIENT_SUMMATION_QUALITY, transitionId: '0:1' });
    expect(s.diagnostics.verificationThresholds).toMatchObject({ minimumMeanDeficitDb: 0.5 });
  });
});

describe('explanation', () => {
  it('with includeExplanation each transition carries its curves (at most about 220 points) and raw metrics', () => {
    const ds: SyntheticDriver[] = [
      { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 2, lpf: lr(500) },
      { channelIndex: 1, speakerType: 'MidrangeFL', arrivalMs: 2.3, hpf: lr(500) },
    ];
    const s = car(ds, {
      includeExplanation: true,
      lockedFiltersByTransition: { '0:1': { lpf: lr(500), hpf: lr(500) } },
    });
    expect(s.ok).toBe(true);
    const e = s.diagnostics.explanation;
    expect(e).toMatchObject({ version: 1, sumReference: 'coherent-amplitude-ceiling' });
    const [a] = e.transitionAnalyses;
    expect(a.curves.frequencyHz.length).toBeLessThanOrEqual(221);
    expect(a.curves.frequencyHz.length).toBe(a.curves.selectedSumDb.length);
    // Corrected, the sum reaches the coherent ceiling around the handoff; as measured (0.3 ms apart) it does not.
    const at = a.curves.frequencyHz.findIndex((f: number) => f >= 500);
    expect(a.curves.coherentCeilingDb[at] - a.curves.selectedSumDb[at]).toBeLessThan(0.1);
    expect(a.curves.coherentCeilingDb[at] - a.curves.rawSumDb[at]).toBeGreaterThan(0.1);
    expect(a.rawMetrics.meanDeficitDb).toBeLessThan(s.transitions[0].score.summedMagnitude.meanDeficitDb);
    expect(s.transitions[0].explanationCurves).toBeUndefined();
    expect(a).toMatchObject({ measuredSupportHz: [10, expect.closeTo(24000, 6)], safeHz: [25, 16000] });
    expect(s.transitions[0].explanationRange).toBeUndefined();
  });
});

describe('gain residual check', () => {
  const edge = (low: number, high: number, residualDb: number, shared?: number) => ({
    transitionId: `${low}:${high}`,
    lowChannelIndex: low,
    highChannelIndex: high,
    residualDb,
    ...(shared !== undefined ? { sharedChannelIndex: shared } : {}),
  });
  it.each([
    // A mono sub under left and right woofers that differ: each edge is far off, their mean is not.
    { edges: [edge(6, 4, -4.835, 6), edge(6, 5, 4.702, 6), edge(4, 2, 0.22)], failed: [] },
    { edges: [edge(6, 4, -1, 6), edge(6, 5, -0.5, 6)], failed: ['6:4', '6:5'] },
    // A sub that is the high side of its edges counts with the opposite sign.
    { edges: [edge(4, 6, 1, 6), edge(5, 6, 0.4, 6)], failed: ['4:6', '5:6'] },
    { edges: [edge(4, 2, 0.3), edge(2, 0, -0.25)], failed: ['4:2'] },
  ])('$failed', ({ edges, failed }) => {
    expect(failedGainEdges({ edgeResiduals: edges }).map((e) => e.transitionId)).toEqual(failed);
  });
});
