/**
 * The group solve: the analytic two-way pairs (whose ideal delay and
 * polarity are known exactly), de-embedding, the candidate space and its
 * pruning, topology and context refusals, and the delay-range drop.
 */
import { describe, expect, it } from 'vitest';
import type { CrossoverFilter } from '@/dsp';
import { generateLogGrid } from '@/measurement';
import {
  buildMember,
  candidateSpace,
  deembedFilter,
  pruneCandidateGroups,
  solveFilterGroup,
  SolverReason,
  validateRecord,
} from './groupSolve';
import { type SyntheticDriver, timingRecord } from './testing/syntheticCar';

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- results are read field by field
type Obj = Record<string, any>;

const speakersOf = (ds: SyntheticDriver[]) =>
  ds.map((d) => ({ channelIndex: d.channelIndex, speakerType: d.speakerType }));
const filter = (filterType: string, slope: number, freq: number): CrossoverFilter => ({
  freq,
  slope,
  filterType,
  q: 0.707,
  bypass: false,
});

// Same-order high- and low-pass differ by order × 90°: orders 2 and 6 sum coherently inverted, 4 and 8 as they are.
const PAIRS = [
  ['WooferFL', 'MidrangeFL', 'LinkwitzRiley', 12, 500, true],
  ['WooferFL', 'MidrangeFL', 'Butterworth', 12, 500, true],
  ['WooferFL', 'MidrangeFL', 'LinkwitzRiley', 24, 500, false],
  ['WooferFL', 'MidrangeFL', 'Butterworth', 24, 500, false],
  ['MidrangeFL', 'TweeterFL', 'LinkwitzRiley', 24, 3000, false],
  ['MidrangeFL', 'TweeterFL', 'Butterworth', 24, 3000, false],
] as const;
const LATE = [7, 23, -17, 50];

describe('group solve on analytic two-way pairs (locked filters)', () => {
  it.each(PAIRS.flatMap((p) => LATE.flatMap((late) => [true, false].map((imp) => [...p, late, imp] as const))))(
    '%s → %s, %s %i dB/oct at %i Hz (inverted %s), the high side %i samples late, impulses %s',
    (lowType, highType, type, slope, fc, inverted, late, impulses) => {
      const f = filter(type, slope, fc);
      const ds = [
        { channelIndex: 0, speakerType: lowType, arrivalMs: 2, lpf: f, noImpulse: !impulses },
        { channelIndex: 1, speakerType: highType, arrivalMs: 2 + late / 96, hpf: f, noImpulse: !impulses },
      ];
      const s = solveFilterGroup(ds.map(timingRecord), speakersOf(ds), {
        lockedFiltersByTransition: { '0:1': { lpf: f, hpf: f } },
      }) as Obj;
      expect(s.ok, JSON.stringify(s).slice(0, 300)).toBe(true);
      const [lo, hi] = s.channels;
      if (!impulses && inverted) {
        // Without arrivals a second-order pair inverted and the same pair half a period off sum almost alike
        // in the handoff band; the search keeps the normal polarity unless inverting wins by 2.5, and says so.
        expect(s.transitions[0].score.polarityLowConfidence).toBe(true);
        return;
      }
      // The high side late by n samples: the low side waits n samples (or the high side −n).
      expect(Math.abs(lo.delaySamples - hi.delaySamples - late)).toBeLessThanOrEqual(0.25);
      expect(Math.abs(s.transitions[0].delayCorrectionMs * 96 + late)).toBeLessThanOrEqual(0.25);
      expect(hi.polarityInverted).toBe(inverted);
      expect(s.transitions[0].score.summedMagnitude.worstDeficitDb).toBeGreaterThanOrEqual(-0.1);
      expect(s.transitions[0].score.value).toBeGreaterThanOrEqual(99);
    },
  );
});

