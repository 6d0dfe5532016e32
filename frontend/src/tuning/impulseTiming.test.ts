import { filterTargetsForOutput, type Guidance, speakerTopology } from '@/measurement';
import { allpassBiquad, biquadResponse } from '@/dsp';
import { describe, expect, it } from 'vitest';
import {
  alignFrontPolarity,
  impulseArrivalDelays,
  planChannelCrossovers,
  refineFrontDelays,
  requiredChannelIndex,
  solveImpulseTiming,
  solveSubPhase,
  type TimingChannel,
  type TimingTransition,
  withStage,
} from './impulseTiming';
import { BW12, BW24, LR24, speakersOf, type SyntheticDriver, syntheticRecord } from './testing/syntheticCar';
import { delayValue } from './writePort';

const samples = (ms: number) => (ms * 96000) / 1000;

/** A capture as the amplifier gives it: the impulse heard through the crossover the output had. */
const captured = (d: SyntheticDriver) => syntheticRecord({ sampleRate: 96000, filteredImpulse: !d.noImpulse, ...d });

/** Woofer, midrange and tweeter on the left, measured with their crossover in place. */
function threeWay(over: Partial<Record<'woofer' | 'mid' | 'tweeter', Partial<SyntheticDriver>>> = {}) {
  const drivers: SyntheticDriver[] = [
    { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 3.2, lpf: LR24(400), ...over.woofer },
    { channelIndex: 1, speakerType: 'MidrangeFL', arrivalMs: 2.5, hpf: LR24(400), lpf: LR24(3000), ...over.mid },
    { channelIndex: 2, speakerType: 'TweeterFL', arrivalMs: 2.0, hpf: LR24(3000), inverted: true, ...over.tweeter },
  ];
  return {
    drivers,
    records: drivers.map(captured),
    speakers: speakersOf(drivers),
    transitions: [
      { transitionId: 'wm', lowChannelIndex: 0, highChannelIndex: 1, fc: 400, lpFreq: 400, hpFreq: 400 },
      { transitionId: 'mt', lowChannelIndex: 1, highChannelIndex: 2, fc: 3000, lpFreq: 3000, hpFreq: 3000 },
    ],
  };
}

const byIndex = (channels: readonly TimingChannel[], i: number) => channels.find((c) => c.channelIndex === i)!;
/** The delay each driver needs so that all arrive with the latest one. */
const truth = (drivers: SyntheticDriver[], i: number) =>
  samples(Math.max(...drivers.map((d) => d.arrivalMs)) - drivers.find((d) => d.channelIndex === i)!.arrivalMs);

describe('delay values and addressing', () => {
  it.each([
    [13.6, 1300],
    [-1, 0],
    [1.2, 115],
  ])('%s ms becomes %s samples', (ms, s) => {
    const v = delayValue(ms);
    expect(v.delaySamples).toBe(s);
    expect(v.delayMs).toBeCloseTo((s * 1000) / 96000, 12);
  });

  it.each([
    [{ id: 'out-3' }, 2],
    [{ channelIndex: 4 }, 4],
    [{ channelIndexes: [6, 7] }, 6],
  ])('required channel %j is output %s', (r, i) => expect(requiredChannelIndex(r)).toBe(i));

  it('refuses a required channel it cannot address', () => {
    expect(() => requiredChannelIndex({ id: 'left' })).toThrow('Impulse timing cannot address left');
  });

  it('adds a pipeline stage once', () => {
    const s = withStage(withStage({ diagnostics: { pipelineStages: ['impulse'] } }, 'sub-phase'), 'sub-phase');
    expect(s.diagnostics.pipelineStages).toEqual(['impulse', 'sub-phase']);
  });
});

