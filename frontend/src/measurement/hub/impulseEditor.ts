/**
 * The impulse editor's arithmetic: which records it shows and how they are
 * labelled and coloured, the default time range, the zoom and pan limits,
 * the decimated trace of each impulse against the shared time axis, and the
 * per-record delay to the latest arrival.
 */
import { makeError } from '@/i18n/errors';
import {
  DEFAULT_DEVICE_TIMING,
  delayMsToSamples,
  samplesToDelayMs,
  type DeviceTimingGrid,
} from '@/measurement/spine/deviceTiming';
import { svgNumber, formatFixed } from '@/ui';
import { i18n } from '@/i18n';

type Obj = Record<string, unknown>;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export const IMPULSE_COLOURS = [
  '#65a7ff',
  '#ffb35c',
  '#53d18c',
  '#ff7442',
  '#d7a6ff',
  '#71d8d1',
  '#f5d76e',
  '#e77fb3',
  '#9bb7ff',
  '#8cdd8c',
] as const;

export const CHART = Object.freeze({ width: 980, height: 390, left: 62, right: 20, top: 24, bottom: 42, ticks: 7 });

export const X_ZOOM = Object.freeze({ buttonIn: 0.65, buttonOut: 1.55, wheelIn: 0.82, wheelOut: 1.22 });
export const HALF_RANGE_MS = Object.freeze({ min: 0.025, max: 250 });
export const Y_ZOOM = Object.freeze({ button: 1.35, wheel: 1.18, min: 0.15, max: 12 });
export const DRAG_THRESHOLD_PX = 3;
const MAX_POINTS = 1500;

/** What the editor reads of a record's direct-impulse analysis. */
export interface ImpulseTimingAnalysis {
  sampleRate: number;
  peakSample: number;
  arrivalMs: number;
  automaticPeakValue: number;
  referencePeakSample: number | null;
  polaritySign: number;
  manualPeakApplied: boolean;
}

/** The direct-impulse analysis of a record (with the operator's peak when the record carries one). */
export type ImpulseAnalyser = (record: Obj, options: { allowUnreferenced: boolean }) => ImpulseTimingAnalysis | null;

export interface ImpulseItemInput {
  key?: string;
  label?: string;
  color?: string;
  record: Obj;
}

export interface ImpulseItem {
  key: string;
  label: string;
  color: string;
  record: Obj;
  /** Subwoofers are aligned by phase, not by their impulse. */
  phaseOnly: boolean;
}

const impulseOf = (r: Obj): number[] | null =>
  Array.isArray(r.impulse) && r.impulse.length > 1 ? (r.impulse as number[]) : null;

/**
 * The items shown: the given ones, else one per record, each with an impulse
 * of more than one sample. `channelLabel` names an item without a label of
 * its own by its 1-based channel number.
 */
export function impulseItems(
  records: readonly Obj[],
  given: readonly ImpulseItemInput[] | null = null,
  channelLabel: (n: number) => string = (n) => `CH ${n}`,
): ImpulseItem[] {
  const inputs: readonly ImpulseItemInput[] = given ?? records.map((record) => ({ record }));
  const out: ImpulseItem[] = [];
  inputs.forEach((input, i) => {
    const r = input.record;
    if (!impulseOf(r)) return;
    const channel = Number.isInteger(r.channelIndex) ? (r.channelIndex as number) : null;
    const speakerLabel = typeof r.speakerLabel === 'string' && r.speakerLabel ? r.speakerLabel : null;
    const name = typeof r.name === 'string' && r.name ? r.name : null;
    const type = typeof r.speakerType === 'string' ? r.speakerType : '';
    out.push({
      key: input.key || (typeof r.id === 'string' && r.id) || `${channel ?? 'record'}:${i}`,
      label: input.label || speakerLabel || name || channelLabel((channel ?? i) + 1),
      color: input.color || IMPULSE_COLOURS[i % IMPULSE_COLOURS.length],
      record: r,
      phaseOnly: type
        .toLowerCase()
        .replace(/[^a-z]/g, '')
        .startsWith('sub'),
    });
  });
  return out;
}

