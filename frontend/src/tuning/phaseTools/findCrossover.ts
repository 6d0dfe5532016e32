/**
 * The find-crossover mode of the phase tools: from raw sweeps of one low
 * branch and one or two mirrored high branches it checks the inputs, derives
 * the search range, builds the optimiser's request, combines the per-pair
 * results into common plans, adds an optional shared sum EQ, predicts the
 * acoustic result and turns the chosen plan into channel targets for a trial.
 */
import type { CrossoverFilter, EqBand } from '@/dsp';
import { crossoverSections, bandBiquad, sectionsResponse } from '@/dsp';
import { makeError } from '@/i18n/errors';
import { octaveSmooth } from '@/measurement';
import type { DeviceBinding, MeasurementRecord } from '@/measurement';
import { deepNotchZones } from '../channelEq';
import type { CrossoverCandidate, OptimizedTransition } from '../crossoverOptimizer';
import { mirrorPosition, speakerRank, splitSpeakerType } from '../crossoverPlanner';
import { logGrid, type Member, overlapBand, toMember } from '../phaseOverlap';
import { solvePeq } from '../peqSolver';
import type { SolverMeasurement } from '../solverMeasurement';
import { safeCrossoverRange } from '../transitionAlignment';
import type { CurrentSpeaker } from './manualAlign';
import {
  bindingKey,
  captureOf,
  channelStateOf,
  currentDelaySamples,
  currentGainDb,
  currentInverted,
  deviceBindingKey,
  isCrossoverCapable,
  isRealRecord,
  loopbackOffsetMs,
  normalizeSpeakerType,
  timingReliability,
} from './records';

type Obj = Record<string, unknown>;
type Rec = MeasurementRecord;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const round1 = (v: number) => Math.round(v * 10) / 10;

export const FAMILIES = ['LinkwitzRiley', 'Butterworth', 'Bessel', 'Chebyshev'] as const;
export const FAMILY_SHORT: Readonly<Record<string, string>> = {
  LinkwitzRiley: 'LR',
  Butterworth: 'BW',
  Bessel: 'BS',
  Chebyshev: 'CH',
};
export const SLOPES = [12, 18, 24, 30] as const;
export const PLAN_LIMIT = 5;
export const FILTER_Q = 0.707;
export const MARGIN_FLOOR_DB = 1;
export const ROBUSTNESS_LIMIT_DB = 2.5;
export const MIRROR_SPREAD_LIMIT_MS = 0.15;
export const RATIO_CAP_DB = 36;
export const DELAY_RATE = 96000;
export const MAX_DELAY_SAMPLES = 1300;
const GRID = logGrid();

// ── Record readers ───────────────────────────────────────────────────────────

export interface Filter {
  freq: number;
  slope: number;
  filterType: string;
  q: number;
  bypass: boolean;
}
export interface CapturedCrossover {
  hpf: Filter;
  lpf: Filter;
}

function readFilter(raw: unknown, defaultFreq: number, bypassAll: boolean): Filter {
  if (!isObj(raw)) return { freq: defaultFreq, slope: 0, filterType: 'Butterworth', q: 0.707, bypass: true };
  const slope = finite(raw.slope) ? raw.slope : 0;
  const bypass =
    bypassAll ||
    slope <= 0 ||
    (typeof raw.bypass === 'boolean' ? raw.bypass : typeof raw.enabled === 'boolean' ? !raw.enabled : false);
  const type = typeof raw.filterType === 'string' ? raw.filterType : typeof raw.type === 'string' ? raw.type : null;
  return {
    freq: finite(raw.freq) && raw.freq > 0 ? raw.freq : defaultFreq,
    slope,
    filterType: type ?? 'Butterworth',
    q: finite(raw.q) && raw.q > 0 ? raw.q : 0.707,
    bypass,
  };
}

/** The crossover the output had while it was measured. */
export function capturedCrossover(r: Obj): CapturedCrossover {
  const s = channelStateOf(r);
  const all = s.xoverBypass === true;
  return { hpf: readFilter(s.hpf, 20, all), lpf: readFilter(s.lpf, 20000, all) };
}

const protectedCapture = (r: Obj): boolean => {
  const c = captureOf(r);
  const mode = c.protectionMode;
  return (
    c.simulated !== true &&
    mode !== undefined &&
    mode !== null &&
    mode !== 'none' &&
    mode !== 'preserved-final-processing'
  );
};

/** The crossover set before the measurement protection replaced it; null when a protected capture lacks it. */
export function tuningCrossover(r: Obj): CapturedCrossover | null {
  if (!protectedCapture(r)) return capturedCrossover(r);
  const t = captureOf(r).tuningCrossover;
  if (!isObj(t) || !isObj(t.hpf) || !isObj(t.lpf)) return null;
  const all = t.xoverBypass === true;
  return { hpf: readFilter(t.hpf, 20, all), lpf: readFilter(t.lpf, 20000, all) };
}

/** The EQ bands that shaped the capture. */
export function activeEqBands(r: Obj): Obj[] {
  const s = channelStateOf(r);
  if (s.eqsBypass === true) return [];
  return (Array.isArray(s.eqBands) ? s.eqBands : [])
    .filter(isObj)
    .filter(
      (b) => finite(b.freq) && b.freq > 0 && ((finite(b.gain) && Math.abs(b.gain) > 1e-6) || b.mode !== 'Parametric'),
    );
}

export function channelStateKnown(r: Obj): boolean {
  const s = channelStateOf(r);
  return isObj(s.hpf) && isObj(s.lpf) && finite(s.delaySamples) && finite(s.phaseDeg) && finite(s.gainDb);
}

export function rawCapture(r: Obj): boolean {
  if (!channelStateKnown(r)) return false;
  const c = capturedCrossover(r);
  return c.hpf.bypass && c.lpf.bypass && activeEqBands(r).length === 0;
}

const typeOf = (r: Obj) => normalizeSpeakerType(r);
const rankOf = (type: string) => speakerRank(type);

/** The low/high order test: known types, a higher driver above, and a safe crossover range between them. */
export function orderProblem(low: Obj, high: Obj): string | null {
  const lt = typeOf(low);
  const ht = typeOf(high);
  if (!lt || !ht) return 'unknown-speaker-type';
  if (!(rankOf(ht) > rankOf(lt))) return 'speaker-order';
  const safe = safeCrossoverRange(lt, ht);
  return safe.min > safe.max ? 'no-safe-range' : null;
}

/** Whether the second high is the first high's mirrored partner. */
export function mirroredPartners(first: Obj, second: Obj): boolean {
  const a = typeOf(first);
  const b = typeOf(second);
  if (!a || !b) return false;
  const sa = splitSpeakerType(a);
  const sb = splitSpeakerType(b);
  if (sa.base !== sb.base) return false;
  if (sa.position && sb.position) return mirrorPosition(sa.position) === sb.position;
  return true;
}

// ── Validation ───────────────────────────────────────────────────────────────

const memberOf = (r: Rec): Member =>
  toMember(
    {
      id: r.id,
      channelIndex: r.channelIndex,
      freq: Array.isArray(r.freq) ? (r.freq as number[]) : [],
      magnitude: Array.isArray(r.magnitude) ? (r.magnitude as number[]) : [],
      phase: Array.isArray(r.phase) ? (r.phase as number[]) : null,
      peakLevelDb: finite(r.peakLevelDb) ? r.peakLevelDb : 0,
    },
    GRID,
  );