describe('delays from impulse arrivals', () => {
  it('times every driver to the latest woofer to the nearest sample, and an inverted driver is found inverted', () => {
    const car = threeWay();
    const r = impulseArrivalDelays(car.records, car.speakers);
    for (const d of car.drivers) {
      const c = r.channels.find((x) => x.channelIndex === d.channelIndex)!;
      expect(Math.abs(c.delaySamples - truth(car.drivers, d.channelIndex))).toBeLessThanOrEqual(0.5);
      expect(c.polarityInverted).toBe(Boolean(d.inverted));
    }
  });

  it('a tweeter that arrives after the woofer at its position is timed like that woofer, never later', () => {
    const car = threeWay({ tweeter: { arrivalMs: 3.5 } });
    const r = impulseArrivalDelays(car.records, car.speakers);
    const woofer = r.channels.find((c) => c.channelIndex === 0)!;
    const tweeter = r.channels.find((c) => c.channelIndex === 2)!;
    expect(tweeter.delaySamples).toBe(woofer.delaySamples);
  });

  it('subtracts the delay and polarity the output had while measured', () => {
    const car = threeWay({ mid: { capturedDelaySamples: 96, capturedInverted: true } });
    const mid = impulseArrivalDelays(car.records, car.speakers).channels.find((c) => c.channelIndex === 1)!;
    expect(Math.abs(mid.delaySamples - truth(car.drivers, 1))).toBeLessThanOrEqual(0.5);
    expect(mid.polarityInverted).toBe(false);
  });

  it('a tweeter that needs 20 ms is a stated issue of the solve, not a quiet clamp to 13.54 ms', () => {
    const car = threeWay({ woofer: { arrivalMs: 22 }, mid: { arrivalMs: 21.5 } });
    const r = impulseArrivalDelays(car.records, car.speakers);
    expect(r.ok).toBe(false);
    expect(r.issues).toEqual([
      expect.objectContaining({
        code: 'delay-out-of-range',
        key: 'app.rtaSuite.errors.pipeline.delayBeyondRange',
        channelIndex: 2,
        requiredMs: 20,
        maxMs: 13.542,
      }),
    ]);
    const s = solveImpulseTiming({ records: car.records, speakers: car.speakers, transitions: car.transitions });
    expect(s).toMatchObject({ ok: false, reason: 'delay-out-of-range' });
    expect(s.diagnostics.issues).toEqual(r.issues);
  });

  it('reports a run without any impulse', () => {
    const car = threeWay({ woofer: { noImpulse: true }, mid: { noImpulse: true }, tweeter: { noImpulse: true } });
    expect(impulseArrivalDelays(car.records, car.speakers).issues).toEqual([
      { code: 'missing-measurements', key: 'rtaSuite.errors.pipeline.impulseNeedsSweep' },
    ]);
  });
});

describe('planned crossovers', () => {
  it('puts the low-pass on the low side and the high-pass on the high side, keeping the lowest low-pass', () => {
    const plan = planChannelCrossovers(
      [
        { lowChannelIndex: 0, highChannelIndex: 1, fc: 400 },
        { lowChannelIndex: 0, highChannelIndex: 2, lpFreq: 300, hpFreq: 2500.4 },
        { lowChannelIndex: 3, highChannelIndex: 0 },
      ],
      null,
      { slope: 12, filterType: 'Butterworth' },
      [{ channelIndex: 0 }, { channelIndex: 1 }, { channelIndex: 2 }, { channelIndex: 3 }],
    );
    expect(plan.get(0)!.lpf).toEqual({ freq: 300, slope: 12, filterType: 'Butterworth', q: 0.707, bypass: false });
    expect(plan.get(2)!.hpf.freq).toBe(2500);
    expect(plan.get(3)!.lpf.freq).toBe(200);
    expect(plan.get(0)!.hpf).toMatchObject({ freq: 20, bypass: true });
    expect(plan.get(1)!.lpf).toMatchObject({ freq: 20000, bypass: true });
  });
});

