/**
 * The manifest client's host-backed half: fetching and caching manifests,
 * downloading releases into the host's firmware cache and loading cached
 * images for the update flows. Only inside the desktop shell.
 */
import { getHostBridge } from '@/platform/host/current';
import { callHostCommand, hostErrorText } from '@/platform';
import {
  checkDisplayFirmwareImage,
  checkMorvikFirmwareImage,
  checkQzBootloaderImage,
  checkQzFirmwareImage,
  displayFirmwareFromZip,
  morvikFirmwareFromZip,
  qzFirmwareFromZip,
  type QzFirmwarePair,
} from './imageChecks';
import {
  type CachedArtifactKind,
  type CachedFirmwareEntry,
  type FirmwareArtifact,
  type FirmwareCandidate,
  type FirmwareManifestEntry,
  type RemoteFirmwareManifest,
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
  resolveArtifactUrl,
} from './manifest';

// ---- host access ------------------------------------------------------------------------------

export function isDesktopShell(): boolean {
  return getHostBridge() !== null;
}

function requireDesktop(): void {
  if (!isDesktopShell()) {
    throw new RemoteFirmwareError('Remote firmware update is only available in the desktop build');
  }
}

/** A byte result as the bridge hands it over (bytes, a buffer or a list of numbers). */
export function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  throw new RemoteFirmwareError('The host answered with something that is not a byte sequence');
}

function messageOf(error: unknown): string {
  return hostErrorText(error);
}

// ---- manifests ----------------------------------------------------------------------------------

export interface ManifestLoadResult {
  manifest: RemoteFirmwareManifest;
  source: 'remote' | 'cache';
  /** When this result was made (ms since the epoch), also for a cache result. */
  fetchedAt: number;
}

/** Fetches one manifest text through the host and parses it. */
export async function fetchManifestThroughHost(url: string): Promise<RemoteFirmwareManifest> {
  return parseManifest(
    await callHostCommand<'fetch_remote_firmware_manifest', string>('fetch_remote_firmware_manifest', { url }),
  );
}

async function loadManifestFrom(
  urls: readonly string[],
  accept: (manifest: RemoteFirmwareManifest) => boolean,
): Promise<ManifestLoadResult> {
  requireDesktop();
  const errors: string[] = [];
  for (const url of urls) {
    try {
      const text = await callHostCommand<'fetch_remote_firmware_manifest', string>('fetch_remote_firmware_manifest', {
        url,
      });
      const manifest = parseManifest(text);
      if (!accept(manifest)) throw new RemoteFirmwareError('Manifest contains no firmware models');
      await callHostCommand('cache_remote_firmware_manifest', { text });
      return { manifest, source: 'remote', fetchedAt: Date.now() };
    } catch (error) {
      errors.push(`${url}: ${messageOf(error)}`);
    }
  }
  let cached: string | null = null;
  try {
    cached = await callHostCommand<'read_cached_firmware_manifest', string | null>('read_cached_firmware_manifest');
  } catch {
    cached = null;
  }
  if (typeof cached === 'string') {
    try {
      return { manifest: parseManifest(cached), source: 'cache', fetchedAt: Date.now() };
    } catch (error) {
      throw new RemoteFirmwareError(
        `Live fetch failed (${errors.join('; ')}) and cached manifest is unreadable: ${messageOf(error)}`,
        { cause: { remote: errors, parse: error } },
      );
    }
  }
  throw new RemoteFirmwareError(
    `Could not fetch manifest from ${urls.join(', ')} and no local cache available: ${errors.join('; ')}`,
    { cause: errors },
  );
}

/** The full manifest (every channel); the cached copy when no endpoint answers. */
export function loadRemoteFirmwareManifest(): Promise<ManifestLoadResult> {
  return loadManifestFrom(manifestUrls(), () => true);
}

/** The stable customer manifest; a live one counts only when it lists models. */
export function loadCustomerFirmwareManifest(): Promise<ManifestLoadResult> {
  return loadManifestFrom(customerManifestUrls(CUSTOMER_FIRMWARE_CHANNEL), manifestHasModels);
}

/** The cached manifest, or null when none is cached. */
export async function loadCachedRemoteFirmwareManifest(): Promise<RemoteFirmwareManifest | null> {
  requireDesktop();
  const text = await callHostCommand<'read_cached_firmware_manifest', string | null>('read_cached_firmware_manifest');
  return typeof text === 'string' ? parseManifest(text) : null;
}

// ---- host cache ----------------------------------------------------------------------------------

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

export async function listCachedFirmwares(): Promise<CachedFirmwareEntry[]> {
  requireDesktop();
  const entries = await callHostCommand<'list_cached_firmwares', HostCachedEntry[]>('list_cached_firmwares');
  return (entries ?? []).map(fromHostEntry);
}