describe('de-embedding', () => {
  it('a woofer measured through a 2 kHz low-pass, re-planned at 300 Hz, falls as the new filter and flags the capped points', () => {
    const rec = timingRecord({
      channelIndex: 0,
      speakerType: 'WooferFL',
      arrivalMs: 2,
      lpf: filter('LinkwitzRiley', 24, 2000),
    });
    const grid = generateLogGrid(300 / 16, 300 * 64, 181);
    const m = buildMember(rec, grid);
    const d = deembedFilter(m, rec, filter('LinkwitzRiley', 24, 300), 'lpf', grid)!;
    const at = (f: number) => grid.findIndex((x) => x >= f);
    // One octave above 300 Hz an LR4 is 24 dB down (the captured 2 kHz filter is still flat there).
    expect(d.magnitudeDb[at(600)]).toBeCloseTo(20 * Math.log10(1 / (1 + 2 ** 4)), 0);
    // At 300 Hz the new LR4 turns the phase by −180°, and the captured one (2 kHz: 2 × atan2(√2·0.15, 1 − 0.15²))
    // is taken out.
    const captured = (2 * Math.atan2(Math.SQRT2 * 0.15, 1 - 0.15 ** 2) * 180) / Math.PI;
    expect(((d.phaseRad[at(300)] - m.phaseRad[at(300)]) * 180) / Math.PI).toBeCloseTo(-180 + captured, 0);
    expect(d.deembedDb[at(500)]).toBe(0);
  });

  it('re-planned above its captured low-pass, the boost where the capture was 30 dB down is capped and flagged', () => {
    const rec = timingRecord({
      channelIndex: 0,
      speakerType: 'MidrangeFL',
      arrivalMs: 2,
      lpf: filter('LinkwitzRiley', 24, 1000),
    });
    const grid = generateLogGrid(20, 20000, 181);
    const m = buildMember(rec, grid);
    const d = deembedFilter(m, rec, filter('LinkwitzRiley', 24, 4000), 'lpf', grid)!;
    const at = (f: number) => grid.findIndex((x) => x >= f);
    // At 8 kHz the capture was about 72 dB down, the new filter 24: a 48 dB boost, applied as 30.
    expect(d.deembedDb[at(8000)]).toBeGreaterThan(40);
    expect(d.magnitudeDb[at(8000)] - m.magnitudeDb[at(8000)]).toBeCloseTo(30, 6);
    expect(d.deembedDb[at(200)]).toBeLessThan(0.1);
  });
});

describe('de-embedding up to the model rate', () => {
  it('a low-pass whose response is exactly 0 at 48 kHz leaves a deep floor there, not an unusable member', () => {
    const rec = timingRecord({ channelIndex: 0, speakerType: 'SubMono', arrivalMs: 2 });
    // A record sampled at 96 kHz reaches 48 kHz, where the 96 kHz model's low-pass has its exact null.
    const grid = generateLogGrid(20, 48000, 200);
    const m = buildMember(rec, grid);
    const d = deembedFilter(m, rec, filter('Butterworth', 24, 80), 'lpf', grid);
    expect(d).not.toBeNull();
    expect(d!.magnitudeDb.every(Number.isFinite)).toBe(true);
    expect(d!.magnitudeDb.at(-1)! - m.magnitudeDb.at(-1)!).toBeLessThan(-250);
  });
});

describe('locked filters chosen by a plan', () => {
  const ds: SyntheticDriver[] = [
    { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 2, lpf: filter('Butterworth', 24, 500) },
    { channelIndex: 1, speakerType: 'MidrangeFL', arrivalMs: 2, hpf: filter('Butterworth', 24, 500) },
  ];
  // A centre (about 1080 Hz) above the pair's transition range (312 … 801 Hz): as guidance it is refused,
  // as a plan's own choice re-evaluated with its final filters it is analysed.
  const locks = { '0:1': { lpf: filter('Butterworth', 24, 900), hpf: filter('Butterworth', 24, 1300) } };
  it.each([
    [false, 'invalid-guidance'],
    [true, undefined],
  ])('chosen %s gives reason %s', (chosen, reason) => {
    const s = solveFilterGroup(ds.map(timingRecord), speakersOf(ds), {
      lockedFiltersByTransition: locks,
      lockedFiltersChosen: chosen,
      minimumScore: 0,
    }) as Obj;
    expect(s.reason).toBe(reason);
  });
});

describe('candidate space', () => {
  const range = {
    minHz: 1000,
    maxHz: 4000,
    measuredHz: null,
    safeHz: [25, 16000] as [number, number],
    supportHz: [20, 20000] as [number, number],
    minimumHighPassSlope: 0,
    protectionHighPassHz: null,
  };
  it('automatic: 7 log-spaced centres × 4 corner offsets; fixed: one centre; bad modes and ranges refuse', () => {
    const auto = candidateSpace(range)!;
    expect(auto.pairs.filter((p) => p.lp === p.hp).map((p) => p.lp)).toEqual([
      1000, 1260, 1587, 2000, 2520, 3175, 4000,
    ]);
    expect(
      candidateSpace(range, { mode: 'fixed', preferredHz: 2000 })!.pairs.map((p) => Math.round(Math.sqrt(p.lp * p.hp))),
    ).toEqual([2000, 2000, 2000, 2000]);
    expect(candidateSpace(range, { mode: 'fixed', preferredHz: 5000 })).toBeNull();
    expect(candidateSpace(range, { mode: 'wild' })).toBeNull();
    expect(candidateSpace(range, { mode: 'range', minHz: 3000, maxHz: 2000 })).toBeNull();
    expect(candidateSpace(range, { slopes: [18] })).toBeNull();
  });

  it('with a budget of 16 and 3 groups of 10 high-pass options on one edge keeps 3 groups with 5 options each', () => {
    const groups = [0, 1, 2].map((g) => ({
      guided: false,
      options: [Array.from({ length: 10 }, (_, k) => g * 10 + k)],
    }));
    const kept = pruneCandidateGroups(groups, 16, 1);
    expect(kept).toHaveLength(3);
    expect(kept.map((g) => g.options[0])).toEqual([
      [0, 2, 5, 7, 9],
      [10, 12, 15, 17, 19],
      [20, 22, 25, 27, 29],
    ]);
  });
});

