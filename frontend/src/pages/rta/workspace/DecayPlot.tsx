/**
 * The decay views of one record on a canvas of their own: the slices of the
 * waterfall (time after the peak) or of the burst decay (cycles of each
 * frequency) as a 3D stack receding to the upper right, or as a spectrogram
 * with a colour bar and a read-out of frequency, position and level. It
 * follows the theme's colours, draws at the screen's pixel density, zooms
 * the frequency axis with the wheel about the pointer and resets its axes on
 * a double click.
 */
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { watchTheme } from '@/styles';
import type { MeasurementRecord, PlotSeries, WorkspaceStore } from '@/measurement';
import { plotSeries } from '@/measurement';
import {
  axisScale,
  axisTicks,
  fadeColor,
  formatDb,
  formatFixed,
  formatHz,
  heatColor,
  plotArea,
  plotTheme,
  zoomRange,
  type AxisScale,
  type PlotArea,
} from '@/ui';
import {
  cellEdges,
  decaySlices,
  depthLabelIndexes,
  spectrogramColour,
  spectrogramReadout,
  spectrogramScales,
  stackGeometry,
  type DecaySlices,
} from './decayView';

type Theme = ReturnType<typeof plotTheme>;
interface Axes {
  xMin: number;
  xMax: number;
  yMin: number;
  yMax: number;
  yStep?: number;
}

/** Room on the right of the spectrogram for its colour bar and labels. */
const COLOUR_BAR = 64;
/** Room on the right of the 3D stack for its depth labels. */
const DEPTH_LABELS = 56;
const half = (v: number) => Math.round(v) + 0.5;

/** A frequency tick label in the language: "2,5k" in German. */
const freqLabel = (hz: number, lang: string) =>
  hz >= 1000
    ? `${formatFixed(hz / 1000, Number.isInteger(hz / 1000) ? 0 : 1, lang)}k`
    : formatFixed(hz, Number.isInteger(hz) ? 0 : 1, lang);

/** A slice's position as its label: "4,5 ms" or "3 cyc". */
export function positionText(position: number, unit: 'ms' | 'cycles', lang: string, cycles: (n: string) => string) {
  return unit === 'cycles'
    ? cycles(formatFixed(position, Number.isInteger(position) ? 0 : 1, lang))
    : `${formatFixed(position, 1, lang)} ms`;
}

function frame(ctx: CanvasRenderingContext2D, a: PlotArea, theme: Theme) {
  ctx.strokeStyle = theme.gridStrong;
  ctx.lineWidth = 1;
  ctx.strokeRect(half(a.left), half(a.top), Math.round(a.right - a.left), Math.round(a.bottom - a.top));
}

function xLabels(ctx: CanvasRenderingContext2D, x: AxisScale, a: PlotArea, theme: Theme, lang: string, grid: boolean) {
  const ticks = axisTicks({ min: x.min, max: x.max, log: true, pxSpan: a.right - a.left });
  ctx.strokeStyle = theme.grid;
  ctx.lineWidth = 1;
  if (grid)
    for (const t of ticks.major) {
      ctx.beginPath();
      ctx.moveTo(half(x.toPx(t.value)), a.top);
      ctx.lineTo(half(x.toPx(t.value)), a.bottom);
      ctx.stroke();
    }
  ctx.fillStyle = theme.muted;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'top';
  for (const t of ticks.major) ctx.fillText(freqLabel(t.value, lang), x.toPx(t.value), a.bottom + 6);
}

function yLabels(
  ctx: CanvasRenderingContext2D,
  y: AxisScale,
  a: PlotArea,
  theme: Theme,
  label: (v: number) => string,
  grid: boolean,
  step?: number,
) {
  const ticks = axisTicks({ min: y.min, max: y.max, log: false, pxSpan: a.bottom - a.top, step });
  ctx.strokeStyle = theme.grid;
  if (grid)
    for (const t of ticks.major) {
      ctx.beginPath();
      ctx.moveTo(a.left, half(y.toPx(t.value)));
      ctx.lineTo(a.right, half(y.toPx(t.value)));
      ctx.stroke();
    }
  ctx.fillStyle = theme.muted;
  ctx.textAlign = 'right';
  ctx.textBaseline = 'middle';
  for (const t of ticks.major) ctx.fillText(label(t.value), a.left - 6, y.toPx(t.value));
}

