/**
 * Configuration of a simulated QZ amplifier: the model presets, the
 * configuration defaults, and the model facts the simulation takes from the
 * device catalogue (bridgeable pairs, A2B send outputs, fault masks).
 */
import { DeviceModel, deviceSpecOf, type ModelSpec } from '@/catalog';
import { ampFaultModelMask, decodeAmpFaultByte } from '@/devices/zuno/qz/protocol/faults';
import { QZ_FEATURE_GATES } from '@/devices/zuno/qz/protocol/featureGates';
import { QZ_FW_FEATURE_OUTPUT_PARALLEL_MAP } from '@/devices/zuno/qz/protocol/constants';

export type QzSimModelName = 'qz_grand' | 'qz_compact';

export interface A2BNodeDescriptor {
  vendor: number;
  product: number;
  version: number;
  capability: number;
}

export interface QzSimConfig {
  model: QzSimModelName;
  deviceId: number;
  serial: string;
  firmware: string;
  hwVersion: number;
  prodYear: number;
  prodMonth: number;
  activeSlot: number;
  volume: number;
  usedSlots: boolean[];
  bootId: number;
  /** Whether a remote panel hangs on the amplifier's UART. */
  panel: boolean;
  firmwareFeatures: number;
  hostClients: number;
  srcActive?: [number, number, number];
  /** 0 standalone, 1 master, 2 slave. */
  a2bRole: number;
  a2bNodeId?: number;
  a2bNodeCount: number;
  a2bNodes: A2BNodeDescriptor[];
  handshakeLength: number;
  debugMode: number;
  protocolVersion: number;
}

interface ModelPreset {
  model: DeviceModel;
  deviceId: number;
  serial: string;
  firmware: string;
}

export const QZ_SIM_MODELS: Readonly<Record<QzSimModelName, ModelPreset>> = {
  qz_grand: { model: DeviceModel.QZ_GRAND, deviceId: 2, serial: 'ZUNO-QZG-00001', firmware: '26.9.3' },
  qz_compact: { model: DeviceModel.QZ_COMPACT, deviceId: 0, serial: 'ZUNO-QZC-00001', firmware: '26.9.3' },
};

export const HOST_CLIENT_USB_BIT = 1;
export const HOST_CLIENT_PANEL_BIT = 4;
/** Firmware from which A2B slaves pass their notifications through the master. */
export const SLAVE_EVENTS_MIN_FIRMWARE = QZ_FEATURE_GATES['qz.slaveEvents'].minFirmware ?? '0';

export function modelPreset(model: QzSimModelName): ModelPreset {
  return QZ_SIM_MODELS[model];
}

/** The catalogue's model spec of the model, with the parallel-pair map when the firmware reports it. */
export function simModelSpec(model: QzSimModelName, parallelMap: boolean): ModelSpec {
  return deviceSpecOf({
    model: modelPreset(model).model,
    firmwareFeatures: parallelMap ? QZ_FW_FEATURE_OUTPUT_PARALLEL_MAP : 0,
  });
}

/** The output indexes of the A2B send pair. */
export function a2bSendOutputs(model: QzSimModelName): [number, number] {
  const [left, right] = simModelSpec(model, false).a2b?.outputIndices ?? [];
  return [left, right];
}

export function defaultConfig(model: QzSimModelName, overrides: Partial<QzSimConfig> = {}): QzSimConfig {
  const facts = modelPreset(model);
  const panel = overrides.panel ?? true;
  return {
    model,
    deviceId: facts.deviceId,
    serial: facts.serial,
    firmware: facts.firmware,
    hwVersion: 1,
    prodYear: 26,
    prodMonth: 3,
    activeSlot: 0,
    volume: 80,
    usedSlots: [true, false, false, false],
    bootId: 66,
    panel,
    firmwareFeatures: 1,
    hostClients: HOST_CLIENT_USB_BIT | (panel ? HOST_CLIENT_PANEL_BIT : 0),
    a2bRole: 0,
    a2bNodeCount: 0,
    a2bNodes: [],
    handshakeLength: 19,
    debugMode: 0,
    protocolVersion: 1,
    ...overrides,
  };
}

/** The serial of slave `index`: the trailing number becomes index + 2 at the same width. */
export function slaveSerial(serial: string, index: number): string {
  const m = /(\d+)$/.exec(serial);
  if (!m) return serial;
  return serial.slice(0, m.index) + String(index + 2).padStart(m[1].length, '0');
}

/** The serial number carried in the manufacturing data: the trailing digits, 1 when none. */
export function serialNumberOf(serial: string): number {
  const m = /(\d+)$/.exec(serial);
  return m ? Number(m[1]) & 0xffff : 1;
}

/** The status byte that means "no fault" for a model and firmware (older firmware reports the mask inverted). */
export function healthyAmpStatus(model: QzSimModelName, firmware: string): number {
  const id = modelPreset(model).model;
  return decodeAmpFaultByte(0, firmware, id) === 0 ? 0 : ampFaultModelMask(id);
}

function pairValid(a: number, b: number, bridgeable: boolean): boolean {
  if (a === 0 && b === 0) return true;
  return bridgeable && ((a === 1 && b === 2) || (a === 2 && b === 1) || (a === 1 && b === 0));
}

/**
 * Whether a map of ten bridge codes is valid for the model: per pair (2k, 2k+1)
 * the codes (0,0) anywhere, and (1,2), (2,1) or (1,0) only on a bridgeable pair.
 */
export function isValidBridgeMap(codes: ArrayLike<number>, pairs: readonly number[]): boolean {
  for (let lo = 0; lo < 10; lo += 2) {
    if (!pairValid(codes[lo] ?? 0, codes[lo + 1] ?? 0, pairs.includes(lo))) return false;
  }
  return true;
}

/** Removes every invalid pair from a bridge map (in place). */
export function cleanBridgeMap(codes: number[], pairs: readonly number[]): void {
  for (let lo = 0; lo < 10; lo += 2) {
    if (!pairValid(codes[lo], codes[lo + 1], pairs.includes(lo))) {
      codes[lo] = 0;
      codes[lo + 1] = 0;
    }
  }
}
