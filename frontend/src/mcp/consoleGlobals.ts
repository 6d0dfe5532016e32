/** Developer globals for inspecting the engines from the web view's console. */
import { isQzEndpoint, mcpEnvironment } from './environment';
import type { McpQzEngine } from './types';

export const NOT_CONNECTED = 'Not connected';

/** The focused QZ engine, else the master engine. */
export function focusedQzEngine(): McpQzEngine {
  const env = mcpEnvironment();
  const endpoint = env.focusedEndpoint();
  return isQzEndpoint(endpoint) ? (endpoint.engine as McpQzEngine) : env.qzMasterEngine();
}

/** Sets the system mute through the focused engine's controller. */
export async function systemMute(on: boolean): Promise<void> {
  const controller = focusedQzEngine().getController();
  if (!controller) {
    console.error(NOT_CONNECTED);
    return;
  }
  await controller.setSystemMute(on);
  console.log(`System Mute \u2192 ${on}`);
}

/** Logs the master volume as the device reports it. */
export async function hardwareState(): Promise<void> {
  const controller = focusedQzEngine().getController();
  if (!controller) {
    console.error(NOT_CONNECTED);
    return;
  }
  const raw = await controller.getMasterVolume();
  console.log(`Master Volume raw=${raw} (${(raw - 120) / 2} dB)`);
}

/**
 * Whether this window gets the console globals: they hand out the raw device
 * controllers, so only development builds and windows driven by automation
 * (the end-to-end tests, `navigator.webdriver`) have them; a shipped window
 * does not.
 */
export function consoleGlobalsWanted(
  // A production-mode bundle counts as shipped even when built under another NODE_ENV.
  dev: boolean = import.meta.env.DEV && import.meta.env.MODE !== 'production',
  nav: { webdriver?: boolean } | undefined = globalThis.navigator,
): boolean {
  return dev === true || nav?.webdriver === true;
}

/** Installs __dsp, __qzRootDsp, __dravoDsp, __morvikDsp, __systemMute and __hwState. */
export function installMcpConsoleGlobals(target: object = globalThis): void {
  const env = mcpEnvironment;
  const getters: Record<string, () => unknown> = {
    __dsp: focusedQzEngine,
    __qzRootDsp: () => env().qzMasterEngine(),
    __dravoDsp: () => env().dravoEngine(),
    __morvikDsp: () => env().morvikEngine(),
  };
  for (const [name, get] of Object.entries(getters)) {
    Object.defineProperty(target, name, { get, configurable: true, enumerable: false });
  }
  Object.defineProperty(target, '__systemMute', { value: systemMute, configurable: true, writable: true });
  Object.defineProperty(target, '__hwState', { value: hardwareState, configurable: true, writable: true });
}
