/** Pure helpers of the RTA graph: views, axis mapping, level-range limits, grids, readouts and markers. */
import { formatFixed } from '@/ui';
export type ViewMode = 'freq' | 'phase' | 'impulse' | 'gd';
export type PhaseUnit = 'deg' | 'rad';

export interface View {
  xMin: number;
  xMax: number;
  yMin: number;
  yMax: number;
}

/** Insets of the graph's plot area in CSS pixels. */
export const MARGIN = Object.freeze({ left: 48, right: 16, top: 16, bottom: 32 });
export const MARKER_COLOURS = ['#ff4444', '#44ff44', '#4488ff', '#ffaa00', '#ff44ff', '#44ffff'] as const;
export const MAX_MARKERS = MARKER_COLOURS.length;
export const LEVEL_SPAN = { min: 10, max: 120 };
export const LEVEL_BOUNDS = { min: -120, max: 30 };
export const X_LIMITS_HZ = { min: 5, max: 30000 };
export const LIVE_FLOOR_DB = -120;
export const ZOOM_PRESETS_DB = [10, 30, 50, 70, 90] as const;

export const DEFAULT_VIEWS: Record<ViewMode, View & { unit: string }> = {
  freq: { xMin: 20, xMax: 20000, yMin: -60, yMax: 10, unit: 'dB' },
  phase: { xMin: 20, xMax: 20000, yMin: -200, yMax: 200, unit: 'deg' },
  impulse: { xMin: 0, xMax: 50, yMin: -1, yMax: 1, unit: 'amp' },
  gd: { xMin: 20, xMax: 20000, yMin: -5, yMax: 25, unit: 'ms' },
};

export const defaultView = (mode: ViewMode): View => {
  const { xMin, xMax, yMin, yMax } = DEFAULT_VIEWS[mode];
  return { xMin, xMax, yMin, yMax };
};

export const xUnit = (mode: ViewMode) => (mode === 'impulse' ? 'ms' : 'Hz');
export const isLogX = (mode: ViewMode) => mode !== 'impulse';

/** Keeps the level axis of the magnitude view within a 10 … 120 dB span inside −120 … 30 dB. */
export function limitLevelRange(view: View, mode: ViewMode): View {
  if (mode !== 'freq') return view;
  let { yMin, yMax } = view;
  const span = yMax - yMin;
  const clamped = Math.min(LEVEL_SPAN.max, Math.max(LEVEL_SPAN.min, span));
  if (clamped !== span) {
    const centre = (yMin + yMax) / 2;
    yMin = centre - clamped / 2;
    yMax = centre + clamped / 2;
  }
  if (yMin < LEVEL_BOUNDS.min) {
    yMin = LEVEL_BOUNDS.min;
    yMax = yMin + clamped;
  } else if (yMax > LEVEL_BOUNDS.max) {
    yMax = LEVEL_BOUNDS.max;
    yMin = yMax - clamped;
  }
  return { ...view, yMin, yMax };
}

const FREQ_LINES = [
  20, 30, 40, 50, 60, 80, 100, 200, 300, 400, 500, 600, 800, 1000, 2000, 3000, 4000, 5000, 6000, 8000, 10000, 20000,
];
const FREQ_LABELS: Record<number, string> = {
  20: '20',
  50: '50',
  100: '100',
  200: '200',
  500: '500',
  1000: '1k',
  2000: '2k',
  5000: '5k',
  10000: '10k',
  20000: '20k',
};

export interface GridLine {
  value: number;
  strong: boolean;
  label: string | null;
}

export function xGrid(view: View, mode: ViewMode): GridLine[] {
  if (mode === 'impulse') {
    const span = view.xMax - view.xMin;
    const step = span <= 10 ? 1 : span <= 50 ? 5 : span <= 200 ? 10 : 50;
    const out: GridLine[] = [];
    for (let v = Math.ceil(view.xMin / step) * step; v <= view.xMax + 1e-9; v += step) {
      out.push({ value: v, strong: false, label: String(Math.round(v * 1000) / 1000) });
    }
    return out;
  }
  return FREQ_LINES.filter((f) => f >= view.xMin && f <= view.xMax).map((f) => ({
    value: f,
    strong: f in FREQ_LABELS,
    label: FREQ_LABELS[f] ?? null,
  }));
}

export function yStep(view: View, mode: ViewMode): number {
  const span = view.yMax - view.yMin;
  switch (mode) {
    case 'phase':
      return span <= 180 ? 30 : 90;
    case 'gd':
      return span <= 10 ? 1 : span <= 30 ? 5 : 10;
    case 'impulse':
      return span <= 1 ? 0.1 : span <= 2 ? 0.25 : 0.5;
    default:
      return span <= 30 ? 5 : 10;
  }
}