export async function deleteCachedVersion(model: string, channel: string, version: string): Promise<void> {
  requireDesktop();
  await callHostCommand('delete_cached_firmware', { model, channel, version });
}

export async function getCacheDir(): Promise<string> {
  requireDesktop();
  return callHostCommand<'firmware_cache_dir', string>('firmware_cache_dir');
}

/** One cached artifact's bytes, or null when it is missing or failed the host's integrity check. */
async function readCachedArtifact(
  model: string,
  channel: string,
  version: string,
  kind: CachedArtifactKind,
): Promise<Uint8Array | null> {
  try {
    return toBytes(await callHostCommand('load_cached_firmware', { model, channel, version, kind }));
  } catch {
    return null;
  }
}

// ---- downloads --------------------------------------------------------------------------------------

export interface DownloadedVersion {
  firmware: CachedFirmwareEntry | null;
  bootloader: CachedFirmwareEntry | null;
  bundle: CachedFirmwareEntry | null;
}

export type DownloadProgress = (kind: CachedArtifactKind, done: boolean) => void;

async function downloadArtifact(
  manifest: RemoteFirmwareManifest,
  model: string,
  channel: string,
  version: string,
  kind: CachedArtifactKind,
  artifact: FirmwareArtifact,
): Promise<CachedFirmwareEntry> {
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
    throw new RemoteFirmwareError(messageOf(error), { cause: error });
  }
}

/**
 * Downloads a release into the host cache: its bundle alone when it has one,
 * else its firmware and then its bootloader. Stops at the first failure;
 * what was stored stays cached.
 */
export async function downloadVersion(
  manifest: RemoteFirmwareManifest,
  model: string,
  channel: string,
  entry: FirmwareManifestEntry,
  onProgress?: DownloadProgress,
): Promise<DownloadedVersion> {
  requireDesktop();
  if (entry.bundle) {
    onProgress?.('bundle', false);
    const bundle = await downloadArtifact(manifest, model, channel, entry.version, 'bundle', entry.bundle);
    onProgress?.('bundle', true);
    return { firmware: null, bootloader: null, bundle };
  }
  if (!entry.firmware) {
    throw new RemoteFirmwareError(`Manifest version v${entry.version} has neither a bundle nor a firmware artifact`);
  }
  onProgress?.('firmware', false);
  const firmware = await downloadArtifact(manifest, model, channel, entry.version, 'firmware', entry.firmware);
  onProgress?.('firmware', true);
  let bootloader: CachedFirmwareEntry | null = null;
  if (entry.bootloader) {
    onProgress?.('bootloader', false);
    bootloader = await downloadArtifact(manifest, model, channel, entry.version, 'bootloader', entry.bootloader);
    onProgress?.('bootloader', true);
  }
  return { firmware, bootloader, bundle: null };
}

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
  if (!artifact.sha256) throw new RemoteFirmwareError(`Missing expected SHA-256 for ${url}`);
  const result = await fetchRemoteBytes(url);
  if (!result.ok) throw new RemoteFirmwareError(`HTTP ${result.status} fetching ${url}`);
  if (artifact.size && result.bytes.length !== artifact.size) {
    throw new RemoteFirmwareError(`Size mismatch for ${url}: expected ${artifact.size}, got ${result.bytes.length}`);
  }
  const computed = await sha256Hex(result.bytes);
  if (computed !== artifact.sha256.toLowerCase()) {
    throw new RemoteFirmwareError(`SHA-256 mismatch for ${url}: expected ${artifact.sha256}, got ${computed}`);
  }
  return result.bytes;
}

// ---- loading cached versions ------------------------------------------------------------------------

export interface LoadedQzFirmware {
  model: string;
  channel: string;
  version: string;
  firmware: Uint8Array;
  bootloader: Uint8Array | null;
  label?: string;
}

export interface LoadedImage {
  model: string;
  channel: string;
  version: string;
  firmware: Uint8Array;
  label: string;
  sourceName?: string;
}

export function qzFirmwareLabel(model: string, version: string): string {
  return `ZUNO_${model}_v${version}.dsp`;
}

export function binLabel(model: string, version: string): string {
  return `ZUNO_${model}_v${version}.bin`;
}

function notCached(model: string, channel: string, version: string): RemoteFirmwareError {
  return new RemoteFirmwareError(`Not cached: ${model}/${channel}/v${version}`);
}

/** Unpacks a QZ release bundle with the ZIP intake checks. */
export function unpackRemoteFirmwareBundle(bytes: Uint8Array): QzFirmwarePair {
  try {
    return qzFirmwareFromZip(bytes);
  } catch (error) {
    throw new RemoteFirmwareError(error instanceof Error ? error.message : String(error), { cause: error });
  }
}