export interface ImpulseRow {
  item: ImpulseItem;
  analysis: ImpulseTimingAnalysis | null;
  /** The delay that brings this arrival to the latest one (ms). */
  delayMs: number | null;
  arrivalMs: number | null;
  polarity: '−' | '+' | '?';
  manual: boolean;
}

/** Each item's arrival (with the operator's peak where set), its delay to the latest arrival and its polarity. */
export function impulseRows(
  items: readonly ImpulseItem[],
  analyse: ImpulseAnalyser,
  overrides: Readonly<Record<string, number>> = {},
): ImpulseRow[] {
  const analysed = items.map((item) => {
    const peak = overrides[item.key];
    const record =
      peak === undefined
        ? item.record
        : { ...item.record, impulsePeakOverride: { version: 1, source: 'operator', peakSample: peak } };
    return { item, analysis: analyse(record, { allowUnreferenced: true }) };
  });
  const arrivals = analysed.map((a) => a.analysis?.arrivalMs).filter(finite);
  const latest = arrivals.length ? Math.max(...arrivals) : null;
  return analysed.map(({ item, analysis }) => {
    const arrival = analysis && finite(analysis.arrivalMs) ? analysis.arrivalMs : null;
    return {
      item,
      analysis,
      arrivalMs: arrival,
      delayMs: arrival !== null && latest !== null ? latest - arrival : null,
      polarity: !analysis || analysis.polaritySign === 0 ? '?' : analysis.polaritySign < 0 ? '−' : '+',
      manual: !!analysis?.manualPeakApplied,
    };
  });
}

/** The count of arrivals and their span (latest − earliest, ms). */
export function impulseSummary(rows: readonly ImpulseRow[]): { count: number; spanMs: number | null } {
  const a = rows.map((r) => r.arrivalMs).filter(finite);
  return { count: a.length, spanMs: a.length ? Math.max(...a) - Math.min(...a) : null };
}

export type Range = readonly [number, number];

/** The range that shows all arrivals with some lead and tail; [−2, 10] without any. */
export function defaultImpulseRange(arrivalsMs: readonly (number | null | undefined)[]): Range {
  const a = arrivalsMs.filter(finite);
  if (!a.length) return [-2, 10];
  const earliest = Math.min(...a);
  const latest = Math.max(...a);
  const span = Math.max(3, latest - earliest);
  return [earliest - Math.max(1.25, 0.35 * span), latest + Math.max(3, 0.65 * span)];
}

/** The range scaled by `factor` around `anchor` (ms), its half width kept within 0.025 … 250 ms. */
export function zoomRange(range: Range, factor: number, anchor = (range[0] + range[1]) / 2): Range {
  const half = (range[1] - range[0]) / 2;
  const nextHalf = Math.min(HALF_RANGE_MS.max, Math.max(HALF_RANGE_MS.min, half * factor));
  const scale = half > 0 ? nextHalf / half : 1;
  const lo = anchor - (anchor - range[0]) * scale;
  return [lo, lo + 2 * nextHalf];
}

export const panRange = (range: Range, deltaMs: number): Range => [range[0] + deltaMs, range[1] + deltaMs];

export const clampYZoom = (zoom: number): number => Math.min(Y_ZOOM.max, Math.max(Y_ZOOM.min, zoom));

/** Seven evenly spaced ticks between the range's ends. */
export const rangeTicks = (range: Range): number[] =>
  Array.from({ length: CHART.ticks }, (_, i) => range[0] + ((range[1] - range[0]) * i) / (CHART.ticks - 1));

export interface TracePoint {
  sample: number;
  timeMs: number;
  value: number;
}

/** The sample at time zero of a record's trace: its peak moved back by its arrival. */
export const traceZero = (a: ImpulseTimingAnalysis): number => a.peakSample - (a.arrivalMs * a.sampleRate) / 1000;