export function yGrid(view: View, mode: ViewMode, language: string): GridLine[] {
  const step = yStep(view, mode);
  const out: GridLine[] = [];
  for (let i = Math.ceil(view.yMin / step); i * step <= view.yMax + 1e-9; i++) {
    const v = Math.round(i * step * 1e6) / 1e6;
    const label = mode !== 'impulse' && Number.isInteger(v) ? String(v) : formatFixed(v, 1, language);
    out.push({ value: v, strong: v === 0, label });
  }
  return out;
}

/** A position on the x axis in `language`: milliseconds on the impulse view, else Hz below 1 kHz and kHz above. */
export function formatX(x: number, mode: ViewMode, language: string, msDecimals = 2): string {
  if (mode === 'impulse') return `${formatFixed(x, msDecimals, language)} ms`;
  return x >= 1000 ? `${formatFixed(x / 1000, 2, language)} kHz` : `${formatFixed(x, 1, language)} Hz`;
}

/** A value on the y axis in `language`, with the view's unit. */
export function formatY(y: number, mode: ViewMode, language: string): string {
  switch (mode) {
    case 'impulse':
      return formatFixed(y, 4, language);
    case 'phase':
      return `${formatFixed(y, 1, language)}°`;
    case 'gd':
      return `${formatFixed(y, 2, language)} ms`;
    default:
      return `${formatFixed(y, 1, language)} dB`;
  }
}

/** The distance between two markers in `language`. */
export function formatDistance(d: number, mode: ViewMode, language: string): string {
  if (mode === 'impulse') return `${formatFixed(d, 3, language)} ms`;
  return d >= 1000 ? `${formatFixed(d / 1000, 2, language)} kHz` : `${formatFixed(d, 1, language)} Hz`;
}

export interface LiveAxis {
  frequencies: number[];
  start: number;
  count: number;
}

/** The frequency of each live point: explicit band frequencies from the first entry, else FFT bins from bin 1. */
export function liveAxis(
  data: { frequencies?: ArrayLike<number> | null; sample_rate?: number | null; bin_count?: number | null } | null,
  values: ArrayLike<number>,
): LiveAxis | null {
  if (!data) return null;
  if (data.frequencies && data.frequencies.length > 0) {
    const count = Math.min(data.frequencies.length, values.length);
    return { frequencies: Array.from(data.frequencies, Number).slice(0, count), start: 0, count };
  }
  const rate = data.sample_rate ?? 0;
  const n = Math.min(data.bin_count || values.length, values.length);
  if (!(rate > 0) || n < 2) return null;
  const frequencies = Array.from({ length: n }, (_, i) => (i * rate) / (2 * (n - 1)));
  return { frequencies, start: 1, count: n };
}

/**
 * Wheel zoom around the value under the pointer on both axes: factor 1.1 out
 * (scrolling down), 0.9 in; x geometric except in "impulse" and kept within
 * 5 Hz … 30 kHz; then the level-range limit.
 */
export function wheelZoom(view: View, at: { x: number; y: number }, deltaY: number, mode: ViewMode): View {
  const factor = deltaY > 0 ? 1.1 : 0.9;
  const yMin = at.y - (at.y - view.yMin) * factor;
  const yMax = at.y + (view.yMax - at.y) * factor;
  let xMin: number;
  let xMax: number;
  if (!isLogX(mode)) {
    xMin = at.x - (at.x - view.xMin) * factor;
    xMax = at.x + (view.xMax - at.x) * factor;
  } else {
    const x = Math.log10(Math.max(at.x, 1));
    const lo = Math.log10(Math.max(view.xMin, 1));
    const hi = Math.log10(view.xMax);
    xMin = Math.max(X_LIMITS_HZ.min, Math.pow(10, x - (x - lo) * factor));
    xMax = Math.min(X_LIMITS_HZ.max, Math.pow(10, x + (hi - x) * factor));
  }
  return limitLevelRange({ xMin, xMax, yMin, yMax }, mode);
}

/** FIT: the y range around the values with a margin, on 5 dB steps (impulse: unrounded), then the limit. */
export function fitView(view: View, values: readonly number[], mode: ViewMode): View | null {
  if (values.length === 0) return null;
  let min = Infinity;
  let max = -Infinity;
  for (const v of values) {
    if (v < min) min = v;
    if (v > max) max = v;
  }
  if (mode === 'impulse') {
    const m = Math.max(0.05, 0.15 * (max - min));
    return { ...view, yMin: min - m, yMax: max + m };
  }
  const m = Math.max(5, 0.15 * (max - min));
  const yMin = Math.max(LEVEL_BOUNDS.min, Math.floor((min - m) / 5) * 5);
  const yMax = Math.min(LEVEL_BOUNDS.max, Math.ceil((max + m) / 5) * 5);
  return limitLevelRange({ ...view, yMin, yMax }, mode);
}

