/**
 * Manual phase alignment of two sweeps: A is the fixed reference, B is moved
 * in time, flipped and trimmed until the predicted sum through the crossover
 * is smooth. The evaluation, the delay/polarity suggestion, the device
 * targets the trial would write, and what locks applying them.
 */
import type { DeviceBinding, MeasurementRecord } from '@/measurement';
import {
  complexSumMembers,
  logGrid,
  type Member,
  membersDeficit,
  overlapBand,
  phaseDifferenceDeg,
  scanDelay,
  type Settings,
  toMember,
} from '../phaseOverlap';
import {
  bindingKey,
  currentDelaySamples,
  currentGainDb,
  currentInverted,
  deviceBindingKey,
  isPhaseCapable,
  isRealRecord,
  loopbackOffsetMs,
  normalizeSpeakerType,
  timingReliability,
} from './records';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export const DEVICE_RATE = 96000;
export const STEP_MS = 1000 / DEVICE_RATE;
export const MAX_DELAY_SAMPLES = 1300;
export const OFFSET_LIMIT_MS = 10;
export const TRIM_LIMIT_DB = 12;

/** An offset clamped to ±10 ms and put on the 96 kHz delay grid. */
export const clampOffsetMs = (ms: number): number =>
  Math.round(clamp(finite(ms) ? ms : 0, -OFFSET_LIMIT_MS, OFFSET_LIMIT_MS) / STEP_MS) * STEP_MS;
/** A level trim clamped to ±12 dB in steps of 0.5 dB. */
export const clampTrimDb = (db: number): number =>
  Math.round(clamp(finite(db) ? db : 0, -TRIM_LIMIT_DB, TRIM_LIMIT_DB) / 0.5) * 0.5;

export interface TrialSettings {
  offsetMs: number;
  invert: boolean;
  gainDb: number;
}

const entry = (pa: Obj, field: string, id: string): unknown => (isObj(pa[field]) ? (pa[field] as Obj)[id] : undefined);

/** B's trial settings as kept in the workspace's phase alignment. */
export function trialOf(phaseAlign: Obj, id: string): TrialSettings {
  const o = entry(phaseAlign, 'offsetsMs', id);
  const g = entry(phaseAlign, 'gainsDb', id);
  return {
    offsetMs: finite(o) ? clampOffsetMs(o) : 0,
    invert: entry(phaseAlign, 'invert', id) === true,
    gainDb: finite(g) ? clampTrimDb(g) : 0,
  };
}

/** A (the reference, else the first member) and B (the first other member), both with phase. */
export function manualPair(
  records: readonly MeasurementRecord[],
  phaseAlign: Obj,
): { a: MeasurementRecord | null; b: MeasurementRecord | null } {
  const byId = new Map(records.map((r) => [r.id, r]));
  const members = (Array.isArray(phaseAlign.memberIds) ? phaseAlign.memberIds : []).filter(
    (id): id is string => typeof id === 'string' && byId.has(id),
  );
  const refId =
    typeof phaseAlign.referenceId === 'string' && byId.has(phaseAlign.referenceId)
      ? phaseAlign.referenceId
      : members[0];
  const a = refId ? (byId.get(refId) ?? null) : null;
  const bId = members.find((id) => id !== refId);
  const b = bId ? (byId.get(bId) ?? null) : null;
  return { a: a && isPhaseCapable(a) ? a : null, b: b && isPhaseCapable(b) ? b : null };
}

export interface JudgedBand {
  low: number;
  high: number;
  derived: boolean;
  focus: boolean;
}

/** The band the sum is judged over: around the focus, else the measured overlap, else 100..5000 Hz. */
export function judgedBand(a: Member | null, b: Member | null, focusHz: unknown, grid: readonly number[]): JudgedBand {
  if (!a || !b) return { low: 100, high: 5000, derived: false, focus: false };
  if (finite(focusHz) && focusHz > 0) return { low: focusHz / 2, high: focusHz * 2, derived: false, focus: true };
  const ob = overlapBand(a, b, { grid });
  if (ob.derived) return { low: ob.fLow, high: ob.fHigh, derived: true, focus: false };
  return { low: 100, high: 5000, derived: false, focus: false };
}

