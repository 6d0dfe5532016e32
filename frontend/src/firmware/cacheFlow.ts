/**
 * One flow for both firmware caches: manifests loaded with a cached copy as
 * the fall-back, releases downloaded into the cache, the newest release of a
 * kind ensured there and loaded back, checked. Where the bytes are kept is a
 * storage port: the host's cache inside the desktop shell, the web view's own
 * store elsewhere. A release kind (a family's main image, the panel display)
 * says which release it wants and how its images are read from the cache.
 */
import {
  CUSTOMER_FIRMWARE_CHANNEL,
  RemoteFirmwareError,
  customerManifestUrls,
  findCachedVersion,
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

/** Where firmware manifests and artifacts are fetched and kept. */
export interface FirmwareCacheStorage {
  /** Fails when the cache cannot be used here at all (before anything else is tried). */
  assertAvailable(): void;
  /** The text of a fetch or parse failure in a manifest error. */
  describeError(error: unknown): string;
  fetchManifestText(url: string): Promise<string>;
  readManifest(): Promise<string | null>;
  /** Keeps the manifest text; a failure here fails that manifest's load. */
  writeManifest(text: string): Promise<void>;
  list(): Promise<CachedFirmwareEntry[]>;
  /** One stored artifact's bytes, checked by the store; null when it is not stored. */
  read(model: string, channel: string, version: string, kind: CachedArtifactKind): Promise<Uint8Array | null>;
  /** Downloads one artifact, checks it against the manifest and stores it. */
  store(
    manifest: RemoteFirmwareManifest,
    model: string,
    channel: string,
    version: string,
    kind: CachedArtifactKind,
    artifact: FirmwareArtifact,
  ): Promise<CachedFirmwareEntry>;
  deleteVersion(model: string, channel: string, version: string): Promise<void>;
}

export interface ManifestLoadResult {
  manifest: RemoteFirmwareManifest;
  source: 'remote' | 'cache';
  /** When this result was made (ms since the epoch), also for a cache result. */
  fetchedAt: number;
}

/**
 * The first manifest of `urls` that parses, is accepted and is cached (a
 * storage that may lose its copy says so by not failing the write); when none
 * answers, the cached copy.
 */
export async function loadManifest(
  storage: FirmwareCacheStorage,
  urls: readonly string[],
  accept: (manifest: RemoteFirmwareManifest) => boolean = () => true,
): Promise<ManifestLoadResult> {
  storage.assertAvailable();
  const describe = (error: unknown) => storage.describeError(error);
  const errors: string[] = [];
  for (const url of urls) {
    try {
      const text = await storage.fetchManifestText(url);
      const manifest = parseManifest(text);
      if (!accept(manifest)) throw RemoteFirmwareError.keyed('app.firmware.noModels');
      await storage.writeManifest(text);
      return { manifest, source: 'remote', fetchedAt: Date.now() };
    } catch (error) {
      errors.push(`${url}: ${describe(error)}`);
    }
  }
  const cached = await storage.readManifest().catch(() => null);
  if (typeof cached === 'string') {
    try {
      return { manifest: parseManifest(cached), source: 'cache', fetchedAt: Date.now() };
    } catch (error) {
      throw RemoteFirmwareError.keyed(
        'app.firmware.cacheUnreadable',
        { errors: errors.join('; '), detail: describe(error) },
        { cause: { remote: errors, parse: error } },
      );
    }
  }
  throw RemoteFirmwareError.keyed(
    'app.firmware.noManifest',
    { urls: urls.join(', '), errors: errors.join('; ') },
    { cause: errors },
  );
}

/** The full manifest (every channel); the cached copy when no endpoint answers. */
export const loadFullManifest = (storage: FirmwareCacheStorage) => loadManifest(storage, manifestUrls());

/** The stable customer manifest; a live one counts only when it lists models. */
export const loadCustomerManifest = (storage: FirmwareCacheStorage) =>
  loadManifest(storage, customerManifestUrls(CUSTOMER_FIRMWARE_CHANNEL), manifestHasModels);

/** The cached manifest, or null when none is cached. */
export async function loadCachedManifest(storage: FirmwareCacheStorage): Promise<RemoteFirmwareManifest | null> {
  storage.assertAvailable();
  const text = await storage.readManifest();
  return typeof text === 'string' ? parseManifest(text) : null;
}

export interface DownloadedVersion {
  firmware: CachedFirmwareEntry | null;
  bootloader: CachedFirmwareEntry | null;
  bundle: CachedFirmwareEntry | null;
}

export type DownloadProgress = (kind: CachedArtifactKind, done: boolean) => void;

/**
 * Downloads a release into the cache: its bundle alone when it has one, else
 * its firmware and then (when `withBootloader`) its bootloader. Stops at the
 * first failure; what was stored stays cached.
 */
export async function downloadRelease(
  storage: FirmwareCacheStorage,
  manifest: RemoteFirmwareManifest,
  model: string,
  channel: string,
  entry: FirmwareManifestEntry,
  onProgress?: DownloadProgress,
  withBootloader = true,
): Promise<DownloadedVersion> {
  storage.assertAvailable();
  const one = async (kind: CachedArtifactKind, artifact: FirmwareArtifact) => {
    onProgress?.(kind, false);
    const stored = await storage.store(manifest, model, channel, entry.version, kind, artifact);
    onProgress?.(kind, true);
    return stored;
  };
  if (entry.bundle) return { firmware: null, bootloader: null, bundle: await one('bundle', entry.bundle) };
  if (!entry.firmware) {
    throw RemoteFirmwareError.keyed('app.firmware.noArtifact', { version: entry.version });
  }
  const firmware = await one('firmware', entry.firmware);
  const bootloader = withBootloader && entry.bootloader ? await one('bootloader', entry.bootloader) : null;
  return { firmware, bootloader, bundle: null };
}

/** A cached release as a kind reads it. */
export interface CachedRelease {
  model: string;
  channel: string;
  version: string;
  /** One artifact of the release, or null when it is not cached. */
  read(kind: CachedArtifactKind): Promise<Uint8Array | null>;
}

/** A kind of release: which one is wanted and how its images come out of the cache. */
export interface FirmwareReleaseKind<Options, Loaded> {
  /** The wanted release of a channel, or null. */
  find(manifest: RemoteFirmwareManifest, channel: string, options: Options): FirmwareCandidate | null;
  /** Whether the caller named the device's current version (so "no newer release" means current). */
  hasCurrent(options: Options): boolean;
  /** Whether a release of this kind carries a bootloader image next to its firmware. */
  withBootloader: boolean;
  /** The checked images of a cached release; fails when they are missing or refused. */
  load(release: CachedRelease): Promise<Loaded>;
}

export function notCached(model: string, channel: string, version: string): RemoteFirmwareError {
  return RemoteFirmwareError.keyed('app.firmware.notCached', { model, channel, version });
}

/** A cached release of the kind, loaded and checked. */
export function loadCachedRelease<O, L>(
  storage: FirmwareCacheStorage,
  kind: FirmwareReleaseKind<O, L>,
  model: string,
  channel: string,
  version: string,
): Promise<L> {
  storage.assertAvailable();
  return kind.load({ model, channel, version, read: (artifact) => storage.read(model, channel, version, artifact) });
}

export interface EnsureCachedResult {
  status: 'cached' | 'downloaded' | 'current' | 'none';
  model?: string;
  channel?: string;
  version?: string;
  source: 'remote' | 'cache';
}

/** The wanted release of the kind in the cache: found there, downloaded now, current, or none. */
export async function ensureLatestCached<O, L>(
  storage: FirmwareCacheStorage,
  kind: FirmwareReleaseKind<O, L>,
  channel: string,
  options: O,
): Promise<EnsureCachedResult> {
  const { manifest, source } = await loadCustomerManifest(storage);
  const candidate = kind.find(manifest, channel, options);
  if (!candidate) return { status: kind.hasCurrent(options) ? 'current' : 'none', source };
  const { model, channel: resolved, entry } = candidate;
  const found = findCachedVersion(await storage.list(), model, resolved, entry.version);
  if (!found) await downloadRelease(storage, manifest, model, resolved, entry, undefined, kind.withBootloader);
  return { status: found ? 'cached' : 'downloaded', model, channel: resolved, version: entry.version, source };
}

/** The wanted release of the kind by the cached manifest, when it is cached; else null. */
export async function loadLatestFromCache<O, L>(
  storage: FirmwareCacheStorage,
  kind: FirmwareReleaseKind<O, L>,
  channel: string,
  options: O,
): Promise<L | null> {
  const manifest = await loadCachedManifest(storage);
  if (!manifest) return null;
  const candidate = kind.find(manifest, channel, options);
  if (!candidate) return null;
  const { model, channel: resolved, entry } = candidate;
  const found = findCachedVersion(await storage.list(), model, resolved, entry.version);
  return found ? loadCachedRelease(storage, kind, model, resolved, entry.version) : null;
}

/** The newest-release operations of one kind on one cache. */
export interface ReleaseCache<O, L> {
  ensureLatestCached(channel: string, options?: O): Promise<EnsureCachedResult>;
  loadLatestFromCache(channel: string, options?: O): Promise<L | null>;
  loadCached(model: string, channel: string, version: string): Promise<L>;
}

/** Binds a kind to a cache; options left out are the kind's defaults. */
export function releaseCache<O, L>(
  storage: FirmwareCacheStorage,
  kind: FirmwareReleaseKind<O, L>,
  defaults: O,
): ReleaseCache<O, L> {
  return {
    ensureLatestCached: (channel, options = defaults) => ensureLatestCached(storage, kind, channel, options),
    loadLatestFromCache: (channel, options = defaults) => loadLatestFromCache(storage, kind, channel, options),
    loadCached: (model, channel, version) => loadCachedRelease(storage, kind, model, channel, version),
  };
}