/** A cached QZ release: its bundle unpacked, or its firmware (and bootloader), all checked. */
export async function loadCachedVersion(model: string, channel: string, version: string): Promise<LoadedQzFirmware> {
  requireDesktop();
  const bundle = await readCachedArtifact(model, channel, version, 'bundle');
  if (bundle) {
    const { firmware, bootloader } = unpackRemoteFirmwareBundle(bundle);
    if (!firmware) throw new RemoteFirmwareError('Cached firmware bundle has no .dsp entry');
    return { model, channel, version, firmware, bootloader };
  }
  const firmware = await readCachedArtifact(model, channel, version, 'firmware');
  if (!firmware) throw notCached(model, channel, version);
  checkQzFirmwareImage(firmware);
  const bootloader = await readCachedArtifact(model, channel, version, 'bootloader');
  if (bootloader) checkQzBootloaderImage(bootloader);
  return { model, channel, version, firmware, bootloader };
}

export async function loadCachedDisplayFirmwareVersion(
  model: string,
  channel: string,
  version: string,
): Promise<LoadedImage> {
  requireDesktop();
  const label = binLabel(model, version);
  const bundle = await readCachedArtifact(model, channel, version, 'bundle');
  if (bundle) {
    const { firmware, sourceName } = displayFirmwareFromZip(bundle, `ZUNO_${model}_v${version}.zip`);
    return { model, channel, version, firmware, sourceName, label };
  }
  const firmware = await readCachedArtifact(model, channel, version, 'firmware');
  if (!firmware) throw notCached(model, channel, version);
  checkDisplayFirmwareImage(firmware);
  return { model, channel, version, firmware, sourceName: label, label };
}

export async function loadCachedMorvikFirmwareVersion(
  model: string,
  channel: string,
  version: string,
): Promise<LoadedImage> {
  requireDesktop();
  const label = binLabel(model, version);
  const bundle = await readCachedArtifact(model, channel, version, 'bundle');
  if (bundle) return { model, channel, version, firmware: morvikFirmwareFromZip(bundle), label };
  const firmware = await readCachedArtifact(model, channel, version, 'firmware');
  if (!firmware) throw notCached(model, channel, version);
  checkMorvikFirmwareImage(firmware);
  return { model, channel, version, firmware, label };
}

// ---- ensure cached / load newest, per firmware kind -----------------------------------------------------

export interface EnsureCachedResult {
  status: 'cached' | 'downloaded' | 'current' | 'none';
  model?: string;
  channel?: string;
  version?: string;
  source: 'remote' | 'cache';
}

interface KindOps<Options, Loaded> {
  find(manifest: RemoteFirmwareManifest, channel: string, options: Options): FirmwareCandidate | null;
  /** Whether the caller named the device's current version (so "no newer release" means current). */
  hasCurrent(options: Options): boolean;
  load(candidate: FirmwareCandidate): Promise<Loaded>;
}

async function ensureCached<O, L>(ops: KindOps<O, L>, channel: string, options: O): Promise<EnsureCachedResult> {
  const { manifest, source } = await loadCustomerFirmwareManifest();
  const candidate = ops.find(manifest, channel, options);
  if (!candidate) return { status: ops.hasCurrent(options) ? 'current' : 'none', source };
  const { model, channel: resolved, entry } = candidate;
  const found = findCachedVersion(await listCachedFirmwares(), model, resolved, entry.version);
  if (!found) await downloadVersion(manifest, model, resolved, entry);
  return { status: found ? 'cached' : 'downloaded', model, channel: resolved, version: entry.version, source };
}

async function loadLatestFromCache<O, L>(ops: KindOps<O, L>, channel: string, options: O): Promise<L | null> {
  const manifest = await loadCachedRemoteFirmwareManifest();
  if (!manifest) return null;
  const candidate = ops.find(manifest, channel, options);
  if (!candidate) return null;
  const found = findCachedVersion(
    await listCachedFirmwares(),
    candidate.model,
    candidate.channel,
    candidate.entry.version,
  );
  return found ? ops.load(candidate) : null;
}

export interface QzReleaseOptions {
  preferredModel?: string | null;
  currentVersion?: string | null;
}

export interface DisplayReleaseOptions {
  currentVersion?: string | null;
}

export interface MorvikReleaseOptions {
  deviceMcuByte?: number | null;
}

