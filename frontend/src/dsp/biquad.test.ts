import { describe, expect, it } from 'vitest';
import { CrossoverType, EqMode } from '@/catalog';
import {
  FS,
  allpassBiquad,
  bandpassBiquad,
  biquadResponse,
  firstOrderHighPass,
  firstOrderLowPass,
  highPassBiquad,
  highShelfBiquad,
  lowPassBiquad,
  lowShelfBiquad,
  notchBiquad,
  peakingBiquad,
  tiltBiquad,
  type Biquad,
} from './biquad';
import { crossoverSections, MAX_CROSSOVER_FREQ } from './crossover';
import { chainCurveAt, filterChainResponse, isBandActive, responseFrequencies, sectionsResponse } from './response';
import reference from './fixtures/butterworth_reference.json';

/** |H| of an analog prototype H(p) = N(p)/D(p) (coefficients highest power first) at p = jΩ. */
function analogMagnitude(num: number[], den: number[], omega: number): number {
  const evaluate = (coeffs: number[]) => {
    let re = 0;
    let im = 0;
    for (const c of coeffs) {
      // (re + j im) · jΩ + c
      const nextRe = -im * omega + c;
      im = re * omega;
      re = nextRe;
    }
    return Math.hypot(re, im);
  };
  return evaluate(num) / evaluate(den);
}

const db = (x: number) => 20 * Math.log10(x);
const magDb = (b: Biquad, f: number) => {
  const h = biquadResponse(b, f);
  return db(Math.hypot(h.re, h.im));
};

/**
 * Each design is the bilinear transform of a textbook analog prototype,
 * prewarped so that the corner maps exactly: the digital response at f equals
 * the prototype at Ω = tan(πf/fs) / tan(πf0/fs).
 */
const designs: Array<[string, number, Biquad, number[], number[]]> = (() => {
  const f0 = 1500;
  const q = 1.8;
  const A = 10 ** (6 / 40);
  const k = 1 / q;
  const V = 10 ** (9 / 20);
  const W = 1 / 10 ** (-9 / 20);
  const Vc = 10 ** (-9 / 20);
  const r = 10 ** (5 / 40);
  return [
    ['peaking +6 dB', f0, peakingBiquad(f0, 6, q), [1, A / q, 1], [1, 1 / (A * q), 1]],
    ['peaking −6 dB', f0, peakingBiquad(f0, -6, q), [1, 1 / (A * q), 1], [1, A / q, 1]],
    ['low-pass', f0, lowPassBiquad(f0, q), [1], [1, 1 / q, 1]],
    ['high-pass', f0, highPassBiquad(f0, q), [1, 0, 0], [1, 1 / q, 1]],
    ['band-pass', f0, bandpassBiquad(f0, q), [1 / q, 0], [1, 1 / q, 1]],
    ['notch', f0, notchBiquad(f0, q), [1, 0, 1], [1, 1 / q, 1]],
    ['all-pass', f0, allpassBiquad(f0, q), [1, -1 / q, 1], [1, 1 / q, 1]],
    ['first-order low-pass', f0, firstOrderLowPass(f0), [1], [1, 1]],
    ['first-order high-pass', f0, firstOrderHighPass(f0), [1, 0], [1, 1]],
    // Shelves and tilt are written with K = tan(πf/fs): Ω is measured from the same corner.
    ['low shelf +9 dB', f0, lowShelfBiquad(f0, 9, q), [1, Math.sqrt(V) * k, V], [1, k, 1]],
    ['low shelf −9 dB', f0, lowShelfBiquad(f0, -9, q), [1, k, 1], [1, k * Math.sqrt(W), W]],
    ['high shelf +9 dB', f0, highShelfBiquad(f0, 9, q), [V, Math.sqrt(V) * k, 1], [1, k, 1]],
    ['high shelf −9 dB', f0, highShelfBiquad(f0, -9, q), [Vc, Vc * k, Vc], [1, k / Math.sqrt(W), 1 / W]],
    ['tilt +5 dB', f0, tiltBiquad(f0, 5), [1, r], [r, 1]],
  ];
})();

