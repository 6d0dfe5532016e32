/**
 * Puts the link bridge into service in the desktop application: linked
 * windows borrow through a `LinkBridgeClient`, and a window that shares its
 * link runs one `LinkBridgeOwner` for as long as that link lives.
 */
import type { DeviceFamily } from '@/catalog';
import type { LinkKind } from '@/desktop/connection/controller';
import type { HostBridge } from '@/platform/host/types';
import { LinkBridgeClient, LinkBridgeOwner, type LentLink, type WindowEvents } from './linkBridgeCore';
import { setLinkBridgeFactory } from './linkBridge';

/** Window events over the host: the host stamps each with the real sending window. */
export function hostWindowEvents(bridge: HostBridge): WindowEvents {
  return {
    self: () => bridge.currentLabel(),
    emitTo: (label, event, payload) => bridge.emitTo(label, event, payload),
    listen: (event, handler) => bridge.listen(event, ({ payload }) => handler(payload)),
  };
}

export const NO_LINK_TO_SHARE = 'no live link in this window to share';

let owner: LinkBridgeOwner | null = null;
let unloadHooked = false;

/**
 * Starts (or re-uses) this window's owner for its shareable link; fails when
 * the window has none. Called before a linked window is opened.
 */
export async function shareLink(events: WindowEvents, link: LentLink | null): Promise<LinkBridgeOwner> {
  if (!link) throw new Error(NO_LINK_TO_SHARE);
  if (owner && !owner.isClosed && owner.link.conn === link.conn) return owner;
  owner?.close('the owner window shares another link');
  owner = new LinkBridgeOwner(events, link);
  await owner.start();
  if (!unloadHooked && typeof window !== 'undefined') {
    unloadHooked = true;
    window.addEventListener('pagehide', () => owner?.close('the owner window closed'), { once: true });
  }
  return owner;
}

/** Lets linked windows of this page borrow their owner's link. */
export function installLinkBridge(bridge: HostBridge): void {
  const events = hostWindowEvents(bridge);
  setLinkBridgeFactory((ownerLabel) => {
    const client = new LinkBridgeClient(events, ownerLabel);
    return {
      connection: client,
      attach: async () => {
        const info = await client.attach();
        return { family: info.family as DeviceFamily, kind: info.kind as LinkKind, handle: info.handle };
      },
    };
  });
}
