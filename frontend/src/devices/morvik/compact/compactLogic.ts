/**
 * The rules of the compact Morvik pages that need no page: input pairs and
 * their levels, which pairs a source shows, the input mix sums, speaker
 * roles, the RTA taps and snapshots, the level links and the part memories.
 */
import { dbToStep, inputCeilingStep, stepToDb } from '../plugin/semantics';
import { zonesForRole } from '../engine/speakers';

/** The input source of the whole amplifier. */
export enum MorvikInputSource {
  Analog = 0,
  Streaming = 1,
  Spdif = 2,
}

/** The input pairs of the level page: three analog pairs and the digital pair (3). */
export const INPUT_PAIRS = [0, 1, 2, 3] as const;
export const DIGITAL_PAIR = 3;
export const FACTORY_INPUT_RAW = 120;

export const inputLevelDb = (raw: number): number => stepToDb(raw);
export const inputLevelRaw = (db: number): number => dbToStep(db);

/** The highest raw level of a pair: 120 for the digital pair, 120/132/138 for an analog pair by the MAX input setting. */
export const pairMaxRaw = (pair: number, maxInputLevel: number): number =>
  inputCeilingStep(maxInputLevel, pair === DIGITAL_PAIR);

/** The analog pairs a device with this many analog inputs offers. */
export const offeredAnalogPairs = (analogInputs: number): number[] =>
  Array.from({ length: Math.max(0, Math.min(3, Math.floor(analogInputs / 2))) }, (_, i) => i);

/** The pairs the level page shows for a source, and those it folds away. */
export function pairsForSource(source: number, analogInputs: number): { shown: number[]; folded: number[] } {
  const analog = offeredAnalogPairs(analogInputs);
  return source === MorvikInputSource.Analog
    ? { shown: analog, folded: [DIGITAL_PAIR] }
    : { shown: [DIGITAL_PAIR], folded: analog };
}

/** The start values of the pairs: the factory 0 dB, replaced by the reported levels when any is above 0. */
export function reportedInputRaws(reported: ReadonlyArray<number | null>): number[] | null {
  if (!reported.some((v) => (v ?? 0) > 0)) return null;
  return INPUT_PAIRS.map((p) => reported[p] ?? FACTORY_INPUT_RAW);
}

/** The source an input of the input-select page needs: S/PDIF for the digital inputs (6, 7), else analog. */
export const sourceForInput = (input: number): MorvikInputSource =>
  input >= 6 ? MorvikInputSource.Spdif : MorvikInputSource.Analog;

/** The sum of an input-mix row: the two digital columns while the source is not analog, else the others. */
export function mixRowSum(row: readonly number[], source: number): number {
  const digitalFrom = row.length - 2;
  const counted = source === MorvikInputSource.Analog ? row.slice(0, digitalFrom) : row.slice(digitalFrom);
  return counted.reduce((a, b) => a + b, 0);
}

export interface SpeakerAssignment {
  area: number;
  num: number;
}

/** The eight assignments after one output's role or zone changes; a new role takes its first zone. */
export function changeAssignment(
  entries: ReadonlyArray<readonly [number, number]>,
  output: number,
  change: { role: number } | { zone: number },
): SpeakerAssignment[] {
  return entries.map(([role, zone], i) => {
    if (i !== output) return { area: role, num: zone };
    if ('role' in change) return { area: change.role, num: zonesForRole(change.role)[0] ?? 0 };
    return { area: role, num: change.zone };
  });
}

// ── RTA ─────────────────────────────────────────────────────────────────────

export const RTA_BANDS = 20;
export const RTA_POLL_MS = 120;
export const MIC_TAP = 17;
export const RTA_SLOTS = [1, 2, 3] as const;
export const RTA_AXIS = ['31.25', '62.5', '125', '250', '500', '1k', '2k', '4k', '8k', '16k'];

export interface RtaTap {
  code: number;
  /** The source's name ("CH2", "Digital L") or null for the microphone. */
  source: string | null;
  before: boolean;
  mask: number;
  flag: number;
}

/** A tap by its code (1..17); codes outside fall back to the microphone. */
export function rtaTap(code: number): RtaTap {
  if (code >= 1 && code <= 12) {
    const ch = Math.ceil(code / 2);
    const before = code % 2 === 1;
    return { code, source: `CH${ch}`, before, mask: 1 << (ch - 1), flag: before ? 1 : 2 };
  }
  if (code >= 13 && code <= 16) {
    const left = code <= 14;
    const before = code % 2 === 1;
    return { code, source: left ? 'Digital L' : 'Digital R', before, mask: left ? 64 : 128, flag: before ? 1 : 2 };
  }
  return { code: MIC_TAP, source: null, before: false, mask: 0, flag: 0 };
}

