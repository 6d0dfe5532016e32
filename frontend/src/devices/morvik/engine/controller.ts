/**
 * The Morvik controller: owns the transport of one connection, reads the
 * whole amplifier on connect (four parameter pages, each closed by the
 * amplifier's echo of the page request), folds every incoming frame into its
 * state, writes settings, keeps bridged output pairs declared, and runs the
 * Wi-Fi firmware update.
 */
import { DeviceModel, type ModelSpec } from '@/catalog';
import { commandLog as sharedCommandLog, type CommandLog } from '@/devices/commandLog';
import type { LinkConnection } from '@/devices/connection';
import type { MorvikPacket } from '../protocol/frame';
import {
  FIRMWARE_COMMAND,
  MorvikDelayUnit,
  MorvikEqType,
  MorvikFirmwareOp,
  MorvikParam,
  PARAM_COMMAND,
} from '../protocol/params';
import {
  decodeBulkDelayDistance,
  decodeEqPayload,
  decodeHiLoFreqPayload,
  decodeRtaValuePayload,
  readU16,
  slopeDbFor,
} from '../protocol/payloads';
import { MorvikCommands } from '../transport/commands';
import { MorvikPairLinks } from '../transport/pairLinks';
import { MorvikTransport, type MorvikTransportOptions } from '../transport/transport';
import { sendAckedCommands, type AckedResult } from '../transport/ackedCommands';
import { MorvikParamSync } from '../sync/paramSync';
import { buildFactoryBaselinePlan } from '../share/plans';
import {
  firstItems,
  MorvikKeepAliveError,
  MorvikNotConfirmedError,
  type ConfirmedWhat,
  MorvikNotImplemented,
  MorvikUserError,
} from '../errors';
import { realClock, sleep, abortError, type MorvikClock, type TimerHandle } from '../timing';
import { bridgeMaskOf, createControllerState, snapshotState, type MorvikControllerState, type Rgb } from './state';
import { pairConflicts } from './speakers';

export const ENGINE_TIMING = Object.freeze({
  eqBackfillMs: 3000,
  eqBackfillMax: 2,
  bulkAnswerStaleMs: 1500,
  muteConfirmMs: 1500,
  bridgeAttempts: 3,
  bridgePollMs: 150,
  bridgeWaitMs: 1500,
  bridgeRedeclareMs: 9000,
  bridgeRedeclareAttempts: 3,
  keepAliveMs: 3000,
  fwChunkBytes: 128,
  fwSettleMs: 5000,
  fwResendMs: 1000,
  fwMaxSends: 5,
  echoConfirmMs: 1500,
});

export type DspEvent = 'ParamChanged' | 'VolumeChanged' | 'MutedChanged' | 'InputSourceChanged' | 'PresetChanged';

export interface HandshakeResult {
  firmware: string;
  identity: { deviceId: DeviceModel; vendorId: number; productId: number; serial: number };
  bootId: number;
  initialState: {
    masterVolumeStep: number;
    muted: boolean;
    slot: number;
    detectedModel: DeviceModel;
    familyHint: number;
    protocolVersion: number;
  };
  setupStatus: { usedSlots: number[] };
}

export interface BridgeMemory {
  get(key: string): unknown;
  set(key: string, value: unknown): void;
}

export interface MorvikControllerOptions {
  spec?: ModelSpec | null;
  ssid?: string | null;
  clock?: MorvikClock;
  log?: CommandLog;
  /** Where bridge declarations are remembered per amplifier (the storage service). */
  memory?: BridgeMemory | null;
  console?: Pick<Console, 'debug' | 'info' | 'warn' | 'error'>;
}

export interface FlashProgressOptions {
  settleMs?: number;
  onProgress?: (fraction: number) => void;
}

export interface BaselineOptions {
  keepBridges?: boolean;
  onProgress?: (done: number, total: number, label: string) => void;
  signal?: AbortSignal;
}

const LED1: Array<[number, keyof MorvikControllerState['led1']]> = [
  [MorvikParam.MainLevelLED, 'mainLevel'],
  [MorvikParam.SubLevelLED, 'subLevel'],
  [MorvikParam.MemoryALED, 'memoryA'],
  [MorvikParam.MemoryBLED, 'memoryB'],
];
const LED2: Array<[number, keyof MorvikControllerState['led2']]> = [
  [MorvikParam.Led2PowerOn, 'powerOn'],
  [MorvikParam.Led2Wifi, 'wifi'],
  [MorvikParam.Led2Warning, 'warning'],
];

const hex2 = (n: number): string => n.toString(16).padStart(2, '0');

