/**
 * The QZ family plugin: how the shell reaches the QZ engine, attaches a
 * link, tears it down, and which models, demo devices and service tools the
 * family offers.
 */
import { DeviceFamily, DeviceModel, getFamilyDescriptor, getModelSpec, type ModelCapabilities } from '@/catalog';
import { missingFeatures } from '@/dsp/probeRegistry';
import type { FeatureEvidence } from '@/dsp/featureGates';
import { deviceFlagsFromFeatures } from '@/catalog';
import {
  defineFamilyPlugin,
  modelFor,
  type FamilyNoticeSources,
  type FamilyPlugin,
  type FamilySemantics,
} from '@/sessions/familyPlugins';
import type { GainModel, PresetStoreModel } from '@/models/semantics';
import type { LinkConnection } from '@/devices/connection';
import type { DSP, FirmwareGate } from '@/devices/zuno/qz/dspEngine/dsp';
import { qzMasterEngine, qzSlaveEngines } from '@/devices/zuno/qz/controller/nodeRegistry';
import { QZDSPController } from '@/devices/zuno/qz/controller/qzController';
import { qzSession, type QzConnectionType } from '@/devices/zuno/qz/controller/qzSession';
import { createChainGainModel, createChainPresetStore, registryChainEngines } from './chainModels';
import { QZ_DEMO_CARDS } from './demoCards';
import { QZ_HARDWARE_TESTS } from './hardwareTests';
import { QZ_INSPECTOR_SPEC } from './inspector';
import { RawCommandPanel } from './RawCommandPanel';
import { qzCaptureDsp } from '@/devices/zuno/qz/measurement/qzCaptureDsp';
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
import { ProtocolService } from '@/devices/zuno/qz/transport/protocolService';
import { createBleReliableTransfer } from '@/devices/zuno/qz/transport/bleReliable';
import type { ConnectionService } from '@/platform/connection';

/** The serial-over-Bluetooth-LE characteristics of QZ amplifiers. */
export const QZ_BLE_TX_UUID = '0000fff2-0000-1000-8000-00805f9b34fb';
export const QZ_BLE_RX_UUID = '0000fff1-0000-1000-8000-00805f9b34fb';

export const QZ_SEMANTICS: FamilySemantics = QZ_SEMANTICS_TABLE;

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

const qzSessionHooks = {
  attach: (connection: unknown, handle: unknown, options?: unknown) =>
    attachQzLink(connection as LinkConnection, String(handle), (options ?? {}) as QzAttachOptions),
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

let chainGain: GainModel | null = null;
let chainPresets: PresetStoreModel | null = null;
const chainEngines = registryChainEngines(qzMasterEngine);

export const qzPlugin: FamilyPlugin = defineFamilyPlugin({
  key: DeviceFamily.QZ,
  descriptor: getFamilyDescriptor(DeviceFamily.QZ),
  engine: qzMasterEngine,
  connectionEvents: ['connected'],
  capabilityEvents: ['status', 'stateLoaded', 'connected'],
  semantics: QZ_SEMANTICS,
  createController: (connection) => QZDSPController.forConnection(connection as LinkConnection),
  capabilities: (engine) => qzCapabilities(engine as DSP),
  featureEvidence: (engine) => qzFeatureEvidence(engine as DSP),
  hydrationStatus: (engine) => modelFor(DeviceFamily.QZ, engine, 'createHydrationStatus'),
  inspectorSpec: { ...QZ_INSPECTOR_SPEC, rawCommand: { ...QZ_INSPECTOR_SPEC.rawCommand, panel: RawCommandPanel } },
  hardwareTests: QZ_HARDWARE_TESTS,
  demoDevices: QZ_DEMO_CARDS,
  demoOptionKeys: ['qzModel', 'qzSlaves'],
  createDemoLink: async (options?: unknown) => {
    const { createDemoQZConnection } = await import('@/devices/zuno/qz/sim/demoQzConnection');
    const { SimRcPanel } = await import('@/devices/zuno/qz/sim/simPanel');
    const o = (options ?? {}) as { qzModel?: string; qzSlaves?: string[] };
    type Model = NonNullable<Parameters<typeof createDemoQZConnection>[0]>;
    // The demo amplifier carries a remote-control panel on its UART.
    return createDemoQZConnection((o.qzModel ?? 'qz_grand') as Model, (o.qzSlaves ?? []) as Model[], {
      panel: new SimRcPanel(),
    });
  },
  session: qzSessionHooks,
  pages: () => import('@/devices/zuno/qz/pages/QzRoutes'),
  firmwareUpdatePage: () => import('@/devices/zuno/qz/firmware/QzFirmwareUpdatePage'),
  chainPage: () => import('@/devices/zuno/qz/pages/chain/ChainPage'),
  rtaPage: () => import('@/devices/zuno/qz/pages/rta/QzRtaPage'),
  captureDsp: (engine) => qzCaptureDsp(engine as DSP),
  notices: qzNoticeSources,
  firmwareLimits: { minVersion: MIN_FW_VERSION, bootloaderMaxSize: BL_FLASH_SIZE },
  bleCharacteristics: { txCharacteristicUuid: QZ_BLE_TX_UUID, rxCharacteristicUuid: QZ_BLE_RX_UUID },
  firmwareRefusals: {
    last: () => qzSession.lastFirmwareRefusal(),
    subscribeLate: (listener) => qzSession.subscribeLateRefusals(listener),
  },
  launcherProbe: {
    identifyClient: (service, bluetooth) => {
      const client = new ProtocolService(service as ConnectionService, { log: quietLog });
      client.setConnectionType(bluetooth ? 'bluetooth' : 'serial');
      return client;
    },
    modelFromDeviceId,
  },
  lendLinkSeqRange: (range) => ProtocolService.configureSeqRange(range),
  get chain() {
    return {
      get gainModel() {
        chainGain ??= createChainGainModel(
          chainEngines,
          (e) => modelFor(DeviceFamily.QZ, e, 'createGainModel') as GainModel,
        );
        return chainGain;
      },
      get presetStore() {
        chainPresets ??= createChainPresetStore(
          chainEngines,
          (e) => modelFor(DeviceFamily.QZ, e, 'createPresetStore') as PresetStoreModel,
        );
        return chainPresets;
      },
    };
  },
});

export { qzMasterEngine, qzSlaveEngines };
