/**
 * Impulse-response analyses of the workspace and the timing steps: analytic
 * envelope with sub-sample peak, envelope energy-time curve, onset of an
 * arrival, and band-limit edges, weights and filtering.
 */
import { fftRadix2, ifftReal } from '@/measurement/analysis/fft';
import { MAX_POINTS } from '@/measurement/analysis/limits';
import { roundHalfAway } from './writePort';

/** |analytic signal| of the samples (Hilbert transform by FFT). */
export function analyticEnvelope(samples: ArrayLike<number>): number[] {
  const len = samples.length;
  if (len === 0) return [];
  if (len === 1) return [Math.abs(samples[0])];
  let n = 1;
  while (n < len) n *= 2;
  if (n > MAX_POINTS) throw new RangeError(`FFT size exceeds the limit of ${MAX_POINTS} points`);
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  for (let i = 0; i < len; i++) re[i] = samples[i];
  fftRadix2(re, im, false);
  for (let k = 1; k < n / 2; k++) {
    re[k] *= 2;
    im[k] *= 2;
  }
  for (let k = n / 2 + 1; k < n; k++) {
    re[k] = 0;
    im[k] = 0;
  }
  fftRadix2(re, im, true);
  return Array.from({ length: len }, (_, i) => Math.hypot(re[i], im[i]));
}

export interface EnvelopePeak {
  peakIdx: number;
  peakAbs: number;
  offset: number;
  exactIdx: number;
}

/** The envelope's largest value with a parabolic sub-sample offset. */
export function envelopePeak(samples: ArrayLike<number>, envelope?: readonly number[]): EnvelopePeak {
  const env = envelope ?? analyticEnvelope(samples);
  if (env.length === 0) return { peakIdx: 0, peakAbs: 0, offset: 0, exactIdx: 0 };
  let idx = 0;
  for (let i = 1; i < env.length; i++) if (env[i] > env[idx]) idx = i;
  const peak = env[idx];
  if (!(peak > 0)) return { peakIdx: idx, peakAbs: peak, offset: 0, exactIdx: idx };
  let offset = 0;
  if (idx > 0 && idx < env.length - 1) {
    const a = env[idx - 1];
    const b = env[idx];
    const c = env[idx + 1];
    const r = a - 2 * b + c;
    if (Number.isFinite(r) && Math.abs(r) >= 1e-12) offset = Math.max(-0.5, Math.min(0.5, (0.5 * (a - c)) / r));
  }
  return { peakIdx: idx, peakAbs: peak, offset, exactIdx: idx + offset };
}

/** Envelope levels in dB relative to a reference, floored. */
export function envelopeEtcDb(
  samples: ArrayLike<number>,
  start: number,
  length: number,
  options: { referenceAbs?: number; floorDb?: number; envelope?: readonly number[] } = {},
): number[] {
  const env = options.envelope ?? analyticEnvelope(samples);
  const floor = options.floorDb ?? -80;
  const max = env.reduce((m, v) => (v > m ? v : m), 0);
  const ref = options.referenceAbs && options.referenceAbs > 0 ? options.referenceAbs : max > 0 ? max : 1;
  return Array.from({ length: Math.max(0, Math.floor(length)) }, (_, i) => {
    const v = env[start + i] ?? 0;
    const level = v > 0 && Number.isFinite(v) ? 20 * Math.log10(v / ref) : floor;
    return level < floor ? floor : level;
  });
}

export interface Onset {
  startSample: number;
  earlySample: number;
  lateSample: number;
  spreadSamples: number;
  peakAbs: number;
  peakIdx: number;
  valid: boolean;
}

