/**
 * Critical device operations (a firmware write). The count lives on the host
 * so that every window sees operations running in any other window; a page
 * without a host keeps its own count.
 */
import { getHostBridge } from './host/current';
import { invokeHost } from './hostCommands';

export const CRITICAL_OPERATION_COMMANDS = Object.freeze({
  begin: 'begin_critical_operation',
  end: 'end_critical_operation',
  active: 'critical_operation_active',
});

let localCount = 0;
const closeRefusedListeners = new Set<() => void>();

/**
 * Marks a critical operation and returns its release; the release may be
 * called more than once and releases only once.
 */
export function beginCriticalOperation(): () => void {
  localCount += 1;
  const bridge = getHostBridge();
  const begun = bridge
    ? invokeHost(bridge, CRITICAL_OPERATION_COMMANDS.begin).then(
        () => true,
        (error) => {
          console.error('[critical] begin_critical_operation failed:', error);
          return false;
        },
      )
    : Promise.resolve(false);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    localCount = Math.max(0, localCount - 1);
    if (!bridge) return;
    void begun.then((counted) => {
      if (!counted) return;
      invokeHost(bridge, CRITICAL_OPERATION_COMMANDS.end).catch((error) => {
        console.error('[critical] end_critical_operation failed:', error);
      });
    });
  };
}

/**
 * True while a critical operation runs in this page or, in the desktop
 * application, in any window. When the host cannot be asked the answer is
 * true: a restart is never risked on an unknown state.
 */
export async function isCriticalOperationActive(): Promise<boolean> {
  if (localCount > 0) return true;
  const bridge = getHostBridge();
  if (!bridge) return false;
  try {
    return (
      (await invokeHost<typeof CRITICAL_OPERATION_COMMANDS.active, boolean>(
        bridge,
        CRITICAL_OPERATION_COMMANDS.active,
      )) !== false
    );
  } catch (error) {
    console.error('[critical] critical_operation_active failed:', error);
    return true;
  }
}

/** True while a critical operation runs in this page. */
export const criticalOperationInThisPage = (): boolean => localCount > 0;

/**
 * Tells the pages that a close of this window was refused because a critical
 * operation runs here; true when it was refused. The window frame's close
 * guard asks this before it disconnects and destroys anything.
 */
export function refuseCloseDuringCriticalOperation(): boolean {
  if (localCount === 0) return false;
  for (const listener of [...closeRefusedListeners]) {
    try {
      listener();
    } catch (error) {
      console.error('[critical] close-refused listener threw:', error);
    }
  }
  return true;
}

/** Runs `listener` whenever a window close is refused for a critical operation; returns the unsubscribe. */
export function onCloseRefused(listener: () => void): () => void {
  closeRefusedListeners.add(listener);
  return () => {
    closeRefusedListeners.delete(listener);
  };
}