/** The 3D stack's box: the plot area less the room of the depth labels on the right. */
export const stackArea = (full: PlotArea): PlotArea => ({
  ...full,
  right: Math.max(full.left + 40, full.right - DEPTH_LABELS),
});

/** The 3D stack: slices from the back to the front, each filled with the ground so it hides the ones behind. */
export function drawStack(
  ctx: CanvasRenderingContext2D,
  size: { width: number; height: number },
  slices: DecaySlices,
  axes: Axes,
  o: { theme: Theme; colour: string; lineWidth: number; grid: boolean; lang: string; position(i: number): string },
): void {
  const { theme } = o;
  ctx.clearRect(0, 0, size.width, size.height);
  ctx.fillStyle = theme.ground ?? '#0a0a1a';
  ctx.fillRect(0, 0, size.width, size.height);
  ctx.font = `11px ${theme.font}`;
  const g = stackGeometry(stackArea(plotArea(size.width, size.height)));
  const f = g.front;
  const x = axisScale({ min: axes.xMin, max: axes.xMax, log: true, pxMin: f.left, pxMax: f.right });
  const y = axisScale({ min: axes.yMin, max: axes.yMax, log: false, pxMin: f.bottom, pxMax: f.top });
  // the floor and the back wall of the box
  const back = g.offset(1);
  ctx.strokeStyle = theme.grid;
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (const [px, py] of [
    [f.left, f.bottom],
    [f.right, f.bottom],
    [f.left, f.top],
    [f.right, f.top],
  ]) {
    ctx.moveTo(px, py);
    ctx.lineTo(px + back.dx, py + back.dy);
  }
  ctx.stroke();
  ctx.strokeRect(f.left + back.dx, f.top + back.dy, f.right - f.left, f.bottom - f.top);
  xLabels(ctx, x, f, theme, o.lang, o.grid);
  yLabels(ctx, y, f, theme, (v) => formatFixed(v, 0, o.lang), o.grid, axes.yStep);
  const count = slices.slicesDb.length;
  const lo = axes.yMin;
  const hi = axes.yMax;
  for (let i = count - 1; i >= 0; i--) {
    const depth = count > 1 ? i / (count - 1) : 0;
    const { dx, dy } = g.offset(depth);
    const pts: number[] = [];
    slices.freq.forEach((hz, k) => {
      if (hz < axes.xMin || hz > axes.xMax) return;
      const v = slices.slicesDb[i][k];
      if (!Number.isFinite(v)) return;
      pts.push(x.toPx(hz) + dx, y.toPx(Math.min(hi, Math.max(lo, v))) + dy);
    });
    if (pts.length < 4) continue;
    const base = y.toPx(lo) + dy;
    ctx.beginPath();
    ctx.moveTo(pts[0], base);
    for (let p = 0; p < pts.length; p += 2) ctx.lineTo(pts[p], pts[p + 1]);
    ctx.lineTo(pts[pts.length - 2], base);
    ctx.closePath();
    ctx.globalAlpha = 0.92;
    ctx.fillStyle = theme.ground ?? '#0a0a1a';
    ctx.fill();
    ctx.globalAlpha = 1;
    ctx.beginPath();
    ctx.moveTo(pts[0], pts[1]);
    for (let p = 2; p < pts.length; p += 2) ctx.lineTo(pts[p], pts[p + 1]);
    ctx.strokeStyle = fadeColor(o.colour, depth * 0.8);
    ctx.lineWidth = i === 0 ? o.lineWidth : Math.max(1, o.lineWidth * 0.75);
    ctx.lineJoin = 'round';
    ctx.stroke();
  }
  frame(ctx, f, theme);
  // depth labels along the right edge of the floor
  ctx.fillStyle = theme.muted;
  ctx.textAlign = 'left';
  ctx.textBaseline = 'middle';
  for (const i of depthLabelIndexes(count)) {
    const { dx, dy } = g.offset(count > 1 ? i / (count - 1) : 0);
    ctx.fillText(o.position(i), f.right + dx + 4, f.bottom + dy);
  }
}