/** Where an arrival rises: 10 %, 25 % and 50 % crossings of its envelope before the peak. */
export function detectOnset(samples: ArrayLike<number>, options: { maxLookbackSamples?: number; envelope?: readonly number[] } = {}): Onset {
  const env = options.envelope ?? analyticEnvelope(samples);
  const { peakIdx, peakAbs } = envelopePeak(samples, env);
  if (env.length === 0 || !(peakAbs > 0)) {
    return { startSample: peakIdx, earlySample: peakIdx, lateSample: peakIdx, spreadSamples: 0, peakAbs, peakIdx, valid: false };
  }
  const lb = options.maxLookbackSamples;
  const lower = lb !== undefined && Number.isFinite(lb) ? Math.max(0, peakIdx - roundHalfAway(Math.max(0, lb))) : 0;
  const crossing = (level: number): number => {
    for (let a = peakIdx; a > lower; a--) {
      if (env[a - 1] < level && env[a] >= level) {
        const step = env[a] - env[a - 1];
        const frac = step > 0 ? Math.max(0, Math.min(1, (level - env[a - 1]) / step)) : 1;
        return a - 1 + frac;
      }
    }
    return env[lower] >= level ? lower : peakIdx;
  };
  const early = crossing(0.1 * peakAbs);
  const start = crossing(0.25 * peakAbs);
  const late = crossing(0.5 * peakAbs);
  return { startSample: start, earlySample: early, lateSample: late, spreadSamples: late - early, peakAbs, peakIdx, valid: true };
}

export interface BandLimitEdges {
  lowZeroHz: number;
  lowFullHz: number;
  highFullHz: number;
  highZeroHz: number;
}

export function bandLimitEdges(lowHz: number, highHz: number, skirtOct = 1 / 6): BandLimitEdges {
  const lowZeroHz = Math.max(1e-6, lowHz);
  const highZeroHz = Math.max(lowZeroHz * 1.000001, highHz);
  const k = 2 ** Math.max(0, skirtOct);
  const centre = Math.sqrt(lowZeroHz * highZeroHz);
  return { lowZeroHz, lowFullHz: Math.min(lowZeroHz * k, centre), highFullHz: Math.max(highZeroHz / k, centre), highZeroHz };
}

function risingCosine(f: number, a: number, b: number): number {
  if (b <= a) return f >= b ? 1 : 0;
  const x = Math.max(0, Math.min(1, (Math.log(f) - Math.log(a)) / (Math.log(b) - Math.log(a))));
  return 0.5 * (1 - Math.cos(Math.PI * x));
}

export function bandLimitWeights(frequencies: readonly number[], e: BandLimitEdges): number[] {
  return frequencies.map((f) => {
    if (!(f > 0) || f <= e.lowZeroHz || f >= e.highZeroHz) return 0;
    if (f < e.lowFullHz) return risingCosine(f, e.lowZeroHz, e.lowFullHz);
    if (f > e.highFullHz) return 1 - risingCosine(f, e.highFullHz, e.highZeroHz);
    return 1;
  });
}

/** The samples band-limited to low … high with raised-cosine skirts of 1/6 octave outside the band. */
export function bandLimitSignal(samples: ArrayLike<number>, sampleRate: number, lowHz: number, highHz: number): number[] {
  const len = samples.length;
  if (len === 0 || !(sampleRate > 0) || !(highHz > lowHz)) return Array.from(samples);
  let n = 1;
  while (n < len) n *= 2;
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  for (let i = 0; i < len; i++) re[i] = samples[i];
  fftRadix2(re, im, false);
  const skirt = 2 ** (1 / 6);
  const binsRe: number[] = [];
  const binsIm: number[] = [];
  for (let k = 0; k <= n / 2; k++) {
    const f = (k * sampleRate) / n;
    let w: number;
    if (f <= lowHz / skirt || f >= highHz * skirt) w = 0;
    else if (f < lowHz) w = risingCosine(f, lowHz / skirt, lowHz);
    else if (f > highHz) w = 1 - risingCosine(f, highHz, highHz * skirt);
    else w = 1;
    binsRe.push(re[k] * w);
    binsIm.push(im[k] * w);
  }
  return ifftReal(binsRe, binsIm, n).slice(0, len);
}
