/**
 * A simulated Morvik amplifier: it keeps eight output channels of settings,
 * echoes or answers every parameter frame, dumps its parameters on a page
 * request, streams analyser bins while asked to, and plays the update-mode
 * side of a firmware transfer. Pure: frames in, frames out through `emit`.
 */
import { buildDeviceFrame, buildMorvikFrame, MorvikFrameParser, type MorvikPacket } from '../protocol/frame';
import {
  CHANNEL_LEVEL_IDS,
  FIRMWARE_COMMAND,
  MORVIK_SLOPES,
  MorvikFirmwareOp,
  MorvikParam,
  PARAM_COMMAND,
} from '../protocol/params';
import { readU16, writeU16 } from '../protocol/payloads';
import { realClock, type MorvikClock, type TimerHandle } from '../timing';

type Rgb = [number, number, number];

export interface SimEqBand {
  freq: number;
  gain: number;
  q: number;
  type: number;
}

export interface MorvikSimOptions {
  /** Hardware variant reported as the first byte of SpdifControl. */
  variant?: number;
  random?: () => number;
  clock?: MorvikClock;
  /**
   * Whether the device asks for the chunk after the last one. The amplifier
   * does not (default false); true plays a device that does.
   */
  acknowledgeLastChunk?: boolean;
  /** Chunks the device expects in update mode. */
  firmwareChunks?: number;
  /** The MCU version the device reports once an update whose every chunk arrived has ended. */
  mcuVersionAfterUpdate?: number;
}

const FW_CHUNKS = 16;
const RTA_PERIOD_MS = 200;

// The simulated amplifier's factory bands sit flat (gain code 120 = 0 dB) as
// peaking filters, so that the demo shows a flat response and can be reset.
const defaultBand = (): SimEqBand => ({ freq: 1000, gain: 120, q: 14, type: 1 });

export function initialSimState(variant = 0) {
  return {
    mainVolume: 128,
    subLevel: 128,
    muted: false,
    extControl: false,
    spdifEnabled: false,
    inputSource: 0,
    maxInputLevel: 0,
    maxOutputLevel: 0,
    levels: new Array(8).fill(200) as number[],
    mutes: new Array(8).fill(false) as boolean[],
    phases: new Array(8).fill(false) as boolean[],
    delays: new Array(8).fill(0) as number[],
    distances: new Array(8).fill(0) as number[],
    xoverMode: new Array(8).fill(3) as number[],
    hiFreq: [2500, 2500, 80, 80, 80, 80, 200, 20],
    hiSlope: [12, 12, 24, 24, 12, 12, 12, 24],
    loFreq: [20000, 20000, 2500, 2500, 20000, 20000, 20000, 80],
    loSlope: [12, 12, 12, 12, 12, 12, 12, 24],
    outEq: Array.from({ length: 8 }, () => Array.from({ length: 10 }, defaultBand)),
    inEq: Array.from({ length: 8 }, () => Array.from({ length: 21 }, defaultBand)),
    /** (number = zone, area = role) per output. */
    speakers: [
      [2, 3],
      [3, 3],
      [2, 1],
      [3, 1],
      [4, 5],
      [5, 5],
      [1, 4],
      [6, 6],
    ] as Array<[number, number]>,
    analogMix: Array.from({ length: 8 }, (_, k): number[] =>
      Array.from({ length: 6 }, (_, i) => (i === k % 2 ? 100 : 0)),
    ),
    digitalMix: Array.from({ length: 8 }, (_, k): number[] => (k % 2 === 0 ? [100, 0] : [0, 100])),
    leds: {
      [MorvikParam.MainLevelLED]: [0, 0, 255] as Rgb,
      [MorvikParam.SubLevelLED]: [0, 0, 255] as Rgb,
      [MorvikParam.MemoryALED]: [0, 255, 0] as Rgb,
      [MorvikParam.MemoryBLED]: [255, 50, 0] as Rgb,
      [MorvikParam.Led2PowerOn]: [0, 0, 255] as Rgb,
      [MorvikParam.Led2Wifi]: [0, 255, 0] as Rgb,
      [MorvikParam.Led2Warning]: [255, 0, 0] as Rgb,
    } as Record<number, Rgb>,
    variant,
    dacFilter: 1,
    activePreset: 0,
    presetMode: 0,
    mcuVersion: 62,
  };
}

export type MorvikSimState = ReturnType<typeof initialSimState>;

