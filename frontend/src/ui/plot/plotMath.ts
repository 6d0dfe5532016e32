/**
 * The arithmetic of the workspace plot: scales, ticks, the automatic y
 * range, decimation of long traces, nearest-point look-up, the colour
 * palettes, record colours and the heat-map ramp. Pure: no canvas, no DOM.
 */
import { svgNumber } from '../numberFormat';

export interface AxisScale {
  toPx(v: number): number;
  fromPx(px: number): number;
  min: number;
  max: number;
  log: boolean;
  pxMin: number;
  pxMax: number;
}

/** Maps values onto a pixel span (log or linear); pxMin is where `min` sits. */
export function axisScale(o: { min: number; max: number; log: boolean; pxMin: number; pxMax: number }): AxisScale {
  const { pxMin, pxMax } = o;
  const span = pxMax - pxMin;
  if (o.log) {
    const lo = Math.max(o.min, 1e-6);
    const hi = Math.max(o.max, 1.0001 * lo);
    const decades = Math.log10(hi / lo);
    return {
      toPx: (v) => pxMin + (Math.log10(Math.max(v, lo) / lo) / decades) * span,
      fromPx: (px) => lo * 10 ** (((px - pxMin) / span) * decades),
      min: lo,
      max: hi,
      log: true,
      pxMin,
      pxMax,
    };
  }
  const lo = o.min;
  const hi = Math.max(o.max, lo + 1e-9);
  return {
    toPx: (v) => pxMin + ((v - lo) / (hi - lo)) * span,
    fromPx: (px) => lo + ((px - pxMin) / span) * (hi - lo),
    min: lo,
    max: hi,
    log: false,
    pxMin,
    pxMax,
  };
}

/** A frequency as the axes label it: thousands with "k" (1k, 2.5k), else whole or one decimal. */
export function formatFrequency(hz: number): string {
  const one = (v: number) => (Number.isInteger(v) ? String(v) : String(Math.round(v * 10) / 10));
  return hz >= 1000 ? `${one(hz / 1000)}k` : one(hz);
}

export interface Ticks {
  major: Array<{ value: number; label: string }>;
  minor: number[];
}

const decimalsOf = (step: number) => {
  for (let d = 0; d <= 4; d++) if (Math.abs(Math.round(step * 10 ** d) - step * 10 ** d) < 1e-9) return d;
  return 4;
};

/** Ticks of an axis: decades (and 2, 5 with room) on a log axis; a round step on a linear one. */
export function axisTicks(o: { min: number; max: number; log: boolean; pxSpan: number; step?: number }): Ticks {
  const out: Ticks = { major: [], minor: [] };
  if (o.log) {
    const lo = Math.max(o.min, 1e-6);
    const hi = o.max;
    if (!(hi > lo)) return out;
    const perDecade = o.pxSpan / Math.log10(hi / lo);
    const majors = perDecade < 90 ? [1] : [1, 2, 5];
    for (let k = Math.floor(Math.log10(lo)); k <= Math.ceil(Math.log10(hi)); k++)
      for (let m = 1; m <= 9; m++) {
        const v = m * 10 ** k;
        if (v < lo * (1 - 1e-9) || v > hi * (1 + 1e-9)) continue;
        if (majors.includes(m)) out.major.push({ value: v, label: formatFrequency(v) });
        else out.minor.push(v);
      }
    return out;
  }
  if (!(o.max > o.min)) return out;
  let step = o.step;
  if (!(step && step > 0)) {
    const c = Math.max(2, Math.round(o.pxSpan / 60));
    const u = (o.max - o.min) / c;
    const p = 10 ** Math.floor(Math.log10(u));
    step = ([1, 2, 2.5, 5, 10].find((m) => m * p >= u - 1e-12) ?? 10) * p;
  }
  const d = decimalsOf(step);
  for (let v = Math.ceil(o.min / step) * step; v <= o.max + step / 2; v += step) {
    const value = Math.abs(v) < 1e-6 * step ? 0 : v;
    if (value < o.min - 0.001 * step || value > o.max + 0.001 * step) continue;
    // Written with a point; the plot shows it in the page's language (localizeDecimals).
    out.major.push({ value, label: svgNumber(value, d) });
  }
  return out;
}

/** The y range that holds a trace set's values (without the outer percentiles), padded to whole steps. */
export function autoRange(
  traces: ReadonlyArray<{ values?: ArrayLike<number> | null }>,
  o: { step?: number; padSteps?: number; percentile?: number } = {},
): { min: number; max: number } | null {
  const step = o.step ?? 5;
  const pad = o.padSteps ?? 1;
  const pct = o.percentile ?? 0.005;
  const all: number[] = [];
  for (const t of traces) {
    const v = t.values;
    if (!v) continue;
    for (let i = 0; i < v.length; i++) if (Number.isFinite(v[i])) all.push(v[i]);
  }
  if (!all.length) return null;
  all.sort((a, b) => a - b);
  const n = all.length;
  const lo = all[Math.floor(n * pct)];
  const hi = all[Math.min(n - 1, Math.ceil(n * (1 - pct)))];
  return { min: Math.floor((lo - step * pad) / step) * step, max: Math.ceil((hi + step * pad) / step) * step };
}

