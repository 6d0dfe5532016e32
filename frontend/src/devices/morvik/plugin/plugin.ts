/**
 * The Morvik family record for the family plugin registry: how a Morvik
 * link becomes a session, the demo devices, and the family models. Exported
 * only; registration happens where the application composes its families.
 */
import { DeviceFamily, getModelSpec, DeviceModel } from '@/catalog';
import { MORVIK_DEMO_DEVICES, demoVariantOf, morvikLight } from './light';
import type { LinkConnection } from '@/devices/connection';
import { speakerPlaces } from '@/models';
import {
  bindInspectorFields,
  defineFamilyPlugin,
  modelFor,
  type FamilyInspector,
  type FamilyPlugin,
  type FamilySemantics,
  type FamilySession,
  addEndpoint,
  openSession,
  closeSession,
} from '@/sessions';
import { MorvikController } from '../engine/controller';
import { morvikEngine, type MorvikDSP } from '../engine/morvikDsp';
import { isLinkCompleteUnanswered } from '../transport/transport';
import { MORVIK_HARDWARE_TESTS } from './hardwareTests';
import { RawRequestPanel } from './RawRequestPanel';
import { createMorvikChannelLinking } from './linking';
import { createMorvikMeasurementTarget } from './measurement';
import { morvikSemantics } from './semantics';

/** The family models: the editing models plus pair linking and the measurement target. */
export const MORVIK_SEMANTICS: FamilySemantics<MorvikDSP> = {
  ...morvikSemantics,
  createChannelLinking: (engine) => createMorvikChannelLinking(engine),
  createMeasurementTarget: (engine) => createMorvikMeasurementTarget(engine),
};

export { MORVIK_DEMO_DEVICES, demoVariantOf };

export const morvikSessionId = (handle: string): string => `morvik:${handle}`;

/** The session adapter: attaching the engine makes the session, detaching ends it. */
export function createMorvikSession(engine: MorvikDSP = morvikEngine): FamilySession {
  let sessionId: string | null = null;
  const end = async (): Promise<void> => {
    if (engine.state.connected || engine.getController()) engine.detach();
    if (sessionId) closeSession(sessionId);
    sessionId = null;
  };
  return {
    async attach(...args: unknown[]) {
      const [connection, handle, options] = args as [
        LinkConnection,
        string,
        { ssid?: string | null; networkName?: string | null } | undefined,
      ];
      const id = morvikSessionId(handle);
      openSession({ sessionId: id, family: DeviceFamily.Morvik, transport: 'wifi', handle, status: 'connecting' });
      sessionId = id;
      try {
        await engine.attachController(connection, options?.ssid ?? options?.networkName ?? null);
      } catch (error) {
        closeSession(id);
        sessionId = null;
        throw error;
      }
      addEndpoint(id, {
        role: 'device',
        displayName: DeviceModel[engine.state.model] ?? 'Morvik',
        connected: true,
        hydrated: true,
        engine,
      });
      return engine;
    },
    live: () => engine.state.connected,
    reset: end,
    detach: end,
    drop: end,
    abandonReconnect: end,
    suspendForReconnect: () => {},
    reconnectKeepsSession: () => false,
    refusedByGate: () => false,
    describe: () => `model=${DeviceModel[engine.state.model] ?? engine.state.model}`,
  };
}

export const morvikInspectorSpec: FamilyInspector<MorvikDSP> = Object.freeze({
  family: 'morvik',
  groups: [{ id: 'Device', labelKey: 'app.serviceConsole.group.device' }],
  slotCount: 0,
  channelCount: 0,
  ready: (engine: MorvikDSP) => engine.getController() !== null,
  fields: bindInspectorFields<MorvikDSP, MorvikController, object>(
    (engine) => engine.getController(),
    [
      {
        id: 'device.handshake',
        labelKey: 'app.serviceConsole.morvik.device.handshake.label',
        group: 'Device',
        display: 'object',
        descriptionKey: 'app.serviceConsole.morvik.device.handshake.description',
        read: (c: MorvikController) => c.handshake(),
      },
      {
        id: 'device.keepAlive',
        labelKey: 'app.serviceConsole.morvik.device.keepAlive.label',
        group: 'Device',
        display: 'object',
        descriptionKey: 'app.serviceConsole.morvik.device.keepAlive.description',
        read: (c: MorvikController) => c.keepAlive(),
      },
    ],
  ),
  rawCommand: { titleKey: 'app.serviceConsole.morvik.raw.title', panel: RawRequestPanel },
});

export const morvikPlugin: FamilyPlugin = defineFamilyPlugin<MorvikDSP>({
  ...morvikLight,
  engine: {
    current: () => morvikEngine,
    connectionEvents: ['connected', 'disconnected'],
    capabilityEvents: ['connected', 'disconnected', 'stateLoaded'],
    semantics: MORVIK_SEMANTICS,
    capabilities: (engine) => (engine.state.capabilities ?? getModelSpec(DeviceModel.Morvik_S2)).capabilities,
    featureEvidence: (engine) => ({
      family: DeviceFamily.Morvik,
      firmwareVersion: engine.state.firmware || null,
      protocolRevision: null,
      deviceFlags: new Set<string>(),
      flagsEnumerated: false,
      probedMissing: new Set<string>(),
    }),
    hydrationStatus: (engine) => modelFor(DeviceFamily.Morvik, engine, 'createHydrationStatus'),
  },
  connection: {
    session: createMorvikSession(),
    ...morvikLight.connection,
    createController: (connection) => new MorvikController(connection),
    connectErrorText: (error) => (isLinkCompleteUnanswered(error) ? { key: 'morvik.connect.unanswered' } : null),
  },
  compact: {
    unansweredTexts: {
      message: { key: 'mobile.launcher.err.morvikTaken' },
      hint: { key: 'mobile.launcher.err.morvikTakenHint' },
    },
    app: () => import('../compact/MorvikCompactApp'),
    speakerPlaces,
  },
  serviceTools: {
    inspector: morvikInspectorSpec,
    debugTools: [
      {
        id: 'morvik-hw-test',
        labelKey: 'app.serviceTools.tool.hwTest.label',
        descriptionKey: 'app.serviceTools.tool.hwTest.morvik',
        destructive: false,
        route: '/debug/hw-test?family=morvik',
        glyph: 'H',
        keywords: ['hardware', 'hw', 'morvik', 'protocol', 'wifi', 'tcp', 'encoder', 'codec', 'wire'],
      },
    ],
    hardwareTests: MORVIK_HARDWARE_TESTS,
  },
});
