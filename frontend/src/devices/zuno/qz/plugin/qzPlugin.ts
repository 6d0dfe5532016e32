/**
 * The QZ family plugin: how the shell reaches the QZ engine, attaches a
 * link, tears it down, and which models, demo devices and service tools the
 * family offers.
 */
import {
  DeviceFamily,
  DeviceModel,
  getFamilyDescriptor,
  getModelSpec,
  type ModelCapabilities,
  deviceFlagsFromFeatures,
} from '@/catalog';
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
import { QZ_DEMO_CARDS } from './demoCards';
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
import { modelFromDeviceId } from '@/devices/zuno/qz/controller/qzController';
import { BL_FLASH_SIZE, MIN_FW_VERSION } from '@/devices/zuno/qz/protocol/constants';
import { QZ_FIRMWARE_CATALOGUE } from '@/devices/zuno/qz/firmware/releases';
import { QZ_FEATURE_GATES, QZ_SINGLE_DEVICE_NODES } from '@/devices/zuno/qz/protocol/featureGates';
import { evaluateQzFirmwareGate, qzFirmwareTooNewMessage } from '@/devices/zuno/qz/firmware/gate';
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

/** The serial-over-Bluetooth-LE characteristics of QZ amplifiers. */
export const QZ_BLE_TX_UUID = '0000fff2-0000-1000-8000-00805f9b34fb';
export const QZ_BLE_RX_UUID = '0000fff1-0000-1000-8000-00805f9b34fb';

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

/** How long the demo head unit keeps sounding after the app's test signal stopped (Bluetooth and radio buffers). */
const DEMO_RADIO_TAIL_MS = 800;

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

const quietLog = {
  log: () => undefined,
  info: () => undefined,
  debug: () => undefined,
  warn: () => undefined,
  error: () => undefined,
};

let chainGain: GainModel | undefined;
let chainPresets: PresetStoreModel | undefined;

