import { describe, expect, it } from 'vitest';
import { crossoverSections, sectionsResponse } from '@/dsp';
import type { CrossoverFilter } from '@/dsp';
import {
  arrivalDelays,
  filterChainDelayMs,
  impulsePolarity,
  periodWrapApplies,
  solvePhaseAlignedDelays,
} from './phaseAlignedDelays';
import type { SolverMeasurement } from './solverMeasurement';
import { driverImpulse } from './testing/syntheticImpulses';
import { DELAY_STEP_MS } from './transitionAlignment';

const FS = 96000;

/** Group delay (samples at 96 kHz) of sections at f, from the phase slope. */
function groupDelaySamples(sections: Parameters<typeof sectionsResponse>[0], f: number): number {
  const ph = (x: number) => {
    const h = sectionsResponse(sections, x);
    return Math.atan2(h.im, h.re);
  };
  const d = 0.5;
  let dp = ph(f + d) - ph(f - d);
  if (dp > Math.PI) dp -= 2 * Math.PI;
  if (dp < -Math.PI) dp += 2 * Math.PI;
  return (-dp / (2 * Math.PI * 2 * d)) * FS;
}
const LR24 = (freq: number): CrossoverFilter => ({
  freq,
  slope: 24,
  filterType: 'LinkwitzRiley',
  q: 0.707,
  bypass: false,
});
const OPEN = (freq: number): CrossoverFilter => ({
  freq,
  slope: 0,
  filterType: 'LinkwitzRiley',
  q: 0.707,
  bypass: true,
});

/** A driver at `arrival` samples measured through its crossover (kept in the record). */
function driver(
  channelIndex: number,
  speakerType: string,
  arrival: number,
  x: { hpf?: CrossoverFilter; lpf?: CrossoverFilter },
  sign = 1,
  n = 8192,
): SolverMeasurement {
  const crossover = { hpf: x.hpf ?? OPEN(20), lpf: x.lpf ?? OPEN(20000) };
  const sections = [...crossoverSections(crossover.hpf, true), ...crossoverSections(crossover.lpf, false)];
  return {
    channelIndex,
    speakerType,
    result: { impulse_response: driverImpulse(arrival, sections, sign, n), sample_rate: FS },
    measurementCrossover: crossover,
  };
}

describe('arrival delays', () => {
  it('two channels 20 ms apart: the earlier gets 13.5 ms, clipped, and an overflow of 6.5 ms blamed on the measurement', () => {
    const r = arrivalDelays([driver(0, 'WooferFL', 2400, {}, 1, 8192), driver(1, 'TweeterFL', 480, {}, 1, 8192)]);
    const tweeter = r.perChannel.find((c) => c.channelIndex === 1)!;
    expect(tweeter).toMatchObject({ delayClipped: true, isReference: false });
    expect(tweeter.rawDelayMs).toBeCloseTo(20, 6);
    expect(tweeter.delayMs).toBeCloseTo(Math.round(13.5 / DELAY_STEP_MS) * DELAY_STEP_MS, 9);
    expect(r.plausibility).toMatchObject({
      ok: false,
      fault: 'measurement',
      judged: true,
      basis: 'solved',
      channels: ['WooferFL'],
    });
    expect(r.plausibility.overflowMs).toBeCloseTo(6.5, 6);
  });

  it('without transitions the method is "arrival" and no transition is solved; nothing usable gives an empty result', () => {
    const r = solvePhaseAlignedDelays([driver(0, 'WooferFL', 300, {}), driver(1, 'TweeterFL', 200, {})], []);
    expect(r).toMatchObject({ method: 'arrival', transitions: [], referenceChannel: 0 });
    expect(r.perChannel.map((c) => c.channelIndex)).toEqual([1, 0]);
    const none = solvePhaseAlignedDelays(
      [{ channelIndex: 0, result: { impulse_response: [NaN, 1], sample_rate: FS } }],
      [],
    );
    expect(none).toMatchObject({ perChannel: [], referenceChannel: null, maxArrivalMs: 0 });
  });

  it('an arrival override replaces the measured arrival and is marked', () => {
    const r = arrivalDelays([driver(0, 'WooferFL', 300, {}), driver(1, 'TweeterFL', 200, {})], {
      arrivalOverridesMs: { 1: 5 },
    });
    expect(r.perChannel.find((c) => c.channelIndex === 1)).toMatchObject({
      arrivalRepaired: true,
      measuredArrivalMs: 5,
    });
  });

  it('the chain delay of a crossover is where its impulse peaks; none without sections', () => {
    expect(filterChainDelayMs(null)).toBe(0);
    expect(filterChainDelayMs({ hpf: OPEN(20), lpf: OPEN(20000) })).toBe(0);
    // A 4th-order 200 Hz Linkwitz-Riley low-pass delays DC by 2·√2/(2π·200) s = 2.25 ms; its impulse peaks near that.
    const ms = filterChainDelayMs({ lpf: LR24(200) });
    expect(ms).toBeGreaterThan(1.8);
    expect(ms).toBeLessThan(2.5);
  });

  it.each([
    [1, true],
    [-1, true],
  ] as const)('impulse polarity of a sign %i impulse', (sign, confident) => {
    const p = impulsePolarity(driverImpulse(300, [], sign), FS);
    expect(p).toMatchObject({ sign, confident, ratio: expect.any(Number) });
  });
});

