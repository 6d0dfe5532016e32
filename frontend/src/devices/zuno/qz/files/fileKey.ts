/**
 * The key of the preset file envelope. Every installation ships the same
 * value so that preset files can be shared between installers; the files
 * are therefore obfuscated rather than confidential. The key is a setting
 * (an installer may set another 32-character key, which then only their
 * own installations read) and is never logged or shown.
 */

export const PRESET_FILE_KEY_SETTING = 'zuno.presetFileKey';

/** The shipped key: 32 ASCII characters = 32 key bytes. */
export const DEFAULT_PRESET_FILE_KEY = 'QRVX-LMB-TOKWAN-PJH-731-ZXQ-BNE9';

const KEY_BYTES = 32;

function pageStorage(): Pick<Storage, 'getItem'> | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

let override: string | null = null;

/** Sets the key for this page (tests, or a configuration step); null returns to the stored setting. */
export function setPresetFileKey(key: string | null): void {
  if (key !== null && new TextEncoder().encode(key).length !== KEY_BYTES)
    // eslint-disable-next-line zuno/no-literal-text -- a check of the key a build or test sets, never a user's input
    throw new Error('The preset file key must be 32 bytes');
  override = key;
}

const isKey = (v: string | null | undefined): v is string =>
  typeof v === 'string' && new TextEncoder().encode(v).length === KEY_BYTES;

/** The key's text: the override, else the stored setting when it has 32 bytes, else the shipped key. */
export function presetFileKeyText(storage: Pick<Storage, 'getItem'> | null = pageStorage()): string {
  if (override !== null) return override;
  let stored: string | null = null;
  try {
    stored = storage?.getItem(PRESET_FILE_KEY_SETTING) ?? null;
  } catch {
    stored = null;
  }
  return isKey(stored) ? stored : DEFAULT_PRESET_FILE_KEY;
}

/** The raw key bytes of the current setting. */
export const presetFileKeyBytes = (storage?: Pick<Storage, 'getItem'> | null): Uint8Array =>
  new TextEncoder().encode(presetFileKeyText(storage));
