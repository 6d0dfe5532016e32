/**
 * Response operations on measurements: time gates, impulse to frequency
 * response, a gate estimate, blending two responses and minimum phase.
 */
import { fftRadix2 } from './fft';
import { findIrPeak } from './impulse';
import { interpolateLog } from './interpolate';
import { MAX_POINTS } from './limits';
import { roundHalfAway } from './limits';

export interface FrequencyResponse {
  freq: number[];
  /** dB */
  magnitude: number[];
  /** degrees */
  phase: number[];
}

export type WindowType = 'hann' | 'tukey' | 'rectangular';

/** Symmetric Hann window; [1] for length 1. */
export function hannWindow(length: number): number[] {
  const n = Math.max(0, Math.floor(length));
  if (n === 1) return [1];
  return Array.from({ length: n }, (_, i) => 0.5 * (1 - Math.cos((2 * Math.PI * i) / (n - 1))));
}

/** Tukey window with raised-cosine tapers of floor(alpha·L/2) samples at both ends (alpha not clamped). */
export function tukeyWindow(length: number, alpha = 0.2): number[] {
  const n = Math.max(0, Math.floor(length));
  const out = new Array<number>(n).fill(1);
  const taper = Math.floor((alpha * n) / 2);
  for (let i = 0; i < taper && i < n; i++) {
    const v = 0.5 * (1 - Math.cos((Math.PI * i) / taper));
    out[i] = v;
    out[n - 1 - i] = v;
  }
  return out;
}

export function rectangularWindow(length: number): number[] {
  return new Array<number>(Math.max(0, Math.floor(length))).fill(1);
}

export function getWindow(type: WindowType | string, length: number, parameter?: number): number[] {
  if (type === 'hann') return hannWindow(length);
  if (type === 'tukey') return tukeyWindow(length, parameter ?? 0.2);
  return rectangularWindow(length);
}

export interface TimeGateOptions {
  windowMs: number;
  windowType?: WindowType;
  fadeMs?: number;
  preMs?: number;
}

/** The impulse gated around its peak; every sample outside the gate is 0. */
export function applyTimeGate(impulse: ArrayLike<number>, sampleRate: number, options: TimeGateOptions): number[] {
  const { windowMs, windowType = 'tukey', fadeMs = 0.5, preMs = 0.2 } = options;
  const out = new Array<number>(impulse.length).fill(0);
  const pre = Math.max(preMs, fadeMs);
  const { peakIdx } = findIrPeak(impulse);
  const G = roundHalfAway((windowMs / 1000) * sampleRate);
  const P = roundHalfAway((pre / 1000) * sampleRate);
  const start = Math.max(0, peakIdx - P);
  const h = Math.min(impulse.length, start + G) - start;
  if (!(h > 0)) return out;
  const w = getWindow(windowType, h, Math.min(1, (2 * fadeMs) / windowMs));
  for (let i = 0; i < h; i++) out[start + i] = impulse[start + i] * w[i];
  return out;
}

/** The spectrum of an impulse: N = fftSize, else max(4096, next power of two of its length). */
export function irToFrequencyResponse(
  impulse: ArrayLike<number>,
  sampleRate: number,
  fftSize?: number,
): FrequencyResponse {
  let n = fftSize ?? 0;
  if (!n) {
    n = 4096;
    while (n < impulse.length) n *= 2;
  }
  if (n > MAX_POINTS) throw new RangeError(`FFT size exceeds the limit of ${MAX_POINTS} points`);
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  for (let i = 0; i < Math.min(n, impulse.length); i++) re[i] = impulse[i];
  fftRadix2(re, im, false);
  const freq: number[] = [];
  const magnitude: number[] = [];
  const phase: number[] = [];
  for (let k = 0; k <= n / 2; k++) {
    const mag = Math.hypot(re[k], im[k]);
    freq.push((k * sampleRate) / n);
    // The measurement is read as a transfer function: |X_k| is the gain at that bin.
    magnitude.push(mag > 0 ? 20 * Math.log10(mag) : -120);
    phase.push((Math.atan2(im[k], re[k]) * 180) / Math.PI);
  }
  return { freq, magnitude, phase };
}

export interface GateEstimate {
  windowMs: number;
  peakIdx: number;
  firstReflectionMs: number;
  lowestFreqHz: number;
}

/** Gate length from the first reflection after the peak (the envelope rising to twice its running minimum). */
export function autoDetectWindow(impulse: ArrayLike<number>, sampleRate: number): GateEstimate {
  const { peakIdx, peakAbs } = findIrPeak(impulse);
  if (!(peakAbs > 0)) return { windowMs: 5, peakIdx: 0, firstReflectionMs: 5, lowestFreqHz: 200 };
  const A = Math.min(impulse.length - peakIdx, roundHalfAway(0.05 * sampleRate));
  const o = Math.max(1, roundHalfAway(0.0002 * sampleRate));
  const env = (p: number): number => {
    let sum = 0;
    let count = 0;
    for (let i = peakIdx + p - o; i <= peakIdx + p + o; i++) {
      if (i < 0 || i >= impulse.length) continue;
      sum += Math.abs(impulse[i]);
      count += 1;
    }
    return count > 0 ? sum / count : 0;
  };
  let m = env(0);
  let position = 1;
  for (let p = roundHalfAway(0.0005 * sampleRate); p <= A - 2; p++) {
    const e = env(p);
    if (e < m) {
      m = e;
      position = p;
    }
    if (e > 2 * m && p > position + o) {
      const t = (p / sampleRate) * 1000;
      const windowMs = Math.max(1, 0.9 * t);
      return { windowMs, peakIdx, firstReflectionMs: t, lowestFreqHz: roundHalfAway(1000 / windowMs) };
    }
  }
  const t = (A / sampleRate) * 1000;
  return { windowMs: t, peakIdx, firstReflectionMs: t, lowestFreqHz: roundHalfAway(1000 / t) };
}

