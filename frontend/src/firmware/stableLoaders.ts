/**
 * The loader of the QZ image that the firmware gate requires: the newest
 * stable release for the model, from the host cache or downloaded into it.
 */
import type { DeviceModel } from '@/catalog';
import { findCachedVersion } from './manifest';
import {
  type LoadedQzFirmware,
  downloadVersion,
  listCachedFirmwares,
  loadCachedVersion,
  qzFirmwareLabel,
} from './remoteFirmware';
import { ensureStableReference, stableReferenceCandidate } from './stableReference';

/** The required stable image for the model, or null when the reference names none. */
export async function loadRequiredStableFirmware(
  model?: string | DeviceModel | number | null,
): Promise<(LoadedQzFirmware & { label: string }) | null> {
  await ensureStableReference();
  const candidate = stableReferenceCandidate(model);
  if (!candidate) return null;
  const { manifest, model: key, channel, entry } = candidate;
  if (!findCachedVersion(await listCachedFirmwares(), key, channel, entry.version)) {
    await downloadVersion(manifest, key, channel, entry);
  }
  const loaded = await loadCachedVersion(key, channel, entry.version);
  return { ...loaded, label: qzFirmwareLabel(key, entry.version) };
}