/**
 * The canvas points of a trace: per pixel column the lowest and the highest
 * point, in the order they occurred, so a path through them looks like the
 * whole trace however many points it has.
 */
export function decimateTrace(
  xs: ArrayLike<number>,
  ys: ArrayLike<number>,
  xScale: AxisScale,
  yScale: AxisScale,
): number[] {
  const out: number[] = [];
  const left = Math.min(xScale.pxMin, xScale.pxMax) - 1;
  const right = Math.max(xScale.pxMin, xScale.pxMax) + 1;
  let column = Number.NaN;
  let lo = 0;
  let hi = 0;
  let loFirst = true;
  const flush = () => {
    if (Number.isNaN(column)) return;
    if (lo === hi) out.push(column, lo);
    else if (loFirst) out.push(column, lo, column, hi);
    else out.push(column, hi, column, lo);
  };
  const n = Math.min(xs.length, ys.length);
  for (let i = 0; i < n; i++) {
    const x = xs[i];
    const y = ys[i];
    if (!Number.isFinite(x) || !Number.isFinite(y) || (xScale.log && x <= 0)) continue;
    const px = xScale.toPx(x);
    if (px < left || px > right) continue;
    const c = Math.round(px);
    const py = yScale.toPx(y);
    if (c !== column) {
      flush();
      column = c;
      lo = py;
      hi = py;
      loFirst = true;
      continue;
    }
    // `lo`/`hi` are pixel extremes; which came first decides the emitted order.
    if (py < lo) {
      lo = py;
      loFirst = false;
    }
    if (py > hi) {
      hi = py;
      loFirst = true;
    }
  }
  flush();
  return out;
}

/** Index of the element of an ascending list nearest to x (its predecessor only when strictly nearer); -1 when none. */
export function nearestIndex(list: ArrayLike<number>, x: number): number {
  const n = list.length;
  if (!n || (n > 1 && list[n - 1] < list[0])) return -1;
  let a = 0;
  let b = n;
  while (a < b) {
    const m = (a + b) >> 1;
    if (list[m] < x) a = m + 1;
    else b = m;
  }
  if (a >= n) return n - 1;
  if (a > 0 && Math.abs(x - list[a - 1]) < Math.abs(list[a] - x)) return a - 1;
  return a;
}

// ── Colours ──────────────────────────────────────────────────────────────────

export const PALETTES = Object.freeze({
  spectrum: [22, 200, 140, 320, 55, 260, 0, 170, 300, 95, 235, 40],
  warm: [22, 8, 40, 350, 55, 330, 15, 70],
  cool: [200, 160, 230, 130, 185, 260, 105, 215],
  mono: [28],
  contrast: [0, 210, 60, 285, 130, 30, 175, 320],
} as const);
export type PaletteId = keyof typeof PALETTES;
export const PALETTE_IDS = Object.keys(PALETTES) as PaletteId[];

/** The colour of a palette entry (wrapping around) at a shade 0..4 (lighter and greyer as it rises). */
export function paletteColor(palette: string, index: number, shade = 0): string {
  const id = (palette in PALETTES ? palette : 'spectrum') as PaletteId;
  const hues = PALETTES[id];
  const hue = hues[((index % hues.length) + hues.length) % hues.length];
  const s = Math.min(Math.max(0, shade), 4);
  const mono = id === 'mono';
  const light = Math.min(88, mono ? 62 + 9 * s : 58 + 8 * s);
  const sat = mono ? 70 - 12 * s : 85 - 12 * s;
  return `hsl(${hue} ${sat}% ${light}%)`;
}

export const paletteColors = (palette: string): string[] =>
  (PALETTES[(palette in PALETTES ? palette : 'spectrum') as PaletteId] as readonly number[]).map((_, i) =>
    paletteColor(palette, i),
  );

export interface ColouredRecord {
  id: string;
  channelIndex?: number | null;
  capturedAt?: string | null;
  color?: string | null;
}

