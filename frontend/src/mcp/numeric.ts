/** Grids, interpolation and rounding shared by the tools. */
import { generateLogGrid, roundHalfAway } from '@/measurement';

/**
 * Log-spaced frequencies from f0 to f1, both included:
 * max(2, round(log2(f1 / f0) × pointsPerOctave) + 1) points.
 */
export function logGrid(f0: number, f1: number, pointsPerOctave: number): number[] {
  return generateLogGrid(f0, f1, undefined, pointsPerOctave);
}

/**
 * Linear interpolation of the curve (x, y) onto ascending new x values. The
 * segment is found by walking forward from the previous one; outside the
 * curve the nearest end value holds; a one-point curve gives its value.
 */
export function interpolateLinear(x: ArrayLike<number>, y: ArrayLike<number>, newX: ArrayLike<number>): number[] {
  const n = Math.min(x.length, y.length);
  const out = new Array<number>(newX.length);
  if (n === 0) return out.fill(Number.NaN);
  if (n === 1) return out.fill(y[0]);
  let seg = 0;
  for (let k = 0; k < newX.length; k++) {
    const t = newX[k];
    while (seg < n - 2 && t > x[seg + 1]) seg++;
    const x0 = x[seg];
    const x1 = x[seg + 1];
    const span = x1 - x0;
    let w = span === 0 ? 0 : (t - x0) / span;
    w = Math.min(1, Math.max(0, w));
    out[k] = y[seg] + (y[seg + 1] - y[seg]) * w;
  }
  return out;
}

/** A value rounded to a number of decimals, halves away from zero; non-finite values unchanged. */
export function roundTo(value: number, decimals: number): number {
  if (!Number.isFinite(value)) return value;
  const scale = 10 ** decimals;
  const rounded = roundHalfAway(value * scale) / scale;
  return Object.is(rounded, -0) ? 0 : rounded;
}

export function roundList(values: ArrayLike<number>, decimals: number): number[] {
  return Array.from(values, (v) => roundTo(v, decimals));
}

/** Decimals the tools report with. */
export const DECIMALS = Object.freeze({
  db: 2,
  frequency: 1,
  phase: 1,
  groupDelay: 3,
  impulse: 5,
  summary: 1,
});

export const roundDbList = (values: ArrayLike<number>, decimals: number = DECIMALS.db): number[] =>
  roundList(values, decimals);
export const roundFrequencies = (values: ArrayLike<number>): number[] => roundList(values, DECIMALS.frequency);
export const roundPhases = (values: ArrayLike<number>): number[] => roundList(values, DECIMALS.phase);
export const roundGroupDelays = (values: ArrayLike<number>): number[] => roundList(values, DECIMALS.groupDelay);
export const roundImpulse = (values: ArrayLike<number>): number[] => roundList(values, DECIMALS.impulse);
export const roundSummary = (value: number): number => roundTo(value, DECIMALS.summary);
