/**
 * The group solve of the complete phase and crossover system: one low
 * speaker and the high speakers it crosses into, sharing the low speaker's
 * single low-pass. For every candidate filter combination the captured
 * crossover is divided out of each post-EQ timing capture and the candidate
 * multiplied in, the two sides are level-matched, the high side's delay
 * correction and polarity are searched on the complex sum, and each
 * transition is scored from 0 to 100. Transitions from a subwoofer use the
 * sub/woofer phase-overlap alignment. Every failure is data with a reason.
 */
import { allpassBiquad, crossoverSections, sectionsResponse } from '@/dsp';
import type { CrossoverFilter } from '@/dsp';
import { generateLogGrid, interpolateLog, unwrapPhase } from '@/measurement';
import { speakerRank, splitSpeakerType } from './crossoverPlanner';
import {
  capturedFilter,
  chainFirstArrivalMs,
  chainPeakMs,
  isActive,
  normaliseFilter,
  type Side,
} from './capturedChain';
import { analyzeTransitionImpulses } from './directImpulseTiming';
import { type AllpassCandidateInput, alignSubToWooferOverlap, type Member, overlapBand } from './phaseOverlap';
import { type QualityGate, qualityGate } from './phaseSolve';
import {
  ARRIVAL_FRACTION,
  firstArrival,
  lookbackSamples,
  protectiveCrossover,
  safeCrossoverRange,
} from './transitionAlignment';

export { capturedFilter, chainFirstArrivalMs, isActive, normaliseFilter, type Side };

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isWhole = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const round = (v: number, d: number) => Math.round(v * 10 ** d) / 10 ** d;
const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** Filters are modelled and delays counted at the devices' rate. */
export const GROUP_RATE = 96000;
export const STEP_MS = 1000 / GROUP_RATE;
export const MAX_DELAY_SAMPLES = 1300;
const DEEMBED_CAP_DB = 30;
const ZERO_RATIO_FLOOR = 1e-15;
const ARRIVAL_PRIOR_LIMIT_MS = 2 / 0.343;

export const SolverReason = Object.freeze({
  INVALID_INPUT: 'invalid-input',
  INVALID_RECORD: 'invalid-record',
  INVALID_SPEAKER_TOPOLOGY: 'invalid-speaker-topology',
  AMBIGUOUS_MULTI_SUB_ROUTING: 'ambiguous-multi-sub-routing',
  FILTER_CONFLICT: 'filter-conflict',
  TIMING_GRAPH_CONFLICT: 'timing-graph-conflict',
  VERIFICATION_STATE_MISMATCH: 'verification-state-mismatch',
  VERIFICATION_FAILED: 'verification-failed',
  MISSING_CHANNEL: 'missing-channel',
  TOO_MANY_HIGH_BRANCHES: 'too-many-high-branches',
  UNKNOWN_SPEAKER_TYPE: 'unknown-speaker-type',
  SPEAKER_ORDER: 'speaker-order',
  HIGH_BRANCH_PAIR: 'high-branch-pair',
  NOT_POST_EQ_TIMING: 'not-post-eq-timing',
  EQ_CONTEXT_MISMATCH: 'eq-context-mismatch',
  CAPTURE_NOT_PROTECTED: 'capture-not-protected',
  CAPTURE_NOT_SOLO: 'capture-not-solo',
  TIMING_REFERENCE_MISSING: 'timing-reference-missing',
  TIMING_REFERENCE_MISMATCH: 'timing-reference-mismatch',
  ARRIVAL_REFERENCE_MISSING: 'arrival-reference-missing',
  DEVICE_BINDING_MISMATCH: 'device-binding-mismatch',
  SUB_ACOUSTIC_REFERENCE_FORBIDDEN: 'sub-acoustic-reference-forbidden',
  SAMPLE_RATE_MISMATCH: 'sample-rate-mismatch',
  LEVEL_REFERENCE_MISSING: 'level-reference-missing',
  UNSUPPORTED_CAPTURED_FILTER: 'unsupported-captured-filter',
  FINAL_FILTER_TARGET_MISSING: 'final-filter-target-missing',
  NO_MEASURED_OVERLAP: 'no-measured-overlap',
  NO_SAFE_FREQUENCY_RANGE: 'no-safe-frequency-range',
  INVALID_GUIDANCE: 'invalid-guidance',
  SEARCH_SPACE_TOO_LARGE: 'search-space-too-large',
  NO_VALID_FILTER_CANDIDATE: 'no-valid-filter-candidate',
  DELAY_RANGE: 'delay-range',
  STEREO_WOOFER_DELAY_COLLISION: 'stereo-woofer-delay-collision',
  INSUFFICIENT_SUMMATION_QUALITY: 'insufficient-summation-quality',
});
export type SolverReason = (typeof SolverReason)[keyof typeof SolverReason];

export interface SolverFailure {
  ok: false;
  reason: SolverReason;
  alignmentBasis: 'frequency-domain';
  distanceDerived: false;
  [key: string]: unknown;
}

export const solverFailure = (reason: SolverReason, detail: Obj = {}): SolverFailure => ({
  ok: false,
  reason,
  alignmentBasis: 'frequency-domain',
  distanceDerived: false,
  ...detail,
});

// ── Records ──────────────────────────────────────────────────────────────────

const numberList = (v: unknown) => Array.isArray(v) && v.length >= 8 && v.every(finite);
const captureOf = (r: Obj): Obj => (isObj(r.capture) ? r.capture : {});
const stateOf = (r: Obj): Obj => (isObj(r.channelState) ? r.channelState : {});
export const isSimulated = (r: Obj) => captureOf(r).simulated === true;

/** The first field of a record that makes it unusable, or null. */
export function validateRecord(record: unknown): string | null {
  if (!isObj(record)) return 'record';
  if (!isWhole(record.channelIndex) || record.channelIndex < 0) return 'channelIndex';
  for (const k of ['freq', 'magnitude', 'phase']) if (!numberList(record[k])) return k;
  const f = record.freq as number[];
  if ((record.magnitude as number[]).length !== f.length || (record.phase as number[]).length !== f.length)
    return 'array-length';
  if (!finite(record.sampleRate) || !(record.sampleRate > 0)) return 'sampleRate';
  if (!finite(record.peakLevelDb)) return 'peakLevelDb';
  if (f.some((x) => x <= 0)) return 'freq';
  if (f.some((x, i) => i > 0 && x <= f[i - 1])) return 'frequency-order';
  if (!isSimulated(record)) {
    const c = captureOf(record);
    if (!finite(c.startFreq) || !finite(c.endFreq) || !(c.startFreq > 0) || !(c.endFreq > c.startFreq))
      return 'stimulus-band';
    if (f[0] < c.startFreq || f[f.length - 1] > c.endFreq) return 'stimulus-support';
  }
  return null;
}

/** The record's protection revision number, null when it names none. */
export function protectionRevisionOf(record: Obj): number | null {
  const run = captureOf(record).measurementRun;
  const raw = isObj(run) ? run.protectionRevision : undefined;
  const m = typeof raw === 'string' ? /^measurement-protection-(\d+)(-.*)?$/.exec(raw) : null;
  return m ? Number(m[1]) : null;
}
export const isLegacyRecord = (r: Obj) => {
  const n = protectionRevisionOf(r);
  return n !== null && n < 4;
};

export interface LevelReference {
  valueDb: number;
  basis: string;
}

/** The level a record's magnitudes are referenced to. */
export function levelReference(record: Obj): LevelReference {
  if (finite(record.loopbackNormalizedLevelDb))
    return isLegacyRecord(record)
      ? { valueDb: 0, basis: 'legacy-ir-peak-normalized-shape' }
      : { valueDb: record.loopbackNormalizedLevelDb, basis: 'mic-to-loopback-transfer' };
  if (isObj(captureOf(record).measurementRun) && !isSimulated(record))
    return { valueDb: 0, basis: 'legacy-normalized-shape' };
  return { valueDb: finite(record.peakLevelDb) ? record.peakLevelDb : 0, basis: 'spectrum-peak' };
}

/** The hardware delay (samples) of the output while it was captured. */
export function capturedDelaySamples(record: Obj): number {
  const s = stateOf(record);
  return s.delayBypass === true || !finite(s.delaySamples) ? 0 : s.delaySamples;
}

export const capturedInverted = (record: Obj) => stateOf(record).phaseDeg === 180;

export const modellable = (f: CrossoverFilter, side: Side) => crossoverSections(f, side === 'hpf').length > 0;
export const filterKey = (f: CrossoverFilter) => `${f.filterType}:${f.slope}:${f.freq}`;
const placeholderFilter = (side: Side): CrossoverFilter => ({
  freq: side === 'hpf' ? 20 : 20000,
  slope: 0,
  filterType: 'Butterworth',
  q: Math.SQRT1_2,
  bypass: true,
});

/** The override of a channel's side from `outerFilters` / `channelOverrides`, when it has that side. */
function overrideFilter(options: Obj, channel: number, side: Side): CrossoverFilter | null {
  const src = options.outerFilters ?? options.channelOverrides;
  let entry: unknown = null;
  if (Array.isArray(src)) entry = src.find((e) => isObj(e) && e.channelIndex === channel);
  else if (isObj(src)) entry = src[String(channel)];
  if (!isObj(entry) || !isObj(entry[side])) return null;
  return normaliseFilter(entry[side], side);
}

/** The filter a side keeps (the override, else the captured one); a failure reason when there is none. */
export function keptFilter(
  record: Obj,
  side: Side,
  options: Obj,
): { filter: CrossoverFilter } | { reason: SolverReason } {
  const f = overrideFilter(options, record.channelIndex as number, side) ?? capturedFilter(record, side);
  if (!f)
    return isSimulated(record)
      ? { filter: placeholderFilter(side) }
      : { reason: SolverReason.FINAL_FILTER_TARGET_MISSING };
  if (isActive(f) && !modellable(f, side)) return { reason: SolverReason.FINAL_FILTER_TARGET_MISSING };
  return { filter: f };
}

// ── Members and de-embedding ─────────────────────────────────────────────────

export interface GroupMember extends Member {
  deembedDb: number[];
  positionId: string;
  capturedFilter?: { hpf: CrossoverFilter | null; lpf: CrossoverFilter | null };
}

/** A member with the phase of all-pass bands added (unchanged without bands). */
export function withPhaseEq(
  m: GroupMember,
  bands: ReadonlyArray<{ freq: number; q: number }> | undefined,
  grid: readonly number[],
): GroupMember {
  if (!bands?.length) return m;
  const sections = bands.map((b) => allpassBiquad(b.freq, b.q));
  return {
    ...m,
    phaseRad: m.phaseRad.map((p, i) => {
      const h = sectionsResponse(sections, grid[i]);
      return p + Math.atan2(h.im, h.re);
    }),
  };
}

/** A record on the grid with its hardware delay taken out of the phase (so corrections are absolute). */
export function buildMember(record: Obj, grid: readonly number[], positionId = 'reference'): GroupMember {
  const f = record.freq as number[];
  const delayS = capturedDelaySamples(record) / GROUP_RATE;
  // The hardware delay comes off before unwrapping: the less linear phase is left, the safer the unwrap.
  const phase = unwrapPhase((record.phase as number[]).map((p, i) => p + 2 * Math.PI * f[i] * delayS));
  const ch = record.channelIndex as number;
  return {
    id: typeof record.id === 'string' && record.id ? record.id : `channel-${ch}`,
    channelIndex: ch,
    label: text(record.name) || text(record.speakerLabel) || `channel-${ch}`,
    hasPhase: true,
    magnitudeDb: interpolateLog(f, record.magnitude as number[], grid),
    phaseRad: interpolateLog(f, phase, grid),
    peakLevelDb: levelReference(record).valueDb,
    deembedDb: grid.map(() => 0),
    positionId,
    capturedFilter: { hpf: capturedFilter(record, 'hpf'), lpf: capturedFilter(record, 'lpf') },
  };
}

type Resp = { re: Float64Array; im: Float64Array };
const responseCache = new Map<string, Resp>();
const RESPONSE_CACHE_LIMIT = 512;

