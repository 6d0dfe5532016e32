/**
 * Measurement records of the workspace built from sweep and Wedeln data,
 * the device channel state and binding read through a small port, the
 * response of a record's filter set, and the plot series of every view
 * with one least-recently-used cache.
 */
import { isBandActive, bandBiquad, sectionsResponse, type EqBand } from '@/dsp';
import {
  applyTimeGate,
  burstDecaySlices,
  cumulativeSpectralDecay,
  energyTimeCurveDb,
  findIrPeak,
  fdwSmooth,
  groupDelayMs,
  interpolateLog,
  irToFrequencyResponse,
  minimumPhase,
  octaveSmooth,
  unwrapPhase,
  type WindowType,
} from '@/measurement/analysis';
import { isFiniteNumber, isInteger, isObject } from './json';
import type { DeviceBinding, MeasurementRecord, WorkspaceFilter, WorkspaceView } from './workspace';
import { formatFixed, formatNumber, formatMilliseconds } from '@/ui';
import { i18n } from '@/i18n';

type Obj = Record<string, unknown>;
const nums = (value: unknown): number[] =>
  Array.isArray(value) ? value.map((v) => (typeof v === 'number' ? v : Number.NaN)) : [];
const numsOrNull = (value: unknown): number[] | null => (Array.isArray(value) ? nums(value) : null);
const finiteOrZero = (value: unknown): number[] => nums(value).map((v) => (Number.isFinite(v) ? v : 0));

// ---------------------------------------------------------------- records

export interface DistortionSeries {
  freq: number[];
  thdPercent: number[];
  h2Percent: number[];
  h3Percent: number[];
  h4Percent: number[];
  h5Percent: number[];
  fundamentalDb: number[];
  noiseThdPercent: number[];
}

/** The distortion of a sweep, non-finite values as 0; none without frequencies. */
export function distortionSeriesOf(value: unknown): DistortionSeries | null {
  if (!isObject(value)) return null;
  const freq = nums(value.freq ?? value.frequencies);
  if (!freq.length) return null;
  const list = (key: string) => {
    const v = finiteOrZero(value[key]);
    return Array.from({ length: freq.length }, (_, i) => v[i] ?? 0);
  };
  const optional = (key: string) => (Array.isArray(value[key]) ? list(key) : []);
  return {
    freq: finiteOrZero(freq),
    thdPercent: list('thdPercent'),
    h2Percent: list('h2Percent'),
    h3Percent: list('h3Percent'),
    h4Percent: list('h4Percent'),
    h5Percent: list('h5Percent'),
    fundamentalDb: optional('fundamentalDb'),
    noiseThdPercent: optional('noiseThdPercent'),
  };
}

export interface RecordMeta {
  channelIndex?: number;
  speakerLabel?: string;
  speakerType?: string | null;
  name?: string;
  capturedAt?: string | null;
  capture?: Obj | null;
  channelState?: ChannelState | null;
  source?: 'manual' | 'measurement';
  measurementStage?: string | null;
  micCalName?: string | null;
}

function base(kind: 'sweep' | 'wedeln', meta: RecordMeta): Obj {
  const channelIndex = isInteger(meta.channelIndex) && meta.channelIndex >= 0 ? meta.channelIndex : 0;
  const speakerLabel = meta.speakerLabel || `OUT ${channelIndex + 1}`;
  return {
    kind,
    name: meta.name || `${speakerLabel} ${kind === 'sweep' ? 'Sweep' : 'Wedeln'}`,
    channelIndex,
    speakerLabel,
    speakerType: meta.speakerType ?? null,
    capturedAt: meta.capturedAt ?? null,
    capture: isObject(meta.capture) ? structuredClone(meta.capture) : null,
    channelState: meta.channelState ?? null,
    source: meta.source ?? 'manual',
    measurementStage: meta.measurementStage ?? null,
    micCalName: meta.micCalName ?? null,
    positions: 1,
    color: null,
    visible: true,
    note: '',
    filterSet: null,
  };
}

