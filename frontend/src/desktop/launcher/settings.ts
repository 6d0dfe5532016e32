/** The launcher's settings, kept as JSON under `zuno-launcher-settings-v2`. */
import { useSyncExternalStore } from 'react';

export const LAUNCHER_SETTINGS_KEY = 'zuno-launcher-settings-v2';

export interface LauncherSettings {
  hideLauncherOnOpen: boolean;
  autoConnect: boolean;
  preferredTransport: 'usb' | 'bluetooth';
}

export const DEFAULT_LAUNCHER_SETTINGS: Readonly<LauncherSettings> = Object.freeze({
  hideLauncherOnOpen: true,
  autoConnect: false,
  preferredTransport: 'usb',
});

type SettingsStorage = Pick<Storage, 'getItem' | 'setItem'>;

let storage: SettingsStorage | null | undefined;
let cached: LauncherSettings | null = null;
const listeners = new Set<() => void>();

function pageStorage(): SettingsStorage | null {
  if (storage !== undefined) return storage;
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** Only the known keys with values of the right type. */
export function sanitizeLauncherSettings(value: unknown): Partial<LauncherSettings> {
  const out: Partial<LauncherSettings> = {};
  if (!value || typeof value !== 'object') return out;
  const v = value as Record<string, unknown>;
  if (typeof v.hideLauncherOnOpen === 'boolean') out.hideLauncherOnOpen = v.hideLauncherOnOpen;
  if (typeof v.autoConnect === 'boolean') out.autoConnect = v.autoConnect;
  if (v.preferredTransport === 'usb' || v.preferredTransport === 'bluetooth')
    out.preferredTransport = v.preferredTransport;
  return out;
}

function readStored(): Partial<LauncherSettings> {
  try {
    const text = pageStorage()?.getItem(LAUNCHER_SETTINGS_KEY);
    return text ? sanitizeLauncherSettings(JSON.parse(text)) : {};
  } catch {
    return {};
  }
}

export function readLauncherSettings(): LauncherSettings {
  if (!cached) cached = { ...DEFAULT_LAUNCHER_SETTINGS, ...readStored() };
  return cached;
}

export function updateLauncherSettings(patch: Partial<LauncherSettings>): LauncherSettings {
  const next = { ...DEFAULT_LAUNCHER_SETTINGS, ...readStored(), ...sanitizeLauncherSettings(patch) };
  try {
    pageStorage()?.setItem(LAUNCHER_SETTINGS_KEY, JSON.stringify(next));
  } catch {
    // The change still applies to this page.
  }
  cached = next;
  for (const listener of [...listeners]) listener();
  return next;
}

export function subscribeLauncherSettings(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function useLauncherSettings(): LauncherSettings {
  return useSyncExternalStore(subscribeLauncherSettings, readLauncherSettings, readLauncherSettings);
}

/** Installs a storage for tests (undefined: the page's again) and forgets the cached value. */
export function setLauncherSettingsStorage(next: SettingsStorage | null | undefined): void {
  storage = next;
  cached = null;
}
