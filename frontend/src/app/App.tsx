import { Suspense, lazy, useEffect, useMemo } from 'react';
import { PageLoading } from '@/ui';
import { chooseShell, readShellOverride } from './shellChoice';

const DesktopShell = lazy(() => import('./DesktopShell'));
const CompactShell = lazy(() => import('./CompactShell'));

/** Starts this window's tool bridge for the assistants; resolves with the function that stops it. */
export type ToolBridgeStarter = () => Promise<(() => void) | void>;

export interface AppProps {
  /** The page address's query (defaults to the current location's). */
  search?: string;
  storage?: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
  startToolBridge?: ToolBridgeStarter;
}

function pageStorage(): Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function useToolBridge(start: ToolBridgeStarter | undefined): void {
  useEffect(() => {
    if (!start) return undefined;
    let stop: (() => void) | void;
    let unmounted = false;
    start().then(
      (stopper) => {
        stop = stopper;
        if (unmounted) stop?.();
      },
      (error) => console.error('MCP bridge init failed:', error),
    );
    return () => {
      unmounted = true;
      stop?.();
    };
  }, [start]);
}

/** The app root: the desktop shell or the compact UI, each loaded on demand. */
export function App({ search, storage, startToolBridge }: AppProps) {
  const shell = useMemo(
    () =>
      chooseShell(readShellOverride(search ?? window.location.search, storage === undefined ? pageStorage() : storage)),
    [search, storage],
  );
  useToolBridge(startToolBridge);
  return <Suspense fallback={<PageLoading />}>{shell === 'desktop' ? <DesktopShell /> : <CompactShell />}</Suspense>;
}
