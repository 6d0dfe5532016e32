/**
 * The display firmware releases as the compact pages reach them: through
 * the firmware cache of where the page runs (the host's in the desktop
 * window, the web view's own otherwise), on the build channel.
 */
import {
  CUSTOMER_FIRMWARE_CHANNEL,
  DISPLAY_RELEASES,
  checkDisplayFirmware,
  defaultFirmwareCache,
  ensureLatestCached,
  loadLatestFromCache,
  type LoadedImage,
} from '@/firmware';

export const checkDisplayFirmwareHere = (currentVersion: string | null | undefined) =>
  checkDisplayFirmware(currentVersion, defaultFirmwareCache());

/** The newest cached release for the panel's version, or null. */
export const loadCachedDisplayRelease = (options: { currentVersion: string | null }): Promise<LoadedImage | null> =>
  loadLatestFromCache(defaultFirmwareCache(), DISPLAY_RELEASES, CUSTOMER_FIRMWARE_CHANNEL, options);

/** Makes sure the newest release is cached (downloading it when not), then loads it; null when none is published. */
export async function fetchLatestDisplayRelease(): Promise<LoadedImage | null> {
  const cache = defaultFirmwareCache();
  const result = await ensureLatestCached(cache, DISPLAY_RELEASES, CUSTOMER_FIRMWARE_CHANNEL, {});
  if (result.status !== 'cached' && result.status !== 'downloaded') return null;
  return loadLatestFromCache(cache, DISPLAY_RELEASES, CUSTOMER_FIRMWARE_CHANNEL, {});
}
