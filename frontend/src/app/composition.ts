/**
 * What a window is made of, put together in this order before its first
 * render: the desktop shell's bridge (every service finds it), the
 * assistants' view of this window's sessions (and the developer console's,
 * in development builds and automated windows only), then the starters the
 * page runs: the measurement layer's wiring and the assistants' tool bridge,
 * each loaded on demand so the launcher's first paint stays small. The
 * device families come in with the desktop shell (`families.ts`).
 */
import { installDesktopBridge } from '@/platform';
// The environment module alone: the tool layer's face brings every tool table (and the solvers) along.
import { installSessionMcpEnvironment } from '@/mcp/appEnvironment';
import { consoleGlobalsWanted, installMcpConsoleGlobals } from '@/mcp/consoleGlobals';
import type { ToolBridgeStarter } from './App';

export interface WindowComposition {
  /** Installs the measurement wiring once its modules have loaded; returns the uninstall, which also holds back an install still loading. */
  startMeasurementWiring(): () => void;
  /** Every window offers the assistants' tools; the most recent one hosts them. */
  startToolBridge: ToolBridgeStarter;
}

/** Installs the measurement layer's wiring (solvers, tuning stages, target curves) once its modules have loaded. */
function startMeasurementWiring(): () => void {
  let stop: (() => void) | null = null;
  let stopped = false;
  import('./measurementWiring').then(
    ({ installMeasurementWiring }) => {
      if (!stopped) stop = installMeasurementWiring();
    },
    (error) => console.error('Measurement wiring failed to load:', error),
  );
  return () => {
    stopped = true;
    stop?.();
  };
}

/** The tool tables load after the first render, apart from the launcher's. */
const startToolBridge: ToolBridgeStarter = async () => {
  const { disposeMcpBridge, initMcpBridge } = await import('@/mcp/bridge');
  await initMcpBridge();
  return disposeMcpBridge;
};

/** Puts the window's services together; the page then boots with the returned starters. */
export function composeWindow(win: Window = window): WindowComposition {
  installDesktopBridge();
  installSessionMcpEnvironment();
  if (consoleGlobalsWanted()) installMcpConsoleGlobals(win);
  return { startMeasurementWiring, startToolBridge };
}
