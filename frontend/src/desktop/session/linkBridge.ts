/**
 * Where a linked session window gets the link bridge that borrows another
 * window's link (of a family whose plugin lends its links). The bridge
 * itself belongs to its own module; until one is installed, linked windows
 * are not offered.
 */
import type { LinkBridgeLike } from '@/desktop/connection/controller';
import { makeError } from '@/i18n/errors';

export type LinkBridgeFactory = (owner: string, endpointId?: string) => LinkBridgeLike;

let factory: LinkBridgeFactory | null = null;

export function setLinkBridgeFactory(next: LinkBridgeFactory | null): void {
  factory = next;
}

export const isLinkBridgeAvailable = (): boolean => factory !== null;

export function createLinkBridge(owner: string, endpointId?: string): LinkBridgeLike {
  if (!factory)
    throw makeError(
      'app.linkBridge.errors.unavailable',
      {},
      {
        message: 'linking a window to another window’s device is not available in this build',
      },
    );
  return factory(owner, endpointId);
}