const extent = (r: Rec): [number, number] | null => {
  const f = (Array.isArray(r.freq) ? (r.freq as number[]) : []).filter((x) => finite(x) && x > 0);
  return f.length ? [Math.min(...f), Math.max(...f)] : null;
};

interface Overlap {
  reason: 'no-overlap' | 'no-common-overlap' | 'no-safe-overlap' | null;
  valid: boolean;
  start: number;
  end: number;
  safe: { min: number; max: number };
  support: [number, number] | null;
}

/** Where the branches overlap acoustically and where they may cross safely. */
export function crossoverOverlap(low: Rec, highs: readonly Rec[]): Overlap {
  const lt = typeOf(low) ?? '';
  const pairs = highs.map((h) => safeCrossoverRange(lt, typeOf(h) ?? ''));
  const safe = { min: Math.max(20, ...pairs.map((p) => p.min)), max: Math.min(20000, ...pairs.map((p) => p.max)) };
  const exts = [low, ...highs].map(extent);
  const support: [number, number] | null = exts.every(Boolean)
    ? [Math.max(...exts.map((e) => e![0])), Math.min(...exts.map((e) => e![1]))]
    : null;
  const result = (reason: Overlap['reason'], start = 0, end = 0): Overlap => ({
    reason,
    valid: reason === null,
    start,
    end,
    safe,
    support,
  });
  const lm = memberOf(low);
  const bands: Array<[number, number]> = [];
  for (const h of highs) {
    const ob = overlapBand(lm, memberOf(h), { grid: GRID });
    const el = extent(low);
    const eh = extent(h);
    if (!ob.derived || !el || !eh) return result('no-overlap');
    const start = Math.max(ob.fLow, el[0], eh[0]);
    const end = Math.min(ob.fHigh, el[1], eh[1]);
    if (!(end > 1.05 * start)) return result('no-overlap');
    bands.push([start, end]);
  }
  const start = Math.max(...bands.map((b) => b[0]));
  const end = Math.min(...bands.map((b) => b[1]));
  if (!(end > 1.05 * start)) return result('no-common-overlap', start, end);
  if (!(Math.min(safe.max, end * 1.2) > 1.05 * Math.max(safe.min, start / 1.2)))
    return result('no-safe-overlap', start, end);
  return result(null, start, end);
}

const levelOf = (r: Obj): number | null => {
  const v = captureOf(r).levelDbfs;
  if (finite(v)) return v;
  if (typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v))) return Number(v);
  return null;
};
const micChannelOf = (r: Obj): number | null => {
  const v = captureOf(r).micChannel;
  return Number.isInteger(v) && (v as number) >= 0 ? (v as number) : null;
};
const inputDeviceOf = (r: Obj): string | null => {
  const v = captureOf(r).inputDevice;
  return typeof v === 'string' && v.trim() !== '' ? v.trim() : null;
};
const distinctKnown = <T>(list: readonly (T | null)[]) => new Set(list.filter((x): x is T => x !== null));

export interface CrossoverValidation {
  valid: boolean;
  reason: string | null;
  warnings: string[];
  timingReliable: boolean;
  levelsReliable: boolean;
  soloProvenanceKnown: boolean;
  stimulusLevelKnown: boolean;
  micRoutingKnown: boolean;
  deviceBindingKnown: boolean;
  provenanceApplyReason: string | null;
  captureStateKnown: boolean;
  raw: boolean;
  sampleRate: number | null;
}

function maxAbs(x: unknown): number {
  if (!Array.isArray(x) && !ArrayBuffer.isView(x)) return 0;
  const list = x as ArrayLike<number>;
  let m = 0;
  for (let i = 0; i < list.length; i++) if (Math.abs(list[i]) > m) m = Math.abs(list[i]);
  return m;
}

/** Whether a low branch and its high branches can be optimised together, and what is known about them. */
export function validateCrossoverInputs(low: Rec | null | undefined, highs: readonly (Rec | null | undefined)[]) {
  const hs = highs.filter((h): h is Rec => !!h);
  const all: Rec[] = low ? [low, ...hs] : hs;
  const real = all.filter(isRealRecord);
  const fail = (reason: string): CrossoverValidation => ({
    valid: false,
    reason,
    warnings: [],
    timingReliable: false,
    levelsReliable: false,
    soloProvenanceKnown: false,
    stimulusLevelKnown: false,
    micRoutingKnown: false,
    deviceBindingKnown: false,
    provenanceApplyReason: null,
    captureStateKnown: false,
    raw: false,
    sampleRate: null,
  });
  if (!low || hs.length === 0) return fail('missing-members');
  if (!all.every((r) => Number.isInteger(r.channelIndex) && (r.channelIndex as number) >= 0))
    return fail('invalid-channel');
  if (new Set(all.map((r) => r.channelIndex)).size !== all.length) return fail('same-channel');
  for (const h of hs) {
    const p = orderProblem(low, h);
    if (p) return fail(p);
  }
  if (hs.length === 2 && !mirroredPartners(hs[0], hs[1])) return fail('hp2-pair');
  if (!all.every(isCrossoverCapable)) return fail('needs-sweep');
  if (all.some((r) => maxAbs(r.impulse) <= 1e-9)) return fail('silent-impulse');
  if (real.some((r) => captureOf(r).soloTarget === false)) return fail('not-solo');
  const levels = real.map(levelOf).filter((v): v is number => v !== null);
  if (levels.length > 1 && Math.max(...levels) - Math.min(...levels) > 0.1 + 1e-9) return fail('stimulus-level');
  if (distinctKnown(real.map(micChannelOf)).size > 1 || distinctKnown(real.map(inputDeviceOf)).size > 1)
    return fail('mic-routing');
  if (distinctKnown(real.map(deviceBindingKey)).size > 1) return fail('device-binding');
  const rates = all.map((r) => r.sampleRate);
  if (!rates.every((x) => finite(x) && x > 0) || new Set(rates.map((x) => Math.round(x as number))).size > 1)
    return fail('sample-rate');
  if (all.some((r) => activeEqBands(r).length > 0)) return fail('captured-eq');
  const overlap = crossoverOverlap(low, hs);
  if (overlap.reason) return fail(overlap.reason);

  const captureStateKnown = all.every(channelStateKnown);
  const raw = all.every(rawCapture);
  const timingReliable = hs.every((h) => timingReliability(low, h).reliable);
  const levelsReliable = all.every((r) => finite(r.peakLevelDb));
  const stimulusLevelKnown = real.every((r) => levelOf(r) !== null);
  const soloProvenanceKnown = real.every((r) => captureOf(r).soloTarget === true);
  const micRoutingKnown = real.every((r) => micChannelOf(r) !== null && inputDeviceOf(r) !== null);
  const deviceBindingKnown = real.every((r) => deviceBindingKey(r) !== null);
  const warnings = [
    !captureStateKnown && 'capture-state',
    !raw && 'captured-crossover',
    !timingReliable && 'timing',
    !levelsReliable && 'levels',
    !stimulusLevelKnown && 'stimulus-level-unknown',
    !soloProvenanceKnown && 'solo-provenance-unknown',
    !micRoutingKnown && 'mic-routing-unknown',
    !deviceBindingKnown && 'device-binding-unknown',
  ].filter((w): w is string => typeof w === 'string');
  const provenanceApplyReason = !soloProvenanceKnown
    ? 'unknown-solo-provenance'
    : !stimulusLevelKnown
      ? 'unknown-stimulus-level'
      : !micRoutingKnown
        ? 'unknown-mic-routing'
        : !deviceBindingKnown
          ? 'unknown-device-binding'
          : null;
  return {
    valid: true,
    reason: null,
    warnings,
    timingReliable,
    levelsReliable,
    soloProvenanceKnown,
    stimulusLevelKnown,
    micRoutingKnown,
    deviceBindingKnown,
    provenanceApplyReason,
    captureStateKnown,
    raw,
    sampleRate: low.sampleRate as number,
  } satisfies CrossoverValidation;
}

