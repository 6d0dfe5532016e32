import { describe, expect, it, vi } from 'vitest';
import {
  candidateFamilies,
  candidateScore,
  compareCandidates,
  type CrossoverCandidate,
  optimizeCrossovers,
  optimizeTransitionCrossover,
  placementProfile,
} from './crossoverOptimizer';
import type { SolverMeasurement } from './solverMeasurement';
import { driverImpulse } from './testing/syntheticImpulses';
import { DELAY_STEP_MS } from './transitionAlignment';

const FS = 96000;

/** A bare driver (flat, known arrival) measured without a crossover. */
const measurement = (channelIndex: number, speakerType: string, arrival: number, sign = 1): SolverMeasurement => ({
  channelIndex,
  speakerType,
  result: { impulse_response: driverImpulse(arrival, [], sign), sample_rate: FS },
});

const base = (over: Partial<CrossoverCandidate>): CrossoverCandidate => ({
  fc: 2000,
  hpFreq: 2000,
  lpFreq: 2000,
  fcOffsetOct: 0,
  hpSlope: 24,
  lpSlope: 24,
  slope: 24,
  filterType: 'LinkwitzRiley',
  invertPolarity: false,
  relDelayMs: 0,
  relDelayRawMs: 0,
  relDelayAtLimit: false,
  polarityMarginDb: 3,
  notchDepthDb: 1,
  rippleDb: 1,
  robustnessDb: 0,
  improvementDb: 0,
  verdict: 'ok',
  allpassSuggested: null,
  stage: 1,
  score: 1.4,
  ...over,
});

describe('candidate families', () => {
  it('the default list has 17 families in order', () => {
    const f = candidateFamilies().map((x) => `${x.filterType} ${x.hpSlope}/${x.lpSlope}`);
    const bw = [
      '6/6',
      '6/12',
      '12/6',
      '12/12',
      '12/18',
      '18/12',
      '18/18',
      '18/24',
      '24/18',
      '24/24',
      '24/30',
      '30/24',
      '30/30',
    ];
    expect(f).toEqual([
      'LinkwitzRiley 12/12',
      'LinkwitzRiley 24/24',
      ...bw.map((x) => `Butterworth ${x}`),
      'Bessel 12/12',
      'Bessel 24/24',
    ]);
  });

  it('Linkwitz-Riley keeps only multiples of 12: slope 18 gives no family and no candidate', () => {
    expect(candidateFamilies({ types: ['LinkwitzRiley'], slopes: [18] })).toEqual([]);
    const r = optimizeTransitionCrossover(driverImpulse(200, []), driverImpulse(200, []), FS, {
      fcRureri: 2000,
      types: ['LinkwitzRiley'],
      slopes: [18],
    });
    expect(r).toEqual({ candidates: [], best: null });
  });

  it('asymmetric slopes pair every kept slope, the high-pass outer', () => {
    const f = candidateFamilies({ types: ['Butterworth'], slopes: [12, 24], allowAsymmetricSlopes: true });
    expect(f.map((x) => [x.hpSlope, x.lpSlope])).toEqual([
      [12, 12],
      [12, 24],
      [24, 12],
      [24, 24],
    ]);
  });
});

describe('scores and order', () => {
  it('equal scores list the stage-2 candidate first, then the shallower notch, then gentler slopes', () => {
    const list = [
      base({ stage: 1 }),
      base({ stage: 2, notchDepthDb: 1.2 }),
      base({ stage: 2, notchDepthDb: 1.2, hpSlope: 12, lpSlope: 12 }),
      base({ stage: 1, score: 1.3 }),
    ].sort(compareCandidates);
    expect(list.map((c) => [c.score, c.stage, c.hpSlope])).toEqual([
      [1.3, 1, 24],
      [1.4, 2, 12],
      [1.4, 2, 24],
      [1.4, 1, 24],
    ]);
  });

  it.each([
    ['a delay within 10% of the 2 ms search edge carries 3 points', { relDelayRawMs: 1.85 }, {}, 1 + 0.4 + 3],
    ['a dash tweeter prefers gentler slopes', { hpSlope: 6, lpSlope: 6 }, { preferGentlerSlope: true }, 1.4 - 0.15],
    ['and pays for steeper ones', { hpSlope: 24, lpSlope: 24 }, { preferGentlerSlope: true }, 1.4 + 0.3],
    [
      'preferences cost per octave and per 6 dB/oct',
      { lpFreq: 1000, hpSlope: 12 },
      { preferredLpHz: 2000, preferredHpSlope: 24 },
      1.4 + 0.35 + 0.12 * 2,
    ],
  ] as const)('%s', (_, over, options, score) => {
    expect(candidateScore(base(over), options)).toBeCloseTo(score, 9);
  });

  it('placement: a dash tweeter or midrange prefers gentler slopes, a woofer stays neutral', () => {
    expect(placementProfile('dash', 'MidrangeFL').preferGentlerSlope).toBe(true);
    expect(placementProfile('dash', 'WooferFL').preferGentlerSlope).toBe(false);
    expect(placementProfile('apillar', 'TweeterFL')).toMatchObject({ crossoverBiasOct: 0.2, hfTiltDb: -3 });
  });
});

describe('optimizeCrossovers', () => {
  it('centres of a 2500 Hz midrange-tweeter transition stop at the tweeter floor of 2500 Hz', () => {
    const [t] = optimizeCrossovers(
      [measurement(0, 'MidrangeFL', 300), measurement(1, 'TweeterFL', 300)],
      [{ lowChannel: 0, highChannel: 1, fc: 2500, groupId: 'FL' }],
      { stage2TopN: 0 },
    );
    expect([...new Set(t.candidates.map((c) => c.fc))].sort((a, b) => a - b)).toEqual([2500, 3150, 3975]);
    expect(t.candidates).toHaveLength(3 * 17);
  });

  it.each([
    ['no impulse', undefined, 'impulse-missing'],
    ['silence', new Array(4096).fill(0), 'impulse-silent'],
    ['a NaN sample', [...new Array(100).fill(0), NaN, 1], 'impulse-non-finite'],
  ] as const)('a high side with %s is skipped with its reason, never a setting', (_, ir, reason) => {
    const high: SolverMeasurement = {
      channelIndex: 1,
      speakerType: 'TweeterFL',
      result: { impulse_response: ir as number[] | undefined, sample_rate: FS },
    };
    const [t] = optimizeCrossovers(
      [measurement(0, 'MidrangeFL', 300), high],
      [{ lowChannel: 0, highChannel: 1, fc: 3000 }],
    );
    expect(t).toMatchObject({ skipped: true, reason, candidates: [], best: null });
  });

  it('recovers the delay of a late tweeter to the sample and the polarity, with progress', () => {
    const onProgress = vi.fn();
    const [t] = optimizeCrossovers(
      [measurement(0, 'MidrangeFL', 300), measurement(1, 'TweeterFL', 323)],
      [{ lowChannel: 0, highChannel: 1, fc: 3000 }],
      { stage2TopN: 2, types: ['LinkwitzRiley'], slopes: [24], fcFactors: [1], onProgress },
    );
    const best = t.best!;
    expect(best).toMatchObject({ stage: 2, filterType: 'LinkwitzRiley', invertPolarity: false });
    expect(best.relDelayRawMs / DELAY_STEP_MS).toBeCloseTo(-23, 6);
    expect(best.notchDepthDb).toBeLessThan(0.1);
    const fractions = onProgress.mock.calls.map((c) => c[0].fraction);
    expect(fractions.at(-1)).toBe(1);
    expect(fractions).toEqual([...fractions].sort((a, b) => a - b));
  });
});
