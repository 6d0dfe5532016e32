import { describe, expect, it } from 'vitest';
import {
  BAND_INTEGRATION,
  isKnownBandIntegration,
  LEGACY_BAND_INTEGRATION,
  fdwSmooth,
  fdwSmoothLinear,
  fftRadix2,
  fftReal,
  fractionalOctaveBandEnergy,
  groupDelayMs,
  octaveSmooth,
  octaveSmoothLinear,
  complexSum,
  findOptimalDelay,
  type ResponsePair,
  roundDelayHundredths,
  roundHalfAway,
  SpectrumAccumulator,
  summarizeImpulse,
  unwrapPhase,
} from './index';

describe('fftRadix2', () => {
  it('refuses sizes that are not powers of two and mismatched lengths', () => {
    expect(() => fftRadix2(new Float64Array(6), new Float64Array(6))).toThrow('FFT size must be a power of 2, got 6');
    expect(() => fftRadix2([], [])).toThrow('FFT size must be a power of 2, got 0');
    expect(() => fftRadix2([1, 2], [0])).toThrow('FFT real/imag lengths must match');
  });

  it('leaves one point alone and inverts what it transformed', () => {
    const one = [2.5];
    fftRadix2(one, [-1]);
    expect(one).toEqual([2.5]);
    const re = Array.from({ length: 64 }, (_, i) => Math.sin(i * 0.3) + (i % 5));
    const im = new Array<number>(64).fill(0);
    const original = re.slice();
    fftRadix2(re, im);
    fftRadix2(re, im, true);
    re.forEach((v, i) => expect(v).toBeCloseTo(original[i], 12));
    im.forEach((v) => expect(Math.abs(v)).toBeLessThan(1e-12));
  });
});

describe('transforms against a direct DFT', () => {
  // Σ x[t]·e^{∓2πikt/n} with the angle reduced to whole turns first.
  const dft = (re: number[], im: number[], sign: number) =>
    re.map((_, k) => {
      let sr = 0;
      let si = 0;
      for (let t = 0; t < re.length; t++) {
        const a = (sign * 2 * Math.PI * ((k * t) % re.length)) / re.length;
        sr += re[t] * Math.cos(a) - im[t] * Math.sin(a);
        si += re[t] * Math.sin(a) + im[t] * Math.cos(a);
      }
      return [sr, si];
    });
  const signal = (n: number, seed: number) =>
    Array.from({ length: n }, (_, i) => Math.sin(i * seed) + ((i * 7) % 5) - 2);

  it.each([2, 8, 256, 2048])('agree to 1e-9 of the largest bin at %i points', (n) => {
    const re = signal(n, 0.37);
    const im = signal(n, 1.3);
    const want = dft(re, im, -1);
    const top = Math.max(...want.map(([a, b]) => Math.hypot(a, b)));
    const gotRe = re.slice();
    const gotIm = im.slice();
    fftRadix2(gotRe, gotIm);
    want.forEach(([a, b], k) => {
      expect(Math.abs(gotRe[k] - a)).toBeLessThan(1e-9 * top);
      expect(Math.abs(gotIm[k] - b)).toBeLessThan(1e-9 * top);
    });
    const real = fftReal(re);
    const wantReal = dft(re, new Array<number>(n).fill(0), -1);
    expect(real.re.length).toBe(n / 2 + 1);
    real.re.forEach((v, k) => expect(Math.abs(v - wantReal[k][0])).toBeLessThan(1e-9 * top));
    real.im.forEach((v, k) => expect(Math.abs(v - wantReal[k][1])).toBeLessThan(1e-9 * top));
  });

  it('leaves no bin defined when a sample is not a number', () => {
    const got = fftReal([1, NaN, 0, 2]);
    expect([...got.re, ...got.im].every(Number.isNaN)).toBe(true);
  });
});