// ── Search range ─────────────────────────────────────────────────────────────

export interface SearchRange {
  minHz: number;
  maxHz: number;
  safeMinHz: number;
  safeMaxHz: number;
  derived: boolean;
}

/** The automatic search range: the measured overlap widened by 1.2, inside the safe range and the support. */
export function crossoverSearchRange(low: Rec, highs: readonly Rec[]): SearchRange {
  const o = crossoverOverlap(low, highs);
  const safeMinHz = Math.max(o.safe.min, o.valid && o.support ? o.support[0] : 20);
  const safeMaxHz = Math.min(o.safe.max, o.valid && o.support ? o.support[1] : 20000);
  const lowRank = rankOf(typeOf(low) ?? '');
  const highRanks = highs.map((h) => rankOf(typeOf(h) ?? ''));
  const fallback: [number, number] =
    lowRank === 0
      ? [35, 180]
      : highRanks.includes(3)
        ? [1800, 6000]
        : lowRank <= 1 && highRanks.includes(2)
          ? [150, 1800]
          : [80, 5000];
  const within = ([a, b]: [number, number]) => ({
    minHz: Math.ceil(Math.max(safeMinHz, a)),
    maxHz: Math.floor(Math.min(safeMaxHz, b)),
  });
  let r = within(o.valid ? [o.start / 1.2, o.end * 1.2] : fallback);
  if (!(r.maxHz > 1.05 * r.minHz)) r = within(fallback);
  return { ...r, safeMinHz, safeMaxHz, derived: o.valid };
}

export interface CrossoverSearch {
  strategy?: string;
  minHz?: number;
  maxHz?: number;
  preferredHz?: number;
  preferredLpHz?: number;
  preferredHpHz?: number;
  preferredLpSlope?: number;
  preferredHpSlope?: number;
  families?: string[];
  /** The families as the workspace keeps them. */
  types?: string[];
  slopes?: number[];
  allowAsymmetricSlopes?: boolean;
  allowAsymmetricCorners?: boolean;
  includePhaseEq?: boolean;
  includeMagnitudeEq?: boolean;
  secondHighId?: string | null;
  [key: string]: unknown;
}

export interface EffectiveRange {
  minHz: number;
  maxHz: number;
  requestedMinHz: number;
  requestedMaxHz: number;
  clipped: boolean;
}

/** The range the search really uses: the user's bounds (strategy "range") or the automatic ones, kept safe. */
export function effectiveSearchRange(range: SearchRange, cs: CrossoverSearch = {}): EffectiveRange | null {
  const [a, b] = cs.strategy === 'range' ? [cs.minHz, cs.maxHz] : [range.minHz, range.maxHz];
  if (!finite(a) || !finite(b) || !(a < b)) return null;
  const minHz = Math.ceil(clamp(a, range.safeMinHz, range.safeMaxHz));
  const maxHz = Math.floor(clamp(b, minHz, range.safeMaxHz));
  return {
    minHz,
    maxHz,
    requestedMinHz: a,
    requestedMaxHz: b,
    clipped: Math.abs(minHz - a) > 0.5 || Math.abs(maxHz - b) > 0.5,
  };
}

/** What the chosen strategy asks for that cannot work (shown before a run), or null. */
export function strategyProblem(range: SearchRange, cs: CrossoverSearch = {}): string | null {
  if (cs.strategy === 'range') {
    const { minHz: a, maxHz: b } = cs;
    if (!finite(a) || !finite(b) || !(a < b)) return 'range-order';
    if (Math.min(b, range.safeMaxHz) <= 1.01 * Math.max(a, range.safeMinHz)) return 'range-outside';
  }
  const fam = familiesOf(cs);
  const slopes = cs.slopes;
  if (
    Array.isArray(fam) &&
    fam.length &&
    Array.isArray(slopes) &&
    slopes.length &&
    fam.every((f) => f === 'LinkwitzRiley') &&
    !slopes.some((s) => s % 12 === 0)
  )
    return 'unsupported-grid';
  return null;
}

/** The families a search asks for. */
export const familiesOf = (cs: CrossoverSearch): string[] | undefined =>
  Array.isArray(cs.families) ? cs.families : Array.isArray(cs.types) ? cs.types : undefined;

/** Preferences outside the effective range: they are ignored, and the panel says so. */
export function ignoredPreferences(eff: EffectiveRange | null, cs: CrossoverSearch = {}): string[] {
  if (!eff) return [];
  return (['preferredHz', 'preferredLpHz', 'preferredHpHz'] as const).filter((k) => {
    const v = cs[k];
    return finite(v) && v > 0 && (v < eff.minHz || v > eff.maxHz);
  });
}

// ── Topology ─────────────────────────────────────────────────────────────────

export interface TopologyFlags {
  topologyTransitions: Array<{ groupId: string; lowChannel: number; highChannel: number }>;
  topologyKnown: boolean;
  staleChannelAssignment: boolean;
  touchesAdjacentTopology: boolean;
  applyTopologySafe: boolean;
}

const groupIdOf = (i: number, count: number) => (count === 1 ? 'pair' : `pair-${i + 1}`);

const speakerType = (s: CurrentSpeaker) => normalizeSpeakerType({ speakerType: s.speakerType } as Obj) ?? null;

/** Whether every selected record is still the driver on its output. */
function assignmentHolds(records: readonly Rec[], speakers: readonly CurrentSpeaker[]): boolean {
  return records.every((r) => {
    const s = speakers.find((x) => x.channelIndex === r.channelIndex);
    const t = typeOf(r);
    return !!s && !!t && speakerType(s) === t;
  });
}

