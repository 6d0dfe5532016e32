/**
 * The geometry of the decay views (waterfall and burst decay): which record
 * they show, where each slice of the 3D stack sits, which slices carry a
 * depth label, the spectrogram's cells and colour scale and its read-out.
 * Pure: no canvas, no DOM.
 */
import type { MeasurementRecord, PlotSeries } from '@/measurement';
import { supportsView } from '@/measurement';
import { axisScale, heatColor, type AxisScale, type PlotArea } from '@/ui';

export const DECAY_RENDERS = ['stack3d', 'overlay', 'spectrogram'] as const;
export type DecayRender = (typeof DECAY_RENDERS)[number];

/** The display's decay projection ("stack3d" unless it names another). */
export const decayRenderOf = (display: Record<string, unknown>): DecayRender =>
  DECAY_RENDERS.includes(display.decayRender as DecayRender) ? (display.decayRender as DecayRender) : 'stack3d';

/**
 * The one record the 3D and spectrogram projections show: the focused record
 * when it is plotted and has an impulse, else the first plotted one that has.
 */
export function decaySource(
  records: readonly MeasurementRecord[],
  plotted: readonly string[],
  focusedId: string | null,
  view: 'waterfall' | 'burstDecay',
): MeasurementRecord | null {
  const shown = plotted
    .map((id) => records.find((r) => r.id === id))
    .filter((r): r is MeasurementRecord => !!r && r.visible !== false && supportsView(r, view));
  return shown.find((r) => r.id === focusedId) ?? shown[0] ?? null;
}

/** The 3D stack recedes by this share of the plot area: to the right and up. */
export const STACK_OFFSET = Object.freeze({ x: 0.24, y: 0.34 });

export interface StackGeometry {
  /** The face the front slice is drawn on. */
  front: PlotArea;
  /** The shift of a slice at depth d (0 front … 1 back), in pixels. */
  offset(depth: number): { dx: number; dy: number };
}

/** The front face and the slices' offsets of a 3D stack in a plot area. */
export function stackGeometry(area: PlotArea): StackGeometry {
  const w = area.right - area.left;
  const h = area.bottom - area.top;
  const dx = STACK_OFFSET.x * w;
  const dy = STACK_OFFSET.y * h;
  return {
    front: { left: area.left, right: area.right - dx, top: area.top + dy, bottom: area.bottom },
    offset: (depth) => ({ dx: depth * dx, dy: -depth * dy }),
  };
}

/** The slices that carry a depth label: at most `max`, evenly spread, the first and the last among them. */
export function depthLabelIndexes(count: number, max = 5): number[] {
  if (count <= 0) return [];
  if (count <= max) return Array.from({ length: count }, (_, i) => i);
  const out = new Set<number>();
  for (let k = 0; k < max; k++) out.add(Math.round((k * (count - 1)) / (max - 1)));
  return [...out].sort((a, b) => a - b);
}

/** A level's place on the colour scale: 0 at the floor, 1 at the top, clamped. */
export function levelShare(db: number, floor: number, top: number): number {
  if (!Number.isFinite(db)) return 0;
  const span = top - floor;
  if (!(span > 0)) return db >= top ? 1 : 0;
  return Math.min(1, Math.max(0, (db - floor) / span));
}

/** The colour of a spectrogram cell at a level, on the heat-map ramp from the floor to the top. */
export const spectrogramColour = (db: number, floor: number, top: number) => heatColor(levelShare(db, floor, top));

/** The bounds of each point's cell: halfway to its neighbours (on the scale), the ends as far out as their inner half. */
export function cellEdges(values: readonly number[], scale: (v: number) => number): Array<[number, number]> {
  const px = values.map(scale);
  return px.map((p, i) => {
    const before = i > 0 ? (px[i - 1] + p) / 2 : p - ((px[1] ?? p + 1) - p) / 2;
    const after = i < px.length - 1 ? (p + px[i + 1]) / 2 : p + (p - (px[i - 1] ?? p - 1)) / 2;
    return [Math.min(before, after), Math.max(before, after)];
  });
}

export interface DecaySlices {
  freq: number[];
  positions: number[];
  unit: 'ms' | 'cycles';
  /** Levels per slice, front (first) to back. */
  slicesDb: number[][];
}

/** The slices of a record's decay series (as `plotSeries` gives them), or null when there are none. */
export function decaySlices(series: readonly PlotSeries[]): DecaySlices | null {
  const usable = series.filter((s) => s.freq && s.freq.length > 0);
  if (usable.length === 0) return null;
  return {
    freq: [...usable[0].freq!],
    positions: usable.map((s, i) => (typeof s.position === 'number' ? s.position : i)),
    unit: usable[0].positionUnit === 'cycles' ? 'cycles' : 'ms',
    slicesDb: usable.map((s) => [...s.values]),
  };
}

/** The spectrogram's scales: log frequency across, the slice positions upwards (first at the bottom). */
export function spectrogramScales(
  area: PlotArea,
  axes: { xMin: number; xMax: number },
  positions: readonly number[],
): { x: AxisScale; y: AxisScale } {
  const first = positions[0] ?? 0;
  const last = positions[positions.length - 1] ?? 1;
  const step = positions.length > 1 ? (last - first) / (positions.length - 1) : 1;
  return {
    x: axisScale({ min: axes.xMin, max: axes.xMax, log: true, pxMin: area.left, pxMax: area.right }),
    y: axisScale({ min: first - step / 2, max: last + step / 2, log: false, pxMin: area.bottom, pxMax: area.top }),
  };
}

/** What the spectrogram reads under the pointer: the nearest frequency, slice and its level; null outside. */
export function spectrogramReadout(
  slices: DecaySlices,
  scales: { x: AxisScale; y: AxisScale },
  area: PlotArea,
  px: number,
  py: number,
): { freq: number; position: number; db: number } | null {
  if (px < area.left || px > area.right || py < area.top || py > area.bottom) return null;
  const f = scales.x.fromPx(px);
  const p = scales.y.fromPx(py);
  const nearest = (list: readonly number[], v: number, log: boolean) => {
    let best = -1;
    let gap = Infinity;
    list.forEach((x, i) => {
      const d = log ? Math.abs(Math.log(Math.max(x, 1e-9) / Math.max(v, 1e-9))) : Math.abs(x - v);
      if (d < gap) [best, gap] = [i, d];
    });
    return best;
  };
  const k = nearest(slices.freq, f, true);
  const j = nearest(slices.positions, p, false);
  if (k < 0 || j < 0) return null;
  return { freq: slices.freq[k], position: slices.positions[j], db: slices.slicesDb[j][k] };
}
