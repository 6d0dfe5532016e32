/**
 * Settings of the Morvik family, each with its built-in default: the
 * amplifier's address on its own access point, and the key and IV of the
 * preset share file (fixed by the file format the maker's tools exchange;
 * kept here only, never logged).
 */
import { DEFAULT_WIFI_HOST, DEFAULT_WIFI_PORT } from '@/platform';

export const ENDPOINT_SETTING_KEY = 'zuno.morvik.endpoint';
export const SHARE_CIPHER_SETTING_KEY = 'zuno.morvik.shareCipher';

export const DEFAULT_MORVIK_ENDPOINT = Object.freeze({ host: DEFAULT_WIFI_HOST, port: DEFAULT_WIFI_PORT });

/** Key and IV texts of the share file, taken as their UTF-8 bytes. */
export const DEFAULT_SHARE_CIPHER = Object.freeze({ key: '7C1E94AB03FD58E2B6A07D3C9F41E826', iv: 'KT-507QuillMotif' });

export interface MorvikEndpoint {
  host: string;
  port: number;
}

export interface ShareCipherTexts {
  key: string;
  iv: string;
}

type SettingsStorage = Pick<Storage, 'getItem'>;

function pageStorage(): SettingsStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function readJson(storage: SettingsStorage | null, key: string): Record<string, unknown> | null {
  try {
    const raw = storage?.getItem(key);
    if (!raw) return null;
    const value: unknown = JSON.parse(raw);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** The amplifier address to connect to: the stored setting, else 10.10.10.254:3333. */
export function morvikEndpoint(storage: SettingsStorage | null = pageStorage()): MorvikEndpoint {
  const stored = readJson(storage, ENDPOINT_SETTING_KEY);
  const host =
    typeof stored?.host === 'string' && stored.host.trim() ? stored.host.trim() : DEFAULT_MORVIK_ENDPOINT.host;
  const port =
    Number.isInteger(stored?.port) && (stored!.port as number) > 0 && (stored!.port as number) < 65536
      ? (stored!.port as number)
      : DEFAULT_MORVIK_ENDPOINT.port;
  return { host, port };
}

/** The share-file cipher texts: the stored setting, else the format's built-in values. */
export function shareCipherTexts(storage: SettingsStorage | null = pageStorage()): ShareCipherTexts {
  const stored = readJson(storage, SHARE_CIPHER_SETTING_KEY);
  return {
    key: typeof stored?.key === 'string' ? stored.key : DEFAULT_SHARE_CIPHER.key,
    iv: typeof stored?.iv === 'string' ? stored.iv : DEFAULT_SHARE_CIPHER.iv,
  };
}

/**
 * The password the compact app asks before an MCU update: a guard against
 * starting one by accident, not a secret. A build setting
 * (VITE_ZUNO_MORVIK_UPDATE_PASSWORD, six digits) whose default is the shipped
 * value; never logged.
 */
const buildEnv = (import.meta.env ?? {}) as Record<string, string | undefined>;
const DEFAULT_MORVIK_UPDATE_PASSWORD = '580317';
export const MORVIK_UPDATE_PASSWORD: string = /^\d{6}$/.test(buildEnv.VITE_ZUNO_MORVIK_UPDATE_PASSWORD ?? '')
  ? buildEnv.VITE_ZUNO_MORVIK_UPDATE_PASSWORD!
  : DEFAULT_MORVIK_UPDATE_PASSWORD;