/** The pair transitions, and whether the chosen drivers also take part in crossovers that are not optimised. */
export function topologyCheck(
  low: Rec,
  highs: readonly Rec[],
  currentSpeakers: readonly CurrentSpeaker[] | null | undefined,
): TopologyFlags {
  const pairs = highs.map((h, i) => ({
    groupId: groupIdOf(i, highs.length),
    lowChannel: low.channelIndex as number,
    highChannel: h.channelIndex as number,
  }));
  const given = Array.isArray(currentSpeakers) && currentSpeakers.length > 0;
  const holds = given && assignmentHolds([low, ...highs], currentSpeakers!);
  const topologyKnown = holds;
  const staleChannelAssignment = given && !holds;
  const topology = [...pairs];
  if (topologyKnown) {
    const typed = currentSpeakers!
      .map((s) => ({ s, type: speakerType(s) }))
      .filter((x): x is { s: CurrentSpeaker; type: string } => !!x.type);
    const seen = new Set(topology.map((t) => `${t.lowChannel}:${t.highChannel}`));
    const add = (groupId: string, a: number, b: number) => {
      if (a === b || seen.has(`${a}:${b}`)) return;
      seen.add(`${a}:${b}`);
      topology.push({ groupId, lowChannel: a, highChannel: b });
    };
    const subs = typed.filter((x) => rankOf(x.type) === 0);
    const byPosition = new Map<string, typeof typed>();
    for (const x of typed) {
      if (rankOf(x.type) === 0) continue;
      const pos = splitSpeakerType(x.type).position;
      if (!pos) continue;
      byPosition.set(pos, [...(byPosition.get(pos) ?? []), x]);
    }
    for (const [pos, list] of byPosition) {
      const sorted = [...list].sort((a, b) => rankOf(a.type) - rankOf(b.type));
      for (let i = 0; i + 1 < sorted.length; i++)
        if (rankOf(sorted[i + 1].type) > rankOf(sorted[i].type))
          add(pos, sorted[i].s.channelIndex, sorted[i + 1].s.channelIndex);
    }
    for (const sub of subs)
      for (const [pos, list] of byPosition) {
        const lowest = [...list].sort((a, b) => rankOf(a.type) - rankOf(b.type))[0];
        add(`Sub-${pos}`, sub.s.channelIndex, lowest.s.channelIndex);
      }
  }
  const channels = new Set(pairs.flatMap((p) => [p.lowChannel, p.highChannel]));
  const count = (list: typeof topology, ch: number) =>
    list.filter((t) => t.lowChannel === ch || t.highChannel === ch).length;
  const touchesAdjacentTopology = topologyKnown && [...channels].some((ch) => count(topology, ch) > count(pairs, ch));
  return {
    topologyTransitions: topology,
    topologyKnown,
    staleChannelAssignment,
    touchesAdjacentTopology,
    applyTopologySafe: topologyKnown && !touchesAdjacentTopology,
  };
}

// ── Request ──────────────────────────────────────────────────────────────────

const reasonError = (reason: string) =>
  makeError(
    reason === 'missing-solution'
      ? 'app.rtaWorkspace.crossoverOptimizer.error.missing-solution'
      : `rtaWorkspace.crossoverOptimizer.error.${reason}`,
    undefined,
    { reason },
  );

export interface OptimizerRequest {
  measurements: SolverMeasurement[];
  transitions: Array<{
    groupId: string;
    lowChannel: number;
    highChannel: number;
    lowLabel: string;
    highLabel: string;
    fc: number;
  }>;
  options: Obj;
  range: { automatic: SearchRange; effective: EffectiveRange };
  safety: TopologyFlags;
}

const toFilter = (f: Filter): CrossoverFilter =>
  ({ freq: f.freq, slope: f.slope, filterType: f.filterType, q: f.q, bypass: f.bypass }) as CrossoverFilter;

const arr = (x: unknown): number[] =>
  Array.isArray(x) || ArrayBuffer.isView(x) ? Array.from(x as ArrayLike<number>) : [];

/** What the optimiser runs on; throws an error carrying the reason's text key when it cannot run. */
export function buildOptimizerRequest(
  low: Rec,
  highs: readonly Rec[],
  o: CrossoverSearch & {
    topologySpeakers?: readonly CurrentSpeaker[] | null;
    micCalPoints?: ReadonlyArray<{ f: number; db: number }> | null;
  } = {},
): OptimizerRequest {
  const v = validateCrossoverInputs(low, highs);
  if (!v.valid) throw v.reason ? reasonError(v.reason) : internalNoReason();
  const automatic = crossoverSearchRange(low, highs);
  const problem = strategyProblem(automatic, o);
  if (problem) throw reasonError(problem);
  const eff = effectiveSearchRange(automatic, o);
  if (!eff) throw reasonError('range-empty');
  const u = eff.minHz;
  const p = eff.maxHz;
  const inside = (f: unknown): f is number => finite(f) && f > 0 && f >= u && f <= p;
  const lp = inside(o.preferredLpHz) ? o.preferredLpHz : null;
  const hp = inside(o.preferredHpHz) ? o.preferredHpHz : null;
  const g = lp !== null && hp !== null ? Math.sqrt(lp * hp) : null;
  const a = Math.max(20, u);
  const b = Math.max(a, p);
  const fc = new Set<number>();
  if (b <= 1.01 * a) fc.add(Math.round(a));
  else for (let k = 0; k < 13; k++) fc.add(Math.round(a * (b / a) ** (k / 12)));
  if (finite(o.preferredHz) && o.preferredHz >= a && o.preferredHz <= p) fc.add(Math.round(o.preferredHz));
  if (g !== null && g >= u && g <= p) fc.add(Math.round(g));
  const nominal = inside(o.preferredHz) ? o.preferredHz : (g ?? Math.sqrt(u * p));
  const transitions = highs.map((h, i) => ({
    groupId: groupIdOf(i, highs.length),
    lowChannel: low.channelIndex as number,
    highChannel: h.channelIndex as number,
    lowLabel: typeof low.speakerLabel === 'string' ? low.speakerLabel : '',
    highLabel: typeof h.speakerLabel === 'string' ? h.speakerLabel : '',
    fc: nominal,
  }));
  const measurements: SolverMeasurement[] = [low, ...highs].map((r) => {
    const c = capturedCrossover(r);
    return {
      channelIndex: r.channelIndex as number,
      speakerLabel: typeof r.speakerLabel === 'string' ? r.speakerLabel : undefined,
      speakerType: typeOf(r) ?? undefined,
      result: {
        impulse_response: arr(r.impulse),
        loopback_impulse: arr(r.loopbackImpulse).length ? arr(r.loopbackImpulse) : null,
        sample_rate: r.sampleRate as number,
      },
      preExistingDelaySamples: currentDelaySamples(r),
      measurementTransfer: { crossover: { hpf: toFilter(c.hpf), lpf: toFilter(c.lpf) } as never },
    };
  });
  const safety = topologyCheck(low, highs, o.topologySpeakers);
  const known = (familiesOf(o) ?? []).filter((f) => (FAMILIES as readonly string[]).includes(f));
  const isSlope = (s: unknown): s is number => (SLOPES as readonly number[]).includes(s as number);
  const slopeSet = new Set<number>([...(o.slopes ?? []).filter(isSlope)]);
  if (isSlope(o.preferredLpSlope)) slopeSet.add(o.preferredLpSlope);
  if (isSlope(o.preferredHpSlope)) slopeSet.add(o.preferredHpSlope);
  let offsets = [0];
  if (o.allowAsymmetricCorners !== false) {
    offsets = [-1.5, -1, -0.5, 0, 0.5, 1, 1.5];
    if (lp !== null && hp !== null) {
      const extra = Math.log2(hp / lp);
      if (Math.abs(extra) <= 2 && !offsets.includes(extra)) offsets.push(extra);
    }
    offsets.sort((x, y) => x - y);
  }
  const options: Obj = {
    topologyTransitions: safety.topologyTransitions.map((t) => ({ ...t, fc: nominal })),
    fcMin: u,
    fcMax: p,
    fcCandidates: [...fc].sort((x, y) => x - y),
    types: known.length ? known : ['LinkwitzRiley', 'Butterworth'],
    slopes: slopeSet.size ? [...slopeSet].sort((x, y) => x - y) : [...SLOPES],
    allowAsymmetricSlopes: o.allowAsymmetricSlopes !== false,
    cornerOffsetsOct: offsets,
    ...(lp !== null ? { preferredLpHz: lp } : {}),
    ...(hp !== null ? { preferredHpHz: hp } : {}),
    ...(isSlope(o.preferredLpSlope) ? { preferredLpSlope: o.preferredLpSlope } : {}),
    ...(isSlope(o.preferredHpSlope) ? { preferredHpSlope: o.preferredHpSlope } : {}),
    stage2TopN: 6,
    micCalPoints: (o.micCalPoints ?? []).filter((x) => finite(x.f) && x.f > 0 && finite(x.db)),
    allpass: o.includePhaseEq !== false && safety.topologyKnown && !safety.touchesAdjacentTopology,
  };
  return { measurements, transitions, options, range: { automatic, effective: eff }, safety };
}

