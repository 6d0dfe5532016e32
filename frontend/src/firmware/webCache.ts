/**
 * The firmware cache of the web view itself, for pages that run without the
 * host's firmware commands: manifests and artifacts fetched with the page's
 * own fetch and kept in IndexedDB (in memory when the page has none).
 */
import {
  checkDisplayFirmwareImage,
  checkMorvikFirmwareImage,
  checkQzBootloaderImage,
  checkQzFirmwareImage,
  displayFirmwareFromZip,
  morvikFirmwareFromZip,
} from './imageChecks';
import {
  CUSTOMER_FIRMWARE_CHANNEL,
  RemoteFirmwareError,
  customerManifestUrls,
  findCachedVersion,
  findLatestDisplayFirmwareForChannel,
  findLatestFirmwareForChannel,
  findLatestMorvikFirmwareForChannel,
  manifestHasModels,
  manifestUrls,
  parseManifest,
  type CachedArtifactKind,
  type CachedFirmwareEntry,
  type FirmwareArtifact,
  type FirmwareCandidate,
  type FirmwareManifestEntry,
  type RemoteFirmwareManifest,
} from './manifest';
import {
  binLabel,
  downloadAndVerifyArtifact,
  fetchRemoteText,
  qzFirmwareLabel,
  sha256Hex,
  unpackRemoteFirmwareBundle,
  type EnsureCachedResult,
  type LoadedImage,
  type LoadedQzFirmware,
  type ManifestLoadResult,
} from './remoteFirmware';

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

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error('IndexedDB request failed'));
  });
}

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error('IndexedDB transaction failed'));
    tx.onabort = () => reject(tx.error ?? new Error('IndexedDB transaction aborted'));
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
        req.onerror = () => reject(req.error ?? new Error('IndexedDB open failed'));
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

// ---- manifests --------------------------------------------------------------------------------------

const messageOf = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export async function fetchManifestText(url: string): Promise<string> {
  const result = await fetchRemoteText(url);
  if (!result.ok) throw new RemoteFirmwareError(`HTTP ${result.status}`);
  return result.text;
}

export async function loadManifestFromUrlsWeb(
  urls: readonly string[],
  accept: (manifest: RemoteFirmwareManifest) => boolean = () => true,
  fetcher: (url: string) => Promise<string> = fetchManifestText,
): Promise<ManifestLoadResult> {
  const errors: string[] = [];
  for (const url of urls) {
    try {
      const text = await fetcher(url);
      const manifest = parseManifest(text);
      if (!accept(manifest)) throw new RemoteFirmwareError('Manifest contains no firmware models');
      await firmwareWebStore()
        .writeManifest(text)
        .catch(() => undefined);
      return { manifest, source: 'remote', fetchedAt: Date.now() };
    } catch (error) {
      errors.push(`${url}: ${messageOf(error)}`);
    }
  }
  const cached = await firmwareWebStore()
    .readManifest()
    .catch(() => null);
  if (typeof cached === 'string') {
    try {
      return { manifest: parseManifest(cached), source: 'cache', fetchedAt: Date.now() };
    } catch (error) {
      throw new RemoteFirmwareError(
        `Live fetch failed (${errors.join('; ')}) and cached manifest is unreadable: ${messageOf(error)}`,
      );
    }
  }
  throw new RemoteFirmwareError(
    `Could not fetch manifest from ${urls.join(', ')} and no local cache available: ${errors.join('; ')}`,
  );
}

export const loadRemoteFirmwareManifestWeb = () => loadManifestFromUrlsWeb(manifestUrls());
export const loadCustomerFirmwareManifestWeb = () =>
  loadManifestFromUrlsWeb(customerManifestUrls(CUSTOMER_FIRMWARE_CHANNEL), manifestHasModels);

export async function loadCachedRemoteFirmwareManifestWeb(): Promise<RemoteFirmwareManifest | null> {
  const text = await firmwareWebStore().readManifest();
  return typeof text === 'string' ? parseManifest(text) : null;
}

export const listCachedFirmwaresWeb = (): Promise<CachedFirmwareEntry[]> => firmwareWebStore().list();

export const deleteCachedVersionWeb = (model: string, channel: string, version: string): Promise<void> =>
  firmwareWebStore().deleteVersion(model, channel, version);

// ---- downloads -------------------------------------------------------------------------------------

async function downloadOne(
  manifest: RemoteFirmwareManifest,
  model: string,
  channel: string,
  version: string,
  kind: CachedArtifactKind,
  artifact: FirmwareArtifact,
): Promise<{ entry: CachedFirmwareEntry; bytes: Uint8Array }> {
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
  return { entry, bytes };
}

