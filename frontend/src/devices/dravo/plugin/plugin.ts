/**
 * The Dravo family plugin: how the shell reaches the Dravo engine, attaches
 * a link, and which adapters, demo devices and service tools the family has.
 */
import { DeviceFamily } from '@/catalog';
import type { SemanticFactoryName, SemanticModels } from '@/models';
import { DRAVO_DEMO_CARDS, dravoLight } from './light';
import {
  bindInspectorFields,
  defineFamilyPlugin,
  type FamilyInspector,
  type FamilyPlugin,
  type FamilySemantics,
  type FamilySession,
} from '@/sessions';
import { DravoController } from '../controller/controller';
import { dravoEngine, type DravoDSP } from '../engine/engine';
import { dravoSession } from '../engine/session';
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

/**
 * A Dravo model whose shape differs from the family-neutral type where the
 * pages read it through Dravo code: the EQ's master scope, Dravo preset
 * files, the backup's cancel signal, telemetry without current sense, the
 * loading text given as a plain label.
 */
const dravoShaped = <K extends SemanticFactoryName>(make: (engine: DravoDSP) => object) =>
  make as (engine: DravoDSP) => SemanticModels[K];

const dravoHydrationStatus = dravoShaped<'createHydrationStatus'>(dravoHydration);

/** The Dravo models, checked against the family-neutral model types where their shapes agree. */
export const DRAVO_SEMANTICS: FamilySemantics<DravoDSP> = {
  createEqChain: dravoShaped<'createEqChain'>(dravoEqChain),
  createTelemetry: dravoShaped<'createTelemetry'>(dravoTelemetry),
  createPresetStore: dravoShaped<'createPresetStore'>(dravoPresetStore),
  createDeviceBackup: dravoShaped<'createDeviceBackup'>((e) => createDeviceBackup(e, dravoPresetStore(e))),
  createMeasurementTarget: (e) => createDravoMeasurementTarget(e, { presetStore: () => dravoPresetStore(e) }),
  createHydrationStatus: dravoHydrationStatus,
  ...DRAVO_STATIC_ADAPTERS,
  createDeviceSettings: dravoShaped<'createDeviceSettings'>(DRAVO_STATIC_ADAPTERS.createDeviceSettings),
  createChannelGainModel: dravoChannelGain,
  createDelayModel: dravoDelay,
  createPhaseModel: dravoPhase,
  createChannelModel: dravoChannels,
  createGainModel: dravoGain,
  createRoutingModel: dravoRouting,
  createDeviceInfo: dravoDeviceInfo,
};

export { DRAVO_DEMO_CARDS };

/** The register inspector with the raw register panel. */
export const DRAVO_SERVICE_INSPECTOR: FamilyInspector<DravoDSP> = {
  ...DRAVO_INSPECTOR_SPEC,
  ready: (engine) => engine.getController() !== null,
  fields: bindInspectorFields((engine: DravoDSP) => engine.getController(), DRAVO_INSPECTOR_SPEC.fields),
  rawCommand: { titleKey: 'app.dravo.raw.title', panel: RawRegisterPanel },
};

const dravoSessionHooks: FamilySession = {
  attach: (link, handle) => dravoSession.attachLink(link, handle),
  live: () => dravoSession.isLive(),
  reset: () => dravoSession.detach(),
  detach: () => dravoSession.detach(),
  drop: () => dravoSession.detach(),
  abandonReconnect: () => dravoSession.detach(),
  suspendForReconnect: () => undefined,
  reconnectKeepsSession: () => false,
  refusedByGate: () => false,
  describe: () => dravoSession.describe(),
};

export const dravoPlugin: FamilyPlugin = defineFamilyPlugin<DravoDSP>({
  ...dravoLight,
  engine: {
    current: () => dravoEngine,
    connectionEvents: ['connected'],
    capabilityEvents: ['connected', 'stateLoaded', 'hydrating'],
    semantics: DRAVO_SEMANTICS,
    capabilities: (engine) => engine.state.capabilities,
    featureEvidence: (engine) => {
      const s = engine.state;
      const f = s.runtimeFeatures;
      return {
        family: DeviceFamily.Dravo,
        firmwareVersion: s.firmware || null,
        protocolRevision: null,
        deviceFlags: new Set([...(f?.featureKeys ?? []), ...(f?.paneKeys ?? [])]),
        flagsEnumerated: f !== null,
        probedMissing: new Set<string>(),
      };
    },
    hydrationStatus: dravoHydrationStatus,
  },
  connection: {
    session: dravoSessionHooks,
    ...dravoLight.connection,
    createController: (link) => new DravoController(link),
  },
  measurement: {
    ...dravoLight.measurement,
    panelTarget: (engine) => engine,
  },
  compact: {
    preview: {
      titleKey: 'mobile.dravo.title',
      pageNameGroup: 'mobile.dravo.wip',
      pageNoteKey: 'mobile.dravo.wipBody',
      texts: {
        capabilities: 'mobile.dravo.capabilities',
        outputChannels: 'mobile.dravo.outputChannels',
        analogInputs: 'mobile.dravo.analogInputs',
        digitalInputs: 'mobile.dravo.digitalInputs',
        biquadsPerOutput: 'mobile.dravo.biquadsPerOutput',
        homeNote: 'mobile.dravo.previewHomeNote',
        aboutNote: 'mobile.dravo.previewAboutNote',
        backToHome: 'mobile.dravo.backToHome',
      },
    },
  },
  serviceTools: {
    inspector: DRAVO_SERVICE_INSPECTOR,
    debugTools: [
      {
        id: 'dravo-hw-test',
        labelKey: 'app.serviceTools.tool.hwTest.label',
        descriptionKey: 'app.serviceTools.tool.hwTest.dravo',
        destructive: false,
        route: '/debug/hw-test?family=dravo',
        glyph: 'H',
        keywords: [
          'hardware',
          'hw',
          'dravo',
          'volak6',
          'protocol',
          'serial',
          'transport',
          'codec',
          'ascii',
          'register',
        ],
      },
    ],
    hardwareTests: DRAVO_HARDWARE_TESTS,
  },
});