describe("the guided run's planned crossover", () => {
  // Six front ways as the guided flow hands them on: the plan's transitions (keyed "<low>:<high>") and the
  // crossover plan's guidance map with preferred low- and high-pass frequencies, the run's crossover settings.
  const drivers: SyntheticDriver[] = [
    { channelIndex: 0, speakerType: 'TweeterFL', arrivalMs: 2.6, hpf: BW24(2200) },
    { channelIndex: 1, speakerType: 'TweeterFR', arrivalMs: 2.2, hpf: BW24(2200) },
    { channelIndex: 2, speakerType: 'MidrangeFL', arrivalMs: 2.7, hpf: LR24(229), lpf: BW24(2200) },
    { channelIndex: 3, speakerType: 'MidrangeFR', arrivalMs: 2.3, hpf: LR24(229), lpf: BW24(2200) },
    { channelIndex: 4, speakerType: 'WooferFL', arrivalMs: 4.7, lpf: LR24(229) },
    { channelIndex: 5, speakerType: 'WooferFR', arrivalMs: 2.5, lpf: LR24(229) },
  ];
  const speakers = drivers.map((d) => ({
    channelIndex: d.channelIndex,
    label: d.speakerType,
    speakerType: d.speakerType,
  }));
  const transitions = speakerTopology(speakers).transitions;
  const entry = (lo: number, hi: number, hz: number) => ({
    strategy: 'range',
    source: 'workshop-guidance',
    minHz: lo,
    maxHz: hi,
    preferredHz: hz,
    preferredLpHz: hz,
    preferredHpHz: hz,
  });
  const guidance = {
    '4:2': entry(150, 350, 229),
    '2:0': entry(2000, 4000, 2200),
    '5:3': entry(150, 350, 229),
    '3:1': entry(2000, 4000, 2200),
  } as Guidance;
  const crossover = { lpSlopes: [12, 24], hpSlopes: [24] };
  const written = (ch: number) => {
    const t = filterTargetsForOutput(ch, transitions, guidance, crossover, speakers);
    return { hp: t.hp, lp: t.lp };
  };
  const shape = (f: { freq: number; slope: number; filterType: string; bypass: boolean }) =>
    f.bypass ? null : { freq: f.freq, slope: f.slope, filterType: f.filterType };

  it('plans every output as the crossover write does: the tweeters keep their high-pass', () => {
    expect(transitions.map((t) => t.key).sort()).toEqual(['2:0', '3:1', '4:2', '5:3']);
    const plan = planChannelCrossovers(transitions as unknown as TimingTransition[], guidance, crossover, speakers);
    for (const d of drivers) {
      const p = plan.get(d.channelIndex)!;
      expect({ hp: shape(p.hpf), lp: shape(p.lpf) }, d.speakerType).toEqual(written(d.channelIndex));
    }
    expect(plan.get(0)!.hpf).toMatchObject({ freq: 2200, bypass: false });
    expect(plan.get(2)!.hpf).toMatchObject({ freq: 229, bypass: false });
    expect(plan.get(4)!.lpf).toMatchObject({ freq: 229, bypass: false });
  });

  it('the impulse solution carries the planned filters and the front handoffs', () => {
    const s = solveImpulseTiming({
      records: drivers.map(captured),
      speakers,
      transitions: transitions as unknown as TimingTransition[],
      guidance,
      crossover,
      runId: 'r',
      eqGeneration: 1,
    });
    expect(s.ok).toBe(true);
    for (const c of s.channels)
      expect({ hp: shape(c.hpf), lp: shape(c.lpf) }, c.speakerType).toEqual(written(c.channelIndex));
    expect(s.transitions.map((t) => [t.transitionId, t.lowChannelIndex, t.highChannelIndex]).sort()).toEqual([
      ['2:0', 2, 0],
      ['3:1', 3, 1],
      ['4:2', 4, 2],
      ['5:3', 5, 3],
    ]);
    expect(s.transitions.find((t) => t.transitionId === '2:0')).toMatchObject({
      lpf: { freq: 2200, bypass: false },
      hpf: { freq: 2200, bypass: false },
      handoffHz: 2200,
    });
    // the final check judges each handoff in the band its pair was scored in: half an octave either side
    for (const t of s.transitions) {
      const [lo, hi] = t.overlapHz!;
      expect(lo).toBeCloseTo(t.handoffHz! / Math.SQRT2, 0);
      expect(hi).toBeCloseTo(t.handoffHz! * Math.SQRT2, 0);
    }
    // the sub attach keeps the handoffs of the solution it builds on
    expect(solveSubPhase({ baseSolution: s, records: [], speakers }).transitions).toEqual(s.transitions);
  });
});