const LED_IDS = [
  MorvikParam.MainLevelLED,
  MorvikParam.SubLevelLED,
  MorvikParam.MemoryALED,
  MorvikParam.MemoryBLED,
  MorvikParam.Led2PowerOn,
  MorvikParam.Led2Wifi,
  MorvikParam.Led2Warning,
];

const slopeCode = (db: number): number => {
  const i = MORVIK_SLOPES.indexOf(db as (typeof MORVIK_SLOPES)[number]);
  return i < 0 ? 1 : i + 1;
};

export class MorvikDemoDevice {
  readonly state: MorvikSimState;
  /** Every parameter frame received, in order (for tests). */
  readonly received: MorvikPacket[] = [];
  /** Parameter ids the amplifier leaves alone without an echo, as it does a write it does not take. */
  readonly ignore = new Set<number>();
  private readonly parser: MorvikFrameParser;
  private readonly random: () => number;
  private readonly clock: MorvikClock;
  private rtaTimer: TimerHandle | null = null;
  private rtaPhase = 0;
  private fwExpected = 0;
  private fwReceived = 0;
  private readonly acknowledgeLastChunk: boolean;
  private readonly firmwareChunks: number;
  private readonly mcuVersionAfterUpdate: number | null;

  constructor(
    private readonly emit: (bytes: Uint8Array) => void,
    options: MorvikSimOptions = {},
  ) {
    this.state = initialSimState(options.variant ?? 0);
    this.random = options.random ?? Math.random;
    this.clock = options.clock ?? realClock;
    this.acknowledgeLastChunk = options.acknowledgeLastChunk ?? false;
    this.firmwareChunks = options.firmwareChunks ?? FW_CHUNKS;
    this.mcuVersionAfterUpdate = options.mcuVersionAfterUpdate ?? null;
    this.parser = new MorvikFrameParser(
      (packet) => this.handle(packet),
      () => {},
    );
  }

  /** Bytes written by the host. */
  feed(bytes: ArrayLike<number>): void {
    this.parser.feed(bytes);
  }

  get rtaRunning(): boolean {
    return this.rtaTimer !== null;
  }

  stopRta(): void {
    this.clock.clearTimeout(this.rtaTimer);
    this.rtaTimer = null;
  }

  /** What another client of the amplifier would do: change a setting and announce the frame. */
  foreignWrite(id: number, payload: number[]): void {
    this.apply(id, Uint8Array.from(payload));
    this.emit(buildDeviceFrame(PARAM_COMMAND, id, payload));
  }

  handle(packet: MorvikPacket): void {
    if (packet.cmd === FIRMWARE_COMMAND) {
      this.firmware(packet);
      return;
    }
    if (packet.cmd !== PARAM_COMMAND) return;
    this.received.push(packet);
    if (this.ignore.has(packet.id)) return;
    const out = this.apply(packet.id, packet.payload);
    if (out.length) this.emit(concat(out));
  }

