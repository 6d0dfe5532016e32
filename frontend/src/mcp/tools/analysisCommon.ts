/**
 * What the solver and analysis tools share: picking stored measurements,
 * curves on a log grid, band levels and overlap scores, crossover filter
 * responses, the custom target curves, and output labels.
 */
import { crossoverSections, sectionsResponse, type CrossoverFilter } from '@/dsp';
import { generateLogGrid, fractionalOctaveSmooth } from '@/measurement';
import { roundTo } from '@/mcp/numeric';
import type { McpToolArgs } from '@/mcp/types';
import { integer, text } from './common';
import { optionalNumber } from '@/mcp/validators';
import { measurementServices as services, runSolverTask, type Measurement, type PeqBand } from '@/tuning';
import { interpolateTarget, targetCurveById, type TargetCurve, type TargetPoint } from '@/tuning';
import type { ToolDsp } from './qzEngine';

/** Schema of the single-measurement selector: by id, or the newest of a channel (with a tag). */
export const measurementSelectorProps = {
  measurementId: integer('Measurement id (from zuno_run_sweep / zuno_list_measurements).', { minimum: 0 }),
  channel: integer('Output channel: its newest top-level measurement is used.', { minimum: 0 }),
  tag: text('With channel: only measurements carrying this tag.'),
};

// ── Selection ────────────────────────────────────────────────────────────────

export const tagOf = (args: McpToolArgs): string | undefined =>
  typeof args.tag === 'string' && args.tag.trim() ? args.tag.trim() : undefined;

export function channelOf(m: Measurement): number | null {
  return typeof m.config.channel === 'number' ? m.config.channel : null;
}

/** By id, else the newest top-level measurement of the channel (with the tag). */
export function selectForSolver(args: McpToolArgs): Measurement {
  const store = services().store();
  const id = optionalNumber(args, 'measurementId', { integer: true, min: 0 });
  if (id !== undefined) {
    const m = store.get(id);
    if (!m) throw new Error(`no measurement with id ${id}`);
    return m;
  }
  const channel = optionalNumber(args, 'channel', { integer: true, min: 0 });
  if (channel === undefined) throw new Error('provide measurementId, or channel (+ optional tag)');
  const tag = tagOf(args);
  const m = store.latestFor({ topLevelOnly: true, channel, tag });
  if (!m) {
    throw new Error(
      `no measurement found for channel ${channel}${tag ? ` with tag '${tag}'` : ''} — run zuno_run_sweep first (pass channel/tags)`,
    );
  }
  return m;
}

/** The analysis form, with the key prefix "" (measurementId/channel), "a" (aId/aChannel) or "b". */
export function selectForAnalysis(args: McpToolArgs, prefix: '' | 'a' | 'b' = ''): Measurement {
  const store = services().store();
  const idKey = prefix ? `${prefix}Id` : 'measurementId';
  const channelKey = prefix ? `${prefix}Channel` : 'channel';
  const id = optionalNumber(args, idKey, { integer: true, min: 0 });
  if (id !== undefined) {
    const m = store.get(id);
    if (!m) throw new Error(`no measurement with ${idKey} ${id}`);
    return m;
  }
  const channel = optionalNumber(args, channelKey, { integer: true, min: 0 });
  if (channel === undefined) throw new Error(`provide ${idKey}, or ${channelKey} (+ optional tag)`);
  const tag = tagOf(args);
  const m = store.latestFor({ topLevelOnly: true, channel, tag });
  if (!m) {
    throw new Error(
      `no measurement for ${channelKey} ${channel}${tag ? ` tag '${tag}'` : ''} — run zuno_run_sweep (pass channel)`,
    );
  }
  return m;
}

function commaList(value: unknown): number[] | null {
  if (typeof value !== 'string' || !value.trim()) return null;
  return value
    .split(',')
    .map((s) => s.trim())
    .filter((s) => /^\d+$/.test(s))
    .map(Number);
}

/** Several measurements by ids or by channels (each channel's newest top-level one). */
export function selectSeveral(args: McpToolArgs): Measurement[] {
  const store = services().store();
  if (args.ids !== undefined && args.ids !== null) {
    const ids = commaList(args.ids);
    if (!ids || ids.length === 0) throw new Error('ids: provide comma-separated measurement ids');
    return ids.map((id) => {
      const m = store.get(id);
      if (!m) throw new Error(`no measurement with id ${id}`);
      return m;
    });
  }
  if (args.channels !== undefined && args.channels !== null) {
    const channels = commaList(args.channels);
    if (!channels || channels.length === 0) throw new Error('channels: provide comma-separated channel indices');
    const tag = tagOf(args);
    return channels.map((channel) => {
      const m = store.latestFor({ topLevelOnly: true, channel, tag });
      if (!m) {
        throw new Error(
          `no measurement for channel ${channel}${tag ? ` tag '${tag}'` : ''} — run zuno_run_sweep (pass channel)`,
        );
      }
      return m;
    });
  }
  throw new Error('provide ids (comma) or channels (comma, + optional tag)');
}

