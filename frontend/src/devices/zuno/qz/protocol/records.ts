/**
 * Codes and six-byte records of EQ bands and crossover filters as QZ
 * amplifiers store them.
 */
import { CrossoverType, EqMode } from '@/catalog';
import type { CrossoverFilter, EqBand } from '@/dsp';

const EQ_MODE_CODES: ReadonlyArray<readonly [EqMode, number]> = [
  [EqMode.Parametric, 0],
  [EqMode.LowShelf, 1],
  [EqMode.HighShelf, 2],
  [EqMode.Allpass, 8],
  [EqMode.Notch, 9],
  [EqMode.Bandpass, 10],
  [EqMode.Tilt, 11],
];

const CROSSOVER_TYPE_CODES: ReadonlyArray<readonly [CrossoverType, number]> = [
  [CrossoverType.Butterworth, 3],
  [CrossoverType.Bessel, 4],
  [CrossoverType.Chebyshev, 5],
  [CrossoverType.LinkwitzRiley, 6],
  [CrossoverType.SelfDefined, 7],
  [CrossoverType.AllPass, 8],
];

/** An unknown mode writes as 0 (Parametric). */
export function eqModeToCode(mode: EqMode | string): number {
  return EQ_MODE_CODES.find(([m]) => m === mode)?.[1] ?? 0;
}

/** An unknown code reads as Parametric. */
export function eqModeFromCode(code: number): EqMode {
  return EQ_MODE_CODES.find(([, c]) => c === code)?.[0] ?? EqMode.Parametric;
}

/** An unknown type writes as 3 (Butterworth). */
export function crossoverTypeToCode(type: CrossoverType | string): number {
  return CROSSOVER_TYPE_CODES.find(([t]) => t === type)?.[1] ?? 3;
}

/** An unknown code reads as Butterworth. */
export function crossoverTypeFromCode(code: number): CrossoverType {
  return CROSSOVER_TYPE_CODES.find(([, c]) => c === code)?.[0] ?? CrossoverType.Butterworth;
}

function roundHalfAwayFromZero(value: number): number {
  return Math.sign(value) * Math.round(Math.abs(value));
}

/**
 * Rounds into [min, max]; a value outside is held at the nearest end rather
 * than wrapped, so an out-of-range edit never reaches the device as some
 * unrelated value. NaN becomes 0 (or the nearest end when 0 is outside).
 */
function clampedInt(value: number, min: number, max: number): number {
  if (Number.isNaN(value)) return Math.min(Math.max(0, min), max);
  return Math.min(Math.max(roundHalfAwayFromZero(value), min), max);
}

/** Frequency in Hz as an unsigned 16-bit field. */
function u16(value: number): [number, number] {
  const v = clampedInt(value, 0, 0xffff);
  return [v & 0xff, v >> 8];
}

/** A signed 16-bit field, little-endian. */
function i16(value: number): [number, number] {
  const v = clampedInt(value, -0x8000, 0x7fff) & 0xffff;
  return [v & 0xff, v >> 8];
}

/** A one-byte field of tenths (Q × 10). */
function tenthsByte(value: number): number {
  return clampedInt(value * 10, 0, 0xff);
}

/**
 * The six-byte EQ band record: frequency (LE16), gain × 10 (signed LE16),
 * Q × 10, mode code. A disabled band is six zero bytes.
 */
export function encodeEqBand(band: EqBand, disabled = false): Uint8Array {
  if (disabled) return new Uint8Array(6);
  return Uint8Array.from([...u16(band.freq), ...i16(band.gain * 10), tenthsByte(band.q), eqModeToCode(band.mode)]);
}

/**
 * The six-byte crossover record: frequency (LE16), slope, type code, Q × 10,
 * 1 when bypassed.
 */
export function encodeCrossover(filter: CrossoverFilter): Uint8Array {
  return Uint8Array.from([
    ...u16(filter.freq),
    clampedInt(filter.slope, 0, 0xff),
    crossoverTypeToCode(filter.filterType),
    tenthsByte(filter.q),
    filter.bypass ? 1 : 0,
  ]);
}
