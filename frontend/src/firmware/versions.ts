/** Version texts of firmware: dotted comparison, panel and MCU version-byte forms, release channels. */
import { compareVersions } from '@/catalog';

/**
 * Numeric comparison of dotted versions (a part counts by its leading digits,
 * missing parts count 0): negative when `a` is older. 26.10.0 > 26.9.9; 1.2 = 1.2.0.
 */
export const compareDottedVersion: (a: string, b: string) => number = compareVersions;

/** A new list in ascending version order; entries of equal version keep their order. */
export function sortVersions<T extends { version: string }>(entries: readonly T[]): T[] {
  return [...entries].sort((a, b) => compareDottedVersion(a.version, b.version));
}

/** -1, 0 or 1; 0 when either version is missing or empty. */
export function compareFirmwareVersion(a: string | null | undefined, b: string | null | undefined): -1 | 0 | 1 {
  if (!a || !b) return 0;
  return Math.sign(compareDottedVersion(a, b)) as -1 | 0 | 1;
}

/**
 * The dotted form of a remote panel's firmware version text: its six digits
 * read as three two-digit groups ("v26.09.03" gives 26.9.3). Null for a
 * bootloader version (starting with BL) or anything without exactly six digits.
 */
export function normalizeRcFirmwareVersion(text: string | null | undefined): string | null {
  if (!text || text.startsWith('BL')) return null;
  const digits = text.replace(/\D/g, '');
  if (digits.length !== 6) return null;
  return [0, 2, 4].map((i) => String(Number.parseInt(digits.slice(i, i + 2), 10))).join('.');
}

/** The version functions, as one namespace. */
export const firmwareVersions = { compareFirmwareVersion, normalizeRcFirmwareVersion } as const;

/** An MCU's version byte as a dotted version: 123 gives 12.3.0; null outside 0..255. */
export function mcuVersionToDotted(byte: unknown): string | null {
  if (typeof byte !== 'number' || !Number.isInteger(byte) || byte < 0 || byte > 255) return null;
  return `${Math.floor(byte / 10)}.${byte % 10}.0`;
}

/** The MCU version byte of a dotted version: 25.5 (or 25.5.9) gives 255; null when there is none. */
export function dottedToMcuVersion(text: unknown): number | null {
  if (typeof text !== 'string') return null;
  const parts = text.trim().split('.');
  if (parts.length < 2) return null;
  if (!/^\d+$/.test(parts[0]) || !/^\d+$/.test(parts[1])) return null;
  const major = Number.parseInt(parts[0], 10);
  const minor = Number.parseInt(parts[1], 10);
  if (minor > 9) return null;
  const byte = major * 10 + minor;
  return byte <= 255 ? byte : null;
}

export type FirmwareChannel = 'stable' | 'beta' | 'internal';

/** beta → beta; internal or dev → internal; anything else → stable. */
export function normalizeFirmwareChannel(text: string | null | undefined): FirmwareChannel {
  const value = (text ?? '').trim().toLowerCase();
  if (value === 'beta') return 'beta';
  if (value === 'internal' || value === 'dev') return 'internal';
  return 'stable';
}

export function firmwareChannelLabel(channel: string | null | undefined): 'Stable' | 'Beta' | 'Internal' {
  if (channel === 'beta') return 'Beta';
  if (channel === 'internal') return 'Internal';
  return 'Stable';
}