describe('linear smoothing variants', () => {
  const freqs = [100, 101, 102, 103, 1000, 1010, 1020];
  it('average the values themselves, not their powers', () => {
    const values = [10, 20, 30, 40, -5, 5, NaN];
    const lin = octaveSmoothLinear(values, freqs, 24);
    // ±1/48 octave around 101 Hz spans 99.5 … 102.5 Hz: 100, 101 and 102.
    expect(lin[1]).toBeCloseTo(20, 12);
    expect(lin[5]).toBeCloseTo(0, 12); // the NaN at 1020 Hz is not counted
    const pow = octaveSmooth(values, freqs, 24);
    expect(pow[1]).toBeGreaterThan(24); // the power mean leans to the loudest
  });

  it('keep the input where a window holds no finite value', () => {
    expect(octaveSmoothLinear([NaN, 7], [100, 1000], 24)).toEqual([NaN, 7]);
    expect(fdwSmoothLinear([1, 2], [100], {})).toEqual([1, 2]);
    expect(fdwSmoothLinear([], [], {})).toEqual([]);
  });

  it.each([
    ['an FFT-bin grid', Array.from({ length: 3000 }, (_, i) => (i * 24000) / 2999)],
    ['a log grid with repeated points', Array.from({ length: 800 }, (_, i) => Math.round(20 * 1000 ** (i / 799)))],
  ])('FDW on %s takes the power mean of each window as written', (_, f) => {
    const levels = f.map((_, i) => (i % 53 === 3 ? NaN : -30 + 10 * Math.sin(i * 0.7)));
    // Each point's window by its definition, every point of the grid tested.
    const want = f.map((fi, i) => {
      if (!(fi > 0)) return levels[i];
      const x = (Math.log10(Math.max(fi, 1)) - Math.log10(200)) / (Math.log10(4000) - Math.log10(200));
      const c = Math.min(Math.max(20 + x * (3 - 20), 3), 20);
      const r = Math.pow(2, 1 / (2 * c));
      let power = 0;
      let count = 0;
      f.forEach((fj, j) => {
        if (fj >= fi / r && fj <= fi * r && Number.isFinite(levels[j])) {
          power += Math.pow(10, levels[j] / 10);
          count++;
        }
      });
      return count > 0 ? 10 * Math.log10(power / count) : levels[i];
    });
    const got = fdwSmooth(levels, f);
    got.forEach((v, i) => (Number.isNaN(want[i]) ? expect(v).toBeNaN() : expect(v).toBeCloseTo(want[i], 9)));
  });

  it('FDW linear follows the same windows as FDW in dB', () => {
    const f = Array.from({ length: 200 }, (_, i) => 20 * Math.pow(1000, i / 199));
    const flat = new Array<number>(200).fill(-6);
    expect(fdwSmooth(flat, f).every((v) => Math.abs(v + 6) < 1e-12)).toBe(true);
    expect(fdwSmoothLinear(flat, f).every((v) => Math.abs(v + 6) < 1e-12)).toBe(true);
  });
});

describe('group delay and unwrapping', () => {
  it('needs three points in the front end', () => {
    expect(groupDelayMs([0, -1], [100, 200])).toEqual([]);
    expect(groupDelayMs([0, -1, -2], [100, 200, 300])).toHaveLength(3);
  });

  it('folds huge steps without spinning', () => {
    const out = unwrapPhase([0, 1e300, 2]);
    expect(Number.isFinite(out[1])).toBe(true);
    expect(Math.abs(out[1] - out[0])).toBeLessThanOrEqual(Math.PI);
    expect(unwrapPhase([])).toEqual([]);
  });
});

describe('rounding', () => {
  it('rounds halves away from zero where the routines say so', () => {
    expect(roundHalfAway(-2.5)).toBe(-3);
    expect(roundHalfAway(2.5)).toBe(3);
    expect(roundHalfAway(-2.4)).toBe(-2);
  });

  it('rounds delay halves upward in the front-end search', () => {
    expect(roundDelayHundredths(-0.125)).toBe(-0.12);
    expect(roundDelayHundredths(0.125)).toBe(0.13);
  });
});

