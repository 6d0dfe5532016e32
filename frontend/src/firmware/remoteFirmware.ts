/**
 * The firmware cache of the host, inside the desktop shell: the storage the
 * cache flow uses there (manifests, artifacts downloaded and checked by the
 * host), the web view's own fetch and checks of artifacts, and the remote
 * panel's display releases.
 */
import { getHostBridge } from '@/platform/host/current';
import { describeError } from '@/i18n/errors';
import { callHostCommand, hostErrorText, hostFailureText, hostFailure } from '@/platform';
import {
  downloadRelease,
  ensureLatestCached,
  loadCachedManifest,
  loadCachedRelease,
  loadCustomerManifest,
  loadFullManifest,
  loadLatestFromCache,
  notCached,
  type DownloadProgress,
  type CachedRelease,
  type DownloadedVersion,
  type EnsureCachedResult,
  type FirmwareCacheStorage,
  type FirmwareReleaseKind,
  type ManifestLoadResult,
} from './cacheFlow';
import { checkDisplayFirmwareImage, displayFirmwareFromZip } from './imageChecks';
import {
  type CachedFirmwareEntry,
  type FirmwareArtifact,
  type FirmwareManifestEntry,
  type RemoteFirmwareManifest,
  CUSTOMER_FIRMWARE_CHANNEL,
  RemoteFirmwareError,
  findLatestDisplayFirmwareForChannel,
  parseManifest,
  resolveArtifactUrl,
} from './manifest';

// ---- host access ------------------------------------------------------------------------------

export function isDesktopShell(): boolean {
  return getHostBridge() !== null;
}

function requireDesktop(): void {
  if (!isDesktopShell()) {
    throw RemoteFirmwareError.keyed('app.firmware.desktopOnly');
  }
}

/** The host's failure as a firmware failure: with its key and values where the host's text has a known form. */
function firmwareHostFailure(error: unknown): RemoteFirmwareError {
  const keyed = hostFailureText(error);
  if (keyed) return RemoteFirmwareError.keyed(keyed.key, keyed.values, { cause: error });
  return new RemoteFirmwareError(hostErrorText(error), { cause: error });
}

/** A byte result as the bridge hands it over (bytes, a buffer or a list of numbers). */
export function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  throw RemoteFirmwareError.keyed('app.firmware.notBytes');
}

interface HostCachedEntry {
  model: string;
  channel: string;
  version: string;
  kind: string;
  size: number;
  sha256: string;
  cached_at_epoch_secs: number;
}

function fromHostEntry(e: HostCachedEntry): CachedFirmwareEntry {
  return {
    model: e.model,
    channel: e.channel,
    version: e.version,
    kind: e.kind,
    size: e.size,
    sha256: e.sha256,
    cachedAtEpochSecs: e.cached_at_epoch_secs,
  };
}

/** Fetches one manifest text through the host. */
const fetchManifestTextThroughHost = (url: string): Promise<string> =>
  callHostCommand<'fetch_remote_firmware_manifest', string>('fetch_remote_firmware_manifest', { url });

/** The host's firmware cache as the cache flow's storage. */
export const hostFirmwareCache: FirmwareCacheStorage = {
  assertAvailable: requireDesktop,
  describeError: (error) => describeError(hostFailure(error)),
  fetchManifestText: fetchManifestTextThroughHost,
  async readManifest() {
    const text = await callHostCommand<'read_cached_firmware_manifest', string | null>('read_cached_firmware_manifest');
    return typeof text === 'string' ? text : null;
  },
  async writeManifest(text) {
    await callHostCommand('cache_remote_firmware_manifest', { text });
  },
  async list() {
    requireDesktop();
    const entries = await callHostCommand<'list_cached_firmwares', HostCachedEntry[]>('list_cached_firmwares');
    return (entries ?? []).map(fromHostEntry);
  },
  /** A missing artifact, or one that failed the host's integrity check, reads as not cached. */
  async read(model, channel, version, kind) {
    try {
      return toBytes(await callHostCommand('load_cached_firmware', { model, channel, version, kind }));
    } catch {
      return null;
    }
  },
  async store(manifest, model, channel, version, kind, artifact) {
    try {
      const entry = await callHostCommand<'download_remote_firmware', HostCachedEntry>('download_remote_firmware', {
        url: resolveArtifactUrl(manifest, artifact),
        model,
        channel,
        version,
        kind,
        expectedSha256: artifact.sha256 ?? null,
        expectedSize: artifact.size ?? null,
      });
      return fromHostEntry(entry);
    } catch (error) {
      throw firmwareHostFailure(error);
    }
  },
  async deleteVersion(model, channel, version) {
    requireDesktop();
    await callHostCommand('delete_cached_firmware', { model, channel, version });
  },
};

