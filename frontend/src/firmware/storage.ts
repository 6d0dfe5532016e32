/**
 * The firmware settings kept in the web view's local storage (catalogue
 * overrides, operator menu, developer mode). Reads never throw: a storage
 * that cannot be read counts as holding nothing.
 */

export type SettingsStorage = Pick<Storage, 'getItem' | 'setItem'>;

let injected: SettingsStorage | null | undefined;

/** The page's local storage, or the one a test installed; null when there is none. */
export function settingsStorage(): SettingsStorage | null {
  if (injected !== undefined) return injected;
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** Installs a storage for tests (null: none at all; undefined: back to the page's). */
export function setSettingsStorage(storage: SettingsStorage | null | undefined): void {
  injected = storage;
}

export function readSetting(key: string): string | null {
  try {
    return settingsStorage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Writes a setting; storage failures are ignored. */
export function writeSetting(key: string, value: string): void {
  try {
    settingsStorage()?.setItem(key, value);
  } catch {
    // A full or blocked storage only loses the setting.
  }
}

/** A plain in-memory storage, for tests and pages without local storage. */
export class MemorySettingsStorage implements SettingsStorage {
  private readonly values = new Map<string, string>();

  constructor(initial: Record<string, string> = {}) {
    for (const [key, value] of Object.entries(initial)) this.values.set(key, value);
  }

  getItem(key: string): string | null {
    return this.values.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    this.values.set(key, String(value));
  }
}