describe('SpectrumAccumulator', () => {
  it('averages in power with a spread in dB and restarts on another length', () => {
    const acc = new SpectrumAccumulator();
    expect(acc.meanDb()).toEqual([]);
    acc.reset(2);
    expect(acc.meanDb()).toEqual([-120, -120]);
    acc.push([-10, 0]);
    expect(acc.stddevDb()).toEqual([0, 0]);
    acc.push([-20, 0]);
    expect(acc.count).toBe(2);
    expect(acc.meanDb()[0]).toBeCloseTo(10 * Math.log10(0.055), 12);
    expect(acc.stddevDb()[0]).toBeCloseTo(5, 12);
    acc.push([1, 2, 3]);
    expect(acc.count).toBe(1);
    expect(acc.bins).toBe(3);
  });
});

describe('fractionalOctaveBandEnergy errors', () => {
  const base = {
    frequencies: [0, 100, 200, 300],
    magnitudeDb: [0, 0, 0, 0],
    measurementWindowHz: { minHz: 20, maxHz: 20000 },
  };
  it('throws type errors for malformed data and range errors for unusable values', () => {
    expect(() => fractionalOctaveBandEnergy({ ...base, magnitudeDb: [0] })).toThrow(TypeError);
    expect(() => fractionalOctaveBandEnergy({ ...base, frequencies: [0, 10, 30, 40] })).toThrow(TypeError);
    expect(() => fractionalOctaveBandEnergy({ ...base, rureriAnchorHz: 0 })).toThrow(RangeError);
    expect(() => fractionalOctaveBandEnergy({ ...base, bandsPerOctave: 2.5 })).toThrow(
      new RangeError('RTA bands per octave must be a positive integer'),
    );
    expect(() => fractionalOctaveBandEnergy({ ...base, bandsPerOctave: 2 ** 31 - 1 })).toThrow(
      'RTA bands per octave must not exceed 96',
    );
  });
});

describe('summarizeImpulse', () => {
  it('is null for an empty impulse or no sample rate', () => {
    expect(summarizeImpulse([], 48000)).toBeNull();
    expect(summarizeImpulse([1], 0)).toBeNull();
  });

  it('summarises a decaying impulse', () => {
    const fs = 8000;
    const n = 4000;
    // Deterministic noise decaying 60 dB in 200 ms, after 100 silent samples.
    let seed = 12345;
    const rand = () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648 - 0.5;
    };
    const ir = Array.from({ length: n }, (_, i) => (i < 100 ? 0 : rand() * Math.pow(10, (-3 * (i - 100)) / fs / 0.2)));
    ir[100] = 1; // the direct sound, louder than any noise sample
    const s = summarizeImpulse(ir, fs, 32);
    expect(s).not.toBeNull();
    if (!s) return;
    expect(s.peakIdx).toBe(100);
    expect(s.peakAbs).toBe(1);
    expect(s.peakMs).toBeCloseTo((s.peakIdx / fs) * 1000, 12);
    expect(s.etcStartSample).toBe(Math.max(0, s.peakIdx - 40));
    expect(s.etc).toHaveLength(Math.min(n - 1, s.peakIdx + 1600) - s.etcStartSample + 1);
    expect(s.ratioDb).toBe(Infinity); // nothing but silence before the peak (within 5 ms)
    expect(s.t60Ms).toBeGreaterThan(150);
    expect(s.t60Ms).toBeLessThan(260);
  });
});

