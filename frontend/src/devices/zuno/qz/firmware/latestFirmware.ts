/**
 * Where the update page gets a QZ main-firmware image other than a file:
 * the newest release for the device from the cache (downloaded into it when
 * needed), the image the firmware gate requires, and GET LATEST. Inside the
 * desktop shell the host cache serves it, in a plain browser the browser-side
 * cache; every download is checked by size and SHA-256 before it is stored.
 */
import {
  CUSTOMER_FIRMWARE_CHANNEL,
  RemoteFirmwareError,
  compareDottedVersion,
  hostFirmwareCache,
  isDesktopShell,
  isFirmwareCatalogueConfigured,
  loadCustomerManifest,
  webFirmwareCache,
  type EnsureCachedResult,
  type FirmwareCacheStorage,
} from '@/firmware';
import { checkQzFirmwareImage, QzFirmwareFileError } from './images';
import {
  findLatestStableQzFirmware,
  loadRequiredStableFirmware,
  qzFirmwareLabel,
  qzReleases,
  type LoadedQzFirmware,
} from './releases';

export interface QzReleaseQuery {
  preferredModel: string | null;
  currentVersion?: string | null;
}

/** The operations the update page needs; tests pass fakes. */
export interface QzFirmwareSource {
  /** Whether a firmware catalogue is configured; without one nothing is fetched. */
  catalogueConfigured(): boolean;
  loadLatestFromCache(query: QzReleaseQuery): Promise<LoadedQzFirmware | null>;
  ensureLatestCached(query: QzReleaseQuery): Promise<EnsureCachedResult>;
  /** The newest published release for the model, whatever is installed. */
  latestPublishedVersion(model: string | null): Promise<string | null>;
  /** The newest stable image the firmware gate requires for the model, or null. */
  loadRequired(model: string | null): Promise<LoadedQzFirmware | null>;
}

const newestVersion = (manifest: Parameters<typeof findLatestStableQzFirmware>[0], model: string | null) =>
  findLatestStableQzFirmware(manifest, model, null)?.entry.version ?? null;

/** The update page's source on one cache: the same flow for the host's cache and the web view's. */
export function cacheQzFirmwareSource(
  cache: FirmwareCacheStorage,
  loadRequired: (model: string | null) => Promise<LoadedQzFirmware | null>,
): QzFirmwareSource {
  const releases = qzReleases(cache);
  return {
    catalogueConfigured: isFirmwareCatalogueConfigured,
    loadLatestFromCache: (q) => releases.loadLatestFromCache(CUSTOMER_FIRMWARE_CHANNEL, q),
    ensureLatestCached: (q) => releases.ensureLatestCached(CUSTOMER_FIRMWARE_CHANNEL, q),
    latestPublishedVersion: async (model) => newestVersion((await loadCustomerManifest(cache)).manifest, model),
    loadRequired,
  };
}

export const hostQzFirmwareSource: QzFirmwareSource = cacheQzFirmwareSource(hostFirmwareCache, (model) =>
  loadRequiredStableFirmware(model),
);

/** Without the host there is no stable-release reference: the newest stable release is the one required. */
export const webQzFirmwareSource: QzFirmwareSource = cacheQzFirmwareSource(webFirmwareCache, async (model) => {
  const releases = qzReleases(webFirmwareCache);
  await releases.ensureLatestCached(CUSTOMER_FIRMWARE_CHANNEL, { preferredModel: model });
  return releases.loadLatestFromCache(CUSTOMER_FIRMWARE_CHANNEL, { preferredModel: model });
});

/** The host cache inside the desktop shell, else the browser-side cache. */
export function defaultQzFirmwareSource(): QzFirmwareSource {
  return isDesktopShell() ? hostQzFirmwareSource : webQzFirmwareSource;
}

/** A release image ready for the page: its firmware part checked, with its label and version. */
export interface SelectedRelease {
  firmware: Uint8Array;
  bootloader: Uint8Array | null;
  model: string;
  channel: string;
  version: string;
  label: string;
}

/** Checks a loaded release's firmware image (throws the file check's error) and labels it. */
export function selectRelease(loaded: LoadedQzFirmware): SelectedRelease {
  checkQzFirmwareImage(loaded.firmware);
  return {
    firmware: loaded.firmware,
    bootloader: loaded.bootloader,
    model: loaded.model,
    channel: loaded.channel || CUSTOMER_FIRMWARE_CHANNEL,
    version: loaded.version,
    label: qzFirmwareLabel(loaded.model, loaded.version),
  };
}

/** The failure of GET LATEST when the catalogue has no release for the device. */
export const NOTHING_PUBLISHED = 'No firmware is published for this device.';

/** GET LATEST: the newest release for the model, downloaded into the cache when needed. */
export async function getLatestQzFirmware(source: QzFirmwareSource, model: string | null): Promise<SelectedRelease> {
  await source.ensureLatestCached({ preferredModel: model });
  const loaded = await source.loadLatestFromCache({ preferredModel: model });
  if (!loaded) throw new RemoteFirmwareError(NOTHING_PUBLISHED);
  return selectRelease(loaded);
}

/** The image check's refusal inside a failure, if that is what it is. */
export function refusedImageOf(error: unknown): QzFirmwareFileError | null {
  if (error instanceof QzFirmwareFileError) return error;
  const cause = (error as { cause?: unknown } | null)?.cause;
  return cause instanceof QzFirmwareFileError ? cause : null;
}

export type AutomaticChoice =
  { kind: 'release'; release: SelectedRelease } | { kind: 'up-to-date'; version: string } | { kind: 'none' };

/**
 * The automatic choice for a device: the newest cached release newer than
 * the installed one; when none is cached, one download attempt (unless one
 * runs already) and a second look; else whether the installed firmware is
 * the newest published. Without a catalogue only the cache is read.
 */
export async function chooseAutomatically(
  source: QzFirmwareSource,
  model: string | null,
  installed: string | null,
  downloadRunning: () => boolean,
): Promise<AutomaticChoice> {
  const query = { preferredModel: model, currentVersion: installed };
  let loaded = await source.loadLatestFromCache(query);
  const online = source.catalogueConfigured();
  if (!loaded && online && !downloadRunning()) {
    const ensured = await source.ensureLatestCached(query);
    if (ensured.status === 'downloaded' || ensured.status === 'cached')
      loaded = await source.loadLatestFromCache(query);
  }
  if (loaded) return { kind: 'release', release: selectRelease(loaded) };
  if (!online || !installed) return { kind: 'none' };
  const newest = await source.latestPublishedVersion(model);
  return newest && compareDottedVersion(newest, installed) <= 0
    ? { kind: 'up-to-date', version: installed }
    : { kind: 'none' };
}
