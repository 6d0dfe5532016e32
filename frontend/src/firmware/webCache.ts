/**
 * The firmware cache of the web view itself, for pages that run without the
 * host's firmware commands: manifests and artifacts fetched with the page's
 * own fetch and kept in IndexedDB (in memory when the page has none), as the
 * cache flow's storage.
 */
import type { FirmwareCacheStorage } from './cacheFlow';
import { RemoteFirmwareError, type CachedFirmwareEntry } from './manifest';
import {
  downloadAndVerifyArtifact,
  fetchRemoteText,
  hostFirmwareCache,
  isDesktopShell,
  sha256Hex,
} from './remoteFirmware';
import { makeError } from '@/i18n/errors';

export const FIRMWARE_WEB_DB = 'revedi-firmware-cache';
const ARTIFACTS = 'artifacts';
const META = 'meta';
const MANIFEST_KEY = 'manifest';

// ---- store ----------------------------------------------------------------------------------------

export interface FirmwareWebStore {
  put(entry: CachedFirmwareEntry, bytes: Uint8Array): Promise<void>;
  get(model: string, channel: string, version: string, kind: string): Promise<Uint8Array | null>;
  list(): Promise<CachedFirmwareEntry[]>;
  deleteVersion(model: string, channel: string, version: string): Promise<void>;
  readManifest(): Promise<string | null>;
  writeManifest(text: string): Promise<void>;
}

export const artifactKey = (model: string, channel: string, version: string, kind: string): string =>
  JSON.stringify([model, channel, version, kind]);

/** Every artifact key of the version starts with this (it ends with the version's closing quote and comma). */
export const versionPrefix = (model: string, channel: string, version: string): string =>
  artifactKey(model, channel, version, '').slice(0, -3);

const copy = (bytes: Uint8Array): Uint8Array => new Uint8Array(bytes);

export function memoryFirmwareStore(): FirmwareWebStore {
  const artifacts = new Map<string, { entry: CachedFirmwareEntry; bytes: Uint8Array }>();
  let manifest: string | null = null;
  return {
    async put(entry, bytes) {
      artifacts.set(artifactKey(entry.model, entry.channel, entry.version, entry.kind), {
        entry: { ...entry },
        bytes: copy(bytes),
      });
    },
    async get(model, channel, version, kind) {
      const found = artifacts.get(artifactKey(model, channel, version, kind));
      return found ? copy(found.bytes) : null;
    },
    async list() {
      return [...artifacts.keys()].sort().map((k) => ({ ...artifacts.get(k)!.entry }));
    },
    async deleteVersion(model, channel, version) {
      const prefix = versionPrefix(model, channel, version);
      for (const key of [...artifacts.keys()]) if (key.startsWith(prefix)) artifacts.delete(key);
    },
    async readManifest() {
      return manifest;
    },
    async writeManifest(text) {
      manifest = text;
    },
  };
}

/** A failure of the page's own store, with the browser's words for the log. */
const cacheError = (message: string) => makeError('app.firmware.errors.cacheFailed', {}, { message });

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? cacheError('IndexedDB request failed'));
  });
}

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? cacheError('IndexedDB transaction failed'));
    tx.onabort = () => reject(tx.error ?? cacheError('IndexedDB transaction aborted'));
  });
}

export function indexedDbFirmwareStore(factory: IDBFactory): FirmwareWebStore {
  let opening: Promise<IDBDatabase> | null = null;
  const db = (): Promise<IDBDatabase> => {
    if (!opening) {
      opening = new Promise<IDBDatabase>((resolve, reject) => {
        const req = factory.open(FIRMWARE_WEB_DB, 1);
        req.onupgradeneeded = () => {
          const d = req.result;
          if (!d.objectStoreNames.contains(ARTIFACTS)) d.createObjectStore(ARTIFACTS, { keyPath: 'key' });
          if (!d.objectStoreNames.contains(META)) d.createObjectStore(META, { keyPath: 'key' });
        };
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => reject(req.error ?? cacheError('IndexedDB open failed'));
      }).catch((error: unknown) => {
        opening = null;
        throw error;
      });
    }
    return opening;
  };
  const run = async <T>(store: string, mode: IDBTransactionMode, work: (s: IDBObjectStore) => Promise<T>) => {
    const tx = (await db()).transaction(store, mode);
    const [result] = await Promise.all([work(tx.objectStore(store)), done(tx)]);
    return result;
  };
  return {
    put: (entry, bytes) =>
      run(ARTIFACTS, 'readwrite', async (s) => {
        const stored = copy(bytes);
        await request(
          s.put({
            key: artifactKey(entry.model, entry.channel, entry.version, entry.kind),
            entry: { ...entry },
            bytes: stored.buffer,
          }),
        );
      }),
    get: (model, channel, version, kind) =>
      run(ARTIFACTS, 'readonly', async (s) => {
        const record = (await request(s.get(artifactKey(model, channel, version, kind)))) as
          { bytes: ArrayBuffer } | undefined;
        return record ? new Uint8Array(record.bytes.slice(0)) : null;
      }),
    list: () =>
      run(ARTIFACTS, 'readonly', async (s) => {
        const records = (await request(s.getAll())) as Array<{ entry: CachedFirmwareEntry }>;
        return records.map((r) => ({ ...r.entry }));
      }),
    deleteVersion: (model, channel, version) =>
      run(ARTIFACTS, 'readwrite', async (s) => {
        const prefix = versionPrefix(model, channel, version);
        const keys = (await request(s.getAllKeys())) as IDBValidKey[];
        await Promise.all(
          keys.filter((k) => typeof k === 'string' && k.startsWith(prefix)).map((k) => request(s.delete(k))),
        );
      }),
    readManifest: () =>
      run(META, 'readonly', async (s) => {
        const record = (await request(s.get(MANIFEST_KEY))) as { text?: unknown } | undefined;
        return typeof record?.text === 'string' ? record.text : null;
      }),
    writeManifest: (text) =>
      run(META, 'readwrite', async (s) => {
        await request(s.put({ key: MANIFEST_KEY, text }));
      }),
  };
}

