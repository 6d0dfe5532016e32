/**
 * The QZ family plugin: how the shell reaches the QZ engine, attaches a
 * link, tears it down, and which models, demo devices and service tools the
 * family offers.
 */
import { DeviceFamily, DeviceModel, getModelSpec, type ModelCapabilities, deviceFlagsFromFeatures } from '@/catalog';
import { missingFeatures, type FeatureEvidence } from '@/dsp';
import {
  bindInspectorFields,
  defineFamilyPlugin,
  modelFor,
  type FamilyInspector,
  type FamilyNoticeSources,
  type FamilyPlugin,
  type FamilySemantics,
  type FamilySession,
} from '@/sessions';
import type { GainModel, PresetStoreModel } from '@/models';
import type { LinkConnection } from '@/devices/connection';
import type { DSP, FirmwareGate } from '@/devices/zuno/qz/dspEngine/dsp';
import { qzMasterEngine, qzSlaveEngines } from '@/devices/zuno/qz/controller/nodeRegistry';
import { QZDSPController } from '@/devices/zuno/qz/controller/qzController';
import { qzSession, type QzConnectionType } from '@/devices/zuno/qz/controller/qzSession';
import { createChainGainModel, createChainPresetStore, registryChainEngines } from './chainModels';
import { qzLight } from './light';
import { QZ_HARDWARE_TESTS } from './hardwareTests';
import {
  BackupRestoreToolPage,
  FactoryTestToolPage,
  ProtocolSuiteToolPage,
  withStressPanel,
} from '@/devices/zuno/qz/service/servicePanels';
import { QZ_INSPECTOR_SPEC, qzInspectorClient } from './inspector';
import { RawCommandPanel } from './RawCommandPanel';
import { qzCaptureDsp } from '@/devices/zuno/qz/measurement/qzCaptureDsp';
import { qzConnectionKey, qzParameterRtaContext } from '@/devices/zuno/qz/inputTools/outputAutoEq';
import { QzTuningWritePort } from '@/devices/zuno/qz/tuning/qzWritePort';
import { QZ_SEMANTICS_TABLE } from '@/devices/zuno/qz/semantics';
import { busyProgress, subscribeBusyProgress } from '@/devices/zuno/qz/dspEngine/busyProgress';
import {
  clearDroppedBridgePairs,
  droppedBridgePairNotices,
  subscribeDroppedBridgePairs,
} from '@/devices/zuno/qz/dspEngine/pairs';
import { heldBackUnmutes, subscribeHeldBackUnmutes } from '@/devices/zuno/qz/dspEngine/systemMute';
import { chainSlaveDropText, type SlaveDropNotice } from '@/devices/zuno/qz/controller/dropNotices';
import { QZ_FEATURE_GATES, QZ_SINGLE_DEVICE_NODES } from '@/devices/zuno/qz/protocol/featureGates';
import { qzFirmwareTooNewMessage } from '@/devices/zuno/qz/firmware/gate';
import { unitKey } from '@/devices/zuno/qz/pages/chain/outputKeys';
import { speakerPlaces } from '@/models';
import { ProtocolService } from '@/devices/zuno/qz/transport/protocolService';
import { createBleReliableTransfer } from '@/devices/zuno/qz/transport/bleReliable';
import { cardDrawing } from '@/drawings';
import { qzDrawingId } from './drawings';
import { probeQzChainFirmware } from './chainFirmwareProbe';
import { stableFirmwareVersion } from '@/firmware';
import {
  QZ_LIVE_EVENTS,
  qzClippingOutputs,
  qzFactoryReset,
  qzFirmwareNotice,
  qzKeptDelays,
  qzPeerHosts,
} from './compactReadings';
import { qzA2bSends, qzActiveSpeakerGroups, qzChainNodes } from './compactSends';
import { qzApplyParallel, qzParallelPairs } from './compactParallel';

export const QZ_SEMANTICS: FamilySemantics<DSP> = QZ_SEMANTICS_TABLE;

