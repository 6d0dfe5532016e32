/**
 * Impulse-response analyses of the workspace and the timing steps: analytic
 * envelope with sub-sample peak, envelope energy-time curve, onset of an
 * arrival, and band-limit edges, weights and filtering.
 */
import { fftRadix2, ifftReal, MAX_POINTS } from '@/measurement';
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
export function detectOnset(
  samples: ArrayLike<number>,
  options: { maxLookbackSamples?: number; envelope?: readonly number[] } = {},
): Onset {
  const env = options.envelope ?? analyticEnvelope(samples);
  const { peakIdx, peakAbs } = envelopePeak(samples, env);
  if (env.length === 0 || !(peakAbs > 0)) {
    return {
      startSample: peakIdx,
      earlySample: peakIdx,
      lateSample: peakIdx,
      spreadSamples: 0,
      peakAbs,
      peakIdx,
      valid: false,
    };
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
  return {
    startSample: start,
    earlySample: early,
    lateSample: late,
    spreadSamples: late - early,
    peakAbs,
    peakIdx,
    valid: true,
  };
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
  return {
    lowZeroHz,
    lowFullHz: Math.min(lowZeroHz * k, centre),
    highFullHz: Math.max(highZeroHz / k, centre),
    highZeroHz,
  };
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
export function bandLimitSignal(
  samples: ArrayLike<number>,
  sampleRate: number,
  lowHz: number,
  highHz: number,
): number[] {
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

export interface UsableBand {
  lowHz: number;
  highHz: number;
  peakHz: number;
  valid: boolean;
}

const NO_BAND: UsableBand = { lowHz: 0, highHz: 0, peakHz: 0, valid: false };
const USABLE_BAND_MAX_SAMPLES = 65536;

/**
 * The band in which a measurement carries usable energy: 1/6-octave levels on
 * a 1/24-octave grid from 20 Hz, walked out from the loudest centre while they
 * stay within `thresholdDb` of it. A dip of up to half an octave is bridged
 * when 1/6 octave beyond it is back above the threshold. With a coherence
 * list, bins below 0.5 coherence do not count.
 */
export function detectUsableBand(
  impulse: ArrayLike<number>,
  sampleRate: number,
  options: { thresholdDb?: number; coherence?: readonly number[] } = {},
): UsableBand {
  if (impulse.length === 0 || !(sampleRate > 0)) return NO_BAND;
  const used = Math.min(impulse.length, USABLE_BAND_MAX_SAMPLES);
  let n = 1;
  while (n < used) n *= 2;
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  for (let i = 0; i < used; i++) re[i] = impulse[i];
  fftRadix2(re, im, false);
  const lastBin = n / 2;
  if (lastBin < 2) return NO_BAND;
  const top = Math.min(20000, 0.45 * sampleRate);
  if (top <= 20) return NO_BAND;

  const coherence = options.coherence;
  const coherent = (k: number): boolean => {
    if (!coherence || coherence.length === 0) return true;
    const f = (k * sampleRate) / n;
    const pos = Math.max(0, Math.min(coherence.length - 1, (f * 2 * (coherence.length - 1)) / sampleRate));
    const lo = Math.floor(pos);
    const hi = Math.min(coherence.length - 1, lo + 1);
    const v = coherence[lo] + (coherence[hi] - coherence[lo]) * (pos - lo);
    return Number.isFinite(v) && v >= 0.5;
  };
  const half = 2 ** (1 / 12);
  const bandLevel = (c: number): number => {
    const a = Math.max(1, Math.floor(((c / half) * n) / sampleRate));
    const b = Math.min(lastBin - 1, Math.floor((c * half * n) / sampleRate));
    if (b < a) return -Infinity;
    let power = 0;
    let kept = 0;
    for (let k = a; k <= b; k++) {
      if (!coherent(k)) continue;
      power += re[k] * re[k] + im[k] * im[k];
      kept += 1;
    }
    if (kept === 0 || kept < (b - a + 1) / 2) return -Infinity;
    return 10 * Math.log10(Math.max(1e-24, power / kept));
  };

  const centres: number[] = [];
  for (let i = 0; ; i++) {
    const c = 20 * 2 ** (i / 24);
    if (c > top) break;
    centres.push(c);
  }
  if (centres.length < 2) return NO_BAND;
  const levels = centres.map(bandLevel);
  let peak = 0;
  for (let i = 1; i < levels.length; i++) if (levels[i] > levels[peak]) peak = i;
  if (!Number.isFinite(levels[peak])) return NO_BAND;
  const threshold = levels[peak] - Math.abs(options.thresholdDb ?? 15);
  const good = (i: number): boolean => i >= 0 && i < levels.length && levels[i] >= threshold;

  const walk = (dir: 1 | -1): number => {
    let i = peak;
    for (;;) {
      if (good(i + dir)) {
        i += dir;
        continue;
      }
      let resumed = -1;
      for (let s = 2; s <= 12 && resumed < 0; s++) {
        const j = i + dir * s;
        if (good(j) && good(j + dir) && good(j + 2 * dir) && good(j + 3 * dir)) resumed = j;
      }
      if (resumed < 0) return i;
      i = resumed;
    }
  };
  return { lowHz: centres[walk(-1)], highHz: centres[walk(1)], peakHz: centres[peak], valid: true };
}
