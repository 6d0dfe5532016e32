/**
 * The workspace plot's traces: one per plotted record and series of the
 * current view, coloured by speaker or palette, with the records the view
 * cannot show listed apart; and in the SPL view the level alignment that
 * moves spatial (Wedeln) averages onto the level of the sweeps of the same
 * speaker, so that both kinds can be compared on one plot.
 */
import type { MeasurementRecord, WorkspaceView } from '@/measurement/spine/workspace';
import { plotSeries, supportsView, type PlotSeries, type SeriesOptions } from '@/measurement/spine/workspaceSeries';
import { median } from './panels';

export interface PlotTrace {
  id: string;
  recordId: string;
  label: string;
  color: string;
  width: number;
  alpha: number;
  dash: number[] | null;
  series: PlotSeries;
}

export interface CurvePoints {
  freq: readonly number[];
  db: readonly number[];
}

export interface AlignmentPair {
  group: string;
  sweepId: string;
  wedelnId: string;
  offsetDb: number;
  scatterDb: number;
  samples: number;
}

export interface LevelAlignment {
  /** Both sweeps and Wedeln records are plotted. */
  mixed: boolean;
  /** At least one offset was applied. */
  applied: boolean;
  offsetsById: Record<string, number>;
  pairs: AlignmentPair[];
  fallbackOffsetDb: number | null;
}

const USABLE_WITHIN_DB = 30;
const MIN_RATIO = 2 ** (1 / 3);
const SAMPLES = 96;
const MIN_SAMPLES = 8;

/** A record's group: its channel when it has one, else its speaker label. */
export function alignmentGroup(record: Record<string, unknown>): string {
  if (Number.isInteger(record.channelIndex)) return `channel:${record.channelIndex as number}`;
  const label = typeof record.speakerLabel === 'string' && record.speakerLabel ? record.speakerLabel : 'unknown';
  return `speaker:${label}`;
}

/** The points with a positive frequency and a numeric level, in frequency order. */
function cleanPoints(c: CurvePoints): { f: number; db: number }[] {
  const out: { f: number; db: number }[] = [];
  for (let i = 0; i < Math.min(c.freq.length, c.db.length); i++) {
    const f = c.freq[i];
    const db = c.db[i];
    if (Number.isFinite(f) && f > 0 && Number.isFinite(db)) out.push({ f, db });
  }
  return out.sort((a, b) => a.f - b.f);
}

/** The span of the points within 30 dB of the curve's maximum (at least two points). */
function usableSpan(points: readonly { f: number; db: number }[]): [number, number] | null {
  if (points.length < 2) return null;
  const top = Math.max(...points.map((p) => p.db));
  const usable = points.filter((p) => p.db >= top - USABLE_WITHIN_DB);
  if (usable.length < 2) return null;
  return [usable[0].f, usable[usable.length - 1].f];
}

/** The level at `f`, linear over log frequency between the neighbouring points. */
function levelAt(points: readonly { f: number; db: number }[], f: number): number {
  const hi = points.findIndex((p) => p.f >= f);
  if (hi <= 0) return points[Math.max(0, hi)].db;
  const a = points[hi - 1];
  const b = points[hi];
  const t = (Math.log(f) - Math.log(a.f)) / (Math.log(b.f) - Math.log(a.f));
  return a.db + t * (b.db - a.db);
}

/** The offset (sweep − Wedeln, median) and its scatter over the common usable range; null when it is too narrow. */
export function pairOffset(
  sweep: CurvePoints,
  wedeln: CurvePoints,
): { offsetDb: number; scatterDb: number; samples: number } | null {
  const s = cleanPoints(sweep);
  const w = cleanPoints(wedeln);
  const a = usableSpan(s);
  const b = usableSpan(w);
  if (!a || !b) return null;
  const lo = Math.max(a[0], b[0]);
  const hi = Math.min(a[1], b[1]);
  if (!(hi / lo >= MIN_RATIO)) return null;
  const diffs: number[] = [];
  for (let i = 0; i < SAMPLES; i++) {
    const f = Math.exp(Math.log(lo) + ((Math.log(hi) - Math.log(lo)) * i) / (SAMPLES - 1));
    const d = levelAt(s, f) - levelAt(w, f);
    if (Number.isFinite(d)) diffs.push(d);
  }
  if (diffs.length < MIN_SAMPLES) return null;
  const offset = median(diffs)!;
  return { offsetDb: offset, scatterDb: median(diffs.map((d) => Math.abs(d - offset)))!, samples: diffs.length };
}

export interface AlignmentEntry {
  record: Record<string, unknown> & { id: string; kind: string };
  curve: CurvePoints;
}

const newer = (a: AlignmentEntry['record'], b: AlignmentEntry['record']) =>
  String(a.capturedAt ?? '') >= String(b.capturedAt ?? '');

/**
 * The offsets that put each plotted Wedeln record on the level of the
 * newest sweep of its channel (or speaker); a Wedeln record without a
 * sweep partner takes the median of all offsets found.
 */
