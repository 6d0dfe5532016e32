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
