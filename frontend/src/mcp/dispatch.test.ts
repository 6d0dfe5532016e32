import { describe, expect, it, vi } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { CALL_ERRORS } from './callControl';
import { DISPATCH_ERRORS, dispatchMcpTool, measurementTargetFor } from './dispatch';
import type { McpEnvironment } from './environment';
import { analyzerMeasurementTarget, noDeviceMeasurementTarget, type MeasurementTarget } from './measurementTarget';
import type { McpQzEngine, McpSessionEndpoint, McpToolContext, McpToolDefinition } from './types';

const schema = { type: 'object' as const, properties: {}, additionalProperties: false as const };

function recordingTool(name: string, extra: Partial<McpToolDefinition> = {}) {
  const calls: Array<{ args: unknown; ctx: McpToolContext }> = [];
  const tool: McpToolDefinition = {
    name,
    description: name,
    inputSchema: schema,
    handler: (args, ctx) => {
      calls.push({ args, ctx });
      return { ran: name };
    },
    ...extra,
  };
  return { tool, calls };
}

function engine(hardware: boolean): McpQzEngine {
  return { isHardwareConnected: () => hardware, getController: () => null };
}

const master = engine(false);
const qzLive = engine(true);
const dravoEngine = { dravo: true };

function deviceTarget(level: string): MeasurementTarget {
  return { ...noDeviceMeasurementTarget, measurement: { ...noDeviceMeasurementTarget.measurement, level } };
}
const qzTarget = deviceTarget('device');
const dravoTarget = deviceTarget('workspace');

function endpoint(family: DeviceFamily, connected: boolean, eng: unknown): McpSessionEndpoint {
  return {
    endpointId: 's1:device',
    sessionId: 's1',
    family,
    role: 'device',
    displayName: 'dev',
    connected,
    hydrated: connected,
    engine: eng,
  };
}

function env(focused: McpSessionEndpoint | null, withFactories = true): McpEnvironment {
  return {
    focusedEndpoint: () => focused,
    qzMasterEngine: () => master,
    familyModule: (family) => {
      if (!withFactories) return undefined;
      if (family === DeviceFamily.QZ) return { createMeasurementTarget: () => qzTarget };
      if (family === DeviceFamily.Dravo)
        return { createMeasurementTarget: (e) => (e === dravoEngine ? dravoTarget : null) };
      return {};
    },
    dravoEngine: () => dravoEngine,
    morvikEngine: () => null,
  };
}

const device = recordingTool('zuno_get_status');
const measurableFree = recordingTool('zuno_measure', { family: 'measurable', requiresConnection: false });
const measurableStrict = recordingTool('zuno_strict_measure', { family: 'measurable' });
const free = recordingTool('zuno_list_measurements', { requiresConnection: false });
const tools = [device.tool, measurableFree.tool, measurableStrict.tool, free.tool];

