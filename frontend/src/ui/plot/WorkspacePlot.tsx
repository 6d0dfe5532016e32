/**
 * The one canvas plot of the application's curve views: frequency and time
 * curves on log or linear axes with ticks and grid, decimated traces, bands,
 * annotations, A/B markers or up to six numbered markers with their
 * distances, a cursor read-out, pan (drag), zoom (wheel; Shift zooms y, or a
 * Shift-drag selection where the view asks for it) and reset (double click).
 * It follows the theme's colours, redraws when the theme changes and draws
 * at the screen's pixel density, so it stays sharp on high-DPI screens.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { localizeDecimals } from '../numberFormat';
import { plotTheme as graphTheme, watchTheme } from '@/styles';
import {
  axisScale,
  axisTicks,
  type AxisScale,
  decimateTrace,
  formatFrequency,
  nearestIndex,
  panRange,
  traceSegments,
  type Ticks,
  zoomRange,
} from './plotMath';

export const TIME_VIEWS = ['impulse', 'etc', 'step'] as const;

export interface PlotTrace {
  id: string;
  label: string;
  color: string;
  freq?: ArrayLike<number> | null;
  time?: ArrayLike<number> | null;
  values: ArrayLike<number> | null;
  width?: number;
  alpha?: number;
  dash?: number[];
  /** Opacity of the area between the line and the plot's bottom (none when absent). */
  fill?: number;
  /** The line is broken before each point flagged here (a wrapping phase). */
  breakBefore?: ArrayLike<boolean> | null;
  /** A filled band of ± `spread` around the values, in its own colour; width 0 draws the band alone. */
  band?: { spread: ArrayLike<number>; color: string } | null;
}

export interface PlotAxes {
  xMin: number;
  xMax: number;
  xLog: boolean;
  yMin: number;
  yMax: number;
  yStep?: number;
  yAuto?: boolean;
  reset?: boolean;
}

export interface PlotCursor {
  x: number;
  y: number;
  inside: boolean;
  traces: Array<{ id: string; label: string; color: string; x: number; value: number }>;
}

export interface WorkspacePlotProps {
  view: string;
  /** The language the axis numbers are written in (the page's language unless said). */
  language?: string;
  traces: readonly PlotTrace[];
  axes: PlotAxes;
  onAxesChange?: (axes: PlotAxes) => void;
  targetCurve?: { freq: ArrayLike<number>; values: ArrayLike<number> } | null;
  bands?: ReadonlyArray<{ from: number; to: number; color?: string }>;
  annotations?: ReadonlyArray<{ x: number; color?: string; dash?: number[] }>;
  markers?: { a: number | null; b: number | null };
  markerMode?: boolean;
  onMarker?: (markers: { a: number | null; b: number | null }) => void;
  focusedTraceId?: string | null;
  showGrid?: boolean;
  height?: number;
  fill?: boolean;
  lineWidth?: number;
  onCursor?: (cursor: PlotCursor | null) => void;
  emptyHint?: string;
  /**
   * A bare plot: 10 px side and 12 px top and bottom insets, no frame, grid or
   * tick labels (small previews); `xLabels` then marks the frequencies it names.
   */
  bare?: boolean;
  /** Labelled vertical lines of a bare plot; the first and last labels align to the plot's edges. */
  xLabels?: ReadonlyArray<{ value: number; label: string }>;
  /** Accessible name of the plot. */
  label?: string;
  testId?: string;
  /**
   * "live": the live spectrum's look on a dark ground (grey grid and labels,
   * the live spectrum's font) whatever the theme.
   */
  variant?: 'live';
  /** Insets of the plot area in CSS pixels (the plot's own margins when absent). */
  margin?: Readonly<Margin>;
  /** The theme's plot ground fills the whole canvas instead of the shaded plot area. */
  ground?: boolean;
  /** Grid lines and labels of the view's own, instead of the computed ticks. */
  ticks?: (axes: PlotAxes) => { x: Ticks; y: Ticks };
  /** Unit captions: x at the bottom right, y turned along the left edge. */
  units?: { x: string; y: string };
  /**
   * Numbered markers, each a line in the theme's marker colour of its slot
   * with its label at the top; neighbours in x order are joined by a dashed
   * line labelled with `distance` of their x values.
   */
  numberedMarkers?: {
    markers: ReadonlyArray<{ x: number; slot: number; label: string }>;
    distance: (dx: number) => string;
  };
  /** A right click inside the plot area at this x value (the context menu is suppressed). */
  onAddMarker?: (x: number) => void;
  /** Shift-drag draws a selection rectangle that becomes the axes (more than 10 px either way). */
  selectionZoom?: boolean;
  /** Replaces the wheel zoom: the new axes for a wheel step at the value under the pointer. */
  wheelZoom?: (axes: PlotAxes, at: { x: number; y: number }, deltaY: number) => PlotAxes;
  /** The cursor read-out drawn in a box beside the cursor (none when absent). */
  cursorText?: (x: number, y: number) => string;
}

