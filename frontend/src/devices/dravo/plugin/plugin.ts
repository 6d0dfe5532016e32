/**
 * The Dravo family plugin: how the shell reaches the Dravo engine, attaches
 * a link, and which adapters, demo devices and service tools the family has.
 */
import { DeviceFamily, DeviceModel, getFamilyDescriptor } from '@/catalog';
import { cardDrawing } from '@/drawings';
import type { TypedFamilySemantics } from '@/models/semantics';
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

/** The Dravo models that write settings, checked against the family-neutral model types. */
const DRAVO_WRITING_MODELS = {
  createChannelGainModel: dravoChannelGain,
  createDelayModel: dravoDelay,
  createPhaseModel: dravoPhase,
  createChannelModel: dravoChannels,
  createGainModel: dravoGain,
  createRoutingModel: dravoRouting,
  createDeviceInfo: dravoDeviceInfo,
  createAnalogInputTypeModel: DRAVO_STATIC_ADAPTERS.createAnalogInputTypeModel,
  createXoverModel: DRAVO_STATIC_ADAPTERS.createXoverModel,
} satisfies TypedFamilySemantics<DravoDSP>;

export const DRAVO_SEMANTICS: FamilySemantics = {
  createEqChain: as(dravoEqChain),
  createTelemetry: as(dravoTelemetry),
  createPresetStore: as(dravoPresetStore),
  createDeviceBackup: as((e) => createDeviceBackup(e, dravoPresetStore(e))),
  createMeasurementTarget: as((e) => createDravoMeasurementTarget(e, { presetStore: () => dravoPresetStore(e) })),
  createHydrationStatus: as(dravoHydration),
  ...DRAVO_STATIC_ADAPTERS,
  ...Object.fromEntries(
    Object.entries(DRAVO_WRITING_MODELS).map(([name, make]) => [name, as(make as (e: DravoDSP) => unknown)]),
  ),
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
