import { MAX_POINTS, roundHalfAway } from './limits';

/**
 * Frequencies of n FFT bins from 0 to the Nyquist frequency inclusive:
 * f_i = i·(fs/2)/(n−1); [0] for n = 1, empty for n = 0.
 */
export function freqsForFftBins(sampleRate: number, binCount: number): number[] {
  const n = Math.max(0, Math.floor(binCount));
  if (!(n <= MAX_POINTS)) throw new RangeError(`FFT bin count exceeds the limit of ${MAX_POINTS}`);
  if (n === 0) return [];
  if (n === 1) return [0];
  const nyquist = sampleRate / 2;
  const last = n - 1;
  const out = new Array<number>(n);
  for (let i = 0; i < n; i++) out[i] = (i * nyquist) / last;
  return out;
}

/**
 * Log-spaced frequencies from fMin to fMax, both included. Without a count,
 * round(log2(fMax/fMin)·perOctave) + 1 points (at least 2). Empty unless
 * 0 < fMin < fMax, or when a given count is below 2.
 */
export function generateLogGrid(fMin: number, fMax: number, count?: number, perOctave = 48): number[] {
  if (!(fMin > 0 && fMin < fMax)) return [];
  let n: number;
  if (count !== undefined) {
    n = count > 0 ? Math.floor(count) : 0;
    if (n < 2) return [];
  } else {
    const raw = roundHalfAway(Math.log2(fMax / fMin) * perOctave) + 1;
    n = raw >= 2 ? raw : 2;
  }
  if (!(n <= MAX_POINTS)) throw new RangeError(`Log grid point count exceeds the limit of ${MAX_POINTS}`);
  const lo = Math.log10(fMin);
  const span = Math.log10(fMax) - lo;
  const last = n - 1;
  const out = new Array<number>(n);
  for (let i = 0; i < n; i++) out[i] = Math.pow(10, lo + (span * i) / last);
  return out;
}