/** The spectrogram's cells: the plot area less the room of the colour bar. */
export const spectrogramArea = (full: PlotArea): PlotArea => ({
  ...full,
  right: Math.max(full.left + 40, full.right - COLOUR_BAR),
});

/** The spectrogram: a cell per frequency and slice on the heat-map ramp, with its colour bar. */
export function drawSpectrogram(
  ctx: CanvasRenderingContext2D,
  size: { width: number; height: number },
  slices: DecaySlices,
  axes: Axes,
  o: { theme: Theme; grid: boolean; lang: string; position(i: number): string },
): void {
  const { theme } = o;
  ctx.clearRect(0, 0, size.width, size.height);
  ctx.fillStyle = theme.ground ?? '#0a0a1a';
  ctx.fillRect(0, 0, size.width, size.height);
  ctx.font = `11px ${theme.font}`;
  const a = spectrogramArea(plotArea(size.width, size.height));
  const { x, y } = spectrogramScales(a, axes, slices.positions);
  const columns = cellEdges(slices.freq, x.toPx);
  const rows = cellEdges(slices.positions, y.toPx);
  ctx.save();
  ctx.beginPath();
  ctx.rect(a.left, a.top, a.right - a.left, a.bottom - a.top);
  ctx.clip();
  slices.slicesDb.forEach((levels, j) => {
    const [top, bottom] = rows[j];
    levels.forEach((db, k) => {
      const [l, r] = columns[k];
      if (r < a.left || l > a.right) return;
      ctx.fillStyle = spectrogramColour(db, axes.yMin, axes.yMax);
      ctx.fillRect(Math.floor(l), Math.floor(top), Math.ceil(r - l) + 1, Math.ceil(bottom - top) + 1);
    });
  });
  ctx.restore();
  xLabels(ctx, x, a, theme, o.lang, o.grid);
  ctx.fillStyle = theme.muted;
  ctx.textAlign = 'right';
  ctx.textBaseline = 'middle';
  for (const i of depthLabelIndexes(slices.positions.length))
    ctx.fillText(o.position(i), a.left - 6, y.toPx(slices.positions[i]));
  frame(ctx, a, theme);
  // the colour bar: the floor at the bottom, the top level at the top
  const bar = { left: a.right + 12, right: a.right + 24, top: a.top, bottom: a.bottom };
  const gradient = ctx.createLinearGradient(0, bar.bottom, 0, bar.top);
  for (let s = 0; s <= 10; s++) gradient.addColorStop(s / 10, heatColor(s / 10));
  ctx.fillStyle = gradient;
  ctx.fillRect(bar.left, bar.top, bar.right - bar.left, bar.bottom - bar.top);
  frame(ctx, bar, theme);
  const levels = axisScale({ min: axes.yMin, max: axes.yMax, log: false, pxMin: bar.bottom, pxMax: bar.top });
  ctx.fillStyle = theme.muted;
  ctx.textAlign = 'left';
  for (const t of axisTicks({ min: axes.yMin, max: axes.yMax, log: false, pxSpan: bar.bottom - bar.top }).major)
    ctx.fillText(formatFixed(t.value, 0, o.lang), bar.right + 4, levels.toPx(t.value));
}

export interface DecayPlotProps {
  view: 'waterfall' | 'burstDecay';
  render: 'stack3d' | 'spectrogram';
  record: MeasurementRecord;
  display: Record<string, unknown>;
  store: WorkspaceStore;
  colour: string;
  lineWidth: number;
  height?: number;
}