/** The capability record of a model nobody knows: every flag false, every count 0. */
export function emptyCapabilities(): ModelCapabilities {
  const template = getModelSpec(DeviceModel.QZ_GRAND, DeviceFamily.QZ).capabilities;
  const empty: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(template)) empty[key] = typeof value === 'number' ? 0 : false;
  return empty as unknown as ModelCapabilities;
}

export function qzCapabilities(engine: DSP): ModelCapabilities {
  const model = engine.getState().model;
  return model === DeviceModel.Unknown ? emptyCapabilities() : getModelSpec(model, DeviceFamily.QZ).capabilities;
}

export function qzFeatureEvidence(engine: DSP): FeatureEvidence {
  const s = engine.getState();
  return {
    family: DeviceFamily.QZ,
    firmwareVersion: s.firmware || null,
    protocolRevision: s.protocolVersion,
    deviceFlags: deviceFlagsFromFeatures(s.firmwareFeatures),
    flagsEnumerated: !!s.firmware,
    probedMissing: missingFeatures(DeviceFamily.QZ, s.nodeId),
  };
}

/** Handles of links borrowed from another window through the link bridge. */
export const LINKED_HANDLE_PREFIX = 'linked:';

/** How the connection flows attach a link. */
export interface QzAttachOptions {
  kind?: string;
  mode?: 'fresh' | 'resync' | 'quick-reconnect';
  checkFirmware?: FirmwareGate;
}

export async function attachQzLink(
  connection: LinkConnection,
  handle: string,
  options: QzAttachOptions = {},
): Promise<QZDSPController> {
  const type: QzConnectionType = options.kind === 'bluetooth' ? 'bluetooth' : 'serial';
  // The amplifier keeps one reliable Bluetooth session per link: only the
  // window that holds the link negotiates it. A window that borrows the link
  // through the bridge sends plain frames in its own sequence range, so its
  // capability query can never replace the owner's session nonce.
  const borrowed = handle.startsWith(LINKED_HANDLE_PREFIX);
  const controller = QZDSPController.forConnection(
    connection,
    undefined,
    borrowed ? {} : { createReliableTransfer: createBleReliableTransfer },
  );
  try {
    await qzSession.attach(controller, handle, type, (options.mode ?? 'fresh') !== 'fresh', options.checkFirmware);
    return controller;
  } catch (error) {
    controller.destroy();
    throw error;
  }
}

const qzSessionHooks: FamilySession = {
  attach: (connection, handle, options) => attachQzLink(connection, handle, options ?? {}),
  live: () => qzSession.isLive(),
  reset: () => qzSession.reset(),
  detach: () => qzSession.disconnect(),
  drop: () => {
    if (qzSession.isLive()) qzSession.disconnect({ destroyTransport: false, emitDisconnected: true });
  },
  suspendForReconnect: () => {
    if (qzSession.isLive())
      qzSession.disconnect({ destroyTransport: false, emitDisconnected: false, keepSession: true });
  },
  abandonReconnect: () => {
    qzSession.endSession();
    qzMasterEngine().emitDisconnected();
  },
  reconnectKeepsSession: () => true,
  refusedByGate: () => qzSession.isRefusedByGate(),
  beforeDisconnect: () => qzSession.releaseMicsBeforeDisconnect(),
  watchLoss: () => qzSession.watchLinkLoss(),
  describe: () => qzSession.describe(),
  lastRefusal: () => qzSession.lastFirmwareRefusal(),
};

/** The engine's stores of background failures, for the generic notices and the loading overlay. */
const qzNoticeSources: FamilyNoticeSources = {
  busyProgress: { get: busyProgress, subscribe: subscribeBusyProgress },
  heldBackUnmutes: { get: heldBackUnmutes, subscribe: subscribeHeldBackUnmutes },
  droppedPairs: {
    get: droppedBridgePairNotices,
    subscribe: subscribeDroppedBridgePairs,
    clear: clearDroppedBridgePairs,
  },
  chainDrops: {
    get: () => qzSession.notices.list(),
    subscribe: (listener) => qzSession.notices.subscribe(listener),
    text: (notice) => chainSlaveDropText(notice as SlaveDropNotice),
    dismissAll: () => qzSession.notices.dismissAll(),
  },
};