describe('impulse-primary solve', () => {
  it('solves a three-way side: delays to the nearest sample and the inverted tweeter corrected', () => {
    const car = threeWay();
    const s = solveImpulseTiming({ ...car, runId: 'r', eqGeneration: 2 });
    expect(s).toMatchObject({ ok: true, solutionId: 'impulse:r:2', strategy: 'impulse-primary' });
    for (const d of car.drivers) {
      const c = byIndex(s.channels, d.channelIndex);
      expect(Math.abs(c.delaySamples - truth(car.drivers, d.channelIndex))).toBeLessThanOrEqual(0.5);
      expect(c.polarityInverted).toBe(Boolean(d.inverted));
      expect(c.inverted).toBe(c.polarityInverted);
    }
    expect(byIndex(s.channels, 1).hpf).toMatchObject({ freq: 400, slope: 24, filterType: 'LinkwitzRiley' });
    expect(s.diagnostics).toMatchObject({ pipelineStages: ['impulse'], directPeaks: { reliable: 3, total: 3 } });
  });

  it('a midrange whose direct peak misleads by 0.4 ms is moved back by the handoff refinement', () => {
    // The impulse says 2.1 ms, the response (and the truth) 2.5 ms; the Linkwitz-Riley pair sums perfectly only at the truth.
    const drivers: SyntheticDriver[] = [
      { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 3.2, lpf: LR24(400) },
      { channelIndex: 1, speakerType: 'MidrangeFL', arrivalMs: 2.5, hpf: LR24(400), impulseArrivalMs: 2.1 },
    ];
    const s = solveImpulseTiming({
      records: drivers.map(captured),
      speakers: speakersOf(drivers),
      transitions: [{ transitionId: 'wm', lowChannelIndex: 0, highChannelIndex: 1, fc: 400 }],
    });
    // The move pays 1 dB per ms, so it stops short of the exact sum: within 0.1 ms instead of 0.4 ms off.
    const mid = byIndex(s.channels, 1);
    expect(Math.abs(mid.delaySamples - truth(drivers, 1))).toBeLessThan(samples(0.1));
    const refinement = (s.diagnostics.frontDelayRefinement as { refinements: Array<Record<string, unknown>> })
      .refinements;
    expect(refinement[0]).toMatchObject({ movedChannelIndex: 1, accepted: true, slowLowWay: false, boundMs: 0.625 });
  });

  it('fails without reliable impulses, and with an unreliable one unless asked to estimate', () => {
    const none = threeWay({ woofer: { noImpulse: true }, mid: { noImpulse: true }, tweeter: { noImpulse: true } });
    expect(solveImpulseTiming(none).reason).toBe('no-reliable-impulse');
    const one = threeWay({ mid: { noImpulse: true } });
    const s = solveImpulseTiming(one);
    expect(s.reason).toBe('unreliable-impulse-channels');
    expect(s.diagnostics.unreliableChannels).toEqual([{ channelIndex: 1, reason: 'no-impulse' }]);
  });

  it('estimates a tweeter without an impulse from its handoff to the nearest sample, polarity included', () => {
    const drivers: SyntheticDriver[] = [
      { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 3.2, lpf: LR24(2500) },
      { channelIndex: 1, speakerType: 'TweeterFL', arrivalMs: 2.35, hpf: LR24(2500), inverted: true, noImpulse: true },
    ];
    const s = solveImpulseTiming({
      records: drivers.map(captured),
      speakers: speakersOf(drivers),
      transitions: [{ lowChannelIndex: 0, highChannelIndex: 1, fc: 2500 }],
      unreliableChannels: 'estimate-from-handoff-phase',
    });
    const tweeter = byIndex(s.channels, 1);
    expect(tweeter.delayEstimated).toBe(true);
    expect(Math.abs(tweeter.delaySamples - truth(drivers, 1))).toBeLessThanOrEqual(0.5);
    expect(tweeter.polarityInverted).toBe(true);
  });

  it('estimates a midrange from both its handoffs; a low confidence asks for confirmation', () => {
    const car = threeWay({ mid: { noImpulse: true, inverted: true } });
    const s = solveImpulseTiming({ ...car, unreliableChannels: 'estimate-from-handoff-phase' });
    expect(s.ok).toBe(true);
    const mid = byIndex(s.channels, 1);
    // The other legs' filters shift the best sum a little from the bare arrival.
    expect(Math.abs(mid.delaySamples - truth(car.drivers, 1))).toBeLessThanOrEqual(3);
    expect(mid.polarityInverted).toBe(true);
    const [estimate] = s.diagnostics.estimatedChannels as Array<{ confidence: string; partners: number[] }>;
    expect(estimate.partners).toEqual([0, 2]);
    expect(s.diagnostics.estimateNeedsConfirmation).toBe(estimate.confidence !== 'high');
  });
});