describe('phase method', () => {
  it.each([
    [40, true],
    [200, true],
    [60, false],
    [300, false],
  ] as const)('a whole period at %i Hz may wrap: %s', (fc, applies) => {
    expect(periodWrapApplies(fc)).toBe(applies);
  });

  it('a three-way side measured through its crossovers: the delays that make both crossovers sum without a notch', () => {
    const car = [
      driver(0, 'WooferFL', 600, { lpf: LR24(400) }),
      driver(1, 'MidrangeFL', 431, { hpf: LR24(400), lpf: LR24(3000) }),
      driver(2, 'TweeterFL', 402, { hpf: LR24(3000) }),
    ];
    const r = solvePhaseAlignedDelays(car, [
      { lowChannel: 0, highChannel: 1, fc: 400, groupId: 'FL' },
      { lowChannel: 1, highChannel: 2, fc: 3000, groupId: 'FL' },
    ]);
    expect(r.method).toBe('phase');
    const samples = (ch: number) => r.perChannel.find((c) => c.channelIndex === ch)!.rawDelayMs / DELAY_STEP_MS;
    // LR pairs sum perfectly when their arrivals meet, as the band hears them: the midrange's own 3 kHz
    // low-pass makes it late by its group delay around 400 Hz, so it needs that much less than the
    // acoustic 169 samples; the tweeter then follows the midrange by its acoustic 29 samples.
    const lag = groupDelaySamples(crossoverSections(LR24(3000), false), 400);
    expect(lag).toBeGreaterThan(10);
    expect(samples(0)).toBeCloseTo(0, 6);
    // (The lag grows across the 200 … 800 Hz band; its value at 400 Hz is within a few samples of the optimum.)
    expect(Math.abs(samples(1) - (169 - lag))).toBeLessThanOrEqual(3);
    expect(Math.abs(samples(2) - samples(1) - 29)).toBeLessThanOrEqual(3);
    for (const t of r.transitions) expect(t.notchDepthDb as number).toBeLessThan(0.1);
    expect(r.plausibility.ok).toBe(true);
  });

  it('a mirrored pair: the right woofer wired inverted is reported by the side check and the pair stays consistent', () => {
    const car = [
      driver(0, 'WooferFL', 600, { lpf: LR24(2000) }),
      driver(1, 'TweeterFL', 590, { hpf: LR24(2000) }),
      driver(2, 'WooferFR', 640, { lpf: LR24(2000) }, -1),
      driver(3, 'TweeterFR', 620, { hpf: LR24(2000) }),
    ];
    const r = solvePhaseAlignedDelays(car, [
      { lowChannel: 0, highChannel: 1, fc: 2000, groupId: 'FL' },
      { lowChannel: 2, highChannel: 3, fc: 2000, groupId: 'FR' },
    ]);
    const [fl, fr] = r.transitions;
    expect(fl.invertPolarity).toBe(false);
    expect(fr.invertPolarity).toBe(true);
    expect(fl.delayMirrored && fr.delayMirrored).toBe(true);
    expect('sidePolarity' in r && r.sidePolarity.FR).toMatchObject({
      invert: true,
      confident: true,
      referenceChannel: 0,
      mirrorChannel: 2,
    });
  });

  it('a transition without impulses is skipped with a warning', () => {
    const r = solvePhaseAlignedDelays(
      [driver(0, 'WooferFL', 600, {}), { channelIndex: 1, speakerType: 'TweeterFL', result: { sample_rate: FS } }],
      [{ lowChannel: 0, highChannel: 1, fc: 2000, groupId: 'FL' }],
    );
    expect(r.transitions[0]).toMatchObject({ skipped: true, verdict: 'warn', relDelayMs: 0, allpass: null });
  });
});
