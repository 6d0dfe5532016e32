/**
 * Source Detect words: each detector parameter of a digital source travels
 * as a 4-byte big-endian two's-complement word. Threshold and decay are
 * Q8.24 fixed point; the hold time is a sample count at 96 kHz.
 */
import type { SourceDetectConfig } from '@/devices/zuno/qz/protocol/commands';

export const SOURCE_COUNT = 4;
export const SOURCE_KEYS = ['bluetooth', 'usb', 'spdif', 'a2b'] as const;
export const REFERENCE_RATE = 96000;
export const DECAY_SCALE = 96 * REFERENCE_RATE;
const Q24 = 2 ** 24;
export const THRESHOLD_MIN_DB = -90;
export const HOLD_MAX_MS = 60000;
export const DECAY_MIN = 1;
export const DECAY_MAX = 10000;
export const SOURCE_DETECT_MIN_FIRMWARE = '26.04.60';

export interface SourceDetectValues {
  thresholdDbfs: number;
  holdMs: number;
  decayValue: number;
}

export const DEFAULT_WORDS: Readonly<SourceDetectConfig> = Object.freeze({
  threshold: [0x00, 0x00, 0xcf, 0x18],
  hold: [0x00, 0x02, 0xee, 0x00],
  decay: [0x00, 0x00, 0x01, 0x6c],
});

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const finite = (v: number, fallback: number) => (Number.isFinite(v) ? v : fallback);

/** A 32-bit signed big-endian word. */
export function wordToInt(bytes: readonly number[]): number {
  const u =
    (((bytes[0] ?? 0) & 0xff) << 24) |
    (((bytes[1] ?? 0) & 0xff) << 16) |
    (((bytes[2] ?? 0) & 0xff) << 8) |
    ((bytes[3] ?? 0) & 0xff);
  return u | 0;
}

export function intToWord(value: number): number[] {
  const v = Math.trunc(value) | 0;
  return [(v >>> 24) & 0xff, (v >>> 16) & 0xff, (v >>> 8) & 0xff, v & 0xff];
}

export function thresholdFromWord(word: readonly number[]): number {
  const amplitude = wordToInt(word) / Q24;
  if (amplitude <= 0) return THRESHOLD_MIN_DB;
  return clamp(20 * Math.log10(amplitude), THRESHOLD_MIN_DB, 0);
}

export function thresholdToWord(db: number): number[] {
  const clamped = clamp(finite(db, THRESHOLD_MIN_DB), THRESHOLD_MIN_DB, 0);
  return intToWord(Math.round(10 ** (clamped / 20) * Q24));
}

export const holdFromWord = (word: readonly number[]): number =>
  Math.max(0, Math.round((wordToInt(word) * 1000) / REFERENCE_RATE));

export function holdToWord(ms: number): number[] {
  const clamped = clamp(finite(ms, 0), 0, HOLD_MAX_MS);
  return intToWord(Math.round((clamped * REFERENCE_RATE) / 1000));
}

export const decayFromWord = (word: readonly number[]): number =>
  Math.max(0, Math.round((wordToInt(word) / Q24) * DECAY_SCALE));

export function decayToWord(value: number): number[] {
  const clamped = clamp(finite(value, DECAY_MIN), DECAY_MIN, DECAY_MAX);
  return intToWord(Math.round((clamped / DECAY_SCALE) * Q24));
}

export const decodeSourceDetect = (c: SourceDetectConfig): SourceDetectValues => ({
  thresholdDbfs: thresholdFromWord(c.threshold),
  holdMs: holdFromWord(c.hold),
  decayValue: decayFromWord(c.decay),
});

export const encodeSourceDetect = (v: SourceDetectValues): SourceDetectConfig => ({
  threshold: thresholdToWord(v.thresholdDbfs),
  hold: holdToWord(v.holdMs),
  decay: decayToWord(v.decayValue),
});

export const defaultSourceDetectValues = (): SourceDetectValues => decodeSourceDetect(DEFAULT_WORDS);

export const sameValues = (a: SourceDetectValues, b: SourceDetectValues): boolean =>
  a.thresholdDbfs === b.thresholdDbfs && a.holdMs === b.holdMs && a.decayValue === b.decayValue;

// ── The user dialog's sliders ────────────────────────────────────────────

export const sensitivityPctOf = (db: number): number => Math.round(((-25 - clamp(db, -80, -25)) / 55) * 100);
export const thresholdOfSensitivity = (pct: number): number => -25 - (clamp(pct, 0, 100) / 100) * 55;
export const switchDelayPctOf = (ms: number): number => Math.round(((clamp(ms / 1000, 0.2, 8) - 0.2) / 7.8) * 100);
export const holdOfSwitchDelay = (pct: number): number => Math.round((0.2 + (clamp(pct, 0, 100) / 100) * 7.8) * 1000);

export type SensitivityLevel = 'veryHigh' | 'high' | 'normal' | 'low' | 'veryLow';
export function sensitivityLevel(db: number): SensitivityLevel {
  if (db <= -65) return 'veryHigh';
  if (db <= -55) return 'high';
  if (db <= -45) return 'normal';
  if (db <= -35) return 'low';
  return 'veryLow';
}

/** True when a read failure means the firmware does not know the command. */
export const isUnsupportedError = (text: string): boolean => /0xae|timeout/i.test(text);