// ---- manifests ----------------------------------------------------------------------------------

/** Fetches one manifest text through the host and parses it. */
export async function fetchManifestThroughHost(url: string): Promise<RemoteFirmwareManifest> {
  return parseManifest(await fetchManifestTextThroughHost(url));
}

/** The full manifest (every channel); the cached copy when no endpoint answers. */
export const loadRemoteFirmwareManifest = (): Promise<ManifestLoadResult> => loadFullManifest(hostFirmwareCache);

/** The stable customer manifest; a live one counts only when it lists models. */
export const loadCustomerFirmwareManifest = (): Promise<ManifestLoadResult> => loadCustomerManifest(hostFirmwareCache);

/** The cached manifest, or null when none is cached. */
export const loadCachedRemoteFirmwareManifest = (): Promise<RemoteFirmwareManifest | null> =>
  loadCachedManifest(hostFirmwareCache);

// ---- host cache ----------------------------------------------------------------------------------

export const listCachedFirmwares = (): Promise<CachedFirmwareEntry[]> => hostFirmwareCache.list();

export const deleteCachedVersion = (model: string, channel: string, version: string): Promise<void> =>
  hostFirmwareCache.deleteVersion(model, channel, version);

export async function getCacheDir(): Promise<string> {
  requireDesktop();
  return callHostCommand<'firmware_cache_dir', string>('firmware_cache_dir');
}

/**
 * Downloads a release into the host cache: its bundle alone when it has one,
 * else its firmware and then its bootloader. Stops at the first failure;
 * what was stored stays cached.
 */
export const downloadVersion = (
  manifest: RemoteFirmwareManifest,
  model: string,
  channel: string,
  entry: FirmwareManifestEntry,
  onProgress?: DownloadProgress,
): Promise<DownloadedVersion> => downloadRelease(hostFirmwareCache, manifest, model, channel, entry, onProgress);

// ---- web fetch (no host) --------------------------------------------------------------------------

export interface RemoteTextResult {
  ok: boolean;
  status: number;
  text: string;
}

export interface RemoteBytesResult {
  ok: boolean;
  status: number;
  bytes: Uint8Array;
}

export async function fetchRemoteText(url: string): Promise<RemoteTextResult> {
  const response = await fetch(url, { cache: 'no-store' });
  return { ok: response.ok, status: response.status, text: response.ok ? await response.text() : '' };
}

export async function fetchRemoteBytes(url: string): Promise<RemoteBytesResult> {
  const response = await fetch(url, { cache: 'no-store' });
  const bytes = response.ok ? new Uint8Array(await response.arrayBuffer()) : new Uint8Array(0);
  return { ok: response.ok, status: response.status, bytes };
}

export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

/**
 * Fetches an artifact with the web view's own fetch and checks it against
 * the manifest. An artifact without a SHA-256 is refused: unchecked bytes
 * never reach a device.
 */
export async function downloadAndVerifyArtifact(
  manifest: RemoteFirmwareManifest,
  artifact: FirmwareArtifact,
): Promise<Uint8Array> {
  const url = resolveArtifactUrl(manifest, artifact);
  if (!artifact.sha256) throw RemoteFirmwareError.keyed('app.firmware.noSha', { url });
  const result = await fetchRemoteBytes(url);
  if (!result.ok) throw RemoteFirmwareError.keyed('app.firmware.http', { status: String(result.status), url });
  if (artifact.size && result.bytes.length !== artifact.size) {
    throw RemoteFirmwareError.keyed('app.firmware.sizeMismatch', {
      url,
      expected: String(artifact.size),
      got: String(result.bytes.length),
    });
  }
  const computed = await sha256Hex(result.bytes);
  if (computed !== artifact.sha256.toLowerCase()) {
    throw RemoteFirmwareError.keyed('app.firmware.shaMismatch', { url, expected: artifact.sha256, got: computed });
  }
  return result.bytes;
}

