/** Decoding of the notifications an amplifier sends without a request. */
import { bytesAt, u16be, u16le, u32le, versionFromAsciiPairs } from './bytes';
import { DspEvent } from '@/dsp';
import { NtfCmd } from './constants';
import { type A2BRoleName, a2bRoleFromByte } from './sessionRecords';

/** The kinds of decoded notifications: the names of the events a device engine emits. */
export const NotificationKind = DspEvent;
export type NotificationKind = DspEvent;
type Kind<K extends keyof typeof DspEvent> = (typeof DspEvent)[K];

export interface RcStateRecord {
  connected: boolean;
  fwVersion: string;
  hwRev: number;
  caps: number;
}

export function decodeRcState(p: ArrayLike<number>): RcStateRecord {
  return { connected: (p[0] ?? 0) !== 0, fwVersion: versionFromAsciiPairs(p, 1), hwRev: p[7] ?? 0, caps: u32le(p, 8) };
}

export interface A2BNodeRecord {
  vendor: number;
  product: number;
  version: number;
  capability: number;
}

export interface A2BStateRecord {
  mode: A2BRoleName;
  active: boolean;
  nodeCount: number;
  nodes: A2BNodeRecord[];
}

export const A2B_STATE_MIN = 19;

/** A2B state payload; undefined when shorter than 19 bytes. */
export function decodeA2BState(p: ArrayLike<number>): A2BStateRecord | undefined {
  if (p.length < A2B_STATE_MIN) return undefined;
  const nodes: A2BNodeRecord[] = [];
  for (let i = 0; i < 4; i++) {
    const at = 3 + 4 * i;
    nodes.push({ vendor: p[at], product: p[at + 1], version: p[at + 2], capability: p[at + 3] });
  }
  return { mode: a2bRoleFromByte(p[0]), active: p[1] === 1, nodeCount: p[2], nodes };
}

export interface BtTrackNotification {
  infoSeq: number;
  state: number;
  position: number;
  length: number;
}

export function decodeBtTrackNotification(p: ArrayLike<number>): BtTrackNotification | undefined {
  if (p.length < 6) return undefined;
  return { infoSeq: p[0], state: p[1], position: u16be(p, 2), length: u16be(p, 4) };
}

export type DecodedNotification =
  | { kind: Kind<'VolumeChanged'>; volumeStep: number }
  | { kind: Kind<'MutedChanged'>; muted: boolean }
  | { kind: Kind<'PresetChanged'>; slot: number }
  | { kind: Kind<'InputSourceChanged'>; analog: boolean; digital: boolean; a2b: boolean }
  | { kind: Kind<'BatteryVoltage'> | Kind<'BoardTemp'>; raw: number }
  | { kind: Kind<'AmpFault'>; channelMask: number }
  | { kind: Kind<'AmpClipping'>; channelMask: number }
  | { kind: Kind<'InputMeters'> | Kind<'OutputMeters'>; rmsRaw: Uint8Array }
  | { kind: Kind<'OutputLevel'>; raw: number[]; psStatus: number }
  | { kind: Kind<'SpeakerLevel'>; levels: Uint8Array }
  | { kind: Kind<'SpeakerLevelConfig'>; flags: Uint8Array }
  | { kind: Kind<'DigitalInput'>; source: number }
  | { kind: Kind<'RemoteTrigger'>; active: boolean }
  | { kind: Kind<'ParamChanged'>; familyOpaque: Uint8Array }
  | ({ kind: Kind<'RCState'> } & RcStateRecord)
  | { kind: Kind<'Shutdown'>; reason: number; etaSecs: number }
  | { kind: Kind<'RtaBands'>; leftDb: number[]; rightDb: number[] }
  | { kind: Kind<'HostClients'>; mask: number };

export interface NotificationContext {
  /** Translates the raw amplifier-status byte into a fault mask for the firmware and model. */
  decodeAmpFault?: (raw: number) => number;
}

const signedBytes = (p: ArrayLike<number>, at: number, n: number): number[] =>
  bytesAt(p, at, n).map((b) => (b >= 0x80 ? b - 0x100 : b));

