import { describe, expect, it } from 'vitest';
import { crossoverSections } from '@/dsp';
import type { CrossoverFilter } from '@/dsp';
import { driverImpulse } from './testing/syntheticImpulses';
import {
  allpassPlanFor,
  analysisBand,
  BandEnergy,
  DELAY_STEP_MS,
  firstArrival,
  gatePairSpectra,
  protectiveCrossover,
  refilterSpectrum,
  safeCrossoverRange,
  solveTransitionAlignment,
  transitionDegrees,
} from './transitionAlignment';

const FS = 96000;
const filter = (filterType: string, slope: number, freq: number): CrossoverFilter => ({
  freq,
  slope,
  filterType,
  q: 0.707,
  bypass: false,
});

describe('transition alignment', () => {
  it.each([
    ['LinkwitzRiley', 24, 2000, 23, false],
    ['LinkwitzRiley', 24, 2000, -17.4, false],
    ['LinkwitzRiley', 12, 3000, 9, true],
    ['Butterworth', 12, 800, 40, true],
  ] as const)(
    '%s %i dB at %i Hz, high side %f samples late: delay to the sample, polarity %s',
    (type, slope, fc, late, inv) => {
      const lp = crossoverSections(filter(type, slope, fc), false);
      const hp = crossoverSections(filter(type, slope, fc), true);
      const low = driverImpulse(300, lp);
      const high = driverImpulse(300 + late, hp);
      const g = gatePairSpectra(low, high, FS, fc);
      const a = solveTransitionAlignment(g.low, g.high, g.freqs, fc);
      // The high side must wait −late samples (the low side waits when it is late).
      expect(Math.abs(a.relDelayRawMs / DELAY_STEP_MS + late)).toBeLessThanOrEqual(0.5 + 1e-9);
      expect(a.invertPolarity).toBe(inv);
      expect(a.notchDepthDb).toBeLessThan(0.1);
      expect(a.verdict).toBe('ok');
    },
  );

  it('two impulses that differ only in sign: inverted, with a margin above the floor', () => {
    const low = driverImpulse(500, []);
    const high = low.map((v) => -v);
    const g = gatePairSpectra(low, high, FS, 2000);
    const a = solveTransitionAlignment(g.low, g.high, g.freqs, 2000);
    expect(a.invertPolarity).toBe(true);
    // Half a period of delay with the other polarity is the nearest rival (about 0.6 dB down in the band).
    expect(a.polarityMarginDb as number).toBeGreaterThan(0.4);
    expect(a.polarityLowConfidence).toBeUndefined();
    expect(a.relDelayRawMs).toBeCloseTo(0, 9);
  });

  it('searches ±10 ms at 160 Hz and ±2 ms at 161 Hz', () => {
    // The high side 5 ms late: found at 160 Hz, beyond the reach at 161 Hz.
    const low = driverImpulse(100, crossoverSections(filter('LinkwitzRiley', 24, 160), false), 1, 16384);
    const high = driverImpulse(100 + 480, crossoverSections(filter('LinkwitzRiley', 24, 160), true), 1, 16384);
    const at160 = gatePairSpectra(low, high, FS, 160);
    const a = solveTransitionAlignment(at160.low, at160.high, at160.freqs, 160);
    // One sample is 0.6° at 160 Hz: the optimum is that flat.
    expect(Math.abs(a.relDelayRawMs + 5)).toBeLessThanOrEqual(DELAY_STEP_MS + 1e-9);
    expect(a.relDelayAtLimit).toBe(false);
    const at161 = gatePairSpectra(low, high, FS, 161);
    const b = solveTransitionAlignment(at161.low, at161.high, at161.freqs, 161);
    expect(b.relDelayRawMs).toBeGreaterThanOrEqual(-2 - 1e-9);
    expect(b.relDelayAtLimit).toBe(true);
  });

  it('re-filtering: a bin where the measured crossover is silent becomes 0, never infinite; the gain is capped', () => {
    const freqs = [0, 100, 1000];
    const spectrum = { re: [1, 1, 1], im: [0, 0, 0] };
    // A high-pass has exactly zero response at 0 Hz.
    const out = refilterSpectrum(spectrum, freqs, { hpf: filter('LinkwitzRiley', 24, 1000) }, null);
    expect(out.re[0]).toBe(0);
    expect(out.im[0]).toBe(0);
    expect(Math.hypot(out.re[1], out.im[1])).toBeCloseTo(10 ** (36 / 20), 6);
    expect(Number.isFinite(out.re[2])).toBe(true);
  });

  it('re-filtering only some bins gives exactly the full result there and 0 elsewhere', () => {
    const g = gatePairSpectra(driverImpulse(300, []), driverImpulse(310, []), FS, 1000);
    const measured = { hpf: filter('Butterworth', 12, 200) };
    const proposed = { hpf: filter('LinkwitzRiley', 24, 1000) };
    const full = refilterSpectrum(g.high, g.freqs, measured, proposed);
    const bins = [40, 85, 170];
    const some = refilterSpectrum(g.high, g.freqs, measured, proposed, [], bins);
    for (let k = 0; k < g.freqs.length; k++) {
      expect(some.re[k]).toBe(bins.includes(k) ? full.re[k] : 0);
      expect(some.im[k]).toBe(bins.includes(k) ? full.im[k] : 0);
    }
  });

  it('the band energy scan equals the energy at each delay, table reused or not', () => {
    const g = gatePairSpectra(driverImpulse(300, []), driverImpulse(317, [], -1), FS, 2000);
    const e = new BandEnergy(analysisBand(g.freqs, 2000)!, g.low, g.high);
    for (let pass = 0; pass < 2; pass++) {
      const s = e.scan(-2, DELAY_STEP_MS, 385);
      for (const k of [0, 63, 64, 200, 384]) {
        const ref = e.energy(-2 + k * DELAY_STEP_MS, false);
        expect(Math.abs(s.normal[k] - ref)).toBeLessThan(1e-9 * Math.abs(ref) + 1e-12);
        expect(Math.abs(s.inverted[k] - e.energy(-2 + k * DELAY_STEP_MS, true))).toBeLessThan(
          1e-9 * Math.abs(ref) + 1e-12,
        );
      }
    }
  });

  it('never proposes an all-pass at 150 Hz, whatever the notch; considers one above 160 Hz', () => {
    const t = { lowChannel: 0, highChannel: 1, fc: 150 };
    const plan = allpassPlanFor(t, transitionDegrees([t]), null, [0.7])!;
    expect(plan).toMatchObject({ branch: 'low', channel: 0 });
    expect(plan.candidates.map((c) => c.freq)).toEqual(
      Array.from({ length: 13 }, (_, k) => Math.round(75 * 4 ** (k / 12))),
    );
    // A pair that sums badly: the high side is a band-pass around fc on one side only.
    const low = driverImpulse(200, crossoverSections(filter('Butterworth', 6, 150), false));
    const high = driverImpulse(200, crossoverSections(filter('Butterworth', 6, 150), true));
    const g = gatePairSpectra(low, high, FS, 150);
    const a = solveTransitionAlignment(g.low, g.high, g.freqs, 150, {
      allpass: plan,
      forcePolarity: true,
      forceRelDelayMs: 3,
    });
    expect(a.notchDepthDb).toBeGreaterThan(2);
    expect(a.allpass).toBeNull();
  });

  it('a channel shared by two transitions gets no all-pass on that side', () => {
    const ts = [
      { lowChannel: 0, highChannel: 1, fc: 400 },
      { lowChannel: 1, highChannel: 2, fc: 3000 },
    ];
    const d = transitionDegrees(ts);
    expect(allpassPlanFor(ts[1], d)?.branch).toBe('high');
    expect(allpassPlanFor({ lowChannel: 1, highChannel: 1, fc: 400 }, new Map([[1, 2]]))).toBeNull();
  });

  it.each([
    ['WooferRL', 'MidrangeRL', {}, { min: 80, max: 16000 }],
    ['SubMono', 'WooferFL', {}, { min: 25, max: 200 }],
    ['SubMono', 'WooferFL', { highSizeId: '16cm' }, { min: 60, max: Math.max(60 * 2 ** (1 / 3), 60) }],
    ['MidrangeFL', 'TweeterFL', {}, { min: 2500, max: 16000 }],
    ['MidrangeFL', 'TweeterFL', { highSizeId: '28mm' }, { min: 2000, max: 16000 }],
    ['WooferFL', 'MidrangeFL', { lowSizeId: 'underseat-bmw-mb', highSizeId: '8cm' }, { min: 200, max: 250 }],
  ] as const)('safe range %s → %s %j', (low, high, sizes, range) => {
    expect(safeCrossoverRange(low, high, sizes)).toEqual(range);
  });

  it.each([
    ['TweeterFL', '25mm', 2121],
    ['TweeterFL', null, 1800],
    ['SubMono', '12in', 16],
    ['WooferFL', 'unknown', 30],
  ] as const)('protective high-pass of %s (%s) at %i Hz', (label, size, freq) => {
    expect(protectiveCrossover(label, size).hpf).toEqual({
      freq,
      slope: 24,
      filterType: 'LinkwitzRiley',
      q: 0.707,
      bypass: false,
    });
    expect(protectiveCrossover('MidrangeFL').hpf.slope).toBe(0);
  });

  it('first arrival looks back at most the given samples from the peak', () => {
    const ir = [0.5, 0, 0, 0, 0, 1];
    expect(firstArrival(ir, 0.3, 2)).toBe(5);
    expect(firstArrival(ir, 0.3)).toBe(0);
    expect(firstArrival([0, 0], 0.3, 10)).toBe(0);
  });
});