describe('biquad designs', () => {
  it.each(designs)('%s follows its analog prototype', (_name, f0, biquad, num, den) => {
    const t0 = Math.tan((Math.PI * f0) / FS);
    for (const f of [20, 100, 700, 1500, 2200, 6000, 15000, 30000]) {
      const omega = Math.tan((Math.PI * f) / FS) / t0;
      const expected = analogMagnitude(num, den, omega);
      const h = biquadResponse(biquad, f);
      // Compare in dB where the level is meaningful, linearly in a notch's null.
      if (expected > 1e-6) expect(magDb(biquad, f)).toBeCloseTo(db(expected), 8);
      else expect(Math.hypot(h.re, h.im)).toBeCloseTo(expected, 10);
    }
  });

  it.each([
    ['peaking at its centre', peakingBiquad(1000, -4.5, 3), 1000, -4.5],
    ['band-pass at its centre', bandpassBiquad(1000, 5), 1000, 0],
    ['low shelf at DC', lowShelfBiquad(200, 7, 0.7), 0, 7],
    ['high shelf near Nyquist', highShelfBiquad(3000, -8, 0.7), 47999, -8],
    ['tilt at DC', tiltBiquad(1000, 6), 0, 3],
    ['all-pass anywhere', allpassBiquad(500, 0), 3333, 0],
  ])('%s', (_name, biquad, f, expected) => {
    expect(magDb(biquad, f)).toBeCloseTo(expected, 3);
  });

  it('gives the identity for zero-gain shelves and tilt', () => {
    for (const b of [lowShelfBiquad(100, 0, 1), highShelfBiquad(100, 0, 1), tiltBiquad(100, 0)]) {
      expect(b).toEqual({ b0: 1, b1: 0, b2: 0, a1: 0, a2: 0 });
    }
  });

  it('answers 1 where the denominator vanishes', () => {
    expect(biquadResponse({ b0: 3, b1: 0, b2: 0, a1: -2, a2: 1 }, 0)).toEqual({ re: 1, im: 0 });
  });

  it('falls back to Q 0.7 for an all-pass without a usable Q', () => {
    expect(allpassBiquad(500, -1)).toEqual(allpassBiquad(500, 0.7));
  });
});

const xo = (filterType: CrossoverType, slope: number, freq = 2000, q = 0.707) => ({
  freq,
  slope,
  filterType,
  q,
  bypass: false,
});
const cascadeDb = (filter: ReturnType<typeof xo>, highPass: boolean, f: number) => {
  const h = sectionsResponse(crossoverSections(filter, highPass), f);
  return db(Math.hypot(h.re, h.im));
};