export interface Margin {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/** A selection rectangle by its two corners in CSS pixels. */
export interface PlotSelection {
  a: { x: number; y: number };
  b: { x: number; y: number };
}

export const PLOT_MARGIN = Object.freeze({ left: 58, right: 16, top: 12, bottom: 32 });
export const BARE_MARGIN = Object.freeze({ left: 10, right: 10, top: 12, bottom: 12 });

interface Theme {
  muted: string;
  text: string;
  grid: string;
  gridStrong: string;
  accent: string;
  surface: string;
  font: string;
  /** The plot ground, the six marker colours, the selection and read-out box colours. */
  ground?: string;
  markers?: readonly string[];
  selectionFill?: string;
  selectionBorder?: string;
  overlay?: string;
}

const MARKER_FALLBACK = ['#ff4444', '#44ff44', '#4488ff', '#ffaa00', '#ff44ff', '#44ffff'] as const;

/** The live spectrum's look: dark ground, grey grid and labels. */
export const LIVE_PLOT_THEME: Readonly<Theme & { ground: string }> = Object.freeze({
  muted: '#888',
  text: '#888',
  grid: '#222',
  gridStrong: '#2c2c2c',
  accent: '#ff8451',
  surface: '#0a0a0a',
  font: "'Futura PT', 'Century Gothic', sans-serif",
  ground: '#0a0a0a',
});

/** The theme's colours from the document's CSS variables, with the plot's defaults. */
export function plotTheme(el: Element | null): Theme {
  const css = el && typeof getComputedStyle === 'function' ? getComputedStyle(el) : null;
  const read = (name: string, fallback: string) => css?.getPropertyValue(name).trim() || fallback;
  const graph = graphTheme(el);
  return {
    ground: graph.ground,
    markers: MARKER_FALLBACK.map((_, k) => graph.marker(k)),
    selectionFill: graph.selectionFill,
    selectionBorder: graph.selectionBorder,
    overlay: graph.overlayGround('rgba(0,0,0,0.75)'),
    muted: read('--zuno-text-muted', 'currentColor'),
    text: read('--zuno-text', 'currentColor'),
    grid: read('--zuno-border-medium', 'rgba(255,255,255,0.15)'),
    gridStrong: read('--zuno-border-strong', 'rgba(255,255,255,0.28)'),
    accent: read('--zuno-accent', '#ff8451'),
    surface: read('--zuno-surface', 'transparent'),
    font: read('--zuno-font', 'sans-serif'),
  };
}

export interface PlotArea {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

const areaOf = (width: number, height: number, bare = false, margin?: Readonly<Margin>): PlotArea => {
  const m = bare ? BARE_MARGIN : (margin ?? PLOT_MARGIN);
  const room = bare ? 4 : 40;
  return {
    left: m.left,
    top: m.top,
    right: Math.max(m.left + room, width - m.right),
    bottom: Math.max(m.top + room, height - m.bottom),
  };
};

const scalesOf = (axes: PlotAxes, a: PlotArea): { x: AxisScale; y: AxisScale } => ({
  x: axisScale({ min: axes.xMin, max: axes.xMax, log: axes.xLog, pxMin: a.left, pxMax: a.right }),
  y: axisScale({ min: axes.yMin, max: axes.yMax, log: false, pxMin: a.bottom, pxMax: a.top }),
});

const half = (v: number) => Math.round(v) + 0.5;

/** Draws one frame of the plot onto a context already scaled to CSS pixels. */
export function drawPlot(
  ctx: CanvasRenderingContext2D,
  size: { width: number; height: number },
  p: WorkspacePlotProps,
  theme: Theme,
  cursor: { x: number; y: number } | null,
  selection: PlotSelection | null = null,
): void {
  const { width, height } = size;
  const a = areaOf(width, height, p.bare, p.margin);
  const { x, y } = scalesOf(p.axes, a);
  if (p.bare) {
    drawBare(ctx, size, p, theme, a, x, y);
    return;
  }
  const timeView = (TIME_VIEWS as readonly string[]).includes(p.view);
  const local = (text: string) => localizeDecimals(text, p.language ?? 'en');
  ctx.clearRect(0, 0, width, height);
  if (p.variant === 'live') {
    theme = LIVE_PLOT_THEME;
    ctx.fillStyle = LIVE_PLOT_THEME.ground;
    ctx.fillRect(0, 0, width, height);
  } else if (p.ground) {
    ctx.fillStyle = theme.ground ?? '#0a0a1a';
    ctx.fillRect(0, 0, width, height);
  } else {
    const bg = ctx.createLinearGradient(0, a.top, 0, a.bottom);
    bg.addColorStop(0, 'rgba(255,255,255,0.035)');
    bg.addColorStop(1, 'rgba(0,0,0,0.14)');
    ctx.fillStyle = bg;
    ctx.fillRect(a.left, a.top, a.right - a.left, a.bottom - a.top);
  }
  const own = p.ticks?.(p.axes);
  const xt = own?.x ?? axisTicks({ min: x.min, max: x.max, log: p.axes.xLog, pxSpan: a.right - a.left });
  const yt = own?.y ?? axisTicks({ min: y.min, max: y.max, log: false, pxSpan: a.bottom - a.top, step: p.axes.yStep });
  const vline = (px: number) => {
    ctx.beginPath();
    ctx.moveTo(half(px), a.top);
    ctx.lineTo(half(px), a.bottom);
    ctx.stroke();
  };
  const hline = (py: number) => {
    ctx.beginPath();
    ctx.moveTo(a.left, half(py));
    ctx.lineTo(a.right, half(py));
    ctx.stroke();
  };
  ctx.lineWidth = 1;
  if (p.showGrid !== false) {
    ctx.strokeStyle = theme.grid;
    ctx.globalAlpha = 0.45;
    for (const v of xt.minor) vline(x.toPx(v));
    ctx.globalAlpha = 1;
    ctx.strokeStyle = theme.gridStrong;
    for (const t of xt.major) vline(x.toPx(t.value));
    for (const t of yt.major) hline(y.toPx(t.value));
    if (y.min <= 0 && y.max >= 0) {
      ctx.strokeStyle = theme.text;
      ctx.globalAlpha = 0.35;
      hline(y.toPx(0));
      ctx.globalAlpha = 1;
    }
  }
  ctx.strokeStyle = theme.gridStrong;
  ctx.strokeRect(half(a.left), half(a.top), Math.round(a.right - a.left), Math.round(a.bottom - a.top));
  for (const b of p.bands ?? []) {
    if (!(b.to > b.from)) continue;
    const l = Math.max(a.left, Math.min(a.right, x.toPx(b.from)));
    const r = Math.max(a.left, Math.min(a.right, x.toPx(b.to)));
    ctx.fillStyle = b.color ?? theme.text;
    ctx.globalAlpha = 0.1;
    ctx.fillRect(l, a.top, r - l, a.bottom - a.top);
    ctx.globalAlpha = 1;
  }
  for (const n of p.annotations ?? []) {
    if (!Number.isFinite(n.x)) continue;
    const px = x.toPx(n.x);
    if (px < a.left || px > a.right) continue;
    ctx.strokeStyle = n.color ?? theme.accent;
    ctx.globalAlpha = 0.55;
    ctx.setLineDash(n.dash ?? [4, 4]);
    vline(px);
    ctx.setLineDash([]);
    ctx.globalAlpha = 1;
  }
  ctx.save();
  ctx.beginPath();
  ctx.rect(a.left, a.top, a.right - a.left, a.bottom - a.top);
  ctx.clip();
  const path = (pts: number[]) => {
    ctx.beginPath();
    ctx.moveTo(pts[0], pts[1]);
    for (let i = 2; i < pts.length; i += 2) ctx.lineTo(pts[i], pts[i + 1]);
    ctx.stroke();
  };
  if (p.targetCurve) {
    const pts = decimateTrace(p.targetCurve.freq, p.targetCurve.values, x, y);
    if (pts.length >= 4) {
      ctx.strokeStyle = theme.text;
      ctx.globalAlpha = 0.5;
      ctx.setLineDash([7, 5]);
      ctx.lineWidth = 1.5;
      path(pts);
      ctx.setLineDash([]);
      ctx.globalAlpha = 1;
    }
  }
  const ordered = [...p.traces];
  const fi = ordered.findIndex((t) => t.id === p.focusedTraceId);
  if (fi >= 0) ordered.push(...ordered.splice(fi, 1));
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  for (const t of ordered) {
    const xs = timeView ? t.time : t.freq;
    const values = t.values;
    if (!xs || !values) continue;
    if (t.band) fillSpread(ctx, xs, values, t.band, x, y);
    if (t.width === 0) continue;
    const pieces = traceSegments(Math.min(xs.length, values.length), t.breakBefore).map(([from, to]) =>
      decimateTrace(slice(xs, from, to), slice(values, from, to), x, y),
    );
    if (!pieces.some((pts) => pts.length >= 4)) continue;
    const focused = t.id === p.focusedTraceId;
    ctx.strokeStyle = t.color;
    ctx.globalAlpha = t.alpha ?? 1;
    ctx.setLineDash(t.dash ?? []);
    ctx.lineWidth = (t.width ?? p.lineWidth ?? 2) + (focused ? 0.6 : 0);
    ctx.shadowColor = focused ? t.color : 'transparent';
    ctx.shadowBlur = focused ? 9 : 0;
    for (const pts of pieces) if (pts.length >= 4) path(pts);
    ctx.shadowBlur = 0;
    if (t.fill) for (const pts of pieces) if (pts.length >= 4) fillBelow(ctx, pts, a.bottom, t.color, t.fill);
    ctx.setLineDash([]);
    ctx.globalAlpha = 1;
  }
  const m = p.markers;
  if (m) {
    ctx.fillStyle = theme.accent;
    if (m.a !== null && m.b !== null) {
      const l = x.toPx(Math.min(m.a, m.b));
      const r = x.toPx(Math.max(m.a, m.b));
      ctx.globalAlpha = 0.1;
      ctx.fillRect(l, a.top, r - l, a.bottom - a.top);
      ctx.globalAlpha = 1;
    }
    for (const [letter, v] of [
      ['A', m.a],
      ['B', m.b],
    ] as const) {
      if (v === null || !Number.isFinite(v)) continue;
      const px = x.toPx(v);
      ctx.strokeStyle = theme.accent;
      ctx.lineWidth = 1.5;
      vline(px);
      ctx.beginPath();
      ctx.arc(px, a.top + 7, 7, 0, 2 * Math.PI);
      ctx.fill();
      ctx.fillStyle = theme.surface === 'transparent' ? '#000' : theme.surface;
      ctx.font = `bold 9px ${theme.font}`;
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText(letter, px, a.top + 7);
      ctx.fillStyle = theme.accent;
    }
  }
  if (p.numberedMarkers) drawNumberedMarkers(ctx, p.numberedMarkers, theme, a, x);
  if (selection) {
    const l = Math.min(selection.a.x, selection.b.x);
    const t = Math.min(selection.a.y, selection.b.y);
    const w = Math.abs(selection.b.x - selection.a.x);
    const h = Math.abs(selection.b.y - selection.a.y);
    ctx.fillStyle = theme.selectionFill ?? 'rgba(81, 180, 255, 0.12)';
    ctx.strokeStyle = theme.selectionBorder ?? 'rgba(81, 180, 255, 0.6)';
    ctx.lineWidth = 1;
    ctx.setLineDash([4, 3]);
    ctx.fillRect(l, t, w, h);
    ctx.strokeRect(l, t, w, h);
    ctx.setLineDash([]);
  }
  const cursorInside =
    !selection && cursor && cursor.x >= a.left && cursor.x <= a.right && cursor.y >= a.top && cursor.y <= a.bottom;
  if (cursor && cursorInside) {
    ctx.strokeStyle = theme.text;
    ctx.globalAlpha = 0.35;
    ctx.lineWidth = 1;
    ctx.setLineDash([3, 3]);
    vline(cursor.x);
    hline(cursor.y);
    ctx.setLineDash([]);
    ctx.globalAlpha = 1;
    if (p.cursorText) drawReadout(ctx, p.cursorText(x.fromPx(cursor.x), y.fromPx(cursor.y)), cursor, theme, a);
  }
  ctx.restore();
  ctx.fillStyle = theme.muted;
  ctx.font = `11px ${theme.font}`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'top';
  for (const t of xt.major)
    ctx.fillText(local(timeView || own ? t.label : formatFrequency(t.value)), x.toPx(t.value), a.bottom + 6);
  ctx.textAlign = 'right';
  ctx.textBaseline = 'middle';
  for (const t of yt.major) ctx.fillText(local(t.label), a.left - 6, y.toPx(t.value));
  if (p.units) {
    ctx.font = `10px ${theme.font}`;
    ctx.textAlign = 'right';
    ctx.textBaseline = 'bottom';
    ctx.fillText(p.units.x, a.right, height - 2);
    ctx.save();
    ctx.translate(10, (a.top + a.bottom) / 2);
    ctx.rotate(-Math.PI / 2);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(p.units.y, 0, 0);
    ctx.restore();
  }
  if (!p.traces.length && p.emptyHint) {
    ctx.textAlign = 'center';
    ctx.fillText(p.emptyHint, (a.left + a.right) / 2, (a.top + a.bottom) / 2);
  }
}

/** Numbered markers: their lines and labels at the top, and the distances between neighbours. */
function drawNumberedMarkers(
  ctx: CanvasRenderingContext2D,
  numbered: NonNullable<WorkspacePlotProps['numberedMarkers']>,
  theme: Theme,
  a: PlotArea,
  x: AxisScale,
) {
  const colours = theme.markers ?? MARKER_FALLBACK;
  ctx.font = `10px ${theme.font}`;
  ctx.textBaseline = 'top';
  ctx.lineWidth = 1.5;
  for (const m of numbered.markers) {
    const px = x.toPx(m.x);
    const colour = colours[m.slot % colours.length];
    ctx.strokeStyle = colour;
    ctx.beginPath();
    ctx.moveTo(half(px), a.top);
    ctx.lineTo(half(px), a.bottom);
    ctx.stroke();
    ctx.fillStyle = colour;
    ctx.textAlign = 'left';
    const w = ctx.measureText(m.label).width;
    ctx.fillText(m.label, Math.min(a.right - w - 2, Math.max(a.left + 2, px + 4)), a.top + 3);
  }
  const sorted = [...numbered.markers].sort((p, q) => p.x - q.x);
  ctx.lineWidth = 1;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'bottom';
  for (let i = 0; i + 1 < sorted.length; i++) {
    const l = x.toPx(sorted[i].x);
    const r = x.toPx(sorted[i + 1].x);
    const py = a.bottom - 16 - 16 * i;
    ctx.strokeStyle = theme.text;
    ctx.globalAlpha = 0.6;
    ctx.setLineDash([2, 2]);
    ctx.beginPath();
    ctx.moveTo(l, py);
    ctx.lineTo(r, py);
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.globalAlpha = 0.85;
    ctx.fillStyle = theme.text;
    ctx.fillText(numbered.distance(sorted[i + 1].x - sorted[i].x), (l + r) / 2, py - 2);
    ctx.globalAlpha = 1;
  }
}

/** The cursor read-out: a box 10 px beside the cursor, flipped to stay inside the plot area. */
function drawReadout(
  ctx: CanvasRenderingContext2D,
  text: string,
  cursor: { x: number; y: number },
  theme: Theme,
  a: PlotArea,
) {
  ctx.font = `10px ${theme.font}`;
  const w = ctx.measureText(text).width + 8;
  let bx = cursor.x + 10;
  let by = cursor.y - 10 - 18;
  if (bx + w > a.right) bx = cursor.x - 10 - w;
  if (by < a.top) by = cursor.y + 10;
  ctx.fillStyle = theme.overlay ?? 'rgba(0,0,0,0.75)';
  ctx.fillRect(bx, by, w, 18);
  ctx.fillStyle = theme.text;
  ctx.textAlign = 'left';
  ctx.textBaseline = 'middle';
  ctx.fillText(text, bx + 4, by + 9);
}

const slice = (v: ArrayLike<number>, from: number, to: number): ArrayLike<number> =>
  from === 0 && to === v.length ? v : Array.prototype.slice.call(v, from, to);

/** The band between values + spread and values − spread (points where both are finite). */
function fillSpread(
  ctx: CanvasRenderingContext2D,
  xs: ArrayLike<number>,
  values: ArrayLike<number>,
  band: { spread: ArrayLike<number>; color: string },
  x: AxisScale,
  y: AxisScale,
) {
  const n = Math.min(xs.length, values.length, band.spread.length);
  const fx: number[] = [];
  const top: number[] = [];
  const bottom: number[] = [];
  for (let i = 0; i < n; i++) {
    const s = band.spread[i];
    if (!Number.isFinite(s) || !Number.isFinite(values[i])) continue;
    fx.push(xs[i]);
    top.push(values[i] + s);
    bottom.push(values[i] - s);
  }
  const upper = decimateTrace(fx, top, x, y);
  const lower = decimateTrace(fx, bottom, x, y);
  if (upper.length < 4 || lower.length < 4) return;
  ctx.beginPath();
  ctx.moveTo(upper[0], upper[1]);
  for (let i = 2; i < upper.length; i += 2) ctx.lineTo(upper[i], upper[i + 1]);
  for (let i = lower.length - 2; i >= 0; i -= 2) ctx.lineTo(lower[i], lower[i + 1]);
  ctx.closePath();
  ctx.fillStyle = band.color;
  ctx.fill();
}

/** The area between a drawn line and the plot's bottom. */
function fillBelow(ctx: CanvasRenderingContext2D, pts: number[], bottom: number, color: string, alpha: number) {
  ctx.beginPath();
  ctx.moveTo(pts[0], pts[1]);
  for (let i = 2; i < pts.length; i += 2) ctx.lineTo(pts[i], pts[i + 1]);
  ctx.lineTo(pts[pts.length - 2], bottom);
  ctx.lineTo(pts[0], bottom);
  ctx.closePath();
  ctx.globalAlpha = alpha;
  ctx.fillStyle = color;
  ctx.fill();
  ctx.globalAlpha = 1;
}

/** A bare plot: the labelled lines, then the traces (with their areas), nothing else. */
function drawBare(
  ctx: CanvasRenderingContext2D,
  size: { width: number; height: number },
  p: WorkspacePlotProps,
  theme: Theme,
  a: PlotArea,
  x: AxisScale,
  y: AxisScale,
) {
  ctx.clearRect(0, 0, size.width, size.height);
  const labels = p.xLabels ?? [];
  ctx.lineWidth = 1;
  ctx.font = `10px ${theme.font}`;
  ctx.textBaseline = 'alphabetic';
  labels.forEach((l, i) => {
    const px = x.toPx(l.value);
    ctx.strokeStyle = theme.grid;
    ctx.beginPath();
    ctx.moveTo(half(px), a.top);
    ctx.lineTo(half(px), a.bottom);
    ctx.stroke();
    ctx.fillStyle = theme.muted;
    ctx.textAlign = i === 0 ? 'left' : i === labels.length - 1 ? 'right' : 'center';
    ctx.fillText(l.label, px, size.height - 1);
  });
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  for (const t of p.traces) {
    if (!t.freq || !t.values) continue;
    const pts = decimateTrace(t.freq, t.values, x, y);
    if (pts.length < 4) continue;
    ctx.strokeStyle = t.color;
    ctx.globalAlpha = t.alpha ?? 1;
    ctx.lineWidth = t.width ?? p.lineWidth ?? 2;
    ctx.beginPath();
    ctx.moveTo(pts[0], pts[1]);
    for (let i = 2; i < pts.length; i += 2) ctx.lineTo(pts[i], pts[i + 1]);
    ctx.stroke();
    ctx.globalAlpha = 1;
    if (t.fill) fillBelow(ctx, pts, a.bottom, t.color, t.fill);
  }
}

/**
 * The axes of a selection rectangle (corners in CSS pixels, clamped to the
 * plot area), or null when it is 10 px or less wide or high.
 */
export function selectionAxes(
  from: { x: number; y: number },
  to: { x: number; y: number },
  axes: PlotAxes,
  a: PlotArea,
): PlotAxes | null {
  const cx = (v: number) => Math.min(a.right, Math.max(a.left, v));
  const cy = (v: number) => Math.min(a.bottom, Math.max(a.top, v));
  const [x1, x2] = [cx(from.x), cx(to.x)].sort((p, q) => p - q);
  const [y1, y2] = [cy(from.y), cy(to.y)].sort((p, q) => p - q);
  if (x2 - x1 <= 10 || y2 - y1 <= 10) return null;
  const { x, y } = scalesOf(axes, a);
  return { ...axes, xMin: x.fromPx(x1), xMax: x.fromPx(x2), yMin: y.fromPx(y2), yMax: y.fromPx(y1), yAuto: false };
}

/** The plot area of a plot this size (CSS pixels). */
export const plotArea = areaOf;

/** The cursor read-out: each trace's value at the point nearest the cursor's x. */
export function cursorReadout(traces: readonly PlotTrace[], view: string, xValue: number): PlotCursor['traces'] {
  const timeView = (TIME_VIEWS as readonly string[]).includes(view);
  return traces.flatMap((t) => {
    const xs = timeView ? t.time : t.freq;
    if (!xs || !t.values) return [];
    const i = nearestIndex(xs, xValue);
    return i < 0 ? [] : [{ id: t.id, label: t.label, color: t.color, x: xs[i], value: t.values[i] }];
  });
}

export function WorkspacePlot(props: WorkspacePlotProps) {
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [size, setSize] = useState({ width: 240, height: props.height ?? 380 });
  const [cursor, setCursor] = useState<{ x: number; y: number } | null>(null);
  const [selection, setSelection] = useState<PlotSelection | null>(null);
  const [, setThemeTick] = useState(0);
  const drag = useRef<{ x: number; y: number; axes: PlotAxes; select: boolean } | null>(null);
  const { fill, height = 380 } = props;
  const { i18n } = useTranslation();
  const language = props.language ?? i18n.language;

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => {
      const r = el.getBoundingClientRect();
      setSize({ width: Math.max(props.bare ? 40 : 240, r.width), height: fill ? Math.max(180, r.height) : height });
    };
    measure();
    if (typeof ResizeObserver !== 'function') return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [fill, height, props.bare]);

