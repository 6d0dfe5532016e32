/**
 * The find-crossover mode's helpers on the simulated car's sweeps: input
 * checks, strategy checks, the optimiser request, plan combination and
 * order, the delay targets and their range, and the shared sum EQ.
 */
import { describe, expect, it } from 'vitest';
import type { MeasurementRecord } from '@/measurement';
import { simulatedSweep } from '@/measurement/workspace/simulatedCar';
import type { CrossoverCandidate, OptimizedTransition } from '../crossoverOptimizer';
import {
  buildOptimizerRequest,
  combineCrossoverPlans,
  type CrossoverPlan,
  crossoverApplyTargets,
  crossoverSearchRange,
  effectiveSearchRange,
  predictCrossoverPlan,
  sharedSumEq,
  strategyProblem,
  validateCrossoverInputs,
  withTopology,
} from './findCrossover';

const NOW = 1_700_000_000_000;
const rec = (outputIndex: number, speakerType: string, capture: Record<string, unknown> = {}): MeasurementRecord => {
  const r = simulatedSweep({ outputIndex, label: speakerType, speakerType }, { now: NOW });
  return {
    ...r,
    id: `r${outputIndex}`,
    capture: { ...(r.capture as object), ...capture },
  } as unknown as MeasurementRecord;
};
const woofer = rec(4, 'WooferFL');
const midFL = rec(2, 'MidrangeFL');
const midFR = rec(3, 'MidrangeFR');
const midRL = rec(7, 'MidrangeRL');
const speakers = [
  { channelIndex: 2, speakerType: 'MidrangeFL', label: 'MidrangeFL' },
  { channelIndex: 3, speakerType: 'MidrangeFR', label: 'MidrangeFR' },
  { channelIndex: 4, speakerType: 'WooferFL', label: 'WooferFL' },
];
const real = (r: MeasurementRecord, levelDbfs: number): MeasurementRecord =>
  ({
    ...r,
    capture: {
      ...(r.capture as object),
      simulated: false,
      soloTarget: true,
      levelDbfs,
      micChannel: 0,
      inputDevice: 'mic',
    },
  }) as MeasurementRecord;

const candidate = (c: Partial<CrossoverCandidate>): CrossoverCandidate =>
  ({
    fc: 300,
    lpFreq: 300,
    hpFreq: 300,
    lpSlope: 24,
    hpSlope: 24,
    slope: 24,
    filterType: 'LinkwitzRiley',
    invertPolarity: false,
    relDelayMs: 0,
    relDelayRawMs: 0,
    relDelayAtLimit: false,
    polarityMarginDb: 3,
    notchDepthDb: 0.5,
    rippleDb: 1,
    robustnessDb: 1,
    improvementDb: 0,
    verdict: 'good',
    allpassSuggested: null,
    stage: 2,
    score: 10,
    ...c,
  }) as CrossoverCandidate;
const transition = (highChannel: number, candidates: CrossoverCandidate[]): OptimizedTransition =>
  ({ lowChannel: 4, highChannel, fc: 300, candidates, best: candidates[0] ?? null }) as OptimizedTransition;

describe('input checks', () => {
  it.each([
    ['two highs that are not mirror images (FL and RL)', woofer, [midFL, midRL], 'hp2-pair'],
    ['a high that is no higher driver', midFL, [woofer], 'speaker-order'],
    ['no high', woofer, [], 'missing-members'],
    ['two records on one output', woofer, [{ ...midFL, channelIndex: 4 }], 'same-channel'],
    ['stimulus levels 0.2 dB apart', real(woofer, -12.0), [real(midFL, -12.2)], 'stimulus-level'],
    ['stimulus levels 0.08 dB apart', real(woofer, -12.0), [real(midFL, -12.08)], null],
    ['the mirrored pair FL and FR', woofer, [midFL, midFR], null],
  ] as const)('%s: %s', (_, low, highs, reason) => {
    expect(validateCrossoverInputs(low, highs).reason).toBe(reason);
  });

  it('strategy checks come before a run', () => {
    const range = crossoverSearchRange(woofer, [midFL]);
    expect(range.derived).toBe(true);
    expect(strategyProblem(range, { strategy: 'range', minHz: 200, maxHz: 100 })).toBe('range-order');
    expect(strategyProblem(range, { families: ['LinkwitzRiley'], slopes: [18, 30] })).toBe('unsupported-grid');
    expect(strategyProblem(range, { families: ['LinkwitzRiley'], slopes: [18, 24] })).toBeNull();
    expect(() => buildOptimizerRequest(woofer, [midFL], { strategy: 'range', minHz: 200, maxHz: 100 })).toThrow(
      'The lower search limit must be below the upper limit.',
    );
    const eff = effectiveSearchRange(range, { strategy: 'range', minHz: 1, maxHz: 100000 })!;
    expect([eff.minHz, eff.maxHz, eff.clipped]).toEqual([
      Math.ceil(range.safeMinHz),
      Math.floor(range.safeMaxHz),
      true,
    ]);
  });
});