describe('refusals', () => {
  const pair = (lowType = 'MidrangeFL', highs: Array<[number, string]> = [[1, 'TweeterFL']]) => {
    const f = filter('LinkwitzRiley', 24, 3000);
    return [
      { channelIndex: 0, speakerType: lowType, arrivalMs: 2, lpf: f },
      ...highs.map(([ch, t]) => ({ channelIndex: ch, speakerType: t, arrivalMs: 2, hpf: f })),
    ] as SyntheticDriver[];
  };
  const solve = (ds: SyntheticDriver[], edit: (r: Obj) => void = () => {}, options: Obj = {}) => {
    const recs = ds.map(timingRecord);
    recs.forEach(edit);
    return solveFilterGroup(recs, speakersOf(ds), options) as Obj;
  };

  it('mirrored tweeters under one midrange are a pair; a tweeter and a midrange of the other side are not', () => {
    expect(
      solve(
        pair('WooferFL', [
          [1, 'TweeterFL'],
          [2, 'TweeterFR'],
        ]),
      ).reason,
    ).not.toBe(SolverReason.HIGH_BRANCH_PAIR);
    expect(
      solve(
        pair('WooferFL', [
          [1, 'TweeterFL'],
          [2, 'MidrangeFR'],
        ]),
      ).reason,
    ).toBe(SolverReason.HIGH_BRANCH_PAIR);
    expect(
      solve(pair('TweeterFL', [[1, 'MidrangeFL']]), undefined, { lowChannelIndex: 0, highChannelIndices: [1] }).reason,
    ).toBe(SolverReason.SPEAKER_ORDER);
    expect(solve(pair('MidrangeFL', [[1, 'Tweeter']]), () => {}, {}).ok).toBe(true);
  });

  it.each([
    ['silence', (r: Obj) => (r.magnitude = r.magnitude.map(() => -Infinity)), SolverReason.INVALID_RECORD, 'magnitude'],
    [
      'a single point',
      (r: Obj) => ((r.freq = [1000]), (r.magnitude = [0]), (r.phase = [0])),
      SolverReason.INVALID_RECORD,
      'freq',
    ],
    ['NaN phase', (r: Obj) => (r.phase[3] = NaN), SolverReason.INVALID_RECORD, 'phase'],
    ['mismatched grids', (r: Obj) => r.magnitude.pop(), SolverReason.INVALID_RECORD, 'array-length'],
    ['no level', (r: Obj) => delete r.peakLevelDb, SolverReason.LEVEL_REFERENCE_MISSING, undefined],
    [
      'another run',
      (r: Obj) =>
        r.channelIndex === 1 &&
        (r.capture = {
          simulated: false,
          measurementProtection: true,
          soloTarget: true,
          startFreq: 5,
          endFreq: 30000,
          measurementRun: { stage: 'timing', eqFrozen: true, runId: 'x', eqGeneration: 2 },
        }),
      SolverReason.EQ_CONTEXT_MISMATCH,
      undefined,
    ],
    [
      'a real capture without protection',
      (r: Obj) => (r.capture = { startFreq: 5, endFreq: 30000 }),
      SolverReason.CAPTURE_NOT_PROTECTED,
      undefined,
    ],
  ])('%s is refused with its reason, never solved', (_, edit, reason, field) => {
    const s = solve(pair(), edit as (r: Obj) => void);
    expect(s.ok).toBe(false);
    expect(s.reason).toBe(reason);
    if (field) expect(s.field).toBe(field);
  });

  it('a simulated capture needs neither protection, solo flags nor a stimulus band', () => {
    const rec = timingRecord({ channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 1 });
    expect(validateRecord(rec)).toBeNull();
    expect(validateRecord({ ...rec, capture: {} })).toBe('stimulus-band');
  });

  it('a combination whose delay targets span more than 1300 samples is dropped and counted under "delay-range"', () => {
    const f = filter('LinkwitzRiley', 24, 500);
    // One midrange 6.8 ms late, the other 6.8 ms early: the targets span 1306 samples.
    const ds = [
      { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 8, lpf: f, noImpulse: true },
      { channelIndex: 1, speakerType: 'MidrangeFL', arrivalMs: 14.8, hpf: f, noImpulse: true },
      { channelIndex: 2, speakerType: 'MidrangeFR', arrivalMs: 1.2, hpf: f, noImpulse: true },
    ];
    const s = solveFilterGroup(ds.map(timingRecord), speakersOf(ds), {
      lockedFiltersByTransition: { '0:1': { lpf: f, hpf: f }, '0:2': { lpf: f, hpf: f } },
    }) as Obj;
    expect(s.ok).toBe(false);
    expect(s.reason).toBe(SolverReason.NO_VALID_FILTER_CANDIDATE);
    expect(s.diagnostics.rejected['delay-range']).toBe(1);
  });
});