export interface PositionPair {
  position: string;
  a: Measurement;
  b: Measurement;
}

/**
 * Pairs of the two channels' measurements (with phase and frequencies) taken
 * at the same position label; without any matching label, by order under the
 * names pos0, pos1, …
 */
export function positionPairs(
  first: number,
  second: number,
  tag: string | undefined,
  partner: 'oldest' | 'newest',
): PositionPair[] {
  const store = services().store();
  const usable = (channel: number) =>
    store.query({ channel, tag }).filter((m) => m.hasPhase && m.data.frequencyResponse.freq.length > 0);
  const as = usable(first);
  const bs = usable(second);
  if (as.length === 0 || bs.length === 0) return [];
  const label = (m: Measurement) =>
    typeof m.config.positionLabel === 'string' && m.config.positionLabel ? m.config.positionLabel : `#${m.id}`;
  const byLabel = new Map<string, Measurement>();
  for (const b of bs) {
    const key = label(b);
    if (partner === 'oldest' || !byLabel.has(key)) byLabel.set(key, b);
  }
  const pairs: PositionPair[] = [];
  for (const a of as) {
    const b = byLabel.get(label(a));
    if (b) pairs.push({ position: label(a), a, b });
  }
  if (pairs.length > 0) return pairs;
  return Array.from({ length: Math.min(as.length, bs.length) }, (_, i) => ({
    position: `pos${i}`,
    a: as[i],
    b: bs[i],
  }));
}

// ── Curves ───────────────────────────────────────────────────────────────────

export interface GridCurve {
  magnitude: number[];
  /** Unwrapped, in degrees; empty without phase. */
  phase: number[];
}

/** A measurement on a grid. */
export function onGrid(m: Measurement, grid: readonly number[]): GridCurve {
  const g = m.interpolateTo([...grid]);
  return { magnitude: [...g.data.frequencyResponse.magnitude], phase: [...g.data.frequencyResponse.phase] };
}

/**
 * A measurement smoothed, then on a grid. A measured spectrum holds tens of
 * thousands of bins, so the smoothing runs in the solver worker (on the page
 * where there is none), with the same result as `Measurement.smooth`.
 */
export async function smoothedOnGrid(m: Measurement, grid: readonly number[], smoothing: string): Promise<GridCurve> {
  if (smoothing === 'none') return onGrid(m, grid);
  const response = m.data.frequencyResponse;
  const magnitude = (await runSolverTask('fractionalOctaveSmooth', [
    response.freq,
    response.magnitude,
    smoothing,
  ])) as number[];
  return onGrid(m.withData({ frequencyResponse: { ...response, magnitude } }), grid);
}

export function hasResponse(m: Measurement): boolean {
  const fr = m.data.frequencyResponse;
  return fr.freq.length > 0 && fr.magnitude.length > 0;
}

export const logSpaced = (f0: number, f1: number, count: number): number[] => generateLogGrid(f0, f1, count);

export { fractionalOctaveSmooth };

/** 10·log10 of the mean power of the grid points within [lo, hi]; −120 when none lie inside. */
export function bandLevel(freq: readonly number[], db: readonly number[], lo: number, hi: number): number {
  let sum = 0;
  let n = 0;
  for (let i = 0; i < freq.length; i++) {
    if (freq[i] >= lo && freq[i] <= hi && Number.isFinite(db[i])) {
      sum += 10 ** (db[i] / 10);
      n++;
    }
  }
  return n === 0 || sum <= 0 ? -120 : 10 * Math.log10(sum / n);
}

/** 100 − 3 × RMS deviation from the mean − 2 × deepest dip below it, over [lo, hi]; 0 when empty. */
export function overlapScore(freq: readonly number[], db: readonly number[], lo: number, hi: number): number {
  const inside = freq.flatMap((f, i) => (f >= lo && f <= hi && Number.isFinite(db[i]) ? [db[i]] : []));
  if (inside.length === 0) return 0;
  const mean = inside.reduce((a, b) => a + b, 0) / inside.length;
  const rms = Math.sqrt(inside.reduce((a, v) => a + (v - mean) ** 2, 0) / inside.length);
  const dip = Math.max(0, mean - Math.min(...inside));
  return 100 - 3 * rms - 2 * dip;
}

/** The response of a crossover filter at each grid frequency: dB (−120 at a zero) and degrees. */
export function filterResponse(filter: CrossoverFilter, highPass: boolean, grid: readonly number[]): GridCurve {
  const sections = crossoverSections(filter, highPass);
  const magnitude: number[] = [];
  const phase: number[] = [];
  for (const f of grid) {
    const h = sectionsResponse(sections, f);
    const abs = Math.hypot(h.re, h.im);
    magnitude.push(abs === 0 ? -120 : 20 * Math.log10(abs));
    phase.push((Math.atan2(h.im, h.re) * 180) / Math.PI);
  }
  return { magnitude, phase };
}

