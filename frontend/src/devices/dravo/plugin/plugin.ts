/**
 * The Dravo family plugin: how the shell reaches the Dravo engine, attaches
 * a link, and which adapters, demo devices and service tools the family has.
 */
import { DeviceFamily, DeviceModel, getFamilyDescriptor } from '@/catalog';
import { cardDrawing } from '@/drawings';
import { dravoDrawingId } from './drawings';
import { defineFamilyPlugin, type FamilyPlugin, type FamilySemantics } from '@/sessions/familyPlugins';
import type { LinkConnection } from '@/devices/connection';
import { DravoController } from '../controller/controller';
import { dravoEngine, type DravoDSP } from '../engine/engine';
import { dravoSession } from '../engine/session';
import { probeSerial } from '../transport/probe';
import { identifyDravo } from '../controller/identify';
import {
  DRAVO_STATIC_ADAPTERS,
  dravoChannelGain,
  dravoChannels,
  dravoDelay,
  dravoDeviceInfo,
  dravoEqChain,
  dravoGain,
  dravoHydration,
  dravoPhase,
  dravoRouting,
  dravoTelemetry,
} from '../adapters';
import { dravoPresetStore } from '../presets/presetStore';
import { createDeviceBackup } from '../presets/slotBackup';
import { createDravoMeasurementTarget } from '../measurement/dravoTarget';
import RawRegisterPanel from '../pages/RawRegisterPanel';
import { DRAVO_HARDWARE_TESTS, DRAVO_INSPECTOR_SPEC } from './inspector';

export { dravoPresetStore };

const as = (fn: (e: DravoDSP) => unknown) => (engine: unknown) => fn(engine as DravoDSP);

export const DRAVO_SEMANTICS: FamilySemantics = {
  createEqChain: as(dravoEqChain),
  createChannelGainModel: as(dravoChannelGain),
  createDelayModel: as(dravoDelay),
  createPhaseModel: as(dravoPhase),
  createChannelModel: as(dravoChannels),
  createGainModel: as(dravoGain),
  createRoutingModel: as(dravoRouting),
  createTelemetry: as(dravoTelemetry),
  createPresetStore: as(dravoPresetStore),
  createDeviceBackup: as((e) => createDeviceBackup(e, dravoPresetStore(e))),
  createMeasurementTarget: as((e) => createDravoMeasurementTarget(e, { presetStore: () => dravoPresetStore(e) })),
  createDeviceInfo: as(dravoDeviceInfo),
  createHydrationStatus: as(dravoHydration),
  ...DRAVO_STATIC_ADAPTERS,
};

const descriptor = getFamilyDescriptor(DeviceFamily.Dravo);

export const DRAVO_DEMO_CARDS = Object.freeze([
  {
    id: 'volak6',
    family: DeviceFamily.Dravo,
    label: 'ZUNO VOLA K6',
    inputs: 6,
    outputs: 8,
    badge: 'USB',
    badgeColor: descriptor.color,
    drawing: cardDrawing(dravoDrawingId(DeviceModel.Dravo_VOLAK6_V41)),
    connect: { dravoType: 'VOLAK6' },
    devOnly: true,
  },
]);

export const dravoPlugin: FamilyPlugin = defineFamilyPlugin({
  key: DeviceFamily.Dravo,
  descriptor,
  engine: () => dravoEngine,
  connectionEvents: ['connected'],
  capabilityEvents: ['connected', 'stateLoaded', 'hydrating'],
  semantics: DRAVO_SEMANTICS,
  rtaPage: () => import('@/pages/rta/ModelRtaPage'),
  createController: (link) => new DravoController(link as LinkConnection),
  capabilities: (engine) => (engine as DravoDSP).state.capabilities,
  featureEvidence: (engine) => {
    const s = (engine as DravoDSP).state;
    const f = s.runtimeFeatures;
    return {
      family: DeviceFamily.Dravo,
      firmwareVersion: s.firmware || null,
      protocolRevision: null,
      deviceFlags: new Set([...(f?.featureKeys ?? []), ...(f?.paneKeys ?? [])]),
      flagsEnumerated: f !== null,
    };
  },
  hydrationStatus: (engine) => dravoHydration(engine as DravoDSP),
  inspectorSpec: {
    ...DRAVO_INSPECTOR_SPEC,
    rawCommand: { title: 'Raw register (Dravo ASCII)', panel: RawRegisterPanel },
  },
  hardwareTests: DRAVO_HARDWARE_TESTS,
  demoDevices: DRAVO_DEMO_CARDS,
  demoOptionKeys: ['dravoType'],
  createDemoLink: async (card?: unknown) => {
    const { createDemoDravoConnection } = await import('../sim/demoDravoConnection');
    const c = (card ?? {}) as { dravoType?: string; connect?: { dravoType?: string } };
    return createDemoDravoConnection(c.dravoType ?? c.connect?.dravoType ?? 'K4TXE3');
  },
  probeSerial: (link: unknown, options?: unknown) =>
    probeSerial(link as LinkConnection, (options ?? {}) as Parameters<typeof probeSerial>[1]),
  identifySerial: (link: unknown) => identifyDravo(link as LinkConnection),
  pages: () => import('../pages/DravoRoutes'),
  session: {
    attach: (link: unknown, handle: unknown) => dravoSession.attachLink(link as LinkConnection, String(handle)),
    live: () => dravoSession.isLive(),
    reset: () => dravoSession.detach(),
    detach: () => dravoSession.detach(),
    drop: () => dravoSession.detach(),
    abandonReconnect: () => dravoSession.detach(),
    suspendForReconnect: () => undefined,
    reconnectKeepsSession: () => false,
    refusedByGate: () => false,
    describe: () => dravoSession.describe(),
  },
});