const memberOf = (r: MeasurementRecord, grid: readonly number[]): Member =>
  toMember(
    {
      id: r.id,
      channelIndex: r.channelIndex,
      name: typeof r.name === 'string' ? r.name : undefined,
      freq: (r.freq as number[]) ?? [],
      magnitude: (r.magnitude as number[]) ?? [],
      phase: (r.phase as number[]) ?? null,
      peakLevelDb: finite(r.peakLevelDb) ? r.peakLevelDb : 0,
    },
    grid,
  );

export interface ManualEvaluation {
  grid: number[];
  a: Member;
  b: Member;
  settings: Settings;
  loopbackMs: number;
  band: JudgedBand;
  meanDeficitDb: number;
  worstDeficitDb: number;
  quality: 'good' | 'warning' | 'bad';
  phaseAtCrossoverDeg: number;
  crossoverHz: number;
  sumDb: number[];
  differenceDeg: number[];
  timing: ReturnType<typeof timingReliability>;
}

/** The predicted sum of A and B with B's trial settings (B also shifted onto A's clock for the evaluation). */
export function evaluateManualPair(
  a: MeasurementRecord,
  b: MeasurementRecord,
  trial: TrialSettings,
  focusHz: unknown,
  grid: readonly number[] = logGrid(),
): ManualEvaluation {
  const ma = memberOf(a, grid);
  const mb = memberOf(b, grid);
  const loop = loopbackOffsetMs(a, b);
  const settings: Settings = {
    [ma.id]: { delayMs: 0, invert: false, gainDb: 0 },
    [mb.id]: { delayMs: trial.offsetMs + loop, invert: trial.invert, gainDb: trial.gainDb },
  };
  const band = judgedBand(ma, mb, focusHz, grid);
  const d = membersDeficit([ma, mb], settings, { grid, fLow: band.low, fHigh: band.high });
  const crossoverHz = band.focus ? (focusHz as number) : Math.sqrt(band.low * band.high);
  let at = 0;
  grid.forEach((f, i) => {
    if (Math.abs(Math.log(f / crossoverHz)) < Math.abs(Math.log(grid[at] / crossoverHz))) at = i;
  });
  const differenceDeg = phaseDifferenceDeg(ma, mb, settings, grid);
  return {
    grid: [...grid],
    a: ma,
    b: mb,
    settings,
    loopbackMs: loop,
    band,
    meanDeficitDb: d.meanDeficitDb,
    worstDeficitDb: d.worstDeficitDb,
    quality: d.meanDeficitDb > -1 ? 'good' : d.meanDeficitDb > -3 ? 'warning' : 'bad',
    phaseAtCrossoverDeg: Math.round(differenceDeg[at]),
    crossoverHz,
    sumDb: complexSumMembers([ma, mb], settings, { grid }).magnitudeDb,
    differenceDeg,
    timing: timingReliability(a, b),
  };
}

/** The best delay and polarity of B within ±3 ms of A's clock, as an offset B's settings can take. */
export function suggestAlignment(ev: ManualEvaluation, trimDb: number): { offsetMs: number; invert: boolean } | null {
  const scan = scanDelay([ev.a, ev.b], {
    adjustId: ev.b.id,
    baseSettings: {
      [ev.a.id]: { delayMs: 0, invert: false, gainDb: 0 },
      [ev.b.id]: { delayMs: 0, invert: false, gainDb: trimDb },
    },
    grid: ev.grid,
    fLow: ev.band.low,
    fHigh: ev.band.high,
    minDelayMs: ev.loopbackMs - 3,
    maxDelayMs: ev.loopbackMs + 3,
    tryInvert: true,
  });
  if (!scan.best) return null;
  return { offsetMs: clampOffsetMs(scan.best.delayMs - ev.loopbackMs), invert: scan.best.invert };
}

