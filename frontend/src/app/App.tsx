import { Suspense, lazy, useEffect, useMemo, type ComponentType } from 'react';
import { PageLoading } from '@/ui';
import { chooseShell, readShellOverride, type ShellChoice } from './shellChoice';
import { withTexts } from '@/i18n';

const SHELL_MODULES: Record<ShellChoice, () => Promise<{ default: ComponentType }>> = {
  desktop: () => import('./DesktopShell'),
  mobile: withTexts(['compact'], () => import('./CompactShell')),
};
const DesktopShell = lazy(SHELL_MODULES.desktop);
const CompactShell = lazy(SHELL_MODULES.mobile);

/**
 * A shell loaded before the first render. The page shows it at once: a shell
 * loaded during the render would first show the loading fallback, which
 * holds the shell back for React's fallback throttle (300 ms).
 */
export interface LoadedShell {
  choice: ShellChoice;
  Shell: ComponentType;
}

/** Starts this window's tool bridge for the assistants; resolves with the function that stops it. */
export type ToolBridgeStarter = () => Promise<(() => void) | void>;

export interface AppProps {
  /** The page address's query (defaults to the current location's). */
  search?: string;
  storage?: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
  startToolBridge?: ToolBridgeStarter;
  /** The shell loaded before the render (`loadShell`); shown when it is the one chosen. */
  loadedShell?: LoadedShell;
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

/** Loads the shell the page address and storage choose. */
export async function loadShell(
  search: string = window.location.search,
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null = pageStorage(),
): Promise<LoadedShell> {
  const choice = chooseShell(readShellOverride(search, storage));
  return { choice, Shell: (await SHELL_MODULES[choice]()).default };
}

/** The app root: the desktop shell or the compact UI, each loaded on demand. */
export function App({ search, storage, startToolBridge, loadedShell }: AppProps) {
  const shell = useMemo(
    () =>
      chooseShell(readShellOverride(search ?? window.location.search, storage === undefined ? pageStorage() : storage)),
    [search, storage],
  );
  useToolBridge(startToolBridge);
  if (loadedShell?.choice === shell) return <loadedShell.Shell />;
  return <Suspense fallback={<PageLoading />}>{shell === 'desktop' ? <DesktopShell /> : <CompactShell />}</Suspense>;
}