/** A sweep record from the front end's sweep data; the store assigns its id. */
export function sweepRecord(data: Obj, meta: RecordMeta = {}): Omit<MeasurementRecord, 'id'> {
  const fr = isObject(data.frequencyResponse) ? data.frequencyResponse : {};
  const freq = nums(fr.freq);
  return {
    ...base('sweep', meta),
    freq,
    magnitude: nums(fr.magnitude),
    phase: nums(fr.phase),
    impulse: numsOrNull(data.impulseResponse),
    loopbackImpulse: numsOrNull(data.loopbackImpulse),
    coherence: numsOrNull(data.coherence),
    distortion: distortionSeriesOf(data.distortion),
    timingReference: isObject(data.timingReference) ? structuredClone(data.timingReference) : null,
    sampleRate: isFiniteNumber(data.sampleRate) ? data.sampleRate : 48000,
    peakLevelDb: isFiniteNumber(data.peakLevelDb) ? data.peakLevelDb : null,
    loopbackNormalizedLevelDb: isFiniteNumber(data.loopbackNormalizedLevelDb) ? data.loopbackNormalizedLevelDb : null,
    binCount: freq.length,
    blockCount: null,
  } as Omit<MeasurementRecord, 'id'>;
}

/** A Wedeln (spatial pink-noise average) record: magnitude only. */
export function wedelnRecord(
  data: {
    freq: readonly number[];
    magnitude: readonly number[];
    sampleRate: number;
    binCount: number;
    blockCount: number;
    positions: number;
    convergenceDb: number | null;
  },
  meta: RecordMeta = {},
): Omit<MeasurementRecord, 'id'> {
  return {
    ...base('wedeln', meta),
    freq: [...data.freq],
    magnitude: [...data.magnitude],
    phase: [],
    impulse: null,
    loopbackImpulse: null,
    coherence: null,
    distortion: null,
    timingReference: null,
    sampleRate: data.sampleRate,
    peakLevelDb: null,
    binCount: data.binCount,
    blockCount: data.blockCount,
    positions: data.positions,
    convergenceDb: data.convergenceDb,
  } as Omit<MeasurementRecord, 'id'>;
}

export const isSweep = (r: Obj) => r.kind === 'sweep';
export const hasPhase = (r: Obj) => isSweep(r) && Array.isArray(r.phase) && r.phase.length > 0;
export const hasImpulse = (r: Obj) => isSweep(r) && Array.isArray(r.impulse) && r.impulse.length > 0;
export const hasDistortion = (r: Obj) =>
  isObject(r.distortion) && Array.isArray(r.distortion.freq) && r.distortion.freq.length > 0;
export const hasCoherence = (r: Obj) => Array.isArray(r.coherence) && r.coherence.length > 0;

export function supportsView(r: Obj, view: WorkspaceView): boolean {
  switch (view) {
    case 'spl':
      return true;
    case 'phase':
    case 'groupDelay':
      return hasPhase(r);
    case 'distortion':
      return hasDistortion(r);
    default:
      return hasImpulse(r);
  }
}

// ------------------------------------------------------ device (through a port)

export interface ChannelFilterState {
  freq: number;
  slope: number;
  filterType: string;
  q: number;
  bypass: boolean;
}

export interface ChannelState {
  delaySamples: number;
  delayBypass: boolean;
  phaseDeg: number;
  gainDb: number | null;
  muted: boolean;
  label: string | null;
  speakerType: string | null;
  eqsBypass: boolean;
  xoverBypass: boolean;
  eqBands: { freq: number; gain: number; q: number; mode: string }[];
  hpf: ChannelFilterState | null;
  lpf: ChannelFilterState | null;
}

/** What the workspace reads of the connected device's engine. */
export interface WorkspaceDevicePort {
  outputChannel(index: number): Obj | null | undefined;
  state(): Obj | null;
}

const filterState = (f: unknown, wholeBypass: boolean): ChannelFilterState | null =>
  isObject(f)
    ? {
        freq: Number(f.freq),
        slope: Number(f.slope),
        filterType: String(f.filterType ?? f.type ?? ''),
        q: Number(f.q),
        bypass: f.bypass === true || wholeBypass,
      }
    : null;

