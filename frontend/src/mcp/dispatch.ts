/** Running one tool: the connection and family checks, the target and the engine it gets. */
import { boundCall, MCP_CALL_TIME_LIMIT_MS, untilAborted } from './callControl';
import { isQzEndpoint, mcpEnvironment, placeholderQzEndpoint, type McpEnvironment } from './environment';
import {
  analyzerMeasurementTarget,
  analyzerWorkspaceSwitch,
  noDeviceMeasurementTarget,
  type MeasurementTarget,
} from './measurementTarget';
import { mcpToolRegistry } from './registry';
import type { McpQzEngine, McpSessionEndpoint, McpToolArgs, McpToolContext, McpToolDefinition } from './types';

export const DISPATCH_ERRORS = Object.freeze({
  unknownTool: (name: string) => `unknown tool: ${name}`,
  noSurface: 'the connected device offers no measurement surface',
  noDevice: 'no device connected',
  otherFamily:
    'this AI/MCP tool is only available for ZUNO QZ devices \u2014 the connected device is a different family (Dravo/Morvik/Quella).',
});

/** The target a tool would get now for this endpoint. */
export function measurementTargetFor(
  endpoint: McpSessionEndpoint | null,
  env: McpEnvironment = mcpEnvironment(),
  analyzerActive: boolean = analyzerWorkspaceSwitch.get(),
): MeasurementTarget {
  if (analyzerActive) return analyzerMeasurementTarget;
  const subject = endpoint ?? placeholderQzEndpoint(env);
  const factory = env.familyModule(subject.family)?.createMeasurementTarget;
  return (factory && factory(subject.engine)) || noDeviceMeasurementTarget;
}

/** The target that callMcpTool would use now. */
export function currentMeasurementTarget(): MeasurementTarget {
  return measurementTargetFor(mcpEnvironment().focusedEndpoint());
}

function hasHardware(engine: unknown): boolean {
  const candidate = engine as Partial<McpQzEngine> | null;
  return typeof candidate?.isHardwareConnected === 'function' && candidate.isHardwareConnected() === true;
}

/** How one call may be stopped: the assistant's cancel and the time limit. */
export interface McpCallControl {
  signal?: AbortSignal;
  timeLimitMs?: number;
}

/**
 * Runs a tool of `tools` by exact name in the given environment. The call
 * ends with an error as soon as it is cancelled or runs out of time; the
 * handler sees the same signal and stops its own work.
 */
export async function dispatchMcpTool(
  tools: readonly McpToolDefinition[],
  name: string,
  args: McpToolArgs | null | undefined,
  env: McpEnvironment = mcpEnvironment(),
  analyzerActive: boolean = analyzerWorkspaceSwitch.get(),
  control: McpCallControl = {},
): Promise<unknown> {
  const tool = tools.find((t) => t.name === name);
  if (!tool) throw new Error(DISPATCH_ERRORS.unknownTool(name));

  const endpoint = env.focusedEndpoint();
  const target = measurementTargetFor(endpoint, env, analyzerActive);

  if (tool.requiresConnection !== false) {
    if (tool.family === 'measurable') {
      if (!endpoint || !endpoint.connected || target.measurement.level === 'none') {
        throw new Error(endpoint?.connected ? DISPATCH_ERRORS.noSurface : DISPATCH_ERRORS.noDevice);
      }
    } else {
      if (endpoint?.connected && !isQzEndpoint(endpoint)) throw new Error(DISPATCH_ERRORS.otherFamily);
      if (!isQzEndpoint(endpoint) || !hasHardware(endpoint.engine)) throw new Error(DISPATCH_ERRORS.noDevice);
    }
  }

  const bounds = boundCall(control.signal, control.timeLimitMs ?? MCP_CALL_TIME_LIMIT_MS);
  const context: McpToolContext = {
    dsp: isQzEndpoint(endpoint) ? (endpoint.engine as McpQzEngine) : env.qzMasterEngine(),
    target,
    signal: bounds.signal,
  };
  try {
    return await untilAborted(
      Promise.resolve().then(() => tool.handler(args ?? {}, context)),
      bounds.signal,
    );
  } finally {
    bounds.dispose();
  }
}

/** Runs one tool of the registry; resolves to its value or rejects with its error. */
export function callMcpTool(name: string, args?: McpToolArgs | null, signal?: AbortSignal): Promise<unknown> {
  return dispatchMcpTool(mcpToolRegistry, name, args, undefined, undefined, { signal });
}
