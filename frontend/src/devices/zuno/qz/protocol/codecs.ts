/**
 * Value codecs of QZ payloads: level steps, input sensitivity, speaker and
 * signal type codes, bridge codes, EQ band and crossover records.
 */
import { BridgeMode, InputSpeakerType, SpeakerType, type EqMode } from '@/catalog';
import { crossoverTypeFromCode, eqModeFromCode } from '@/devices/zuno/qz/protocol/records';
import type { EqBand } from '@/dsp';
import { s16le, u16le } from './bytes';

export { crossoverTypeFromCode, eqModeFromCode };

// ── Levels ──────────────────────────────────────────────────────────────────

/** Level step → dB: step 120 is 0 dB, one step is 0.5 dB. */
export const stepToDb = (step: number): number => (step - 120) / 2;
export const dbToStep = (db: number): number => Math.round(db * 2 + 120);

/** Analog input sensitivity raw value ↔ dB (−12..+12 dB in 1 dB steps). */
export const sensitivityToDb = (raw: number): number => 32 - raw;
export const dbToSensitivity = (db: number): number => Math.round(32 - db);

// ── Speaker types of outputs ────────────────────────────────────────────────

const POSITIONS_OUT = ['FL', 'FR', 'RL', 'RR', 'Rureri'] as const;
const POSITIONS_IN = ['L', 'R', 'RL', 'RR', 'Rureri'] as const;

function positional(
  groups: ReadonlyArray<readonly [string, number]>,
  positions: readonly string[],
): Array<[string, number]> {
  const out: Array<[string, number]> = [];
  for (const [prefix, base] of groups) positions.forEach((pos, i) => out.push([prefix + pos, base + i]));
  return out;
}

const OUTPUT_TYPE_CODES: ReadonlyArray<[string, number]> = [
  ['NotConnected', 0],
  ...positional(
    [
      ['Tweeter', 1],
      ['Midrange', 10],
      ['Woofer', 20],
      ['Coaxial', 40],
      ['Component', 50],
      ['FullRange', 60],
    ],
    POSITIONS_OUT,
  ),
  ['SubRear', 30],
  ['SubFront', 31],
  ['SubMono', 32],
];

const INPUT_TYPE_CODES: ReadonlyArray<[string, number]> = [
  ['NotConnected', 0],
  ...positional(
    [
      ['Tweeter', 1],
      ['Midrange', 10],
      ['Woofer', 20],
      ['FullRange', 40],
      ['Component', 50],
    ],
    POSITIONS_IN,
  ),
  ['SubL', 30],
  ['SubR', 31],
  ['SubMono', 32],
  ['AuxL', 60],
  ['AuxR', 61],
  ['DigitalL', 70],
  ['DigitalR', 71],
];

/** Both directions of a code table whose names are members of `members`. */
function twoWay<T extends string>(
  members: Record<string, T>,
  pairs: ReadonlyArray<[string, number]>,
): { toCode: Map<string, number>; toName: Map<number, T> } {
  const named = pairs.map(([name, code]): [T, number] => {
    const member = members[name];
    // eslint-disable-next-line zuno/no-literal-text -- an invariant of the codec tables, checked when the module loads
    if (member === undefined) throw new Error(`no member ${name}`);
    return [member, code];
  });
  return { toCode: new Map(named), toName: new Map(named.map(([name, code]) => [code, name])) };
}

const OUTPUT_TYPES = twoWay(SpeakerType, OUTPUT_TYPE_CODES);
const INPUT_TYPES = twoWay(InputSpeakerType, INPUT_TYPE_CODES);

/** Output speaker type of a code; unknown codes read as NotConnected. */
export const speakerTypeFromCode = (code: number): SpeakerType =>
  OUTPUT_TYPES.toName.get(code) ?? SpeakerType.NotConnected;
/** Code of an output speaker type; a type without a code writes 0. */
export const speakerTypeToCode = (type: SpeakerType | string): number => OUTPUT_TYPES.toCode.get(type) ?? 0;
/** Input signal type of a code; unknown codes read as NotConnected. */
export const inputTypeFromCode = (code: number): InputSpeakerType =>
  INPUT_TYPES.toName.get(code) ?? InputSpeakerType.NotConnected;
export const inputTypeToCode = (type: InputSpeakerType | string): number => INPUT_TYPES.toCode.get(type) ?? 0;

// ── Bridge codes ────────────────────────────────────────────────────────────

export const bridgeModeFromCode = (code: number): BridgeMode =>
  code === 1 ? BridgeMode.First : code === 2 ? BridgeMode.Second : BridgeMode.None;
export const bridgeModeToCode = (mode: BridgeMode | string): number =>
  mode === BridgeMode.First ? 1 : mode === BridgeMode.Second ? 2 : 0;

// ── EQ band record (6 bytes) ────────────────────────────────────────────────

/** An EQ band as read: gain in 0.1 dB steps, Q in tenths. */
export type EqBandRecord = EqBand & { mode: EqMode };

export const EQ_BAND_BYTES = 6;

export function decodeEqBand(p: ArrayLike<number>, at: number): EqBandRecord {
  return {
    freq: u16le(p, at),
    gain: s16le(p, at + 2) / 10,
    q: (p[at + 4] ?? 0) / 10,
    mode: eqModeFromCode(p[at + 5] ?? 0),
  };
}

export function decodeEqBands(p: ArrayLike<number>, at: number, count: number): EqBandRecord[] {
  return Array.from({ length: count }, (_, i) => decodeEqBand(p, at + i * EQ_BAND_BYTES));
}

// ── Crossover record (6 bytes) ──────────────────────────────────────────────

/** A crossover record as read: the raw fields of its six bytes. */
export interface XoverRecord {
  freqLo: number;
  freqHi: number;
  slope: number;
  type: number;
  qStep: number;
  bypass: number;
}

export const XOVER_BYTES = 6;

export function decodeXover(p: ArrayLike<number>, at: number): XoverRecord {
  return {
    freqLo: p[at] ?? 0,
    freqHi: p[at + 1] ?? 0,
    slope: p[at + 2] ?? 0,
    type: p[at + 3] ?? 0,
    qStep: p[at + 4] ?? 0,
    bypass: p[at + 5] ?? 0,
  };
}

/** Frequency in Hz of a crossover record. */
export const xoverFrequency = (r: XoverRecord): number => r.freqLo | (r.freqHi << 8);
