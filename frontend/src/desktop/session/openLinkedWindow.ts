/** Opens a view of this window's device link (one DSP, or the whole chain) in a window of its own. */
import { connectionController } from '@/desktop/connection/controller';
import { getHostBridge } from '@/platform/host/current';
import { openSessionWindow, windowContext } from '@/desktop/windowFamilies';
import { isLinkBridgeAvailable } from './linkBridge';
import { hostWindowEvents, shareLink } from './linkBridgeInstall';

export interface LinkedView {
  endpointId?: string;
  view: 'dsp' | 'chain';
  name: string;
}

/** Whether this window can lend its link to a window of its own. */
export function canOpenLinkedWindows(): boolean {
  return !!windowContext() && isLinkBridgeAvailable() && connectionController.describeShareableLink() !== null;
}

/**
 * Lends the link and opens the view; a failure is logged with the caller's
 * tag and handed to `onFailure`, which shows it to the user.
 */
export function openLinkedWindow(target: LinkedView, failure: string, onFailure?: (error: unknown) => void): void {
  const ctx = windowContext();
  const host = getHostBridge();
  if (!ctx || !host) return;
  const lent = connectionController.describeShareableLink();
  void shareLink(
    hostWindowEvents(host),
    lent && { conn: lent.connection, family: lent.family, kind: lent.kind, handle: lent.handle },
  )
    .then(() => openSessionWindow({ kind: 'linked', owner: ctx.label, ...target }, ctx))
    .catch((error: unknown) => {
      console.warn(failure, error);
      onFailure?.(error);
    });
}
