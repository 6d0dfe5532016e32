/**
 * The RTA graph: a live spectrum over stored measurements and a target curve,
 * or their phase, impulse response or group delay, on the application's
 * shared plot. Pan (drag), zoom (wheel, Shift-drag selection, presets), FIT,
 * cursor readout and up to six numbered markers with their distances.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { groupDelayMs, unwrapPhase } from '@/measurement';
import { plotTheme, themeAccent, watchTheme } from '@/styles';
import { WorkspacePlot, type PlotAxes, type PlotTrace, type WorkspacePlotProps, formatFixed } from '@/ui';
import {
  DEFAULT_VIEWS,
  LIVE_FLOOR_DB,
  MARGIN,
  ZOOM_PRESETS_DB,
  addMarker,
  defaultView,
  fitView,
  formatDistance,
  formatX,
  formatY,
  gridTicks,
  impulseRange,
  limitLevelRange,
  liveAxis,
  markerPairs,
  phaseDegrees,
  phaseLine,
  phaseRadians,
  wheelZoom,
  xUnit,
  zoomPreset,
  type Marker,
  type PhaseUnit,
  type View,
  type ViewMode,
} from './graphMath';
// Its styles: it shows on other pages too, without the RTA page that imports them as well.
import './rta.css';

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
  /** The name a cursor read-out gives the curve (its id when absent). */
  label?: string;
  /** A dashed line (an unfiltered curve, an overlay) and its width and opacity; solid at the graph's width otherwise. */
  dash?: number[];
  width?: number;
  alpha?: number;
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
  /** Whether the grid is drawn (default yes). */
  showGrid?: boolean;
  /** Frequency ranges shaded in the magnitude view (low coherence of a measurement). */
  bands?: ReadonlyArray<{ from: number; to: number; color?: string }>;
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

/** What the graph draws, as the shared plot's input (exported for the frame-cost benchmark). */
export interface GraphInput {
  view: View;
  mode: ViewMode;
  fftData: LiveSpectrum | null;
  showLeft: boolean;
  showRight: boolean;
  peakHold: ArrayLike<number> | null;
  measurements: GraphMeasurement[];
  primaryMeasurementId: string | null;
  targetCurve: { freq: number[]; magnitude: number[] } | null;
  sweepResult: SweepResultView | null;
  markers: Marker[];
  /** The language the axis labels and readouts are written in. */
  language: string;
}

/** The graph's traces and overlays on the shared plot, in the theme's colours. */
export function graphPlot(
  input: GraphInput,
): Pick<
  WorkspacePlotProps,
  'view' | 'traces' | 'axes' | 'targetCurve' | 'focusedTraceId' | 'ticks' | 'units' | 'numberedMarkers' | 'cursorText'