  useEffect(() => watchTheme(() => setThemeTick((n) => n + 1)), []);

  useEffect(() => {
    const c = canvas.current;
    const ctx = c?.getContext('2d');
    if (!c || !ctx) return;
    const dpr = Math.min(2.5, typeof window !== 'undefined' ? window.devicePixelRatio || 1 : 1);
    const width = Math.round(size.width * dpr);
    const height = Math.round(size.height * dpr);
    // Setting a canvas's size throws its pixels away and makes new ones: only
    // when the size changed. Otherwise the drawing starts from the state it
    // was saved in before the last one, and clears what was drawn.
    if (c.width !== width || c.height !== height) {
      c.width = width;
      c.height = height;
    } else {
      ctx.restore();
    }
    ctx.save();
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    drawPlot(ctx, size, { ...props, language }, plotTheme(c), cursor, selection);
  });

  const pointer = useCallback(
    (e: React.PointerEvent | React.MouseEvent) => {
      const r = canvas.current!.getBoundingClientRect();
      const px = e.clientX - r.left;
      const py = e.clientY - r.top;
      const a = areaOf(size.width, size.height, props.bare, props.margin);
      return { px, py, a, inside: px >= a.left && px <= a.right && py >= a.top && py <= a.bottom };
    },
    [size, props.bare, props.margin],
  );