const internalNoReason = () =>
  makeError('rtaSuite.errors.internal', { detail: 'Cannot optimise crossover: no reason given' });

// ── Plans ────────────────────────────────────────────────────────────────────

export interface PlanMember {
  highRecordId: string;
  highChannel: number;
  relDelayMs: number;
  relDelayRawMs: number;
  relDelayAtLimit: boolean;
  invertPolarity: boolean;
  polarityMarginDb: number | null;
  notchDepthDb: number;
  rippleDb: number;
  robustnessDb: number;
  allpassSuggested: { branch?: string; freq?: number; q?: number; [k: string]: unknown } | null;
  finalInverted: boolean;
  finalRelativeDelayMs: number;
  score: number;
}

export interface CrossoverPlan {
  id: string;
  lowRecordId: string;
  lowChannel: number;
  lpf: Filter;
  hpf: Filter;
  analysisHz: number;
  members: PlanMember[];
  worstNotchDb: number;
  worstRippleDb: number;
  worstRobustnessDb: number;
  polarityConflict: boolean;
  weakPolarityFlip: boolean;
  weakPolarityDecision: boolean;
  mirroredDelaySpreadMs: number;
  mirroredDelayConflict: boolean;
  delayAtLimit: boolean;
  robustnessUnsafe: boolean;
  lowAllpassSuggested: { freq: number; q: number } | null;
  allpassConflict: boolean;
  applySafe: boolean;
  score: number;
  averageScore: number;
  topologyKnown?: boolean;
  staleChannelAssignment?: boolean;
  touchesAdjacentTopology?: boolean;
  topologySafe?: boolean;
  sharedEqBands?: Array<{ freq: number; gain: number; q: number; mode: 'Parametric' }>;
  eqRmsBeforeDb?: number;
  eqRmsAfterDb?: number;
  eqPairRmsBeforeDb?: number[];
  eqPairRmsAfterDb?: number[];
  eqNoBoostBands?: Array<{ lowHz: number; highHz: number }>;
  eqRange?: { lowHz: number; highHz: number };
}

const lpKey = (c: CrossoverCandidate) => ({
  freq: Math.round(finite(c.lpFreq) ? c.lpFreq : c.fc),
  slope: finite(c.lpSlope) ? c.lpSlope : c.slope,
});
const hpKey = (c: CrossoverCandidate) => ({
  freq: Math.round(finite(c.hpFreq) ? c.hpFreq : c.fc),
  slope: finite(c.hpSlope) ? c.hpSlope : c.slope,
});
export const planKey = (c: CrossoverCandidate): string =>
  `${c.filterType}|${lpKey(c).freq}|${lpKey(c).slope}|${hpKey(c).freq}|${hpKey(c).slope}`;

const filterOf = (freq: number, slope: number, filterType: string): Filter => ({
  freq,
  slope,
  filterType,
  q: FILTER_Q,
  bypass: false,
});

/** One common plan per filter choice that every transition found, best first. */
export function combineCrossoverPlans(
  results: readonly OptimizedTransition[],
  low: Rec,
  highs: readonly Rec[],
  limit = PLAN_LIMIT,
): CrossoverPlan[] {
  const used = results.filter((r) => !r.skipped);
  if (!used.length || highs.length < used.length) return [];
  const indexed = used.map((r) => {
    const m = new Map<string, CrossoverCandidate>();
    for (const c of r.candidates ?? []) {
      if (!finite(c.score)) continue;
      const k = planKey(c);
      const had = m.get(k);
      if (!had || c.score < had.score || (c.score === had.score && c.stage > had.stage)) m.set(k, c);
    }
    return m;
  });
  const plans: CrossoverPlan[] = [];
  for (const key of indexed[0].keys()) {
    if (!indexed.every((m) => m.has(key))) continue;
    const cands = indexed.map((m) => m.get(key)!);
    const first = cands[0];
    const members: PlanMember[] = cands.map((c, i) => {
      const h = highs[i];
      const relDelayMs = c.relDelayMs;
      return {
        highRecordId: h.id,
        highChannel: h.channelIndex as number,
        relDelayMs,
        relDelayRawMs: finite(c.relDelayRawMs) ? c.relDelayRawMs : relDelayMs,
        relDelayAtLimit: c.relDelayAtLimit === true,
        invertPolarity: c.invertPolarity === true,
        polarityMarginDb: finite(c.polarityMarginDb) ? c.polarityMarginDb : null,
        notchDepthDb: c.notchDepthDb,
        rippleDb: c.rippleDb,
        robustnessDb: finite(c.robustnessMeasuredDb)
          ? c.robustnessMeasuredDb
          : finite(c.robustnessDb)
            ? c.robustnessDb
            : 0,
        allpassSuggested: (c.allpassSuggested as PlanMember['allpassSuggested']) ?? null,
        finalInverted: currentInverted(h) !== (c.invertPolarity === true),
        finalRelativeDelayMs:
          ((currentDelaySamples(h) + Math.round(relDelayMs * 96) - currentDelaySamples(low)) * 1000) / DELAY_RATE,
        score: c.score,
      };
    });
    const lk = lpKey(first);
    const hk = hpKey(first);
    const finals = members.map((m) => m.finalRelativeDelayMs);
    const spread = members.length > 1 ? Math.max(...finals) - Math.min(...finals) : 0;
    const polarityConflict = members.length > 1 && new Set(members.map((m) => m.finalInverted)).size > 1;
    const weak = members.some((m) => m.polarityMarginDb === null || m.polarityMarginDb < MARGIN_FLOOR_DB);
    const delayAtLimit = members.some((m) => m.relDelayAtLimit);
    const worstRobustnessDb = Math.max(...members.map((m) => m.robustnessDb));
    const lows = members.map((m) => (m.allpassSuggested?.branch === 'low' ? m.allpassSuggested : null));
    const lowKeys = lows.map((a) =>
      a && finite(a.freq) ? `${Math.round(a.freq)}|${finite(a.q) ? a.q : 0.707}` : null,
    );
    const common = lowKeys.every((k) => k !== null) && new Set(lowKeys).size === 1;
    const lowAllpassSuggested = common
      ? { freq: Math.round(lows[0]!.freq as number), q: finite(lows[0]!.q) ? (lows[0]!.q as number) : 0.707 }
      : null;
    const allpassConflict = lows.some(Boolean) && !common;
    const robustnessUnsafe = worstRobustnessDb > ROBUSTNESS_LIMIT_DB;
    const mirroredDelayConflict = spread > MIRROR_SPREAD_LIMIT_MS;
    const scores = members.map((m) => m.score);
    plans.push({
      id: key,
      lowRecordId: low.id,
      lowChannel: low.channelIndex as number,
      lpf: filterOf(lk.freq, lk.slope, first.filterType),
      hpf: filterOf(hk.freq, hk.slope, first.filterType),
      analysisHz: Math.sqrt(lk.freq * hk.freq),
      members,
      worstNotchDb: Math.max(...members.map((m) => m.notchDepthDb)),
      worstRippleDb: Math.max(...members.map((m) => m.rippleDb)),
      worstRobustnessDb,
      polarityConflict,
      weakPolarityFlip: weak,
      weakPolarityDecision: weak,
      mirroredDelaySpreadMs: spread,
      mirroredDelayConflict,
      delayAtLimit,
      robustnessUnsafe,
      lowAllpassSuggested,
      allpassConflict,
      applySafe: !(
        polarityConflict ||
        weak ||
        mirroredDelayConflict ||
        delayAtLimit ||
        robustnessUnsafe ||
        allpassConflict
      ),
      score: Math.max(...scores),
      averageScore: scores.reduce((s, x) => s + x, 0) / scores.length,
    });
  }
  plans.sort(
    (a, b) =>
      Number(b.applySafe) - Number(a.applySafe) ||
      a.score - b.score ||
      a.averageScore - b.averageScore ||
      a.worstNotchDb - b.worstNotchDb ||
      a.worstRippleDb - b.worstRippleDb,
  );
  return plans.slice(0, Math.max(1, limit));
}