/** Code of the notification behind each kind. */
export const NOTIFICATION_CODES: Readonly<Record<NotificationKind, readonly number[]>> = {
  [NotificationKind.VolumeChanged]: [NtfCmd.Volume],
  [NotificationKind.MutedChanged]: [NtfCmd.MuteAll],
  [NotificationKind.PresetChanged]: [NtfCmd.Preset],
  [NotificationKind.InputSourceChanged]: [NtfCmd.Input],
  [NotificationKind.BatteryVoltage]: [NtfCmd.BattVoltage],
  [NotificationKind.BoardTemp]: [NtfCmd.BoardTemp],
  [NotificationKind.AmpFault]: [NtfCmd.AmpStatus],
  [NotificationKind.AmpClipping]: [NtfCmd.AmpClip],
  [NotificationKind.InputMeters]: [NtfCmd.InputRMS],
  [NotificationKind.OutputMeters]: [NtfCmd.OutputRMS],
  [NotificationKind.OutputLevel]: [NtfCmd.OutputLevel],
  [NotificationKind.SpeakerLevel]: [NtfCmd.SpeakerLevel],
  [NotificationKind.SpeakerLevelConfig]: [NtfCmd.SpeakerLevelConfig],
  [NotificationKind.DigitalInput]: [NtfCmd.DigitalInput],
  [NotificationKind.RemoteTrigger]: [NtfCmd.Remote],
  [NotificationKind.ParamChanged]: [NtfCmd.ParamChanged],
  [NotificationKind.RCState]: [NtfCmd.RCState],
  [NotificationKind.Shutdown]: [NtfCmd.Shutdown],
  [NotificationKind.RtaBands]: [NtfCmd.RTABands],
  [NotificationKind.HostClients]: [NtfCmd.HostClients],
};

/**
 * Decodes one notification payload. Returns undefined for codes without a
 * kind (A2B state and the Bluetooth streams have typed subscriptions of
 * their own) and for payloads too short to carry their value.
 */
export function decodeNotification(
  code: number,
  p: Uint8Array,
  ctx: NotificationContext = {},
): DecodedNotification | undefined {
  switch (code) {
    case NtfCmd.Volume:
      return p.length >= 1 ? { kind: NotificationKind.VolumeChanged, volumeStep: p[0] } : undefined;
    case NtfCmd.MuteAll:
      return p.length >= 1 ? { kind: NotificationKind.MutedChanged, muted: p[0] === 1 } : undefined;
    case NtfCmd.Preset:
      return p.length >= 2 ? { kind: NotificationKind.PresetChanged, slot: p[1] } : undefined;
    case NtfCmd.Input:
      return {
        kind: NotificationKind.InputSourceChanged,
        analog: p[0] === 1,
        digital: p[1] === 1,
        a2b: p.length >= 3 && p[2] === 1,
      };
    case NtfCmd.BattVoltage:
      return { kind: NotificationKind.BatteryVoltage, raw: u16be(p, 0) };
    case NtfCmd.BoardTemp:
      return { kind: NotificationKind.BoardTemp, raw: u16be(p, 0) };
    case NtfCmd.AmpStatus: {
      const raw = p[0] ?? 0;
      return { kind: NotificationKind.AmpFault, channelMask: ctx.decodeAmpFault ? ctx.decodeAmpFault(raw) : raw };
    }
    case NtfCmd.AmpClip:
      return { kind: NotificationKind.AmpClipping, channelMask: p[0] ?? 0 };
    case NtfCmd.InputRMS:
      return { kind: NotificationKind.InputMeters, rmsRaw: p };
    case NtfCmd.OutputRMS:
      return { kind: NotificationKind.OutputMeters, rmsRaw: p };
    case NtfCmd.OutputLevel:
      return { kind: NotificationKind.OutputLevel, raw: bytesAt(p, 0, 4), psStatus: p[4] ?? 0 };
    case NtfCmd.SpeakerLevel:
      return { kind: NotificationKind.SpeakerLevel, levels: p };
    case NtfCmd.SpeakerLevelConfig:
      return { kind: NotificationKind.SpeakerLevelConfig, flags: p };
    case NtfCmd.DigitalInput:
      return { kind: NotificationKind.DigitalInput, source: p[0] ?? 0 };
    case NtfCmd.Remote:
      return { kind: NotificationKind.RemoteTrigger, active: (p[0] ?? 0) !== 0 };
    case NtfCmd.ParamChanged:
      return { kind: NotificationKind.ParamChanged, familyOpaque: p };
    case NtfCmd.RCState:
      return { kind: NotificationKind.RCState, ...decodeRcState(p) };
    case NtfCmd.Shutdown:
      return { kind: NotificationKind.Shutdown, reason: p[0] ?? 0, etaSecs: p[1] ?? 0 };
    case NtfCmd.RTABands:
      return p.length >= 62
        ? { kind: NotificationKind.RtaBands, leftDb: signedBytes(p, 0, 31), rightDb: signedBytes(p, 31, 31) }
        : undefined;
    case NtfCmd.HostClients:
      return { kind: NotificationKind.HostClients, mask: p[0] ?? 0 };
    default:
      return undefined;
  }
}

/** The fields of a ParamChanged payload: [class, code, first payload byte, mask low, mask high]. */
export function decodeParamChanged(p: ArrayLike<number>): {
  cmdHi: number;
  cmdLo: number;
  firstByte: number;
  channelMask?: number;
} {
  const out: { cmdHi: number; cmdLo: number; firstByte: number; channelMask?: number } = {
    cmdHi: p[0] ?? 0,
    cmdLo: p[1] ?? 0,
    firstByte: p[2] ?? 0,
  };
  if (p.length >= 5) out.channelMask = u16le(p, 3);
  return out;
}