/** A tap's label as the picker shows it; the microphone is "MIC". */
export function rtaTapLabel(tap: RtaTap, words: { before(source: string): string; after(source: string): string }) {
  if (tap.source === null) return 'MIC';
  return tap.before ? words.before(tap.source) : words.after(tap.source);
}

export interface RtaSnapshot {
  tapCode: number;
  bins: number[];
}

/**
 * A stored snapshot, or null. An older snapshot with only a label gets its
 * tap from the label (the picker's label in either language, or "MIC").
 */
export function parseRtaSnapshot(text: string | null, labelOf: (code: number) => string[]): RtaSnapshot | null {
  if (!text) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return null;
  }
  const record = raw as { tapCode?: unknown; label?: unknown; bins?: unknown };
  if (!Array.isArray(record?.bins)) return null;
  const bins = record.bins.slice(0, RTA_BANDS).map((v) => (typeof v === 'number' && Number.isFinite(v) ? v : -60));
  if (typeof record.tapCode === 'number' && record.tapCode >= 1 && record.tapCode <= MIC_TAP)
    return { tapCode: record.tapCode, bins };
  if (typeof record.label === 'string') {
    for (let code = 1; code <= MIC_TAP; code++)
      if (labelOf(code).includes(record.label)) return { tapCode: code, bins };
  }
  return null;
}

/** A bar's height as a share of the chart: clamp(value + 60, 0, 120) / 120. */
export const rtaBarShare = (value: number): number => Math.min(120, Math.max(0, value + 60)) / 120;

// ── Part memories ───────────────────────────────────────────────────────────

export const MEMORY_DOMAINS = ['outEq', 'inEq', 'level', 'delay', 'xover'] as const;
export type MemoryDomain = (typeof MEMORY_DOMAINS)[number];
export const MEMORY_SLOTS = ['A', 'B'] as const;
export type MemorySlot = (typeof MEMORY_SLOTS)[number];

export interface MemoryBand {
  filterType: string;
  freq: number;
  gainDb: number;
  q: number;
  slope: number;
}
export interface MemoryLeg {
  freq: number;
  slope: number;
  type?: string;
  bypass?: boolean;
}

export type MemoryData =
  | { domain: 'outEq' | 'inEq'; data: Array<{ channel: number; bands: MemoryBand[] }> }
  | { domain: 'level'; data: Array<{ channel: number; db: number; muted: boolean }> }
  | { domain: 'delay'; data: Array<{ channel: number; samples: number }> }
  | { domain: 'xover'; data: Array<{ channel: number; hpf: MemoryLeg | null; lpf: MemoryLeg | null }> };

export type MemoryEntry = MemoryData & { schema: 1; savedAt: string; name: string };

/** "morvik.memory.<serial>.<domain>.<slot>" (the serial "unknown" without one). */
export const memoryKey = (serial: string | null | undefined, domain: MemoryDomain, slot: MemorySlot): string =>
  `morvik.memory.${serial || 'unknown'}.${domain}.${slot}`;

/** The name of a memory slot: its letter and the domain's 1-based position (A1 … B5). */
export const memoryName = (domain: MemoryDomain, slot: MemorySlot): string =>
  `${slot}${MEMORY_DOMAINS.indexOf(domain) + 1}`;

/** A stored entry of the domain, or null (another schema, another domain or unreadable). */
export function parseMemory(value: unknown, domain: MemoryDomain): MemoryEntry | null {
  const entry = value as MemoryEntry | null;
  if (!entry || entry.schema !== 1 || entry.domain !== domain || !Array.isArray(entry.data)) return null;
  return entry;
}

/** The writes a load makes: the bands (EQ), twice the outputs (level, crossover) or the outputs (delay). */
export function memoryWriteCount(entry: MemoryData): number {
  switch (entry.domain) {
    case 'outEq':
    case 'inEq':
      return entry.data.reduce((n, c) => n + c.bands.length, 0);
    case 'level':
    case 'xover':
      return 2 * entry.data.length;
    case 'delay':
      return entry.data.length;
  }
}

// ── MCU update password ─────────────────────────────────────────────────────

/** OK only for the right entry; "Wrong password." once the entry is as long as the password and differs. */
export function passwordCheck(entry: string, password: string): { ok: boolean; wrong: boolean } {
  const ok = entry === password;
  return { ok, wrong: !ok && entry.length >= password.length };
}

/** The MCU update's seven steps; the current one from what the page has. */
export const MCU_STEPS = [1, 2, 3, 4, 5, 6, 7] as const;

export function mcuStep(s: { connected: boolean; imageFailed: boolean; image: boolean; transferred: boolean }): number {
  if (s.transferred) return 7;
  if (!s.connected) return 1;
  if (s.imageFailed) return 3;
  if (!s.image) return 2;
  return 6;
}