/** The plans with the topology flags; a plan is apply-safe only on a safe topology. */
export function withTopology(plans: readonly CrossoverPlan[], t: TopologyFlags): CrossoverPlan[] {
  return plans.map((p) => ({
    ...p,
    topologyKnown: t.topologyKnown,
    staleChannelAssignment: t.staleChannelAssignment,
    touchesAdjacentTopology: t.touchesAdjacentTopology,
    topologySafe: t.applyTopologySafe,
    applySafe: p.applySafe && t.applyTopologySafe,
  }));
}

// ── Delay targets and prediction ─────────────────────────────────────────────

export interface DelayTargets {
  valid: boolean;
  commonShiftSamples: number;
  relative: number[];
  targets: number[];
}

/** Each branch's delay (samples): its current delay, its relative delay, and one shift that keeps all in range. */
export function delayTargets(plan: CrossoverPlan, low: Rec, highs: readonly Rec[]): DelayTargets {
  const r = [0, ...plan.members.map((m) => Math.round(m.relDelayMs * 96))];
  const d = [low, ...highs].map(currentDelaySamples);
  const lower = Math.max(...d.map((x, i) => -x - r[i]));
  const upper = Math.min(...d.map((x, i) => MAX_DELAY_SAMPLES - x - r[i]));
  const valid = lower <= upper;
  const shift = valid ? clamp(0, lower, upper) : 0;
  return { valid, commonShiftSamples: shift, relative: r, targets: d.map((x, i) => x + r[i] + shift) };
}

interface Complex {
  re: number;
  im: number;
}
const cmul = (a: Complex, b: Complex): Complex => ({ re: a.re * b.re - a.im * b.im, im: a.re * b.im + a.im * b.re });

const sectionsOf = (f: Filter, high: boolean) => (f.bypass ? [] : crossoverSections(toFilter(f), high));

/** The microphone calibration (dB) at a frequency, interpolated in log frequency. */
export function calibrationAt(points: ReadonlyArray<{ f: number; db: number }>, f: number): number {
  const list = points.filter((p) => finite(p.f) && p.f > 0 && finite(p.db)).sort((a, b) => a.f - b.f);
  if (!list.length) return 0;
  if (f <= list[0].f) return list[0].db;
  if (f >= list[list.length - 1].f) return list[list.length - 1].db;
  const i = list.findIndex((p) => p.f >= f);
  const a = list[i - 1];
  const b = list[i];
  const t = Math.log(f / a.f) / Math.log(b.f / a.f);
  return a.db + t * (b.db - a.db);
}

interface BranchSetting {
  delayMs: number;
  invert: boolean;
  allpass: { freq: number; q?: number } | null;
}

function branchResponse(
  r: Rec,
  newCrossover: CapturedCrossover,
  setting: BranchSetting,
  sharedBands: readonly { freq: number; gain: number; q: number; mode: string }[],
  micCal: ReadonlyArray<{ f: number; db: number }>,
  grid: readonly number[],
): Complex[] {
  const captured = capturedCrossover(r);
  const capSecs = [...sectionsOf(captured.hpf, true), ...sectionsOf(captured.lpf, false)];
  const newSecs = [...sectionsOf(newCrossover.hpf, true), ...sectionsOf(newCrossover.lpf, false)];
  const eqSecs = [
    ...(setting.allpass
      ? [bandBiquad({ freq: setting.allpass.freq, gain: 0, q: setting.allpass.q ?? 0.707, mode: 'Allpass' } as EqBand)]
      : []),
    ...sharedBands.map((b) => bandBiquad(b as EqBand)),
  ];
  const m = memberOf(r);
  const cap = 10 ** (RATIO_CAP_DB / 20);
  const peak = finite(r.peakLevelDb) ? r.peakLevelDb : 0;
  return grid.map((f, i) => {
    const hc = sectionsResponse(capSecs, f);
    const hn = sectionsResponse(newSecs, f);
    const m2 = hc.re * hc.re + hc.im * hc.im;
    let ratio: Complex =
      m2 <= 1e-18
        ? { re: 0, im: 0 }
        : { re: (hn.re * hc.re + hn.im * hc.im) / m2, im: (hn.im * hc.re - hn.re * hc.im) / m2 };
    const mag = Math.hypot(ratio.re, ratio.im);
    if (mag > cap) ratio = { re: (ratio.re / mag) * cap, im: (ratio.im / mag) * cap };
    let h = cmul(ratio, sectionsResponse(eqSecs, f));
    const amp = 10 ** ((m.magnitudeDb[i] + peak + calibrationAt(micCal, f)) / 20);
    h = cmul(h, { re: amp * Math.cos(m.phaseRad[i]), im: amp * Math.sin(m.phaseRad[i]) });
    const w = -2 * Math.PI * f * (setting.delayMs / 1000);
    h = cmul(h, { re: Math.cos(w), im: Math.sin(w) });
    return setting.invert ? { re: -h.re, im: -h.im } : h;
  });
}

const wrap180 = (deg: number) => ((((deg + 180) % 360) + 360) % 360) - 180;
const levelDb = (c: Complex) => 20 * Math.log10(Math.max(1e-10, Math.hypot(c.re, c.im)));
const phaseDeg = (c: Complex) => wrap180((Math.atan2(c.im, c.re) * 180) / Math.PI);