  /** Applies a parameter frame and returns the frames to answer with. */
  private apply(id: number, p: Uint8Array): Uint8Array[] {
    const s = this.state;
    const echo = (): Uint8Array[] => [buildDeviceFrame(PARAM_COMMAND, id, p)];
    const eachMasked = (mask: number, fn: (c: number) => void): void => {
      for (let c = 0; c < 8; c++) if (mask & (1 << c)) fn(c);
    };
    const levelIndex = CHANNEL_LEVEL_IDS.indexOf(id);
    if (levelIndex >= 0) {
      s.levels[levelIndex] = p[1] ?? 0;
      return echo();
    }
    switch (id) {
      case MorvikParam.MainVolume:
        s.mainVolume = p[1] ?? 0;
        return echo();
      case MorvikParam.SubLevel:
        s.subLevel = p[1] ?? 0;
        return echo();
      case MorvikParam.InputSource:
        s.inputSource = p[1] ?? 0;
        return echo();
      case MorvikParam.MaxInputLevel:
        s.maxInputLevel = p[1] ?? 0;
        return echo();
      case MorvikParam.MaxOutputLevel:
        s.maxOutputLevel = p[1] ?? 0;
        return echo();
      case MorvikParam.DacFilter:
        s.dacFilter = p[1] ?? 0;
        return echo();
      case MorvikParam.MuteState:
        s.muted = (p[1] ?? 0) !== 0;
        return echo();
      case MorvikParam.ExtControlSwitch:
        s.extControl = (p[1] ?? 0) !== 0;
        return echo();
      case MorvikParam.SpdifControl:
        s.spdifEnabled = (p[1] ?? 0) !== 0;
        return echo();
      case MorvikParam.ManagerPreset:
      case MorvikParam.UploadPreset:
        // The bank is the second byte, as in every ManagerPreset frame the amplifier reports.
        s.presetMode = p[0] ?? 0;
        s.activePreset = p[1] ?? 0;
        return echo();
      case MorvikParam.SpeakerAssign:
        if (p.length >= 16) for (let c = 0; c < 8; c++) s.speakers[c] = [p[2 * c], p[2 * c + 1]];
        return echo();
      case MorvikParam.AInputSetupPercent:
        eachMasked(p[0] ?? 0, (c) => (s.analogMix[c] = Array.from(p.slice(1, 7))));
        return echo();
      case MorvikParam.DInputSetupPercent:
        eachMasked(p[0] ?? 0, (c) => (s.digitalMix[c] = Array.from(p.slice(1, 3))));
        return echo();
      case MorvikParam.ChEqState:
      case MorvikParam.InEqState: {
        if (p.length >= 9) {
          const table = id === MorvikParam.ChEqState ? s.outEq : s.inEq;
          const bands = id === MorvikParam.ChEqState ? 10 : 21;
          const band = p[1];
          if (band >= 1 && band <= bands) {
            eachMasked(
              p[0],
              (c) => (table[c][band - 1] = { freq: readU16(p, 2), gain: readU16(p, 4), q: readU16(p, 6), type: p[8] }),
            );
          }
        }
        return echo();
      }
      case MorvikParam.HighLowPassMode:
        eachMasked(p[0] ?? 0, (c) => (s.xoverMode[c] = p[2] ?? 0));
        return echo();
      case MorvikParam.HiSlope:
        eachMasked(p[0] ?? 0, (c) => (s.hiSlope[c] = 6 * (p[2] ?? 0)));
        return echo();
      case MorvikParam.LoSlope:
        eachMasked(p[0] ?? 0, (c) => (s.loSlope[c] = 6 * (p[2] ?? 0)));
        return echo();
      case MorvikParam.HiFreq:
        eachMasked(p[0] ?? 0, (c) => (s.hiFreq[c] = readU16(p, 1)));
        return echo();
      case MorvikParam.LoFreq:
        eachMasked(p[0] ?? 0, (c) => (s.loFreq[c] = readU16(p, 1)));
        return echo();
      case MorvikParam.ChMuteState:
        eachMasked(p[0] ?? 0, (c) => (s.mutes[c] = (p[2] ?? 0) !== 0));
        return echo();
      case MorvikParam.Phase180:
        eachMasked(p[0] ?? 0, (c) => (s.phases[c] = (p[2] ?? 0) !== 0));
        return echo();
      case MorvikParam.BulkDelayDistance: {
        const target = p[0] === 1 ? s.distances : s.delays;
        for (let c = 0; c < 8; c++) target[c] = readU16(p, 2 + 2 * c);
        return [buildDeviceFrame(PARAM_COMMAND, id, [p[0] ?? 0, ...target.flatMap((v) => writeU16(v))])];
      }
      case MorvikParam.McuVersion:
        return [buildDeviceFrame(PARAM_COMMAND, id, [0, s.mcuVersion])];
      case MorvikParam.RTAType:
        if ((p[2] ?? 0) === 0) this.stopRta();
        else this.startRta();
        return echo();
      // The analyser also runs and pauses with its run switch, whatever the tap (the microphone's has no RTAType).
      case MorvikParam.RtaRun:
        if ((p[1] ?? 0) === 0) this.stopRta();
        else this.startRta();
        return echo();
      case MorvikParam.ApRequestParameter:
        return [...echo(), ...this.dump()];
      default:
        if (LED_IDS.includes(id)) s.leds[id] = [p[0] ?? 0, p[1] ?? 0, p[2] ?? 0];
        return echo();
    }
  }