/** The bands of an output's EQ that act: a gain, or a mode other than parametric. */
export function activeEqBands(bands: readonly unknown[]): ChannelState['eqBands'] {
  return bands
    .filter(
      (b): b is Obj =>
        isObject(b) &&
        Number(b.freq) > 0 &&
        (Number(b.gain) !== 0 || (b.mode !== undefined && b.mode !== 'Parametric')),
    )
    .map((b) => ({
      freq: Number(b.freq),
      gain: Number(b.gain),
      q: Number(b.q),
      mode: String(b.mode ?? 'Parametric'),
    }));
}

/** The output's state when a record is captured; any failure gives null. */
export function readChannelState(device: WorkspaceDevicePort | null, index: number): ChannelState | null {
  try {
    const o = device?.outputChannel(index);
    if (!isObject(o)) return null;
    const xoverBypass = o.xoverBypass === true;
    const bands = Array.isArray(o.eqBands) ? o.eqBands : [];
    return {
      delaySamples: isFiniteNumber(o.delay) ? o.delay : 0,
      delayBypass: o.delayBypass === true,
      phaseDeg: isFiniteNumber(o.phase) ? o.phase : 0,
      gainDb: isFiniteNumber(o.outputLevel) ? o.outputLevel : null,
      muted: o.mute === true,
      label: typeof o.label === 'string' ? o.label : null,
      speakerType: typeof o.speakerType === 'string' ? o.speakerType : null,
      eqsBypass: o.eqsBypass === true,
      xoverBypass,
      eqBands: activeEqBands(bands),
      hpf: filterState(o.hpf, xoverBypass),
      lpf: filterState(o.lpf, xoverBypass),
    };
  } catch {
    return null;
  }
}

const intOrNull = (v: unknown) => (isInteger(v) ? v : null);

/** The device a measurement belongs to, or null without device state. */
export function readDeviceBinding(device: WorkspaceDevicePort | null): DeviceBinding | null {
  let s: Obj | null = null;
  try {
    s = device?.state() ?? null;
  } catch {
    s = null;
  }
  if (!s) return null;
  const serial = s.serialNumber === undefined || s.serialNumber === null ? null : String(s.serialNumber).trim() || null;
  return {
    model: typeof s.model === 'number' || typeof s.model === 'string' ? s.model : null,
    deviceId: intOrNull(s.deviceId),
    nodeId: intOrNull(s.nodeId),
    serialNumber: serial,
    presetSlot: intOrNull(s.selectedPreset),
    connectionGeneration: intOrNull(s.connectionGeneration),
  };
}

// ------------------------------------------------------------ filter sets

const activeFilters = (filters: readonly WorkspaceFilter[]) =>
  filters.filter((f) => f.enabled && isBandActive({ freq: f.freq, gain: f.gain, q: f.q, mode: f.mode } as EqBand));

/** Magnitude (dB) and phase (rad) of the active filters at each frequency; 0 at non-positive ones. */
export function filterSetResponse(
  filters: readonly WorkspaceFilter[],
  freq: readonly number[],
): { magnitude: number[]; phase: number[] } {
  const sections = activeFilters(filters).map((f) =>
    bandBiquad({ freq: f.freq, gain: f.gain, q: f.q, mode: f.mode } as EqBand),
  );
  const magnitude: number[] = [];
  const phase: number[] = [];
  for (const f of freq) {
    if (!(f > 0) || !sections.length) {
      magnitude.push(0);
      phase.push(0);
      continue;
    }
    const h = sectionsResponse(sections, f);
    magnitude.push(20 * Math.log10(Math.max(Math.hypot(h.re, h.im), 1e-10)));
    phase.push(Math.atan2(h.im, h.re));
  }
  return { magnitude, phase };
}

export const largestBoost = (filters: readonly WorkspaceFilter[]) =>
  Math.max(0, ...activeFilters(filters).map((f) => f.gain));

/** "<mode> <freq> <gain> Q<q>", e.g. "Parametric 1.25 kHz +3.0 dB Q1.40". */
export function filterLabel(f: WorkspaceFilter): string {
  const freq =
    f.freq >= 1000
      ? `${formatNumber(f.freq / 1000, i18n.language, { decimals: 2, trim: true })} kHz`
      : `${Math.round(f.freq)} Hz`;
  const gainless = f.mode === 'Notch' || f.mode === 'Allpass' || f.mode === 'Bandpass';
  const gain = gainless ? '' : ` ${formatNumber(f.gain, i18n.language, { signed: true })} dB`;
  return `${f.mode} ${freq}${gain} Q${formatFixed(f.q, 2, i18n.language)}`;
}

