/**
 * The plot of a live spectrum: mean with its spread, the latest frame, a
 * fading history, finished records and the sweep phase on a logarithmic
 * 20 Hz … 20 kHz axis, drawn by the workspace plot in the live spectrum's
 * dark look. The spatial variant adds the legend, the waiting text and an
 * enlarged dialog.
 */
import { useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal, WorkspacePlot, type PlotTrace, formatGrouped } from '@/ui';
import './liveSpectrum.css';
import {
  LIVE_COLOURS,
  historyOpacity,
  levelRange,
  phaseOverlay,
  type LevelRange,
  type LiveSpectrum,
} from './liveSpectrum';

export interface PlotOverlay {
  values: readonly number[];
  freqs?: readonly number[];
  color: string;
  width?: number;
  dashed?: boolean;
  /** Break the line before a point flagged here. */
  breakBefore?: readonly boolean[];
  label?: string;
  alpha?: number;
}

export interface LiveSpectrumPlotProps {
  mean?: readonly number[] | null;
  spread?: readonly number[] | null;
  freqs?: readonly number[] | null;
  sampleRate?: number;
  binCount?: number;
  live?: readonly number[] | null;
  showLive?: boolean;
  overlays?: readonly PlotOverlay[];
  range?: Pick<LevelRange, 'min' | 'max' | 'ticks'>;
  axisLabel?: string;
  meanColor?: string;
  compact?: boolean;
  height?: number;
}

const DEFAULT_RANGE = { min: -90, max: 0, ticks: [0, -20, -40, -60, -80] };

/** The frequency of point i: from the list when its length matches, else from the sample rate and bin count. */
export function pointFrequency(
  i: number,
  count: number,
  freqs?: readonly number[] | null,
  sampleRate = 48000,
  bins = count,
) {
  if (freqs && freqs.length === count) return freqs[i];
  return bins > 1 ? (i * (sampleRate / 2)) / (bins - 1) : 0;
}

/** The tick step of a level range: the distance of its ticks (20 dB when it has fewer than two). */
const tickStep = (ticks: readonly number[]) => {
  const sorted = [...ticks].sort((a, b) => a - b);
  const step = sorted.length > 1 ? sorted[1] - sorted[0] : 20;
  return step > 0 ? step : 20;
};

/** The plot's traces in drawing order: overlays, the spread, the latest frame, the mean. */
export function liveSpectrumTraces(p: LiveSpectrumPlotProps): PlotTrace[] {
  // Points outside 20 Hz … 20 kHz are left out (the axis would pin them to its ends).
  const xsFor = (values: readonly number[], freqs?: readonly number[] | null) =>
    values.map((_, i) => {
      const f = pointFrequency(i, values.length, freqs ?? p.freqs, p.sampleRate, p.binCount ?? values.length);
      return f >= 20 && f <= 20000 ? f : Number.NaN;
    });
  const traces: PlotTrace[] = (p.overlays ?? []).map((o, i) => ({
    id: `overlay-${i}`,
    label: o.label ?? '',
    color: o.color,
    freq: xsFor(o.values, o.freqs),
    values: o.values,
    width: o.width ?? 1.5,
    alpha: o.alpha ?? 1,
    dash: o.dashed ? [5, 4] : undefined,
    breakBefore: o.breakBefore,
  }));
  const mean = p.mean ?? null;
  if (mean && p.spread && p.spread.length === mean.length) {
    traces.push({
      id: 'spread',
      label: '',
      color: LIVE_COLOURS.spread,
      freq: xsFor(mean),
      values: mean,
      width: 0,
      band: { spread: p.spread, color: LIVE_COLOURS.spread },
    });
  }
  if (p.showLive && p.live) {
    traces.push({ id: 'live', label: '', color: LIVE_COLOURS.live, freq: xsFor(p.live), values: p.live, width: 1 });
  }
  if (mean) {
    traces.push({
      id: 'mean',
      label: '',
      color: p.meanColor ?? LIVE_COLOURS.mean,
      freq: xsFor(mean),
      values: mean,
      width: p.compact ? 1.7 : 2,
    });
  }
  return traces;
}

export function LiveSpectrumPlot(props: LiveSpectrumPlotProps) {
  const { t } = useTranslation();
  const range = props.range ?? DEFAULT_RANGE;
  return (
    <WorkspacePlot
      view="spl"
      variant="live"
      testId="live-spectrum"
      label={props.axisLabel}
      units={props.compact ? undefined : { x: t('rtaSuite.spectrum.freqAxis'), y: props.axisLabel ?? '' }}
      height={props.height ?? (props.compact ? 140 : 260)}
      traces={liveSpectrumTraces(props)}
      axes={{ xMin: 20, xMax: 20000, xLog: true, yMin: range.min, yMax: range.max, yStep: tickStep(range.ticks) }}
    />
  );
}