/** The register inspector with the raw command panel. */
export const QZ_SERVICE_INSPECTOR: FamilyInspector<DSP> = {
  ...QZ_INSPECTOR_SPEC,
  ready: (engine) => qzInspectorClient(engine) !== null,
  fields: bindInspectorFields((engine: DSP) => qzInspectorClient(engine), QZ_INSPECTOR_SPEC.fields),
  rawCommand: { title: QZ_INSPECTOR_SPEC.rawCommand.title, panel: RawCommandPanel },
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
  key: DeviceFamily.QZ,
  descriptor: getFamilyDescriptor(DeviceFamily.QZ),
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
    lending: { limitSeqRange: (range) => ProtocolService.configureSeqRange(range) },
    bleCharacteristics: { txCharacteristicUuid: QZ_BLE_TX_UUID, rxCharacteristicUuid: QZ_BLE_RX_UUID },
    bleCandidateName: (name) => name.toLowerCase().startsWith('qz'),
    fallback: true,
  },
  launcher: {
    probe: {
      identifyClient: (service, bluetooth) => {
        const client = new ProtocolService(service, { log: quietLog });
        client.setConnectionType(bluetooth ? 'bluetooth' : 'serial');
        return client;
      },
      modelFromDeviceId,
      modelLabel: (deviceId) => {
        const model = modelFromDeviceId(deviceId);
        return model === DeviceModel.Unknown ? `QZ DSP (id=${deviceId})` : getModelSpec(model, DeviceFamily.QZ).name;
      },
      firmwareGate: evaluateQzFirmwareGate,
    },
  },
  firmware: {
    limits: { minVersion: MIN_FW_VERSION, bootloaderMaxSize: BL_FLASH_SIZE },
    catalogue: QZ_FIRMWARE_CATALOGUE,
    refusals: {
      last: () => qzSession.lastFirmwareRefusal(),
      subscribeLate: (listener) => qzSession.subscribeLateRefusals(listener),
    },
    updatePage: () => import('@/devices/zuno/qz/firmware/QzFirmwareUpdatePage'),
    displayUpdatePage: () => import('@/devices/zuno/qz/firmware/DisplayUpdatePage'),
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
    },
    remotePanelConnected: (engine) => (engine as DSP).getState().rc.connected,
  },
  measurement: {
    rtaPage: () => import('@/devices/zuno/qz/pages/rta/QzRtaPage'),
    captureDsp: qzCaptureDsp,
    tuningPort: (engine) => new QzTuningWritePort(engine),
    parameterRtaKeys: (engine) =>
      engine.connected ? { context: qzParameterRtaContext(engine), connection: qzConnectionKey(engine) } : null,
    panelTarget: (engine) => engine,
  },
  pages: {
    routes: () => import('@/devices/zuno/qz/pages/QzRoutes'),
    chain: () => import('@/devices/zuno/qz/pages/chain/ChainPage'),
    fallback: true,
  },
  demo: {
    devices: QZ_DEMO_CARDS,
    // Test fixtures: qzUnpreparedSends (1) starts the chain with its master's A2B sends not set up;
    // qzSpeakers ("<CH>=<speaker type>", …) gives the amplifier's outputs other speakers;
    // qzRefuseMute (n) refuses the first n speaker-mute writes; qzRadioTailMs sets how long
    // the demo head unit keeps sounding after this app stopped its test signal; qzReplyDelayMs
    // makes the amplifier answer each request that much later, so long transfers can be cancelled.
    optionKeys: [
      'qzModel',
      'qzSlaves',
      'qzUnpreparedSends',
      'qzSpeakers',
      'qzRefuseMute',
      'qzRadioTailMs',
      'qzReplyDelayMs',
    ],
    createLink: async (options) => {
      const { createDemoQZConnection } = await import('@/devices/zuno/qz/sim/demoQzConnection');
      const { SimRcPanel } = await import('@/devices/zuno/qz/sim/simPanel');
      const { onLoopActivity } = await import('@/compact');
      type Model = NonNullable<Parameters<typeof createDemoQZConnection>[0]>;
      const model = typeof options?.qzModel === 'string' ? options.qzModel : 'qz_grand';
      const slaves = Array.isArray(options?.qzSlaves) ? options.qzSlaves : [];
      // The demo amplifier carries a remote-control panel on its UART, and its
      // factory reset wipes every preset slot, so the live service tests start from empty flash.
      const link = createDemoQZConnection(model as Model, slaves as Model[], {
        panel: new SimRcPanel(),
        unpreparedSends: options?.qzUnpreparedSends === 1,
        speakers: Array.isArray(options?.qzSpeakers) ? options.qzSpeakers : undefined,
        // The demo head unit plays what this app plays, like a radio paired over Bluetooth.
        headUnit: {
          subscribe: onLoopActivity,
          tailMs: typeof options?.qzRadioTailMs === 'number' ? options.qzRadioTailMs : DEMO_RADIO_TAIL_MS,
        },
        refuseMuteWrites: typeof options?.qzRefuseMute === 'number' ? options.qzRefuseMute : 0,
        replyDelayMs: typeof options?.qzReplyDelayMs === 'number' ? options.qzReplyDelayMs : 0,
      });
      link.master.factoryResetSlots = [false, false, false, false];
      return link;
    },
  },
  serviceTools: {
    inspector: QZ_SERVICE_INSPECTOR,
    hardwareTests: withStressPanel(QZ_HARDWARE_TESTS),
    debugTools: [
      {
        id: 'inspector',
        labelKey: 'serviceTools.tool.inspector.label',
        descriptionKey: 'serviceTools.tool.inspector.description',
        destructive: false,
        route: '/debug/inspector',
        glyph: '⌖',
        keywords: ['register', 'read', 'write', 'raw', 'field', 'poke', 'peek', 'demo'],
      },
      {
        id: 'protocol-tests',
        labelKey: 'serviceTools.tool.protocol.label',
        descriptionKey: 'serviceTools.tool.protocol.description',
        destructive: true,
        route: '/debug/protocol-tests',
        glyph: 'P',
        keywords: ['protocol', 'regression', 'roundtrip', 'notification', 'crc', 'a2b', 'keep-alive', 'live', 'usb'],
        page: ProtocolSuiteToolPage,
      },
      {
        id: 'factory',
        labelKey: 'serviceTools.tool.factory.label',
        descriptionKey: 'serviceTools.tool.factory.description',
        destructive: true,
        route: '/debug/factory',
        glyph: 'F',
        keywords: ['factory', 'production', 'end of line', 'cmpa', 'serial number', 'manufacturing', 'usb', 'reset'],
        page: FactoryTestToolPage,
      },
      {
        id: 'backup-restore',
        labelKey: 'serviceTools.tool.backupRestore.label',
        descriptionKey: 'serviceTools.tool.backupRestore.description',
        destructive: true,
        route: '/debug/backup-restore',
        glyph: 'B',
        keywords: ['backup', 'restore', 'integrity', 'factory reset', 'reboot', 'zunobk', 'live', 'usb'],
        page: BackupRestoreToolPage,
      },
      {
        id: 'qz-hw-test',
        labelKey: 'serviceTools.tool.hwTest.label',
        descriptionKey: 'serviceTools.tool.hwTest.qz',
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
