/**
 * What the workspace page shows of the measurement workspace: the record
 * library grouped by output, the badges of a record, the speakers that can be
 * simulated, and the target curve placed on the plotted measurements.
 */
import type { MeasurementRecord, WorkspaceView } from '@/measurement';
import { plotSeriesOffFrame, supportsView, alignSweepAndWedeln, workspacePlotTraces } from '@/measurement';
import type { ViewMode } from '../graphMath';
import { anchorTarget, customTargetCurves, interpolateTarget, targetCurveById } from '@/tuning';
import type { SimSpeaker } from '@/measurement/workspace/simulatedCar';
import { builtInOutputLabel, outputLabelFor, type Translate } from '@/dsp';
import type { GraphMeasurement } from '../RtaGraph';
import { recordColors } from '@/ui';
import type { WorkspaceTraces } from '../workspaceMeasurements';
import type { RecordMicCalibration } from './micCalView';

export interface LibraryGroup {
  index: number;
  label: string;
  records: MeasurementRecord[];
}

export interface LibraryView {
  groups: LibraryGroup[];
  shown: number;
  total: number;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

export type LibrarySort = 'newest' | 'oldest' | 'name';
export const LIBRARY_SORTS: readonly LibrarySort[] = ['newest', 'oldest', 'name'];

/** The library's filters: one kind only (sweeps or spatial averages), with filters, made by a guided run. */
export interface LibraryFilters {
  kind: 'all' | 'sweep' | 'wedeln';
  withFilters: boolean;
  fromMeasurement: boolean;
}
export const NO_LIBRARY_FILTERS: LibraryFilters = Object.freeze({
  kind: 'all',
  withFilters: false,
  fromMeasurement: false,
});

export interface LibraryOptions {
  filters?: LibraryFilters;
  sort?: LibrarySort;
  /** The speaker label as the UI language writes it, searched beside the stored one. */
  translatedLabel?: (r: MeasurementRecord) => string;
}

const hasFilterSet = (r: MeasurementRecord) => {
  const filters = (r.filterSet as { filters?: unknown[] } | null)?.filters;
  return Array.isArray(filters) && filters.length > 0;
};
const capturedMs = (r: MeasurementRecord) => {
  const ms = Date.parse(text(r.capturedAt));
  return Number.isFinite(ms) ? ms : 0;
};

/** How many of the library's options differ from the defaults: each active filter, and a sort other than newest. */
export function libraryOptionCount(filters: LibraryFilters, sort: LibrarySort): number {
  return (
    (filters.kind !== 'all' ? 1 : 0) +
    (filters.withFilters ? 1 : 0) +
    (filters.fromMeasurement ? 1 : 0) +
    (sort !== 'newest' ? 1 : 0)
  );
}

/**
 * The records matching a search (name, speaker label raw and translated, or
 * note, any case) and the filters, grouped by output (groups by index), each
 * group in the chosen order (newest first unless asked otherwise).
 */
export function libraryView(
  records: readonly MeasurementRecord[],
  query: string,
  options: LibraryOptions = {},
): LibraryView {
  const q = query.trim().toLowerCase();
  const filters = options.filters ?? NO_LIBRARY_FILTERS;
  const sort = options.sort ?? 'newest';
  const hit = (r: MeasurementRecord) =>
    (!q ||
      [r.name, r.speakerLabel, r.note, options.translatedLabel?.(r)].some((field) =>
        text(field).toLowerCase().includes(q),
      )) &&
    (filters.kind === 'all' || r.kind === filters.kind) &&
    (!filters.withFilters || hasFilterSet(r)) &&
    (!filters.fromMeasurement || r.source === 'measurement');
  const shown = records.filter(hit);
  // the store keeps records in the order they came: newest is the reverse of it
  const order = records.map((r) => r.id);
  const ordered = [...shown].sort((a, b) => {
    if (sort === 'name') return text(a.name).localeCompare(text(b.name)) || order.indexOf(a.id) - order.indexOf(b.id);
    const byTime = capturedMs(a) - capturedMs(b) || order.indexOf(a.id) - order.indexOf(b.id);
    return sort === 'oldest' ? byTime : -byTime;
  });
  const groups = new Map<number, LibraryGroup>();
  for (const r of ordered) {
    const index = typeof r.channelIndex === 'number' ? r.channelIndex : 0;
    let group = groups.get(index);
    if (!group) groups.set(index, (group = { index, label: text(r.speakerLabel) || `OUT ${index + 1}`, records: [] }));
    group.records.push(r);
  }
  return { groups: [...groups.values()].sort((a, b) => a.index - b.index), shown: shown.length, total: records.length };
}

/** Heights of the library's rows (px) and the rows drawn beyond the visible part. */
export const LIBRARY_ROWS = Object.freeze({ record: 48, group: 42, overscan: 8 });

export type LibraryRow =
  | { kind: 'group'; key: string; group: LibraryGroup; top: number; height: number }
  | { kind: 'record'; key: string; record: MeasurementRecord; top: number; height: number };

/** The library as rows one under the other: each group's head, then its records unless it is collapsed. */
export function libraryRows(groups: readonly LibraryGroup[], collapsed: ReadonlySet<number>): LibraryRow[] {
  const rows: LibraryRow[] = [];
  let top = 0;
  for (const group of groups) {
    rows.push({ kind: 'group', key: `g${group.index}`, group, top, height: LIBRARY_ROWS.group });
    top += LIBRARY_ROWS.group;
    if (collapsed.has(group.index)) continue;
    for (const record of group.records) {
      rows.push({ kind: 'record', key: record.id, record, top, height: LIBRARY_ROWS.record });
      top += LIBRARY_ROWS.record;
    }
  }
  return rows;
}

/** The rows to draw for a scroll position: those in view and `overscan` more on either side. */
export function visibleRows(
  rows: readonly LibraryRow[],
  scrollTop: number,
  viewport: number,
  overscan: number = LIBRARY_ROWS.overscan,
): LibraryRow[] {
  const first = rows.findIndex((r) => r.top + r.height > scrollTop);
  if (first < 0) return [];
  let last = first;
  while (last + 1 < rows.length && rows[last + 1].top < scrollTop + viewport) last++;
  return rows.slice(Math.max(0, first - overscan), Math.min(rows.length, last + 1 + overscan));
}

/** The badges of a record in the library: W spatial average, —φ sweep without phase, <n>f filters, E from a guided run. */
export function recordBadges(r: MeasurementRecord): string[] {
  const badges: string[] = [];
  if (r.kind === 'wedeln') badges.push('W');
  else if (!Array.isArray(r.phase) || r.phase.length === 0) badges.push('—φ');
  const filters = (r.filterSet as { filters?: unknown[] } | null)?.filters;
  if (Array.isArray(filters) && filters.length > 0) badges.push(`${filters.length}f`);
  if (r.source === 'measurement') badges.push('E');
  return badges;
}

/** A three-way car with a subwoofer: what is simulated when no device tells its speakers. */
export const DEFAULT_SIM_SPEAKERS: readonly SimSpeaker[] = Object.freeze([
  { outputIndex: 0, label: 'Tweeter FL', speakerType: 'TweeterFL' },
  { outputIndex: 1, label: 'Tweeter FR', speakerType: 'TweeterFR' },
  { outputIndex: 2, label: 'Midrange FL', speakerType: 'MidrangeFL' },
  { outputIndex: 3, label: 'Midrange FR', speakerType: 'MidrangeFR' },
  { outputIndex: 4, label: 'Woofer FL', speakerType: 'WooferFL' },
  { outputIndex: 5, label: 'Woofer FR', speakerType: 'WooferFR' },
  { outputIndex: 6, label: 'Subwoofer', speakerType: 'SubMono' },
]);

interface OutputChannelState {
  label?: unknown;
  speakerType?: unknown;
}

/**
 * The device's connected outputs as speakers; the default car when the device
 * tells none. A label the device derived from the speaker type is given in
 * the UI language (`translate`); a name the installer gave stays as it is.
 */
export function speakersOf(
  outputs: readonly OutputChannelState[] | null | undefined,
  translate: Translate = builtInOutputLabel,
): SimSpeaker[] {
  const labelOf = (o: OutputChannelState, i: number) => {
    const label = text(o.label);
    const type = text(o.speakerType);
    if (type && label && label === outputLabelFor(type, builtInOutputLabel))
      return outputLabelFor(type, translate) || label;
    return label || `OUT ${i + 1}`;
  };
  const list = (outputs ?? [])
    .map((o, i) => ({
      outputIndex: i,
      label: labelOf(o, i),
      speakerType: text(o.speakerType) || null,
    }))
    .filter((s) => s.speakerType !== 'NotConnected');
  return list.length > 0 ? list : [...DEFAULT_SIM_SPEAKERS];
}

/**
 * The target curve on the frequencies of the primary plotted measurement
 * (the focused one, else the first visible), its mean over 300 Hz … 3 kHz
 * placed on that measurement's; none when off, unknown or nothing is plotted.
 */
export function graphTarget(
  targetId: unknown,
  measurements: readonly GraphMeasurement[],
  primaryId: string | null,
): { freq: number[]; magnitude: number[] } | null {
  if (typeof targetId !== 'string' || targetId === '' || targetId === 'off') return null;
  const curve = targetCurveById(targetId) ?? customTargetCurves().find((c) => c.id === targetId) ?? null;
  if (!curve) return null;
  const visible = measurements.filter((m) => m.visible && m.data.frequencyResponse?.freq.length);
  const primary = visible.find((m) => m.id === primaryId) ?? visible[0];
  const response = primary?.data.frequencyResponse;
  if (!response) return null;
  const values = interpolateTarget(curve, response.freq);
  return { freq: [...response.freq], magnitude: anchorTarget(values, response.magnitude, response.freq) };
}

/**
 * The traces with their magnitude as the workspace's SPL view shows it: the
 * display's smoothing, gate and filter set applied (the phase stays raw, on
 * the same frequencies), and spatial averages plotted beside sweeps moved
 * onto the sweeps' level.
 */
export function displayedTraces(
  traces: WorkspaceTraces,
  records: readonly MeasurementRecord[],
  display: Record<string, unknown>,
  micCal: RecordMicCalibration | null = null,
): WorkspaceTraces {
  return withPhaseMode(alignedWedeln(displayedLevels(traces, records, display, micCal), records), records, display);
}

export const PHASE_MODES = ['wrapped', 'unwrapped', 'minimum', 'excess'] as const;
export type PhaseMode = (typeof PHASE_MODES)[number];

/**
 * In the phase view, the phase as the display's mode asks (unwrapped, the
 * minimum phase of the magnitude, or the excess phase over it), in degrees;
 * wrapped, the record's own phase is shown as it is.
 */
function withPhaseMode(
  traces: WorkspaceTraces,
  records: readonly MeasurementRecord[],
  display: Record<string, unknown>,
): WorkspaceTraces {
  const mode = PHASE_MODES.includes(display.phaseMode as PhaseMode) ? (display.phaseMode as PhaseMode) : 'wrapped';
  if (display.view !== 'phase' || mode === 'wrapped') return traces;
  const byId = new Map(records.map((r) => [r.id, r]));
  return {
    ...traces,
    measurements: traces.measurements.map((m) => {
      const record = byId.get(m.id);
      const response = m.data.frequencyResponse;
      if (!record || !response?.phase) return m;
      const [phase] = plotSeriesOffFrame(record, 'phase', { mode }) ?? [];
      if (!phase?.freq || phase.freq.length !== response.freq.length) return m;
      return {
        ...m,
        data: { ...m.data, phaseUnit: 'deg', frequencyResponse: { ...response, phase: phase.values } },
      };
    }),
  };
}

function displayedLevels(
  traces: WorkspaceTraces,
  records: readonly MeasurementRecord[],
  display: Record<string, unknown>,
  micCal: RecordMicCalibration | null,
): WorkspaceTraces {
  const options = splOptions(display);
  if (options.smoothing === 'off' && options.gateMs === 0 && !options.withFilters && !options.absolute && !micCal)
    return traces;
  const byId = new Map(records.map((r) => [r.id, r]));
  return {
    ...traces,
    measurements: traces.measurements.map((m) => {
      const record = byId.get(m.id);
      const response = m.data.frequencyResponse;
      if (!record || !response) return m;
      // Smoothing tens of thousands of bins takes milliseconds: the series come from the solver worker,
      // the last ones (or the raw response) standing in until they arrive.
      const [spl] = plotSeriesOffFrame(record, 'spl', { ...options, micCalPoints: micCal?.(record) ?? null }) ?? [];
      if (!spl?.freq || spl.freq.length !== response.freq.length) return m;
      return { ...m, data: { ...m.data, frequencyResponse: { ...response, magnitude: spl.values } } };
    }),
  };
}

/** What the SPL view applies of the display settings to a record's curve. */
function splOptions(display: Record<string, unknown>) {
  return {
    smoothing: typeof display.smoothing === 'string' ? display.smoothing : 'off',
    gateMs: typeof display.gateMs === 'number' ? display.gateMs : 0,
    gateWindow: typeof display.gateWindow === 'string' ? display.gateWindow : 'tukey',
    withFilters: display.showFilters !== false,
    absolute: display.absoluteLevel === true,
  };
}

/**
 * The unfiltered curves of the shown records with filters, as second, dashed
 * traces in each record's colour (on the same level as its filtered curve);
 * none unless both the filters and the unfiltered curve are shown.
 */
export function unfilteredTraces(
  shown: WorkspaceTraces,
  records: readonly MeasurementRecord[],
  display: Record<string, unknown>,
  label: string,
  micCal: RecordMicCalibration | null = null,
): GraphMeasurement[] {
  if (display.showUnfiltered === false || display.showFilters === false) return [];
  const visible = shown.measurements.filter((m) => m.visible && m.data.frequencyResponse);
  const colour = new Map(visible.map((m) => [m.id, m.color]));
  const { traces } = workspacePlotTraces(
    records,
    visible.map((m) => m.id),
    {
      view: 'spl',
      series: splOptions(display),
      seriesOf: (r) => ({ micCalPoints: micCal?.(r) ?? null }),
      showUnfiltered: true,
      colourOf: (r) => colour.get(r.id) ?? '',
      rawLabel: label,
    },
  );
  return traces
    .filter((t) => t.id !== t.recordId && t.series.freq)
    .map((t) => ({
      id: t.id,
      label: t.label,
      color: t.color,
      visible: true,
      dash: t.dash ?? undefined,
      width: t.width,
      alpha: t.alpha,
      data: { frequencyResponse: { freq: [...t.series.freq!], magnitude: [...t.series.values] } },
    }));
}

/** Spatial averages shown beside sweeps are moved onto the level of the sweeps of the same speaker. */
function alignedWedeln(traces: WorkspaceTraces, records: readonly MeasurementRecord[]): WorkspaceTraces {
  const byId = new Map(records.map((r) => [r.id, r]));
  const entries = traces.measurements.flatMap((m) => {
    const record = byId.get(m.id);
    const response = m.data.frequencyResponse;
    return m.visible && record && response ? [{ record, curve: { freq: response.freq, db: response.magnitude } }] : [];
  });
  const alignment = alignSweepAndWedeln(entries);
  if (!alignment.applied) return traces;
  return {
    ...traces,
    measurements: traces.measurements.map((m) => {
      const offset = alignment.offsetsById[m.id];
      const response = m.data.frequencyResponse;
      if (offset === undefined || !response) return m;
      const magnitude = response.magnitude.map((v) => v + offset);
      return { ...m, data: { ...m.data, frequencyResponse: { ...response, magnitude } } };
    }),
  };
}

/** The workspace's views in their order (keys 1 … 9) and the graph view that draws each, where there is one. */
export const VIEW_KEYS: readonly (readonly [WorkspaceView, ViewMode | null])[] = [
  ['spl', 'freq'],
  ['phase', 'phase'],
  ['groupDelay', 'gd'],
  ['distortion', null],
  ['waterfall', null],
  ['burstDecay', null],
  ['impulse', 'impulse'],
  ['etc', null],
  ['step', null],
];

/** The graph view of the display's view (SPL for one the graph does not draw). */
export function graphViewOf(view: unknown): ViewMode {
  return VIEW_KEYS.find(([v]) => v === view)?.[1] ?? 'freq';
}

/** The time views drawn on a plot of their own (the graph does not draw them). */
export const TIME_VIEWS = ['etc', 'step'] as const;
export type TimeView = (typeof TIME_VIEWS)[number];
export const isTimeView = (view: unknown): view is TimeView => TIME_VIEWS.includes(view as TimeView);

/** The decay views: one record as a 3D stack or spectrogram, or every plotted one laid flat. */
export const DECAY_VIEWS = ['waterfall', 'burstDecay'] as const;
export type DecayView = (typeof DECAY_VIEWS)[number];
export const isDecayView = (view: unknown): view is DecayView => DECAY_VIEWS.includes(view as DecayView);

/** Every view of the workspace is drawn: by the graph, or on a plot of its own. */
export const DRAWN_VIEWS: readonly WorkspaceView[] = VIEW_KEYS.map(([v]) => v);

/**
 * Why a view cannot be chosen for the plotted records (a text key), or null
 * when one of them has its data.
 */
export function viewUnavailableReason(
  view: WorkspaceView,
  records: readonly MeasurementRecord[],
  plotted: readonly string[],
): string | null {
  const shown = records.filter((r) => plotted.includes(r.id));
  if (shown.some((r) => supportsView(r, view))) return null;
  if (shown.length === 0) return 'rtaWorkspace.graph.emptySelection';
  if (view === 'distortion') return 'rtaWorkspace.distortion.needsSweep';
  if (view === 'phase' || view === 'groupDelay') return 'app.rtaWorkspace.view.needsPhase';
  return 'app.rtaWorkspace.view.needsImpulse';
}

/** The view a digit key switches to: the n-th view, when a plotted record supports it; null otherwise. */
export function viewForKey(
  key: string,
  records: readonly MeasurementRecord[],
  plotted: readonly string[],
): WorkspaceView | null {
  if (!/^[1-9]$/.test(key)) return null;
  const [view] = VIEW_KEYS[Number(key) - 1];
  return viewUnavailableReason(view, records, plotted) === null ? view : null;
}

/**
 * The records' colours as the display asks: its palette, per speaker (shades
 * for a speaker's older captures) or per measurement; a record's own colour wins.
 */
export function displayColours(
  records: readonly MeasurementRecord[],
  display: Record<string, unknown>,
): Map<string, string> {
  return recordColors(
    records.map((r) => ({
      id: r.id,
      channelIndex: typeof r.channelIndex === 'number' ? r.channelIndex : null,
      capturedAt: typeof r.capturedAt === 'string' ? r.capturedAt : null,
      color: typeof r.color === 'string' && r.color ? r.color : null,
    })),
    {
      palette: typeof display.palette === 'string' ? display.palette : 'spectrum',
      mode: display.colorMode === 'order' ? 'order' : 'speaker',
    },
  );
}

/** The traces in the display's colours. */
export function recoloured(
  traces: WorkspaceTraces,
  records: readonly MeasurementRecord[],
  display: Record<string, unknown>,
): WorkspaceTraces {
  const colours = displayColours(records, display);
  return {
    ...traces,
    measurements: traces.measurements.map((m) => ({ ...m, color: colours.get(m.id) ?? m.color })),
  };
}

/** The workspace's tools by their keyboard key. */
export const TOOL_KEYS: Readonly<Record<string, string>> = Object.freeze({
  m: 'spatial',
  s: 'sweep',
  e: 'eq',
  x: 'crossover-plan',
  i: 'impulse',
  p: 'phase',
  f: 'find-crossover',
  n: 'manual-phase',
  l: 'listen',
  u: 'use-measurement',
  a: 'average-measurement',
  g: 'filters',
  c: 'channel',
  d: 'inspect',
});

export interface ShortcutEvent {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  target: EventTarget | null;
}

/** Whether a key press is the page's to take: no Ctrl, Cmd or Alt, and not typed into a form field. */
export function isPageShortcut(e: ShortcutEvent): boolean {
  if (e.ctrlKey || e.metaKey || e.altKey) return false;
  const el = e.target as HTMLElement | null;
  return !(el && (/^(INPUT|SELECT|TEXTAREA)$/.test(el.tagName ?? '') || el.isContentEditable));
}

/** The tool a key toggles, or null. */
export const toolForKey = (key: string): string | null => (Object.hasOwn(TOOL_KEYS, key) ? TOOL_KEYS[key] : null);

/** Body styles of the cabin reference: gain at 20 Hz (dB), corner (Hz), length (m). */
export const CABIN_BODY_STYLES = Object.freeze({
  sedan: { gain20: 17, corner: 60, length: 2.8 },
  compactSedan: { gain20: 21, corner: 68, length: 2.5 },
  hatchback: { gain20: 23.5, corner: 72, length: 2.4 },
  wagon: { gain20: 15, corner: 55, length: 3.1 },
  suv: { gain20: 14, corner: 52, length: 3.3 },
  coupe: { gain20: 25, corner: 78, length: 2.2 },
  van: { gain20: 11, corner: 42, length: 4 },
} as const);
export type CabinBodyStyle = keyof typeof CABIN_BODY_STYLES;
export const CABIN_REFERENCE_COLOUR = '#8a8f98';
/** The cabin reference's line: dashed 2-4, 1.5 px, at 85 % opacity. */
export const CABIN_REFERENCE_LINE = Object.freeze({ dash: [2, 4], width: 1.5, alpha: 0.85 });

/**
 * The cabin's low-frequency gain of a body style on a trace's frequencies:
 * min(30, max(0, g20 · 10·log10(1 + (corner/f)^4) / 10·log10(1 + (corner/20)^4))),
 * shifted by the trace's level at the point nearest 200 Hz (log scale). An
 * overlay only: it enters no calculation.
 */
export function cabinReference(style: unknown, freq: readonly number[], levels: readonly number[]): number[] | null {
  const body = typeof style === 'string' ? CABIN_BODY_STYLES[style as CabinBodyStyle] : undefined;
  if (!body || freq.length === 0) return null;
  let near = freq.findIndex((f) => f > 0);
  if (near < 0) return null;
  freq.forEach((f, i) => {
    if (f > 0 && Math.abs(Math.log(f / 200)) < Math.abs(Math.log(freq[near] / 200))) near = i;
  });
  const offset = Number.isFinite(levels[near]) ? levels[near] : 0;
  const norm = 10 * Math.log10(1 + (body.corner / 20) ** 4);
  return freq.map((f) =>
    f > 0
      ? Math.min(30, Math.max(0, (body.gain20 * 10 * Math.log10(1 + (body.corner / f) ** 4)) / norm)) + offset
      : Number.NaN,
  );
}

/** The coherence threshold of the display: 0 … 1 on a 0.05 grid, 0.9 when unset. */
export function coherenceThreshold(display: Record<string, unknown>): number {
  const v = display.coherenceThreshold;
  if (typeof v !== 'number' || !Number.isFinite(v)) return 0.9;
  return Math.min(1, Math.max(0, Math.round(v * 20) / 20));
}

/**
 * The frequency ranges where a record's coherence lies below the threshold,
 * within its capture's start and end frequencies, each at least 1/12 octave
 * wide; none for a record without coherence.
 */
export function coherenceBands(record: MeasurementRecord | null, threshold: number): { from: number; to: number }[] {
  const coherence = Array.isArray(record?.coherence) ? (record.coherence as unknown[]) : [];
  const freq = Array.isArray(record?.freq) ? (record.freq as unknown[]) : [];
  if (!record || coherence.length === 0 || freq.length === 0) return [];
  const capture = (record.capture ?? {}) as { startFreq?: unknown; endFreq?: unknown };
  const lo = typeof capture.startFreq === 'number' ? capture.startFreq : 0;
  const hi = typeof capture.endFreq === 'number' ? capture.endFreq : Infinity;
  const bands: { from: number; to: number }[] = [];
  let start: number | null = null;
  let last = 0;
  const close = () => {
    if (start !== null && Math.log2(last / start) >= 1 / 12 - 1e-9) bands.push({ from: start, to: last });
    start = null;
  };
  const n = Math.min(coherence.length, freq.length);
  for (let i = 0; i < n; i++) {
    const f = freq[i];
    const c = coherence[i];
    const low = typeof f === 'number' && f > 0 && f >= lo && f <= hi && typeof c === 'number' && c < threshold;
    if (low) {
      if (start === null) start = f;
      last = f;
    } else close();
  }
  close();
  return bands;
}