describe('optimiser request', () => {
  it('one high is the group "pair", two are "pair-1" and "pair-2", with the search range and candidates', () => {
    expect(buildOptimizerRequest(woofer, [midFL]).transitions.map((t) => t.groupId)).toEqual(['pair']);
    const r = buildOptimizerRequest(woofer, [midFL, midFR], { topologySpeakers: speakers, preferredHz: 300 });
    expect(r.transitions.map((t) => t.groupId)).toEqual(['pair-1', 'pair-2']);
    const { minHz, maxHz } = r.range.effective;
    const fc = r.options.fcCandidates as number[];
    expect(fc[0]).toBe(minHz);
    expect(fc.at(-1)).toBe(maxHz);
    if (300 >= minHz && 300 <= maxHz) expect(fc).toContain(300);
    expect(r.measurements.map((m) => m.channelIndex)).toEqual([4, 2, 3]);
    expect(r.options.types).toEqual(['LinkwitzRiley', 'Butterworth']);
    expect(r.safety.topologyKnown).toBe(true);
  });
});

describe('plans', () => {
  it('a plan whose members need different final polarities comes after every apply-safe plan and cannot be applied', () => {
    const plans = combineCrossoverPlans(
      [
        transition(2, [candidate({ score: 1 }), candidate({ lpFreq: 400, hpFreq: 400, fc: 400, score: 5 })]),
        transition(3, [
          candidate({ score: 1, invertPolarity: true }),
          candidate({ lpFreq: 400, hpFreq: 400, fc: 400, score: 5 }),
        ]),
      ],
      woofer,
      [midFL, midFR],
    );
    expect(plans.map((p) => [p.id, p.applySafe, p.polarityConflict])).toEqual([
      ['LinkwitzRiley|400|24|400|24', true, false],
      ['LinkwitzRiley|300|24|300|24', false, true],
    ]);
    const [conflict] = withTopology([plans[1]], {
      topologyTransitions: [],
      topologyKnown: true,
      staleChannelAssignment: false,
      touchesAdjacentTopology: false,
      applyTopologySafe: true,
    });
    const t = crossoverApplyTargets(conflict, woofer, [midFL, midFR], { currentSpeakers: speakers });
    expect([t.valid, t.reason]).toEqual([false, 'polarity-conflict']);
  });

  const single = (relDelayMs: number): CrossoverPlan =>
    withTopology(combineCrossoverPlans([transition(2, [candidate({ relDelayMs })])], woofer, [midFL]), {
      topologyTransitions: [],
      topologyKnown: true,
      staleChannelAssignment: false,
      touchesAdjacentTopology: false,
      applyTopologySafe: true,
    })[0];

  it('a high that must play 30 samples earlier: the low waits 30 samples, the high 0', () => {
    const t = crossoverApplyTargets(single(-30 / 96), woofer, [midFL], { currentSpeakers: speakers });
    expect(t.channels.map((c) => [c.channelIndex, c.delaySamples])).toEqual([
      [4, 30],
      [2, 0],
    ]);
    expect([t.valid, t.reason, t.commonShiftSamples]).toEqual([true, null, 30]);
    expect(t.channels[0]).toMatchObject({ lpf: { freq: 300, slope: 24 }, replaceEq: true, xoverBypass: false });
    expect(t.channels[1]).toMatchObject({ hpf: { freq: 300, slope: 24, filterType: 'LinkwitzRiley' } });
  });

  it('a relative delay beyond 1300 samples gives "delay-range"', () => {
    const t = crossoverApplyTargets(single(1400 / 96), woofer, [midFL], { currentSpeakers: speakers });
    expect([t.valid, t.reason]).toEqual([false, 'delay-range']);
  });

  it('without the current speakers a plan can be reviewed but not applied', () => {
    const t = crossoverApplyTargets(single(0), woofer, [midFL], { currentSpeakers: null });
    expect([t.valid, t.reason, t.channels.length]).toEqual([false, 'unknown-topology', 2]);
  });

  it('the sum EQ keeps only a band set that lowers the worst pair, and the prediction holds every branch', () => {
    const plan = single(0);
    const pred = predictCrossoverPlan(plan, woofer, [midFL])!;
    expect(pred.pairSums).toHaveLength(1);
    expect(pred.grid.length).toBe(pred.low.levelDb.length);
    const eq = sharedSumEq(plan, woofer, [midFL]);
    expect(eq.eqRmsAfterDb!).toBeLessThanOrEqual(eq.eqRmsBeforeDb!);
    if (eq.sharedEqBands!.length) expect(eq.eqRmsAfterDb!).toBeLessThan(eq.eqRmsBeforeDb! - 1e-6);
    for (const b of eq.sharedEqBands!) expect(b.gain).toBeGreaterThanOrEqual(-6);
  });
});