export function DecayPlot({ view, render, record, display, store, colour, lineWidth, height = 380 }: DecayPlotProps) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [size, setSize] = useState({ width: 240, height });
  const [, setThemeTick] = useState(0);
  const [readout, setReadout] = useState<string | null>(null);
  const area = useRef<PlotArea | null>(null);
  const slices = useMemo(() => decaySlices(plotSeries(record, view) as PlotSeries[]), [record, view]);
  const axes = (display.axes as Record<string, Axes> | undefined)?.[view] ?? {
    xMin: 30,
    xMax: 16000,
    yMin: -40,
    yMax: 3,
  };
  const grid = display.grid !== false;
  const position = (i: number) =>
    slices
      ? positionText(slices.positions[i], slices.unit, lang, (n) => t('app.rtaWorkspace.decay.cycles', { n }))
      : '';

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setSize({ width: Math.max(240, el.getBoundingClientRect().width), height });
    measure();
    if (typeof ResizeObserver !== 'function') return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [height]);
  useEffect(() => watchTheme(() => setThemeTick((n) => n + 1)), []);

  useEffect(() => {
    const full = plotArea(size.width, size.height);
    area.current = render === 'spectrogram' ? spectrogramArea(full) : stackGeometry(stackArea(full)).front;
    const c = canvas.current;
    const ctx = c?.getContext('2d');
    if (!c || !ctx || !slices) return;
    const dpr = Math.min(2.5, window.devicePixelRatio || 1);
    c.width = Math.round(size.width * dpr);
    c.height = Math.round(size.height * dpr);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    const theme = plotTheme(c);
    if (render === 'spectrogram') drawSpectrogram(ctx, size, slices, axes, { theme, grid, lang, position });
    else drawStack(ctx, size, slices, axes, { theme, colour, lineWidth, grid, lang, position });
  });

  // the wheel zooms the frequency axis about the pointer (the page does not scroll under the plot)
  useEffect(() => {
    const c = canvas.current;
    if (!c) return;
    const onWheel = (e: WheelEvent) => {
      const a = area.current;
      if (!a) return;
      const r = c.getBoundingClientRect();
      const px = e.clientX - r.left;
      const py = e.clientY - r.top;
      if (px < a.left || px > a.right || py < a.top || py > a.bottom) return;
      e.preventDefault();
      const x = axisScale({ min: axes.xMin, max: axes.xMax, log: true, pxMin: a.left, pxMax: a.right });
      const [xMin, xMax] = zoomRange(axes.xMin, axes.xMax, x.fromPx(px), e.deltaY < 0 ? 0.82 : 1 / 0.82, true);
      store.setAxes(view, { xMin, xMax });
    };
    c.addEventListener('wheel', onWheel, { passive: false });
    return () => c.removeEventListener('wheel', onWheel);
  }, [axes.xMin, axes.xMax, store, view]);

  const onMove = (e: React.PointerEvent) => {
    const a = area.current;
    if (render !== 'spectrogram' || !a || !slices) return;
    const r = canvas.current!.getBoundingClientRect();
    const hit = spectrogramReadout(
      slices,
      spectrogramScales(a, axes, slices.positions),
      a,
      e.clientX - r.left,
      e.clientY - r.top,
    );
    const i = hit ? slices.positions.indexOf(hit.position) : -1;
    setReadout(
      hit ? `${formatHz(hit.freq, lang)} · ${position(i)} · ${formatDb(hit.db, lang, { decimals: 1 })}` : null,
    );
  };

  const label = t(`rtaWorkspace.decayRender.${render}`);
  return (
    <div className="zuno-ws__decay" data-testid={`ws-decay-${view}`}>
      <p className="zuno-ws__decay-source" data-testid="ws-decay-source">
        {t('rtaWorkspace.decayRender.sourceLabel', { name: String(record.name ?? record.id) })} ·{' '}
        {t('rtaWorkspace.decayRender.oneAtATime')}
      </p>
      <div ref={box} style={{ position: 'relative', width: '100%', height }}>
        <canvas
          ref={canvas}
          role="img"
          aria-label={`${t(`rtaWorkspace.view.${view}`)} · ${label}`}
          data-testid="ws-decay-canvas"
          data-render={render}
          style={{ width: size.width, height: size.height, display: 'block', touchAction: 'none' }}
          onPointerMove={onMove}
          onPointerLeave={() => setReadout(null)}
          onDoubleClick={() => store.setAxes(view, 'reset')}
        />
      </div>
      {render === 'spectrogram' && (
        <p className="zuno-ws__decay-readout" data-testid="ws-decay-readout" aria-live="polite">
          {readout ?? t('rtaWorkspace.graph.hoverHint')}
        </p>
      )}
    </div>
  );
}