describe('dispatch', () => {
  it('refuses a name that is not in the registry', async () => {
    await expect(dispatchMcpTool(tools, 'zuno_nope', {}, env(null))).rejects.toThrow('unknown tool: zuno_nope');
  });

  const refusals: Array<[string, string, McpSessionEndpoint | null, string]> = [
    ['device tool, nothing focused', 'zuno_get_status', null, DISPATCH_ERRORS.noDevice],
    [
      'device tool, QZ never connected',
      'zuno_get_status',
      endpoint(DeviceFamily.QZ, false, master),
      DISPATCH_ERRORS.noDevice,
    ],
    [
      'device tool, QZ without hardware',
      'zuno_get_status',
      endpoint(DeviceFamily.QZ, true, master),
      DISPATCH_ERRORS.noDevice,
    ],
    [
      'device tool, Dravo focused',
      'zuno_get_status',
      endpoint(DeviceFamily.Dravo, true, dravoEngine),
      DISPATCH_ERRORS.otherFamily,
    ],
    [
      'device tool, Dravo not connected',
      'zuno_get_status',
      endpoint(DeviceFamily.Dravo, false, dravoEngine),
      DISPATCH_ERRORS.noDevice,
    ],
    ['strict measurable, nothing focused', 'zuno_strict_measure', null, DISPATCH_ERRORS.noDevice],
    [
      'strict measurable, Morvik without surface',
      'zuno_strict_measure',
      endpoint(DeviceFamily.Morvik, true, {}),
      DISPATCH_ERRORS.noSurface,
    ],
  ];
  it.each(refusals)('%s', async (_, name, focused, message) => {
    await expect(dispatchMcpTool(tools, name, {}, env(focused), false)).rejects.toThrow(new Error(message));
  });

  it('uses the exact family text', () => {
    expect(DISPATCH_ERRORS.otherFamily).toBe(
      'this AI/MCP tool is only available for ZUNO QZ devices — the connected device is a different family (Dravo/Morvik/Quella).',
    );
  });

  it('runs a device tool on a connected QZ with its engine and target, args defaulting to {}', async () => {
    device.calls.length = 0;
    const focused = endpoint(DeviceFamily.QZ, true, qzLive);
    await expect(dispatchMcpTool(tools, 'zuno_get_status', undefined, env(focused), false)).resolves.toEqual({
      ran: 'zuno_get_status',
    });
    expect(device.calls).toHaveLength(1);
    expect(device.calls[0].args).toEqual({});
    expect(device.calls[0].ctx.dsp).toBe(qzLive);
    expect(device.calls[0].ctx.target).toBe(qzTarget);
  });

  it('runs a measurable tool against the Dravo target with the master engine', async () => {
    measurableStrict.calls.length = 0;
    const focused = endpoint(DeviceFamily.Dravo, true, dravoEngine);
    await dispatchMcpTool(tools, 'zuno_strict_measure', { a: 1 }, env(focused), false);
    expect(measurableStrict.calls[0].args).toEqual({ a: 1 });
    expect(measurableStrict.calls[0].ctx.target).toBe(dravoTarget);
    expect(measurableStrict.calls[0].ctx.dsp).toBe(master);
  });

  it('runs a measurable tool with no device against the analyzer while it is open, else the placeholder', async () => {
    measurableFree.calls.length = 0;
    await dispatchMcpTool(tools, 'zuno_measure', {}, env(null), true);
    await dispatchMcpTool(tools, 'zuno_measure', {}, env(null), false);
    await dispatchMcpTool(tools, 'zuno_measure', {}, env(null, false), false);
    expect(measurableFree.calls.map((c) => c.ctx.target)).toEqual([
      analyzerMeasurementTarget,
      qzTarget, // the QZ family's target for the placeholder endpoint
      noDeviceMeasurementTarget,
    ]);
    expect(measurableFree.calls.every((c) => c.ctx.dsp === master)).toBe(true);
  });

  it('skips the checks for tools callable without a device', async () => {
    free.calls.length = 0;
    await dispatchMcpTool(tools, 'zuno_list_measurements', {}, env(endpoint(DeviceFamily.Quella, true, {})), false);
    expect(free.calls).toHaveLength(1);
    expect(free.calls[0].ctx.target).toBe(noDeviceMeasurementTarget);
  });

  it('passes on what the handler throws or resolves', async () => {
    const failing: McpToolDefinition = {
      name: 'zuno_fail',
      description: '',
      inputSchema: schema,
      requiresConnection: false,
      handler: () => {
        throw new Error("'channel' must be >= 0");
      },
    };
    const later: McpToolDefinition = { ...failing, name: 'zuno_later', handler: async () => 42 };
    await expect(dispatchMcpTool([failing], 'zuno_fail', {}, env(null))).rejects.toThrow("'channel' must be >= 0");
    await expect(dispatchMcpTool([later], 'zuno_later', {}, env(null))).resolves.toBe(42);
  });

  it('gives each family its own target for the focused engine', () => {
    const createMeasurementTarget = vi.fn(() => qzTarget);
    const e: McpEnvironment = { ...env(null), familyModule: () => ({ createMeasurementTarget }) };
    const focused = endpoint(DeviceFamily.QZ, true, qzLive);
    expect(measurementTargetFor(focused, e, false)).toBe(qzTarget);
    expect(createMeasurementTarget).toHaveBeenCalledWith(qzLive);
    expect(measurementTargetFor(focused, e, true)).toBe(analyzerMeasurementTarget);
  });
});

describe('the bounds of a call', () => {
  const slow: McpToolDefinition = {
    name: 'zuno_slow',
    description: 'slow',
    requiresConnection: false,
    inputSchema: schema,
    handler: (_args, ctx) =>
      new Promise((resolve) => {
        ctx.signal.addEventListener('abort', () => resolve('stopped'));
      }),
  };

  it('a cancel ends the call at once and the tool sees it', async () => {
    const controller = new AbortController();
    const pending = dispatchMcpTool([slow], 'zuno_slow', {}, env(null), false, { signal: controller.signal });
    controller.abort();
    await expect(pending).rejects.toThrow(CALL_ERRORS.cancelled);
  });

  it('a call that runs past its time limit ends with the limit text', async () => {
    vi.useFakeTimers();
    try {
      const pending = dispatchMcpTool([slow], 'zuno_slow', {}, env(null), false, { timeLimitMs: 180_000 });
      const outcome = pending.catch((error: Error) => error.message);
      await vi.advanceTimersByTimeAsync(180_000);
      expect(await outcome).toBe(CALL_ERRORS.timedOut(180_000));
    } finally {
      vi.useRealTimers();
    }
  });
});