export interface WebDownload {
  entries: CachedFirmwareEntry[];
  payload: LoadedQzFirmware;
}

export async function downloadVersionWeb(
  manifest: RemoteFirmwareManifest,
  model: string,
  channel: string,
  entry: FirmwareManifestEntry,
  onStage?: (stage: 'bundle' | 'unzipping' | 'firmware' | 'bootloader') => void,
): Promise<WebDownload> {
  const version = entry.version;
  if (entry.bundle) {
    onStage?.('bundle');
    const bundle = await downloadOne(manifest, model, channel, version, 'bundle', entry.bundle);
    onStage?.('unzipping');
    const { firmware, bootloader } = unpackRemoteFirmwareBundle(bundle.bytes);
    if (!firmware) throw new RemoteFirmwareError('Bundle has no .dsp entry');
    return { entries: [bundle.entry], payload: { model, channel, version, firmware, bootloader } };
  }
  if (!entry.firmware) {
    throw new RemoteFirmwareError(`Manifest version v${version} has neither a bundle nor a firmware artifact`);
  }
  onStage?.('firmware');
  const firmware = await downloadOne(manifest, model, channel, version, 'firmware', entry.firmware);
  let bootloader: { entry: CachedFirmwareEntry; bytes: Uint8Array } | null = null;
  if (entry.bootloader) {
    onStage?.('bootloader');
    bootloader = await downloadOne(manifest, model, channel, version, 'bootloader', entry.bootloader);
  }
  return {
    entries: bootloader ? [firmware.entry, bootloader.entry] : [firmware.entry],
    payload: { model, channel, version, firmware: firmware.bytes, bootloader: bootloader?.bytes ?? null },
  };
}

// ---- loading ---------------------------------------------------------------------------------------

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
    throw new RemoteFirmwareError(`Cached ${kind} of ${model}/${channel}/v${version} failed its SHA-256 check`);
  }
  return bytes;
}

const notCached = (model: string, channel: string, version: string) =>
  new RemoteFirmwareError(`Not cached: ${model}/${channel}/v${version}`);

export async function loadCachedVersionWeb(model: string, channel: string, version: string): Promise<LoadedQzFirmware> {
  const bundle = await readStored(model, channel, version, 'bundle');
  if (bundle) {
    const { firmware, bootloader } = unpackRemoteFirmwareBundle(bundle);
    if (!firmware) throw new RemoteFirmwareError('Cached firmware bundle has no .dsp entry');
    return { model, channel, version, firmware, bootloader };
  }
  const firmware = await readStored(model, channel, version, 'firmware');
  if (!firmware) throw notCached(model, channel, version);
  checkQzFirmwareImage(firmware);
  const bootloader = await readStored(model, channel, version, 'bootloader');
  if (bootloader) checkQzBootloaderImage(bootloader);
  return { model, channel, version, firmware, bootloader };
}

export async function loadCachedDisplayFirmwareVersionWeb(
  model: string,
  channel: string,
  version: string,
): Promise<LoadedImage> {
  const label = binLabel(model, version);
  const bundle = await readStored(model, channel, version, 'bundle');
  if (bundle) {
    const { firmware, sourceName } = displayFirmwareFromZip(bundle, `ZUNO_${model}_v${version}.zip`);
    return { model, channel, version, firmware, sourceName, label };
  }
  const firmware = await readStored(model, channel, version, 'firmware');
  if (!firmware) throw notCached(model, channel, version);
  checkDisplayFirmwareImage(firmware);
  return { model, channel, version, firmware, sourceName: label, label };
}

export async function loadCachedMorvikFirmwareVersionWeb(
  model: string,
  channel: string,
  version: string,
): Promise<LoadedImage> {
  const label = binLabel(model, version);
  const bundle = await readStored(model, channel, version, 'bundle');
  if (bundle) return { model, channel, version, firmware: morvikFirmwareFromZip(bundle), label };
  const firmware = await readStored(model, channel, version, 'firmware');
  if (!firmware) throw notCached(model, channel, version);
  checkMorvikFirmwareImage(firmware);
  return { model, channel, version, firmware, label };
}

// ---- newest release ---------------------------------------------------------------------------------

interface WebKind<O, L> {
  find(manifest: RemoteFirmwareManifest, channel: string, options: O): FirmwareCandidate | null;
  hasCurrent(options: O): boolean;
  /** Stores what the kind needs; the main MCU takes every artifact, the others one. */
  download(manifest: RemoteFirmwareManifest, candidate: FirmwareCandidate): Promise<void>;
  load(candidate: FirmwareCandidate): Promise<L>;
}