> {
  const { view, mode, language } = input;
  const theme = plotTheme();
  const accent = themeAccent();
  const lo = view.yMin - 10;
  const hi = view.yMax + 10;
  const clamp = (v: number) => Math.min(hi, Math.max(lo, v));
  const traces: PlotTrace[] = [];
  const visible = input.measurements.filter((m) => m.visible);
  const width = (m: GraphMeasurement) => m.width ?? (m.id === input.primaryMeasurementId ? 1.9 : 1.5);
  if (mode === 'freq') {
    for (const m of visible) {
      const fr = m.data.frequencyResponse;
      if (fr)
        traces.push({
          id: m.id,
          label: m.label ?? m.id,
          color: theme.measurement(m.color),
          freq: fr.freq,
          values: fr.magnitude.map(clamp),
          width: width(m),
          ...(m.dash ? { dash: m.dash } : {}),
          ...(m.alpha !== undefined ? { alpha: m.alpha } : {}),
        });
    }
    const live = (id: string, values: ArrayLike<number> | null | undefined, color: string, w: number) => {
      if (!values || values.length === 0) return;
      const axis = liveAxis(input.fftData, values);
      if (!axis) return;
      const levels: number[] = [];
      for (let i = axis.start; i < axis.count; i++) {
        const v = Number.isFinite(values[i]) ? values[i] : LIVE_FLOOR_DB;
        levels.push(v < LIVE_FLOOR_DB ? NaN : clamp(v));
      }
      traces.push({ id, label: id, color, freq: axis.frequencies.slice(axis.start), values: levels, width: w });
    };
    if (input.showLeft) live('live-left', input.fftData?.left, accent, 1.5);
    if (input.showRight) live('live-right', input.fftData?.right, theme.seriesRight, 1.5);
    if (input.peakHold) live('peak-hold', input.peakHold, theme.peakHold, 1);
  } else if (mode === 'phase' || mode === 'gd') {
    const add = (id: string, f: number[], phase: number[], unit: PhaseUnit, color: string, w: number) => {
      if (mode === 'phase') {
        const line = phaseLine(f, phaseDegrees(phase, unit), view);
        traces.push({
          id,
          label: id,
          color,
          freq: line.freq,
          values: line.values,
          breakBefore: line.breakBefore,
          width: w,
        });
      } else {
        const gd = groupDelayMs(unwrapPhase(phaseRadians(phase, unit)), f).map((v) =>
          Math.min(view.yMax + 5, Math.max(view.yMin - 5, v)),
        );
        traces.push({ id, label: id, color, freq: f, values: gd, width: w });
      }
    };
    for (const m of visible) {
      const fr = m.data.frequencyResponse;
      if (fr?.phase) add(m.id, fr.freq, fr.phase, m.data.phaseUnit ?? 'deg', theme.measurement(m.color), width(m));
    }
    const s = input.sweepResult;
    if (s?.phase?.length) add('sweep', s.frequencies, s.phase, s.phaseUnit ?? 'rad', accent, 1.5);
  } else {
    const add = (id: string, samples: number[] | undefined, rate: number, color: string, w: number) => {
      if (!samples?.length) return;
      const { first, end } = impulseRange(samples.length, rate, view);
      const time: number[] = [];
      for (let k = first; k < end; k++) time.push((k / rate) * 1000);
      traces.push({ id, label: id, color, time, values: samples.slice(first, end), width: w });
    };
    for (const m of visible)
      add(m.id, m.data.impulseResponse, m.data.sampleRate || 48000, theme.measurement(m.color), width(m));
    const s = input.sweepResult;
    if (s) add('sweep', s.impulse_response, s.sample_rate, accent, 1);
  }
  const target = mode === 'freq' ? input.targetCurve : null;
  return {
    view: mode === 'impulse' ? 'impulse' : 'spl',
    traces,
    axes: { ...view, xLog: mode !== 'impulse' },
    targetCurve: target ? { freq: target.freq, values: target.magnitude.map(clamp) } : null,
    focusedTraceId: input.primaryMeasurementId,
    ticks: () => gridTicks(view, mode, language),
    units: { x: xUnit(mode), y: DEFAULT_VIEWS[mode].unit },
    numberedMarkers: {
      markers: input.markers.map((m, i) => ({
        x: m.xVal,
        slot: m.slot,
        label: `M${i + 1}: ${formatX(m.xVal, mode, language)}`,
      })),
      distance: (d) => formatDistance(d, mode, language),
    },
    cursorText: (x, y) => `${formatX(x, mode, language)}  ${formatY(y, mode, language)}`,
  };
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
  showGrid = true,
  bands,
}: RtaGraphProps) {
  const { t, i18n } = useTranslation();
  const [view, setView] = useState<View>(() => defaultView(viewMode));
  const [markers, setMarkers] = useState<Marker[]>([]);
  const [, setThemeTick] = useState(0);
  const hadLive = useRef(false);
  // measurements drawn as lines of their own; a dashed overlay (unfiltered curve, cabin reference) is not one
  const solidCount = measurements.filter((m) => !m.dash).length;
  const measurementCount = useRef(solidCount);

  useEffect(() => setView(defaultView(viewMode)), [viewMode]);
  useEffect(() => watchTheme(() => setThemeTick((n) => n + 1)), []);

  const fit = useCallback(() => {
    const next = fitView(view, fitValues(viewMode, fftData, measurements), viewMode);
    if (next) setView(next);
  }, [view, viewMode, fftData, measurements]);

  // FIT when measurements are added (not when an overlay is switched on) and when live data first appears after a period without it.
  useEffect(() => {
    const live = !!fftData?.left?.length;
    const grew = solidCount > measurementCount.current;
    measurementCount.current = solidCount;
    if ((live && !hadLive.current) || grew) {
      const next = fitView(view, fitValues(viewMode, fftData, measurements), viewMode);
      if (next) setView(next);
    }
    hadLive.current = live;
  }, [fftData, measurements]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const left = fftData?.left;
    if (firstDrawLogged || viewMode !== 'freq' || !showLeft || !left) return;
    const levels = Array.from(left).filter((v) => v > -200);
    if (levels.length === 0) return;
    firstDrawLogged = true;
    console.info(
      '[RTAGraph] Drawing fftData:',
      fftData.bin_count,
      fftData.sample_rate,
      left.length,
      Array.from(left).slice(0, 5),
      Math.max(...levels),
      Math.min(...levels),
    );
  }, [fftData, viewMode, showLeft]);

  const plot = graphPlot({
    language: i18n.language,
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
  });

  const onAxesChange = (axes: PlotAxes) => {
    if (axes.reset) {
      setView(resetView(viewMode, measurements));
      return;
    }
    setView(limitLevelRange({ xMin: axes.xMin, xMax: axes.xMax, yMin: axes.yMin, yMax: axes.yMax }, viewMode));
  };
  const zoom = useMemo(
    () => (axes: PlotAxes, at: { x: number; y: number }, deltaY: number) => ({
      ...axes,
      ...wheelZoom(axes, at, deltaY, viewMode),
    }),
    [viewMode],
  );

  const span = view.yMax - view.yMin;
  const presetValues = fitValues(viewMode, fftData, measurements);
  const numbers = new Map(markers.map((m, i) => [m.id, i + 1]));
  const pairs = markerPairs(markers);
  const sortedMarkers = [...markers].sort((a, b) => a.xVal - b.xVal);
  const unit = viewMode === 'impulse' ? 'ms' : 'Hz';
  const distanceText = (d: number) => `${formatFixed(d, viewMode === 'impulse' ? 3 : 1, i18n.language)} ${unit}`;

  return (
    <div className="zuno-rta-graph" data-testid="rta-graph">
      <div className="zuno-rta-graph__canvas">
        <WorkspacePlot
          {...plot}
          bands={viewMode === 'freq' ? bands : undefined}
          fill
          ground
          showGrid={showGrid}
          margin={MARGIN}
          selectionZoom
          wheelZoom={zoom}
          onAxesChange={onAxesChange}
          onAddMarker={(x) => setMarkers((m) => addMarker(m, x, Date.now()))}
          label={t('app.rtaLive.graph.label')}
        />
      </div>
      {viewMode === 'freq' && (
        <div className="zuno-rta-graph__controls">
          <button type="button" title={t('app.rtaLive.graph.fitTitle')} onClick={fit}>
            {t('app.rtaLive.graph.fit')}
          </button>
          {ZOOM_PRESETS_DB.map((preset) => (
            <button
              key={preset}
              type="button"
              className={Math.abs(span - preset) <= 1 ? 'is-active' : undefined}
              title={t('app.rtaLive.graph.zoomTitle', { range: preset })}
              onClick={() => setView(zoomPreset(view, preset, presetValues, 'freq'))}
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
          <span>{t('app.rtaLive.graph.markers')}</span>
          <button type="button" title={t('app.rtaLive.graph.clearTitle')} onClick={() => setMarkers([])}>
            {t('app.rtaLive.graph.clear')}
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
              M{i + 1}: {formatX(m.xVal, viewMode, i18n.language, 3)}{' '}
              <button
                type="button"
                aria-label={t('app.rtaLive.graph.removeMarker', { n: i + 1 })}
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

/**
 * The view after a double click: "freq" and "impulse" with visible
 * measurements frame their data; otherwise the mode's default view.
 */
function resetView(mode: ViewMode, measurements: GraphMeasurement[]): View {
  const visible = measurements.filter((m) => m.visible);
  if (mode === 'freq' && visible.length > 0) {
    const values = visible.flatMap((m) => m.data.frequencyResponse?.magnitude ?? []);
    if (values.length > 0) {
      let min = Infinity;
      let max = -Infinity;
      for (const v of values) {
        if (v < min) min = v;
        if (v > max) max = v;
      }
      const m = Math.max(5, 0.15 * (max - min));
      return { xMin: 20, xMax: 20000, yMin: Math.floor(min - m), yMax: Math.ceil(max + m) };
    }
  }
  if (mode === 'impulse' && visible.length > 0) {
    const next = fitView(defaultView('impulse'), fitValues('impulse', null, measurements), 'impulse');
    if (next) return next;
  }
  return defaultView(mode);
}