export interface SpatialLiveSpectrumProps {
  spectrum: LiveSpectrum | null;
  history?: readonly (readonly number[])[];
  finished?: readonly { name: string; freqs: readonly number[]; values: readonly number[] }[];
  compact?: boolean;
  mode: 'sweep' | 'wedeln';
  blockCount?: number | null;
  convergenceDb?: number | null;
  onOpenLarge?: () => void;
}

/** The live spectrum of a spatial average or a sweep, with its legend. */
export function SpatialLiveSpectrum(props: SpatialLiveSpectrumProps) {
  const { t, i18n } = useTranslation();
  const previous = useRef<LevelRange | null>(null);
  const { spectrum, mode, compact = false } = props;
  if (!spectrum) {
    return (
      <div className="zuno-live-spectrum__waiting" data-testid="live-spectrum-waiting">
        {t(
          mode === 'sweep'
            ? 'rtaSuite.guided.capture.liveSpectrumWaitingSweep'
            : 'rtaSuite.guided.capture.liveSpectrumWaiting',
        )}
      </div>
    );
  }
  const range = levelRange(spectrum.meanDb, spectrum.freqs, { compact, previous: previous.current });
  previous.current = range;
  const overlays: PlotOverlay[] = (props.finished ?? []).map((r, i) => ({
    values: r.values,
    freqs: r.freqs,
    color: LIVE_COLOURS.overlays[i % LIVE_COLOURS.overlays.length],
    width: mode === 'sweep' ? 1.2 : 1.6,
    label: r.name,
  }));
  if (mode === 'sweep' && spectrum.phaseRad) {
    const phase = phaseOverlay(spectrum.phaseRad, range);
    overlays.push({
      values: phase.values,
      breakBefore: phase.breakBefore,
      color: LIVE_COLOURS.phase,
      width: compact ? 1.05 : 1.25,
    });
  }
  if (mode === 'wedeln') {
    const n = props.history?.length ?? 0;
    props.history?.forEach((frame, i) =>
      overlays.unshift({ values: frame, color: '#ffffff', width: 1, alpha: historyOpacity(i, n) }),
    );
  }
  const number = (v: number, digits: number) => formatGrouped(v, digits, i18n.language);
  return (
    <div className="zuno-live-spectrum__box">
      <LiveSpectrumPlot
        mean={spectrum.meanDb}
        spread={mode === 'wedeln' ? spectrum.stddevDb : null}
        freqs={spectrum.freqs}
        live={spectrum.liveDb}
        showLive={mode === 'wedeln'}
        overlays={overlays}
        range={range}
        axisLabel={t('rtaSuite.spectrum.magAxis')}
        meanColor={LIVE_COLOURS.spatialMean}
        compact={compact}
      />
      <div className="zuno-live-spectrum__legend" data-testid="live-spectrum-legend">
        {(props.finished ?? []).map((r, i) => (
          <span key={r.name} style={{ color: LIVE_COLOURS.overlays[i % LIVE_COLOURS.overlays.length] }}>
            {r.name}
          </span>
        ))}
        {typeof props.blockCount === 'number' && (
          <span>
            {t('rtaSuite.stats.blocks', {
              count: props.blockCount,
              convergence:
                typeof props.convergenceDb === 'number' && Number.isFinite(props.convergenceDb)
                  ? number(props.convergenceDb, 2)
                  : '—',
            })}
          </span>
        )}
        {props.onOpenLarge && (
          <button type="button" onClick={props.onOpenLarge} aria-label={t('rtaSuite.guided.capture.liveSpectrumOpen')}>
            ⤢
          </button>
        )}
      </div>
    </div>
  );
}

/** The live spectrum enlarged in a dialog. */
export function LiveSpectrumDialog({ onClose, ...props }: SpatialLiveSpectrumProps & { onClose(): void }) {
  const { t } = useTranslation();
  return (
    <Modal
      title={t(
        props.mode === 'sweep'
          ? 'rtaSuite.guided.capture.liveSpectrumTitleSweep'
          : 'rtaSuite.guided.capture.liveSpectrumTitle',
      )}
      closeLabel={t('rtaFocus.dismiss')}
      onClose={onClose}
      className="zuno-modal--xl"
    >
      <SpatialLiveSpectrum {...props} onOpenLarge={undefined} />
    </Modal>
  );
}
