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

/** The delay search's final rounding to 0.01 ms (halves upward). */
export function roundDelayHundredths(ms: number): number {
  return Math.round(ms * 100) / 100;
}

/**
 * Delay of B in ms (−10 … 10, 0.01 ms resolution) that maximises the summed
 * power over the band (20 … 20000 Hz); 0 when no point lies in the band.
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
  for (let d = -10; d <= 10; d += 0.1) consider(d);
  const fineFrom = best - 0.5;
  const fineTo = best + 0.5;
  for (let d = fineFrom; d <= fineTo; d += 0.01) consider(d);
  return roundDelayHundredths(best);
}
