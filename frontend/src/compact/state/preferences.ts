/**
 * The compact UI's key-value store of JSON values: the native shell's
 * preferences when it has them, else the web view's local storage with each
 * key prefixed "zuno:". A failing store reads as absent and writes nothing.
 */
import { nativeRegistry, type NativePreferencesPlugin } from '@/compact/native/plugins';

export const WEB_PREFERENCES_PREFIX = 'zuno:';

export interface CompactPreferences {
  get<T = unknown>(key: string): Promise<T | null>;
  set(key: string, value: unknown): Promise<void>;
  remove(key: string): Promise<void>;
}

type WebStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/** The web view's local storage, or null where it cannot be used. */
export function pageStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function parse<T>(text: string | null): T | null {
  if (text === null) return null;
  try {
    return JSON.parse(text) as T;
  } catch {
    return null;
  }
}

function webPreferences(storage: () => WebStorage | null): CompactPreferences {
  return {
    async get<T>(key: string) {
      try {
        return parse<T>(storage()?.getItem(WEB_PREFERENCES_PREFIX + key) ?? null);
      } catch {
        return null;
      }
    },
    async set(key, value) {
      try {
        storage()?.setItem(WEB_PREFERENCES_PREFIX + key, JSON.stringify(value));
      } catch {
        /* not kept */
      }
    },
    async remove(key) {
      try {
        storage()?.removeItem(WEB_PREFERENCES_PREFIX + key);
      } catch {
        /* nothing to remove */
      }
    },
  };
}

/**
 * The store over the native preferences (`native`, by default the shell's,
 * looked up on first use) with the web storage as the fallback when the
 * native store is absent or fails.
 */
export function createCompactPreferences(
  options: { native?: () => NativePreferencesPlugin | undefined; storage?: () => WebStorage | null } = {},
): CompactPreferences {
  const web = webPreferences(options.storage ?? pageStorage);
  const native = options.native ?? (() => nativeRegistry().plugins.Preferences);
  return {
    async get<T>(key: string) {
      const store = native();
      if (store) {
        try {
          return parse<T>((await store.get({ key })).value);
        } catch {
          /* fall back */
        }
      }
      return web.get<T>(key);
    },
    async set(key, value) {
      const store = native();
      if (store) {
        try {
          return await store.set({ key, value: JSON.stringify(value) });
        } catch {
          /* fall back */
        }
      }
      return web.set(key, value);
    },
    async remove(key) {
      const store = native();
      if (store) {
        try {
          return await store.remove({ key });
        } catch {
          /* fall back */
        }
      }
      return web.remove(key);
    },
  };
}
