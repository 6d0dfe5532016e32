import { POWER_FLOOR_DB } from './db';

/** Two responses on one frequency grid: levels in dB, phases in degrees. */
export interface ResponsePair {
  frequencies: ArrayLike<number>;
  magnitudeADb: ArrayLike<number>;
  phaseADeg: ArrayLike<number>;
  magnitudeBDb: ArrayLike<number>;
  phaseBDeg: ArrayLike<number>;
}

export interface ComplexSumOptions {
  delayAMs?: number;
  delayBMs?: number;
  invertA?: boolean;
  invertB?: boolean;
}

export interface SummedResponse {
  magnitude: number[]; // dB, floored at −120 (where the two cancel)
  phase: number[]; // degrees
}

function pairLength(r: ResponsePair): number {
  return Math.min(
    r.frequencies.length,
    r.magnitudeADb.length,
    r.phaseADeg.length,
    r.magnitudeBDb.length,
    r.phaseBDeg.length,
  );
}

function phaseRad(phaseDeg: number, f: number, delayMs: number, invert: boolean): number {
  let phi = ((phaseDeg - (360 * f * delayMs) / 1000) * Math.PI) / 180;
  if (invert) phi += Math.PI;
  return phi;
}

/** What the two responses give together, each delayed (ms) and optionally inverted. */
export function complexSum(r: ResponsePair, options: ComplexSumOptions = {}): SummedResponse {
  const { delayAMs = 0, delayBMs = 0, invertA = false, invertB = false } = options;
  const n = pairLength(r);
  const magnitude = new Array<number>(n);
  const phase = new Array<number>(n);
  for (let i = 0; i < n; i++) {
    const f = r.frequencies[i];
    const a = Math.pow(10, r.magnitudeADb[i] / 20);
    const b = Math.pow(10, r.magnitudeBDb[i] / 20);
    const pa = phaseRad(r.phaseADeg[i], f, delayAMs, invertA);
    const pb = phaseRad(r.phaseBDeg[i], f, delayBMs, invertB);
    const x = a * Math.cos(pa) + b * Math.cos(pb);
    const y = a * Math.sin(pa) + b * Math.sin(pb);
    const h = Math.hypot(x, y);
    // Only an exact cancellation is floored; a tiny remainder keeps its own (very low) level.
    magnitude[i] = h === 0 ? POWER_FLOOR_DB : 20 * Math.log10(h);
    phase[i] = (Math.atan2(y, x) * 180) / Math.PI;
  }
  return { magnitude, phase };
}

export interface DelaySearchOptions {
  delayAMs?: number;
  invertA?: boolean;
  invertB?: boolean;
  /** Subtract mode: flips B's inversion once more. */
  subtract?: boolean;
  freqFrom?: number;
  freqTo?: number;
}

/** Walk steps per millisecond: 0.01 ms, finer where the band reaches past 20 kHz (to 1 µs). */
function delayStepsPerMs(frequencies: readonly number[]): number {
  let fMax = 0;
  for (const f of frequencies) fMax = Math.max(fMax, Math.abs(f));
  return Math.min(1000, Math.max(100, Math.ceil(fMax / 200)));
}

/**
 * Scores of the evenly spaced delays d0 + k·step without a sine per point and
 * delay: Score(d) = Σ |A|² + b² + 2·Re Σ conj(A)·b·e^{i(φB − 2πf·d/1000)}, each
 * point's term turned from one delay to the next by a fixed rotation.
 * `tolerance` bounds the rounding against the exact score.
 */
