/**
 * The guard of a page while it writes firmware: a critical operation (the
 * self-updater installs without a restart, the window frame refuses closes),
 * a question before the page is unloaded, and whether a close was refused
 * meanwhile, so the page can say why the window stays open.
 */
import { useEffect, useState } from 'react';
import { beginCriticalOperation, onCloseRefused } from '@/platform';

export function useCriticalOperationWhile(busy: boolean, leaveWarning: string): boolean {
  const [closeRefused, setCloseRefused] = useState(false);
  useEffect(() => {
    if (!busy) return;
    const release = beginCriticalOperation();
    const onUnload = (e: BeforeUnloadEvent) => {
      e.preventDefault();
      e.returnValue = leaveWarning;
    };
    window.addEventListener('beforeunload', onUnload);
    const stopRefusals = onCloseRefused(() => setCloseRefused(true));
    return () => {
      release();
      window.removeEventListener('beforeunload', onUnload);
      stopRefusals();
      setCloseRefused(false);
    };
  }, [busy, leaveWarning]);
  return closeRefused;
}
