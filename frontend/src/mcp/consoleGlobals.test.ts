import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { installMcpConsoleGlobals } from './consoleGlobals';
import { configureMcpEnvironment } from './environment';
import type { McpDspController, McpQzEngine } from './types';

function engineWith(controller: McpDspController | null): McpQzEngine {
  return { isHardwareConnected: () => controller !== null, getController: () => controller };
}

describe('console globals', () => {
  let restore: (() => void) | null = null;
  afterEach(() => {
    restore?.();
    restore = null;
    vi.restoreAllMocks();
  });

  it('reach the engines and report through the focused controller', async () => {
    const master = engineWith(null);
    const setSystemMute = vi.fn(async () => undefined);
    const focused = engineWith({ setSystemMute, getMasterVolume: async () => 100 });
    const dravo = { family: 'dravo' };
    let focus: McpQzEngine | null = null;
    restore = configureMcpEnvironment({
      qzMasterEngine: () => master,
      dravoEngine: () => dravo,
      focusedEndpoint: () =>
        focus && {
          endpointId: 's:device',
          sessionId: 's',
          family: DeviceFamily.QZ,
          role: 'device',
          displayName: 'QZ',
          connected: true,
          hydrated: true,
          engine: focus,
        },
    });
    const globals: Record<string, unknown> & {
      __systemMute?: (on: boolean) => Promise<void>;
      __hwState?: () => Promise<void>;
    } = {};
    installMcpConsoleGlobals(globals);
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);

    expect(globals.__dsp).toBe(master);
    expect(globals.__qzRootDsp).toBe(master);
    expect(globals.__dravoDsp).toBe(dravo);
    expect(globals.__morvikDsp).toBeNull();
    await globals.__systemMute?.(true);
    await globals.__hwState?.();
    expect(error.mock.calls).toEqual([['Not connected'], ['Not connected']]);

    focus = focused;
    expect(globals.__dsp).toBe(focused);
    await globals.__systemMute?.(true);
    await globals.__hwState?.();
    expect(setSystemMute).toHaveBeenCalledWith(true);
    expect(log.mock.calls).toEqual([['System Mute → true'], ['Master Volume raw=100 (-10 dB)']]);
  });
});
