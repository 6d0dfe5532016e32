/**
 * Trying EQ against measurements: the response of bands and crossover
 * filters as the device realises them, added to a measurement, and a simple
 * automatic EQ proposal.
 */
import { type ChainResponse, filterChainResponse } from '@/dsp';
import type { CrossoverFilter, EqBand } from '@/dsp';
import type { Measurement } from './measurementStore';

/** Values at target frequencies: held at both ends, linear in log10 f (linear in f where a frequency is not positive). */
export function interpolate(freqs: readonly number[], values: readonly number[], targets: readonly number[]): number[] {
  const n = Math.min(freqs.length, values.length);
  if (n === 0) return targets.map(() => 0);
  if (n === 1) return targets.map(() => values[0]);
  return targets.map((t) => {
    if (t <= freqs[0]) return values[0];
    if (t >= freqs[n - 1]) return values[n - 1];
    let lo = 0;
    let hi = n - 1;
    while (hi - lo > 1) {
      const mid = (lo + hi) >> 1;
      if (freqs[mid] <= t) lo = mid;
      else hi = mid;
    }
    const f0 = freqs[lo];
    const f1 = freqs[hi];
    if (f1 === f0) return values[lo];
    const x =
      t > 0 && f0 > 0 && f1 > 0
        ? (Math.log10(t) - Math.log10(f0)) / (Math.log10(f1) - Math.log10(f0))
        : (t - f0) / (f1 - f0);
    return values[lo] + x * (values[hi] - values[lo]);
  });
}

export function computeResponse(
  bands: readonly EqBand[],
  hpf?: CrossoverFilter | null,
  lpf?: CrossoverFilter | null,
  points = 256,
): ChainResponse {
  return filterChainResponse(bands, hpf, lpf, points);
}

/** One band's level change at each frequency. */
export function bandEffect(band: EqBand, frequencies: readonly number[]): number[] {
  const r = filterChainResponse([band], null, null, Math.max(2, frequencies.length));
  return interpolate(r.frequencies, r.magnitudes, frequencies);
}

/** Q of a residual peak from its half-level width in octaves (0.5 … 15). */
export function estimateQ(freqs: readonly number[], residual: readonly number[], index: number): number {
  if (index < 0 || index >= freqs.length || freqs.length !== residual.length) return 1;
  if (!(freqs[index] > 0) || !Number.isFinite(residual[index])) return 1;
  const h = residual[index] / 2;
  const beyond = (v: number): boolean => (residual[index] >= 0 ? v > h : v < h);
  let left = index;
  while (left > 0 && beyond(residual[left])) left -= 1;
  let right = index;
  while (right < freqs.length - 1 && beyond(residual[right])) right += 1;
  while (left < index && !(freqs[left] > 0 && Number.isFinite(freqs[left]))) left += 1;
  const lo = freqs[left];
  const hi = freqs[right];
  if (!Number.isFinite(lo) || !Number.isFinite(hi) || !(lo > 0) || !(hi > lo)) return 10;
  const w = Math.log2(hi / lo);
  if (!Number.isFinite(w) || w <= 0.05) return 10;
  const q = Math.sqrt(2 ** w) / (2 ** w - 1);
  return Number.isFinite(q) ? Math.min(15, Math.max(0.5, q)) : 1;
}

export interface AutoEqOptions {
  freqStart?: number;
  freqEnd?: number;
  maxBoost?: number;
  maxCut?: number;
  maxBands?: number;
  targetLevel?: number | null;
  tolerance?: number;
}

/** Greedy peak-by-peak EQ towards a flat target. */
export function autoEQ(
  freqs: readonly number[],
  magnitudes: readonly number[],
  options: AutoEqOptions = {},
): { bands: EqBand[]; targetLevel: number } {
  const {
    freqStart = 200,
    freqEnd = 16000,
    maxBoost = 6,
    maxCut = -12,
    maxBands = 10,
    targetLevel = null,
    tolerance = 1,
  } = options;
  const idx: number[] = [];
  for (let i = 0; i < Math.min(freqs.length, magnitudes.length); i++) {
    const f = freqs[i];
    if (f > 0 && Number.isFinite(f) && f >= freqStart && f <= freqEnd && Number.isFinite(magnitudes[i])) idx.push(i);
  }
  if (idx.length < 3) return { bands: [], targetLevel: 0 };
  const uf = idx.map((i) => freqs[i]);
  const target = targetLevel ?? idx.reduce((s, i) => s + magnitudes[i], 0) / idx.length;
  const residual = idx.map((i) => target - magnitudes[i]);
  const bands: EqBand[] = [];
  for (let n = 0; n < maxBands; n++) {
    let k = 0;
    for (let i = 1; i < residual.length; i++) if (Math.abs(residual[i]) > Math.abs(residual[k])) k = i;
    if (Math.abs(residual[k]) < tolerance) break;
    const gain = Math.min(maxBoost, Math.max(maxCut, residual[k]));
    if (!Number.isFinite(gain) || Math.abs(gain) < 0.5) break;
    const q = estimateQ(uf, residual, k);
    const band: EqBand = {
      freq: Math.round(uf[k]),
      gain: Math.round(gain * 10) / 10,
      q: Math.round(q * 10) / 10,
      mode: 'Parametric',
    };
    bands.push(band);
    const effect = bandEffect(band, uf);
    for (let i = 0; i < residual.length; i++) residual[i] -= effect[i];
  }
  return { bands: bands.sort((a, b) => a.freq - b.freq), targetLevel: target };
}

/** A response with the EQ and filters added (phase added when the response has one). */
export function applyEq(
  freqs: readonly number[],
  magnitudes: readonly number[],
  phases: readonly number[] | null,
  bands: readonly EqBand[],
  hpf?: CrossoverFilter | null,
  lpf?: CrossoverFilter | null,
): { freq: number[]; magnitude: number[]; phase: number[] } {
  const r = computeResponse(bands, hpf, lpf, 256);
  const mag = interpolate(r.frequencies, r.magnitudes, freqs);
  const ph = interpolate(r.frequencies, r.phases, freqs);
  return {
    freq: [...freqs],
    magnitude: magnitudes.map((m, i) => m + mag[i]),
    phase: phases && phases.length ? phases.map((p, i) => p + ph[i]) : ph,
  };
}

export function applyToMeasurement(
  m: Measurement,
  bands: readonly EqBand[],
  hpf?: CrossoverFilter | null,
  lpf?: CrossoverFilter | null,
): Measurement {
  const { freq, magnitude, phase } = m.data.frequencyResponse;
  return m
    .withData({ frequencyResponse: applyEq(freq, magnitude, phase, bands, hpf, lpf) })
    .withConfig({ eqSimulated: true, eqBands: bands.map((b) => ({ ...b })) });
}
