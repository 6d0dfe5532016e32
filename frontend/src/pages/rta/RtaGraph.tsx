/**
 * The RTA graph: a canvas plot of a live spectrum over stored measurements and
 * a target curve, or their phase, impulse response or group delay. Pan (drag),
 * zoom (wheel, Shift-drag selection, presets), FIT, cursor readout and up to
 * six markers. Sharp on high-DPI screens; colours from the current theme.
 */
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent, type WheelEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { groupDelayMs, unwrapPhase } from '@/measurement';
import { plotTheme, themeAccent, watchTheme } from '@/styles';
import {
  DEFAULT_VIEWS,
  LIVE_FLOOR_DB,
  ZOOM_PRESETS_DB,
  addMarker,
  defaultView,
  fitView,
  formatDistance,
  formatX,
  formatY,
  impulseRange,
  limitLevelRange,
  liveAxis,
  markerPairs,
  panView,
  phaseDegrees,
  phaseRadians,
  phaseWrap,
  plotRect,
  pxToX,
  pxToY,
  selectionView,
  wheelZoom,
  xGrid,
  xToPx,
  xUnit,
  yGrid,
  yToPx,
  type Marker,
  type PhaseUnit,
  type PlotRect,
  type View,
  type ViewMode,
} from './graphMath';

export interface LiveSpectrum {
  left?: ArrayLike<number> | null;
  right?: ArrayLike<number> | null;
  frequencies?: ArrayLike<number> | null;
  sample_rate?: number | null;
  bin_count?: number | null;
}

export interface GraphMeasurement {
  id: string;
  color: string;
  visible: boolean;
  data: {
    frequencyResponse?: { freq: number[]; magnitude: number[]; phase?: number[] };
    /** The unit of `frequencyResponse.phase` (measurement files carry degrees). */
    phaseUnit?: PhaseUnit;
    impulseResponse?: number[];
    sampleRate?: number;
  };
}

export interface SweepResultView {
  frequencies: number[];
  phase: number[];
  impulse_response: number[];
  sample_rate: number;
  /** The unit of `phase`; the host's sweep results carry radians. */
  phaseUnit?: PhaseUnit;
}

export interface RtaGraphProps {
  fftData?: LiveSpectrum | null;
  showLeft?: boolean;
  showRight?: boolean;
  peakHold?: number[] | null;
  measurements?: GraphMeasurement[];
  primaryMeasurementId?: string | null;
  targetCurve?: { freq: number[]; magnitude: number[] } | null;
  viewMode?: ViewMode;
  sweepResult?: SweepResultView | null;
  mode?: string;
  resolution?: string;
}

interface Drag {
  kind: 'pan' | 'select';
  x: number;
  y: number;
  view: View;
  cx: number;
  cy: number;
}

let firstDrawLogged = false;

/** The live levels, measurement magnitudes and impulse samples FIT looks at. */
function fitValues(mode: ViewMode, live: LiveSpectrum | null | undefined, measurements: GraphMeasurement[]): number[] {
  const out: number[] = [];
  if (mode === 'impulse') {
    for (const m of measurements) if (m.visible) for (const v of m.data.impulseResponse ?? []) out.push(v);
    return out;
  }
  const left = live?.left;
  if (left) {
    const axis = liveAxis(live, left);
    if (axis) {
      for (let i = axis.start; i < axis.count; i++) {
        const f = axis.frequencies[i];
        if (f >= 20 && f <= 20000 && left[i] > LIVE_FLOOR_DB) out.push(left[i]);
      }
    }
  }
  for (const m of measurements) {
    const fr = m.data.frequencyResponse;
    if (!m.visible || !fr) continue;
    fr.freq.forEach((f, i) => {
      if (f >= 20 && f <= 20000 && fr.magnitude[i] > LIVE_FLOOR_DB) out.push(fr.magnitude[i]);
    });
  }
  return out;
}