/** The impulse within the range, bucketed to about 1,500 points that keep each bucket's minimum and maximum. */
export function tracePoints(
  impulse: readonly number[],
  analysis: ImpulseTimingAnalysis,
  range: Range,
  yZoom: number,
): TracePoint[] {
  const rate = analysis.sampleRate;
  const zero = traceZero(analysis);
  const from = Math.max(0, Math.floor(zero + (range[0] * rate) / 1000));
  const to = Math.min(impulse.length - 1, Math.ceil(zero + (range[1] * rate) / 1000));
  if (to < from) return [];
  const count = to - from + 1;
  const bucket = Math.max(1, Math.ceil(count / MAX_POINTS));
  const norm = Math.max(1e-12, Math.abs(analysis.automaticPeakValue));
  const out: TracePoint[] = [];
  const push = (s: number) => {
    if (out.length && out[out.length - 1].sample === s) return;
    out.push({ sample: s, timeMs: ((s - zero) * 1000) / rate, value: (impulse[s] / norm) * yZoom });
  };
  for (let start = from; start <= to; start += bucket) {
    const end = Math.min(to, start + bucket - 1);
    let lo = start;
    let hi = start;
    for (let s = start + 1; s <= end; s++) {
      if (impulse[s] < impulse[lo]) lo = s;
      if (impulse[s] > impulse[hi]) hi = s;
    }
    push(Math.min(lo, hi));
    push(Math.max(lo, hi));
  }
  return out;
}

/** The chart's x of a time and y of a normalised value (1 at the top margin, −1 at the bottom). */
export function chartX(t: number, range: Range): number {
  const w = CHART.width - CHART.left - CHART.right;
  return CHART.left + ((t - range[0]) / (range[1] - range[0])) * w;
}
export function chartY(v: number): number {
  const h = CHART.height - CHART.top - CHART.bottom;
  return CHART.top + h / 2 - (v * h) / 2;
}
export const timeAtX = (x: number, range: Range): number =>
  range[0] + ((x - CHART.left) / (CHART.width - CHART.left - CHART.right)) * (range[1] - range[0]);

/** The SVG path of a trace: "M" then "L" commands with two decimals. */
export function tracePath(points: readonly TracePoint[], range: Range): string {
  return points
    .map((p, i) => `${i ? 'L' : 'M'}${svgNumber(chartX(p.timeMs, range), 2)} ${svgNumber(chartY(p.value), 2)}`)
    .join(' ');
}

/**
 * The sample nearest a clicked time, never before the record's reference
 * peak; null when the record cannot be analysed.
 */
export function peakSampleAt(analysis: ImpulseTimingAnalysis, impulseLength: number, timeMs: number): number {
  const s = Math.round(traceZero(analysis) + (timeMs * analysis.sampleRate) / 1000);
  const floor = analysis.referencePeakSample ?? 0;
  return Math.min(impulseLength - 1, Math.max(floor, s));
}

/** Writing a delay needs a connection and a delay above a millionth of a millisecond. */
export const canWriteDelay = (connected: boolean, delayMs: number | null): boolean =>
  connected && delayMs !== null && delayMs > 1e-6;

/** What writing a delay needs of the amplifier's tuning port. */
export interface DelayWritePort {
  getOutputChannel(channel: number): { delay: number } | null;
  setOutputDelay(channel: number, samples: number): void;
  runWriteGroup<T>(label: string, build: () => T): Promise<T>;
}

/** Adds a record's delay (ms) to its output's present delay, in whole samples of the device grid, as one write group. */
export function impulseDelayWriter(
  port: DelayWritePort | null,
  grid: DeviceTimingGrid = DEFAULT_DEVICE_TIMING,
): ((item: ImpulseItem, delayMs: number) => Promise<void>) | undefined {
  if (!port) return undefined;
  return async (item, delayMs) => {
    const channel = item.record.channelIndex;
    if (!Number.isInteger(channel)) throw makeError('rtaSuite.errors.internal', { detail: 'record without output' });
    const present = port.getOutputChannel(channel as number)?.delay ?? 0;
    const total = samplesToDelayMs(present, grid) + delayMs;
    const samples = delayMsToSamples(total, grid);
    if (samples === null)
      throw makeError('app.rtaSuite.pipeline.impulse.tooLong', { ms: formatFixed(total, 3, i18n.language) });
    await port.runWriteGroup('impulse-delay', () => port.setOutputDelay(channel as number, samples));
  };
}