// ------------------------------------------------------------ plot series

export interface PlotSeries {
  freq?: number[];
  time?: number[];
  values: number[];
  unit: string;
  label?: string;
  opacity?: number;
  dash?: number[] | null;
  peakIndex?: number;
  peakAbs?: number;
  sampleRate?: number;
  /** Position of a decay slice from the front (0) to the back (1). */
  depth?: number;
  /** Where a decay slice was read: its time (ms) or its cycle count, as `positionUnit` says. */
  position?: number;
  positionUnit?: 'ms' | 'cycles';
}

/** The decay views' defaults: window, span, slices, smoothing, band, floor and burst cycles. */
export const DECAY_DEFAULTS = Object.freeze({
  windowMs: 5,
  spanMs: 20,
  slices: 9,
  smoothingFraction: 12,
  minHz: 30,
  maxHz: 16000,
  floorDb: -40,
  burstCycles: Object.freeze([0, 1, 2, 3, 5, 8, 12]),
});

/** The response of an impulse after a time gate, above 0 Hz, phase in radians. */
function gatedResponse(impulse: readonly number[], sampleRate: number, gateMs: number, window: string) {
  const windowType: WindowType = window === 'hann' || window === 'rectangular' ? window : 'tukey';
  const r = irToFrequencyResponse(applyTimeGate(impulse, sampleRate, { windowMs: gateMs, windowType }), sampleRate);
  return {
    freq: r.freq.slice(1),
    magnitude: r.magnitude.slice(1),
    phase: r.phase.slice(1).map((d) => (d * Math.PI) / 180),
  };
}

export const SMOOTHING_FRACTIONS: Readonly<Record<string, number>> = Object.freeze({
  off: 0,
  '1/48': 48,
  '1/24': 24,
  '1/12': 12,
  '1/6': 6,
  '1/3': 3,
  '1/1': 1,
});

function smooth(values: number[], freq: number[], smoothing: string): number[] {
  if (smoothing === 'fdw') return fdwSmooth(values, freq);
  const fraction = SMOOTHING_FRACTIONS[smoothing] ?? 0;
  return fraction > 0.5 ? octaveSmooth(values, freq, fraction) : values;
}

/** The record's response, gated when asked and possible; phase in radians. */
function response(r: Obj, gateMs: number, gateWindow: string) {
  if (gateMs > 0 && hasImpulse(r))
    return gatedResponse(nums(r.impulse), Number(r.sampleRate) || 48000, gateMs, gateWindow);
  return { freq: nums(r.freq), magnitude: nums(r.magnitude), phase: nums(r.phase) };
}

const filtersOf = (r: Obj): WorkspaceFilter[] =>
  isObject(r.filterSet) && Array.isArray(r.filterSet.filters) ? (r.filterSet.filters as WorkspaceFilter[]) : [];

class Lru<V> {
  private readonly map = new Map<string, V>();
  constructor(readonly limit: number) {}
  get(key: string): V | undefined {
    const v = this.map.get(key);
    if (v !== undefined) {
      this.map.delete(key);
      this.map.set(key, v);
    }
    return v;
  }
  set(key: string, value: V): void {
    this.map.delete(key);
    this.map.set(key, value);
    while (this.map.size > this.limit) this.map.delete(this.map.keys().next().value!);
  }
  dropPrefix(prefix: string): void {
    for (const key of [...this.map.keys()]) if (key.startsWith(prefix)) this.map.delete(key);
  }
  clear(): void {
    this.map.clear();
  }
  get size(): number {
    return this.map.size;
  }
}

export const SERIES_CACHE_LIMIT = 240;
const seriesCache = new Lru<PlotSeries[]>(SERIES_CACHE_LIMIT);
export const seriesCacheSize = () => seriesCache.size;
/** How often a record's series were dropped: a series computed before the last drop is stale. */
const recordGenerations = new Map<string, number>();
/** Drops every cached series of a record (after it changed or was removed). */
export const dropCachedSeries = (recordId: string) => {
  seriesCache.dropPrefix(`${recordId}|`);
  recordGenerations.set(recordId, (recordGenerations.get(recordId) ?? 0) + 1);
};