describe('crossover cascades', () => {
  it('puts a Butterworth 24 low-pass at −3.01 dB and a Linkwitz-Riley 24 at −6.02 dB at the corner', () => {
    expect(cascadeDb(xo(CrossoverType.Butterworth, 24), false, 2000)).toBeCloseTo(-3.0103, 4);
    expect(cascadeDb(xo(CrossoverType.LinkwitzRiley, 24), false, 2000)).toBeCloseTo(-6.0206, 4);
    expect(cascadeDb(xo(CrossoverType.LinkwitzRiley, 24), true, 2000)).toBeCloseTo(-6.0206, 4);
  });

  it('builds the Butterworth 24 from sections of Q 1.3066 and 0.5412', () => {
    const sections = crossoverSections(xo(CrossoverType.Butterworth, 24), false);
    const gains = sections.map((s) => {
      const h = biquadResponse(s, 2000);
      return Math.hypot(h.re, h.im);
    });
    expect(gains.sort()).toEqual([expect.closeTo(0.5412, 4), expect.closeTo(1.3066, 4)]);
  });

  it.each<[boolean, number]>([
    [false, 2000],
    [true, 2000],
    [false, 150],
  ])(
    'builds the 30 dB/oct Butterworth as the amplifiers do (high-pass %s at %i Hz): Q 1.3066, first order, Q 0.7071',
    (highPass, corner) => {
      // At the corner the three sections give 1.3066 × 1/√2 × 0.7071, i.e. −3.70 dB, where a fifth-order Butterworth gives −3.01 dB.
      expect(cascadeDb(xo(CrossoverType.Butterworth, 30, corner), highPass, corner)).toBeCloseTo(
        db(1 / (2 * Math.sin(Math.PI / 8)) / 2),
        4,
      );
      expect(crossoverSections(xo(CrossoverType.Butterworth, 30, corner), highPass).map((b) => b.a2 === 0)).toEqual([
        false,
        true,
        false,
      ]);
    },
  );

  // The fifth order is the amplifiers' own cascade above; every other order is a true Butterworth.
  it.each(
    reference.cases
      .filter((c) => c.order !== 5)
      .map((c) => [c.order * 6, c.highPass ? 'high-pass' : 'low-pass', c.corner, c] as const),
  )('Butterworth %i dB/oct %s at %i Hz matches the reference design', (slope, _kind, corner, c) => {
    reference.frequencies.forEach((f, i) => {
      const expected = c.magnitudesDb[i];
      if (expected < -200) return;
      expect(cascadeDb(xo(CrossoverType.Butterworth, slope, corner), c.highPass, f)).toBeCloseTo(expected, 6);
    });
  });

  it.each([
    [CrossoverType.Butterworth, 6, 1],
    [CrossoverType.Butterworth, 18, 2],
    [CrossoverType.Butterworth, 30, 3],
    [CrossoverType.Butterworth, 48, 4],
    [CrossoverType.Butterworth, 54, 0],
    [CrossoverType.Butterworth, 20, 0],
    [CrossoverType.LinkwitzRiley, 12, 1],
    [CrossoverType.LinkwitzRiley, 18, 0],
    [CrossoverType.Bessel, 6, 1],
    [CrossoverType.Bessel, 18, 2],
    [CrossoverType.Bessel, 30, 3],
    [CrossoverType.Bessel, 36, 0],
    [CrossoverType.Chebyshev, 6, 1],
    [CrossoverType.Chebyshev, 18, 3],
    [CrossoverType.Chebyshev, 30, 3],
    [CrossoverType.Chebyshev, 36, 0],
    [CrossoverType.SelfDefined, 12, 1],
    [CrossoverType.AllPass, 6, 1],
    ['Elliptic', 12, 0],
  ])('%s %i dB/oct has %i sections', (type, slope, count) => {
    expect(crossoverSections(xo(type as CrossoverType, slope), false)).toHaveLength(count);
  });

  it('has no sections when bypassed, flat or at 0 Hz', () => {
    expect(crossoverSections({ ...xo(CrossoverType.Butterworth, 24), bypass: true }, true)).toEqual([]);
    expect(crossoverSections(xo(CrossoverType.Butterworth, 0), true)).toEqual([]);
    expect(crossoverSections(xo(CrossoverType.Butterworth, 24, 0), true)).toEqual([]);
  });

  it('designs a 50 kHz crossover at 43.2 kHz', () => {
    expect(MAX_CROSSOVER_FREQ).toBe(43200);
    expect(crossoverSections(xo(CrossoverType.Butterworth, 12, 50000), false)).toEqual(
      crossoverSections(xo(CrossoverType.Butterworth, 12, 43200), false),
    );
  });

  it('uses the filter Q for self-defined sections, 0.707 when it is 0', () => {
    expect(crossoverSections(xo(CrossoverType.SelfDefined, 12, 1000, 1.2), true)).toEqual([highPassBiquad(1000, 1.2)]);
    expect(crossoverSections(xo(CrossoverType.SelfDefined, 12, 1000, 0), true)).toEqual([highPassBiquad(1000, 0.707)]);
  });

  it('shifts the Bessel sections by their corner factors', () => {
    const [second, first] = crossoverSections(xo(CrossoverType.Bessel, 18, 1000), false);
    expect(second).toEqual(lowPassBiquad(1703, 1 / Math.sqrt(3)));
    expect(first).toEqual(firstOrderLowPass(1653));
    const [hp] = crossoverSections(xo(CrossoverType.Bessel, 12, 1000), true);
    expect(hp).toEqual(highPassBiquad(786, 1 / Math.sqrt(3)));
  });

  it('makes Chebyshev low- and high-passes that pass and stop', () => {
    const lp = xo(CrossoverType.Chebyshev, 24, 1000);
    expect(cascadeDb(lp, false, 20)).toBeGreaterThan(-3);
    expect(cascadeDb(lp, false, 20)).toBeLessThan(6);
    expect(cascadeDb(lp, false, 16000)).toBeLessThan(-60);
    expect(cascadeDb(lp, true, 16000)).toBeGreaterThan(-3);
    expect(cascadeDb(lp, true, 30)).toBeLessThan(-60);
  });
});