const QZ_OPS: KindOps<QzReleaseOptions, LoadedQzFirmware> = {
  find: (manifest, channel, o) => findLatestFirmwareForChannel(manifest, channel, o.preferredModel, o.currentVersion),
  hasCurrent: (o) => Boolean(o.currentVersion),
  load: async ({ model, channel, entry }) => ({
    ...(await loadCachedVersion(model, channel, entry.version)),
    label: qzFirmwareLabel(model, entry.version),
  }),
};

const DISPLAY_OPS: KindOps<DisplayReleaseOptions, LoadedImage> = {
  find: (manifest, channel, o) => findLatestDisplayFirmwareForChannel(manifest, channel, o.currentVersion),
  hasCurrent: (o) => Boolean(o.currentVersion),
  load: ({ model, channel, entry }) => loadCachedDisplayFirmwareVersion(model, channel, entry.version),
};

const MORVIK_OPS: KindOps<MorvikReleaseOptions, LoadedImage> = {
  find: (manifest, channel, o) => findLatestMorvikFirmwareForChannel(manifest, channel, o.deviceMcuByte),
  hasCurrent: (o) => o.deviceMcuByte !== null && o.deviceMcuByte !== undefined,
  load: ({ model, channel, entry }) => loadCachedMorvikFirmwareVersion(model, channel, entry.version),
};

const STABLE = CUSTOMER_FIRMWARE_CHANNEL;

export const ensureLatestFirmwareCachedForChannel = (channel: string, options: QzReleaseOptions = {}) =>
  ensureCached(QZ_OPS, channel, options);
export const ensureLatestStableFirmwareCached = (options: QzReleaseOptions = {}) =>
  ensureCached(QZ_OPS, STABLE, options);
export const ensureLatestBuildChannelFirmwareCached = ensureLatestStableFirmwareCached;

export const loadLatestFirmwareFromCacheForChannel = (channel: string, options: QzReleaseOptions = {}) =>
  loadLatestFromCache(QZ_OPS, channel, options);
export const loadLatestStableFirmwareFromCache = (options: QzReleaseOptions = {}) =>
  loadLatestFromCache(QZ_OPS, STABLE, options);
export const loadLatestBuildChannelFirmwareFromCache = loadLatestStableFirmwareFromCache;

export const ensureLatestDisplayFirmwareCachedForChannel = (channel: string, options: DisplayReleaseOptions = {}) =>
  ensureCached(DISPLAY_OPS, channel, options);
export const ensureLatestStableDisplayFirmwareCached = (options: DisplayReleaseOptions = {}) =>
  ensureCached(DISPLAY_OPS, STABLE, options);
export const ensureLatestBuildChannelDisplayFirmwareCached = ensureLatestStableDisplayFirmwareCached;

export const loadLatestDisplayFirmwareFromCacheForChannel = (channel: string, options: DisplayReleaseOptions = {}) =>
  loadLatestFromCache(DISPLAY_OPS, channel, options);
export const loadLatestStableDisplayFirmwareFromCache = (options: DisplayReleaseOptions = {}) =>
  loadLatestFromCache(DISPLAY_OPS, STABLE, options);
export const loadLatestBuildChannelDisplayFirmwareFromCache = loadLatestStableDisplayFirmwareFromCache;

export const ensureLatestMorvikFirmwareCachedForChannel = (channel: string, options: MorvikReleaseOptions = {}) =>
  ensureCached(MORVIK_OPS, channel, options);
export const ensureLatestStableMorvikFirmwareCached = (options: MorvikReleaseOptions = {}) =>
  ensureCached(MORVIK_OPS, STABLE, options);
export const ensureLatestBuildChannelMorvikFirmwareCached = ensureLatestStableMorvikFirmwareCached;

export const loadLatestMorvikFirmwareFromCacheForChannel = (channel: string, options: MorvikReleaseOptions = {}) =>
  loadLatestFromCache(MORVIK_OPS, channel, options);
export const loadLatestStableMorvikFirmwareFromCache = (options: MorvikReleaseOptions = {}) =>
  loadLatestFromCache(MORVIK_OPS, STABLE, options);
export const loadLatestBuildChannelMorvikFirmwareFromCache = loadLatestStableMorvikFirmwareFromCache;

/**
 * The display firmware check of a connected panel: whether its newest stable
 * release is the current one, already cached, downloaded now, or neither.
 */
export async function checkDisplayFirmware(
  currentVersion: string | null | undefined,
): Promise<{ status: 'current' | 'cached' | 'downloaded' | 'other'; version: string | null }> {
  const result = await ensureLatestStableDisplayFirmwareCached({ currentVersion });
  if (result.status === 'cached' || result.status === 'downloaded') {
    return { status: result.status, version: result.version ?? null };
  }
  return { status: result.status === 'current' ? 'current' : 'other', version: currentVersion ?? null };
}