function cacheKey(r: Obj, view: string, options: Obj): string {
  const fs = isObject(r.filterSet)
    ? `${String(r.filterSet.id)}:${filtersOf(r)
        .map((f) => [f.enabled ? 1 : 0, f.mode, f.freq, f.gain, f.q].join(','))
        .join(';')}`
    : '';
  const cal = Array.isArray(options.micCalPoints)
    ? `${options.micCalPoints.length}:${JSON.stringify(options.micCalPoints[0] ?? null)}:${JSON.stringify(options.micCalPoints.at(-1) ?? null)}`
    : '';
  const rest = Object.keys(options)
    .filter((k) => k !== 'micCalPoints')
    .sort()
    .map((k) => `${k}=${JSON.stringify(options[k])}`)
    .join('&');
  return `${String(r.id)}|${view}|${rest}|fs=${fs}|cal=${cal}`;
}

export interface SeriesOptions {
  smoothing?: string;
  micCalPoints?: { freq: number; db: number }[] | null;
  gateMs?: number;
  gateWindow?: string;
  withFilters?: boolean;
  absolute?: boolean;
  offsetDb?: number;
  mode?: 'wrapped' | 'unwrapped' | 'minimum' | 'excess';
  delayOffsetMs?: number;
  invert?: boolean;
  normalize?: boolean;
  origin?: 'peak' | 'absolute' | 'loopback';
  windowSamples?: number;
  unit?: 'dbc' | 'percent';
  series?: readonly string[];
  fundamentalFloorDb?: number;
}

/** The plot series of a record in a view, cached by record id, view and every option. */
export function plotSeries(record: MeasurementRecord, view: WorkspaceView, options: SeriesOptions = {}): PlotSeries[] {
  const key = cacheKey(record, view, options as Obj);
  const hit = seriesCache.get(key);
  if (hit) return hit;
  const result = computeSeries(record, view, options);
  seriesCache.set(key, result);
  return result;
}

/** The plot series of a record in a view, computed without the cache (the solver worker's task). */
export function computePlotSeries(
  record: MeasurementRecord,
  view: WorkspaceView,
  options: SeriesOptions = {},
): PlotSeries[] {
  return computeSeries(record, view, options);
}

/** Computes plot series away from the page's frame (the solver worker), with the same result as `plotSeries`. */
export type SeriesComputer = (
  record: MeasurementRecord,
  view: WorkspaceView,
  options: SeriesOptions,
) => Promise<PlotSeries[]>;

let seriesComputer: SeriesComputer | null = null;
const pendingSeries = new Set<string>();
/** Series computed off the frame that failed there: they are computed on the page instead. */
const failedOffFrame = new Set<string>();
/** The series last handed out per record and view, shown while newer ones are computed. */
const shownSeries = new Lru<PlotSeries[]>(SERIES_CACHE_LIMIT);
const seriesListeners = new Set<() => void>();
let seriesVersion = 0;

/** Installs the off-frame computer of `plotSeriesOffFrame` (the measurement wiring); returns the uninstall. */
export function installSeriesComputer(computer: SeriesComputer): () => void {
  seriesComputer = computer;
  return () => {
    if (seriesComputer === computer) seriesComputer = null;
  };
}

/** Calls the listener whenever series computed off the frame arrive. */
export function subscribeOffFrameSeries(listener: () => void): () => void {
  seriesListeners.add(listener);
  return () => seriesListeners.delete(listener);
}

/** A number that changes whenever series computed off the frame arrive. */
export const offFrameSeriesVersion = (): number => seriesVersion;

function seriesArrived(): void {
  seriesVersion++;
  for (const listener of [...seriesListeners]) listener();
}

/**
 * The plot series of a record in a view without computing them on the
 * page's frame: the cached series when they are at hand; else they are
 * computed by the installed computer, and meanwhile the series last handed
 * out for the same record and view stand in (null before any). Listeners of
 * `subscribeOffFrameSeries` hear when they arrive. Without a computer (or
 * after it failed on these series) they are computed here and now, as
 * `plotSeries` does.
 */
