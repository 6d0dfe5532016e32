/**
 * What a window is made of, put together in this order before its first
 * render: the desktop shell's bridge (every service finds it), the
 * assistants' view of this window's sessions (and the developer console's,
 * in development builds and automated windows only), then the starters the
 * page runs: the measurement layer's wiring and the assistants' tool bridge.
 * Neither loads in a window that shows only the launcher: the wiring loads
 * once the window shows more (a device's pages, a session or tool window,
 * which load every family's whole plugin first) or before the first
 * assistant tool call; the tool tables load with the first call. The device
 * families come in with the desktop shell (`families.ts`).
 */
import { installDesktopBridge } from '@/platform';
import { allFamilyPluginsLoaded, getFamilyLights, subscribeFamilyPlugins } from '@/sessions';
// The environment module alone: the tool layer's face brings every tool table (and the solvers) along.
import { installSessionMcpEnvironment } from '@/mcp/appEnvironment';
import { consoleGlobalsWanted, installMcpConsoleGlobals } from '@/mcp/consoleGlobals';
import type { ToolBridgeStarter } from './App';

export interface WindowComposition {
  /**
   * Installs the measurement wiring once the window needs it; returns the
   * uninstall, which also holds back an install not yet made.
   */
  startMeasurementWiring(): () => void;
  /** Every window offers the assistants' tools; the most recent one hosts them. */
  startToolBridge: ToolBridgeStarter;
}

/** The window's measurement wiring: loading, installed, or neither (null). */
let wiring: { loaded: Promise<void>; stop: (() => void) | null; stopped: boolean } | null = null;

/** Loads and installs the measurement layer's wiring (solvers, tuning stages, target curves) once; settles when it is in. */
export function ensureMeasurementWiring(): Promise<void> {
  if (wiring) return wiring.loaded;
  const current: { loaded: Promise<void>; stop: (() => void) | null; stopped: boolean } = {
    loaded: Promise.resolve(),
    stop: null,
    stopped: false,
  };
  wiring = current;
  current.loaded = import('./measurementWiring').then(
    ({ installMeasurementWiring }) => {
      if (!current.stopped) current.stop = installMeasurementWiring();
    },
    (error: unknown) => {
      console.error('Measurement wiring failed to load:', error);
      // A later need tries again.
      if (wiring === current) wiring = null;
    },
  );
  return current.loaded;
}

/** True once the window shows more than the launcher: every registered family's whole plugin has loaded. */
function windowShowsDevices(): boolean {
  return getFamilyLights().length > 0 && allFamilyPluginsLoaded();
}

/** Installs the measurement wiring when the window first shows more than the launcher. */
export function startMeasurementWiring(): () => void {
  let unsubscribe: (() => void) | null = null;
  const follow = () => {
    if (!windowShowsDevices()) return;
    unsubscribe?.();
    unsubscribe = null;
    void ensureMeasurementWiring();
  };
  unsubscribe = subscribeFamilyPlugins(follow);
  follow();
  return () => {
    unsubscribe?.();
    unsubscribe = null;
    const current = wiring;
    wiring = null;
    if (!current) return;
    current.stopped = true;
    current.stop?.();
  };
}

/** The tool list registers at once; the tool tables, and the wiring the tools use, load with the first call. */
const startToolBridge: ToolBridgeStarter = async () => {
  const { holdMcpBridge } = await import('@/mcp/bridge');
  return holdMcpBridge(ensureMeasurementWiring);
};

/** Puts the window's services together; the page then boots with the returned starters. */
export function composeWindow(win: Window = window): WindowComposition {
  installDesktopBridge();
  installSessionMcpEnvironment();
  if (consoleGlobalsWanted()) installMcpConsoleGlobals(win);
  return { startMeasurementWiring, startToolBridge };
}