/** The complex response of a filter on a grid (cached: a search asks for the same few filters again and again). */
function filterResponse(f: CrossoverFilter | null, side: Side, grid: readonly number[]): Resp | null {
  if (!isActive(f)) return null;
  const key = `${side}|${filterKey(f)}|${f.q}|${grid.length}|${grid[0]}|${grid[grid.length - 1]}`;
  let r = responseCache.get(key);
  if (!r) {
    const s = crossoverSections(f, side === 'hpf');
    r = { re: new Float64Array(grid.length), im: new Float64Array(grid.length) };
    for (let i = 0; i < grid.length; i++) {
      const h = sectionsResponse(s, grid[i]);
      r.re[i] = h.re;
      r.im[i] = h.im;
    }
    if (responseCache.size >= RESPONSE_CACHE_LIMIT) responseCache.clear();
    responseCache.set(key, r);
  }
  return r;
}

/**
 * The member moved from the record's captured filter of a side to a new
 * one: × H_new / H_captured, the boost capped at +30 dB and the largest
 * uncapped boost kept per point. Null when the ratio is not finite.
 */
export function deembedFilter(
  member: GroupMember,
  record: Obj,
  filter: CrossoverFilter | null,
  side: Side,
  grid: readonly number[],
): GroupMember | null {
  const cap = capturedFilter(record, side);
  const hn = filterResponse(filter, side, grid);
  const hc = filterResponse(cap, side, grid);
  if (!hn && !hc) return member;
  const magnitudeDb = member.magnitudeDb.slice();
  const phaseRad = member.phaseRad.slice();
  const deembedDb = member.deembedDb.slice();
  for (let i = 0; i < grid.length; i++) {
    const nr = hn ? hn.re[i] : 1;
    const ni = hn ? hn.im[i] : 0;
    const cr = hc ? hc.re[i] : 1;
    const ci = hc ? hc.im[i] : 0;
    const m2 = cr * cr + ci * ci;
    const rr = (nr * cr + ni * ci) / m2;
    const ri = (ni * cr - nr * ci) / m2;
    const mag = Math.hypot(rr, ri);
    if (!Number.isFinite(mag) || !Number.isFinite(rr) || !Number.isFinite(ri)) return null;
    // A new filter's exact null (a low-pass at the model rate's Nyquist) is a finite ratio of 0: a deep floor, not an error.
    const db = 20 * Math.log10(Math.max(mag, ZERO_RATIO_FLOOR));
    magnitudeDb[i] += Math.min(DEEMBED_CAP_DB, db);
    phaseRad[i] += Math.atan2(ri, rr);
    deembedDb[i] = Math.max(deembedDb[i], db, 0);
  }
  return { ...member, magnitudeDb, phaseRad, deembedDb };
}

// ── Speakers ─────────────────────────────────────────────────────────────────

export interface GroupSpeaker {
  channelIndex?: number;
  speakerType?: string;
  driverSizeId?: string | null;
  sizeId?: string | null;
}

const IGNORED_TYPES = ['', 'unknown', 'notconnected'];
const KNOWN_ROLES = ['woofer', 'midrange', 'tweeter', 'coaxial', 'component', 'fullrange'];

/** The speaker type of a channel: the speaker's, else the record's, else its channel state's. */
export function speakerTypeOf(speaker: GroupSpeaker | undefined, record: Obj | undefined): string {
  for (const t of [speaker?.speakerType, record?.speakerType, record ? stateOf(record).speakerType : undefined]) {
    const s = text(t);
    if (!IGNORED_TYPES.includes(s.toLowerCase())) return s;
  }
  return '';
}

export const isKnownRole = (type: string) => {
  const base = splitSpeakerType(type).base;
  return base.startsWith('sub') || KNOWN_ROLES.some((r) => base.startsWith(r));
};
export const isSubType = (type: string) => splitSpeakerType(type).base.startsWith('sub');
export const sizeOf = (s: GroupSpeaker | undefined) => s?.driverSizeId ?? s?.sizeId ?? null;

// ── Transition range and candidate space ─────────────────────────────────────

export interface RangeSide {
  member: GroupMember;
  record: Obj;
  type: string;
  sizeId?: string | null;
}

export interface TransitionRange {
  minHz: number;
  maxHz: number;
  measuredHz: [number, number] | null;
  safeHz: [number, number];
  supportHz: [number, number];
  minimumHighPassSlope: number;
  protectionHighPassHz: number | null;
}

/** Where the crossover of a transition may lie: safe for both drivers, measured by both, near their overlap. */
export function transitionRange(low: RangeSide, high: RangeSide, grid: readonly number[]): TransitionRange | null {
  const ob = overlapBand(low.member, high.member, { grid });
  const safe = safeCrossoverRange(low.type, high.type, { lowSizeId: low.sizeId, highSizeId: high.sizeId });
  const prot = protectiveCrossover(high.type, high.sizeId).hpf;
  const lf = low.record.freq as number[];
  const hf = high.record.freq as number[];
  const support: [number, number] = [Math.max(lf[0], hf[0]), Math.min(lf[lf.length - 1], hf[hf.length - 1])];
  let lo = Math.ceil(Math.max(safe.min, support[0]));
  let hi = Math.floor(Math.min(safe.max, support[1]));
  if (!(hi > lo * 1.05)) return null;
  if (ob.derived) {
    const nlo = Math.ceil(Math.max(lo, ob.fLow / 1.25));
    const nhi = Math.floor(Math.min(hi, ob.fHigh * 1.25));
    if (nhi > nlo * 1.05) [lo, hi] = [nlo, nhi];
  }
  const protActive = !prot.bypass && prot.slope > 0;
  return {
    minHz: lo,
    maxHz: hi,
    measuredHz: ob.derived ? [round(ob.fLow, 2), round(ob.fHigh, 2)] : null,
    safeHz: [safe.min, safe.max],
    supportHz: support,
    minimumHighPassSlope: protActive ? prot.slope : 0,
    protectionHighPassHz: protActive ? prot.freq : null,
  };
}

const ALLOWED_TYPES = ['LinkwitzRiley', 'Butterworth', 'Bessel', 'Chebyshev'];
const DEFAULT_TYPES = ['LinkwitzRiley', 'Butterworth'];
const ALLOWED_SLOPES = [12, 24];

export interface CandidatePair {
  lp: number;
  hp: number;
  guided: boolean;
}

export interface CandidateSpace {
  mode: string;
  minHz: number;
  maxHz: number;
  requested: [number, number] | null;
  clipped: boolean;
  lpTypes: string[];
  hpTypes: string[];
  lpSlopes: number[];
  hpSlopes: number[];
  pairs: CandidatePair[];
}

const listOf = <T>(v: unknown, fallback: T[], allowed: readonly T[]): T[] =>
  (Array.isArray(v) ? (v as T[]) : fallback).filter((x) => allowed.includes(x));

/** The candidate filter pairs of one edge, from its range and guidance; null when the guidance is unusable. */
export function candidateSpace(range: TransitionRange, guidance: Obj = {}): CandidateSpace | null {
  const mode = text(guidance.mode) || text(guidance.strategy) || 'auto';
  let min = range.minHz;
  let max = range.maxHz;
  let requested: [number, number] | null = null;
  let clipped = false;
  if (mode === 'range') {
    const a = guidance.minHz;
    const b = guidance.maxHz;
    if (!finite(a) || !finite(b) || !(a > 0) || !(a < b)) return null;
    requested = [a, b];
    const lo = Math.max(min, a);
    const hi = Math.min(max, b);
    clipped = lo !== a || hi !== b;
    if (!(hi > lo * 1.05) && guidance.source === 'workshop-guidance') {
      if (Math.sqrt(a * b) < range.minHz) [min, max] = [range.minHz, Math.min(range.maxHz, range.minHz * 1.05 * 1.01)];
      else [min, max] = [Math.max(range.minHz, range.maxHz / (1.05 * 1.01)), range.maxHz];
    } else [min, max] = [lo, hi];
  } else if (mode === 'fixed') {
    const p = finite(guidance.preferredHz)
      ? guidance.preferredHz
      : finite(guidance.preferredLpHz) && finite(guidance.preferredHpHz)
        ? Math.sqrt(guidance.preferredLpHz * guidance.preferredHpHz)
        : NaN;
    if (!(p >= range.minHz && p <= range.maxHz)) return null;
    min = max = p;
  } else if (mode !== 'auto') return null;
  if (mode !== 'fixed' && !(max > min * 1.05)) return null;
  const types = listOf(guidance.filterTypes, DEFAULT_TYPES, ALLOWED_TYPES);
  const slopes = listOf(guidance.slopes, ALLOWED_SLOPES, ALLOWED_SLOPES);
  const lpTypes = listOf(guidance.lpFilterTypes, types, ALLOWED_TYPES);
  const hpTypes = listOf(guidance.hpFilterTypes, types, ALLOWED_TYPES);
  const lpSlopes = listOf(guidance.lpSlopes, slopes, ALLOWED_SLOPES);
  const hpSlopes = listOf(guidance.hpSlopes, slopes, ALLOWED_SLOPES);
  if (!lpTypes.length || !hpTypes.length || !lpSlopes.length || !hpSlopes.length) return null;
  const centres: number[] = [];
  if (mode === 'fixed') centres.push(min);
  else {
    const n = clamp(Math.floor(finite(guidance.frequencyCandidateCount) ? guidance.frequencyCandidateCount : 7), 3, 17);
    for (let k = 0; k < n; k++) centres.push(Math.round(min * (max / min) ** (k / (n - 1))));
    if (finite(guidance.preferredHz) && guidance.preferredHz >= min && guidance.preferredHz <= max)
      centres.push(Math.round(guidance.preferredHz));
  }
  const offsets = (Array.isArray(guidance.cornerOffsetsOct) ? guidance.cornerOffsetsOct : [0, 0.5, 1, 1.5]).filter(
    (o): o is number => finite(o) && Math.abs(o) <= 2,
  );
  if (!offsets.length) return null;
  const pairs = new Map<string, CandidatePair>();
  const add = (lp: number, hp: number, guided: boolean) => {
    if (!(lp > 0) || !(hp > 0)) return;
    const key = `${lp}:${hp}`;
    const had = pairs.get(key);
    if (had) had.guided ||= guided;
    else pairs.set(key, { lp, hp, guided });
  };
  for (const c of centres)
    for (const o of offsets) {
      const lp = Math.round(c / 2 ** (o / 2));
      const hp = Math.round(c * 2 ** (o / 2));
      const centre = Math.sqrt(lp * hp);
      if (centre >= min - 0.5 && centre <= max + 0.5) add(lp, hp, false);
    }
  if (finite(guidance.preferredLpHz) && finite(guidance.preferredHpHz))
    add(Math.round(guidance.preferredLpHz), Math.round(guidance.preferredHpHz), true);
  const lps = Array.isArray(guidance.lpFrequencies) ? guidance.lpFrequencies.filter(finite).slice(0, 12) : [];
  const hps = Array.isArray(guidance.hpFrequencies) ? guidance.hpFrequencies.filter(finite).slice(0, 12) : [];
  for (const lp of lps) for (const hp of hps) add(Math.round(lp), Math.round(hp), true);
  if (!pairs.size) return null;
  return {
    mode,
    minHz: min,
    maxHz: max,
    requested,
    clipped,
    lpTypes,
    hpTypes,
    lpSlopes,
    hpSlopes,
    pairs: [...pairs.values()],
  };
}

export const candidateFilter = (freq: number, slope: number, filterType: string): CrossoverFilter => ({
  freq,
  slope,
  filterType,
  q: Math.SQRT1_2,
  bypass: false,
});

// ── Summation on a band ──────────────────────────────────────────────────────

/** Two members' complex amplitudes on the band points, with their level references and gains applied. */
export interface BandPair {
  f: Float64Array;
  lr: Float64Array;
  li: Float64Array;
  hr: Float64Array;
  hi: Float64Array;
  ceiling: Float64Array;
  imbalance: number[];
}