export interface BranchPrediction {
  recordId: string;
  levelDb: number[];
  phaseDeg: number[];
}
export interface PlanPrediction {
  grid: number[];
  low: BranchPrediction;
  highs: BranchPrediction[];
  pairSums: Array<{ levelDb: number[]; phaseDeg: number[] }>;
  sumMagnitudeDb: number[];
  sumPhaseDeg: number[];
  differences: number[][];
}

/** The acoustic result the plan predicts: each branch, each pair's sum, the total and the phase differences. */
export function predictCrossoverPlan(
  plan: CrossoverPlan,
  low: Rec | null | undefined,
  highs: readonly (Rec | null | undefined)[],
  { micCalPoints = [] }: { micCalPoints?: ReadonlyArray<{ f: number; db: number }> } = {},
): PlanPrediction | null {
  if (!low || highs.length < plan.members.length || highs.some((h) => !h)) return null;
  const hs = highs as Rec[];
  const grid = GRID;
  const d = delayTargets(plan, low, hs);
  const shiftMs = (d.commonShiftSamples * 1000) / DELAY_RATE;
  const shared = plan.sharedEqBands ?? [];
  const tc = (r: Rec) => tuningCrossover(r) ?? capturedCrossover(r);
  const lowAllpass =
    plan.members.length === 1 && plan.members[0].allpassSuggested?.branch === 'low'
      ? { freq: plan.members[0].allpassSuggested.freq as number, q: plan.members[0].allpassSuggested.q as number }
      : plan.lowAllpassSuggested;
  const lowH = branchResponse(
    low,
    { hpf: tc(low).hpf, lpf: plan.lpf },
    { delayMs: shiftMs, invert: false, allpass: lowAllpass && finite(lowAllpass.freq) ? lowAllpass : null },
    shared,
    micCalPoints,
    grid,
  );
  const highH = plan.members.map((m, i) => {
    const h = hs[i];
    const own = m.allpassSuggested?.branch === 'high' && finite(m.allpassSuggested.freq) ? m.allpassSuggested : null;
    return branchResponse(
      h,
      { hpf: plan.hpf, lpf: tc(h).lpf },
      {
        delayMs: (d.relative[i + 1] * 1000) / DELAY_RATE + shiftMs + loopbackOffsetMs(low, h),
        invert: m.invertPolarity,
        allpass: own ? { freq: own.freq as number, q: own.q as number | undefined } : null,
      },
      shared,
      micCalPoints,
      grid,
    );
  });
  const branch = (r: Rec, h: Complex[]): BranchPrediction => ({
    recordId: r.id,
    levelDb: h.map(levelDb),
    phaseDeg: h.map(phaseDeg),
  });
  const sums = highH.map((h) => h.map((x, k) => ({ re: x.re + lowH[k].re, im: x.im + lowH[k].im })));
  const total = grid.map((_, k) =>
    highH.reduce((s, h) => ({ re: s.re + h[k].re, im: s.im + h[k].im }), { re: lowH[k].re, im: lowH[k].im }),
  );
  const lowP = lowH.map(phaseDeg);
  return {
    grid: [...grid],
    low: branch(low, lowH),
    highs: highH.map((h, i) => branch(hs[i], h)),
    pairSums: sums.map((s) => ({ levelDb: s.map(levelDb), phaseDeg: s.map(phaseDeg) })),
    sumMagnitudeDb: total.map(levelDb),
    sumPhaseDeg: total.map(phaseDeg),
    differences: highH.map((h) => h.map((x, k) => wrap180(lowP[k] - phaseDeg(x)))),
  };
}

// ── Shared sum EQ ────────────────────────────────────────────────────────────

type SharedBand = { freq: number; gain: number; q: number; mode: 'Parametric' };

/** The plan with the shared EQ bands (a subset that lowers the worst pair's ripple), when any helps. */
export function sharedSumEq(
  plan: CrossoverPlan,
  low: Rec,
  highs: readonly Rec[],
  {
    maxBands = 4,
    maxBoostDb = 3,
    maxCutDb = 6,
    micCalPoints = [],
  }: {
    maxBands?: number;
    maxBoostDb?: number;
    maxCutDb?: number;
    micCalPoints?: ReadonlyArray<{ f: number; db: number }>;
  } = {},
): CrossoverPlan {
  const base = { ...plan, sharedEqBands: [] as SharedBand[] };
  const before = predictCrossoverPlan(base, low, highs, { micCalPoints });
  if (!before) return plan;
  const u = Math.max(20, Math.min(plan.lpf.freq, plan.hpf.freq) / 1.5);
  const p = Math.min(20000, Math.max(plan.lpf.freq, plan.hpf.freq) * 1.5);
  const idx = before.grid.map((f, i) => (f >= u && f <= p ? i : -1)).filter((i) => i >= 0);
  if (idx.length < 8) return plan;
  const freqs = idx.map((i) => before.grid[i]);
  const smoothPairs = (pred: PlanPrediction) =>
    pred.pairSums.map((s) => {
      const sm = octaveSmooth(s.levelDb, pred.grid, 3);
      return idx.map((i) => sm[i]);
    });
  const pairRms = (pairs: number[][]) =>
    pairs.map((c) => {
      const m = c.reduce((s, x) => s + x, 0) / c.length;
      return Math.sqrt(c.reduce((s, x) => s + (x - m) ** 2, 0) / c.length);
    });
  const pairs0 = smoothPairs(before);
  const worst = freqs.map((_, k) => Math.min(...pairs0.map((c) => c[k])));
  const mean = worst.reduce((s, x) => s + x, 0) / worst.length;
  const target = worst.map(() => mean);
  const zones = mergeZones(pairs0.flatMap((c) => deepNotchZones(c, freqs, { fMin: u, fMax: p, depthDb: 6 })));
  const solved = solvePeq(worst, target, freqs, {
    numBands: maxBands,
    fMin: u,
    fMax: p,
    qMin: 0.4,
    qMax: 5,
    maxBoostQ: 2,
    maxBoostDb,
    maxCutDb,
    maxTotalBoostDb: maxBoostDb,
    minPeakDb: 0.75,
    noBoostBands: zones,
  });
  const merged: SharedBand[] = [];
  for (const b of solved) {
    const band: SharedBand = {
      freq: Math.round(b.f0),
      gain: round1(b.gainDb),
      q: Math.max(0.1, round1(b.Q)),
      mode: 'Parametric',
    };
    const same = merged.find((x) => x.freq === band.freq && x.q === band.q);
    if (same) same.gain = round1(clamp(same.gain + band.gain, -maxCutDb, maxBoostDb));
    else merged.push(band);
  }
  const bands = merged.filter((b) => Math.abs(b.gain) >= 0.1).slice(0, 4);
  const beforePairs = pairRms(pairs0);
  let best = { bands: [] as SharedBand[], pairs: beforePairs, error: Math.max(...beforePairs) };
  for (let mask = 1; mask < 1 << bands.length; mask++) {
    const subset = bands.filter((_, i) => mask & (1 << i));
    const pred = predictCrossoverPlan({ ...plan, sharedEqBands: subset }, low, highs, { micCalPoints });
    if (!pred) continue;
    const pr = pairRms(smoothPairs(pred));
    const error = Math.max(...pr);
    if (error < best.error - 1e-6 || (Math.abs(error - best.error) <= 1e-6 && subset.length < best.bands.length))
      best = { bands: subset, pairs: pr, error };
  }
  return {
    ...plan,
    sharedEqBands: best.bands,
    eqRmsBeforeDb: Math.max(...beforePairs),
    eqRmsAfterDb: best.error,
    eqPairRmsBeforeDb: beforePairs,
    eqPairRmsAfterDb: best.pairs,
    eqNoBoostBands: zones,
    eqRange: { lowHz: u, highHz: p },
  };
}

