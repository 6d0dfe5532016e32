import { describe, expect, it } from 'vitest';
import { crossoverSections, filterSignal } from '@/dsp';
import { analyzeImpulseTiming, analyzeTransitionImpulses } from './directImpulseTiming';
import { driverImpulse } from './testing/syntheticImpulses';

const FS = 96000;
/** A little deterministic noise so that the noise estimate is not zero. */
const noisy = (x: number[], level = 1e-4) => {
  let s = 12345;
  return x.map((v) => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return v + level * (s / 2147483648 - 0.5);
  });
};
const loopback = (at: number) => driverImpulse(at, [], 1, 8192);

describe('direct-impulse timing', () => {
  it('a loud reflection 5 ms after a weaker direct sound: the direct sound is the peak', () => {
    const direct = driverImpulse(1000, [], 0.5, 8192);
    const reflection = driverImpulse(1000 + 480, [], 1, 8192);
    const ir = noisy(direct.map((v, i) => v + reflection[i]));
    const a = analyzeImpulseTiming(
      { sampleRate: FS, impulse: ir, loopbackImpulse: loopback(200), timingReference: { kind: 'acoustic' } },
      { speakerType: 'WooferFL' },
    )!;
    expect(a.peakSample).toBe(1000);
    expect(a.arrivalSamples).toBe(800);
    expect(a.directPeakReliable).toBe(true);
    expect(a.polarityInverted).toBe(false);
  });

  it('an operator peak before the loopback peak of an electrical loopback is ignored; after it, it is used', () => {
    const ir = noisy(driverImpulse(1000, [], 1, 8192));
    const base = {
      sampleRate: FS,
      impulse: ir,
      loopbackImpulse: loopback(300),
      timingReference: { kind: 'electrical-loopback' },
    };
    const early = analyzeImpulseTiming({
      ...base,
      impulsePeakOverride: { version: 1, source: 'operator', peakSample: 250 },
    })!;
    expect(early).toMatchObject({
      manualPeakApplied: false,
      peakSelectionSource: 'automatic',
      peakSample: 1000,
      arrivalSamples: 700,
    });
    const later = analyzeImpulseTiming({
      ...base,
      impulsePeakOverride: { version: 1, source: 'operator', peakSample: 1001 },
    })!;
    expect(later).toMatchObject({ manualPeakApplied: true, peakSelectionSource: 'operator', peakSample: 1001 });
  });

  it('without a loopback or a relative arrival there is no analysis unless unreferenced ones are allowed', () => {
    const capture = { sampleRate: FS, impulse: noisy(driverImpulse(700, [], 1, 4096)) };
    expect(analyzeImpulseTiming(capture)).toBeNull();
    expect(analyzeImpulseTiming(capture, { allowUnreferenced: true })?.arrivalSamples).toBe(700);
    expect(
      analyzeImpulseTiming({ ...capture, timingReference: { relativeArrivalSamples: 50 } })?.arrivalSamples,
    ).toBeGreaterThan(50);
  });

  it.each([
    ['no impulse', { sampleRate: FS }],
    ['a NaN sample', { sampleRate: FS, impulse: [0, NaN, 1] }],
    ['no rate', { impulse: [0, 1, 0] }],
    ['silence', { sampleRate: FS, impulse: new Array(100).fill(0), loopbackImpulse: loopback(10) }],
  ])('refuses %s', (_, capture) => {
    expect(analyzeImpulseTiming(capture as Record<string, unknown>)).toBeNull();
  });

  it('a sub playing 25–120 Hz at 48 kHz is checked for a band-limited smear; a full-range speaker is not', () => {
    const sub = crossoverSections(
      { freq: 25, slope: 24, filterType: 'LinkwitzRiley', q: 0.707, bypass: false },
      true,
    ).concat(crossoverSections({ freq: 120, slope: 24, filterType: 'LinkwitzRiley', q: 0.707, bypass: false }, false));
    const subIr = noisy(filterSignal(sub, driverImpulse(2000, [], 1, 32768)), 1e-7);
    const a = analyzeImpulseTiming(
      { sampleRate: 48000, impulse: subIr },
      { speakerType: 'SubMono', allowUnreferenced: true },
    )!;
    expect(a.frontInBandMs).not.toBeNull();
    const full = analyzeImpulseTiming(
      { sampleRate: 48000, impulse: noisy(driverImpulse(2000, [], 1, 32768)) },
      { speakerType: 'FullrangeFL', allowUnreferenced: true },
    )!;
    expect(full.frontInBandMs).toBeNull();
    expect(full.frontBandLimited).toBe(false);
  });

  it('a transition pair: the arrival difference and the polarity relation', () => {
    const lb = loopback(100);
    const low = {
      sampleRate: FS,
      impulse: noisy(driverImpulse(900, [], 1, 8192)),
      loopbackImpulse: lb,
      timingReference: { kind: 'acoustic' },
    };
    const high = {
      sampleRate: FS,
      impulse: noisy(driverImpulse(860, [], -1, 8192)),
      loopbackImpulse: lb,
      timingReference: { kind: 'acoustic' },
    };
    const p = analyzeTransitionImpulses(low, high, { lowSpeakerType: 'WooferFL', highSpeakerType: 'TweeterFL' })!;
    expect(p.delayMs).toBeCloseTo((40 * 1000) / FS, 9);
    expect(p.polarityToggle).toBe(true);
    expect(p.polarityReliable).toBe(true);
  });
});
