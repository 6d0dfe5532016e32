/**
 * Configuration of a simulated QZ amplifier: the model presets, the
 * configuration defaults and the few model facts the simulation needs
 * (bridgeable pairs, A2B send outputs, the healthy amplifier-status byte).
 */
import { compareDotted } from './simUtil';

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

interface ModelFacts {
  deviceId: number;
  serial: string;
  firmware: string;
  outputs: number;
  /** Even output indexes whose pair may be bridged; `withParallelMap` when the firmware reports the feature. */
  bridgePairs: number[];
  bridgePairsWithParallelMap: number[];
  /** Output indexes of the A2B send pair. */
  a2bOutputs: [number, number];
  /** Mask of the amplifier pairs in the status byte. */
  ampMask: number;
}

export const QZ_SIM_MODELS: Readonly<Record<QzSimModelName, ModelFacts>> = {
  qz_grand: {
    deviceId: 2,
    serial: 'ZUNO-QZG-00001',
    firmware: '26.9.3',
    outputs: 12,
    bridgePairs: [0, 2, 4, 6, 8],
    bridgePairsWithParallelMap: [0, 2, 4, 6, 8],
    a2bOutputs: [10, 11],
    ampMask: 31,
  },
  qz_compact: {
    deviceId: 0,
    serial: 'ZUNO-QZC-00001',
    firmware: '26.9.3',
    outputs: 8,
    bridgePairs: [0],
    bridgePairsWithParallelMap: [0, 2],
    a2bOutputs: [2, 3],
    ampMask: 3,
  },
};

export const HOST_CLIENT_USB_BIT = 1;
export const HOST_CLIENT_PANEL_BIT = 4;
/** Firmware from which A2B slaves pass their notifications through the master. */
export const SLAVE_EVENTS_MIN_FIRMWARE = '26.9.3';
/** Firmware from which the status byte reports faults non-inverted. */
const FAULT_MASK_NON_INVERTED_FROM = '26.9.4';

export function modelFacts(model: QzSimModelName): ModelFacts {
  return QZ_SIM_MODELS[model];
}

export function defaultConfig(model: QzSimModelName, overrides: Partial<QzSimConfig> = {}): QzSimConfig {
  const facts = modelFacts(model);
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

/** The status byte that means "no fault" for a model and firmware. */
export function healthyAmpStatus(model: QzSimModelName, firmware: string): number {
  return compareDotted(firmware, FAULT_MASK_NON_INVERTED_FROM) < 0 ? modelFacts(model).ampMask : 0;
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
