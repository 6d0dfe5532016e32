/**
 * The QZ main-firmware releases in the firmware catalogue: the catalogue keys
 * of the amplifiers, the pick of a release, its label, and how a cached
 * release (a bundle, or an image with its bootloader) is read and checked in
 * either firmware cache.
 */
import { DeviceModel, getModelSpec } from '@/catalog';
import {
  CUSTOMER_FIRMWARE_CHANNEL,
  RemoteFirmwareError,
  ensureStableReference,
  findCachedVersion,
  findLatestForModels,
  hostFirmwareCache,
  loadCachedRelease,
  notCached,
  pickManifestModel,
  releaseCache,
  stableReferenceCandidate,
  downloadRelease,
  type CachedRelease,
  type FirmwareCacheStorage,
  type FirmwareCandidate,
  type FirmwareReleaseKind,
  type RemoteFirmwareManifest,
} from '@/firmware';
import type { FamilyFirmwareCatalogue } from '@/sessions';
import { qzMessage } from '@/devices/zuno/qz/protocol/errors';
import { checkQzBootloaderImage, checkQzFirmwareImage, qzFirmwareFromZip, type QzFirmwarePair } from './images';

export const QZ_MANIFEST_MODELS = ['QZ_GRAND', 'QZ_COMPACT'] as const;
export type QzManifestModel = (typeof QZ_MANIFEST_MODELS)[number];

/** The manifest key of a QZ device model id or key, or null for any other model. */
export function qzModelFirmwareKey(model: DeviceModel | number | string | null | undefined): QzManifestModel | null {
  if (model === DeviceModel.QZ_COMPACT || model === 'QZ_COMPACT') return 'QZ_COMPACT';
  if (model === DeviceModel.QZ_GRAND || model === 'QZ_GRAND') return 'QZ_GRAND';
  return null;
}

/** The QZ amplifiers in the catalogue, as the plugin's firmware section hands them on. */
export const QZ_FIRMWARE_CATALOGUE: FamilyFirmwareCatalogue = {
  models: QZ_MANIFEST_MODELS,
  keyOf: qzModelFirmwareKey,
};

/** The designation of a QZ model as the catalogue names it ("QZ Grand" gives "grand"). */
function designation(model: DeviceModel): string {
  return getModelSpec(model)
    .name.replace(/^QZ\s+/i, '')
    .trim()
    .toLowerCase();
}

/** The manifest key for a device's reported product name (the Grand is tested first). */
export function qzFirmwareModelFromDeviceName(name: string | null | undefined): QzManifestModel | null {
  const text = (name ?? '').toLowerCase();
  if (text.includes(designation(DeviceModel.QZ_GRAND))) return 'QZ_GRAND';
  if (text.includes(designation(DeviceModel.QZ_COMPACT))) return 'QZ_COMPACT';
  return null;
}

export function pickQzFirmwareManifestModel(
  manifest: RemoteFirmwareManifest,
  preferred?: string | null,
): string | null {
  return pickManifestModel(QZ_MANIFEST_MODELS, manifest, preferred);
}

/** The newest compatible QZ main-MCU release of a channel, newer than the current version when one is given. */
export function findLatestQzFirmwareForChannel(
  manifest: RemoteFirmwareManifest,
  channel: string,
  preferredModel?: string | null,
  currentVersion?: string | null,
): FirmwareCandidate | null {
  return findLatestForModels(manifest, QZ_MANIFEST_MODELS, channel, preferredModel, currentVersion);
}

/** The newest compatible stable release for the model (the one GET LATEST takes), whatever is installed. */
export function findLatestStableQzFirmware(
  manifest: RemoteFirmwareManifest,
  preferredModel?: string | null,
  currentVersion?: string | null,
): FirmwareCandidate | null {
  return findLatestQzFirmwareForChannel(manifest, CUSTOMER_FIRMWARE_CHANNEL, preferredModel, currentVersion);
}

// ---- cached releases ------------------------------------------------------------------------------

export interface LoadedQzFirmware {
  model: string;
  channel: string;
  version: string;
  firmware: Uint8Array;
  bootloader: Uint8Array | null;
  label?: string;
}

export function qzFirmwareLabel(model: string, version: string): string {
  return `ZUNO_${model}_v${version}.dsp`;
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
async function readQzRelease({ model, channel, version, read }: CachedRelease): Promise<LoadedQzFirmware> {
  const bundle = await read('bundle');
  if (bundle) {
    const { firmware, bootloader } = unpackRemoteFirmwareBundle(bundle);
    if (!firmware)
      throw Object.assign(new RemoteFirmwareError(qzMessage('app.qz.errors.flash.bundleNoFirmware')), {
        i18nKey: 'app.qz.errors.flash.bundleNoFirmware',
      });
    return { model, channel, version, firmware, bootloader };
  }
  const firmware = await read('firmware');
  if (!firmware) throw notCached(model, channel, version);
  checkQzFirmwareImage(firmware);
  const bootloader = await read('bootloader');
  if (bootloader) checkQzBootloaderImage(bootloader);
  return { model, channel, version, firmware, bootloader };
}

export interface QzReleaseOptions {
  preferredModel?: string | null;
  currentVersion?: string | null;
}

/** The QZ main-firmware releases as a kind of the cache flow; a loaded one carries its label. */
export const QZ_RELEASES: FirmwareReleaseKind<QzReleaseOptions, LoadedQzFirmware & { label: string }> = {
  find: (manifest, channel, o) => findLatestQzFirmwareForChannel(manifest, channel, o.preferredModel, o.currentVersion),
  hasCurrent: (o) => Boolean(o.currentVersion),
  withBootloader: true,
  load: async (release) => ({
    ...(await readQzRelease(release)),
    label: qzFirmwareLabel(release.model, release.version),
  }),
};

/** A cached QZ release without its label, from the host cache unless another is named. */
export function loadCachedVersion(
  model: string,
  channel: string,
  version: string,
  cache: FirmwareCacheStorage = hostFirmwareCache,
): Promise<LoadedQzFirmware> {
  return loadCachedRelease(cache, { ...QZ_RELEASES, load: readQzRelease }, model, channel, version);
}

/** The newest QZ release of a channel in a cache (the host's unless another is named). */
export const qzReleases = (cache: FirmwareCacheStorage = hostFirmwareCache) => releaseCache(cache, QZ_RELEASES, {});

/** The required stable image for the model by the stable-release reference, or null when it names none. */
export async function loadRequiredStableFirmware(
  model?: string | DeviceModel | number | null,
  cache: FirmwareCacheStorage = hostFirmwareCache,
): Promise<(LoadedQzFirmware & { label: string }) | null> {
  await ensureStableReference();
  const candidate = stableReferenceCandidate(model);
  if (!candidate) return null;
  const { manifest, model: key, channel, entry } = candidate;
  if (!findCachedVersion(await cache.list(), key, channel, entry.version)) {
    await downloadRelease(cache, manifest, key, channel, entry);
  }
  return loadCachedRelease(cache, QZ_RELEASES, key, channel, entry.version);
}
