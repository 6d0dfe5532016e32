/**
 * The firmware client: manifest, host cache and downloads, image checks,
 * version functions, backups, the stable-release reference, and developer
 * mode.
 */
export * from './backups';
export * from './cacheFlow';
export * from './config';
export * from './criticalOperationGuard';
export * from './devMode';
export * from './imageChecks';
export * from './manifest';
export * from './remoteFirmware';
export * from './stableReference';
export * from './versions';
export * from './webCache';

import {
  awaitStableReference,
  ensureStableReference,
  stableReferenceState,
  stableReferenceVersion,
  subscribeStableReference,
} from './stableReference';

// The names under which the shell's connection flows and launcher use the
// stable-release reference.

/** Starts loading the stable manifest (one load at a time); resolves when it is done. */
export const loadFirmwareManifest = ensureStableReference;
/** Waits while the stable manifest is still being fetched, at most the limit (3000 ms); never fails. */
export const awaitRemoteManifest = awaitStableReference;
/** "idle", "pending", "online" or "offline"; only "online" makes stable versions available. */
export const remoteManifestStatus = stableReferenceState;
/** The newest stable main-firmware version for a model (id or catalogue key), or null. */
export const stableFirmwareVersion = stableReferenceVersion;
/** Calls the listener whenever a stable manifest attempt has settled. */
export const onRemoteManifestChange = subscribeStableReference;
export * from './flash/ports';
export * from './run/runFlash';
export * from './run/runRecord';
export * from './storage';