/** A zoom preset: the span around the centre of the data (or the current centre), then the limit. */
export function zoomPreset(view: View, spanDb: number, values: readonly number[], mode: ViewMode): View {
  const centre = values.length > 0 ? (Math.min(...values) + Math.max(...values)) / 2 : (view.yMin + view.yMax) / 2;
  return limitLevelRange({ ...view, yMin: centre - spanDb / 2, yMax: centre + spanDb / 2 }, mode);
}

export interface Marker {
  id: number;
  xVal: number;
  slot: number;
}

export function addMarker(markers: readonly Marker[], xVal: number, id: number): Marker[] {
  if (markers.length >= MAX_MARKERS) return [...markers];
  return [...markers, { id, xVal, slot: markers.length % MAX_MARKERS }];
}

/** Neighbouring markers in x order, with their creation numbers (1-based) and distance. */
export function markerPairs(markers: readonly Marker[]): { a: number; b: number; distance: number }[] {
  const number = new Map(markers.map((m, i) => [m.id, i + 1]));
  const sorted = [...markers].sort((p, q) => p.xVal - q.xVal);
  const out: { a: number; b: number; distance: number }[] = [];
  for (let i = 0; i + 1 < sorted.length; i++) {
    out.push({
      a: number.get(sorted[i].id)!,
      b: number.get(sorted[i + 1].id)!,
      distance: sorted[i + 1].xVal - sorted[i].xVal,
    });
  }
  return out;
}

/**
 * Phase values in degrees wrapped to −180 … 180. The unit is stated by the
 * data's source (sweep results carry radians, measurement files degrees); it
 * is never guessed from the values.
 */
export function phaseDegrees(values: ArrayLike<number>, unit: PhaseUnit): number[] {
  return Array.from(values, (v) => {
    const deg = unit === 'rad' ? (v * 180) / Math.PI : v;
    return (((deg % 360) + 540) % 360) - 180;
  });
}

/** Phase in radians from a list in the stated unit. */
export function phaseRadians(values: ArrayLike<number>, unit: PhaseUnit): number[] {
  return Array.from(values, (v) => (unit === 'rad' ? v : (v * Math.PI) / 180));
}

/**
 * A wrapped phase line (degrees) ready to draw: where neighbours differ by
 * more than 180° the line runs to the ±180 edge at the interpolated crossing
 * (log frequency) and resumes from the opposite edge; a point outside the x
 * range or not finite breaks the line. `breakBefore` flags where a piece starts.
 */
export function phaseLine(
  freq: ArrayLike<number>,
  degrees: ArrayLike<number>,
  view: View,
): { freq: number[]; values: number[]; breakBefore: boolean[] } {
  const out = { freq: [] as number[], values: [] as number[], breakBefore: [] as boolean[] };
  const push = (f: number, v: number, fresh: boolean) => {
    out.freq.push(f);
    out.values.push(v);
    out.breakBefore.push(fresh);
  };
  let prev: { f: number; v: number } | null = null;
  for (let i = 0; i < Math.min(freq.length, degrees.length); i++) {
    const f = freq[i];
    const v = degrees[i];
    if (f < view.xMin || f > view.xMax || !Number.isFinite(v)) {
      prev = null;
      continue;
    }
    if (prev && Math.abs(v - prev.v) > 180) {
      const edge = prev.v > v ? 180 : -180;
      const t = (edge - prev.v) / (v + (prev.v > v ? 360 : -360) - prev.v);
      const fx = prev.f * Math.pow(f / prev.f, t);
      push(fx, edge, false);
      push(fx, -edge, true);
      push(f, v, false);
    } else push(f, v, prev === null);
    prev = { f, v };
  }
  return out;
}

/** The samples of an impulse response inside the view: first and end (exclusive). */
export function impulseRange(length: number, rate: number, view: View) {
  const first = Math.max(0, Math.floor((view.xMin * rate) / 1000));
  const end = Math.min(length, Math.ceil((view.xMax * rate) / 1000));
  return { first, end };
}

/** The graph's grid as plot ticks: labelled lines are major, the others minor; y lines all major. */
export function gridTicks(view: View, mode: ViewMode, language: string) {
  const x = xGrid(view, mode);
  return {
    x: {
      major: x.filter((g) => g.label !== null).map((g) => ({ value: g.value, label: g.label! })),
      minor: x.filter((g) => g.label === null).map((g) => g.value),
    },
    y: { major: yGrid(view, mode, language).map((g) => ({ value: g.value, label: g.label ?? '' })), minor: [] },
  };
}
