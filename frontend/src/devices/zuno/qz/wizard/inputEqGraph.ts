/**
 * What the INPUT EQ step's graph shows for one input: the measured response,
 * the EQ preview (target plus the bands), the expected result (measured plus
 * the bands), the verified response and the live curve of a running capture,
 * on a log frequency axis from 20 Hz to 20 kHz and a level axis in 5 dB steps.
 * Before an input is measured the graph runs on a flat 0 dB reference, so
 * that bands typed by hand can be previewed.
 */
import { peqResponseDb } from '@/tuning';
import type { EqBandDraft } from './steps';

export interface GraphCurve {
  frequencies: readonly number[];
  levels: readonly number[];
}

export interface InputEqGraphInput {
  /** The baseline measurement (null before the input is measured). */
  measured: GraphCurve | null;
  verification: GraphCurve | null;
  /** The running capture's mean, drawn with its display offset. */
  live: GraphCurve | null;
  displayOffsetDb: number;
  /** The solution's target level, when there is one. */
  target: number | null;
  passband: { lowHz: number; highHz: number } | null;
  bands: readonly EqBandDraft[];
}

export interface InputEqGraphModel {
  frequencies: number[];
  /** The graph runs on the flat 0 dB reference (nothing measured yet). */
  reference: boolean;
  measured: number[];
  preview: number[];
  expected: number[];
  verified: number[] | null;
  live: GraphCurve | null;
  target: number;
  passband: { lowHz: number; highHz: number } | null;
  yMin: number;
  yMax: number;
}

export const GRAPH_TICKS_HZ = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000] as const;
export const REFERENCE_POINTS = Object.freeze(Array.from({ length: 192 }, (_, i) => 20 * 1000 ** (i / 191)));

function median(values: readonly number[]): number {
  const sorted = values.filter(Number.isFinite).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/** The curve's level at each frequency, interpolated on a log-frequency scale; NaN outside it. */
export function interpolateLog(curve: GraphCurve, at: readonly number[]): number[] {
  const pts = curve.frequencies
    .map((f, i) => [f, curve.levels[i]] as const)
    .filter(([f, v]) => f > 0 && Number.isFinite(v))
    .sort((a, b) => a[0] - b[0]);
  return at.map((f) => {
    if (pts.length === 0 || !(f > 0) || f < pts[0][0] || f > pts[pts.length - 1][0]) return NaN;
    const hi = pts.findIndex(([x]) => x >= f);
    if (pts[hi][0] === f) return pts[hi][1];
    const [f0, v0] = pts[hi - 1];
    const [f1, v1] = pts[hi];
    return v0 + ((v1 - v0) * Math.log(f / f0)) / Math.log(f1 / f0);
  });
}

/** The level axis: every curve and the target ± 6 dB, 3 dB margin, 5 dB steps, at least 10 dB. */
export function levelAxis(values: readonly number[], target: number): { yMin: number; yMax: number } {
  const finite = [...values.filter(Number.isFinite), target - 6, target + 6];
  let yMin = Math.floor((Math.min(...finite) - 3) / 5) * 5;
  let yMax = Math.ceil((Math.max(...finite) + 3) / 5) * 5;
  while (yMax - yMin < 10) {
    yMax += 5;
    if (yMax - yMin < 10) yMin -= 5;
  }
  return { yMin, yMax };
}

export function inputEqGraph(input: InputEqGraphInput): InputEqGraphModel {
  const reference = !input.measured || input.measured.frequencies.length === 0;
  const base: GraphCurve = reference
    ? { frequencies: REFERENCE_POINTS, levels: REFERENCE_POINTS.map(() => 0) }
    : input.measured!;
  const idx = base.frequencies
    .map((_, i) => i)
    .filter((i) => base.frequencies[i] >= 20 && base.frequencies[i] <= 20000);
  const frequencies = idx.map((i) => base.frequencies[i]);
  const measured = idx.map((i) => base.levels[i]);
  const med = median(measured);
  const target =
    input.target !== null && Number.isFinite(input.target) ? input.target : Number.isFinite(med) ? med : -30;
  const bandDb = peqResponseDb(
    input.bands.map((b) => ({ f0: b.freq, gainDb: b.gain, Q: b.q })),
    frequencies,
  );
  const preview = bandDb.map((d) => target + d);
  const expected = measured.map((m, i) => m + bandDb[i]);
  const verified = input.verification ? interpolateLog(input.verification, frequencies) : null;
  const live = input.live
    ? { frequencies: input.live.frequencies, levels: input.live.levels.map((v) => v + input.displayOffsetDb) }
    : null;
  const axis = levelAxis([...measured, ...preview, ...expected, ...(verified ?? []), ...(live?.levels ?? [])], target);
  return {
    frequencies,
    reference,
    measured,
    preview,
    expected,
    verified,
    live,
    target,
    passband: input.passband,
    ...axis,
  };
}