/** Record colours: per measurement in order, or per speaker (channel) with shades for its older captures. */
export function recordColors(
  records: readonly ColouredRecord[],
  o: { palette?: string; mode?: 'speaker' | 'order' } = {},
): Map<string, string> {
  const palette = o.palette ?? 'spectrum';
  const out = new Map<string, string>();
  if ((o.mode ?? 'speaker') === 'order') {
    records.forEach((r, i) => out.set(r.id, r.color || paletteColor(palette, i)));
    return out;
  }
  const channels = [...new Set(records.map((r) => r.channelIndex ?? -1))].sort((a, b) => a - b);
  for (const [ci, ch] of channels.entries()) {
    const own = records
      .filter((r) => (r.channelIndex ?? -1) === ch)
      .sort((a, b) => Date.parse(b.capturedAt ?? '') - Date.parse(a.capturedAt ?? '') || 0);
    own.forEach((r, shade) => out.set(r.id, r.color || paletteColor(palette, ci, shade)));
  }
  return out;
}

/** An "hsl(" colour faded toward a dull dark (t = 0..1); other colours are returned unchanged. */
export function fadeColor(color: string, amount: number): string {
  const m = /^hsl\(\s*([\d.]+)\s+([\d.]+)%\s+([\d.]+)%\s*\)$/.exec(color);
  if (!m) return color;
  const t = Math.min(1, Math.max(0, amount));
  const s = Number(m[2]);
  const l = Number(m[3]);
  return `hsl(${m[1]} ${svgNumber(s - t * (s - 34))}% ${svgNumber(l - t * (l - 26))}%)`;
}

const HEAT_STOPS: ReadonlyArray<readonly [number, number, number]> = [
  [12, 14, 28],
  [58, 22, 92],
  [154, 30, 108],
  [226, 68, 66],
  [248, 148, 44],
  [252, 222, 152],
];

/** The heat-map ramp at a value 0..1. */
export function heatRgb(value: number): [number, number, number] {
  const v = Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0)) * (HEAT_STOPS.length - 1);
  const i = Math.min(HEAT_STOPS.length - 2, Math.floor(v));
  const f = v - i;
  const [a, b] = [HEAT_STOPS[i], HEAT_STOPS[i + 1]];
  return [0, 1, 2].map((k) => Math.round(a[k] + (b[k] - a[k]) * f)) as [number, number, number];
}

export function heatColor(value: number, alpha = 1): string {
  const [r, g, b] = heatRgb(value);
  return alpha < 1 ? `rgb(${r} ${g} ${b} / ${alpha})` : `rgb(${r} ${g} ${b})`;
}

// ── Zoom and pan ─────────────────────────────────────────────────────────────

export const FREQ_ZOOM_LIMITS = Object.freeze({ min: 5, max: 40000, ratio: 1.15 });
export const LINEAR_MIN_SPAN = 0.05;

/** An x range zoomed by `factor` around x (log: geometric), kept within the limits. */
export function zoomRange(min: number, max: number, x: number, factor: number, log: boolean): [number, number] {
  if (log) {
    let lo = Math.max(FREQ_ZOOM_LIMITS.min, x * (min / x) ** factor);
    let hi = Math.min(FREQ_ZOOM_LIMITS.max, x * (max / x) ** factor);
    if (hi / lo < FREQ_ZOOM_LIMITS.ratio) {
      const c = Math.sqrt(lo * hi);
      const r = Math.sqrt(FREQ_ZOOM_LIMITS.ratio);
      lo = Math.max(FREQ_ZOOM_LIMITS.min, c / r);
      hi = Math.min(FREQ_ZOOM_LIMITS.max, lo * FREQ_ZOOM_LIMITS.ratio);
      lo = hi / FREQ_ZOOM_LIMITS.ratio;
    }
    return [lo, hi];
  }
  let lo = x + (min - x) * factor;
  let hi = x + (max - x) * factor;
  if (hi - lo < LINEAR_MIN_SPAN) {
    const c = (lo + hi) / 2;
    lo = c - LINEAR_MIN_SPAN / 2;
    hi = c + LINEAR_MIN_SPAN / 2;
  }
  return [lo, hi];
}

/** An x range panned by dx pixels of an area `width` wide. */
export function panRange(min: number, max: number, dx: number, width: number, log: boolean): [number, number] {
  if (log) {
    const k = 10 ** ((-dx / width) * Math.log10(max / min));
    return [min * k, max * k];
  }
  const d = (-dx / width) * (max - min);
  return [min + d, max + d];
}

/**
 * The index ranges [start, end) of a trace's drawn pieces: a point flagged in
 * `breakBefore` starts a new piece (a phase line that wraps).
 */
export function traceSegments(length: number, breakBefore?: ArrayLike<boolean> | null): Array<[number, number]> {
  if (!breakBefore) return length > 0 ? [[0, length]] : [];
  const out: Array<[number, number]> = [];
  let start = 0;
  for (let i = 1; i < length; i++) {
    if (breakBefore[i]) {
      out.push([start, i]);
      start = i;
    }
  }
  if (length > start) out.push([start, length]);
  return out;
}