function quickScores(
  fs: readonly number[],
  aRe: readonly number[],
  aIm: readonly number[],
  bAmp: readonly number[],
  bPhase: readonly number[],
  d0: number,
  step: number,
  count: number,
): { scores: Float64Array; max: number; tolerance: number } {
  const sums = new Float64Array(count);
  let base = 0;
  let weight = 0;
  for (let k = 0; k < fs.length; k++) {
    base += aRe[k] * aRe[k] + aIm[k] * aIm[k] + bAmp[k] * bAmp[k];
    const w = (2 * Math.PI * fs[k]) / 1000;
    // conj(A)·b·e^{i(φB − w·d0)}, and the turn e^{−i·w·step} between delays.
    const angle = bPhase[k] - w * d0;
    const br = bAmp[k] * Math.cos(angle);
    const bi = bAmp[k] * Math.sin(angle);
    let zr = aRe[k] * br + aIm[k] * bi;
    let zi = aRe[k] * bi - aIm[k] * br;
    const tr = Math.cos(w * step);
    const ti = -Math.sin(w * step);
    weight += 2 * Math.hypot(zr, zi);
    for (let j = 0; j < count; j++) {
      sums[j] += zr;
      const nr = zr * tr - zi * ti;
      zi = zr * ti + zi * tr;
      zr = nr;
    }
  }
  let max = -Infinity;
  for (let j = 0; j < count; j++) {
    sums[j] = base + 2 * sums[j];
    if (sums[j] > max) max = sums[j];
  }
  // Each turn adds a rounding of about 1e-16; a few thousand turns stay far below this.
  const tolerance = Number.isFinite(base + weight) ? 1e-8 * (base + weight) : Infinity;
  return { scores: sums, max: Number.isFinite(max) ? max : -Infinity, tolerance };
}

/** The delay search's final rounding to 0.01 ms (halves upward). */
export function roundDelayHundredths(ms: number): number {
  return Math.round(ms * 100) / 100;
}

/**
 * Delay of B in ms (−10 … 10, 0.01 ms resolution) that maximises the summed
 * power over the band (20 … 20000 Hz); 0 when no point lies in the band. The
 * whole range is walked at the answer's resolution before the fine walk around
 * the best, so a main lobe narrower than 0.1 ms is found.
 */
export function findOptimalDelay(r: ResponsePair, options: DelaySearchOptions = {}): number {
  const { delayAMs = 0, invertA = false, invertB = false, subtract = false, freqFrom = 20, freqTo = 20000 } = options;
  const n = pairLength(r);
  const fs: number[] = [];
  const aRe: number[] = [];
  const aIm: number[] = [];
  const bAmp: number[] = [];
  const bPhase: number[] = [];
  const flipB = invertB !== subtract;
  for (let i = 0; i < n; i++) {
    const f = r.frequencies[i];
    if (!(f >= freqFrom && f <= freqTo)) continue;
    const a = Math.pow(10, r.magnitudeADb[i] / 20);
    const pa = phaseRad(r.phaseADeg[i], f, delayAMs, invertA);
    let pb = (r.phaseBDeg[i] * Math.PI) / 180;
    if (flipB) pb += Math.PI;
    fs.push(f);
    aRe.push(a * Math.cos(pa));
    aIm.push(a * Math.sin(pa));
    bAmp.push(Math.pow(10, r.magnitudeBDb[i] / 20));
    bPhase.push(pb);
  }
  if (fs.length === 0) return 0;

  const score = (d: number): number => {
    let total = 0;
    for (let k = 0; k < fs.length; k++) {
      const angle = bPhase[k] - (2 * Math.PI * fs[k] * d) / 1000;
      const re = aRe[k] + bAmp[k] * Math.cos(angle);
      const im = aIm[k] + bAmp[k] * Math.sin(angle);
      total += re * re + im * im;
    }
    return total;
  };
  let best = 0;
  let bestScore = -Infinity;
  const consider = (d: number): void => {
    const v = score(d);
    if (v > bestScore) {
      bestScore = v;
      best = d;
    }
  };
  // The whole range at the answer's resolution (finer for content above
  // 20 kHz): a walk in 0.1 ms steps would step over a main lobe of about
  // ±1/(4·fmax) and settle on a side lobe. Only delays whose quick score comes
  // near the best are scored exactly, in order, so ties keep the earlier delay.
  const perMs = delayStepsPerMs(fs);
  const count = 20 * perMs + 1;
  const quick = quickScores(fs, aRe, aIm, bAmp, bPhase, -10, 1 / perMs, count);
  for (let k = 0; k < count; k++) if (quick.scores[k] >= quick.max - 2 * quick.tolerance) consider(-10 + k / perMs);
  const fineFrom = best - 0.5;
  const fineTo = best + 0.5;
  for (let d = fineFrom; d <= fineTo; d += 0.01) consider(d);
  return roundDelayHundredths(best);
}