async function storeSingle(manifest: RemoteFirmwareManifest, { model, channel, entry }: FirmwareCandidate) {
  const artifact = entry.bundle ?? entry.firmware;
  if (!artifact) {
    throw new RemoteFirmwareError(`Manifest version v${entry.version} has neither a bundle nor a firmware artifact`);
  }
  await downloadOne(manifest, model, channel, entry.version, entry.bundle ? 'bundle' : 'firmware', artifact);
}

export interface QzWebOptions {
  releaseChannel?: string;
  preferredModel?: string | null;
  currentVersion?: string | null;
}
export interface DisplayWebOptions {
  releaseChannel?: string;
  currentVersion?: string | null;
}
export interface MorvikWebOptions {
  releaseChannel?: string;
  deviceMcuByte?: number | null;
}

const QZ_WEB: WebKind<QzWebOptions, LoadedQzFirmware & { label: string }> = {
  find: (m, c, o) => findLatestFirmwareForChannel(m, c, o.preferredModel, o.currentVersion),
  hasCurrent: (o) => Boolean(o.currentVersion),
  download: async (m, { model, channel, entry }) => {
    await downloadVersionWeb(m, model, channel, entry);
  },
  load: async ({ model, channel, entry }) => ({
    ...(await loadCachedVersionWeb(model, channel, entry.version)),
    label: qzFirmwareLabel(model, entry.version),
  }),
};

const DISPLAY_WEB: WebKind<DisplayWebOptions, LoadedImage> = {
  find: (m, c, o) => findLatestDisplayFirmwareForChannel(m, c, o.currentVersion),
  hasCurrent: (o) => Boolean(o.currentVersion),
  download: storeSingle,
  load: ({ model, channel, entry }) => loadCachedDisplayFirmwareVersionWeb(model, channel, entry.version),
};

const MORVIK_WEB: WebKind<MorvikWebOptions, LoadedImage> = {
  find: (m, c, o) => findLatestMorvikFirmwareForChannel(m, c, o.deviceMcuByte),
  hasCurrent: (o) => o.deviceMcuByte !== null && o.deviceMcuByte !== undefined,
  download: storeSingle,
  load: ({ model, channel, entry }) => loadCachedMorvikFirmwareVersionWeb(model, channel, entry.version),
};

async function ensureWeb<O extends { releaseChannel?: string }, L>(
  kind: WebKind<O, L>,
  options: O,
): Promise<EnsureCachedResult> {
  const { manifest, source } = await loadCustomerFirmwareManifestWeb();
  const candidate = kind.find(manifest, options.releaseChannel ?? CUSTOMER_FIRMWARE_CHANNEL, options);
  if (!candidate) return { status: kind.hasCurrent(options) ? 'current' : 'none', source };
  const { model, channel, entry } = candidate;
  const found = findCachedVersion(await listCachedFirmwaresWeb(), model, channel, entry.version);
  if (!found) await kind.download(manifest, candidate);
  return { status: found ? 'cached' : 'downloaded', model, channel, version: entry.version, source };
}

async function loadLatestWeb<O extends { releaseChannel?: string }, L>(kind: WebKind<O, L>, options: O) {
  const manifest = await loadCachedRemoteFirmwareManifestWeb();
  if (!manifest) return null;
  const candidate = kind.find(manifest, options.releaseChannel ?? CUSTOMER_FIRMWARE_CHANNEL, options);
  if (!candidate) return null;
  const found = findCachedVersion(
    await listCachedFirmwaresWeb(),
    candidate.model,
    candidate.channel,
    candidate.entry.version,
  );
  return found ? kind.load(candidate) : null;
}

export const ensureLatestBuildChannelFirmwareCachedWeb = (o: QzWebOptions = {}) => ensureWeb(QZ_WEB, o);
export const ensureLatestBuildChannelDisplayFirmwareCachedWeb = (o: DisplayWebOptions = {}) =>
  ensureWeb(DISPLAY_WEB, o);
export const ensureLatestMorvikFirmwareCachedForChannelWeb = (o: MorvikWebOptions = {}) => ensureWeb(MORVIK_WEB, o);
export const loadLatestBuildChannelFirmwareFromCacheWeb = (o: QzWebOptions = {}) => loadLatestWeb(QZ_WEB, o);
export const loadLatestBuildChannelDisplayFirmwareFromCacheWeb = (o: DisplayWebOptions = {}) =>
  loadLatestWeb(DISPLAY_WEB, o);
export const loadLatestMorvikFirmwareFromCacheForChannelWeb = (o: MorvikWebOptions = {}) =>
  loadLatestWeb(MORVIK_WEB, o);