/** A below the crossover, B above it, blended over `widthOct` octaves with a sine ramp. */
export function mergeResponses(
  a: FrequencyResponse,
  b: FrequencyResponse,
  crossoverHz: number,
  widthOct = 0.5,
): FrequencyResponse {
  const grid = b.freq.length >= a.freq.length ? b.freq : a.freq;
  const phaseOf = (r: FrequencyResponse): number[] => (r.phase.length ? r.phase : r.freq.map(() => 0));
  const am = interpolateLog(a.freq, a.magnitude, grid);
  const ap = interpolateLog(a.freq, phaseOf(a), grid);
  const bm = interpolateLog(b.freq, b.magnitude, grid);
  const bp = interpolateLog(b.freq, phaseOf(b), grid);
  const magnitude: number[] = [];
  const phase: number[] = [];
  grid.forEach((f, i) => {
    let w = 0;
    if (f > 0) {
      const x = (Math.log2(f) - Math.log2(crossoverHz)) / (widthOct / 2);
      w = x <= -1 ? 0 : x >= 1 ? 1 : 0.5 + 0.5 * Math.sin((Math.PI / 2) * x);
    }
    magnitude.push((1 - w) * am[i] + w * bm[i]);
    phase.push((1 - w) * ap[i] + w * bp[i]);
  });
  return { freq: [...grid], magnitude, phase };
}

/** Slope (dB per octave) of a curve over its first or last third of an octave. */
function endSlopeDbPerOctave(freq: readonly number[], db: readonly number[], atTop: boolean): number {
  const n = freq.length;
  if (n < 2) return 0;
  const end = atTop ? n - 1 : 0;
  let other = atTop ? n - 2 : 1;
  const reach = 2 ** (1 / 3);
  if (atTop) while (other > 0 && freq[end] / freq[other - 1] <= reach) other--;
  else while (other < n - 1 && freq[other + 1] / freq[end] <= reach) other++;
  const octaves = Math.log2(freq[end] / freq[other]);
  return octaves !== 0 && Number.isFinite(octaves) ? (db[end] - db[other]) / octaves : 0;
}

/**
 * Levels of a dense linear grid (spacing `step`, from 0 Hz) outside the
 * measured range continued with the curve's own end slopes, as filters and
 * drivers keep rolling off past where a measurement stops; bounded to 120 dB
 * below the lowest measured level.
 */
function extendBeyondEnds(src: readonly number[], db: readonly number[], mags: number[], step: number): number[] {
  const lo = src[0];
  const hi = src[src.length - 1];
  const floor = Math.min(...db) - 120;
  const sLo = Math.max(0, endSlopeDbPerOctave(src, db, false));
  const sHi = Math.min(0, endSlopeDbPerOctave(src, db, true));
  return mags.map((v, k) => {
    const f = Math.max(k * step, step / 2);
    if (f < lo) return Math.max(floor, db[0] + sLo * Math.log2(f / lo));
    if (f > hi) return Math.max(floor, db[db.length - 1] + sHi * Math.log2(f / hi));
    return v;
  });
}

/**
 * Minimum phase in degrees for magnitudes (dB) at the given frequencies, by
 * the folded real cepstrum of ln|H| over the whole frequency circle. The
 * circle runs up to half the sampling rate; without a rate the curve is
 * taken to end there at its last point. Any grid (linear or the usual
 * logarithmic one) is first resampled onto a dense linear grid from 0 Hz,
 * the level held below the first and above the last point. A curve that
 * stops short of half the rate (20 kHz at 48 kHz) needs the rate: stretched
 * to fill the circle, every phase comes out tens of degrees off.
 */
export function minimumPhase(freq: readonly number[], magnitudesDb: readonly number[], sampleRate?: number): number[] {
  const r = Math.min(freq.length, magnitudesDb.length);
  if (r === 0) return [];
  const last = freq[r - 1];
  if (!(last > 0)) return new Array<number>(r).fill(0);
  const top = sampleRate !== undefined && Number.isFinite(sampleRate) && sampleRate / 2 > last ? sampleRate / 2 : last;
  let half = 8192;
  while (half < 4 * r) half *= 2;
  if (2 * half > MAX_POINTS) throw new RangeError(`FFT size exceeds the limit of ${MAX_POINTS} points`);
  const n = 2 * half;
  const src = freq.slice(0, r);
  const grid = Array.from({ length: half + 1 }, (_, k) => Math.max((top * k) / half, src[0]));
  const mags = extendBeyondEnds(
    src,
    magnitudesDb.slice(0, r),
    interpolateLog(src, magnitudesDb.slice(0, r), grid),
    top / half,
  );
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  for (let k = 0; k <= half; k++) {
    re[k] = (mags[k] * Math.LN10) / 20;
    if (k > 0 && k < half) re[n - k] = re[k];
  }
  fftRadix2(re, im, true);
  for (let k = 1; k < half; k++) {
    re[k] *= 2;
    im[k] *= 2;
  }
  for (let k = half + 1; k < n; k++) {
    re[k] = 0;
    im[k] = 0;
  }
  fftRadix2(re, im, false);
  return src.map((f) => {
    const x = (f / top) * half;
    const i = Math.min(half - 1, Math.max(0, Math.floor(x)));
    const t = x - i;
    return ((im[i] * (1 - t) + im[i + 1] * t) * 180) / Math.PI;
  });
}