export function RtaGraph({
  fftData = null,
  showLeft = true,
  showRight = true,
  peakHold = null,
  measurements = [],
  primaryMeasurementId = null,
  targetCurve = null,
  viewMode = 'freq',
  sweepResult = null,
}: RtaGraphProps) {
  const { t } = useTranslation();
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const boxRef = useRef<HTMLDivElement | null>(null);
  const [size, setSize] = useState({ width: 800, height: 400 });
  const [view, setView] = useState<View>(() => defaultView(viewMode));
  const [markers, setMarkers] = useState<Marker[]>([]);
  const [cursor, setCursor] = useState<{ x: number; y: number } | null>(null);
  const [themeTick, setThemeTick] = useState(0);
  const drag = useRef<Drag | null>(null);
  const [selection, setSelection] = useState<{ a: { x: number; y: number }; b: { x: number; y: number } } | null>(null);
  const hadLive = useRef(false);
  const measurementCount = useRef(measurements.length);

  useEffect(() => setView(defaultView(viewMode)), [viewMode]);
  useEffect(() => watchTheme(() => setThemeTick((n) => n + 1)), []);
  useEffect(() => {
    const box = boxRef.current;
    if (!box || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(([entry]) => {
      const { width, height } = entry.contentRect;
      if (width > 0 && height > 0) setSize({ width: Math.round(width), height: Math.round(height) });
    });
    observer.observe(box);
    return () => observer.disconnect();
  }, []);

  const rect: PlotRect = useMemo(() => plotRect(size.width, size.height), [size]);
  const fit = useCallback(() => {
    const next = fitView(view, fitValues(viewMode, fftData, measurements), viewMode);
    if (next) setView(next);
  }, [view, viewMode, fftData, measurements]);

  // FIT when measurements are added and when live data first appears after a period without it.
  useEffect(() => {
    const live = !!fftData?.left?.length;
    const grew = measurements.length > measurementCount.current;
    measurementCount.current = measurements.length;
    if ((live && !hadLive.current) || grew) {
      const next = fitView(view, fitValues(viewMode, fftData, measurements), viewMode);
      if (next) setView(next);
    }
    hadLive.current = live;
  }, [fftData, measurements]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const canvas = canvasRef.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return;
    const dpr = globalThis.devicePixelRatio || 1;
    canvas.width = Math.round(size.width * dpr);
    canvas.height = Math.round(size.height * dpr);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    drawGraph(ctx, {
      size,
      rect,
      view,
      mode: viewMode,
      fftData,
      showLeft,
      showRight,
      peakHold,
      measurements,
      primaryMeasurementId,
      targetCurve,
      sweepResult,
      markers,
      cursor,
      selection,
    });
  }, [
    size,
    rect,
    view,
    viewMode,
    fftData,
    showLeft,
    showRight,
    peakHold,
    measurements,
    primaryMeasurementId,
    targetCurve,
    sweepResult,
    markers,
    cursor,
    selection,
    themeTick,
  ]);

  const point = (e: MouseEvent) => {
    const r = canvasRef.current!.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };
  const inside = (p: { x: number; y: number }) =>
    p.x >= rect.left && p.x <= rect.left + rect.width && p.y >= rect.top && p.y <= rect.top + rect.height;

  const onMouseDown = (e: MouseEvent) => {
    if (e.button !== 0) return;
    const p = point(e);
    drag.current = { kind: e.shiftKey ? 'select' : 'pan', x: p.x, y: p.y, view, cx: p.x, cy: p.y };
  };
  const onMouseMove = (e: MouseEvent) => {
    const p = point(e);
    const d = drag.current;
    if (!d) {
      setCursor(inside(p) ? p : null);
      return;
    }
    setCursor(null);
    if (d.kind === 'pan') setView(panView(d.view, p.x - d.x, p.y - d.y, rect, viewMode));
    else setSelection({ a: { x: d.x, y: d.y }, b: p });
  };
  const endDrag = (e: MouseEvent | null) => {
    const d = drag.current;
    drag.current = null;
    if (d?.kind === 'select' && e) {
      const next = selectionView({ x: d.x, y: d.y }, point(e), view, rect, viewMode);
      if (next) setView(next);
    }
    setSelection(null);
  };
  const onWheel = (e: WheelEvent) => {
    const p = point(e);
    if (p.x < rect.left || p.x > rect.left + rect.width) return;
    setView((v) => wheelZoom(v, p.x, p.y, e.deltaY, rect, viewMode));
  };
  const onContextMenu = (e: MouseEvent) => {
    e.preventDefault();
    const p = point(e);
    if (p.x < rect.left || p.x > rect.left + rect.width) return;
    setMarkers((m) => addMarker(m, pxToX(p.x, view, rect, viewMode), Date.now()));
  };
  const onDoubleClick = () => {
    const visible = measurements.filter((m) => m.visible);
    if (viewMode === 'freq' && visible.length > 0) {
      const values = visible.flatMap((m) => m.data.frequencyResponse?.magnitude ?? []);
      if (values.length > 0) {
        const min = Math.min(...values);
        const max = Math.max(...values);
        const m = Math.max(5, 0.15 * (max - min));
        setView({ xMin: 20, xMax: 20000, yMin: Math.floor(min - m), yMax: Math.ceil(max + m) });
        return;
      }
    }
    if (viewMode === 'impulse' && visible.length > 0) {
      const next = fitView({ ...defaultView('impulse') }, fitValues('impulse', null, measurements), 'impulse');
      if (next) {
        setView(next);
        return;
      }
    }
    setView(defaultView(viewMode));
  };

  const span = view.yMax - view.yMin;
  const presetValues = fitValues(viewMode, fftData, measurements);
  const numbers = new Map(markers.map((m, i) => [m.id, i + 1]));
  const pairs = markerPairs(markers);
  const sortedMarkers = [...markers].sort((a, b) => a.xVal - b.xVal);
  const unit = viewMode === 'impulse' ? 'ms' : 'Hz';
  const distanceText = (d: number) => `${d.toFixed(viewMode === 'impulse' ? 3 : 1)} ${unit}`;

  return (
    <div className="zuno-rta-graph" data-testid="rta-graph">
      <div className="zuno-rta-graph__canvas" ref={boxRef}>
        <canvas
          ref={canvasRef}
          role="img"
          aria-label={t('rtaLive.graph.label')}
          style={{ width: `${size.width}px`, height: `${size.height}px` }}
          onMouseDown={onMouseDown}
          onMouseMove={onMouseMove}
          onMouseUp={(e) => endDrag(e)}
          onMouseLeave={() => {
            endDrag(null);
            setCursor(null);
          }}
          onWheel={onWheel}
          onContextMenu={onContextMenu}
          onDoubleClick={onDoubleClick}
        />
      </div>
      {viewMode === 'freq' && (
        <div className="zuno-rta-graph__controls">
          <button type="button" title={t('rtaLive.graph.fitTitle')} onClick={fit}>
            {t('rtaLive.graph.fit')}
          </button>
          {ZOOM_PRESETS_DB.map((preset) => (
            <button
              key={preset}
              type="button"
              className={Math.abs(span - preset) <= 1 ? 'is-active' : undefined}
              title={t('rtaLive.graph.zoomTitle', { range: preset })}
              onClick={() => setView(limitLevelRange(zoomAround(view, preset, presetValues), 'freq'))}
            >
              {preset} dB
            </button>
          ))}
          <span className="zuno-rta-graph__range" data-testid="rta-graph-range">
            {Math.round(view.yMin)}..{Math.round(view.yMax)}
          </span>
        </div>
      )}
      {markers.length > 0 && (
        <div className="zuno-rta-graph__markers" data-testid="rta-markers">
          <span>{t('rtaLive.graph.markers')}</span>
          <button type="button" title={t('rtaLive.graph.clearTitle')} onClick={() => setMarkers([])}>
            {t('rtaLive.graph.clear')}
          </button>
          {pairs.map((p) => (
            <div key={`${p.a}-${p.b}`}>
              M{p.a} ↔ M{p.b}: {distanceText(p.distance)}
            </div>
          ))}
          {markers.length >= 3 && (
            <div>
              M{numbers.get(sortedMarkers[0].id)} ↔ M{numbers.get(sortedMarkers.at(-1)!.id)}:{' '}
              {distanceText(sortedMarkers.at(-1)!.xVal - sortedMarkers[0].xVal)}
            </div>
          )}
          {markers.map((m, i) => (
            <div key={m.id}>
              M{i + 1}: {formatX(m.xVal, viewMode, 3)}{' '}
              <button
                type="button"
                aria-label={t('rtaLive.graph.removeMarker', { n: i + 1 })}
                onClick={() => setMarkers((all) => all.filter((x) => x.id !== m.id))}
              >
                ×
              </button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

function zoomAround(view: View, spanDb: number, values: number[]): View {
  let centre = (view.yMin + view.yMax) / 2;
  if (values.length > 0) {
    let min = Infinity;
    let max = -Infinity;
    for (const v of values) {
      if (v < min) min = v;
      if (v > max) max = v;
    }
    centre = (min + max) / 2;
  }
  return { ...view, yMin: centre - spanDb / 2, yMax: centre + spanDb / 2 };
}

interface DrawInput {
  size: { width: number; height: number };
  rect: PlotRect;
  view: View;
  mode: ViewMode;
  fftData: LiveSpectrum | null;
  showLeft: boolean;
  showRight: boolean;
  peakHold: number[] | null;
  measurements: GraphMeasurement[];
  primaryMeasurementId: string | null;
  targetCurve: { freq: number[]; magnitude: number[] } | null;
  sweepResult: SweepResultView | null;
  markers: Marker[];
  cursor: { x: number; y: number } | null;
  selection: { a: { x: number; y: number }; b: { x: number; y: number } } | null;
}

/** Draws one frame of the graph (exported for the frame-cost benchmark). */
export function drawGraph(ctx: CanvasRenderingContext2D, input: DrawInput): void {
  const { size, rect, view, mode } = input;
  const theme = plotTheme();
  const accent = themeAccent();
  ctx.fillStyle = theme.ground;
  ctx.fillRect(0, 0, size.width, size.height);

  // grid and labels
  ctx.font = '9px sans-serif';
  ctx.textBaseline = 'middle';
  for (const g of xGrid(view, mode)) {
    const x = xToPx(g.value, view, rect, mode);
    ctx.strokeStyle = theme.grid(g.strong ? 0.15 : 0.06);
    ctx.beginPath();
    ctx.moveTo(x, rect.top);
    ctx.lineTo(x, rect.top + rect.height);
    ctx.stroke();
    if (g.label) {
      ctx.fillStyle = theme.text(0.5);
      ctx.textAlign = 'center';
      ctx.fillText(g.label, x, rect.top + rect.height + 14);
    }
  }
  for (const g of yGrid(view, mode)) {
    const y = yToPx(g.value, view, rect);
    ctx.strokeStyle = theme.grid(g.strong ? 0.2 : 0.06);
    ctx.beginPath();
    ctx.moveTo(rect.left, y);
    ctx.lineTo(rect.left + rect.width, y);
    ctx.stroke();
    ctx.fillStyle = theme.text(0.5);
    ctx.textAlign = 'right';
    ctx.fillText(g.label ?? '', rect.left - 6, y);
  }
  ctx.font = '8px sans-serif';
  ctx.textAlign = 'right';
  ctx.fillText(xUnit(mode), rect.left + rect.width, size.height - 4);
  ctx.save();
  ctx.translate(10, rect.top + rect.height / 2);
  ctx.rotate(-Math.PI / 2);
  ctx.textAlign = 'center';
  ctx.fillText(DEFAULT_VIEWS[mode].unit, 0, 0);
  ctx.restore();

  ctx.save();
  ctx.beginPath();
  ctx.rect(rect.left, rect.top, rect.width, rect.height);
  ctx.clip();

  const line = (
    xs: ArrayLike<number>,
    ys: ArrayLike<number>,
    colour: string,
    width: number,
    opts: { from?: number; lo?: number; hi?: number; skipBelow?: number; glow?: boolean; dash?: number[] } = {},
  ) => {
    ctx.strokeStyle = colour;
    ctx.lineWidth = width;
    ctx.setLineDash(opts.dash ?? []);
    if (opts.glow) {
      ctx.shadowColor = colour;
      ctx.shadowBlur = 12;
    }
    ctx.beginPath();
    let pen = false;
    const n = Math.min(xs.length, ys.length);
    for (let i = opts.from ?? 0; i < n; i++) {
      const f = xs[i];
      let v = Number.isFinite(ys[i]) ? ys[i] : LIVE_FLOOR_DB;
      if (mode !== 'impulse' && (f < 0.9 * view.xMin || f > 1.1 * view.xMax)) continue;
      if (opts.skipBelow !== undefined && v < opts.skipBelow) continue;
      v = Math.min(opts.hi ?? Infinity, Math.max(opts.lo ?? -Infinity, v));
      const x = xToPx(f, view, rect, mode);
      const y = yToPx(v, view, rect);
      if (pen) ctx.lineTo(x, y);
      else ctx.moveTo(x, y);
      pen = true;
    }
    ctx.stroke();
    ctx.shadowBlur = 0;
    ctx.setLineDash([]);
  };
  const clampLo = view.yMin - 10;
  const clampHi = view.yMax + 10;
  const visible = input.measurements.filter((m) => m.visible);
  const ordered = [
    ...visible.filter((m) => m.id !== input.primaryMeasurementId),
    ...visible.filter((m) => m.id === input.primaryMeasurementId),
  ];
  const primary = (m: GraphMeasurement) => m.id === input.primaryMeasurementId;

  if (mode === 'freq') {
    if (input.targetCurve)
      line(input.targetCurve.freq, input.targetCurve.magnitude, theme.text(0.35), 1, {
        dash: [6, 4],
        lo: clampLo,
        hi: clampHi,
      });
    for (const m of ordered) {
      const fr = m.data.frequencyResponse;
      if (fr)
        line(fr.freq, fr.magnitude, theme.measurement(m.color), primary(m) ? 2.5 : 1.5, {
          glow: primary(m),
          lo: clampLo,
          hi: clampHi,
        });
    }
    const live = input.fftData;
    const draw = (values: ArrayLike<number> | null | undefined, colour: string, width: number) => {
      if (!values || values.length === 0) return;
      const axis = liveAxis(live, values);
      if (!axis) return;
      line(axis.frequencies, values, colour, width, {
        from: axis.start,
        skipBelow: LIVE_FLOOR_DB,
        lo: clampLo,
        hi: clampHi,
      });
    };
    if (input.showLeft) draw(live?.left, accent, 1.5);
    if (input.showRight) draw(live?.right, theme.seriesRight, 1.5);
    if (input.peakHold) draw(input.peakHold, theme.peakHold, 1);
    if (!firstDrawLogged && live?.left && Array.from(live.left).some((v) => v > -200)) {
      firstDrawLogged = true;
      const levels = Array.from(live.left).filter((v) => v > -200);
      console.info(
        '[RTAGraph] Drawing fftData:',
        live.bin_count,
        live.sample_rate,
        live.left.length,
        Array.from(live.left).slice(0, 5),
        Math.max(...levels),
        Math.min(...levels),
      );
    }
  } else if (mode === 'phase' || mode === 'gd') {
    const curves: { f: number[]; values: number[]; colour: string; width: number; glow: boolean }[] = [];
    const add = (f: number[], phase: number[], unit: PhaseUnit, colour: string, width: number, glow: boolean) => {
      if (mode === 'phase') curves.push({ f, values: phaseDegrees(phase, unit), colour, width, glow });
      else {
        const gd = groupDelayMs(unwrapPhase(phaseRadians(phase, unit)), f).map((v) =>
          Math.min(view.yMax + 5, Math.max(view.yMin - 5, v)),
        );
        curves.push({ f, values: gd, colour, width, glow });
      }
    };
    for (const m of ordered) {
      const fr = m.data.frequencyResponse;
      if (fr?.phase)
        add(
          fr.freq,
          fr.phase,
          m.data.phaseUnit ?? 'deg',
          theme.measurement(m.color),
          primary(m) ? 2.5 : 1.5,
          primary(m),
        );
    }
    const s = input.sweepResult;
    if (s?.phase?.length) add(s.frequencies, s.phase, s.phaseUnit ?? 'rad', accent, 1.5, false);
    for (const c of curves) {
      if (mode === 'gd') line(c.f, c.values, c.colour, c.width, { glow: c.glow });
      else drawPhase(ctx, c, view, rect);
    }
  } else {
    const add = (samples: number[] | undefined, rate: number, colour: string, width: number, glow: boolean) => {
      if (!samples?.length) return;
      const { first, end, stride } = impulseRange(samples.length, rate, view, rect.width);
      const xs: number[] = [];
      const ys: number[] = [];
      for (let k = first; k < end; k += stride) {
        xs.push((k / rate) * 1000);
        ys.push(samples[k]);
      }
      line(xs, ys, colour, width, { glow });
    };
    for (const m of ordered)
      add(
        m.data.impulseResponse,
        m.data.sampleRate || 48000,
        theme.measurement(m.color),
        primary(m) ? 2.5 : 1.5,
        primary(m),
      );
    const s = input.sweepResult;
    if (s) add(s.impulse_response, s.sample_rate, accent, 1, false);
  }

  // markers
  const sortedMarkers = [...input.markers].sort((a, b) => a.xVal - b.xVal);
  input.markers.forEach((m, i) => {
    const x = xToPx(m.xVal, view, rect, mode);
    ctx.strokeStyle = theme.marker(m.slot);
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    ctx.moveTo(x, rect.top);
    ctx.lineTo(x, rect.top + rect.height);
    ctx.stroke();
    ctx.fillStyle = theme.marker(m.slot);
    ctx.font = '10px sans-serif';
    const text = `M${i + 1}: ${formatX(m.xVal, mode)}`;
    const w = ctx.measureText(text).width;
    ctx.textAlign = 'left';
    ctx.fillText(text, Math.min(rect.left + rect.width - w - 2, Math.max(rect.left + 2, x + 4)), rect.top + 8);
  });
  for (let i = 0; i + 1 < sortedMarkers.length; i++) {
    const a = xToPx(sortedMarkers[i].xVal, view, rect, mode);
    const b = xToPx(sortedMarkers[i + 1].xVal, view, rect, mode);
    const y = rect.top + rect.height - 16 - 16 * i;
    ctx.strokeStyle = theme.text(0.6);
    ctx.setLineDash([2, 2]);
    ctx.beginPath();
    ctx.moveTo(a, y);
    ctx.lineTo(b, y);
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.fillStyle = theme.text(0.8);
    ctx.textAlign = 'center';
    ctx.fillText(formatDistance(sortedMarkers[i + 1].xVal - sortedMarkers[i].xVal, mode), (a + b) / 2, y - 6);
  }

  // selection and cursor readout
  if (input.selection) {
    const { a, b } = input.selection;
    ctx.fillStyle = theme.selectionFill;
    ctx.strokeStyle = theme.selectionBorder;
    ctx.setLineDash([4, 3]);
    ctx.fillRect(Math.min(a.x, b.x), Math.min(a.y, b.y), Math.abs(b.x - a.x), Math.abs(b.y - a.y));
    ctx.strokeRect(Math.min(a.x, b.x), Math.min(a.y, b.y), Math.abs(b.x - a.x), Math.abs(b.y - a.y));
    ctx.setLineDash([]);
  }
  if (input.cursor) {
    const { x, y } = input.cursor;
    ctx.strokeStyle = theme.text(0.4);
    ctx.setLineDash([4, 4]);
    ctx.beginPath();
    ctx.moveTo(x, rect.top);
    ctx.lineTo(x, rect.top + rect.height);
    ctx.moveTo(rect.left, y);
    ctx.lineTo(rect.left + rect.width, y);
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.font = '10px sans-serif';
    const text = `${formatX(pxToX(x, view, rect, mode), mode)}  ${formatY(pxToY(y, view, rect), mode)}`;
    const w = ctx.measureText(text).width + 8;
    let bx = x + 10;
    let by = y - 10 - 18;
    if (bx + w > rect.left + rect.width) bx = x - 10 - w;
    if (by < rect.top) by = y + 10;
    ctx.fillStyle = theme.overlayGround('rgba(0,0,0,0.75)');
    ctx.fillRect(bx, by, w, 18);
    ctx.fillStyle = theme.text(0.9);
    ctx.textAlign = 'left';
    ctx.fillText(text, bx + 4, by + 9);
  }
  ctx.restore();
}

function drawPhase(
  ctx: CanvasRenderingContext2D,
  c: { f: number[]; values: number[]; colour: string; width: number; glow: boolean },
  view: View,
  rect: PlotRect,
): void {
  ctx.strokeStyle = c.colour;
  ctx.lineWidth = c.width;
  if (c.glow) {
    ctx.shadowColor = c.colour;
    ctx.shadowBlur = 12;
  }
  ctx.beginPath();
  let prev: { f: number; v: number } | null = null;
  for (let i = 0; i < Math.min(c.f.length, c.values.length); i++) {
    const f = c.f[i];
    const v = c.values[i];
    if (f < view.xMin || f > view.xMax || !Number.isFinite(v)) {
      prev = null;
      continue;
    }
    const x = xToPx(f, view, rect, 'phase');
    const y = yToPx(v, view, rect);
    if (!prev) ctx.moveTo(x, y);
    else {
      const wrap = phaseWrap(prev.v, v);
      if (wrap) {
        const fx = prev.f * Math.pow(f / prev.f, wrap.t);
        const cx = xToPx(fx, view, rect, 'phase');
        ctx.lineTo(cx, yToPx(wrap.edge, view, rect));
        ctx.moveTo(cx, yToPx(-wrap.edge, view, rect));
      }
      ctx.lineTo(x, y);
    }
    prev = { f, v };
  }
  ctx.stroke();
  ctx.shadowBlur = 0;
}