let chainGain: GainModel | undefined;
let chainPresets: PresetStoreModel | undefined;

/** The register inspector with the raw command panel. */
export const QZ_SERVICE_INSPECTOR: FamilyInspector<DSP> = {
  ...QZ_INSPECTOR_SPEC,
  ready: (engine) => qzInspectorClient(engine) !== null,
  fields: bindInspectorFields((engine: DSP) => qzInspectorClient(engine), QZ_INSPECTOR_SPEC.fields),
  rawCommand: { titleKey: QZ_INSPECTOR_SPEC.rawCommand.titleKey, panel: RawCommandPanel },
};
const chainEngines = registryChainEngines(qzMasterEngine);

const qzChain = {
  get gainModel(): GainModel | undefined {
    chainGain ??= createChainGainModel(chainEngines, (e) => modelFor(DeviceFamily.QZ, e, 'createGainModel')!);
    return chainGain;
  },
  get presetStore(): PresetStoreModel | undefined {
    chainPresets ??= createChainPresetStore(chainEngines, (e) => modelFor(DeviceFamily.QZ, e, 'createPresetStore')!);
    return chainPresets;
  },
};

export const qzPlugin: FamilyPlugin = defineFamilyPlugin<DSP>({
  ...qzLight,
  engine: {
    current: qzMasterEngine,
    connectionEvents: ['connected'],
    capabilityEvents: ['status', 'stateLoaded', 'connected'],
    featureGates: Object.values(QZ_FEATURE_GATES),
    singleDeviceNodes: QZ_SINGLE_DEVICE_NODES,
    semantics: QZ_SEMANTICS,
    capabilities: qzCapabilities,
    featureEvidence: qzFeatureEvidence,
    hydrationStatus: (engine) => modelFor(DeviceFamily.QZ, engine, 'createHydrationStatus'),
    unitKey,
    eqHistory: (engine) => ({
      partner: (kind, channel) => engine.eqLinkPartner(kind, channel),
      onPairCopied: (listener) => engine.on('pairEqCopied', listener),
      onPairCopyReverted: (listener) => engine.on('pairEqCopyReverted', listener),
    }),
    chain: qzChain,
  },
  connection: {
    session: qzSessionHooks,
    createController: (connection) => QZDSPController.forConnection(connection),
    ...qzLight.connection,
    lending: { limitSeqRange: (range) => ProtocolService.configureSeqRange(range) },
  },
  firmware: {
    ...qzLight.firmware,
    refusals: {
      last: () => qzSession.lastFirmwareRefusal(),
      subscribeLate: (listener) => qzSession.subscribeLateRefusals(listener),
    },
    waivedGate: (firmwareVersion) => qzFirmwareTooNewMessage(firmwareVersion),
    probeChain: (link, bluetooth) => probeQzChainFirmware(link, bluetooth, (model) => stableFirmwareVersion(model)),
  },
  compact: {
    tabBar: true,
    relativeMasterDial: true,
    telemetry: true,
    needsSetup: (engine) => !!(engine as DSP).getState().needsSetup,
    drawingOf: (engine) => cardDrawing(qzDrawingId((engine as DSP).getState().model)),
    liveEvents: QZ_LIVE_EVENTS,
    peerHosts: (engine) => qzPeerHosts(engine as DSP),
    clippingOutputs: (engine) => qzClippingOutputs(engine as DSP),
    firmwareNotice: qzFirmwareNotice,
    keptDelays: qzKeptDelays,
    factoryReset: (engine) => qzFactoryReset(engine as DSP),
    speakerPlaces,
    inputCalibration: () => import('@/devices/zuno/qz/inputTools/CompactInputCalibration'),
    a2bSends: qzA2bSends,
    activeSpeakerGroups: (engine) => qzActiveSpeakerGroups(engine as DSP),
    chainNodes: qzChainNodes,
    parallel: {
      pairs: (engine) => qzParallelPairs(engine as DSP),
      apply: (engine, plan) => qzApplyParallel(engine as DSP, plan),
    },
    pages: {
      sourceDetect: () => import('@/devices/zuno/qz/compact/SourceDetectPage'),
      bluetooth: () => import('@/devices/zuno/qz/compact/BluetoothPage'),
      wizard: () => import('@/devices/zuno/qz/compact/wizard/WizardPage'),
      remote: () => import('@/devices/zuno/qz/compact/RcPanelPage'),
      displayUpdate: () => import('@/devices/zuno/qz/compact/CompactDisplayUpdatePage'),
      debugLog: () => import('@/devices/zuno/qz/compact/DevConsolePage'),
      usbFirmwareUpdate: () => import('@/devices/zuno/qz/compact/mcu/QzMcuUpdatePage'),
    },
    remotePanelConnected: (engine) => (engine as DSP).getState().rc.connected,
  },
  measurement: {
    ...qzLight.measurement,
    captureDsp: qzCaptureDsp,
    tuningPort: (engine) => new QzTuningWritePort(engine),
    parameterRtaKeys: (engine) =>
      engine.connected ? { context: qzParameterRtaContext(engine), connection: qzConnectionKey(engine) } : null,
    panelTarget: (engine) => engine,
  },
  serviceTools: {
    inspector: QZ_SERVICE_INSPECTOR,
    hardwareTests: withStressPanel(QZ_HARDWARE_TESTS),
    debugTools: [
      {
        id: 'inspector',
        labelKey: 'app.serviceTools.tool.inspector.label',
        descriptionKey: 'app.serviceTools.tool.inspector.description',
        destructive: false,
        route: '/debug/inspector',
        glyph: '⌖',
        keywords: ['register', 'read', 'write', 'raw', 'field', 'poke', 'peek', 'demo'],
      },
      {
        id: 'protocol-tests',
        labelKey: 'app.serviceTools.tool.protocol.label',
        descriptionKey: 'app.serviceTools.tool.protocol.description',
        destructive: true,
        route: '/debug/protocol-tests',
        glyph: 'P',
        keywords: ['protocol', 'regression', 'roundtrip', 'notification', 'crc', 'a2b', 'keep-alive', 'live', 'usb'],
        page: ProtocolSuiteToolPage,
      },
      {
        id: 'factory',
        labelKey: 'app.serviceTools.tool.factory.label',
        descriptionKey: 'app.serviceTools.tool.factory.description',
        destructive: true,
        route: '/debug/factory',
        glyph: 'F',
        keywords: ['factory', 'production', 'end of line', 'cmpa', 'serial number', 'manufacturing', 'usb', 'reset'],
        page: FactoryTestToolPage,
      },
      {
        id: 'backup-restore',
        labelKey: 'app.serviceTools.tool.backupRestore.label',
        descriptionKey: 'app.serviceTools.tool.backupRestore.description',
        destructive: true,
        route: '/debug/backup-restore',
        glyph: 'B',
        keywords: ['backup', 'restore', 'integrity', 'factory reset', 'reboot', 'zunobk', 'live', 'usb'],
        page: BackupRestoreToolPage,
      },
      {
        id: 'qz-hw-test',
        labelKey: 'app.serviceTools.tool.hwTest.label',
        descriptionKey: 'app.serviceTools.tool.hwTest.qz',
        destructive: true,
        route: '/debug/hw-test?family=qz',
        glyph: 'H',
        keywords: [
          'hardware',
          'hw',
          'preset',
          'stress',
          'live',
          'usb',
          'slot',
          'delete',
          'switch',
          'reboot',
          'protocol',
          'factory reset',
          'backup',
          'firmware',
          'bluetooth',
        ],
      },
    ],
  },
  notices: qzNoticeSources,
});

export { qzMasterEngine, qzSlaveEngines };