export interface SideTarget {
  recordId: string;
  channelIndex: number;
  delaySamples: number;
  delayMs: number;
  inverted: boolean;
  gainDb: number;
}

export interface ManualTargets {
  valid: boolean;
  reason: 'missing-member' | 'same-channel' | 'delay-range' | 'gain-range' | null;
  relativeSamples: number;
  commonShiftSamples: number;
  reference: SideTarget | null;
  adjustable: SideTarget | null;
}

/** What the amplifier's two outputs would hold: B moved by the offset, the earlier of both at its own delay. */
export function manualPairTargets(
  a: MeasurementRecord | null,
  b: MeasurementRecord | null,
  { delayMs = 0, invert = false, gainDb = 0 }: { delayMs?: number; invert?: boolean; gainDb?: number } = {},
): ManualTargets {
  const none = { relativeSamples: 0, commonShiftSamples: 0, reference: null, adjustable: null };
  if (!a || !b) return { valid: false, reason: 'missing-member', ...none };
  if (a.channelIndex === b.channelIndex) return { valid: false, reason: 'same-channel', ...none };
  const i = Math.round(clampOffsetMs(delayMs) * (DEVICE_RATE / 1000));
  const s = Math.max(0, -i);
  const side = (r: MeasurementRecord, samples: number, inverted: boolean, gain: number): SideTarget => ({
    recordId: r.id,
    channelIndex: r.channelIndex,
    delaySamples: samples,
    delayMs: (samples * 1000) / DEVICE_RATE,
    inverted,
    gainDb: gain,
  });
  const reference = side(a, currentDelaySamples(a) + s, currentInverted(a), currentGainDb(a));
  const bGain = Math.round((currentGainDb(b) + clampTrimDb(gainDb)) / 0.5) * 0.5;
  const adjustable = side(b, currentDelaySamples(b) + i + s, currentInverted(b) !== invert, bGain);
  const out = { relativeSamples: i, commonShiftSamples: s, reference, adjustable };
  const inRange = (t: SideTarget) => t.delaySamples >= 0 && t.delaySamples <= MAX_DELAY_SAMPLES;
  if (!inRange(reference) || !inRange(adjustable)) return { valid: false, reason: 'delay-range', ...out };
  if (bGain < -60 || bGain > 12) return { valid: false, reason: 'gain-range', ...out };
  return { valid: true, reason: null, ...out };
}

export type PhaseApplyBlocker =
  | 'timing'
  | 'unknown-topology'
  | 'stale-channel-assignment'
  | 'unknown-device-binding'
  | 'device-binding'
  | 'unknown-live-device-binding'
  | 'stale-device-binding';

export interface CurrentSpeaker {
  channelIndex: number;
  speakerType: string;
  label?: string;
}

/** What locks writing a manual pair to the amplifier, or null. */
export function phaseApplyBlocker(
  records: readonly MeasurementRecord[],
  o: { currentSpeakers: readonly CurrentSpeaker[] | null; currentDeviceBinding: DeviceBinding | null },
): PhaseApplyBlocker | null {
  if (!timingReliability(records[0], records[1]).reliable) return 'timing';
  if (!o.currentSpeakers || !o.currentSpeakers.length) return 'unknown-topology';
  for (const r of records) {
    const live = o.currentSpeakers.find((s) => s.channelIndex === r.channelIndex);
    const now = live ? normalizeSpeakerType({ speakerType: live.speakerType }) : null;
    if (!live || now !== normalizeSpeakerType(r)) return 'stale-channel-assignment';
  }
  const real = records.filter(isRealRecord);
  if (!real.length) return null;
  const keys = real.map(deviceBindingKey);
  if (keys.some((k) => k === null)) return 'unknown-device-binding';
  if (new Set(keys).size > 1) return 'device-binding';
  if (!o.currentDeviceBinding) return 'unknown-live-device-binding';
  return bindingKey(o.currentDeviceBinding) === keys[0] ? null : 'stale-device-binding';
}