  const onMove = (e: React.PointerEvent) => {
    const { px, py, a, inside } = pointer(e);
    const d = drag.current;
    if (d?.select) {
      setSelection({ a: { x: d.x, y: d.y }, b: { x: px, y: py } });
      return;
    }
    if (d && props.onAxesChange) {
      const [xMin, xMax] = panRange(d.axes.xMin, d.axes.xMax, px - d.x, a.right - a.left, d.axes.xLog);
      const dy = ((py - d.y) / (a.bottom - a.top)) * (d.axes.yMax - d.axes.yMin);
      props.onAxesChange({ ...d.axes, xMin, xMax, yMin: d.axes.yMin + dy, yMax: d.axes.yMax + dy, yAuto: false });
      return;
    }
    setCursor({ x: px, y: py });
    if (props.onCursor) {
      const { x, y } = scalesOf(props.axes, a);
      const xv = x.fromPx(px);
      props.onCursor({ x: xv, y: y.fromPx(py), inside, traces: cursorReadout(props.traces, props.view, xv) });
    }
  };

  const onDown = (e: React.PointerEvent) => {
    const { px, py, a, inside } = pointer(e);
    if (!inside) return;
    if (props.markerMode && props.onMarker) {
      const v = scalesOf(props.axes, a).x.fromPx(px);
      const m = props.markers ?? { a: null, b: null };
      props.onMarker(m.a === null || m.b !== null ? { a: v, b: null } : { a: m.a, b: v });
      return;
    }
    if (e.button !== 0) return;
    drag.current = { x: px, y: py, axes: props.axes, select: !!props.selectionZoom && e.shiftKey };
    (e.target as Element).setPointerCapture?.(e.pointerId);
  };

