/**
 * Where the tool layer finds the window's sessions and device engines. The
 * application wires the real session registry, family plugins and engines in
 * at start-up; until then the window has no focused endpoint and an
 * unconnected master engine.
 */
import { DeviceFamily } from '@/catalog';
import type { MeasurementTarget } from './measurementTarget';
import type { McpQzEngine, McpSessionEndpoint } from './types';

/** The part of a family plugin the tools use. */
export interface McpFamilyModule {
  /** The family's measurement target for an engine, or nothing. */
  createMeasurementTarget?(engine: unknown): MeasurementTarget | null | undefined;
}

export interface McpEnvironment {
  /** The focused session endpoint, or null. */
  focusedEndpoint(): McpSessionEndpoint | null;
  /** The QZ master node's engine. */
  qzMasterEngine(): McpQzEngine;
  familyModule(family: DeviceFamily): McpFamilyModule | undefined;
  dravoEngine(): unknown;
  morvikEngine(): unknown;
}

/** The master engine's stand-in while no QZ family is registered. */
export const detachedQzEngine: McpQzEngine = Object.freeze({
  isHardwareConnected: () => false,
  getController: () => null,
});

const defaults: McpEnvironment = {
  focusedEndpoint: () => null,
  qzMasterEngine: () => detachedQzEngine,
  familyModule: () => undefined,
  dravoEngine: () => null,
  morvikEngine: () => null,
};

let current: McpEnvironment = { ...defaults };

export function mcpEnvironment(): McpEnvironment {
  return current;
}

/** Replaces parts of the environment; returns the function that restores the previous one. */
export function configureMcpEnvironment(parts: Partial<McpEnvironment>): () => void {
  const previous = current;
  current = { ...current, ...parts };
  return () => {
    current = previous;
  };
}

/** The endpoint used when nothing is focused: the master engine, not connected. */
export function placeholderQzEndpoint(env: McpEnvironment = current): McpSessionEndpoint {
  return {
    endpointId: 'offline:qz',
    sessionId: 'offline',
    family: DeviceFamily.QZ,
    role: 'device',
    displayName: 'Not connected',
    connected: false,
    hydrated: false,
    engine: env.qzMasterEngine(),
  };
}

export function isQzEndpoint(endpoint: McpSessionEndpoint | null | undefined): endpoint is McpSessionEndpoint {
  return !!endpoint && endpoint.family === DeviceFamily.QZ;
}