describe('complexSum floor', () => {
  const level = (magA: number, magB: number, invertB = false) =>
    complexSum(
      { frequencies: [0], magnitudeADb: [magA], phaseADeg: [0], magnitudeBDb: [magB], phaseBDeg: [0] },
      { invertB },
    ).magnitude[0];

  it('floors only an exact zero at −120 dB; a remainder keeps its own level, however low', () => {
    expect(level(-Infinity, -Infinity)).toBe(-120);
    expect(level(-130, -400)).toBeCloseTo(-130, 6);
    // The inverted twin leaves the rounding remainder of sin(π): far below the floor, but not zero.
    const cancelled = level(0, 0, true);
    expect(cancelled).toBeLessThan(-200);
    expect(Number.isFinite(cancelled)).toBe(true);
  });
});

describe('band integration labels', () => {
  it('names the partial-bin power sum and still reads records made with the power-law label', () => {
    expect(isKnownBandIntegration(BAND_INTEGRATION)).toBe(true);
    expect(isKnownBandIntegration(LEGACY_BAND_INTEGRATION)).toBe(true);
    expect(LEGACY_BAND_INTEGRATION).toBe('log-psd-power-law-partial-bin');
    expect(isKnownBandIntegration('cubic')).toBe(false);
    expect(isKnownBandIntegration(undefined)).toBe(false);
  });
});

describe('findOptimalDelay', () => {
  // B is A delayed by a known time with content up to 20 kHz: the score's main
  // lobe (about ±0.0125 ms) is far narrower than a 0.1 ms step, and the search
  // must still answer the delay that brings B back onto A (the lag, negated).
  const pairFor = (points: number, bLateMs: number, topHz: number): ResponsePair => {
    const frequencies: number[] = [];
    const magnitudeADb: number[] = [];
    const phaseADeg: number[] = [];
    const magnitudeBDb: number[] = [];
    const phaseBDeg: number[] = [];
    for (let i = 0; i < points; i++) {
      const f = (i * topHz) / (points - 1);
      frequencies.push(f);
      magnitudeADb.push(-6 + 2 * Math.cos(i * 0.007));
      phaseADeg.push(60 * Math.sin(i * 0.002));
      magnitudeBDb.push(magnitudeADb[i] - 2);
      phaseBDeg.push(phaseADeg[i] - (360 * f * bLateMs) / 1000);
    }
    return { frequencies, magnitudeADb, phaseADeg, magnitudeBDb, phaseBDeg };
  };
  it.each([
    [513, 1.234, 20000, -1.23],
    [4097, 1.234, 20000, -1.23],
    [65537, 1.234, 24000, -1.23],
    [8193, -7.777, 20000, 7.78],
    [8193, 0.043, 20000, -0.04],
    [1025, 4.56, 40000, -4.56],
    [4097, -0.015, 20000, 0.02],
  ])('%i points, B %f ms late, content to %i Hz → %f ms', (points, late, top, want) => {
    expect(findOptimalDelay(pairFor(points, late, top), { freqTo: top })).toBeCloseTo(want, 9);
  });
  // Long FFT-bin grids to 24 kHz searched over the default band (20 Hz … 20 kHz),
  // B turned by 30° as well: a coarse 0.1 ms walk settles on a side lobe here
  // (0.49 ms at 2^18, 5.71 ms at 2^20).
  it.each([2 ** 18, 2 ** 20])('%i bins of B 1.234 ms late and turned 30° → −1.23 ms', (points) => {
    const frequencies = new Float64Array(points);
    const magnitudeADb = new Float64Array(points);
    const phaseBDeg = new Float64Array(points);
    for (let i = 0; i < points; i++) {
      frequencies[i] = (i * 24000) / (points - 1);
      magnitudeADb[i] = -6 + Math.sin(i * 0.001);
      phaseBDeg[i] = (-360 * frequencies[i] * 1.234) / 1000 + 30;
    }
    const pair = {
      frequencies,
      magnitudeADb,
      phaseADeg: new Float64Array(points),
      magnitudeBDb: new Float64Array(points).fill(-3),
      phaseBDeg,
    };
    expect(findOptimalDelay(pair)).toBeCloseTo(-1.23, 9);
  });
});