describe('front polarity', () => {
  const twoWay = (fc: number, filter: typeof LR24, tweeterInverted = false) => {
    const drivers: SyntheticDriver[] = [
      { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 3, lpf: filter(fc) },
      { channelIndex: 1, speakerType: 'TweeterFL', arrivalMs: 3, hpf: filter(fc), inverted: tweeterInverted },
    ];
    const records = drivers.map(captured);
    const channels = solveImpulseTiming({
      records,
      speakers: speakersOf(drivers),
      transitions: [
        { lowChannelIndex: 0, highChannelIndex: 1, fc, slope: filter(fc).slope, filterType: filter(fc).filterType },
      ],
    }).channels;
    return { drivers, records, speakers: speakersOf(drivers), channels };
  };

  it.each([
    ['a Linkwitz-Riley pair sums in phase', LR24, false],
    ['a 2nd-order Butterworth pair needs its tweeter inverted', BW12, true],
  ] as const)('%s', (_, filter, tweeterInverted) => {
    const car = twoWay(2000, filter);
    expect(byIndex(car.channels, 0).polarityInverted).toBe(false);
    expect(byIndex(car.channels, 1).polarityInverted).toBe(tweeterInverted);
  });

  it('keeps mirrored sides consistent: the weaker side takes the stronger side’s outcome', () => {
    const drivers: SyntheticDriver[] = [
      { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 3, lpf: BW12(2000) },
      { channelIndex: 1, speakerType: 'TweeterFL', arrivalMs: 3, hpf: BW12(2000) },
      { channelIndex: 2, speakerType: 'WooferFR', arrivalMs: 3, lpf: BW12(2000) },
      // The right tweeter's record is mostly out of its band: weak evidence.
      { channelIndex: 3, speakerType: 'TweeterFR', arrivalMs: 3, hpf: BW12(2000) },
    ];
    const records = drivers.map(captured);
    // Blur the right pair's evidence: its tweeter response is 20 dB down, so both sums are near the woofer alone.
    records[3].magnitude = (records[3].magnitude as number[]).map((m) => m - 30);
    const channels: TimingChannel[] = drivers.map((d) => ({
      channelIndex: d.channelIndex,
      label: '',
      speakerType: d.speakerType,
      delaySamples: 0,
      delayMs: 0,
      polarityInverted: false,
      inverted: false,
      xoverBypass: false,
      eqsBypass: false,
      hpf: d.hpf ?? { freq: 20, slope: 0, filterType: 'Butterworth', q: 0.707, bypass: true },
      lpf: d.lpf ?? { freq: 20000, slope: 0, filterType: 'Butterworth', q: 0.707, bypass: true },
      eqBands: [],
      arrivalMs: 3,
      directPeakReliable: true,
    }));
    const r = alignFrontPolarity({
      channels,
      records,
      speakers: speakersOf(drivers),
      transitions: [
        { transitionId: 'L', lowChannelIndex: 0, highChannelIndex: 1, fc: 2000 },
        { transitionId: 'R', lowChannelIndex: 2, highChannelIndex: 3, fc: 2000 },
      ],
    });
    expect(byIndex(r.channels, 1).polarityInverted).toBe(true);
    expect(byIndex(r.channels, 3).polarityInverted).toBe(true);
    const right = (r.diagnostics.handoffs as Array<Record<string, unknown>>).find((h) => h.transitionId === 'R')!;
    expect(right.unifiedFromMirror).toMatchObject({ fromTransitionId: 'L', decidedBy: 'supported-side' });
  });

  it('bounds a slow low way at 80 Hz to min(3, 1000/160) ms with 0.25 per ms', () => {
    const drivers: SyntheticDriver[] = [
      { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 3, lpf: LR24(80) },
      { channelIndex: 1, speakerType: 'MidrangeFL', arrivalMs: 3, hpf: LR24(80), lpf: LR24(2000) },
      { channelIndex: 2, speakerType: 'TweeterFL', arrivalMs: 3, hpf: LR24(2000) },
    ];
    const s = solveImpulseTiming({
      records: drivers.map(captured),
      speakers: speakersOf(drivers),
      transitions: [
        { transitionId: 'wm', lowChannelIndex: 0, highChannelIndex: 1, fc: 80 },
        { transitionId: 'mt', lowChannelIndex: 1, highChannelIndex: 2, fc: 2000 },
      ],
    });
    const wm = (s.diagnostics.frontDelayRefinement as { refinements: Array<Record<string, unknown>> }).refinements.find(
      (r) => r.transitionId === 'wm',
    );
    expect(wm).toMatchObject({ movedChannelIndex: 0, slowLowWay: true, boundMs: 3, gainPerMs: 0.25, accepted: false });
  });

  it('does not apply a move under half a sample', () => {
    const car = threeWay();
    const s = solveImpulseTiming(car);
    const again = refineFrontDelays({ ...car, channels: s.channels });
    expect(again.diagnostics.changedChannelIndexes).toEqual([]);
  });
});

