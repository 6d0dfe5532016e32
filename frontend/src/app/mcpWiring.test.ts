/**
 * The tool layer as the application wires it at start-up: the real session
 * registry, the registered families and the demo QZ amplifier.
 */
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadAllFamilyPlugins } from '@/sessions';
import { composeFamilies } from './families';
import { DeviceFamily } from '@/catalog';
import { connectionController } from '@/desktop';
import { installSessionMcpEnvironment } from '@/mcp';
import { installMcpConsoleGlobals } from '@/mcp/consoleGlobals';
import { DISPATCH_ERRORS, callMcpTool, dispatchMcpTool } from '@/mcp/dispatch';
import { mcpToolRegistry } from '@/mcp/registry';
import type { McpQzEngine, McpToolContext, McpToolDefinition } from '@/mcp/types';
import { getActiveEndpoint } from '@/sessions';

composeFamilies();
// The pages and tools under test read every family's whole plugin.
await loadAllFamilyPlugins();

let uninstall: () => void = () => undefined;
beforeAll(() => {
  uninstall = installSessionMcpEnvironment();
});
afterAll(async () => {
  await connectionController.disconnectDevice?.().catch(() => undefined);
  uninstall();
});

/** A QZ tool that reports what the dispatcher handed it. */
const probe: McpToolDefinition = {
  name: 'zuno_wiring_probe',
  description: 'test probe',
  inputSchema: { type: 'object', properties: {}, additionalProperties: false },
  handler: (_args, ctx: McpToolContext) => ({
    dsp: ctx.dsp,
    level: ctx.target.measurement.level,
    connected: ctx.target.connected,
  }),
};
const tools = [...mcpToolRegistry, probe];

describe('tool layer wired to the window', () => {
  it('answers "no device connected" before a device, then works on the connected demo amplifier', async () => {
    await expect(dispatchMcpTool(tools, probe.name, {})).rejects.toThrow(DISPATCH_ERRORS.noDevice);
    const needDevice = mcpToolRegistry.filter((t) => t.requiresConnection !== false);
    expect(needDevice.length).toBeGreaterThan(30);
    for (const tool of needDevice) {
      await expect(callMcpTool(tool.name, {}), tool.name).rejects.toThrow(DISPATCH_ERRORS.noDevice);
    }
    // Tools that need no device answer without one.
    await expect(callMcpTool('zuno_get_status', {})).resolves.toEqual({ connected: false });
    await expect(callMcpTool('zuno_list_snapshots', {})).resolves.toEqual({ snapshots: [] });

    await connectionController.connectDemo(DeviceFamily.QZ, { qzModel: 'qz_grand' });
    const endpoint = getActiveEndpoint();
    expect(endpoint?.family).toBe(DeviceFamily.QZ);
    expect(endpoint?.connected).toBe(true);

    const seen = (await dispatchMcpTool(tools, probe.name, {})) as { dsp: unknown; level: string; connected: boolean };
    expect(seen.dsp).toBe(endpoint?.engine);
    expect(seen.level).not.toBe('none');
    expect(seen.connected).toBe(true);
    await expect(callMcpTool('zuno_no_such_tool', {})).rejects.toThrow(
      DISPATCH_ERRORS.unknownTool('zuno_no_such_tool'),
    );
  });

  it('gives the developer console the connected engine and its controller', async () => {
    const globals = {} as { __dsp?: unknown; __qzRootDsp: McpQzEngine; __hwState(): Promise<void> };
    installMcpConsoleGlobals(globals);
    expect(globals.__dsp).toBe(getActiveEndpoint()?.engine);
    expect(globals.__qzRootDsp.isHardwareConnected()).toBe(true);
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    await globals.__hwState();
    const line = log.mock.calls.map((c) => String(c[0])).find((l) => l.startsWith('Master Volume raw='));
    expect(line).toMatch(/^Master Volume raw=\d+ \(-?\d+(\.5)? dB\)$/);
    log.mockRestore();
  });
});