describe('chain response', () => {
  it('spaces 256 points logarithmically from 10 Hz to 24 kHz', () => {
    const f = responseFrequencies();
    expect(f).toHaveLength(256);
    expect(f[0]).toBe(10);
    expect(f[255]).toBe(24000);
    expect(f[128] / f[127]).toBeCloseTo(f[1] / f[0], 10);
  });

  it('is flat with nothing active', () => {
    const r = filterChainResponse([{ freq: 1000, gain: 0, q: 2, mode: EqMode.Parametric }], null, null, 16);
    expect(r.magnitudes.every((m) => Math.abs(m) < 1e-12)).toBe(true);
    expect(r.phases.every((p) => Math.abs(p) < 1e-9)).toBe(true);
  });

  it('multiplies bands and crossovers', () => {
    const band = { freq: 1000, gain: 6, q: 2, mode: EqMode.Parametric };
    const hp = xo(CrossoverType.LinkwitzRiley, 24, 80);
    const r = filterChainResponse([band, band], hp, null, 64);
    r.frequencies.forEach((f, i) => {
      const expected = 2 * magDb(peakingBiquad(1000, 6, 2), f) + cascadeDb(hp, true, f);
      expect(r.magnitudes[i]).toBeCloseTo(expected, 9);
    });
  });

  it('floors the magnitude at −200 dB', () => {
    const notch = { freq: 10, gain: 0, q: 1, mode: EqMode.Notch };
    expect(filterChainResponse([notch], null, null, 2).magnitudes[0]).toBeGreaterThanOrEqual(-200);
  });

  it.each([
    [{ freq: 0, gain: 3, q: 1, mode: EqMode.Parametric }, false],
    [{ freq: 100, gain: 0, q: 1, mode: EqMode.Allpass }, true],
    [{ freq: 100, gain: 0, q: 1, mode: EqMode.Notch }, true],
    [{ freq: 100, gain: 0, q: 0, mode: EqMode.Bandpass }, false],
    [{ freq: 100, gain: 3, q: 0, mode: EqMode.Parametric }, false],
    [{ freq: 100, gain: 0, q: 1, mode: EqMode.LowShelf }, false],
    [{ freq: 100, gain: -2, q: 1, mode: EqMode.Tilt }, true],
  ])('band %o active: %s', (band, active) => {
    expect(isBandActive(band)).toBe(active);
  });
});

describe('chain phase', () => {
  // Bilinear designs prewarped at f0 follow their analog prototype at Ω = tan(πf/fs) / tan(πf0/fs).
  const omega = (f: number, f0: number) => Math.tan((Math.PI * f) / FS) / Math.tan((Math.PI * f0) / FS);
  const deg = (rad: number) => (rad * 180) / Math.PI;
  const wrap = (d: number) => ((((d + 180) % 360) + 360) % 360) - 180;
  const lowPass2 = (q: number) => (w: number) => -deg(Math.atan2(w / q, 1 - w * w));
  const highPass2 = (q: number) => (w: number) => deg(Math.atan2(w / q, w * w - 1));
  const allPass2 = (q: number) => (w: number) => -2 * deg(Math.atan2(w / q, 1 - w * w));
  const freqs = [31.5, 200, 700, 1000, 1400, 5000, 16000];

  it.each([
    [
      'Butterworth low-pass 12 dB/oct at 1 kHz',
      [],
      null,
      xo(CrossoverType.Butterworth, 12, 1000),
      lowPass2(Math.SQRT1_2),
    ],
    [
      'Linkwitz-Riley high-pass 12 dB/oct at 1 kHz',
      [],
      xo(CrossoverType.LinkwitzRiley, 12, 1000),
      null,
      highPass2(0.5),
    ],
    [
      'all-pass band at 1 kHz, Q 0.7',
      [{ freq: 1000, gain: 0, q: 0.7, mode: EqMode.Allpass }],
      null,
      null,
      allPass2(0.7),
    ],
    [
      'all-pass band and low-pass together',
      [{ freq: 1000, gain: 0, q: 0.7, mode: EqMode.Allpass }],
      null,
      xo(CrossoverType.Butterworth, 12, 1000),
      (w: number) => allPass2(0.7)(w) + lowPass2(Math.SQRT1_2)(w),
    ],
  ] as const)('%s follows the analog prototype', (_name, bands, hp, lp, analytic) => {
    const curve = chainCurveAt([...bands], hp, lp, freqs);
    freqs.forEach((f, i) => {
      const expected = wrap(analytic(omega(f, 1000)));
      expect(Math.abs(wrap(curve.phaseDeg[i] - expected))).toBeLessThan(1e-6);
    });
  });

  it('gives −90° for the Butterworth low-pass and ±180° for the all-pass at their frequency', () => {
    const lp = chainCurveAt([], null, xo(CrossoverType.Butterworth, 12, 1000), [1000]);
    expect(lp.phaseDeg[0]).toBeCloseTo(-90, 6);
    expect(lp.magnitudeDb[0]).toBeCloseTo(-3.0103, 3);
    const ap = chainCurveAt([{ freq: 1000, gain: 0, q: 0.7, mode: EqMode.Allpass }], null, null, [1000]);
    expect(Math.abs(ap.phaseDeg[0])).toBeCloseTo(180, 6);
  });
});