  /** The parameter dump, in the amplifier's order. */
  dump(): Uint8Array[] {
    const s = this.state;
    const f = (id: number, payload: number[]): Uint8Array => buildDeviceFrame(PARAM_COMMAND, id, payload);
    const out: Uint8Array[] = [
      f(MorvikParam.MainVolume, [0, s.mainVolume]),
      f(MorvikParam.MuteState, [0, s.muted ? 1 : 0]),
      f(MorvikParam.SubLevel, [0, s.subLevel]),
      f(MorvikParam.InputSource, [0, s.inputSource]),
      f(MorvikParam.McuVersion, [0, s.mcuVersion]),
      f(MorvikParam.ExtControlSwitch, [0, s.extControl ? 1 : 0]),
      f(MorvikParam.MaxInputLevel, [0, s.maxInputLevel]),
      f(MorvikParam.MaxOutputLevel, [0, s.maxOutputLevel]),
      f(MorvikParam.SpdifControl, [s.variant, s.spdifEnabled ? 1 : 0]),
      f(MorvikParam.DacFilter, [0, s.dacFilter]),
      f(MorvikParam.ManagerPreset, [0, s.activePreset]),
      ...LED_IDS.map((id) => f(id, [...s.leds[id]])),
      f(MorvikParam.SpeakerAssign, s.speakers.flat()),
    ];
    for (let k = 0; k < 8; k++) {
      const m = 1 << k;
      out.push(
        f(CHANNEL_LEVEL_IDS[k], [0, s.levels[k]]),
        f(MorvikParam.ChMuteState, [m, 0, s.mutes[k] ? 1 : 0]),
        f(MorvikParam.Phase180, [m, 0, s.phases[k] ? 1 : 0]),
        f(MorvikParam.HighLowPassMode, [m, 0, s.xoverMode[k]]),
        f(MorvikParam.HiSlope, [m, 0, slopeCode(s.hiSlope[k])]),
        f(MorvikParam.LoSlope, [m, 0, slopeCode(s.loSlope[k])]),
        f(MorvikParam.HiFreq, [m, ...writeU16(s.hiFreq[k])]),
        f(MorvikParam.LoFreq, [m, ...writeU16(s.loFreq[k])]),
        f(MorvikParam.AInputSetupPercent, [m, ...s.analogMix[k]]),
        f(MorvikParam.DInputSetupPercent, [m, ...s.digitalMix[k]]),
      );
    }
    const band = (id: number, c: number, b: number, v: SimEqBand): Uint8Array =>
      f(id, [1 << c, b + 1, ...writeU16(v.freq), ...writeU16(v.gain), ...writeU16(v.q), v.type]);
    s.outEq.forEach((bands, c) => bands.forEach((v, b) => out.push(band(MorvikParam.ChEqState, c, b, v))));
    s.inEq.forEach((bands, c) => bands.forEach((v, b) => out.push(band(MorvikParam.InEqState, c, b, v))));
    return out;
  }

  private startRta(): void {
    if (this.rtaTimer) return;
    const tick = (): void => {
      this.rtaPhase = (this.rtaPhase + 1) % 20;
      const bins = Array.from({ length: 20 }, (_, i) =>
        Math.min(120, Math.max(0, 30 - 6 * Math.abs(i - this.rtaPhase)) + Math.floor(this.random() * 4)),
      );
      this.emit(buildDeviceFrame(PARAM_COMMAND, MorvikParam.RTAValue, [0, ...bins]));
      this.rtaTimer = this.clock.setTimeout(tick, RTA_PERIOD_MS);
    };
    this.rtaTimer = this.clock.setTimeout(tick, RTA_PERIOD_MS);
  }

  private firmware(packet: MorvikPacket): void {
    const fw = (op: number, payload: number[]): void => this.emit(buildMorvikFrame(FIRMWARE_COMMAND, op, payload));
    const p = packet.payload;
    switch (packet.id) {
      case MorvikFirmwareOp.Handshake:
        if (p[0] === 0x88) {
          this.fwExpected = this.firmwareChunks;
          this.fwReceived = 0;
          fw(MorvikFirmwareOp.Ready, [0x88]);
        } else if (p[0] === 0x99) {
          fw(MorvikFirmwareOp.ChunkRequest, [0, 0]);
        }
        return;
      case MorvikFirmwareOp.Chunk: {
        const n = readU16(p, 0);
        this.fwReceived = n + 1;
        // While chunks are missing the device asks for the next; the last one is not acknowledged.
        if (this.fwReceived < this.fwExpected || this.acknowledgeLastChunk)
          fw(MorvikFirmwareOp.ChunkRequest, writeU16(n + 1));
        return;
      }
      case MorvikFirmwareOp.End:
        // The device writes a complete image and restarts with it.
        if (this.fwExpected > 0 && this.fwReceived >= this.fwExpected && this.mcuVersionAfterUpdate !== null)
          this.state.mcuVersion = this.mcuVersionAfterUpdate;
        this.fwExpected = 0;
        this.fwReceived = 0;
        return;
    }
  }
}

function concat(frames: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(frames.reduce((n, f) => n + f.length, 0));
  let at = 0;
  for (const f of frames) {
    out.set(f, at);
    at += f.length;
  }
  return out;
}