export function plotSeriesOffFrame(
  record: MeasurementRecord,
  view: WorkspaceView,
  options: SeriesOptions = {},
): PlotSeries[] | null {
  const key = cacheKey(record, view, options as Obj);
  const slot = `${record.id}|${view}`;
  const hit = seriesCache.get(key);
  const computer = seriesComputer;
  if (hit || !computer || failedOffFrame.has(key)) {
    const series = hit ?? plotSeries(record, view, options);
    shownSeries.set(slot, series);
    return series;
  }
  if (!pendingSeries.has(key)) {
    pendingSeries.add(key);
    const generation = recordGenerations.get(record.id) ?? 0;
    computer(record, view, options).then(
      (series) => {
        pendingSeries.delete(key);
        if ((recordGenerations.get(record.id) ?? 0) === generation) seriesCache.set(key, series);
        seriesArrived();
      },
      (error: unknown) => {
        pendingSeries.delete(key);
        console.warn('[workspace] series off the frame failed, computing them on the page:', error);
        failedOffFrame.add(key);
        seriesArrived();
      },
    );
  }
  return shownSeries.get(slot) ?? null;
}

function timeAxis(r: Obj, length: number, first: number, options: SeriesOptions, peak: number) {
  const sampleRate = Number(r.sampleRate) || 48000;
  let origin = peak;
  if (options.origin === 'absolute') origin = 0;
  else if (options.origin === 'loopback' && Array.isArray(r.loopbackImpulse) && r.loopbackImpulse.length)
    origin = findIrPeak(nums(r.loopbackImpulse)).peakIdx;
  const offset = options.delayOffsetMs ?? 0;
  return Array.from({ length }, (_, i) => ((first + i - origin) / sampleRate) * 1000 + offset);
}

function unwrappedPhase(r: Obj, options: SeriesOptions) {
  const resp = response(r, options.gateMs ?? 0, options.gateWindow ?? 'tukey');
  let phase = unwrapPhase(resp.phase);
  if (options.withFilters) {
    const fs = filterSetResponse(filtersOf(r), resp.freq);
    phase = unwrapPhase(phase.map((p, i) => p + fs.phase[i]));
  }
  return { resp, phase };
}