describe('sub phase', () => {
  const withSub = (subArrivalMs: number, capturedWooferDelay = 0) => {
    const drivers: SyntheticDriver[] = [
      {
        channelIndex: 0,
        speakerType: 'WooferFL',
        arrivalMs: 3,
        hpf: LR24(80),
        capturedDelaySamples: capturedWooferDelay,
      },
      { channelIndex: 2, speakerType: 'Sub', arrivalMs: subArrivalMs, lpf: LR24(80) },
    ];
    const records = drivers.map(syntheticRecord);
    const speakers = speakersOf(drivers);
    const base = solveImpulseTiming({
      records,
      speakers,
      transitions: [{ lowChannelIndex: 2, highChannelIndex: 0, fc: 80 }],
      runId: 'r',
    });
    return { drivers, records, speakers, base };
  };
  /** Arrival plus delay of the woofer minus that of the sub, in samples. */
  const misalignment = (s: { channels: TimingChannel[] }, subArrivalMs: number) =>
    samples(3) + byIndex(s.channels, 0).delaySamples - (samples(subArrivalMs) + byIndex(s.channels, 2).delaySamples);

  it.each([
    [4, 0],
    [4, 48],
    [5.5, 96],
  ])(
    'a sub arriving at %s ms (woofer measured through %s samples) lines up to the nearest sample',
    (arrival, captured) => {
      const car = withSub(arrival, captured);
      const s = solveSubPhase({ baseSolution: car.base, records: car.records, speakers: car.speakers });
      expect(s).toMatchObject({ ok: true, solutionId: 'impulse:r:0:sub-phase' });
      expect(Math.abs(misalignment(s, arrival))).toBeLessThanOrEqual(0.5);
      expect(byIndex(s.channels, 2).polarityInverted).toBe(false);
      expect(s.diagnostics).toMatchObject({ frontWaitsForSub: true, subPhaseSolved: true });
      expect(s.diagnostics.pipelineStages).toEqual(['impulse', 'sub-phase']);
    },
  );

  it('fails when the front would have to wait longer than its cap', () => {
    // A sub 7 ms behind the woofer needs the front to wait 7 ms; the cap is 6 ms. Measured through 1 ms of
    // woofer delay, the search finds the 6 ms it can and the captured delay adds the rest.
    const car = withSub(10, 96);
    const s = solveSubPhase({ baseSolution: car.base, records: car.records, speakers: car.speakers });
    expect(s.reason).toBe('sub-front-wait-over-cap');
    expect(s.channels).toEqual(car.base.channels);
  });

  it('keeps a fixed sub polarity and skips without a sub', () => {
    const car = withSub(4);
    const held = solveSubPhase({
      baseSolution: car.base,
      records: car.records,
      speakers: car.speakers,
      fixedPolarityBySub: { 2: true },
    });
    expect(byIndex(held.channels, 2).polarityInverted).toBe(true);
    const none = solveSubPhase({ baseSolution: car.base, records: car.records, speakers: car.speakers.slice(0, 1) });
    expect(none).toMatchObject({ ok: true, diagnostics: { subPhaseSkipped: 'no-sub' } });
    expect(solveSubPhase({ baseSolution: null, records: [], speakers: [], runId: 'x' })).toMatchObject({
      ok: false,
      reason: 'missing-impulse-solution',
      solutionId: 'sub-phase:x:0',
    });
  });

  it('a sub whose phase an all-pass at 101 Hz straightens gets that band (unless processing is locked), delay exact', () => {
    const car = withSub(4);
    const sub = car.records.find((r) => r.channelIndex === 2) as Record<string, number[]>;
    // Take an all-pass's phase out of the sub's capture: the same all-pass on the sub puts it back.
    const ap = allpassBiquad(101, 0.707);
    sub.phase = sub.phase.map((p, i) => {
      const h = biquadResponse(ap, sub.freq[i]);
      return p - Math.atan2(h.im, h.re);
    });
    const s = solveSubPhase({ baseSolution: car.base, records: car.records, speakers: car.speakers });
    const attached = (s.diagnostics.subPhaseAttachments as Array<Record<string, unknown>>)[0];
    expect(attached).toMatchObject({ allpass: { freq: 101, q: 0.707 }, delayMs: -1, polarityInverted: false });
    expect(Math.abs(misalignment(s, 4))).toBeLessThanOrEqual(0.5);
    expect(byIndex(s.channels, 2).eqBands).toContainEqual({ freq: 101, gain: 0, q: 0.707, mode: 'Allpass' });
    const locked = solveSubPhase({
      baseSolution: car.base,
      records: car.records,
      speakers: car.speakers,
      processingLocked: true,
    });
    expect(byIndex(locked.channels, 2).eqBands.filter((b) => b.mode === 'Allpass')).toEqual([]);
  });
});
