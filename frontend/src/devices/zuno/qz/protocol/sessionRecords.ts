/** Records of the session queries every connect runs (keep-alive, handshake, event sync, …). */
import { qzError } from './errors';
import { bytesAt, u16be, versionFromAsciiPairs } from './bytes';
import { MAX_PRESETS, NUM_SPK_GROUPS } from './constants';

export type A2BRoleName = 'standalone' | 'master' | 'slave';

/** Role byte: 1 master, 2 slave, anything else standalone. */
export const a2bRoleFromByte = (b: number | undefined): A2BRoleName =>
  b === 1 ? 'master' : b === 2 ? 'slave' : 'standalone';
export const a2bRoleToByte = (role: A2BRoleName): number => (role === 'master' ? 1 : role === 'slave' ? 2 : 0);

export interface KeepAliveRecord {
  vendorId: number;
  deviceId: number;
  bootId: number;
  hostMask?: number;
}

export function decodeKeepAlive(p: Uint8Array): KeepAliveRecord {
  const record: KeepAliveRecord = { vendorId: p[0] ?? 0, deviceId: p[1] ?? 0, bootId: p[2] ?? 0 };
  if (p.length >= 4) record.hostMask = p[3];
  return record;
}

export function decodeVersion(p: Uint8Array): string {
  if (p.length < 6) throw qzError('app.qz.errors.session.version');
  return versionFromAsciiPairs(p, 0);
}

export interface HandshakeRecord {
  vendorId: number;
  deviceId: number;
  bootId: number;
  firmwareVersion: string;
  serialNumber: number;
  a2bRole: A2BRoleName;
  debugMode?: number;
  protocolVersion?: number;
  hostClients?: number;
  firmwareFeatures?: number;
}

export function decodeHandshake(p: Uint8Array): HandshakeRecord {
  if (p.length < 15) throw qzError('app.qz.errors.session.handshake');
  const record: HandshakeRecord = {
    vendorId: p[0],
    deviceId: p[1],
    bootId: p[2],
    firmwareVersion: versionFromAsciiPairs(p, 3),
    serialNumber: p[12] + 256 * p[13],
    a2bRole: a2bRoleFromByte(p[14]),
  };
  if (p.length > 15) record.debugMode = p[15];
  if (p.length > 16) record.protocolVersion = p[16];
  if (p.length > 17) record.hostClients = p[17];
  if (p.length > 18) record.firmwareFeatures = p[18];
  return record;
}

export interface SetupStatusRecord {
  slotsUsed: boolean[];
  slotsUsedCount: number;
  activeSlot: number;
  /** Set when the amplifier could not be asked and every slot is assumed used. */
  slotsUnknown?: boolean;
}

export function decodeSetupStatus(p: Uint8Array): SetupStatusRecord {
  const slotsUsed = Array.from(p, (b) => b === 1);
  return { slotsUsed, slotsUsedCount: slotsUsed.filter(Boolean).length, activeSlot: 0 };
}

export const UNKNOWN_SETUP_STATUS = (): SetupStatusRecord => ({
  slotsUsed: new Array<boolean>(MAX_PRESETS).fill(true),
  slotsUsedCount: MAX_PRESETS,
  activeSlot: 0,
  slotsUnknown: true,
});

export interface EventSyncRecord {
  volume: number;
  speakerGroupLevel: number[];
  mute: number;
  speakerGroupMute: number[];
  srcActive: number[];
  presetFlag: number;
  activeSlot: number;
  batteryVoltage: number;
  boardTemp: number;
  ampFault: number;
  ampClip: number;
  clipping: number;
  digitalInput: number;
  a2bMode?: A2BRoleName;
  a2bActive?: number;
  a2bNodeCount?: number;
}

export const EVENT_SYNC_MIN = 82;

export function decodeEventSync(p: Uint8Array): EventSyncRecord {
  if (p.length < EVENT_SYNC_MIN) throw qzError('app.qz.errors.session.eventSync');
  let at = 0;
  const take = (n: number): number[] => {
    const v = bytesAt(p, at, n);
    at += n;
    return v;
  };
  const volume = take(1)[0];
  const speakerGroupLevel = take(NUM_SPK_GROUPS);
  const mute = take(1)[0];
  const speakerGroupMute = take(NUM_SPK_GROUPS);
  const srcActive = take(3);
  const presetFlag = take(1)[0];
  const activeSlot = take(1)[0];
  const batteryVoltage = u16be(p, at);
  const boardTemp = u16be(p, at + 2);
  at += 4 + 3;
  const [ampFault, ampClip, clipping, digitalInput] = take(4);
  const record: EventSyncRecord = {
    volume,
    speakerGroupLevel,
    mute,
    speakerGroupMute,
    srcActive,
    presetFlag,
    activeSlot,
    batteryVoltage,
    boardTemp,
    ampFault,
    ampClip,
    clipping,
    digitalInput,
  };
  if (p.length >= at + 3) {
    record.a2bMode = a2bRoleFromByte(p[at]);
    record.a2bActive = p[at + 1];
    record.a2bNodeCount = p[at + 2];
  }
  return record;
}

export interface HandshakeAggregate {
  firmwareVersion: string;
  identity: {
    deviceId: number;
    hwRevision: number;
    productionYear: number;
    productionMonth: number;
    serialNumber: number;
  };
  handshake: HandshakeRecord;
  keepAliveDeviceId: number;
  bootId: number;
  eventSync: EventSyncRecord;
  setupStatus: SetupStatusRecord;
}