let store: FirmwareWebStore | null = null;

/** The page's one store: IndexedDB when the page has it, else memory. */
export function firmwareWebStore(): FirmwareWebStore {
  if (!store) {
    const factory = (globalThis as { indexedDB?: IDBFactory }).indexedDB;
    store = factory ? indexedDbFirmwareStore(factory) : memoryFirmwareStore();
  }
  return store;
}

/** Replaces the page's store (tests); null makes the next use choose again. */
export function setFirmwareWebStore(next: FirmwareWebStore | null): void {
  store = next;
}

// ---- the storage ----------------------------------------------------------------------------------

const messageOf = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export async function fetchManifestText(url: string): Promise<string> {
  const result = await fetchRemoteText(url);
  if (!result.ok) throw RemoteFirmwareError.keyed('app.firmware.webHttp', { status: String(result.status) });
  return result.text;
}

/**
 * A stored artifact, checked again against the SHA-256 it was stored with:
 * bytes changed in the store never reach a device.
 */
async function readStored(model: string, channel: string, version: string, kind: string): Promise<Uint8Array | null> {
  const s = firmwareWebStore();
  const bytes = await s.get(model, channel, version, kind);
  if (!bytes) return null;
  const entry = (await s.list()).find(
    (e) => e.model === model && e.channel === channel && e.version === version && e.kind === kind,
  );
  const expected = entry?.sha256?.toLowerCase() ?? '';
  if (!expected || (await sha256Hex(bytes)) !== expected) {
    throw RemoteFirmwareError.keyed('app.firmware.cacheCheck', { kind, model, channel, version });
  }
  return bytes;
}

/** The web view's store as the cache flow's storage; a download that cannot be stored is still returned. */
export const webFirmwareCache: FirmwareCacheStorage = {
  assertAvailable: () => undefined,
  describeError: messageOf,
  fetchManifestText,
  readManifest: () => firmwareWebStore().readManifest(),
  // The page's store only loses its copy of a manifest it cannot write.
  writeManifest: (text) =>
    firmwareWebStore()
      .writeManifest(text)
      .catch(() => undefined),
  list: () => firmwareWebStore().list(),
  read: readStored,
  async store(manifest, model, channel, version, kind, artifact) {
    const bytes = await downloadAndVerifyArtifact(manifest, artifact);
    const entry: CachedFirmwareEntry = {
      model,
      channel,
      version,
      kind,
      size: bytes.length,
      sha256: artifact.sha256 ?? '',
      cachedAtEpochSecs: Math.floor(Date.now() / 1000),
    };
    try {
      await firmwareWebStore().put(entry, bytes);
    } catch (error) {
      console.warn('[remote-firmware] Could not cache the download:', error);
    }
    return entry;
  },
  deleteVersion: (model, channel, version) => firmwareWebStore().deleteVersion(model, channel, version),
};

export const listCachedFirmwaresWeb = (): Promise<CachedFirmwareEntry[]> => webFirmwareCache.list();

export const deleteCachedVersionWeb = (model: string, channel: string, version: string): Promise<void> =>
  webFirmwareCache.deleteVersion(model, channel, version);

/** The host cache inside the desktop shell, else the web view's own. */
export function defaultFirmwareCache(): FirmwareCacheStorage {
  return isDesktopShell() ? hostFirmwareCache : webFirmwareCache;
}
