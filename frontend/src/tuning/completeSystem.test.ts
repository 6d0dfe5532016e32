/**
 * The complete system: groups from the speaker layout, a full solve of a
 * sub + three-way car (delays exact against the known arrivals), the
 * timing-only system, multi-sub routing, and the refusals of the Part's
 * table (stereo woofer collision, arrival spread, delay range).
 */
import { describe, expect, it } from 'vitest';
import type { CrossoverFilter } from '@/dsp/types';
import { buildFilterGroups, solveCompletePhaseCrossoverSystem, walkTimingGraph } from './completeSystem';
import { SolverReason } from './groupSolve';
import { type SyntheticDriver, timingRecord } from './testing/syntheticCar';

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