function computeSeries(r: MeasurementRecord, view: WorkspaceView, o: SeriesOptions): PlotSeries[] {
  switch (view) {
    case 'spl': {
      const resp = response(r, o.gateMs ?? 0, o.gateWindow ?? 'tukey');
      let values = [...resp.magnitude];
      if (o.micCalPoints && o.micCalPoints.length) {
        const cal = interpolateLog(
          o.micCalPoints.map((p) => p.freq),
          o.micCalPoints.map((p) => p.db),
          resp.freq,
        );
        values = values.map((v, i) => v + cal[i]);
      }
      if (o.withFilters) {
        const fs = filterSetResponse(filtersOf(r), resp.freq);
        values = values.map((v, i) => v + fs.magnitude[i]);
      }
      const add = (o.absolute && isFiniteNumber(r.peakLevelDb) ? r.peakLevelDb : 0) + (o.offsetDb ?? 0);
      values = values.map((v) => v + add);
      return [{ freq: resp.freq, values: smooth(values, resp.freq, o.smoothing ?? 'off'), unit: 'dB' }];
    }
    case 'phase': {
      if (!hasPhase(r) && !((o.gateMs ?? 0) > 0 && hasImpulse(r))) return [{ values: [], unit: '°' }];
      const { resp, phase } = unwrappedPhase(r, o);
      const tau = (o.delayOffsetMs ?? 0) / 1000;
      let rad = phase.map((p, i) => p - 2 * Math.PI * resp.freq[i] * tau + (o.invert ? Math.PI : 0));
      const mode = o.mode ?? 'wrapped';
      if (mode === 'minimum' || mode === 'excess') {
        const min = minimumPhase(resp.freq, resp.magnitude, Number(r.sampleRate) || 48000).map(
          (d) => (d * Math.PI) / 180,
        );
        rad = mode === 'minimum' ? min : rad.map((p, i) => p - min[i]);
      }
      let deg = smooth(
        rad.map((p) => (p * 180) / Math.PI),
        resp.freq,
        o.smoothing ?? 'off',
      );
      if (mode === 'wrapped') deg = deg.map((d) => ((((d + 180) % 360) + 360) % 360) - 180);
      return [{ freq: resp.freq, values: deg, unit: '°' }];
    }
    case 'groupDelay': {
      if (!hasPhase(r)) return [{ values: [], unit: 'ms' }];
      const { resp, phase } = unwrappedPhase(r, o);
      return [
        {
          freq: resp.freq,
          values: smooth(groupDelayMs(phase, resp.freq), resp.freq, o.smoothing ?? '1/6'),
          unit: 'ms',
        },
      ];
    }
    case 'impulse': {
      if (!hasImpulse(r)) return [{ time: [], values: [], unit: '' }];
      const ir = nums(r.impulse);
      const peak = findIrPeak(ir);
      const scale = o.normalize !== false && peak.peakAbs > 0 ? 1 / peak.peakAbs : 1;
      const sign = o.invert ? -1 : 1;
      return [
        {
          time: timeAxis(r, ir.length, 0, o, peak.peakIdx),
          values: ir.map((v) => v * scale * sign),
          unit: o.normalize !== false ? '' : 'FS',
          peakIndex: peak.peakIdx,
          peakAbs: peak.peakAbs,
          sampleRate: Number(r.sampleRate) || 48000,
        },
      ];
    }
    case 'etc': {
      if (!hasImpulse(r)) return [{ time: [], values: [], unit: 'dB' }];
      const ir = nums(r.impulse);
      const sampleRate = Number(r.sampleRate) || 48000;
      const peak = findIrPeak(ir);
      const first = Math.max(0, peak.peakIdx - Math.round(0.005 * sampleRate));
      const length = Math.min(ir.length - first, Math.round(0.3 * sampleRate));
      const values = energyTimeCurveDb(ir, peak.peakAbs, first, length, o.windowSamples ?? 64);
      return [{ time: timeAxis(r, values.length, first, o, peak.peakIdx), values, unit: 'dB' }];
    }
    case 'step': {
      if (!hasImpulse(r)) return [{ time: [], values: [], unit: '' }];
      const ir = nums(r.impulse);
      const sampleRate = Number(r.sampleRate) || 48000;
      const peak = findIrPeak(ir);
      const first = Math.max(0, peak.peakIdx - Math.round(0.002 * sampleRate));
      const length = Math.min(ir.length - first, Math.round(0.05 * sampleRate));
      let sum = 0;
      const running = ir.slice(first, first + length).map((v) => (sum += v));
      const largest = Math.max(0, ...running.map(Math.abs));
      const sign = o.invert ? -1 : 1;
      return [
        {
          time: timeAxis(r, running.length, first, o, peak.peakIdx),
          values: running.map((v) => (largest > 0 ? (v / largest) * sign : 0)),
          unit: '',
        },
      ];
    }
    case 'distortion':
      return distortionPlot(r, o);
    case 'waterfall':
    case 'burstDecay':
      return decayPlot(r, view);
    default:
      return [];
  }
}

/** One series per decay slice: "<t> ms" or "<n> cyc", fading and receding with its position. */
function decayPlot(r: Obj, view: 'waterfall' | 'burstDecay'): PlotSeries[] {
  if (!hasImpulse(r)) return [];
  const ir = nums(r.impulse);
  const sampleRate = Number(r.sampleRate) || 48000;
  const d = DECAY_DEFAULTS;
  const options = {
    windowMs: d.windowMs,
    spanMs: d.spanMs,
    slices: d.slices,
    smoothingFraction: d.smoothingFraction,
    minHz: d.minHz,
    maxHz: d.maxHz,
    floorDb: d.floorDb,
  };
  const result =
    view === 'waterfall'
      ? cumulativeSpectralDecay(ir, sampleRate, options)
      : burstDecaySlices(ir, sampleRate, { ...options, cycles: d.burstCycles });
  const count = result.slicesDb.length;
  return result.slicesDb.map((values, i) => {
    const position = result.positions[i];
    const depth = count > 1 ? i / (count - 1) : 0;
    return {
      freq: [...result.freq],
      values,
      unit: 'dB',
      label: result.positionUnit === 'cycles' ? `${position} cyc` : formatMilliseconds(position, i18n.language, 1),
      opacity: i === 0 ? 1 : Math.max(0.42, 1 - depth * 0.5),
      depth,
      position,
      positionUnit: result.positionUnit,
    };
  });
}