// ---- loaded images ------------------------------------------------------------------------------------

/** A single image loaded from a cache, with the name it is shown under. */
export interface LoadedImage {
  model: string;
  channel: string;
  version: string;
  firmware: Uint8Array;
  label: string;
  sourceName?: string;
}

export function binLabel(model: string, version: string): string {
  return `ZUNO_${model}_v${version}.bin`;
}

/** Reads a cached single-image release: its bundle through `fromZip`, else its plain image through `check`. */
export async function loadSingleImage(
  release: CachedRelease,
  fromZip: (bytes: Uint8Array) => Uint8Array,
  check: (bytes: Uint8Array) => void,
): Promise<LoadedImage> {
  const { model, channel, version } = release;
  const label = binLabel(model, version);
  const bundle = await release.read('bundle');
  if (bundle) return { model, channel, version, firmware: fromZip(bundle), label };
  const firmware = await release.read('firmware');
  if (!firmware) throw notCached(model, channel, version);
  check(firmware);
  return { model, channel, version, firmware, label };
}

// ---- display firmware of the remote panel ------------------------------------------------------------

export interface DisplayReleaseOptions {
  currentVersion?: string | null;
}

/** The remote panel's display releases. */
export const DISPLAY_RELEASES: FirmwareReleaseKind<DisplayReleaseOptions, LoadedImage> = {
  find: (manifest, channel, o) => findLatestDisplayFirmwareForChannel(manifest, channel, o.currentVersion),
  hasCurrent: (o) => Boolean(o.currentVersion),
  withBootloader: false,
  async load({ model, channel, version, read }) {
    const label = binLabel(model, version);
    const bundle = await read('bundle');
    if (bundle) {
      const { firmware, sourceName } = displayFirmwareFromZip(bundle, `ZUNO_${model}_v${version}.zip`);
      return { model, channel, version, firmware, sourceName, label };
    }
    const firmware = await read('firmware');
    if (!firmware) throw notCached(model, channel, version);
    checkDisplayFirmwareImage(firmware);
    return { model, channel, version, firmware, sourceName: label, label };
  },
};

export const loadCachedDisplayFirmwareVersion = (model: string, channel: string, version: string) =>
  loadCachedRelease(hostFirmwareCache, DISPLAY_RELEASES, model, channel, version);
export const ensureLatestStableDisplayFirmwareCached = (options: DisplayReleaseOptions = {}) =>
  ensureLatestCached(hostFirmwareCache, DISPLAY_RELEASES, CUSTOMER_FIRMWARE_CHANNEL, options);
export const loadLatestBuildChannelDisplayFirmwareFromCache = (options: DisplayReleaseOptions = {}) =>
  loadLatestFromCache(hostFirmwareCache, DISPLAY_RELEASES, CUSTOMER_FIRMWARE_CHANNEL, options);

/**
 * The display firmware check of a connected panel: whether its newest stable
 * release is the current one, already cached, downloaded now, or neither
 * (in the host's cache unless another is given).
 */
export async function checkDisplayFirmware(
  currentVersion: string | null | undefined,
  storage: FirmwareCacheStorage = hostFirmwareCache,
): Promise<{ status: 'current' | 'cached' | 'downloaded' | 'other'; version: string | null }> {
  const result: EnsureCachedResult = await ensureLatestCached(storage, DISPLAY_RELEASES, CUSTOMER_FIRMWARE_CHANNEL, {
    currentVersion,
  });
  if (result.status === 'cached' || result.status === 'downloaded') {
    return { status: result.status, version: result.version ?? null };
  }
  return { status: result.status === 'current' ? 'current' : 'other', version: currentVersion ?? null };
}