  const onUp = (e: React.PointerEvent) => {
    const d = drag.current;
    drag.current = null;
    setSelection(null);
    if (!d?.select || !props.onAxesChange) return;
    const { px, py, a } = pointer(e);
    const next = selectionAxes({ x: d.x, y: d.y }, { x: px, y: py }, d.axes, a);
    if (next) props.onAxesChange(next);
  };

  const onContextMenu = (e: React.MouseEvent) => {
    if (!props.onAddMarker) return;
    e.preventDefault();
    const { px, a, inside } = pointer(e);
    if (inside) props.onAddMarker(scalesOf(props.axes, a).x.fromPx(px));
  };

  const { axes, onAxesChange, wheelZoom, bare, margin } = props;
  useEffect(() => {
    // Wheel zoom needs a non-passive listener so that the page does not scroll under the plot.
    const c = canvas.current;
    if (!c || !onAxesChange) return;
    const onWheel = (e: WheelEvent) => {
      const r = c.getBoundingClientRect();
      const px = e.clientX - r.left;
      const py = e.clientY - r.top;
      const a = areaOf(size.width, size.height, bare, margin);
      if (px < a.left || px > a.right || py < a.top || py > a.bottom) return;
      e.preventDefault();
      const { x, y } = scalesOf(axes, a);
      if (wheelZoom) {
        onAxesChange(wheelZoom(axes, { x: x.fromPx(px), y: y.fromPx(py) }, e.deltaY));
        return;
      }
      const factor = e.deltaY < 0 ? 0.82 : 1 / 0.82;
      if (e.shiftKey) {
        const v = y.fromPx(py);
        onAxesChange({ ...axes, yMin: v + (axes.yMin - v) * factor, yMax: v + (axes.yMax - v) * factor, yAuto: false });
      } else {
        const [xMin, xMax] = zoomRange(axes.xMin, axes.xMax, x.fromPx(px), factor, axes.xLog);
        onAxesChange({ ...axes, xMin, xMax });
      }
    };
    c.addEventListener('wheel', onWheel, { passive: false });
    return () => c.removeEventListener('wheel', onWheel);
  }, [axes, onAxesChange, bare, margin, wheelZoom, size]);

  return (
    <div
      ref={box}
      className="workspace-plot"
      data-testid={props.testId}
      style={{ position: 'relative', width: '100%', height: fill ? '100%' : height }}
    >
      <canvas
        ref={canvas}
        role="img"
        aria-label={props.label}
        style={{ width: size.width, height: size.height, display: 'block', touchAction: 'none' }}
        onPointerMove={onMove}
        onPointerDown={onDown}
        onPointerUp={onUp}
        onContextMenu={onContextMenu}
        onPointerLeave={() => {
          drag.current = null;
          setSelection(null);
          setCursor(null);
          props.onCursor?.(null);
        }}
        onDoubleClick={() => props.onAxesChange?.({ ...props.axes, reset: true })}
      />
    </div>
  );
}