export class MorvikController {
  readonly proto: MorvikTransport;
  readonly cmds: MorvikCommands;
  readonly pairLinks: MorvikPairLinks;
  readonly foreign: MorvikParamSync;
  readonly ssid: string | null;
  readonly state: MorvikControllerState = createControllerState();
  private readonly clock: MorvikClock;
  private readonly out: Pick<Console, 'debug' | 'info' | 'warn' | 'error'>;
  private readonly memory: BridgeMemory | null;
  private readonly listeners = new Map<DspEvent, Set<(payload: unknown) => void>>();
  private readonly unsubscribers: Array<() => void> = [];
  private readonly timers = new Set<TimerHandle>();
  private destroyed = false;
  private latestRtaBins: number[] = [];
  private latestRtaAt: number | null = null;
  // bridges
  private bridgeIntent: number | null = null;
  private lastBridgeAt = 0;
  private suspendCount = 0;
  private redeclareTimer: TimerHandle | null = null;
  private bridgesRestored = false;
  // bulk writes per unit
  private readonly bulk: Record<MorvikDelayUnit, { dirty: boolean; flight: boolean; awaiting: number[] }> = {
    [MorvikDelayUnit.Delay]: { dirty: false, flight: false, awaiting: [] },
    [MorvikDelayUnit.Distance]: { dirty: false, flight: false, awaiting: [] },
  };
  private readonly muteWaiters = new Set<{ rest: number; on: boolean; done: (error?: Error) => void }>();
  private fwAbort = false;

  constructor(
    readonly connection: LinkConnection,
    private readonly options: MorvikControllerOptions = {},
  ) {
    this.clock = options.clock ?? realClock;
    this.out = options.console ?? console;
    this.memory = options.memory ?? null;
    this.ssid = options.ssid ?? null;
    const transportOptions: MorvikTransportOptions = {
      clock: this.clock,
      log: options.log ?? sharedCommandLog,
      console: this.out,
    };
    this.proto = new MorvikTransport(connection, transportOptions);
    this.pairLinks = new MorvikPairLinks();
    this.cmds = new MorvikCommands(this.proto, this.pairLinks);
    this.foreign = new MorvikParamSync(
      { requestPage: (page) => this.cmds.requestParameters(page), wireHeld: () => this.suspendCount > 0 },
      { clock: this.clock, log: options.log ?? sharedCommandLog, info: (m) => this.out.info(m) },
    );
    this.unsubscribers.push(
      this.proto.onSent((p) => {
        if (p.cmd === PARAM_COMMAND) this.foreign.noteSent(p.id, p.payload);
      }),
      this.proto.onPacket((p) => this.routeFrame(p)),
    );
  }

  // ── Events ────────────────────────────────────────────────────────────────

  on(event: DspEvent, handler: (payload: unknown) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    set.add(handler);
    return () => this.listeners.get(event)?.delete(handler);
  }

