/** A key-value store over the web view's local storage; every key carries the service's prefix. */
import { keyedError } from './keyedError';

export const STORAGE_PREFIX = 'davira:';

/** The part of the Web Storage interface the service uses. */
export type KeyValueStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem' | 'key' | 'length'>;

function pageStorage(): KeyValueStorage {
  if (typeof localStorage === 'undefined')
    throw keyedError('app.platform.errors.noStorage', {}, 'local storage is not available');
  return localStorage;
}

export class StorageService {
  constructor(private readonly storage: KeyValueStorage = pageStorage()) {}

  /** Texts are stored as they are, every other value as JSON text. */
  set(key: string, value: unknown): void {
    this.storage.setItem(STORAGE_PREFIX + key, typeof value === 'string' ? value : JSON.stringify(value));
  }

  /** Null for a missing key; the parsed JSON when asked and the text parses, else the text. */
  get<T = unknown>(key: string, parse = true): T | string | null {
    const raw = this.storage.getItem(STORAGE_PREFIX + key);
    if (raw === null) return null;
    if (!parse) return raw;
    try {
      return JSON.parse(raw) as T;
    } catch {
      return raw;
    }
  }

  remove(key: string): void {
    this.storage.removeItem(STORAGE_PREFIX + key);
  }

  has(key: string): boolean {
    return this.storage.getItem(STORAGE_PREFIX + key) !== null;
  }

  /** The prefixed keys, without the prefix. */
  keys(): string[] {
    const keys: string[] = [];
    for (let i = 0; i < this.storage.length; i += 1) {
      const key = this.storage.key(i);
      if (key !== null && key.startsWith(STORAGE_PREFIX)) keys.push(key.slice(STORAGE_PREFIX.length));
    }
    return keys;
  }

  /** Removes every prefixed key and no other. */
  clear(): void {
    for (const key of this.keys()) this.remove(key);
  }
}

/** A key-value storage held in memory, for pages without local storage and for tests. */
export function memoryKeyValueStorage(): KeyValueStorage & { readonly map: Map<string, string> } {
  const map = new Map<string, string>();
  return {
    map,
    getItem: (key) => map.get(key) ?? null,
    setItem: (key, value) => void map.set(key, value),
    removeItem: (key) => void map.delete(key),
    key: (index) => [...map.keys()][index] ?? null,
    get length() {
      return map.size;
    },
  };
}