const DISTORTION_SERIES: Readonly<Record<string, { key: keyof DistortionSeries; order: number; label: string }>> =
  Object.freeze({
    thd: { key: 'thdPercent', order: 0, label: 'THD' },
    h2: { key: 'h2Percent', order: 2, label: 'H2' },
    h3: { key: 'h3Percent', order: 3, label: 'H3' },
    h4: { key: 'h4Percent', order: 4, label: 'H4' },
    h5: { key: 'h5Percent', order: 5, label: 'H5' },
  });

function distortionPlot(r: Obj, o: SeriesOptions): PlotSeries[] {
  const d = isObject(r.distortion) ? (r.distortion as unknown as DistortionSeries) : null;
  if (!d || !d.freq?.length) return [];
  const nyquist = (Number(r.sampleRate) || 48000) / 2;
  const floor = o.fundamentalFloorDb ?? -45;
  const dbc = (o.unit ?? 'dbc') === 'dbc';
  const out: PlotSeries[] = [];
  for (const id of o.series ?? ['thd', 'h2', 'h3']) {
    const spec = DISTORTION_SERIES[id];
    const data = spec ? d[spec.key] : null;
    if (!spec || !data?.length) continue;
    const order = spec.order === 0 ? 2 : spec.order;
    const values = d.freq.map((f, i) => {
      const fundamental = d.fundamentalDb?.[i];
      if (isFiniteNumber(fundamental) && fundamental < floor) return Number.NaN;
      if (order * f > nyquist) return Number.NaN;
      const pct = data[i];
      const noise = d.noiseThdPercent?.[i];
      if (spec.order === 0 && isFiniteNumber(noise) && noise > 0 && 20 * Math.log10(pct / noise) < 6) return Number.NaN;
      if (!(pct > 0)) return dbc ? -140 : 0.0001;
      return dbc ? 20 * Math.log10(pct / 100) : pct;
    });
    out.push({
      freq: [...d.freq],
      values,
      unit: dbc ? 'dBc' : '%',
      label: spec.label,
      opacity: spec.order === 0 ? 1 : 0.75,
      dash: spec.order === 0 ? null : [4, 3],
    });
  }
  return out;
}

// ------------------------------------------------------------ theme colours

export const MARKER_FALLBACKS: readonly string[] = Object.freeze([
  '#ff4444',
  '#44ff44',
  '#4488ff',
  '#ffaa00',
  '#ff44ff',
  '#44ffff',
]);
const THEME_VARIABLES = [
  'plot-ground',
  'overlay-ground',
  'plot-ink',
  'plot-grid',
  'series-right',
  'peak-hold',
  'selection-fill',
  'selection-border',
] as const;

export interface PlotTheme {
  colours: Record<(typeof THEME_VARIABLES)[number], string>;
  markers: string[];
  measurements: string[];
}

/** The plot colours of the current theme, from the document's CSS custom properties. */
export function readPlotTheme(root: HTMLElement = document.documentElement, measurementColours = 10): PlotTheme {
  const style = getComputedStyle(root);
  const read = (name: string, fallback = '') => style.getPropertyValue(`--zuno-${name}`).trim() || fallback;
  const colours = Object.fromEntries(THEME_VARIABLES.map((v) => [v, read(v)])) as PlotTheme['colours'];
  return {
    colours,
    markers: MARKER_FALLBACKS.map((fallback, i) => read(`marker-${i + 1}`, fallback)),
    measurements: Array.from({ length: measurementColours }, (_, i) => read(`meas-${i + 1}`)),
  };
}

/** Calls `listener` with the theme again whenever the document's `data-theme` changes. */
export function watchPlotTheme(
  listener: (theme: PlotTheme) => void,
  root: HTMLElement = document.documentElement,
): () => void {
  const observer = new MutationObserver(() => listener(readPlotTheme(root)));
  observer.observe(root, { attributes: true, attributeFilter: ['data-theme'] });
  return () => observer.disconnect();
}
