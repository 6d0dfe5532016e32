import { MAX_POINTS } from './limits';

function checkLength(length: number): number {
  const n = Math.max(0, Math.floor(length));
  if (!(n <= MAX_POINTS)) throw new RangeError(`Window length exceeds the limit of ${MAX_POINTS} points`);
  return n;
}

function hann(length: number, periodic: boolean): number[] {
  const n = checkLength(length);
  if (n === 0) return [];
  if (n === 1) return [1];
  const period = periodic ? n : n - 1;
  const w = new Array<number>(n);
  for (let i = 0; i < n; i++) w[i] = 0.5 * (1 - Math.cos((2 * Math.PI * i) / period));
  return w;
}

/** Periodic Hann window (for spectra): 0.5·(1 − cos(2πi/L)). */
export function hannPeriodic(length: number): number[] {
  return hann(length, true);
}

/** Symmetric Hann window: 0.5·(1 − cos(2πi/(L − 1))). */
export function hannSymmetric(length: number): number[] {
  return hann(length, false);
}

/**
 * Tukey window with a taper of floor(alpha·L/2) samples on each side; alpha is
 * clamped to 0 … 1 (not-a-number counts as 0, giving all ones).
 */
export function tukey(length: number, alpha = 0.2): number[] {
  const n = checkLength(length);
  if (n === 0) return [];
  if (n === 1) return [1];
  const w = new Array<number>(n).fill(1);
  const a = alpha > 0 ? Math.min(alpha, 1) : 0;
  const taper = Math.floor((a * n) / 2);
  for (let i = 0; i < taper; i++) {
    const v = 0.5 * (1 - Math.cos((Math.PI * i) / taper));
    w[i] = v;
    w[n - 1 - i] = v;
  }
  return w;
}