export function bandPair(
  low: GroupMember,
  high: GroupMember,
  idx: readonly number[],
  grid: readonly number[],
  gains: { lowGainDb: number; highGainDb: number } = { lowGainDb: 0, highGainDb: 0 },
): BandPair {
  const n = idx.length;
  const p: BandPair = {
    f: new Float64Array(n),
    lr: new Float64Array(n),
    li: new Float64Array(n),
    hr: new Float64Array(n),
    hi: new Float64Array(n),
    ceiling: new Float64Array(n),
    imbalance: [],
  };
  idx.forEach((i, j) => {
    const ldb = low.magnitudeDb[i] + low.peakLevelDb + gains.lowGainDb;
    const hdb = high.magnitudeDb[i] + high.peakLevelDb + gains.highGainDb;
    const la = 10 ** (ldb / 20);
    const ha = 10 ** (hdb / 20);
    p.f[j] = grid[i];
    p.lr[j] = la * Math.cos(low.phaseRad[i]);
    p.li[j] = la * Math.sin(low.phaseRad[i]);
    p.hr[j] = ha * Math.cos(high.phaseRad[i]);
    p.hi[j] = ha * Math.sin(high.phaseRad[i]);
    p.ceiling[j] = la + ha;
    p.imbalance.push(Math.abs(ldb - hdb));
  });
  return p;
}

export interface PairSum {
  meanDeficitDb: number;
  worstDeficitDb: number;
  worstHz: number | null;
  /** Mean deficit with the high side inverted (for the addition advantage). */
  invertedMeanDeficitDb: number;
  phaseDeg: number[];
  deficitDb: number[];
}

/** The sum of a band pair with the high side delayed by `delayMs` (negative: earlier) and maybe inverted. */
export function pairSum(p: BandPair, delayMs: number, invert: boolean, withDetail = false): PairSum {
  const n = p.f.length;
  let total = 0;
  let totalInv = 0;
  let worst = 0;
  let worstHz: number | null = null;
  const phaseDeg: number[] = [];
  const deficitDb: number[] = [];
  const sign = invert ? -1 : 1;
  for (let j = 0; j < n; j++) {
    const ph = (-2 * Math.PI * p.f[j] * delayMs) / 1000;
    const c = Math.cos(ph);
    const s = Math.sin(ph);
    const hr = sign * (p.hr[j] * c - p.hi[j] * s);
    const hi = sign * (p.hr[j] * s + p.hi[j] * c);
    const d = 20 * Math.log10(Math.max(Math.hypot(p.lr[j] + hr, p.li[j] + hi), 1e-12) / p.ceiling[j]);
    const di = 20 * Math.log10(Math.max(Math.hypot(p.lr[j] - hr, p.li[j] - hi), 1e-12) / p.ceiling[j]);
    total += d;
    totalInv += di;
    if (worstHz === null || d < worst) {
      worst = d;
      worstHz = p.f[j];
    }
    if (withDetail) {
      deficitDb.push(d);
      const diff = ((Math.atan2(p.li[j], p.lr[j]) - Math.atan2(hi, hr)) * 180) / Math.PI;
      phaseDeg.push(Math.abs(((((diff + 180) % 360) + 360) % 360) - 180));
    }
  }
  return {
    meanDeficitDb: n ? total / n : 0,
    worstDeficitDb: worst,
    worstHz,
    invertedMeanDeficitDb: n ? totalInv / n : 0,
    phaseDeg,
    deficitDb,
  };
}

const quantileAt = (sorted: readonly number[], q: number) =>
  sorted.length ? sorted[Math.floor(q * (sorted.length - 1))] : 0;