  private emit(event: DspEvent, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) {
      try {
        handler(payload);
      } catch (error) {
        this.out.error(`[Morvik] ${event} handler threw:`, error);
      }
    }
  }

  private later(fn: () => void, ms: number): TimerHandle {
    const t = this.clock.setTimeout(() => {
      this.timers.delete(t);
      if (!this.destroyed) fn();
    }, ms);
    this.timers.add(t);
    return t;
  }

  getStateSnapshot(): MorvikControllerState {
    return snapshotState(this.state);
  }

  getLatestRtaBins(): number[] {
    return [...this.latestRtaBins];
  }

  /** Milliseconds since the analyser's last bins arrived (Infinity before the first). */
  rtaBinsAge(): number {
    return this.latestRtaAt === null ? Infinity : this.clock.now() - this.latestRtaAt;
  }

  /** The model the hardware variant shows (variant 1 is the Kavi 90.3). */
  detectedModel(): DeviceModel {
    if (this.state.spdifVariant === 1) return DeviceModel.Zuno_Kavi_90_3;
    return this.baseModel();
  }

  /** The model given at construction; an unknown one counts as the Morvik S2. */
  private baseModel(): DeviceModel {
    const id = this.options.spec?.id as DeviceModel | undefined;
    return id ? id : DeviceModel.Morvik_S2;
  }

  // ── Incoming frames ──────────────────────────────────────────────────────

  routeFrame(frame: MorvikPacket): void {
    if (this.destroyed) return;
    const s = this.state;
    const p = frame.payload;
    if (frame.id !== MorvikParam.RTAValue || frame.cmd !== PARAM_COMMAND) s.lastFrameAt = this.clock.now();
    if (frame.cmd !== PARAM_COMMAND) return;
    this.foreign.noteInbound(frame.id, p);
    const changed = (): void => this.emit('ParamChanged', { id: frame.id, familyOpaque: p });
    const eachMasked = (mask: number, fn: (c: number) => void): void => {
      for (let c = 0; c < 8; c++) if (mask & (1 << c)) fn(c);
    };
    const id = frame.id;
    if (id >= MorvikParam.CH1Level && id <= MorvikParam.CH8Level) {
      s.levels[id - MorvikParam.CH1Level] = p[1] ?? 0;
      changed();
      return;
    }
    const led1 = LED1.find(([lid]) => lid === id);
    const led2 = LED2.find(([lid]) => lid === id);
    if (led1 || led2) {
      const rgb: Rgb = [p[0] ?? 0, p[1] ?? 0, p[2] ?? 0];
      if (led1) s.led1[led1[1]] = rgb;
      if (led2) s.led2[led2[1]] = rgb;
      changed();
      return;
    }
    switch (id) {
      case MorvikParam.MainVolume:
        s.mainVolume = p[1] ?? 0;
        this.emit('VolumeChanged', { volumeStep: s.mainVolume });
        return;
      case MorvikParam.MuteState:
        s.mute = (p[1] ?? 0) !== 0;
        this.emit('MutedChanged', { muted: s.mute });
        return;
      case MorvikParam.SubLevel:
        s.subLevel = p[1] ?? 0;
        break;
      case MorvikParam.InputSource:
        s.inputSource = p[1] ?? 0;
        this.emit('InputSourceChanged', { analog: s.inputSource === 0, digital: s.inputSource !== 0 });
        return;
      case MorvikParam.McuVersion:
        s.mcuVersion = p[1] ?? 0;
        return;
      case MorvikParam.ChMuteState:
        eachMasked(p[0] ?? 0, (c) => (s.mutes[c] = (p[2] ?? 0) !== 0));
        this.resolveMuteWaiters(p[0] ?? 0, (p[2] ?? 0) !== 0);
        break;
      case MorvikParam.Phase180:
        eachMasked(p[0] ?? 0, (c) => (s.phases[c] = (p[2] ?? 0) !== 0));
        break;
      case MorvikParam.BulkDelayDistance: {
        const { mode, values } = decodeBulkDelayDistance(p);
        if (mode !== MorvikDelayUnit.Delay && mode !== MorvikDelayUnit.Distance) break;
        if (this.bulkAnswerIsStale(mode)) return;
        if (mode === MorvikDelayUnit.Delay) s.delays = values;
        else s.distances = values;
        break;
      }
      case MorvikParam.UploadPreset:
      case MorvikParam.ManagerPreset: {
        const bank = p[1] ?? 0;
        const source = id === MorvikParam.UploadPreset ? 'UploadPreset' : 'ManagerPreset';
        if (bank > 1) {
          this.out.warn(
            `[Morvik] ${source} reported memory bank ${bank}; this family has 2 (A, B). Keeping bank ${s.activeSlot}.`,
          );
          return;
        }
        if (bank !== s.activeSlot) this.foreignBankChange();
        s.activeSlot = bank;
        this.emit('PresetChanged', { slot: bank });
        return;
      }
      case MorvikParam.ApRequestParameter:
        this.pageEcho(p[1] ?? 0);
        changed();
        return;
      case MorvikParam.ChEqState:
      case MorvikParam.InEqState: {
        const { chMask, band } = decodeEqPayload(p);
        const table = id === MorvikParam.ChEqState ? s.eqOut : s.eqIn;
        const bands = id === MorvikParam.ChEqState ? 10 : 21;
        if (band.index >= 1 && band.index <= bands) eachMasked(chMask, (c) => (table[c][band.index - 1] = { ...band }));
        break;
      }
      case MorvikParam.ExtControlSwitch:
        s.extControl = (p[1] ?? 0) !== 0;
        break;
      case MorvikParam.DacFilter:
        s.dacFilter = p[1] ?? 0;
        break;
      case MorvikParam.RtaRun:
        s.rtaRunning = (p[1] ?? 0) !== 0;
        break;
      case MorvikParam.MaxInputLevel:
        s.maxInputLevel = p[1] ?? 0;
        break;
      case MorvikParam.MaxOutputLevel:
        s.maxOutputLevel = p[1] ?? 0;
        break;
      case MorvikParam.InputLevel:
        if ((p[0] ?? 9) <= 3) s.inputLevels[p[0]] = p[1] ?? 0;
        break;
      case MorvikParam.SpeakerAssign:
        if (p.length >= 16) for (let c = 0; c < 8; c++) s.speakerAssign[c] = [p[2 * c + 1], p[2 * c]];
        break;
      case MorvikParam.SpdifChannelMix:
        s.spdifMix = { analog: Array.from(p.subarray(0, 6)), digitalL: p[6] ?? 0, digitalR: p[7] ?? 0 };
        break;
      case MorvikParam.AInputSetupPercent:
        eachMasked(p[0] ?? 0, (c) => (s.analogMix[c] = Array.from({ length: 6 }, (_, i) => p[1 + i] ?? 0)));
        break;
      case MorvikParam.DInputSetupPercent:
        eachMasked(p[0] ?? 0, (c) => (s.digitalMix[c] = [p[1] ?? 0, p[2] ?? 0]));
        break;
      case MorvikParam.HighLowPassMode:
        eachMasked(p[0] ?? 0, (c) => (s.xover[c].mode = p[2] ?? 0));
        break;
      case MorvikParam.HiSlope:
        eachMasked(p[0] ?? 0, (c) => (s.xover[c].hiSlope = slopeDbFor(p[2] ?? 0)));
        break;
      case MorvikParam.LoSlope:
        eachMasked(p[0] ?? 0, (c) => (s.xover[c].loSlope = slopeDbFor(p[2] ?? 0)));
        break;
      case MorvikParam.HiFreq: {
        const { chMask, freqHz } = decodeHiLoFreqPayload(p);
        eachMasked(chMask, (c) => (s.xover[c].hiFreq = freqHz));
        break;
      }
      case MorvikParam.LoFreq: {
        const { chMask, freqHz } = decodeHiLoFreqPayload(p);
        eachMasked(chMask, (c) => (s.xover[c].loFreq = freqHz));
        break;
      }
      case MorvikParam.DelayGroup:
        for (let c = 0; c < 8; c++) s.delayGroups[c] = p[c] ?? 0;
        break;
      case MorvikParam.SpdifControl:
        if (s.spdifVariant < 0) s.spdifVariant = p[0] ?? 0;
        s.spdifEnabled = (p[1] ?? 0) !== 0;
        break;
      case MorvikParam.BridgeConfig:
        this.bridgeReport((p[1] ?? 0) !== 0 ? (p[0] ?? 0) : 0);
        break;
      case MorvikParam.RTAValue:
        this.latestRtaBins = decodeRtaValuePayload(p);
        this.latestRtaAt = this.clock.now();
        return;
    }
    changed();
  }

  private pageEcho(page: number): void {
    if (this.foreign.consumeRefreshEcho(page)) return;
    const s = this.state;
    this.foreign.notePageEcho(page);
    s.dumpStep = Math.max(s.dumpStep, page);
    if (page >= 1 && page <= 3) {
      this.cmds
        .requestParameters(page + 1)
        .catch((e) => this.out.warn('[Morvik] requestParameters failed (non-fatal):', e));
    } else if (page >= 4) {
      s.dumpLastStepAt = this.clock.now();
      this.scheduleEqBackfill();
      void this.restoreRememberedBridges();
    }
  }

  private scheduleEqBackfill(): void {
    this.later(() => {
      const s = this.state;
      const anyBand = s.eqOut.some((bands) => bands.some((b) => b !== null));
      if (anyBand || s.eqBackfills >= ENGINE_TIMING.eqBackfillMax) return;
      s.eqBackfills++;
      this.out.warn(
        `[Morvik] connect dump brought no channel EQ — re-requesting step 4 (attempt ${s.eqBackfills}/${ENGINE_TIMING.eqBackfillMax})`,
      );
      this.cmds.requestParameters(4).catch((e) => this.out.warn('[Morvik] requestParameters failed (non-fatal):', e));
      this.scheduleEqBackfill();
    }, ENGINE_TIMING.eqBackfillMs);
  }

  private dumpComplete(): boolean {
    return this.state.dumpStep >= 4;
  }

  private foreignBankChange(): void {
    const mask = this.declaredBridgeMask();
    this.pairLinks.clear();
    const dumpRunning = this.state.dumpStartedAt > 0 && this.state.dumpStep >= 1 && this.state.dumpStep <= 3;
    if (!dumpRunning) this.scheduleRedeclare(mask);
    if (this.dumpComplete()) this.foreign.noteBankChange();
  }

  // ── Connect ──────────────────────────────────────────────────────────────

  async handshake(): Promise<HandshakeResult> {
    await this.cmds.linkComplete();
    const s = this.state;
    s.dumpStartedAt = this.clock.now();
    s.dumpStep = 0;
    this.bridgeIntent = null;
    this.cmds.requestParameters(1).catch((e) => this.out.warn('[Morvik] requestParameters failed (non-fatal):', e));
    const model = this.baseModel();
    return {
      firmware: '0.0.0',
      identity: { deviceId: model, vendorId: 0, productId: 0, serial: 0 },
      bootId: 0,
      initialState: {
        masterVolumeStep: 0,
        muted: false,
        slot: 0,
        detectedModel: model,
        familyHint: 0,
        protocolVersion: 1,
      },
      setupStatus: { usedSlots: [] },
    };
  }

  /**
   * Asks the amplifier for its firmware version. A missing answer is a
   * failure: a dead link must not look like a live amplifier with zeros.
   */
  async keepAlive(): Promise<{ vendorId: number; deviceId: number; bootId: number }> {
    try {
      const reply = await this.proto.request(PARAM_COMMAND, MorvikParam.McuVersion, [], ENGINE_TIMING.keepAliveMs);
      return { vendorId: 0, deviceId: this.detectedModel(), bootId: reply.payload[1] ?? 0 };
    } catch (cause) {
      throw new MorvikKeepAliveError({ cause });
    }
  }

  // ── Confirmed writes ─────────────────────────────────────────────────────

  /** Resolves when a frame of this id satisfying `match` arrives after the send, rejects after `ms`. */
  async writeConfirmed(
    id: number,
    send: () => Promise<unknown>,
    match: (payload: Uint8Array) => boolean,
    what: ConfirmedWhat,
    ms: number = ENGINE_TIMING.echoConfirmMs,
  ): Promise<void> {
    let off: () => void = () => {};
    const confirmed = new Promise<void>((resolve, reject) => {
      const timer = this.clock.setTimeout(() => {
        off();
        reject(new MorvikNotConfirmedError(what));
      }, ms);
      off = this.proto.onId(id, (packet) => {
        if (!match(packet.payload)) return;
        this.clock.clearTimeout(timer);
        off();
        resolve();
      });
    });
    try {
      await send();
    } catch (error) {
      off();
      throw error;
    }
    await confirmed;
  }

  // ── Bulk delay / distance ─────────────────────────────────────────────────

  private bulkAnswerIsStale(unit: MorvikDelayUnit): boolean {
    const record = this.bulk[unit];
    const now = this.clock.now();
    record.awaiting = record.awaiting.filter((at) => now - at <= ENGINE_TIMING.bulkAnswerStaleMs);
    if (record.flight || record.dirty || record.awaiting.length > 0) {
      record.awaiting.shift();
      return true;
    }
    return false;
  }

  /** Sends all eight values of the unit; changes made meanwhile go out in one further write. */
  bulkWrite(unit: MorvikDelayUnit): Promise<void> {
    const record = this.bulk[unit];
    record.dirty = true;
    if (record.flight) return Promise.resolve();
    record.flight = true;
    return (async () => {
      try {
        while (record.dirty && !this.destroyed) {
          record.dirty = false;
          record.awaiting.push(this.clock.now());
          if (unit === MorvikDelayUnit.Delay) await this.cmds.setAllDelays(this.state.delays);
          else await this.cmds.setAllDistances(this.state.distances);
        }
      } finally {
        record.flight = false;
        record.dirty = false;
      }
    })();
  }

  // ── Mute confirmation ─────────────────────────────────────────────────────

  awaitMuteEcho(mask: number, on: boolean, ms: number = ENGINE_TIMING.muteConfirmMs): Promise<void> {
    if ((mask & 0xff) === 0) return Promise.resolve();
    return new Promise<void>((resolve, reject) => {
      const waiter = {
        rest: mask & 0xff,
        on,
        done: (error?: Error) => {
          this.clock.clearTimeout(timer);
          this.muteWaiters.delete(waiter);
          if (error) reject(error);
          else resolve();
        },
      };
      const timer = this.clock.setTimeout(() => {
        waiter.done(
          new MorvikNotConfirmedError(
            { text: 'the mute', key: 'app.morvik.what.mute' },
            `Morvik mute not confirmed within ${ms} ms (asked 0x${hex2(mask)}=${on}, still unconfirmed 0x${hex2(waiter.rest)})`,
          ),
        );
      }, ms);
      this.muteWaiters.add(waiter);
    });
  }

  private resolveMuteWaiters(mask: number, on: boolean): void {
    for (const waiter of [...this.muteWaiters]) {
      if (waiter.on !== on) continue;
      waiter.rest &= ~mask;
      if (waiter.rest === 0) waiter.done();
    }
  }

  // ── Bridges ──────────────────────────────────────────────────────────────

  mirroredBridgeMask(): number {
    return bridgeMaskOf(this.state.bridged);
  }

  declaredBridgeMask(): number {
    return this.bridgeIntent ?? this.mirroredBridgeMask();
  }

  private bridgeReport(mask: number): void {
    const previous = this.mirroredBridgeMask();
    for (let c = 0; c < 8; c++) this.state.bridged[c] = (mask & (1 << c)) !== 0;
    if (this.bridgeIntent === mask) this.bridgeIntent = null;
    this.pairLinks.releaseUnbridged(previous, mask);
    for (let pair = 0; pair < 4; pair++) {
      if ((mask & (3 << (2 * pair))) === 3 << (2 * pair) && !pairConflicts(this.state.speakerAssign, pair))
        this.pairLinks.setLinked('per-output', pair, true);
    }
    this.lastBridgeAt = this.clock.now();
  }

  async setBridgedPair(first: number, on: boolean): Promise<boolean> {
    let mask = this.declaredBridgeMask();
    const bits = 3 << first;
    mask = on ? mask | bits : mask & ~bits;
    const ok = await this.writeBridgeSetConfirmed(mask & 0xff);
    this.remember(mask & 0xff);
    return ok;
  }

  /** Declares the bridged set and waits until the amplifier reports it; false after three rounds. */
  async writeBridgeSetConfirmed(mask: number): Promise<boolean> {
    for (let round = 0; round < ENGINE_TIMING.bridgeAttempts; round++) {
      this.bridgeIntent = mask;
      try {
        await this.cmds.setBridged(mask, true);
      } catch (error) {
        this.bridgeIntent = null;
        throw error;
      }
      for (let waited = 0; waited < ENGINE_TIMING.bridgeWaitMs; waited += ENGINE_TIMING.bridgePollMs) {
        await sleep(this.clock, ENGINE_TIMING.bridgePollMs);
        if (this.mirroredBridgeMask() === mask) return true;
      }
    }
    this.out.warn(`[Morvik] the amplifier did not report the bridged set 0x${hex2(mask)} after 3 attempts`);
    return false;
  }

  /** Holds the bridge re-declaration (and tells the parameter sync the wire is busy) until released. */
  suspendBridgeRedeclare(): () => void {
    this.suspendCount++;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.suspendCount--;
    };
  }

  private scheduleRedeclare(mask: number): void {
    this.clock.clearTimeout(this.redeclareTimer);
    this.redeclareTimer = null;
    if (mask === 0) return;
    const startedAt = this.clock.now();
    let attempts = 0;
    const check = (): void => {
      this.redeclareTimer = this.later(() => {
        if (this.suspendCount > 0) return check();
        if (this.lastBridgeAt > startedAt && this.declaredBridgeMask() === mask) return;
        if (attempts >= ENGINE_TIMING.bridgeRedeclareAttempts) {
          this.out.warn(
            `[Morvik] the amplifier did not take the bridge declaration back after a recall (mask 0x${hex2(mask)}, 3 attempts)`,
          );
          return;
        }
        attempts++;
        this.writeBridgeSetConfirmed(mask).catch((e) => this.out.warn('[Morvik] bridge re-declaration failed:', e));
        check();
      }, ENGINE_TIMING.bridgeRedeclareMs);
    };
    check();
  }

  private memoryKey(): string | null {
    return this.ssid ? `morvik.bridge.${this.ssid}` : null;
  }

  private remember(mask: number): void {
    const key = this.memoryKey();
    if (!key || !this.memory) return;
    try {
      this.memory.set(key, { mask, declaredAt: new Date(this.clock.now()).toISOString() });
    } catch (error) {
      this.out.warn('[Morvik] could not remember the bridge declaration:', error);
    }
  }

  async restoreRememberedBridges(): Promise<void> {
    const key = this.memoryKey();
    if (this.bridgesRestored || !key || !this.memory) return;
    this.bridgesRestored = true;
    let stored: unknown;
    try {
      stored = this.memory.get(key);
    } catch (error) {
      this.out.warn('[Morvik] could not read the remembered bridge declaration:', error);
      return;
    }
    const current = this.mirroredBridgeMask();
    const mask = stored && typeof stored === 'object' ? (stored as { mask?: unknown }).mask : undefined;
    if (typeof mask !== 'number' || !Number.isInteger(mask) || mask < 0 || mask > 255) {
      this.remember(current);
      return;
    }
    if (mask !== current) {
      this.out.info(
        `[Morvik] ${this.ssid} reports bridges 0x${hex2(current)} but was left with 0x${hex2(mask)} — restoring the declaration`,
      );
      await this.writeBridgeSetConfirmed(mask).catch((e) => this.out.warn('[Morvik] bridge restore failed:', e));
    }
  }

  // ── Presets ──────────────────────────────────────────────────────────────

  async recallPreset(bank: number): Promise<void> {
    const s = this.state;
    s.recallStartedAt = s.lastFrameAt = this.clock.now();
    const mask = this.declaredBridgeMask();
    this.foreign.noteOwnRecall();
    try {
      await this.cmds.managerPreset(bank);
    } catch (error) {
      s.recallStartedAt = 0;
      throw error;
    }
    this.scheduleRedeclare(mask);
  }

  async factoryReset(): Promise<void> {
    const mask = this.declaredBridgeMask();
    await this.cmds.factoryReset();
    if (mask !== 0) this.scheduleRedeclare(mask);
  }

  async resetToFactoryBaseline(options: BaselineOptions = {}) {
    const keepBridges = options.keepBridges ?? true;
    const plan = buildFactoryBaselinePlan(this.state);
    if (plan.eqBands === 0) {
      throw new MorvikUserError(
        'app.morvik.error.resetEqUnknown',
        {},
        'Morvik factory reset: the amplifier has not reported its EQ yet, so its bands cannot be flattened. Wait for the connect dump to finish, then reset.',
      );
    }
    const mask = this.declaredBridgeMask();
    await this.cmds.factoryReset();
    const result: AckedResult = await sendAckedCommands(plan, this.ackSink(), options.onProgress, {
      clock: this.clock,
      signal: options.signal,
    });
    let bridgesCleared = false;
    if (keepBridges) {
      if (mask !== 0)
        await this.writeBridgeSetConfirmed(mask).catch((e) =>
          this.out.warn('[Morvik] bridge re-declaration failed:', e),
        );
    } else if (mask !== 0) {
      this.bridgeIntent = 0;
      await this.cmds.setBridged(mask, false);
      bridgesCleared = true;
    }
    if (result.cancelled)
      throw abortError(`Factory reset cancelled after ${result.sent} of ${plan.commands.length} writes.`);
    if (result.unacknowledged.length > 0) {
      const labels = result.unacknowledged.map((u) => u.label);
      throw new MorvikUserError(
        'app.morvik.error.resetIncomplete',
        { n: labels.length, total: plan.commands.length, labels: firstItems(labels, 5) },
        `Morvik factory reset incomplete: ${labels.length} of ${plan.commands.length} writes were never acknowledged (${firstItems(labels, 5)})`,
      );
    }
    const kept = keepBridges ? mask : 0;
    return {
      sent: result.sent,
      resends: result.resends,
      eqBands: plan.eqBands,
      skipped: result.skipped,
      preserved: plan.preserved,
      bridgedChannels: Array.from({ length: 8 }, (_, c) => c + 1).filter((c) => kept & (1 << (c - 1))),
      bridgesCleared,
    };
  }

  /** The sink `sendAckedCommands` writes through. */
  ackSink() {
    return {
      send: (id: number, payload: Uint8Array) => this.proto.send(PARAM_COMMAND, id, payload),
      onFrame: (listener: (p: MorvikPacket) => void) =>
        this.proto.onPacket((p) => p.cmd === PARAM_COMMAND && listener(p)),
    };
  }

  // ── Firmware ─────────────────────────────────────────────────────────────

  abortBootloaderUpdate(): void {
    this.fwAbort = true;
  }

  enterBootloaderMode(): void {}

  /**
   * Flashes an image in 128-byte chunks as the amplifier asks for them. Each
   * chunk but the last is acknowledged by the amplifier's request for another;
   * the amplifier never acknowledges the last one, so it is sent once and
   * followed by End. Whether the image took is seen afterwards, in the MCU
   * version the amplifier reports once it has restarted.
   */
  async flashBootloader(image: Uint8Array, options: FlashProgressOptions = {}): Promise<void> {
    const size = ENGINE_TIMING.fwChunkBytes;
    if (image.length === 0)
      throw new MorvikUserError('app.morvik.errors.firmwareEmpty', {}, 'Morvik firmware: the image is empty.');
    if (image.length % size !== 0) {
      throw new MorvikUserError(
        'app.morvik.errors.firmwareNotWholeChunks',
        { n: image.length, rest: image.length % size },
        `Morvik firmware: image is ${image.length} B, which is not a whole number of ${size} B chunks (${image.length % size} B left over). Refusing to flash - the device is never told the image length, so a truncated or padded tail would be undetectable.`,
      );
    }
    const chunks = image.length / size;
    const aborted = (): MorvikUserError =>
      new MorvikUserError('app.morvik.errors.firmwareAborted', {}, 'Morvik firmware: aborted by the operator.');
    this.fwAbort = false;
    await sleep(this.clock, options.settleMs ?? ENGINE_TIMING.fwSettleMs);
    if (this.fwAbort) throw aborted();

    const step = async (
      what: string,
      send: () => Promise<unknown>,
      listen: (p: MorvikPacket) => boolean,
    ): Promise<MorvikPacket> => {
      let answer: MorvikPacket | null = null;
      let wake: () => void = () => {};
      const off = this.proto.onPacket((p) => {
        if (!answer && p.cmd === FIRMWARE_COMMAND && listen(p)) {
          answer = p;
          wake();
        }
      });
      try {
        for (let sends = 0; sends < ENGINE_TIMING.fwMaxSends; sends++) {
          if (this.fwAbort) throw aborted();
          await send();
          if (!answer) {
            await new Promise<void>((resolve) => {
              const t = this.clock.setTimeout(resolve, ENGINE_TIMING.fwResendMs);
              wake = () => {
                this.clock.clearTimeout(t);
                resolve();
              };
            });
          }
          if (answer) return answer;
        }
      } finally {
        off();
      }
      throw new MorvikUserError(
        'app.morvik.errors.firmwareStopped',
        { what, attempts: 5, seconds: 5 },
        `Morvik firmware: the device stopped responding while we were waiting for ${what} (5 attempts over 5 s). The amp may still be in update mode, where it waits for a new attempt - start the update again. Only if a second attempt fails too, power-cycle it.`,
      );
    };

    await step(
      'the device to enter update mode',
      () => this.cmds.fwRequestHandshake(),
      (p) => p.id === MorvikFirmwareOp.Ready && p.payload[0] === 0x88,
    );
    const first = await step(
      'the first chunk request',
      () => this.cmds.fwAckHandshake(),
      (p) => p.id === MorvikFirmwareOp.ChunkRequest,
    );
    let index = readU16(first.payload, 0);
    for (;;) {
      const d = index;
      // Empty when the amplifier asks for a chunk past the image.
      const data = image.subarray(Math.min(d * size, image.length), Math.min(d * size + size, image.length));
      if (d >= chunks - 1) {
        if (this.fwAbort) throw aborted();
        await this.cmds.fwSendChunk(d, data);
        options.onProgress?.(1);
        await this.cmds.fwEnd();
        return;
      }
      const request = await step(
        `the request after chunk ${d}`,
        () => this.cmds.fwSendChunk(d, data),
        (p) => p.id === MorvikFirmwareOp.ChunkRequest && readU16(p.payload, 0) !== d,
      );
      options.onProgress?.((d + 1) / chunks);
      index = readU16(request.payload, 0);
    }
  }

  // ── Device API ───────────────────────────────────────────────────────────

  getOutputAttenuation(): Array<number | null> {
    return [...this.state.levels];
  }
  getOutputMuting(): boolean[] {
    return [...this.state.mutes];
  }
  getOutputPhase(): number[] {
    return this.state.phases.map((p) => (p ? 1 : 0));
  }
  getOutputDelay(): number[] {
    return [...this.state.delays];
  }
  getOutputDistance(): number[] {
    return [...this.state.distances];
  }
  getInputAttenuation(): Array<number | null> {
    return [...this.state.inputLevels];
  }
  getActiveSlot(): number {
    return this.state.activeSlot;
  }

  async setOutputAttenuation(levels: readonly number[]): Promise<void> {
    const n = Math.min(8, levels.length);
    await Promise.all(Array.from({ length: n }, (_, i) => this.cmds.setChannelLevel(i + 1, levels[i])));
  }

  async setOutputMuting(mask: number, on: boolean): Promise<void> {
    if ((mask & 0xff) === 0) return;
    const confirmed = this.awaitMuteEcho(mask, on);
    // The echo may fail while the frame is still being sent (the controller closes): that failure is
    // this call's, awaited below, never an unhandled rejection of its own.
    confirmed.catch(() => undefined);
    try {
      await this.cmds.setChannelMute(mask, on);
    } catch (error) {
      for (const waiter of [...this.muteWaiters]) waiter.done(error as Error);
      throw error;
    }
    await confirmed;
  }

  /**
   * Sets the polarity of the outputs in the mask: inverted where the value is
   * non-zero, back to 0° where it is zero (at most two frames).
   */
  async setOutputPhase(mask: number, phases: readonly number[]): Promise<void> {
    let inverted = 0;
    let normal = 0;
    for (let c = 0; c < 8; c++) {
      if (!(mask & (1 << c)) || phases[c] === undefined) continue;
      if (phases[c]) inverted |= 1 << c;
      else normal |= 1 << c;
    }
    if (inverted) await this.cmds.setChannelPhase180(inverted, true);
    if (normal) await this.cmds.setChannelPhase180(normal, false);
  }

  setOutputDelay(values: readonly number[]): Promise<void> {
    values.slice(0, 8).forEach((v, i) => (this.state.delays[i] = v));
    return this.bulkWrite(MorvikDelayUnit.Delay);
  }

  setOutputDistance(values: readonly number[]): Promise<void> {
    values.slice(0, 8).forEach((v, i) => (this.state.distances[i] = v));
    return this.bulkWrite(MorvikDelayUnit.Distance);
  }

  private eqFromRaw(band: number, raw: ArrayLike<number>) {
    const gain = (((raw[2] ?? 0) | ((raw[3] ?? 0) << 8)) << 16) >> 16;
    return {
      index: band + 1,
      freqHz: (raw[0] ?? 0) | ((raw[1] ?? 0) << 8),
      gainDb: gain / 10,
      q: (raw[4] ?? 0) / 10,
      type: (raw[5] || MorvikEqType.Peaking) as MorvikEqType,
    };
  }

  setOutputEQ(mask: number, band: number, raw: ArrayLike<number>): Promise<void> {
    return this.cmds.setOutputEq(mask, this.eqFromRaw(band, raw));
  }

  setInputEQ(mask: number, band: number, raw: ArrayLike<number>): Promise<void> {
    return this.cmds.setInputEq(mask, this.eqFromRaw(band, raw));
  }

  async setOutputXover(mask: number, which: 0 | 1, raw: ArrayLike<number>): Promise<void> {
    const freq = (raw[0] ?? 0) | ((raw[1] ?? 0) << 8);
    const slope = raw[2] ?? 0;
    if (which === 0) {
      await this.cmds.setHighLowPassMode(mask, 1);
      await this.cmds.setHiSlope(mask, slope);
      await this.cmds.setHiFreq(mask, freq);
    } else {
      await this.cmds.setHighLowPassMode(mask, 2);
      await this.cmds.setLoSlope(mask, slope);
      await this.cmds.setLoFreq(mask, freq);
    }
  }

  async setInputAttenuation(levels: readonly number[]): Promise<void> {
    await Promise.all(levels.slice(0, 4).map((v, i) => this.cmds.setInputLevel(i, v)));
  }

  setRTARouting(id: number): Promise<void> {
    return this.cmds.setCurrentRtaId(id);
  }
  setMicMute(on: boolean): Promise<void> {
    return this.cmds.setMicData(on ? 1 : 0);
  }
  setMuteSPK(on: boolean): Promise<void> {
    return this.cmds.setMute(on);
  }
  setMuteAll(on: boolean): Promise<void> {
    return this.cmds.setMute(on);
  }
  setSystemMute(on: boolean): Promise<void> {
    return this.cmds.setMute(on);
  }
  setMasterVolume(v: number): Promise<void> {
    return this.cmds.setMainVolume(v);
  }
  saveSlot(bank: number): Promise<void> {
    return this.cmds.savePreset(bank);
  }
  loadSlot(bank: number): Promise<void> {
    return this.recallPreset(bank);
  }
  resetSlot(bank: number): Promise<void> {
    return this.cmds.deletePreset(bank);
  }
  async readAllParameters() {
    return { outputs: [], inputs: [], routing: [], presets: [] };
  }
  getOutputConfig(): number[] {
    return new Array(8).fill(0);
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    for (const t of this.timers) this.clock.clearTimeout(t);
    this.timers.clear();
    this.clock.clearTimeout(this.redeclareTimer);
    for (const waiter of [...this.muteWaiters])
      waiter.done(new MorvikUserError('app.morvik.error.linkClosed', {}, 'Morvik controller closed'));
    for (const off of this.unsubscribers) off();
    this.foreign.destroy();
    this.proto.destroy();
    this.listeners.clear();
  }
}

const NOT_IMPLEMENTED = [
  'setOutputConfig',
  'setOutputSpeakerGroupLevel',
  'setOutputSpeakerGroupConfig',
  'setOutputSpeakerGroupColor',
  'setOutputBridged',
  'setOutputLink',
  'setOutputEQBypass',
  'setOutputXoverBypass',
  'setInputConfig',
  'setInputLink',
  'setInputEQBypass',
  'setInputDelay',
  'setRouting',
  'setMicrophone',
  'setSlotName',
  'setAutoRemote',
  'setOffDelay',
  'setInputSettings',
  'setDebugMode',
  'setHWState',
  'setDeviceSerial',
  'setMfgData',
  'setBleID',
  'resetPreset',
  'dspReset',
  'reboot',
] as const;

for (const method of NOT_IMPLEMENTED) {
  Object.defineProperty(MorvikController.prototype, method, {
    value: async function notImplemented(): Promise<never> {
      throw new MorvikNotImplemented(method);
    },
    writable: true,
    configurable: true,
  });
}