/** The phase-alignment patch that exchanges A and B while keeping their relative alignment. */
export function swapPatch(phaseAlign: Obj, aId: string, bId: string): Obj {
  const t = trialOf(phaseAlign, bId);
  const map = (field: string) => (isObj(phaseAlign[field]) ? (phaseAlign[field] as Obj) : {});
  return {
    memberIds: [bId, aId],
    referenceId: bId,
    offsetsMs: { ...map('offsetsMs'), [aId]: clampOffsetMs(-t.offsetMs) },
    invert: { ...map('invert'), [aId]: t.invert },
    gainsDb: { ...map('gainsDb'), [aId]: clampTrimDb(-t.gainDb) },
  };
}

/** The two channel objects of a manual pair as the trial writes take them. */
export function manualApplyChannels(t: ManualTargets, labels: { a: string; b: string }): Obj[] {
  return [
    [t.reference, labels.a],
    [t.adjustable, labels.b],
  ].map(([s, label]) => {
    const side = s as SideTarget;
    return {
      channelIndex: side.channelIndex,
      recordId: side.recordId,
      label,
      delaySamples: side.delaySamples,
      delayMs: side.delayMs,
      delayBypass: false,
      inverted: side.inverted,
      gainDb: side.gainDb,
    };
  });
}

/** "left", "right" or null from a record's speaker label and type (whole words FL/LEFT, FR/RIGHT). */
export function sideOf(r: Obj): 'left' | 'right' | null {
  const text =
    `${typeof r.speakerLabel === 'string' ? r.speakerLabel : ''} ${typeof r.speakerType === 'string' ? r.speakerType : ''}`.toUpperCase();
  const words = text.split(/[^A-Z]+/);
  const typeSuffix = typeof r.speakerType === 'string' ? r.speakerType.slice(-2).toUpperCase() : '';
  if (words.includes('FL') || words.includes('LEFT') || typeSuffix === 'FL') return 'left';
  if (words.includes('FR') || words.includes('RIGHT') || typeSuffix === 'FR') return 'right';
  return null;
}

/**
 * The pair the tools start with: the first two phase-capable members, else
 * A = the first candidate (members, then plotted, then all) and B the first
 * other on another channel of the same side, else on another channel.
 */
export function defaultPair(
  records: readonly MeasurementRecord[],
  phaseAlign: Obj,
  plotted: readonly string[],
): { memberIds: string[]; referenceId: string | null } {
  const byId = new Map(records.map((r) => [r.id, r]));
  const capable = (id: unknown): id is string => typeof id === 'string' && isPhaseCapable(byId.get(id));
  const members = (Array.isArray(phaseAlign.memberIds) ? phaseAlign.memberIds : []).filter(capable);
  let pair: string[];
  if (members.length >= 2) pair = members.slice(0, 2);
  else {
    const candidates = [
      ...new Set([...members, ...plotted.filter(capable), ...records.map((r) => r.id).filter(capable)]),
    ];
    const a = candidates[0];
    if (!a) return { memberIds: [], referenceId: null };
    const ra = byId.get(a)!;
    const others = candidates.filter((id) => id !== a);
    const otherChannel = others.filter((id) => byId.get(id)!.channelIndex !== ra.channelIndex);
    const side = sideOf(ra);
    const b =
      (side ? otherChannel.find((id) => sideOf(byId.get(id)!) === side) : undefined) ?? otherChannel[0] ?? others[0];
    pair = b ? [a, b] : [a];
  }
  const ref =
    typeof phaseAlign.referenceId === 'string' && pair.includes(phaseAlign.referenceId)
      ? phaseAlign.referenceId
      : pair[0];
  return { memberIds: [ref, ...pair.filter((id) => id !== ref)].slice(0, 4), referenceId: ref };
}
