/**
 * The simulated remote-control panel behind a simulated QZ amplifier: its
 * settings, the arc styles of its rings, its NOR flash sections and its
 * display firmware (application and bootloader), answered through the
 * amplifier's packet forwarding.
 */
import type { Packet } from '@/devices/zuno/qz/protocol/frame';
import { crc16Xmodem } from '@/devices/zuno/qz/protocol/crc16';
import {
  NorSectionId,
  NorStatus,
  OTA_APP_MAX_SIZE,
  OtaStatus,
  RC_OTA_CHUNK_SIZE,
  RC_OTA_MSG_CMDLO,
  RcNorSubCmd,
  RcOtaSubCmd,
} from '@/devices/zuno/qz/protocol/constants';
import type { SimulatedPanel } from './simDevice';

const RC_GET = 64;
const RC_SET = 65;

enum Code {
  Brightness = 1,
  IdleTimeout = 2,
  EncoderDir = 3,
  AllSettings = 4,
  BTPageVisible = 5,
  BTVolumeOnBT = 6,
  StartPage = 7,
  PowerPageVisible = 8,
  ChannelPageVisible = 9,
  MasterPowerOverlay = 10,
  PowerPullRate = 11,
  OutputPullRate = 12,
  ArcConfig = 14,
  TouchEnabled = 15,
  TempPageVisible = 17,
  TouchMuteEnabled = 18,
  ClickMuteEnabled = 19,
  VoltagePageVisible = 20,
  Nor = 21,
}

export interface SimPanelSettings {
  brightness: number;
  idleTimeoutSec: number;
  encoderReverse: boolean;
  btPageVisible: boolean;
  btVolumeOnBT: boolean;
  startPage: number;
  powerPageVisible: boolean;
  channelPageVisible: boolean;
  tempPageVisible: boolean;
  voltagePageVisible: boolean;
  masterPowerOverlay: boolean;
  powerPullRateMs: number;
  outputPullRateMs: number;
  touchEnabled: boolean;
  touchMuteEnabled: boolean;
  clickMuteEnabled: boolean;
}

type FlagKey = {
  [K in keyof SimPanelSettings]: SimPanelSettings[K] extends boolean ? K : never;
}[keyof SimPanelSettings];

const FLAGS: Partial<Record<Code, FlagKey>> = {
  [Code.EncoderDir]: 'encoderReverse',
  [Code.BTPageVisible]: 'btPageVisible',
  [Code.BTVolumeOnBT]: 'btVolumeOnBT',
  [Code.PowerPageVisible]: 'powerPageVisible',
  [Code.ChannelPageVisible]: 'channelPageVisible',
  [Code.MasterPowerOverlay]: 'masterPowerOverlay',
  [Code.TouchEnabled]: 'touchEnabled',
  [Code.TempPageVisible]: 'tempPageVisible',
  [Code.TouchMuteEnabled]: 'touchMuteEnabled',
  [Code.ClickMuteEnabled]: 'clickMuteEnabled',
  [Code.VoltagePageVisible]: 'voltagePageVisible',
};

const initialSettings = (): SimPanelSettings => ({
  brightness: 80,
  idleTimeoutSec: 30,
  encoderReverse: false,
  btPageVisible: true,
  btVolumeOnBT: false,
  startPage: 0,
  powerPageVisible: true,
  channelPageVisible: true,
  tempPageVisible: false,
  voltagePageVisible: false,
  masterPowerOverlay: false,
  powerPullRateMs: 50,
  outputPullRateMs: 50,
  touchEnabled: true,
  touchMuteEnabled: false,
  clickMuteEnabled: false,
});

const ARC_DEFAULT = [0, 1, 1, 1, 0, 0];
const ARC_MAX = [2, 1, 1, 1, 2, 6];

export const SIM_NOR_LIMITS: Readonly<Record<number, number>> = {
  [NorSectionId.Font]: 1572864,
  [NorSectionId.Assets]: 524288,
  [NorSectionId.DspCache]: 1048576,
  [NorSectionId.User]: 524288,
  [NorSectionId.Scratch]: 516096,
};

