/**
 * The Morvik MCU releases in the firmware catalogue: the model key, the
 * version byte comparison, and how a cached release is read and checked.
 */
import {
  CUSTOMER_FIRMWARE_CHANNEL,
  dottedToMcuVersion,
  hostFirmwareCache,
  loadSingleImage,
  newestCompatible,
  pickManifestModel,
  releaseCache,
  type FirmwareCacheStorage,
  type FirmwareCandidate,
  type FirmwareReleaseKind,
  type LoadedImage,
  type RemoteFirmwareManifest,
} from '@/firmware';
import { checkMorvikFirmwareImage, morvikFirmwareFromZip } from './images';

export const MORVIK_MANIFEST_MODEL = 'MORVIK_S2';

/** Whether a manifest version is newer than the device's Morvik version byte (any version beats no byte). */
export function isMorvikVersionNewer(version: string, deviceByte: number | null | undefined): boolean {
  const byte = dottedToMcuVersion(version);
  if (byte === null) return false;
  if (deviceByte === null || deviceByte === undefined || !(deviceByte > 0)) return true;
  return byte > deviceByte;
}

export function pickMorvikFirmwareManifestModel(
  manifest: RemoteFirmwareManifest,
  preferred?: string | null,
): string | null {
  return pickManifestModel([MORVIK_MANIFEST_MODEL], manifest, preferred);
}

/** The newest compatible Morvik MCU release, newer than the device's version byte. */
export function findLatestMorvikFirmwareForChannel(
  manifest: RemoteFirmwareManifest,
  channel: string,
  deviceMcuByte?: number | null,
): FirmwareCandidate | null {
  const model = pickMorvikFirmwareManifestModel(manifest);
  if (!model) return null;
  const candidate = newestCompatible(manifest, model, channel);
  if (!candidate || dottedToMcuVersion(candidate.entry.version) === null) return null;
  return isMorvikVersionNewer(candidate.entry.version, deviceMcuByte) ? candidate : null;
}

export function findLatestStableMorvikFirmware(
  manifest: RemoteFirmwareManifest,
  deviceMcuByte?: number | null,
): FirmwareCandidate | null {
  return findLatestMorvikFirmwareForChannel(manifest, CUSTOMER_FIRMWARE_CHANNEL, deviceMcuByte);
}

export interface MorvikReleaseOptions {
  deviceMcuByte?: number | null;
}

/** The Morvik MCU releases as a kind of the cache flow. */
export const MORVIK_RELEASES: FirmwareReleaseKind<MorvikReleaseOptions, LoadedImage> = {
  find: (manifest, channel, o) => findLatestMorvikFirmwareForChannel(manifest, channel, o.deviceMcuByte),
  hasCurrent: (o) => o.deviceMcuByte !== null && o.deviceMcuByte !== undefined,
  withBootloader: false,
  load: (release) => loadSingleImage(release, morvikFirmwareFromZip, checkMorvikFirmwareImage),
};

/** The newest Morvik release of a channel in a cache (the host's unless another is named). */
export const morvikReleases = (cache: FirmwareCacheStorage = hostFirmwareCache) =>
  releaseCache(cache, MORVIK_RELEASES, {});