export function alignSweepAndWedeln(entries: readonly AlignmentEntry[]): LevelAlignment {
  const sweeps = entries.filter((e) => e.record.kind === 'sweep');
  const wedeln = entries.filter((e) => e.record.kind === 'wedeln');
  const mixed = sweeps.length > 0 && wedeln.length > 0;
  const none: LevelAlignment = { mixed, applied: false, offsetsById: {}, pairs: [], fallbackOffsetDb: null };
  if (!mixed) return none;
  const groups = new Map<string, { sweep?: AlignmentEntry; wedeln?: AlignmentEntry }>();
  for (const e of entries) {
    const g = groups.get(alignmentGroup(e.record)) ?? {};
    const kind = e.record.kind === 'sweep' ? 'sweep' : e.record.kind === 'wedeln' ? 'wedeln' : null;
    if (kind && (!g[kind] || newer(e.record, g[kind]!.record))) g[kind] = e;
    groups.set(alignmentGroup(e.record), g);
  }
  const pairs: AlignmentPair[] = [];
  const byGroup = new Map<string, number>();
  for (const [group, g] of groups) {
    if (!g.sweep || !g.wedeln) continue;
    const o = pairOffset(g.sweep.curve, g.wedeln.curve);
    if (!o) continue;
    byGroup.set(group, o.offsetDb);
    pairs.push({ group, sweepId: g.sweep.record.id, wedelnId: g.wedeln.record.id, ...o });
  }
  const fallback = median(pairs.map((p) => p.offsetDb));
  const offsetsById: Record<string, number> = {};
  for (const w of wedeln) {
    const offset = byGroup.get(alignmentGroup(w.record)) ?? fallback;
    if (offset !== null) offsetsById[w.record.id] = offset;
  }
  return { mixed, applied: Object.keys(offsetsById).length > 0, offsetsById, pairs, fallbackOffsetDb: fallback };
}

// ------------------------------------------------------------ traces

export interface TraceOptions {
  view: WorkspaceView;
  series: SeriesOptions;
  /** What a record's series take beyond `series` (its microphone calibration). */
  seriesOf?(record: MeasurementRecord): SeriesOptions;
  /**
   * Show the unfiltered curve next to the filtered one in the SPL view (a
   * dashed trace, for records whose filters are shown).
   */
  showUnfiltered?: boolean;
  colourOf(record: MeasurementRecord, index: number): string;
  /** The label of the raw SPL trace. */
  rawLabel: string;
}

export interface WorkspacePlot {
  traces: PlotTrace[];
  skipped: MeasurementRecord[];
  alignment: LevelAlignment | null;
}

const hasFilters = (r: MeasurementRecord) =>
  !!r.filterSet && Array.isArray((r.filterSet as { filters?: unknown[] }).filters)
    ? ((r.filterSet as { filters: unknown[] }).filters.length ?? 0) > 0
    : false;

/** The traces of the plotted, visible records in the view, with the SPL view's level alignment. */
export function workspacePlotTraces(
  records: readonly MeasurementRecord[],
  plotted: readonly string[],
  options: TraceOptions,
): WorkspacePlot {
  const shown = plotted
    .map((id) => records.find((r) => r.id === id))
    .filter((r): r is MeasurementRecord => !!r && r.visible !== false);
  const traces: PlotTrace[] = [];
  const skipped: MeasurementRecord[] = [];
  const spl = options.view === 'spl';
  shown.forEach((record, index) => {
    if (!supportsView(record, options.view)) {
      skipped.push(record);
      return;
    }
    const color = options.colourOf(record, index);
    const name = typeof record.name === 'string' ? record.name : record.id;
    const own = options.seriesOf ? { ...options.series, ...options.seriesOf(record) } : options.series;
    const filtered = spl && own.withFilters !== false && hasFilters(record);
    const list = plotSeries(record, options.view, {
      ...own,
      withFilters: spl ? own.withFilters !== false : own.withFilters,
    });
    if (list.length === 0) {
      skipped.push(record);
      return;
    }
    const several = list.length > 1;
    list.forEach((series, i) => {
      const key = series.label ?? String(i);
      traces.push({
        id: several ? `${record.id}:${key}` : record.id,
        recordId: record.id,
        label: several && series.label ? `${name} · ${series.label}` : name,
        color,
        width: 1.6,
        alpha: series.opacity ?? (series.depth !== undefined ? 1 - 0.7 * series.depth : 1),
        dash: series.dash ?? null,
        series,
      });
    });
    if (filtered && options.showUnfiltered) {
      const [raw] = plotSeries(record, 'spl', { ...own, withFilters: false });
      if (raw)
        traces.push({
          id: `${record.id}:raw`,
          recordId: record.id,
          label: `${name} · ${options.rawLabel}`,
          color,
          width: 1.2,
          alpha: 0.7,
          dash: [5, 4],
          series: raw,
        });
    }
  });
  if (!spl) return { traces, skipped, alignment: null };
  const primary = traces.filter((t) => t.id === t.recordId);
  const alignment = alignSweepAndWedeln(
    primary.map((t) => ({
      record: shown.find((r) => r.id === t.recordId)!,
      curve: { freq: t.series.freq ?? [], db: t.series.values },
    })),
  );
  if (alignment.applied)
    for (const t of traces) {
      const offset = alignment.offsetsById[t.recordId];
      if (offset !== undefined) t.series = { ...t.series, values: t.series.values.map((v) => v + offset) };
    }
  return { traces, skipped, alignment };
}