function mergeZones(zones: ReadonlyArray<{ lowHz: number; highHz: number }>) {
  const sorted = [...zones].sort((a, b) => a.lowHz - b.lowHz);
  const out: Array<{ lowHz: number; highHz: number }> = [];
  for (const z of sorted) {
    const last = out[out.length - 1];
    if (last && z.lowHz <= last.highHz) last.highHz = Math.max(last.highHz, z.highHz);
    else out.push({ lowHz: z.lowHz, highHz: z.highHz });
  }
  return out;
}

// ── Apply targets ────────────────────────────────────────────────────────────

export interface ChannelTarget {
  channelIndex: number;
  recordId: string;
  label: string;
  hpf: Filter;
  lpf: Filter;
  xoverBypass: false;
  eqsBypass: boolean;
  replaceEq: true;
  delayBypass: false;
  delaySamples: number;
  delayMs: number;
  inverted: boolean;
  gainDb: number;
  eqBands: Array<{ freq: number; gain: number; q: number; mode: string }>;
}

export interface ApplyTargets {
  valid: boolean;
  reason: string | null;
  commonShiftSamples: number;
  channels: ChannelTarget[];
}

/** The channel targets of a plan for a trial write, and what locks (or blocks) applying them. */
export function crossoverApplyTargets(
  plan: CrossoverPlan | null | undefined,
  low: Rec | null | undefined,
  highs: readonly (Rec | null | undefined)[],
  {
    currentSpeakers = null,
    currentDeviceBinding = null,
  }: { currentSpeakers?: readonly CurrentSpeaker[] | null; currentDeviceBinding?: DeviceBinding | null } = {},
): ApplyTargets {
  const blocked = (reason: string): ApplyTargets => ({ valid: false, reason, commonShiftSamples: 0, channels: [] });
  if (!plan || !low) return blocked('missing-solution');
  let lock: string | null = null;
  const setLock = (r: string | null) => {
    if (r && !lock) lock = r;
  };
  if (plan.staleChannelAssignment) setLock('stale-channel-assignment');
  else if (plan.topologySafe === false || plan.topologySafe === undefined)
    setLock(plan.touchesAdjacentTopology ? 'adjacent-crossover' : 'unknown-topology');
  const hs = plan.members.map((m) => highs.find((h) => h?.id === m.highRecordId) ?? null);
  if (hs.some((h) => !h)) return blocked('missing-members');
  const list = hs as Rec[];
  const given = Array.isArray(currentSpeakers) && currentSpeakers.length > 0;
  if (given && !assignmentHolds([low, ...list], currentSpeakers!)) return blocked('stale-channel-assignment');
  if (!given) setLock('unknown-topology');
  const v = validateCrossoverInputs(low, list);
  if (!v.valid) return blocked(v.reason ?? 'missing-members');
  setLock(v.provenanceApplyReason);
  const real = [low, ...list].filter(isRealRecord);
  const keys = real.map(deviceBindingKey);
  if (real.length && keys.every((k) => k !== null)) {
    if (!currentDeviceBinding) setLock('unknown-live-device-binding');
    else if (bindingKey(currentDeviceBinding) !== keys[0]) setLock('stale-device-binding');
  }
  if (!v.levelsReliable) setLock('missing-level-reference');
  if (plan.members.some((m) => m.relDelayAtLimit)) setLock('delay-search-limit');
  if (plan.members.length > 1 && new Set(plan.members.map((m) => m.finalInverted)).size > 1)
    setLock('polarity-conflict');
  if (plan.members.some((m) => m.polarityMarginDb === null || m.polarityMarginDb < MARGIN_FLOOR_DB))
    setLock('polarity-confidence');
  if (plan.worstRobustnessDb > ROBUSTNESS_LIMIT_DB) setLock('robustness');
  if (plan.allpassConflict) setLock('allpass-conflict');
  const finals = plan.members.map((m) => m.finalRelativeDelayMs);
  if (finals.length > 1 && Math.max(...finals) - Math.min(...finals) > MIRROR_SPREAD_LIMIT_MS)
    setLock('mirrored-delay');
  for (const h of list) {
    const p = orderProblem(low, h);
    if (p) return blocked(p);
  }
  if (![low, ...list].every(channelStateKnown)) return blocked('unknown-channel-state');
  if (![low, ...list].every((r) => tuningCrossover(r) !== null)) return blocked('missing-tuning-crossover');

  const d = delayTargets(plan, low, list);
  const shared = plan.sharedEqBands ?? [];
  const label = (r: Rec) => (typeof r.speakerLabel === 'string' ? r.speakerLabel : '');
  const target = (
    r: Rec,
    hpf: Filter,
    lpf: Filter,
    samples: number,
    inverted: boolean,
    extra: ChannelTarget['eqBands'],
  ): ChannelTarget => {
    const bands = [...shared, ...extra];
    return {
      channelIndex: r.channelIndex as number,
      recordId: r.id,
      label: label(r),
      hpf,
      lpf,
      xoverBypass: false,
      eqsBypass: bands.length ? false : channelStateOf(r).eqsBypass === true,
      replaceEq: true,
      delayBypass: false,
      delaySamples: samples,
      delayMs: (samples * 1000) / DELAY_RATE,
      inverted,
      gainDb: currentGainDb(r),
      eqBands: bands,
    };
  };
  const lowAp = plan.lowAllpassSuggested;
  const channels = [
    target(
      low,
      tuningCrossover(low)!.hpf,
      plan.lpf,
      d.targets[0],
      currentInverted(low),
      lowAp ? [{ freq: Math.round(lowAp.freq), gain: 0, q: lowAp.q ?? 0.707, mode: 'Allpass' }] : [],
    ),
    ...list.map((h, i) => {
      const m = plan.members[i];
      const own = m.allpassSuggested?.branch === 'high' && finite(m.allpassSuggested.freq) ? m.allpassSuggested : null;
      return target(
        h,
        plan.hpf,
        tuningCrossover(h)!.lpf,
        d.targets[i + 1],
        currentInverted(h) !== m.invertPolarity,
        own
          ? [{ freq: Math.round(own.freq as number), gain: 0, q: finite(own.q) ? own.q : 0.707, mode: 'Allpass' }]
          : [],
      );
    }),
  ];
  const inRange = d.targets.every((x) => x >= 0 && x <= MAX_DELAY_SAMPLES);
  const fits = d.valid && inRange;
  return {
    valid: fits && lock === null,
    reason: fits ? lock : 'delay-range',
    commonShiftSamples: d.commonShiftSamples,
    channels,
  };
}

/** The plan's verdict for its badge. */
export function planVerdict(plan: CrossoverPlan): 'good' | 'warn' | 'bad' {
  if (plan.applySafe && plan.worstNotchDb <= 1 && plan.worstRippleDb <= 2.5) return 'good';
  if (plan.applySafe && plan.worstNotchDb <= 3 && plan.worstRippleDb <= 5) return 'warn';
  return 'bad';
}
