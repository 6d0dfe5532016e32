/**
 * The tool layer's view of this window: the active endpoint of the session
 * registry and the engines and measurement targets the registered family
 * plugins offer. Installed once at start-up, before the tool bridge starts.
 */
import { DeviceFamily } from '@/catalog';
import { findFamilyPlugin, modelFor, type FamilyEngine, getActiveEndpoint } from '@/sessions';
import { configureMcpEnvironment, detachedQzEngine, type McpEnvironment } from './environment';
import type { MeasurementTarget } from './measurementTarget';
import type { McpQzEngine, McpSessionEndpoint } from './types';

function familyEngine(family: DeviceFamily): FamilyEngine | null {
  return findFamilyPlugin(family)?.engine.current() ?? null;
}

/** The environment built on the session registry and the family plugins. */
export function sessionMcpEnvironment(): Partial<McpEnvironment> {
  return {
    focusedEndpoint(): McpSessionEndpoint | null {
      const endpoint = getActiveEndpoint();
      if (!endpoint) return null;
      const { endpointId, sessionId, family, role, displayName, connected, hydrated, engine } = endpoint;
      return { endpointId, sessionId, family, role, displayName, connected, hydrated, engine };
    },
    qzMasterEngine: () => (familyEngine(DeviceFamily.QZ) as McpQzEngine | null) ?? detachedQzEngine,
    familyModule(family) {
      if (!findFamilyPlugin(family)?.engine.semantics.createMeasurementTarget) return undefined;
      return {
        createMeasurementTarget: (engine) =>
          modelFor(family, engine as FamilyEngine | null, 'createMeasurementTarget') as MeasurementTarget | null,
      };
    },
    dravoEngine: () => familyEngine(DeviceFamily.Dravo),
    morvikEngine: () => familyEngine(DeviceFamily.Morvik),
  };
}

let installed: (() => void) | null = null;

/** Connects the tool layer to the window's sessions (once); returns the function that disconnects it. */
export function installSessionMcpEnvironment(): () => void {
  if (!installed) {
    const restore = configureMcpEnvironment(sessionMcpEnvironment());
    installed = () => {
      installed = null;
      restore();
    };
  }
  return installed;
}