const sortedOf = (v: readonly number[]) => [...v].sort((a, b) => a - b);
const medianOf = (v: readonly number[]) => {
  const s = sortedOf(v);
  if (!s.length) return 0;
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

/** The 0 … 100 score of a transition's sum (one decimal). */
export function transitionScore(sum: PairSum, medianImbalanceDb: number): number {
  const meanPhase = sum.phaseDeg.length ? sum.phaseDeg.reduce((a, b) => a + b, 0) / sum.phaseDeg.length : 0;
  return round(
    clamp(
      100 -
        11 * Math.max(0, -sum.meanDeficitDb) -
        2.2 * Math.max(0, -sum.worstDeficitDb) -
        1.5 * Math.max(0, medianImbalanceDb - 6) -
        0.06 * Math.max(0, meanPhase - 20),
      0,
      100,
    ),
    1,
  );
}

interface Position {
  positionId: string;
  pair: BandPair;
}

/** The rank of one position's sum (mean + 0.25 × worst) and its addition advantage. */
const positionRank = (s: PairSum) => ({
  rank: s.meanDeficitDb + 0.25 * s.worstDeficitDb,
  advantage: s.meanDeficitDb - s.invertedMeanDeficitDb,
});

/** 0.6 × the worst position rank + 0.4 × the median one + 0.02 × the smallest addition advantage (0 … 12). */
function combinedRank(positions: readonly Position[], delayMs: number, invert: boolean): number {
  const r = positions.map((p) => positionRank(pairSum(p.pair, delayMs, invert)));
  const ranks = r.map((x) => x.rank);
  return 0.6 * Math.min(...ranks) + 0.4 * medianOf(ranks) + 0.02 * clamp(Math.min(...r.map((x) => x.advantage)), 0, 12);
}

// ── Delay and polarity search ────────────────────────────────────────────────

export interface ImpulseDecision {
  delayMs: number;
  polarityToggle: boolean | null;
  polarityReliable: boolean;
  lowArrivalMs?: number;
  highArrivalMs?: number;
  rawDelayMs?: number;
  filterDelayCorrectionMs?: number;
  spatialCompromise?: Obj;
}

interface SearchChoice {
  delayMs: number;
  invert: boolean;
  rank: number;
}

export interface DelaySearch {
  delayMs: number;
  invert: boolean;
  marginDb: number;
  lowConfidence: boolean;
  byPrior: boolean;
  normal: SearchChoice | null;
  inverted: SearchChoice | null;
  strategyComparison: Obj;
}

function searchDelayPolarity(
  positions: readonly Position[],
  o: {
    maxAbsDelayMs: number;
    priorMs: number | null;
    frontWaitsForSub: boolean;
    bandHz: [number, number];
    timingStrategy?: string;
    impulseDecision?: ImpulseDecision | null;
  },
): DelaySearch | { reject: string; detail: Obj } {
  const M = o.maxAbsDelayMs;
  const [bl, bh] = o.bandHz;
  const bounds: [number, number] | null = o.frontWaitsForSub ? [0, M] : null;
  let win: [number, number] = [-M, M];
  if (o.priorMs !== null) {
    const w = clamp((1000 / Math.sqrt(bl * bh)) * 1.25, 0.35, 3);
    win = [Math.max(-M, o.priorMs - w), Math.min(M, o.priorMs + w)];
  }
  if (bounds) {
    const lo = Math.max(win[0], bounds[0]);
    const hi = Math.min(win[1], bounds[1]);
    win = hi >= lo ? [lo, hi] : bounds;
  }
  const coarse = clamp(1000 / (12 * bh), 0.05, 0.25);
  const single = positions.length === 1;
  const rankAt = (d: number, inv: boolean) => combinedRank(positions, d, inv);
  const fineScore = (d: number, inv: boolean) => {
    if (!single) return rankAt(d, inv);
    const s = pairSum(positions[0].pair, d, inv);
    return s.meanDeficitDb + 0.25 * s.worstDeficitDb;
  };
  const refine = (centre: number, inv: boolean, limits: [number, number]): SearchChoice => {
    const r = Math.max(1.5 * coarse, 3 * STEP_MS);
    const k0 = Math.ceil(Math.max(limits[0], centre - r) / STEP_MS - 1e-9);
    const k1 = Math.floor(Math.min(limits[1], centre + r) / STEP_MS + 1e-9);
    let best: SearchChoice | null = null;
    for (let k = k0; k <= k1; k++) {
      const d = k * STEP_MS;
      const s = fineScore(d, inv);
      if (!best || s > best.rank) best = { delayMs: d, invert: inv, rank: s };
    }
    return best ?? { delayMs: Math.round(centre / STEP_MS) * STEP_MS, invert: inv, rank: fineScore(centre, inv) };
  };
  const period = 1000 / Math.sqrt(bl * bh);
  const choose = (inv: boolean): SearchChoice | null => {
    const scan: SearchChoice[] = [];
    const n = Math.floor((win[1] - win[0]) / coarse + 1e-9);
    for (let k = 0; k <= n; k++) {
      const d = win[0] + k * coarse;
      scan.push({ delayMs: d, invert: inv, rank: rankAt(d, inv) });
    }
    if (!scan.length) return null;
    let best = scan[0];
    for (const s of scan) if (s.rank > best.rank) best = s;
    if (o.priorMs !== null) {
      const p = o.priorMs;
      best = scan
        .filter((s) => s.rank >= best.rank - 0.75)
        .reduce((a, s) => {
          const da = Math.abs(a.delayMs - p);
          const ds = Math.abs(s.delayMs - p);
          return ds < da - 1e-12 || (Math.abs(ds - da) <= 1e-12 && s.rank > a.rank) ? s : a;
        });
    }
    let refined = refine(best.delayMs, inv, win);
    const cycleLimits = bounds ?? [-M, M];
    for (const m of [-2, -1, 1, 2]) {
      const d = refined.delayMs + m * period;
      if (d < cycleLimits[0] || d > cycleLimits[1]) continue;
      if (rankAt(d, inv) > refined.rank + 1.25) {
        const again = refine(d, inv, cycleLimits);
        if (again.rank > refined.rank) refined = again;
      }
    }
    return refined;
  };
  const E = choose(false);
  const R = choose(true);
  let chosen: SearchChoice;
  let margin = 0;
  let lowConfidence = false;
  let byPrior = false;
  if (!E || !R) chosen = (E ?? R) as SearchChoice;
  else {
    margin = Math.abs(R.rank - E.rank);
    chosen = R.rank - E.rank >= 2.5 ? R : E;
    if (o.priorMs !== null) {
      const p = o.priorMs;
      const de = Math.abs(E.delayMs - p);
      const dr = Math.abs(R.delayMs - p);
      const apart = Math.abs(E.delayMs - R.delayMs) >= 0.35 * period;
      if (de <= 1.25 * period && dr <= 1.25 * period && (margin <= 0.75 || apart) && margin < 3) {
        if (Math.abs(de - dr) > 2 * STEP_MS) {
          chosen = dr < de ? R : E;
          byPrior = true;
        } else if (apart) {
          chosen = Math.abs(R.delayMs) < Math.abs(E.delayMs) ? R : E;
          byPrior = true;
        }
      }
    }
    lowConfidence = R.rank > E.rank && R.rank - E.rank < 2.5 && !(byPrior && chosen === R);
  }
  if (!chosen) return { reject: 'delay-search-unavailable', detail: {} };
  const phasePrimary = { delayMs: round(chosen.delayMs, 4), polarityToggle: chosen.invert, rank: chosen.rank };
  let strategyComparison: Obj = { selected: 'phase-primary', phasePrimary, impulsePrimary: null };
  const dec = o.impulseDecision;
  if (o.timingStrategy === 'impulse-primary' && dec && finite(dec.delayMs)) {
    const lim = bounds ?? [-M, M];
    const d = clamp(Math.round(dec.delayMs / STEP_MS) * STEP_MS, lim[0], lim[1]);
    const inv =
      dec.polarityReliable && dec.polarityToggle !== null
        ? dec.polarityToggle
        : fineScore(d, true) > fineScore(d, false);
    const p90 = quantileAt(sortedOf(pairSum(positions[0].pair, d, inv, true).phaseDeg), 0.9);
    strategyComparison = {
      selected: 'impulse-primary',
      phasePrimary,
      impulsePrimary: {
        delayMs: round(d, 4),
        polarityToggle: inv,
        rank: rankAt(d, inv),
        p90AbsPhaseDeg: round(p90, 2),
        phasePlausible: p90 <= 120,
        polarityReliable: dec.polarityReliable,
        lowArrivalMs: dec.lowArrivalMs ?? null,
        highArrivalMs: dec.highArrivalMs ?? null,
        spatialCompromise: dec.spatialCompromise ?? null,
        rawDelayMs: dec.rawDelayMs ?? null,
        ...(finite(dec.filterDelayCorrectionMs) ? { filterDelayCorrectionMs: dec.filterDelayCorrectionMs } : {}),
      },
    };
    chosen = { delayMs: d, invert: inv, rank: rankAt(d, inv) };
    byPrior = false;
  }
  if (Math.abs(chosen.delayMs) >= M - 2 * STEP_MS)
    return { reject: 'delay-search-at-limit', detail: { delayMs: round(chosen.delayMs, 4), maxAbsDelayMs: M } };
  return {
    delayMs: chosen.delayMs,
    invert: chosen.invert,
    marginDb: margin,
    lowConfidence,
    byPrior,
    normal: E,
    inverted: R,
    strategyComparison,
  };
}

// ── Transition evaluation ────────────────────────────────────────────────────

export interface EdgeContext {
  low: RangeSide;
  high: RangeSide;
  lowMember: GroupMember;
  highMember: GroupMember;
  /** The same two channels measured at other listening positions (already de-embedded alike). */
  robustPairs?: ReadonlyArray<{ positionId: string; lowMember: GroupMember; highMember: GroupMember }>;
  lpf: CrossoverFilter;
  hpf: CrossoverFilter;
  grid: readonly number[];
  edgeRange: TransitionRange;
  maxAbsDelayMs: number;
  verificationCorrection?: boolean;
  frontWaitsForSub?: boolean;
  timingStrategy?: string;
  impulseDecision?: ImpulseDecision | null;
  /** The arrival prior (ms, low − high) when no impulse decision exists. */
  arrivalPriorMs?: number | null;
  subDelayPriorMs?: number | null;
  allpassCandidates?: AllpassCandidateInput[];
  timingReference?: Obj | null;
  onReject?: (reason: string, detail: Obj) => void;
}

export interface TransitionResult {
  alignmentBasis: 'frequency-domain' | 'phase-overlap';
  distanceDerived: false;
  delayCorrectionMs: number;
  polarityToggle: boolean;
  allpass: { freq: number; q: number; channelIndex: number } | null;
  overlapHz: [number, number];
  score: Obj & { value: number };
  /** Channel gains of the level match (dB, attenuation only). */
  gains: { lowGainDb: number; highGainDb: number };
}

interface Prepared {
  idx: number[];
  bandHz: [number, number];
  gains: { lowGainDb: number; highGainDb: number };
  gainAlignment: Obj;
  positions: Position[];
  balance: { medianDb: number; p90Db: number; balancedPointCount: number };
}

/** Band, level match, balance and de-embedding checks shared by both kinds of transition. */
function prepare(c: EdgeContext, sub: boolean): Prepared | null {
  const reject = (reason: string, detail: Obj = {}) => {
    c.onReject?.(reason, detail);
    return null;
  };
  const lo = Math.max(c.edgeRange.supportHz[0], Math.min(c.lpf.freq, c.hpf.freq) / 1.35);
  const hi = Math.min(c.edgeRange.supportHz[1], Math.max(c.lpf.freq, c.hpf.freq) * 1.35);
  const idx: number[] = [];
  c.grid.forEach((f, i) => {
    if (f >= lo && f <= hi) idx.push(i);
  });
  if (idx.length < 8) return reject(sub ? 'score-band-unavailable' : 'score-band', { bandHz: [lo, hi] });
  const legacy = [c.low.record, c.high.record].some((r) => levelReference(r).basis.startsWith('legacy-'));
  let gains = { lowGainDb: 0, highGainDb: 0 };
  let gainAlignment: Obj;
  if (legacy) gainAlignment = { skippedReason: 'cross-band-level-reference-missing' };
  else {
    const d = medianOf(
      idx.map(
        (i) =>
          c.lowMember.magnitudeDb[i] +
          c.lowMember.peakLevelDb -
          (c.highMember.magnitudeDb[i] + c.highMember.peakLevelDb),
      ),
    );
    const half = (v: number) => clamp(Math.round(v * 2) / 2, -24, 0);
    gains = { lowGainDb: d > 0 ? half(-d) : 0, highGainDb: d < 0 ? half(d) : 0 };
    const residual = d + gains.lowGainDb - gains.highGainDb;
    gainAlignment = {
      lowGainDb: gains.lowGainDb,
      highGainDb: gains.highGainDb,
      measuredMedianDeltaDb: round(d, 3),
      residualMedianDb: round(residual, 3),
    };
    if (Math.abs(residual) > 0.25 + 1e-6) return reject('hardware-gain-range', gainAlignment);
  }
  const positions: Position[] = [
    { positionId: c.lowMember.positionId, pair: bandPair(c.lowMember, c.highMember, idx, c.grid, gains) },
    ...(c.robustPairs ?? []).map((p) => ({
      positionId: p.positionId,
      pair: bandPair(p.lowMember, p.highMember, idx, c.grid, gains),
    })),
  ];
  const imb = sortedOf(positions[0].pair.imbalance);
  const balance = {
    medianDb: round(medianOf(imb), 3),
    p90Db: round(quantileAt(imb, 0.9), 3),
    balancedPointCount: imb.filter((v) => v <= 15).length,
  };
  if (balance.balancedPointCount < Math.ceil(0.15 * idx.length))
    return reject(sub ? 'level-overlap-insufficient' : 'level-imbalance', { levelBalance: balance });
  if (
    idx.some(
      (i) => c.lowMember.deembedDb[i] >= DEEMBED_CAP_DB - 0.1 || c.highMember.deembedDb[i] >= DEEMBED_CAP_DB - 0.1,
    )
  )
    return reject('deembed-limit', {});
  return { idx, bandHz: [c.grid[idx[0]], c.grid[idx[idx.length - 1]]], gains, gainAlignment, positions, balance };
}

/** The null depth of the sum with the high side inverted around c = √(lp·hp). */
function subtractionProof(c: EdgeContext, p: Prepared, delayMs: number, invert: boolean) {
  const centre = Math.sqrt(c.lpf.freq * c.hpf.freq);
  const idx: number[] = [];
  c.grid.forEach((f, i) => {
    if (f >= Math.max(20, centre / 4) && f <= Math.min(20000, 4 * centre)) idx.push(i);
  });
  const pair = bandPair(c.lowMember, c.highMember, idx, c.grid, p.gains);
  const levels = idx.map((_, j) => {
    const ph = (-2 * Math.PI * pair.f[j] * delayMs) / 1000;
    const sign = invert ? 1 : -1;
    const hr = sign * (pair.hr[j] * Math.cos(ph) - pair.hi[j] * Math.sin(ph));
    const hi = sign * (pair.hr[j] * Math.sin(ph) + pair.hi[j] * Math.cos(ph));
    return 20 * Math.log10(Math.max(1e-12, Math.hypot(pair.lr[j] + hr, pair.li[j] + hi)));
  });
  const outer: number[] = [];
  let lowest = Infinity;
  let nullHz: number | null = null;
  idx.forEach((_, j) => {
    const f = pair.f[j];
    if (f >= centre / Math.SQRT2 && f <= centre * Math.SQRT2) {
      if (levels[j] < lowest) {
        lowest = levels[j];
        nullHz = f;
      }
    } else outer.push(levels[j]);
  });
  const sum = pairSum(pair, delayMs, !invert);
  const depth = outer.length && Number.isFinite(lowest) ? Math.max(0, round(medianOf(outer) - lowest, 1)) : 0;
  return {
    rureriHz: round(centre, 2),
    depthDb: depth,
    nullHz: nullHz === null ? null : round(nullHz, 2),
    verdict: depth >= 12 ? 'confirmed' : depth >= 6 ? 'ok' : 'warn',
    meanDeficitDb: round(sum.meanDeficitDb, 3),
    worstDeficitDb: round(sum.worstDeficitDb, 3),
  };
}

/** Score fields of the chosen settings at every position; the value is the lowest position score. */
function scoreAt(p: Prepared, delayMs: number, invert: boolean) {
  const sums = p.positions.map((pos) => ({ pos, sum: pairSum(pos.pair, delayMs, invert, true) }));
  const ref = sums[0].sum;
  const phases = sortedOf(ref.phaseDeg);
  const values = sums.map(({ pos, sum }) => transitionScore(sum, medianOf(pos.pair.imbalance)));
  const out: Obj & { value: number } = {
    value: Math.min(...values),
    summedMagnitude: {
      meanDeficitDb: round(ref.meanDeficitDb, 3),
      worstDeficitDb: round(ref.worstDeficitDb, 3),
      worstHz: ref.worstHz === null ? null : round(ref.worstHz, 2),
    },
    phaseAgreement: {
      meanAbsDeg: round(phases.reduce((a, b) => a + b, 0) / Math.max(1, phases.length), 2),
      p90AbsDeg: round(quantileAt(phases, 0.9), 2),
    },
    levelBalance: { medianDb: p.balance.medianDb, p90Db: p.balance.p90Db },
    gainAlignment: p.gainAlignment,
  };
  if (p.positions.length > 1)
    out.spatialCompromise = {
      method: 'worst-60-median-40',
      positions: sums.map(({ pos, sum }, i) => {
        const ph = sortedOf(sum.phaseDeg);
        return {
          positionId: pos.positionId,
          value: values[i],
          meanDeficitDb: round(sum.meanDeficitDb, 3),
          worstDeficitDb: round(sum.worstDeficitDb, 3),
          meanAbsPhaseDeg: round(ph.reduce((a, b) => a + b, 0) / Math.max(1, ph.length), 2),
          p90AbsPhaseDeg: round(quantileAt(ph, 0.9), 2),
          additionAdvantageDb: round(sum.meanDeficitDb - sum.invertedMeanDeficitDb, 3),
        };
      }),
    };
  return out;
}

/** A transition between two ordinary speakers: delay correction and polarity of the high side, and its score. */
export function evaluateTransition(c: EdgeContext): TransitionResult | null {
  const p = prepare(c, false);
  if (!p) return null;
  const dec = c.impulseDecision ?? null;
  const hwDiffMs = ((capturedDelaySamples(c.high.record) - capturedDelaySamples(c.low.record)) / GROUP_RATE) * 1000;
  let prior: number | null = null;
  if (dec && finite(dec.delayMs)) prior = dec.delayMs + hwDiffMs;
  else if (finite(c.arrivalPriorMs) && Math.abs(c.arrivalPriorMs) <= ARRIVAL_PRIOR_LIMIT_MS)
    prior = c.arrivalPriorMs + hwDiffMs;
  else if (hwDiffMs !== 0) prior = hwDiffMs;
  const found = searchDelayPolarity(p.positions, {
    maxAbsDelayMs: c.maxAbsDelayMs,
    priorMs: prior,
    frontWaitsForSub: c.frontWaitsForSub === true,
    bandHz: p.bandHz,
    timingStrategy: c.timingStrategy,
    impulseDecision: dec,
  });
  if ('reject' in found) {
    c.onReject?.(found.reject, found.detail);
    return null;
  }
  let { delayMs, invert } = found;
  let verificationPhaseChoice: Obj | undefined;
  if (c.verificationCorrection && found.normal && found.inverted) {
    const p90 = (s: SearchChoice) =>
      quantileAt(sortedOf(pairSum(p.positions[0].pair, s.delayMs, s.invert, true).phaseDeg), 0.9);
    const n90 = p90(found.normal);
    const i90 = p90(found.inverted);
    const nv = scoreAt(p, found.normal.delayMs, false).value;
    const iv = scoreAt(p, found.inverted.delayMs, true).value;
    const better = Math.max(nv, iv);
    const prefer =
      n90 <= i90 ? { s: found.normal, v: nv, p: n90, o: i90 } : { s: found.inverted, v: iv, p: i90, o: n90 };
    const good = (x: number) => x <= 75;
    const applies = (good(prefer.p) !== good(prefer.o) || prefer.o - prefer.p >= 20) && prefer.v >= better - 12;
    if (applies) ({ delayMs, invert } = prefer.s);
    verificationPhaseChoice = { applied: applies, normalP90Phase: round(n90, 2), invertedP90Phase: round(i90, 2) };
  }
  const score = scoreAt(p, delayMs, invert);
  Object.assign(score, {
    polarityMarginDb: round(found.marginDb, 3),
    polarityLowConfidence: found.lowConfidence,
    subtractionProof: subtractionProof(c, p, delayMs, invert),
    timingStrategy: found.strategyComparison.selected,
    strategyComparison: found.strategyComparison,
    ...(prior !== null
      ? {
          arrivalPrior: {
            preferredDelayMs: round(prior, 4),
            windowMs: round(clamp((1000 / Math.sqrt(p.bandHz[0] * p.bandHz[1])) * 1.25, 0.35, 3), 4),
            cyclePeriodMs: round(1000 / Math.sqrt(p.bandHz[0] * p.bandHz[1]), 4),
          },
        }
      : {}),
    ...(verificationPhaseChoice ? { verificationPhaseChoice } : {}),
  });
  return {
    alignmentBasis: 'frequency-domain',
    distanceDerived: false,
    delayCorrectionMs: round(delayMs, 4),
    polarityToggle: invert,
    allpass: null,
    overlapHz: [round(p.bandHz[0], 2), round(p.bandHz[1], 2)],
    score,
    gains: p.gains,
  };
}

/** A transition from a subwoofer: the sub/woofer phase-overlap alignment with the sub as the adjusted member. */
export function evaluateSubTransition(c: EdgeContext): TransitionResult | null {
  const p = prepare(c, true);
  if (!p) return null;
  const M = c.maxAbsDelayMs;
  const range: [number, number] = c.frontWaitsForSub ? [-M, 0] : [-M, M];
  if (!(range[1] > range[0])) {
    c.onReject?.('sub-reference-delay-unavailable', {});
    return null;
  }
  const ref = c.timingReference ?? { kind: 'simulated-common-clock', generation: 'group', contextId: 'group' };
  const capture = (m: GroupMember, type: string, gain: number, record: Obj) => ({
    channelIndex: m.channelIndex as number,
    speakerType: type,
    sampleRate: record.sampleRate as number,
    frequencies: [...c.grid],
    magnitude: m.magnitudeDb.map((v) => v + m.peakLevelDb + gain),
    phase: m.phaseRad,
    timingReference: ref,
    coherence: (record.coherence as number | number[] | undefined) ?? null,
  });
  const sameGrid = (r: Obj) => !Array.isArray(r.coherence);
  const a = alignSubToWooferOverlap({
    sub: {
      ...capture(c.lowMember, c.low.type, p.gains.lowGainDb, c.low.record),
      ...(sameGrid(c.low.record) ? {} : { coherence: null }),
    },
    woofer: {
      ...capture(c.highMember, c.high.type, p.gains.highGainDb, c.high.record),
      ...(sameGrid(c.high.record) ? {} : { coherence: null }),
    },
    maxAbsDelayMs: M,
    delayRangeMs: range,
    preferredDelayMs: finite(c.subDelayPriorMs) ? -c.subDelayPriorMs : null,
    allpassCandidates: c.allpassCandidates ?? [],
  });
  if (!a.ok) {
    c.onReject?.(`sub-phase-${a.reason}`, { ...a });
    return null;
  }
  const correction = -a.delayMs;
  const toggle = a.polarityInverted;
  const at = scoreAt(p, correction, toggle);
  const value = round(clamp(Math.min(a.score.value, at.value) - 1.5 * Math.max(0, p.balance.medianDb - 6), 0, 100), 1);
  return {
    alignmentBasis: 'phase-overlap',
    distanceDerived: false,
    delayCorrectionMs: round(correction, 4),
    polarityToggle: toggle,
    allpass: a.allpass
      ? { freq: a.allpass.frequencyHz, q: a.allpass.q ?? Math.SQRT1_2, channelIndex: a.allpass.channelIndex }
      : null,
    overlapHz: [round(a.overlapHz[0], 2), round(a.overlapHz[1], 2)],
    score: { ...a.score, ...at, value, levelBalance: at.levelBalance, gainAlignment: p.gainAlignment },
    gains: p.gains,
  };
}

// ── Quality gate ─────────────────────────────────────────────────────────────

export { qualityGate };

/** Whether a transition score meets the gate (verification-compatible). */
export function passesQualityGate(score: Obj & { value: number }, g: QualityGate): boolean {
  const sm = isObj(score.summedMagnitude) ? score.summedMagnitude : {};
  const pa = isObj(score.phaseAgreement) ? score.phaseAgreement : {};
  const lb = isObj(score.levelBalance) ? score.levelBalance : {};
  return (
    (sm.meanDeficitDb as number) >= g.minimumMeanDeficitDb &&
    (sm.worstDeficitDb as number) >= g.minimumWorstDeficitDb &&
    (pa.p90AbsDeg as number) <= g.maximumP90PhaseDeg &&
    (lb.medianDb as number) <= g.maximumMedianLevelImbalanceDb &&
    score.value >= g.minimumScore
  );
}

// ── Impulse decisions ────────────────────────────────────────────────────────

/**
 * The direct-impulse decision of a transition at one position: the pair
 * analysis of the two captures with the direct peaks of the captured chains
 * taken off, so that it tells where the two drivers' sound lines up. (A
 * low-pass moves a capture's direct peak later by about its group delay —
 * for a fourth-order one near half a period at the handoff — and
 * complementary final filters sum in phase when the acoustic arrivals line
 * up, not the filtered peaks.)
 */
export function impulseDecisionFor(
  lowRecord: Obj,
  highRecord: Obj,
  types: { low: string; high: string },
): ImpulseDecision | null {
  const a = analyzeTransitionImpulses(lowRecord, highRecord, {
    lowSpeakerType: types.low,
    highSpeakerType: types.high,
  });
  if (!a) return null;
  const eq = (r: Obj) => stateOf(r).eqBands;
  const peak = (r: Obj, type: string) => chainPeakMs(capturedFilter(r, 'hpf'), capturedFilter(r, 'lpf'), eq(r), type);
  const corr = -(peak(lowRecord, types.low) - peak(highRecord, types.high));
  return {
    delayMs: a.delayMs + corr,
    polarityToggle: a.polarityToggle,
    polarityReliable: a.polarityReliable,
    lowArrivalMs: a.low.arrivalMs,
    highArrivalMs: a.high.arrivalMs,
    rawDelayMs: a.delayMs,
    filterDelayCorrectionMs: round(corr, 4),
  };
}

// ── Explanation curves ───────────────────────────────────────────────────────

const wrapDeg = (d: number) => ((((d + 180) % 360) + 360) % 360) - 180;

/**
 * The curves that explain a transition: both sides with their final chains
 * and gains, the coherent ceiling, the sum as measured and as corrected, and
 * the phase differences, at no more than about 220 points.
 */
function explanationCurves(
  er: { result: TransitionResult; members: { low: GroupMember; high: GroupMember } },
  grid: readonly number[],
) {
  const step = Math.max(1, Math.ceil(grid.length / 220));
  const idx: number[] = [];
  for (let i = 0; i < grid.length; i += step) idx.push(i);
  if (idx[idx.length - 1] !== grid.length - 1) idx.push(grid.length - 1);
  const p = bandPair(er.members.low, er.members.high, idx, grid, er.result.gains);
  const d = er.result.delayCorrectionMs;
  const sign = er.result.polarityToggle ? -1 : 1;
  const r3 = (v: number) => round(v, 3);
  const db = (re: number, im: number) => 20 * Math.log10(Math.max(1e-12, Math.hypot(re, im)));
  const curves = {
    frequencyHz: [] as number[],
    lowMagnitudeDb: [] as number[],
    highMagnitudeDb: [] as number[],
    coherentCeilingDb: [] as number[],
    rawSumDb: [] as number[],
    selectedSumDb: [] as number[],
    rawPhaseDifferenceDeg: [] as number[],
    selectedPhaseDifferenceDeg: [] as number[],
  };
  idx.forEach((_, j) => {
    const ph = (-2 * Math.PI * p.f[j] * d) / 1000;
    const hr = sign * (p.hr[j] * Math.cos(ph) - p.hi[j] * Math.sin(ph));
    const hi = sign * (p.hr[j] * Math.sin(ph) + p.hi[j] * Math.cos(ph));
    const lowPhase = Math.atan2(p.li[j], p.lr[j]);
    curves.frequencyHz.push(round(p.f[j], 2));
    curves.lowMagnitudeDb.push(r3(db(p.lr[j], p.li[j])));
    curves.highMagnitudeDb.push(r3(db(p.hr[j], p.hi[j])));
    curves.coherentCeilingDb.push(r3(20 * Math.log10(Math.max(1e-12, p.ceiling[j]))));
    curves.rawSumDb.push(r3(db(p.lr[j] + p.hr[j], p.li[j] + p.hi[j])));
    curves.selectedSumDb.push(r3(db(p.lr[j] + hr, p.li[j] + hi)));
    curves.rawPhaseDifferenceDeg.push(round(wrapDeg(((lowPhase - Math.atan2(p.hi[j], p.hr[j])) * 180) / Math.PI), 2));
    curves.selectedPhaseDifferenceDeg.push(round(wrapDeg(((lowPhase - Math.atan2(hi, hr)) * 180) / Math.PI), 2));
  });
  const bandIdx: number[] = [];
  grid.forEach((f, i) => {
    if (f >= er.result.overlapHz[0] && f <= er.result.overlapHz[1]) bandIdx.push(i);
  });
  const raw = pairSum(bandPair(er.members.low, er.members.high, bandIdx, grid, er.result.gains), 0, false);
  return {
    rawMetrics: { meanDeficitDb: r3(raw.meanDeficitDb), worstDeficitDb: r3(raw.worstDeficitDb) },
    curves,
  };
}

// ── Context checks ───────────────────────────────────────────────────────────

const TIMING_KINDS = ['electrical-loopback', 'acoustic-sequence', 'hardware-clock', 'simulated-common-clock'];
const nonEmpty = (v: unknown) => (typeof v === 'string' ? v.trim() !== '' : finite(v));

/** The identity of a record's device binding ("simulated" for a simulated record), or null when unusable. */
function bindingOf(r: Obj): string | null {
  if (isSimulated(r)) return 'simulated';
  const b = captureOf(r).deviceBinding;
  if (!isObj(b) || !text(b.model)) return null;
  const serial = text(b.serialNumber);
  if (!serial || /^0+$/.test(serial)) return null;
  if (!isWhole(b.presetSlot) || !isWhole(b.connectionGeneration)) return null;
  return JSON.stringify([b.model, b.deviceId ?? null, b.nodeId ?? null, serial, b.presetSlot, b.connectionGeneration]);
}

export interface RunContext {
  runId: string;
  eqGeneration: string | number;
}

/** The run of a record (simulated records count as run "simulated", EQ generation 1), or null when it is no post-EQ timing capture. */
export function runContextOf(r: Obj): RunContext | null {
  const run = captureOf(r).measurementRun;
  if (!isObj(run)) return isSimulated(r) ? { runId: 'simulated', eqGeneration: 1 } : null;
  const gen = run.eqGeneration;
  if (run.stage !== 'timing' || run.eqFrozen !== true || !text(run.runId)) return null;
  if (!(isWhole(gen) || (typeof gen === 'string' && gen.trim() !== ''))) return null;
  return { runId: text(run.runId), eqGeneration: gen as string | number };
}

/** The identity of a record's common-clock timing reference, or null when it has none that can be used. */
export function timingIdentity(r: Obj): string | null {
  let ref = isObj(r.timingReference) ? r.timingReference : null;
  if (!ref && isSimulated(r))
    ref = { kind: 'simulated-common-clock', generation: 1, contextId: runContextOf(r)?.runId };
  if (!ref) return null;
  const kind = text(ref.kind).toLowerCase();
  if (!TIMING_KINDS.includes(kind)) return null;
  if (kind === 'electrical-loopback') {
    if (ref.loopbackSignalVerified !== true) return null;
    const run = runContextOf(r);
    return JSON.stringify([kind, run?.runId ?? null, run?.eqGeneration ?? null, bindingOf(r)]);
  }
  if (!nonEmpty(ref.generation) || !nonEmpty(ref.contextId)) return null;
  if (kind === 'acoustic-sequence') {
    if (!isWhole(ref.channelIndex)) return null;
    if (ref.relativeArrivalSamples !== undefined && !finite(ref.relativeArrivalSamples)) return null;
  }
  return JSON.stringify([
    kind,
    ref.generation,
    ref.contextId,
    kind === 'acoustic-sequence' ? null : (ref.channelIndex ?? null),
  ]);
}

/**
 * The checks every set of records of one solve must pass: each record
 * valid, protected and solo when real, from one post-EQ timing run, one
 * sample rate, one device and one common clock.
 */
export function checkRecordContext(
  records: readonly Obj[],
  options: Obj = {},
): SolverFailure | { run: RunContext; sampleRate: number; timingReference: string } {
  for (const r of records) {
    const field = validateRecord(r);
    if (field)
      return field === 'peakLevelDb'
        ? solverFailure(SolverReason.LEVEL_REFERENCE_MISSING, { channelIndex: isObj(r) ? r.channelIndex : null })
        : solverFailure(SolverReason.INVALID_RECORD, { channelIndex: isObj(r) ? r.channelIndex : null, field });
  }
  for (const r of records) {
    if (isSimulated(r)) continue;
    const c = captureOf(r);
    if (c.measurementProtection !== true)
      return solverFailure(SolverReason.CAPTURE_NOT_PROTECTED, { channelIndex: r.channelIndex });
    if (c.soloTarget !== true) return solverFailure(SolverReason.CAPTURE_NOT_SOLO, { channelIndex: r.channelIndex });
  }
  const runs = records.map(runContextOf);
  const bad = runs.findIndex((x) => !x);
  if (bad >= 0) return solverFailure(SolverReason.NOT_POST_EQ_TIMING, { channelIndex: records[bad].channelIndex });
  const run = runs[0] as RunContext;
  if (runs.some((x) => x!.runId !== run.runId || String(x!.eqGeneration) !== String(run.eqGeneration)))
    return solverFailure(SolverReason.EQ_CONTEXT_MISMATCH, { field: 'measurementRun' });
  if (
    (options.runId !== undefined && options.runId !== run.runId) ||
    (options.eqGeneration !== undefined && String(options.eqGeneration) !== String(run.eqGeneration))
  )
    return solverFailure(SolverReason.EQ_CONTEXT_MISMATCH, { field: 'options' });
  const rates = new Set(records.map((r) => Math.round(r.sampleRate as number)));
  if (rates.size > 1) return solverFailure(SolverReason.SAMPLE_RATE_MISMATCH, { sampleRates: [...rates] });
  const bindings = records.map(bindingOf);
  if (bindings.some((b) => b === null) || new Set(bindings).size > 1)
    return solverFailure(SolverReason.DEVICE_BINDING_MISMATCH, {});
  const ids = records.map(timingIdentity);
  const missing = ids.findIndex((x) => x === null);
  if (missing >= 0)
    return solverFailure(SolverReason.TIMING_REFERENCE_MISSING, { channelIndex: records[missing].channelIndex });
  if (new Set(ids).size > 1) return solverFailure(SolverReason.TIMING_REFERENCE_MISMATCH, {});
  return { run, sampleRate: Math.round(records[0].sampleRate as number), timingReference: ids[0] as string };
}

/** A record's arrival (ms) on the common clock, NaN when it cannot be read. */
export function recordArrivalMs(record: Obj): number {
  const rate = record.sampleRate;
  const ir = record.impulse;
  if (!finite(rate) || !(rate > 0) || !Array.isArray(ir)) return NaN;
  const energetic = (x: unknown[]) => {
    if (x.length < 2 || !x.every(finite)) return false;
    let peak = 0;
    let e = 0;
    for (const v of x as number[]) {
      peak = Math.max(peak, Math.abs(v));
      e += v * v;
    }
    return peak > 1e-9 && e > 1e-16;
  };
  if (!energetic(ir)) return NaN;
  const ref = isObj(record.timingReference) ? record.timingReference : {};
  const kind = text(ref.kind).toLowerCase();
  const loop = Array.isArray(record.loopbackImpulse) ? record.loopbackImpulse : null;
  if (kind === 'electrical-loopback' && !(loop && energetic(loop))) return NaN;
  let samples: number | null = null;
  if (finite(ref.relativeArrivalSamples)) samples = ref.relativeArrivalSamples;
  else if (loop && energetic(loop))
    samples =
      firstArrival(ir as number[], ARRIVAL_FRACTION, lookbackSamples(rate)) -
      firstArrival(loop as number[], ARRIVAL_FRACTION, lookbackSamples(rate));
  if (samples === null) return NaN;
  const ms = (samples * 1000) / rate;
  return kind === 'acoustic-sequence' || ms >= 0 ? ms : NaN;
}

// ── The group solve ──────────────────────────────────────────────────────────

export interface GroupSolveOptions extends Obj {
  lowChannelIndex?: number;
  highChannelIndices?: number[];
  highChannelIndexes?: number[];
  allowManyHighBranches?: boolean;
  allowNonMirrorHighBranches?: boolean;
  analysisPointsPerOctave?: number;
  maxFilterCombinations?: number;
  maxAbsDelayMs?: number;
  minimumScore?: number;
  verificationCompatible?: boolean;
  /** Internal: return a solution below the minimum score, with the best few riding along. */
  deferLocalQualityGate?: boolean;
  /**
   * Internal: the locked filters are a plan's own choice, re-evaluated with the final outer filters;
   * their centre is not checked again against the (then narrower) transition range.
   */
  lockedFiltersChosen?: boolean;
  /** Internal: all-pass (phase EQ) bands per channel, added to the members' phases. */
  phaseEqBands?: Record<string, ReadonlyArray<{ freq: number; q: number }>>;
  /** Internal: direct-impulse decisions per transition id (from the complete system). */
  impulseDecisions?: Record<string, ImpulseDecision | null>;
}

const mirrored = (a: string | null, b: string | null) =>
  (a === 'FL' && b === 'FR') || (a === 'FR' && b === 'FL') || (a === 'RL' && b === 'RR') || (a === 'RR' && b === 'RL');

interface Edge {
  high: number;
  id: string;
  guidance: Obj;
  range: TransitionRange;
  lowSide: RangeSide;
  highSide: RangeSide;
  sub: boolean;
}

interface EdgeOption {
  hpf: CrossoverFilter;
  guided: boolean;
}

interface LpGroup {
  lpf: CrossoverFilter;
  guided: boolean;
  options: EdgeOption[][];
}

interface EdgeResult {
  edge: Edge;
  hpf: CrossoverFilter;
  result: TransitionResult;
  rank: number;
  compatible: boolean;
  members: { low: GroupMember; high: GroupMember };
}

/** Guidance of an edge: the options merged with `transitionGuidance` for "<low>:<high>". */
export function edgeGuidance(options: Obj, low: number, high: number): Obj {
  const g = options.transitionGuidance;
  let entry: unknown = null;
  if (Array.isArray(g)) entry = g.find((e) => isObj(e) && e.lowChannelIndex === low && e.highChannelIndex === high);
  else if (isObj(g)) entry = g[`${low}:${high}`];
  return { ...options, ...(isObj(entry) ? entry : {}) };
}

/** The locked pair of an edge (null when none), from `lockedFiltersByTransition`. */
function lockedOf(options: Obj, low: number, high: number): Obj | null {
  const l = options.lockedFiltersByTransition;
  let entry: unknown = null;
  if (Array.isArray(l)) entry = l.find((e) => isObj(e) && e.lowChannelIndex === low && e.highChannelIndex === high);
  else if (isObj(l)) entry = l[`${low}:${high}`];
  return isObj(entry) ? entry : null;
}

/** Spread `count` picks evenly over a list (a single pick takes the middle one). */
function spread<T>(list: readonly T[], count: number): T[] {
  if (count >= list.length) return [...list];
  if (count <= 0) return [];
  if (count === 1) return [list[Math.floor((list.length - 1) / 2)]];
  return Array.from({ length: count }, (_, k) => list[Math.round((k * (list.length - 1)) / (count - 1))]);
}

/**
 * The candidate groups within a budget of high-pass options: about
 * √(budget / edges) low-pass groups (a third of them guided, spread evenly),
 * and per edge budget / (groups × edges) high-pass options spread evenly.
 */
export function pruneCandidateGroups<G extends { guided: boolean; options: unknown[][] }>(
  groups: readonly G[],
  budget: number,
  edgeCount: number,
): G[] {
  const keep = Math.min(groups.length, Math.max(1, Math.floor(Math.sqrt(budget / edgeCount))));
  const guided = groups.filter((g) => g.guided);
  const pickGuided = spread(guided, Math.min(guided.length, Math.max(1, Math.floor(keep / 3))));
  const rest = groups.filter((g) => !pickGuided.includes(g));
  const chosen = [...pickGuided, ...spread(rest, keep - pickGuided.length)];
  const per = Math.max(1, Math.floor(budget / (chosen.length * edgeCount)));
  return groups.filter((g) => chosen.includes(g)).map((g) => ({ ...g, options: g.options.map((o) => spread(o, per)) }));
}

/** The filter plan, delays and polarities of one low speaker and the high speakers it crosses into. */
export function solveFilterGroup(
  records: readonly Obj[],
  speakers: readonly GroupSpeaker[],
  options: GroupSolveOptions = {},
): Obj {
  if (!Array.isArray(records) || !Array.isArray(speakers) || records.length < 2 || speakers.length < 2)
    return solverFailure(SolverReason.INVALID_INPUT, { field: 'records' });
  const recordOf = (ch: number) => records.find((r) => isObj(r) && r.channelIndex === ch);
  const speakerOf = (ch: number) => speakers.find((s) => isObj(s) && s.channelIndex === ch);
  // Topology.
  let low: number;
  let highs: number[];
  const highList = options.highChannelIndices ?? options.highChannelIndexes;
  if (isWhole(options.lowChannelIndex) && Array.isArray(highList)) {
    low = options.lowChannelIndex;
    highs = [...highList];
  } else {
    const withSpeaker = records.filter((r) => isObj(r) && speakerOf(r.channelIndex as number));
    if (withSpeaker.length < 2) return solverFailure(SolverReason.MISSING_CHANNEL, {});
    const rankOf = (r: Obj) => speakerRank(speakerTypeOf(speakerOf(r.channelIndex as number), r));
    const lowest = Math.min(...withSpeaker.map(rankOf));
    const lows = withSpeaker.filter((r) => rankOf(r) === lowest);
    if (lows.length !== 1) return solverFailure(SolverReason.INVALID_SPEAKER_TOPOLOGY, { field: 'low' });
    low = lows[0].channelIndex as number;
    highs = withSpeaker.filter((r) => r !== lows[0]).map((r) => r.channelIndex as number);
  }
  if (!highs.length) return solverFailure(SolverReason.INVALID_SPEAKER_TOPOLOGY, { field: 'highChannelIndices' });
  if (highs.length > (options.allowManyHighBranches ? 16 : 2))
    return solverFailure(SolverReason.TOO_MANY_HIGH_BRANCHES, { highChannelIndices: highs });
  const channels = [low, ...highs];
  if (!channels.every(isWhole) || new Set(channels).size !== channels.length)
    return solverFailure(SolverReason.INVALID_SPEAKER_TOPOLOGY, { field: 'channels' });
  for (const ch of channels)
    if (!recordOf(ch) || !speakerOf(ch)) return solverFailure(SolverReason.MISSING_CHANNEL, { channelIndex: ch });
  // Members.
  const types = new Map<number, string>();
  for (const ch of channels) {
    const r = recordOf(ch) as Obj;
    const field = validateRecord(r);
    if (field)
      return field === 'peakLevelDb'
        ? solverFailure(SolverReason.LEVEL_REFERENCE_MISSING, { channelIndex: ch })
        : solverFailure(SolverReason.INVALID_RECORD, { channelIndex: ch, field });
    const type = speakerTypeOf(speakerOf(ch), r);
    if (!isKnownRole(type))
      return solverFailure(SolverReason.UNKNOWN_SPEAKER_TYPE, { channelIndex: ch, speakerType: type });
    const own = speakerTypeOf(undefined, r);
    if (own) {
      const a = splitSpeakerType(type);
      const b = splitSpeakerType(own);
      if (a.base !== b.base || (a.position && b.position && a.position !== b.position))
        return solverFailure(SolverReason.INVALID_SPEAKER_TOPOLOGY, { channelIndex: ch, speakerType: own });
    }
    types.set(ch, type);
  }
  const lowType = types.get(low) as string;
  for (const h of highs)
    if (!(speakerRank(types.get(h) as string) > speakerRank(lowType)))
      return solverFailure(SolverReason.SPEAKER_ORDER, { channelIndex: h });
  if (highs.length >= 2 && !options.allowManyHighBranches && !options.allowNonMirrorHighBranches) {
    const [a, b] = highs.map((h) => splitSpeakerType(types.get(h) as string));
    if (highs.length !== 2 || a.base !== b.base || !mirrored(a.position, b.position))
      return solverFailure(SolverReason.HIGH_BRANCH_PAIR, { highChannelIndices: highs });
  }
  const groupRecords = channels.map((ch) => recordOf(ch) as Obj);
  const ctx = checkRecordContext(groupRecords, options);
  if ('ok' in ctx) return ctx;
  // Filters.
  const kept = new Map<number, { hpf: CrossoverFilter; lpf: CrossoverFilter }>();
  for (const ch of channels) {
    const r = recordOf(ch) as Obj;
    const sides: Partial<Record<Side, CrossoverFilter>> = {};
    for (const side of ['hpf', 'lpf'] as const) {
      const cap = capturedFilter(r, side);
      if (!cap && !isSimulated(r) && !overrideFilter(options, ch, side))
        return solverFailure(SolverReason.FINAL_FILTER_TARGET_MISSING, { channelIndex: ch, side });
      if (cap && isActive(cap) && !modellable(cap, side))
        return solverFailure(SolverReason.UNSUPPORTED_CAPTURED_FILTER, { channelIndex: ch, side });
      const k = keptFilter(r, side, options);
      if ('reason' in k) return solverFailure(SolverReason.FINAL_FILTER_TARGET_MISSING, { channelIndex: ch });
      sides[side] = k.filter;
    }
    kept.set(ch, sides as { hpf: CrossoverFilter; lpf: CrossoverFilter });
  }
  // Grid and ranges.
  const fLo = Math.max(...groupRecords.map((r) => (r.freq as number[])[0]));
  const fHi = Math.min(...groupRecords.map((r) => (r.freq as number[]).at(-1) as number));
  if (!(fHi > fLo * 1.05)) return solverFailure(SolverReason.NO_MEASURED_OVERLAP, {});
  const ppo =
    finite(options.analysisPointsPerOctave) && options.analysisPointsPerOctave > 0
      ? options.analysisPointsPerOctave
      : 18;
  const grid = generateLogGrid(fLo, fHi, Math.max(2, Math.round(Math.log2(fHi / fLo) * ppo) + 1));
  const base = new Map<number, GroupMember>();
  for (const ch of channels) {
    const r = recordOf(ch) as Obj;
    const m = withPhaseEq(
      buildMember(r, grid, text(options.referencePositionId) || 'reference'),
      options.phaseEqBands?.[String(ch)],
      grid,
    );
    const d =
      ch === low
        ? deembedFilter(m, r, kept.get(ch)!.hpf, 'hpf', grid)
        : deembedFilter(m, r, kept.get(ch)!.lpf, 'lpf', grid);
    if (!d) return solverFailure(SolverReason.NO_VALID_FILTER_CANDIDATE, { channelIndex: ch, field: 'deembed' });
    base.set(ch, d);
  }
  const robustSets = (Array.isArray(options.robustRecordSets) ? options.robustRecordSets : []).filter(isObj);
  const robustBase = robustSets.map((set) => {
    const recs = (Array.isArray(set.records) ? set.records : []).filter(isObj);
    const members = new Map<number, { record: Obj; member: GroupMember }>();
    for (const ch of channels) {
      const r = recs.find((x) => x.channelIndex === ch);
      if (!r || validateRecord(r)) continue;
      // The phase EQ bands play at every listening position, not only at the reference.
      const m = withPhaseEq(buildMember(r, grid, text(set.positionId)), options.phaseEqBands?.[String(ch)], grid);
      const d =
        ch === low
          ? deembedFilter(m, r, kept.get(ch)!.hpf, 'hpf', grid)
          : deembedFilter(m, r, kept.get(ch)!.lpf, 'lpf', grid);
      if (d) members.set(ch, { record: r, member: d });
    }
    return { positionId: text(set.positionId), members };
  });
  const side = (ch: number): RangeSide => ({
    member: base.get(ch) as GroupMember,
    record: recordOf(ch) as Obj,
    type: types.get(ch) as string,
    sizeId: sizeOf(speakerOf(ch)),
  });
  const edges: Edge[] = [];
  for (const h of highs) {
    const range = transitionRange(side(low), side(h), grid);
    if (!range) return solverFailure(SolverReason.NO_MEASURED_OVERLAP, { transitionId: `${low}:${h}` });
    edges.push({
      high: h,
      id: `${low}:${h}`,
      guidance: edgeGuidance(options, low, h),
      range,
      lowSide: side(low),
      highSide: side(h),
      sub: isSubType(lowType),
    });
  }
  const transitionRanges = edges.map((e) => ({ transitionId: e.id, ...e.range }));
  // Candidate space.
  const locks = edges.map((e) => lockedOf(options, low, e.high));
  let groups: LpGroup[] = [];
  let pruned = false;
  let requested = 0;
  let spaces: Array<CandidateSpace | null> = [];
  const filtersLocked = locks.some(Boolean);
  if (filtersLocked) {
    if (locks.some((l) => !l))
      return solverFailure(SolverReason.INVALID_GUIDANCE, { field: 'lockedFiltersByTransition' });
    const opts: EdgeOption[][] = [];
    let lp0: CrossoverFilter | null = null;
    for (const [i, e] of edges.entries()) {
      const lpf = normaliseFilter(locks[i]!.lpf ?? locks[i]!.lowPass, 'lpf');
      const hpf = normaliseFilter(locks[i]!.hpf ?? locks[i]!.highPass, 'hpf');
      const ok =
        lpf &&
        hpf &&
        isActive(lpf) &&
        isActive(hpf) &&
        ALLOWED_SLOPES.includes(lpf.slope) &&
        ALLOWED_SLOPES.includes(hpf.slope) &&
        modellable(lpf, 'lpf') &&
        modellable(hpf, 'hpf') &&
        hpf.slope >= e.range.minimumHighPassSlope &&
        (options.lockedFiltersChosen === true ||
          (Math.sqrt(lpf.freq * hpf.freq) >= e.range.minHz && Math.sqrt(lpf.freq * hpf.freq) <= e.range.maxHz)) &&
        hpf.freq >= e.range.safeHz[0] &&
        lpf.freq <= e.range.safeHz[1] &&
        lpf.freq >= e.range.supportHz[0] &&
        hpf.freq <= e.range.supportHz[1] &&
        (!lp0 || filterKey(lp0) === filterKey(lpf));
      if (!ok)
        return solverFailure(SolverReason.INVALID_GUIDANCE, { field: 'lockedFiltersByTransition', transitionId: e.id });
      lp0 = lpf;
      opts.push([{ hpf: hpf as CrossoverFilter, guided: true }]);
    }
    groups = [{ lpf: lp0 as CrossoverFilter, guided: true, options: opts }];
    requested = edges.length;
  } else {
    const lo = Math.max(...edges.map((e) => e.range.minHz));
    const hi = Math.min(...edges.map((e) => e.range.maxHz));
    if (!(hi > lo * 1.05)) return solverFailure(SolverReason.NO_SAFE_FREQUENCY_RANGE, { transitionRanges });
    spaces = edges.map((e) => candidateSpace(e.range, e.guidance));
    if (spaces.some((s) => !s)) return solverFailure(SolverReason.INVALID_GUIDANCE, { field: 'transitionGuidance' });
    const byLp = new Map<string, LpGroup>();
    edges.forEach((e, ei) => {
      const sp = spaces[ei] as CandidateSpace;
      for (const pair of sp.pairs) {
        const c = Math.sqrt(pair.lp * pair.hp);
        if (c < sp.minHz || c > sp.maxHz || pair.hp < e.range.safeHz[0] || pair.lp > e.range.safeHz[1]) continue;
        if (pair.lp < e.range.supportHz[0] || pair.hp > e.range.supportHz[1]) continue;
        for (const lt of sp.lpTypes)
          for (const ls of sp.lpSlopes) {
            const lpf = candidateFilter(pair.lp, ls, lt);
            if (!modellable(lpf, 'lpf')) continue;
            const key = filterKey(lpf);
            let g = byLp.get(key);
            if (!g) {
              g = { lpf, guided: false, options: edges.map(() => []) };
              byLp.set(key, g);
            }
            g.guided ||= pair.guided;
            for (const ht of sp.hpTypes)
              for (const hs of sp.hpSlopes) {
                const hpf = candidateFilter(pair.hp, hs, ht);
                if (!modellable(hpf, 'hpf') || hs < e.range.minimumHighPassSlope) continue;
                if (!g.options[ei].some((o) => filterKey(o.hpf) === filterKey(hpf)))
                  g.options[ei].push({ hpf, guided: pair.guided });
              }
          }
      }
    });
    groups = [...byLp.values()].filter((g) => g.options.every((o) => o.length > 0));
    const budget = clamp(
      Math.floor(finite(options.maxFilterCombinations) ? options.maxFilterCombinations : 48),
      16,
      128,
    );
    requested = groups.reduce((s, g) => s + g.options.reduce((a, o) => a + o.length, 0), 0);
    if (requested > budget) {
      pruned = true;
      groups = pruneCandidateGroups(groups, budget, edges.length);
    }
  }
  const combinationCount = groups.reduce((s, g) => s + g.options.reduce((a, o) => a + o.length, 0), 0);
  // Evaluation.
  const rejected: Record<string, number> = {};
  const rejectionDetails: Record<string, Obj> = {};
  const onReject = (reason: string, detail: Obj) => {
    rejected[reason] = (rejected[reason] ?? 0) + 1;
    rejectionDetails[reason] ??= detail;
  };
  const M = clamp(finite(options.maxAbsDelayMs) ? options.maxAbsDelayMs : 8, 4 * STEP_MS, MAX_DELAY_SAMPLES * STEP_MS);
  const minimumScore = finite(options.minimumScore) ? options.minimumScore : 45;
  const gate = qualityGate(options, minimumScore);
  const wantCompatible = options.verificationCompatible === true;
  const allpassFor = (e: Edge): AllpassCandidateInput[] =>
    (Array.isArray(options.allpassCandidates) ? options.allpassCandidates : [])
      .filter(isObj)
      .map((a) => ({
        channelIndex: a.channelIndex as number,
        frequencyHz: (a.frequencyHz ?? a.freq) as number,
        q: a.q as number | undefined,
      }))
      .filter(
        (a) =>
          (a.channelIndex === e.high || (a.channelIndex === low && edges.length === 1)) &&
          finite(a.frequencyHz) &&
          a.frequencyHz > 0 &&
          (a.q === undefined || (finite(a.q) && a.q > 0)),
      );
  const timingRef = isObj(recordOf(low)!.timingReference)
    ? { ...(recordOf(low)!.timingReference as Obj), generation: ctx.timingReference, contextId: ctx.timingReference }
    : { kind: 'simulated-common-clock', generation: ctx.timingReference, contextId: ctx.timingReference };
  const pref = (lp: number, hp: number, g: Obj) =>
    (finite(g.preferredLpHz) ? 1.5 * Math.abs(Math.log2(lp / g.preferredLpHz)) : 0) +
    (finite(g.preferredHpHz) ? 1.5 * Math.abs(Math.log2(hp / g.preferredHpHz)) : 0) +
    (finite(g.preferredHz) ? Math.abs(Math.log2(Math.sqrt(lp * hp) / g.preferredHz)) : 0);
  /** The direct-impulse decision and the record arrivals of an edge (they do not depend on the candidate). */
  const priors = new Map<string, { decision: ImpulseDecision | null; lowArr: number; highArr: number }>();
  const priorsOf = (e: Edge) => {
    let p = priors.get(e.id);
    if (!p) {
      p = {
        decision:
          options.impulseDecisions?.[e.id] ??
          (e.sub
            ? null
            : impulseDecisionFor(recordOf(low)!, recordOf(e.high)!, { low: lowType, high: e.highSide.type })),
        lowArr: recordArrivalMs(recordOf(low)!),
        highArr: recordArrivalMs(recordOf(e.high)!),
      };
      priors.set(e.id, p);
    }
    return p;
  };
  const lowDeembedded = new Map<string, GroupMember | null>();
  let evaluated = 0;
  interface Combination {
    lpf: CrossoverFilter;
    edges: EdgeResult[];
  }
  const combos: Combination[] = [];
  for (const g of groups) {
    const lk = filterKey(g.lpf);
    if (!lowDeembedded.has(lk))
      lowDeembedded.set(lk, deembedFilter(base.get(low)!, recordOf(low)!, g.lpf, 'lpf', grid));
    const lowMember = lowDeembedded.get(lk);
    if (!lowMember) {
      onReject('deembed-limit', { channelIndex: low });
      continue;
    }
    const perEdge: EdgeResult[][] = [];
    for (const [ei, e] of edges.entries()) {
      const results: EdgeResult[] = [];
      for (const o of g.options[ei]) {
        evaluated++;
        const highMember = deembedFilter(base.get(e.high)!, recordOf(e.high)!, o.hpf, 'hpf', grid);
        if (!highMember) {
          onReject('deembed-limit', { channelIndex: e.high });
          continue;
        }
        const robustPairs = robustBase.flatMap((rb) => {
          const l = rb.members.get(low);
          const h = rb.members.get(e.high);
          if (!l || !h) return [];
          const ld = deembedFilter(l.member, l.record, g.lpf, 'lpf', grid);
          const hd = deembedFilter(h.member, h.record, o.hpf, 'hpf', grid);
          return ld && hd ? [{ positionId: rb.positionId, lowMember: ld, highMember: hd }] : [];
        });
        const { decision, lowArr, highArr } = priorsOf(e);
        const c: EdgeContext = {
          low: e.lowSide,
          high: e.highSide,
          lowMember,
          highMember,
          robustPairs,
          lpf: g.lpf,
          hpf: o.hpf,
          grid,
          edgeRange: e.range,
          maxAbsDelayMs: M,
          verificationCorrection: options.verificationCorrection === true,
          frontWaitsForSub: options.frontWaitsForSub === true,
          timingStrategy: text(options.timingStrategy) || undefined,
          impulseDecision: decision,
          arrivalPriorMs: Number.isFinite(lowArr - highArr) ? lowArr - highArr : null,
          subDelayPriorMs: finite(options.subDelayPriorMs) ? options.subDelayPriorMs : null,
          allpassCandidates: allpassFor(e),
          timingReference: timingRef,
          onReject,
        };
        const result = e.sub ? evaluateSubTransition(c) : evaluateTransition(c);
        if (!result) continue;
        results.push({
          edge: e,
          hpf: o.hpf,
          result,
          rank: result.score.value - pref(g.lpf.freq, o.hpf.freq, e.guidance),
          compatible: passesQualityGate(result.score, gate),
          members: { low: lowMember, high: highMember },
        });
      }
      if (!results.length && e.sub) onReject('phase-or-support', { transitionId: e.id });
      results.sort((a, b) =>
        wantCompatible && a.compatible !== b.compatible ? (a.compatible ? -1 : 1) : b.rank - a.rank,
      );
      perEdge.push(results.slice(0, 3));
    }
    if (perEdge.some((r) => !r.length)) continue;
    let partial: EdgeResult[][] = [[]];
    for (const results of perEdge) {
      const next: EdgeResult[][] = [];
      for (const p of partial) for (const r of results) next.push([...p, r]);
      const stats = (list: EdgeResult[]) => ({
        compatible: list.every((x) => x.compatible),
        worst: Math.min(...list.map((x) => x.rank)),
        mean: list.reduce((s, x) => s + x.rank, 0) / list.length,
      });
      next.sort((a, b) => {
        const sa = stats(a);
        const sb = stats(b);
        if (wantCompatible && sa.compatible !== sb.compatible) return sa.compatible ? -1 : 1;
        if (Math.abs(sa.worst - sb.worst) > 1e-9) return sb.worst - sa.worst;
        return sb.mean - sa.mean;
      });
      partial = next.slice(0, 8);
    }
    for (const p of partial) combos.push({ lpf: g.lpf, edges: p });
  }
  // Targets and solutions.
  const runId = ctx.run.runId;
  const eqGeneration = ctx.run.eqGeneration;
  const solutions: Obj[] = [];
  for (const combo of combos) {
    const corr = new Map<number, number>([[low, 0]]);
    for (const er of combo.edges) corr.set(er.edge.high, er.result.delayCorrectionMs);
    const samples = new Map([...corr].map(([ch, ms]) => [ch, Math.round(ms * 96)]));
    const minS = Math.min(...samples.values());
    for (const [ch, s] of samples) samples.set(ch, s - minS);
    if ([...samples.values()].some((s) => s > MAX_DELAY_SAMPLES)) {
      onReject('delay-range', {
        capturedDelaySamples: channels.map((ch) => capturedDelaySamples(recordOf(ch)!)),
        delayCorrectionsMs: [...corr.values()],
        polarityToggles: combo.edges.map((e) => e.result.polarityToggle),
        scores: combo.edges.map((e) => e.result.score.value),
      });
      continue;
    }
    const allpassBands = new Map<number, Obj[]>();
    for (const er of combo.edges) {
      const ap = er.result.allpass;
      if (!ap) continue;
      const list = allpassBands.get(ap.channelIndex) ?? [];
      const band = { freq: ap.freq, gain: 0, q: ap.q ?? Math.SQRT1_2, mode: 'Allpass' };
      if (!list.some((b) => b.freq === band.freq && b.q === band.q)) list.push(band);
      allpassBands.set(ap.channelIndex, list);
    }
    const channelTargets = channels.map((ch) => {
      const er = combo.edges.find((x) => x.edge.high === ch);
      const toggle = er ? er.result.polarityToggle : false;
      return {
        channelIndex: ch,
        hpf: ch === low ? kept.get(low)!.hpf : (er as EdgeResult).hpf,
        lpf: ch === low ? combo.lpf : kept.get(ch)!.lpf,
        delaySamples: samples.get(ch) as number,
        delayMs: round(((samples.get(ch) as number) * 1000) / GROUP_RATE, 4),
        delayCorrectionMs: corr.get(ch) as number,
        polarityInverted: capturedInverted(recordOf(ch)!) !== toggle,
        eqBands: allpassBands.get(ch) ?? [],
      };
    });
    const values = combo.edges.map((e) => e.result.score.value);
    const worst = Math.min(...values);
    const mean = values.reduce((a, b) => a + b, 0) / values.length;
    const compatible = combo.edges.every((e) => e.compatible);
    solutions.push({
      combo,
      channelTargets,
      worst,
      mean,
      compatible,
      rank: Math.min(...combo.edges.map((e) => e.rank)) + 0.05 * mean,
    });
  }
  solutions.sort((a, b) =>
    wantCompatible && a.compatible !== b.compatible ? (a.compatible ? -1 : 1) : (b.rank as number) - (a.rank as number),
  );
  const levelReferences = channels.map((ch) => ({ channelIndex: ch, ...levelReference(recordOf(ch)!) }));
  if (!solutions.length)
    return solverFailure(SolverReason.NO_VALID_FILTER_CANDIDATE, {
      diagnostics: { evaluatedFilterCombinations: evaluated, rejected, rejectionDetails },
    });
  const shape = (sol: Obj, hiddenRank?: number) => {
    const combo = sol.combo as Combination;
    const edgesOut = combo.edges.map((er) => ({
      transitionId: er.edge.id,
      lowChannelIndex: low,
      highChannelIndex: er.edge.high,
      lpf: combo.lpf,
      hpf: er.hpf,
      adjustChannelIndex: er.edge.high,
      delayCorrectionMs: er.result.delayCorrectionMs,
      polarityToggle: er.result.polarityToggle,
      polarityInverted: capturedInverted(recordOf(er.edge.high)!) !== er.result.polarityToggle,
      allpass: er.result.allpass,
      alignmentBasis: er.result.alignmentBasis,
      distanceDerived: false,
      overlapHz: er.result.overlapHz,
      score: er.result.score,
      ...(options.includeCurves === true
        ? {
            explanationCurves: explanationCurves(er, grid),
            explanationRange: { measuredSupportHz: er.edge.range.supportHz, safeHz: er.edge.range.safeHz },
          }
        : {}),
    }));
    const solutionId = `phase-crossover:${runId}:${eqGeneration}:${low}:${filterKey(combo.lpf)}:${combo.edges
      .map(
        (er) =>
          `${er.edge.high}-${filterKey(er.hpf)}-${er.result.delayCorrectionMs}-${er.result.polarityToggle ? 1 : 0}`,
      )
      .join('_')}`;
    return {
      ok: true,
      solutionId,
      alignmentBasis: 'frequency-domain',
      distanceDerived: false,
      channels: sol.channelTargets,
      transitions: edgesOut,
      ...(hiddenRank !== undefined ? { hiddenRank } : {}),
      worstScore: sol.worst,
      localRank: round(sol.rank as number, 4),
      meanScore: sol.mean,
    };
  };
  const best = solutions[0];
  const deferred = options.deferLocalQualityGate === true;
  if (!deferred && ((best.worst as number) < minimumScore || (wantCompatible && !best.compatible)))
    return solverFailure(SolverReason.INSUFFICIENT_SUMMATION_QUALITY, {
      bestScore: best.worst,
      minimumScore,
      diagnostics: {
        verificationCompatible: best.compatible,
        verificationThresholds: gate,
        levelReferences,
        bestLowPass: (best.combo as Combination).lpf,
        transitions: (best.combo as Combination).edges.map((er) => ({
          highChannelIndex: er.edge.high,
          highPass: er.hpf,
          score: er.result.score,
        })),
      },
    });
  const out = shape(best) as Obj;
  const alternatives = solutions.slice(1, 6).map((sol) => ({
    lpf: (sol.combo as Combination).lpf,
    worstScore: sol.worst,
    meanScore: round(sol.mean as number, 3),
    edges: (sol.combo as Combination).edges.map((er) => ({
      highChannelIndex: er.edge.high,
      hpf: er.hpf,
      delayCorrectionMs: er.result.delayCorrectionMs,
      polarityToggle: er.result.polarityToggle,
      score: er.result.score.value,
    })),
  }));
  const ridersLimit = groupRecords.some(isLegacyRecord) ? 24 : 8;
  out.diagnostics = {
    captureBasis: 'post-eq-timing-sweep',
    delaySemantics: 'absolute-target-with-signed-transition-correction',
    filterTargetSemantics: 'complete-explicit-hardware-target',
    eqBandSemantics: 'append',
    sharedLowPass: true,
    runId,
    eqGeneration,
    timingReference: ctx.timingReference,
    sampleRate: ctx.sampleRate,
    levelReferences,
    searchRangeHz: [Math.max(...edges.map((e) => e.range.minHz)), Math.min(...edges.map((e) => e.range.maxHz))],
    transitionGuidance: edges.map((e, i) => ({
      highChannelIndex: e.high,
      searchRangeHz: spaces[i] ? [spaces[i]!.minHz, spaces[i]!.maxHz] : [e.range.minHz, e.range.maxHz],
      requestedRangeHz: spaces[i]?.requested ?? null,
      clippedToSafety: spaces[i]?.clipped ?? false,
    })),
    guidanceClippedToSafety: spaces.some((s) => s?.clipped),
    transitionRanges,
    commonDelayShiftMs: round(
      -Math.min(0, ...(best.combo as Combination).edges.map((e) => e.result.delayCorrectionMs)),
      4,
    ),
    score: { worst: best.worst, mean: round(best.mean as number, 3), minimumRequired: minimumScore },
    evaluatedSharedLowPasses: groups.length,
    evaluatedFilterCombinations: evaluated,
    requestedFilterCombinations: requested,
    combinationCount,
    searchSpacePruned: pruned,
    filtersLocked,
    localQualityGate: deferred ? 'deferred-to-complete-system' : 'enforced',
    rejected,
    rejectionDetails,
    alternatives,
  };
  if (deferred) out.candidates = solutions.slice(0, ridersLimit).map((sol, i) => shape(sol, i));
  return out;
}
