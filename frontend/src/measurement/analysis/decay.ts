/**
 * Decay views of an impulse response: the cumulative spectral decay
 * (waterfall) in milliseconds and the burst decay in cycles of each frequency.
 */
import { fftRadix2 } from './fft';
import { findIrPeak } from './impulse';
import { MAX_POINTS } from './limits';
import { fractionalOctaveSmooth } from './smoothing';
import { roundHalfAway } from './limits';

export interface DecayResult {
  positions: number[];
  positionUnit: 'ms' | 'cycles';
  freq: number[];
  slicesDb: number[][];
}

export interface DecayOptions {
  windowMs?: number;
  spanMs?: number;
  slices?: number;
  smoothingFraction?: number;
  zeroPad?: number;
  minHz?: number;
  maxHz?: number;
  floorDb?: number;
  peakIndex?: number;
}

export interface BurstDecayOptions extends DecayOptions {
  /** Cycle counts at which the decay is read (default 0 … 10). */
  cycles?: readonly number[];
}

/** Waterfall: spectra of windowed segments starting at the peak and stepping through `spanMs`. */
export function cumulativeSpectralDecay(
  impulse: ArrayLike<number>,
  sampleRate: number,
  options: DecayOptions = {},
): DecayResult {
  if (!(Number.isFinite(sampleRate) && sampleRate > 0))
    throw new RangeError('cumulativeSpectralDecay needs a positive sample rate');
  const window = Math.max(0.25, options.windowMs ?? 5);
  const span = Math.max(window / 4, options.spanMs ?? 20);
  const count = Math.max(2, Math.floor(options.slices ?? 21));
  const pad = Math.max(1, Math.floor(options.zeroPad ?? 4));
  const minHz = Math.max(1, options.minHz ?? 20);
  const maxHz = Math.min(sampleRate / 2, options.maxHz ?? 20000);
  const floorDb = options.floorDb ?? -40;
  const smoothing = options.smoothingFraction ?? 12;

  const n = Math.max(8, roundHalfAway((window / 1000) * sampleRate));
  let size = 1;
  while (size < n * pad) size *= 2;
  if (size > MAX_POINTS) throw new RangeError(`FFT size exceeds the limit of ${MAX_POINTS} points`);
  const fade = roundHalfAway(0.1 * n);
  const segWindow = Array.from({ length: n }, (_, i) => (i < fade ? 0.5 * (1 - Math.cos((Math.PI * i) / fade)) : 1));

  const peak = Number.isInteger(options.peakIndex) ? (options.peakIndex as number) : findIrPeak(impulse).peakIdx;
  const bins: number[] = [];
  for (let k = 0; k <= size / 2; k++) {
    const f = (k * sampleRate) / size;
    if (f >= minHz && f <= maxHz) bins.push(k);
  }
  const freq = bins.map((k) => (k * sampleRate) / size);

  const positions: number[] = [];
  const magnitudes: number[][] = [];
  const re = new Float64Array(size);
  const im = new Float64Array(size);
  for (let j = 0; j < count; j++) {
    const t = (span * j) / (count - 1);
    positions.push(t);
    const start = peak + roundHalfAway((t / 1000) * sampleRate);
    re.fill(0);
    im.fill(0);
    for (let i = 0; i < n; i++) {
      const p = start + i;
      if (p < 0 || p >= impulse.length) break;
      re[i] = impulse[p] * segWindow[i];
    }
    fftRadix2(re, im, false);
    magnitudes.push(bins.map((k) => Math.hypot(re[k], im[k])));
  }
  const maxFirst = magnitudes[0].reduce((m, v) => (v > m ? v : m), 0);
  const reference = maxFirst > 0 ? maxFirst : 1;
  const slicesDb = magnitudes.map((slice) => {
    const levels = slice.map((m) => {
      if (!(m > 0) || !Number.isFinite(m)) return floorDb;
      const db = 20 * Math.log10(m / reference);
      return db < floorDb ? floorDb : db;
    });
    return smoothing > 0 ? fractionalOctaveSmooth(freq, levels, `1/${roundHalfAway(smoothing)}`) : levels;
  });
  return { positions, positionUnit: 'ms', freq, slicesDb };
}

/** The decay read at whole (or fractional) cycles of each frequency. */
export function burstDecaySlices(
  impulse: ArrayLike<number>,
  sampleRate: number,
  options: BurstDecayOptions = {},
): DecayResult {
  const given = options.cycles ?? Array.from({ length: 11 }, (_, i) => i);
  const cycles = given.filter((c) => Number.isFinite(c) && c >= 0);
  const maxCycles = cycles.reduce((m, c) => Math.max(m, c), 0);
  const lowHz = Math.max(1, options.minHz ?? 20);
  const span = Math.max(options.spanMs ?? 20, (maxCycles / lowHz) * 1000);
  const count = Math.max(Math.floor(options.slices ?? 21), Math.min(160, Math.ceil(span / 2) + 1));
  const csd = cumulativeSpectralDecay(impulse, sampleRate, { ...options, spanMs: span, slices: count });
  const floorDb = options.floorDb ?? -40;
  const step = csd.positions[1] - csd.positions[0];
  const last = csd.positions[csd.positions.length - 1];
  const slicesDb = cycles.map((c) =>
    csd.freq.map((f, k) => {
      const time = f > 0 ? (c / f) * 1000 : 0;
      if (time > last) return floorDb;
      const x = time / step;
      const lo = Math.min(csd.positions.length - 1, Math.floor(x));
      const hi = Math.min(csd.positions.length - 1, lo + 1);
      const frac = x - lo;
      return csd.slicesDb[lo][k] * (1 - frac) + csd.slicesDb[hi][k] * frac;
    }),
  );
  return { positions: cycles, positionUnit: 'cycles', freq: csd.freq, slicesDb };
}
