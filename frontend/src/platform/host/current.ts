/**
 * Where the services find the host bridge. The desktop bridge registers
 * itself here when the page runs inside the desktop shell; a plain browser
 * page has none. Tests install a fake.
 */
import type { HostBridge } from './types';
import { keyedError } from '../keyedError';

/**
 * Name of the script bridge object the desktop shell puts on the window. Host
 * calls made outside the desktop application fail with errors naming it.
 */
export const HOST_BRIDGE_GLOBAL = '__ZUNO_HOST__';

let current: HostBridge | null = null;

/** The bridge of this page, or null outside the desktop shell. */
export function getHostBridge(): HostBridge | null {
  return current;
}

/** Installs (or, with null, removes) the bridge of this page. */
export function setHostBridge(bridge: HostBridge | null): void {
  current = bridge;
}

/** The bridge, or an error explaining that no host is behind this page. */
export function requireHostBridge(): HostBridge {
  if (!current)
    // The English message stays: `isHostIpcError` tells a missing host by it.
    throw keyedError(
      'app.platform.errors.noHost',
      {},
      `${HOST_BRIDGE_GLOBAL} is not available: this page does not run in the desktop application`,
    );
  return current;
}
