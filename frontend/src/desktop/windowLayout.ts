/**
 * The two layouts of the launcher window: small while it shows the launcher,
 * full size when a device or tool opens inside it. Requests are chained so
 * that no two layout commands overlap, and a request whose mode is no longer
 * wanted when its turn comes is skipped, so a burst of changes ends in one
 * command for the last wanted mode.
 */
import { getHostBridge } from '@/platform/host/current';
import type { HostBridge } from '@/platform/host/types';
import { invokeHost } from '@/platform';

export type WindowLayoutMode = 'app' | 'launcher';

export const LAYOUT_COMMAND = 'set_main_window_layout';

export interface WindowLayoutQueue {
  /** Sets the wanted mode to "app" and queues a layout request. */
  resizeWindowForApp(): Promise<void>;
  /** Sets the wanted mode to "launcher" and queues a layout request. */
  resizeWindowForLauncher(): Promise<void>;
  /** Only marks the wanted mode. */
  markAppLayout(): void;
  markLauncherLayout(): void;
  wantedMode(): WindowLayoutMode;
}

/** A layout queue over a bridge (null: outside the desktop application, every request does nothing). */
export function createWindowLayoutQueue(bridge: () => HostBridge | null = getHostBridge): WindowLayoutQueue {
  let wanted: WindowLayoutMode = 'launcher';
  let chain: Promise<void> = Promise.resolve();

  const honoured = (b: HostBridge | null): b is HostBridge => {
    if (!b) return false;
    let label = '';
    try {
      label = b.currentLabel();
    } catch {
      label = '';
    }
    return !label || label === 'main';
  };

  const request = (mode: WindowLayoutMode, errorLabel: string): Promise<void> => {
    wanted = mode;
    const b = bridge();
    if (!honoured(b)) return Promise.resolve();
    const run = async () => {
      if (wanted !== mode) return;
      try {
        await invokeHost(b, LAYOUT_COMMAND, { mode });
      } catch (error) {
        console.warn(`[WindowSizing] ${errorLabel}:`, error);
      }
    };
    chain = chain.then(run, run);
    return chain;
  };

  return {
    resizeWindowForApp: () => request('app', 'resizeWindowForApp'),
    resizeWindowForLauncher: () => request('launcher', 'resizeWindowForLauncher'),
    markAppLayout: () => {
      wanted = 'app';
    },
    markLauncherLayout: () => {
      wanted = 'launcher';
    },
    wantedMode: () => wanted,
  };
}

const pageQueue = createWindowLayoutQueue();

export const resizeWindowForApp = (): Promise<void> => pageQueue.resizeWindowForApp();
export const resizeWindowForLauncher = (): Promise<void> => pageQueue.resizeWindowForLauncher();
export const markAppLayout = (): void => pageQueue.markAppLayout();
export const markLauncherLayout = (): void => pageQueue.markLauncherLayout();

/** Paths that show in the launcher layout; every other path wants the app layout. */
const LAUNCHER_PATHS: ReadonlySet<string> = new Set(['/', '/demo', '/update', '/session']);

export function layoutClassOfPath(path: string): WindowLayoutMode {
  return LAUNCHER_PATHS.has(path) ? 'launcher' : 'app';
}
