/**
 * The canvas plot of a live spectrum: mean with its spread, the latest frame,
 * a fading history, finished records and the sweep phase on a logarithmic
 * 20 Hz … 20 kHz axis; sharp on high-DPI screens, redrawn once per animation
 * frame when its box changes size. The spatial variant adds the legend, the
 * waiting text and an enlarged dialog.
 */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '@/ui';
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
const GRID_HZ = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
const FONT = "'Futura PT', 'Century Gothic', sans-serif";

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

export function LiveSpectrumPlot(props: LiveSpectrumPlotProps) {
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const [size, setSize] = useState({ w: 0, h: 0 });

  useEffect(() => {
    const el = canvas.current;
    if (!el) return undefined;
    let frame = 0;
    const measure = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setSize({ w: el.clientWidth, h: el.clientHeight }));
    };
    measure();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(el);
    return () => {
      cancelAnimationFrame(frame);
      observer?.disconnect();
    };
  }, []);

  useEffect(() => {
    const el = canvas.current;
    const ctx = el?.getContext('2d');
    if (!el || !ctx || size.w === 0 || size.h === 0) return;
    const ratio = globalThis.devicePixelRatio || 1;
    el.width = Math.round(size.w * ratio);
    el.height = Math.round(size.h * ratio);
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    drawLiveSpectrum(ctx, size.w, size.h, latest.current);
  });

  return (
    <canvas
      ref={canvas}
      className="zuno-live-spectrum"
      data-testid="live-spectrum"
      style={{ width: '100%', height: props.height ?? (props.compact ? 140 : 260), display: 'block' }}
    />
  );
}

/** Draws one frame of the plot in CSS pixels. */
export function drawLiveSpectrum(ctx: CanvasRenderingContext2D, w: number, h: number, p: LiveSpectrumPlotProps): void {
  const m = p.compact ? { l: 36, r: 8, t: 8, b: 20 } : { l: 56, r: 16, t: 16, b: 32 };
  const range = p.range ?? DEFAULT_RANGE;
  const pw = w - m.l - m.r;
  const ph = h - m.t - m.b;
  const x = (f: number) => m.l + (Math.log10(f / 20) / 3) * pw;
  const y = (v: number) =>
    m.t + (1 - (Math.min(range.max, Math.max(range.min, v)) - range.min) / (range.max - range.min)) * ph;
  ctx.fillStyle = '#0a0a0a';
  ctx.fillRect(0, 0, w, h);
  ctx.font = `${p.compact ? 10 : 11}px ${FONT}`;
  ctx.lineWidth = 1;
  ctx.strokeStyle = '#222';
  ctx.fillStyle = '#888';
  for (const f of GRID_HZ) {
    ctx.beginPath();
    ctx.moveTo(x(f), m.t);
    ctx.lineTo(x(f), m.t + ph);
    ctx.stroke();
    ctx.fillText(f >= 1000 ? `${f / 1000}k` : String(f), x(f) - 8, h - m.b + (p.compact ? 12 : 14));
  }
  for (const t of range.ticks) {
    ctx.beginPath();
    ctx.moveTo(m.l, y(t));
    ctx.lineTo(m.l + pw, y(t));
    ctx.stroke();
    ctx.fillText(String(t), 4, y(t) + 4);
  }
  ctx.strokeStyle = '#444';
  ctx.strokeRect(m.l, m.t, pw, ph);

  const line = (
    values: readonly number[],
    freqs: readonly number[] | null | undefined,
    breaks?: readonly boolean[],
  ) => {
    ctx.beginPath();
    let open = false;
    for (let i = 0; i < values.length; i++) {
      const f = pointFrequency(i, values.length, freqs ?? p.freqs, p.sampleRate, p.binCount ?? values.length);
      if (!(f >= 20 && f <= 20000) || !Number.isFinite(values[i]) || breaks?.[i]) {
        if (breaks?.[i] && f >= 20 && f <= 20000 && Number.isFinite(values[i])) {
          ctx.moveTo(x(f), y(values[i]));
          open = true;
        } else open = false;
        continue;
      }
      if (open) ctx.lineTo(x(f), y(values[i]));
      else ctx.moveTo(x(f), y(values[i]));
      open = true;
    }
    ctx.stroke();
  };

  for (const o of p.overlays ?? []) {
    ctx.globalAlpha = o.alpha ?? 1;
    ctx.strokeStyle = o.color;
    ctx.lineWidth = o.width ?? 1.5;
    ctx.setLineDash(o.dashed ? [5, 4] : []);
    line(o.values, o.freqs, o.breakBefore);
  }
  ctx.globalAlpha = 1;
  ctx.setLineDash([]);
  const mean = p.mean ?? null;
  if (mean && p.spread && p.spread.length === mean.length) {
    ctx.fillStyle = LIVE_COLOURS.spread;
    ctx.beginPath();
    const points: [number, number, number][] = [];
    mean.forEach((v, i) => {
      const f = pointFrequency(i, mean.length, p.freqs, p.sampleRate, p.binCount ?? mean.length);
      if (f >= 20 && f <= 20000 && Number.isFinite(v)) points.push([x(f), y(v + p.spread![i]), y(v - p.spread![i])]);
    });
    points.forEach(([px, top], i) => (i ? ctx.lineTo(px, top) : ctx.moveTo(px, top)));
    [...points].reverse().forEach(([px, , bottom]) => ctx.lineTo(px, bottom));
    ctx.closePath();
    ctx.fill();
  }
  if (p.showLive && p.live) {
    ctx.strokeStyle = LIVE_COLOURS.live;
    ctx.lineWidth = 1;
    line(p.live, p.freqs);
  }
  if (mean) {
    ctx.strokeStyle = p.meanColor ?? LIVE_COLOURS.mean;
    ctx.lineWidth = p.compact ? 1.7 : 2;
    line(mean, p.freqs);
  }
  if (!p.compact) {
    ctx.fillStyle = '#888';
    ctx.fillText('Hz', m.l + pw - 12, h - 4);
    if (p.axisLabel) ctx.fillText(p.axisLabel, 4, m.t - 4 > 8 ? m.t - 4 : 10);
  }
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
        {t(mode === 'sweep' ? 'rtaSuite.live.waitingSweep' : 'rtaSuite.live.waitingWedeln')}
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
  const number = (v: number, digits: number) =>
    new Intl.NumberFormat(i18n.language, { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(v);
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
        axisLabel="dB"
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
            {t('rtaSuite.live.blocks', {
              count: props.blockCount,
              convergence:
                typeof props.convergenceDb === 'number' && Number.isFinite(props.convergenceDb)
                  ? number(props.convergenceDb, 2)
                  : '—',
            })}
          </span>
        )}
        {props.onOpenLarge && (
          <button type="button" onClick={props.onOpenLarge} aria-label={t('rtaSuite.live.openLarge')}>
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
      title={t('rtaSuite.live.title')}
      closeLabel={t('rtaFocus.restore.dismiss')}
      onClose={onClose}
      className="zuno-modal--xl"
    >
      <SpatialLiveSpectrum {...props} onOpenLarge={undefined} />
    </Modal>
  );
}