interface NorSession {
  section: number;
  size: number;
  crc: number;
  next: number;
  data: number[];
}

export interface NorCommitted {
  size: number;
  crc: number;
  formatVersion: number;
}

/** Faults of the display firmware exchange a test can switch on. */
export interface SimOtaFaults {
  /** The panel answers no update message at all (a cut UART). */
  silent?: boolean;
  /** From this Data chunk on the panel answers nothing more (a transfer cut off half-way). */
  silentFromChunk?: number;
  /** The replies to these Data chunks are lost once each; the chunks themselves are written. */
  loseReplyOnChunks?: number[];
  /** This chunk is stored with one byte flipped (a corrupted transfer: the Commit's CRC check fails). */
  corruptChunk?: number;
}

interface OtaSession {
  size: number;
  crc: number;
  next: number;
  data: number[];
}

/** The bootloader's own version (major, minor) and state byte as its Ping reports them. */
const BOOTLOADER_PING = [1, 2, 1];

const le16 = (v: number) => [v & 0xff, (v >> 8) & 0xff];
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export class SimRcPanel implements SimulatedPanel {
  settings = initialSettings();
  readonly arcs = new Map<number, number[]>();
  session: NorSession | null = null;
  readonly committed = new Map<number, NorCommitted>();
  private lastArc: number[] = [];
  private lastNorAck: number[] = [];
  /** Every NOR message the panel received, by sub-command (tests). */
  readonly norLog: number[] = [];
  /** Whether the display runs its application or waits in its bootloader. */
  displayMode: 'application' | 'bootloader' = 'application';
  /** The application's version text (six digits) as the amplifier reports it. */
  firmwareVersion = '260601';
  /** The image the last successful Commit wrote. */
  installedImage: Uint8Array | null = null;
  otaFaults: SimOtaFaults = {};
  /** Every update message the panel received, by sub-command (tests). */
  readonly otaLog: number[] = [];
  private ota: OtaSession | null = null;
  private readonly lostOnce = new Set<number>();

  reset(): void {
    this.settings = initialSettings();
    this.arcs.clear();
    this.session = null;
    this.committed.clear();
    this.lastArc = [];
    this.lastNorAck = [];
    this.displayMode = 'application';
    this.ota = null;
    this.otaFaults = {};
    this.lostOnce.clear();
  }

  stateRecord(): number[] {
    const ascii = (text: string) => Array.from(text, (c) => c.charCodeAt(0));
    // The bootloader reports a BL version and the bootloader capability bit.
    return this.displayMode === 'bootloader'
      ? [1, ...ascii('BL0102'), 3, 255, 255, 0, 0x80]
      : [1, ...ascii(this.firmwareVersion), 3, 255, 255, 0, 0];
  }

  handle(frame: Packet): Packet | null {
    const p = Array.from(frame.payload);
    let answer: number[];
    if (frame.cmdHi === RC_GET) answer = this.get(frame.cmdLo, p);
    else if (frame.cmdHi === RC_SET) {
      if (frame.cmdLo === RC_OTA_MSG_CMDLO) {
        const reply = this.otaMessage(p);
        if (!reply) return null;
        answer = reply;
      } else answer = this.set(frame.cmdLo, p);
    } else return null;
    return {
      cmdHi: frame.cmdHi,
      cmdLo: frame.cmdLo,
      nodeId: frame.nodeId,
      seqId: frame.seqId,
      payload: Uint8Array.from(answer),
    };
  }

  arc(target: number): number[] {
    return this.arcs.get(target) ?? [...ARC_DEFAULT];
  }

  private get(code: number, p: number[]): number[] {
    const s = this.settings;
    const flag = FLAGS[code as Code];
    if (flag) return [s[flag] ? 1 : 0];
    switch (code as Code) {
      case Code.Brightness:
        return [s.brightness];
      case Code.IdleTimeout:
        return le16(s.idleTimeoutSec);
      case Code.StartPage:
        return [s.startPage];
      case Code.PowerPullRate:
        return le16(s.powerPullRateMs);
      case Code.OutputPullRate:
        return le16(s.outputPullRateMs);
      case Code.AllSettings: {
        const b = (v: boolean) => (v ? 1 : 0);
        return [
          s.brightness,
          ...le16(s.idleTimeoutSec),
          b(s.encoderReverse),
          b(s.btPageVisible),
          b(s.btVolumeOnBT),
          s.startPage,
          b(s.powerPageVisible),
          b(s.channelPageVisible),
          b(s.masterPowerOverlay),
          ...le16(s.powerPullRateMs),
          ...le16(s.outputPullRateMs),
          b(s.touchEnabled),
          b(s.touchMuteEnabled),
          b(s.clickMuteEnabled),
          b(s.tempPageVisible),
          b(s.voltagePageVisible),
        ];
      }
      case Code.ArcConfig: {
        const target = p[0] ?? 0;
        return [target, ...this.arc(target)];
      }
      case Code.Nor:
        return this.norInfo();
      default:
        return [];
    }
  }

  private norInfo(): number[] {
    const out = [1, 1, this.session ? 1 : 0, 239, 64, 22, 6];
    for (let id = 0; id <= 5; id++) {
      const c = this.committed.get(id);
      out.push(
        id,
        c ? c.formatVersion : 0,
        ...(c ? [c.size & 0xff, (c.size >> 8) & 0xff, (c.size >> 16) & 0xff] : [0, 0, 0]),
      );
      out.push(...(c ? le16(c.crc) : [0, 0]));
    }
    return out;
  }

  private set(code: number, p: number[]): number[] {
    const s = this.settings;
    const flag = FLAGS[code as Code];
    if (flag) {
      if (p.length >= 1) s[flag] = p[0] !== 0;
      return this.get(code, []);
    }
    switch (code as Code) {
      case Code.Brightness:
        if (p.length >= 1) s.brightness = clamp(p[0], 1, 100);
        break;
      case Code.IdleTimeout:
        if (p.length >= 2) s.idleTimeoutSec = p[0] | (p[1] << 8);
        break;
      case Code.StartPage:
        if (p.length >= 1) s.startPage = clamp(p[0], 0, 4);
        break;
      case Code.PowerPullRate:
        if (p.length >= 2) s.powerPullRateMs = clamp(p[0] | (p[1] << 8), 20, 2000);
        break;
      case Code.OutputPullRate:
        if (p.length >= 2) s.outputPullRateMs = clamp(p[0] | (p[1] << 8), 20, 2000);
        break;
      case Code.ArcConfig:
        if (p.length >= 3) {
          const [target, rawIndex, rawValue] = p;
          const index = clamp(rawIndex, 0, 5);
          const value = clamp(rawValue, 0, ARC_MAX[index]);
          const arc = this.arc(target);
          arc[index] = value;
          this.arcs.set(target, arc);
          this.lastArc = [target, index, value];
        }
        return [...this.lastArc];
      case Code.Nor:
        this.lastNorAck = this.nor(p);
        return [...this.lastNorAck];
      default:
        return [];
    }
    return this.get(code, []);
  }

  /** One display update message; null when the panel stays silent. */
  private otaMessage(p: number[]): number[] | null {
    const sub = p[0] ?? 0;
    this.otaLog.push(sub);
    const faults = this.otaFaults;
    if (faults.silent) return null;
    const ack = (status: OtaStatus) => [sub, status];
    if (this.displayMode === 'application') {
      // The running application knows only the way into its bootloader; its Ping answer is short.
      if (sub === RcOtaSubCmd.EnterBl) {
        this.displayMode = 'bootloader';
        return ack(OtaStatus.OK);
      }
      return ack(OtaStatus.Busy);
    }
    switch (sub) {
      case RcOtaSubCmd.Ping:
        return [sub, OtaStatus.OK, ...BOOTLOADER_PING];
      case RcOtaSubCmd.EnterBl:
        return ack(OtaStatus.OK);
      case RcOtaSubCmd.Begin: {
        if (p.length !== 6) return ack(OtaStatus.InvalidSize);
        const size = (p[1] << 16) | (p[2] << 8) | p[3];
        if (size === 0 || size > OTA_APP_MAX_SIZE || size % 2 !== 0) return ack(OtaStatus.InvalidSize);
        this.ota = { size, crc: (p[4] << 8) | p[5], next: 0, data: [] };
        return ack(OtaStatus.OK);
      }
      case RcOtaSubCmd.Data: {
        const session = this.ota;
        if (!session) return ack(OtaStatus.Busy);
        const index = (p[1] << 8) | p[2];
        if (faults.silentFromChunk !== undefined && index >= faults.silentFromChunk) return null;
        if (index !== session.next) return ack(OtaStatus.OutOfOrder);
        const data = p.slice(3);
        if (data.length === 0 || data.length > RC_OTA_CHUNK_SIZE || session.data.length + data.length > session.size) {
          return ack(OtaStatus.InvalidSize);
        }
        if (faults.corruptChunk === index) data[0] ^= 0xff;
        session.data.push(...data);
        session.next += 1;
        if (faults.loseReplyOnChunks?.includes(index) && !this.lostOnce.has(index)) {
          this.lostOnce.add(index);
          return null;
        }
        return ack(OtaStatus.OK);
      }
      case RcOtaSubCmd.Commit: {
        const session = this.ota;
        if (!session || session.data.length < session.size) return ack(OtaStatus.InvalidSize);
        this.ota = null;
        if (crc16Xmodem(session.data) !== session.crc) return ack(OtaStatus.CrcMismatch);
        this.installedImage = Uint8Array.from(session.data);
        this.displayMode = 'application';
        return ack(OtaStatus.OK);
      }
      case RcOtaSubCmd.Abort:
        this.ota = null;
        return ack(OtaStatus.OK);
      default:
        return ack(OtaStatus.Busy);
    }
  }

  private nor(p: number[]): number[] {
    const msg = p[0] ?? 0;
    this.norLog.push(msg);
    const ack = (status: NorStatus) => [msg, status];
    switch (msg) {
      case RcNorSubCmd.Begin: {
        if (p.length !== 7) return ack(NorStatus.InvalidSize);
        const section = p[1];
        if (section < NorSectionId.Font || section > NorSectionId.Scratch) return ack(NorStatus.BadSection);
        if (this.session) return ack(NorStatus.Busy);
        const size = p[2] | (p[3] << 8) | (p[4] << 16);
        if (size === 0 || size > SIM_NOR_LIMITS[section]) return ack(NorStatus.InvalidSize);
        this.session = { section, size, crc: (p[5] << 8) | p[6], next: 0, data: [] };
        return ack(NorStatus.OK);
      }
      case RcNorSubCmd.Data: {
        const session = this.session;
        if (!session) return ack(NorStatus.Busy);
        const data = p.slice(3);
        if (p.length < 4 || data.length > 40 || session.data.length + data.length > session.size) {
          return ack(NorStatus.InvalidSize);
        }
        if (((p[1] << 8) | p[2]) !== session.next) return ack(NorStatus.OutOfOrder);
        session.data.push(...data);
        session.next += 1;
        return ack(NorStatus.OK);
      }
      case RcNorSubCmd.Commit: {
        if (p.length !== 1) return ack(NorStatus.InvalidSize);
        const session = this.session;
        if (!session || session.data.length < session.size) return ack(NorStatus.Busy);
        const crc = crc16Xmodem(session.data);
        if (crc !== session.crc) return ack(NorStatus.VerifyFail);
        this.committed.set(session.section, { size: session.size, crc, formatVersion: 1 });
        this.session = null;
        return ack(NorStatus.OK);
      }
      case RcNorSubCmd.Abort:
        this.session = null;
        return ack(NorStatus.OK);
      default:
        return ack(NorStatus.Busy);
    }
  }
}
