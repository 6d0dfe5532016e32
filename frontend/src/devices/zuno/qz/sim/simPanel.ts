/**
 * The simulated remote-control panel behind a simulated QZ amplifier: its
 * settings, the arc styles of its rings and its NOR flash sections, answered
 * through the amplifier's packet forwarding.
 */
import type { Packet } from '@/devices/zuno/qz/protocol/frame';
import { crc16Xmodem } from '@/devices/zuno/qz/protocol/crc16';
import { NorSectionId, NorStatus, RC_OTA_MSG_CMDLO, RcNorSubCmd } from '@/devices/zuno/qz/protocol/constants';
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

  reset(): void {
    this.settings = initialSettings();
    this.arcs.clear();
    this.session = null;
    this.committed.clear();
    this.lastArc = [];
    this.lastNorAck = [];
  }

  stateRecord(): number[] {
    return [1, ...Array.from('260601', (c) => c.charCodeAt(0)), 3, 255, 255, 0, 0];
  }

  handle(frame: Packet): Packet | null {
    const p = Array.from(frame.payload);
    let answer: number[];
    if (frame.cmdHi === RC_GET) answer = this.get(frame.cmdLo, p);
    else if (frame.cmdHi === RC_SET) {
      if (frame.cmdLo === RC_OTA_MSG_CMDLO) return null;
      answer = this.set(frame.cmdLo, p);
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