/** Wraps degrees into (−180, 180]. */
export function wrapDeg(d: number): number {
  let w = ((d % 360) + 360) % 360;
  if (w > 180) w -= 360;
  return w;
}

/** The capture level a peak-normalised sweep had, when it was recorded. */
export function peakLevelOf(m: Measurement): number | null {
  const fromConfig = m.config.peakLevelDb;
  if (typeof fromConfig === 'number' && Number.isFinite(fromConfig)) return fromConfig;
  const fromData = (m.data as { peakLevelDb?: unknown }).peakLevelDb;
  return typeof fromData === 'number' && Number.isFinite(fromData) ? fromData : null;
}

/** The target curve id a tool was given, "zuno" by default. */
export const targetIdOf = (args: McpToolArgs): string =>
  typeof args.targetCurveId === 'string' && args.targetCurveId ? args.targetCurveId : 'zuno';

// ── Delays and applying ──────────────────────────────────────────────────────

/** 96 ticks per millisecond; the device holds up to 1300 ticks, the budget of a plan is 13.5 ms. */
export const TICKS_PER_MS = 96;
export const DELAY_BUDGET_TICKS = Math.round(13.5 * TICKS_PER_MS);
export const ticksOf = (ms: number): number => Math.min(1300, Math.max(0, Math.round(ms * TICKS_PER_MS)));

export function requireConnected(dsp: ToolDsp): void {
  if (!(dsp.isHardwareConnected() && dsp.getState().connected)) throw new Error('cannot apply: no device connected');
}

/** A fitted band as the tools report it. */
export const filterView = (b: PeqBand) => ({
  freq: roundTo(b.f0, 1),
  gainDb: roundTo(b.gainDb, 1),
  q: roundTo(b.Q, 2),
});

// ── Output labels ────────────────────────────────────────────────────────────

export function outputLabel(dsp: ToolDsp, channel: number | null): string {
  if (channel === null) return '—';
  try {
    const label = dsp.getState().outputChannels[channel]?.label;
    return label ? label : `Ch ${channel}`;
  } catch {
    return `Ch ${channel}`;
  }
}

// ── Target curves, with the custom ones ──────────────────────────────────────

export const CUSTOM_CURVES_KEY = 'rta.customTargetCurves';

export interface CustomTargetCurve {
  id: string;
  label: string;
  custom: true;
  points: TargetPoint[];
  voicing?: Record<string, number>;
}

let customCurves: Map<string, CustomTargetCurve> | null = null;

/** The custom curves, read from storage the first time they are needed. */
function customMap(): Map<string, CustomTargetCurve> {
  if (!customCurves) loadCustomTargetCurves();
  return customCurves as Map<string, CustomTargetCurve>;
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** Reads the stored custom curves (a missing, unreadable or non-array value gives none) and makes them current. */
export function loadCustomTargetCurves(): CustomTargetCurve[] {
  let list: CustomTargetCurve[] = [];
  try {
    const parsed: unknown = JSON.parse(storage()?.getItem(CUSTOM_CURVES_KEY) ?? 'null');
    if (Array.isArray(parsed)) {
      list = parsed.filter(
        (c): c is CustomTargetCurve =>
          !!c && typeof c === 'object' && typeof c.id === 'string' && Array.isArray(c.points),
      );
    }
  } catch {
    list = [];
  }
  customCurves = new Map(list.map((c) => [c.id, { ...c, custom: true as const }]));
  return [...customCurves.values()];
}

export function customTargetCurves(): CustomTargetCurve[] {
  return [...customMap().values()];
}

/** Registers (replacing one of the same id) and stores the curve; memory only where there is no storage. */
export function registerCustomTargetCurve(curve: CustomTargetCurve): void {
  const map = customMap();
  map.set(curve.id, curve);
  try {
    storage()?.setItem(CUSTOM_CURVES_KEY, JSON.stringify([...map.values()]));
  } catch {
    // kept for this window only
  }
}

export const BUILT_IN_TARGETS = ['zuno', 'zuno_warm', 'harman', 'flat', 'free_field'] as const;

/** A built-in or custom curve by id, or null. */
export function findTargetCurve(id: string): TargetCurve | null {
  const custom = customMap().get(id);
  if (custom) return { id: custom.id, label: custom.label, points: custom.points };
  return targetCurveById(id);
}

export function requireTargetCurve(id: string): TargetCurve {
  const curve = findTargetCurve(id);
  if (!curve) throw new Error(`unknown target curve '${id}' — use zuno_list_target_curves`);
  return curve;
}

export { interpolateTarget };
