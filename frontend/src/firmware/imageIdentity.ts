/**
 * What an image that is about to be flashed is: its SHA-256, and how it
 * stands against the firmware release list — a listed release, an image that
 * claims a listed version but differs from it, or an image the list does not
 * know.
 */
import type { RemoteFirmwareManifest } from './manifest';
import { isDesktopShell, loadCachedRemoteFirmwareManifest, sha256Hex } from './remoteFirmware';

export type ReleaseListMatch =
  /** No release list to compare with. */
  | { kind: 'unknown' }
  | { kind: 'listed'; model: string; channel: string; version: string }
  /** The image claims a listed version whose image has another SHA-256. */
  | { kind: 'mismatch'; model: string; channel: string; version: string; expected: string }
  | { kind: 'unlisted' };

export interface ImageIdentity {
  sha256: string;
  release: ReleaseListMatch;
}

/** A dotted version in a file name ("ZUNO_AMP_26.10.0.dsp" → "26.10.0"), or null. */
export function versionInName(name: string | null | undefined): string | null {
  return /(\d+\.\d+\.\d+)/.exec(name ?? '')?.[1] ?? null;
}

/** Looks the image's SHA-256 up among the firmware images of the models' releases (any channel). */
export function matchReleaseList(
  manifest: RemoteFirmwareManifest | null,
  models: readonly string[],
  sha256: string,
  claimedVersion: string | null,
): ReleaseListMatch {
  if (!manifest) return { kind: 'unknown' };
  const hash = sha256.toLowerCase();
  let claimed: ReleaseListMatch | null = null;
  for (const model of models) {
    for (const [channel, entries] of Object.entries(manifest.models?.[model]?.channels ?? {})) {
      for (const entry of entries ?? []) {
        const expected = entry.firmware?.sha256?.toLowerCase();
        if (!expected) continue;
        if (expected === hash) return { kind: 'listed', model, channel, version: entry.version };
        if (!claimed && claimedVersion && entry.version === claimedVersion)
          claimed = { kind: 'mismatch', model, channel, version: entry.version, expected };
      }
    }
  }
  return claimed ?? { kind: 'unlisted' };
}

/** The cached release list of the desktop shell; none elsewhere or when it cannot be read. */
export async function cachedReleaseList(): Promise<RemoteFirmwareManifest | null> {
  if (!isDesktopShell()) return null;
  try {
    return await loadCachedRemoteFirmwareManifest();
  } catch (error) {
    console.warn('[FW] the cached release list could not be read:', error);
    return null;
  }
}

export async function identifyImage(
  bytes: Uint8Array,
  options: {
    models: readonly string[];
    claimedVersion: string | null;
    releaseList?: () => Promise<RemoteFirmwareManifest | null>;
  },
): Promise<ImageIdentity> {
  const sha256 = await sha256Hex(bytes);
  const manifest = await (options.releaseList ?? cachedReleaseList)();
  return { sha256, release: matchReleaseList(manifest, options.models, sha256, options.claimedVersion) };
}

/** The text key and parameters that tell the user how the image stands against the release list. */
export function releaseListText(match: ReleaseListMatch): { key: string; params?: Record<string, unknown> } {
  switch (match.kind) {
    case 'listed':
      return { key: 'app.firmware.image.listed', params: { version: match.version, channel: match.channel } };
    case 'mismatch':
      return { key: 'app.firmware.image.mismatch', params: { version: match.version, expected: match.expected } };
    case 'unlisted':
      return { key: 'app.firmware.image.unlisted' };
    default:
      return { key: 'app.firmware.image.noList' };
  }
}
