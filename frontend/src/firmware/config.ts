/**
 * Build settings of the firmware client. Each can be given at build time as
 * a Vite variable; without one the default below applies.
 *
 * - VITE_ZUNO_FIRMWARE_CATALOGUE: scheme, host and port of the remote
 *   firmware catalogue (the three manifest endpoints share it).
 * - VITE_ZUNO_DEV_UNLOCK_TABLES: the two tables of 24 numbers that give the
 *   developer-unlock code, as JSON: [[...24], [...24]].
 */

const env = (import.meta.env ?? {}) as Record<string, string | undefined>;

/** Placeholder address: a reserved name that never resolves, so an unconfigured build contacts nobody. */
const DEFAULT_CATALOGUE_ORIGIN = 'https://firmware-catalogue.zuno.invalid';

const CONFIGURED_CATALOGUE_ORIGIN = (env.VITE_ZUNO_FIRMWARE_CATALOGUE ?? '').trim().replace(/\/+$/, '');

export const FIRMWARE_CATALOGUE_ORIGIN: string = CONFIGURED_CATALOGUE_ORIGIN || DEFAULT_CATALOGUE_ORIGIN;

/** Whether this build names a firmware catalogue (without one nothing is downloaded). */
export const FIRMWARE_CATALOGUE_CONFIGURED: boolean = CONFIGURED_CATALOGUE_ORIGIN !== '';

export type UnlockTables = readonly [readonly number[], readonly number[]];

const DEFAULT_DEV_UNLOCK_TABLES: UnlockTables = [
  [17, 203, 97, 58, 140, 3, 221, 76, 145, 9, 188, 93, 34, 250, 41, 117, 66, 105, 12, 230, 81, 199, 7, 16],
  [88, 14, 59, 160, 29, 114, 71, 202, 166, 33, 5, 57, 149, 61, 108, 44, 138, 31, 240, 19, 99, 3, 176, 38],
];

function parseTables(text: string | undefined): UnlockTables | null {
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (
      Array.isArray(value) &&
      value.length === 2 &&
      value.every((t) => Array.isArray(t) && t.length === 24 && t.every((n) => Number.isInteger(n) && n >= 0))
    ) {
      return [value[0] as number[], value[1] as number[]];
    }
  } catch {
    // fall through to the default
  }
  return null;
}

export const DEV_UNLOCK_TABLES: UnlockTables =
  parseTables(env.VITE_ZUNO_DEV_UNLOCK_TABLES) ?? DEFAULT_DEV_UNLOCK_TABLES;
