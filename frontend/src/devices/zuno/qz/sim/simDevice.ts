/**
 * One simulated QZ amplifier: takes complete request frames, answers with
 * frames built by the QZ codec and raises notifications through a sink.
 */
/* eslint-disable zuno/no-literal-text -- the simulator's set-up checks fail tests and demo set-ups, never a user's action */
import {
  CMD_ACK_LO,
  CMD_BL_UPDATE,
  CMD_ERROR_LO,
  CMD_GET,
  CMD_KEEPALIVE_LO,
  CMD_NTF,
  CMD_REBOOT,
  CMD_SET,
  CMD_SYS,
  GET_EVENT_SYNC,
  NtfCmd,
  ResponseStatus,
  SYS_PACKET_FORWARD,
} from '@/devices/zuno/qz/protocol/constants';
import { buildFrame, type Packet, parseFrame } from '@/devices/zuno/qz/protocol/frame';
import { SimBootloader } from './simBootloader';
import { ACK_OK, answerGet } from './simGets';
import { PowerBar, type Random, rtaBandsPayload, inputRmsPayload } from './simMeters';
import {
  cleanBridgeMap,
  defaultConfig,
  healthyAmpStatus,
  simModelSpec,
  type QzSimConfig,
  type QzSimModelName,
  SLAVE_EVENTS_MIN_FIRMWARE,
} from './simModel';
import { applySet, PARAMETER_SETS, SILENT_SETS } from './simSets';
import { type GlobalState, initialGlobal, initialSlot, type SlotState, SIM_SLOTS } from './simState';
import { compareVersions } from '@/catalog';
import { deepCopy, versionDigits } from './simUtil';

/** A simulated remote panel reached through packet forwarding. */
export interface SimulatedPanel {
  /** The answer to one inner frame, or null. */
  handle(frame: Packet): Packet | null;
  /** The 12-byte panel state record the amplifier reports as RCState. */
  stateRecord(): number[];
  reset(): void;
}

export interface RequestLogEntry {
  cmdHi: number;
  cmdLo: number;
  payload: number[];
  nodeId: number;
}

export type NotifySink = (frame: Uint8Array) => void;

export interface QzSimDeviceOptions {
  model?: QzSimModelName;
  config?: Partial<QzSimConfig>;
  random?: Random;
  panel?: SimulatedPanel | null;
  /** Called when the amplifier restarts itself (reboot command or hook). */
  onReboot?: () => void;
}

const INPUT_STREAM_MS = 100;
const BAND_STREAM_MS = 50;
const SLOT_CODES = new Set([2, 3, 4, 5, 6, 11]);

interface Fault {
  status: number;
  remaining: number;
}

const key = (hi: number, lo: number): number => hi * 256 + lo;

export class QzSimDevice {
  readonly config: QzSimConfig;
  global: GlobalState;
  slots: SlotState[];
  readonly random: Random;
  readonly powerBar: PowerBar;
  private readonly bootloader = new SimBootloader();
  private readonly panel: SimulatedPanel | null;
  private readonly initialConfig: QzSimConfig;
  /** The slot flags a factory reset leaves (firmware differs: some keep slot 1 as used, some wipe all). */
  factoryResetSlots: boolean[] = [true, false, false, false];
  /** The Bluetooth module's device-state bits of its status (1: radio on, 2|4: pairing mode). */
  btDevState = 0;
  /** The copy each slot had when it was last saved. */
  private readonly savedCopies = new Map<number, SlotState>();
  /** Slots whose running copy a preset reset cleared: loading one brings its saved copy back. */
  private readonly unsavedResets = new Set<number>();
  private sink: NotifySink | null = null;
  private faults = new Map<number, Fault>();
  private unknownCommands = new Map<number, number>();
  private errorFrameMode = false;
  private silent = false;
  private requestLog: RequestLogEntry[] | null = null;
  private inputTimer: ReturnType<typeof setInterval> | null = null;
  /** The head unit's signal on the analog inputs: playing, or dying away until the time (ms). */
  private headUnit = { on: false, until: 0 };
  private bandTimer: ReturnType<typeof setInterval> | null = null;
  private readonly onReboot: () => void;

  constructor(options: QzSimDeviceOptions = {}) {
    // The amplifier reports a remote panel only when one is simulated behind it.
    const panel = options.config?.panel !== false ? (options.panel ?? null) : null;
    this.config = defaultConfig(options.model ?? 'qz_grand', { ...options.config, panel: panel !== null });
    this.initialConfig = deepCopy(this.config);
    this.random = options.random ?? Math.random;
    this.powerBar = new PowerBar(this.random);
    this.panel = panel;
    this.onReboot = options.onReboot ?? (() => undefined);
    this.global = initialGlobal(this.config);
    this.slots = Array.from({ length: SIM_SLOTS }, (_, n) => initialSlot(n, this.config.volume));
  }

  // ── Wiring ────────────────────────────────────────────────────────────────

  attachSink(sink: NotifySink | null): void {
    this.sink = sink;
  }

  /** Stops the streams and drops the sink. */
  dispose(): void {
    this.setInputStream(false);
    this.setBandStream(false);
    this.sink = null;
  }

  /** Node id of answers: the A2B node id when configured, else the request's. */
  answerNode(requestNode: number): number {
    return this.config.a2bNodeId ?? requestNode;
  }

  get notifyNode(): number {
    return this.config.a2bNodeId ?? 1;
  }

  /** Slaves pass notifications through the master only from a minimum firmware on. */
  canNotify(): boolean {
    return this.global.a2bRole !== 2 || compareVersions(this.config.firmware, SLAVE_EVENTS_MIN_FIRMWARE) >= 0;
  }

  isSlave(): boolean {
    return this.config.a2bRole === 2;
  }

  // ── Frame handling ────────────────────────────────────────────────────────

  /** One complete frame in; the answer frame(s) out, or null. */
  processData(frame: Uint8Array): Uint8Array | null {
    const parsed = parseFrame(frame);
    if (!parsed) return null;
    return concatFrames(this.handle(parsed.packet));
  }

  /** The direct answers to one request, in order (usually one). */
  handle(req: Packet): Packet[] {
    this.requestLog?.push({ cmdHi: req.cmdHi, cmdLo: req.cmdLo, payload: Array.from(req.payload), nodeId: req.nodeId });
    if (this.silent) return [];
    const k = key(req.cmdHi, req.cmdLo);
    const fault = this.faults.get(k);
    if (fault && fault.remaining > 0) {
      fault.remaining--;
      return [this.ack(req, fault.status)];
    }
    const unknown = this.unknownCommands.get(k);
    if (unknown !== undefined && unknown > 0) {
      this.unknownCommands.set(k, unknown - 1);
      return [this.errorFrame(req)];
    }
    const p = req.payload;
    if (k === SYS_PACKET_FORWARD) return [this.forward(req)];
    if (req.cmdHi === CMD_GET && req.cmdLo === CMD_KEEPALIVE_LO) {
      return [this.reply(req, [1, this.global.deviceId, this.config.bootId, this.config.hostClients])];
    }
    if (req.cmdHi === CMD_GET && SLOT_CODES.has(req.cmdLo)) return [this.slotCommand(req)];
    if (req.cmdHi === CMD_GET) {
      const answer = answerGet(this, req.cmdLo, p);
      if (answer === ACK_OK) return [this.ack(req, ResponseStatus.OK)];
      if (answer) return [this.reply(req, answer)];
    }
    if (req.cmdHi === CMD_SYS && req.cmdLo === GET_EVENT_SYNC) {
      const out: Packet[] = [];
      if (!this.isSlave() && this.canNotify()) out.push(this.notification(NtfCmd.A2BState, this.a2bStatePayload()));
      out.push(this.reply(req, this.eventSyncPayload()));
      return out;
    }
    if (req.cmdHi === CMD_SET) return [this.set(req)];
    if (req.cmdHi === CMD_BL_UPDATE.hi && req.cmdLo === CMD_BL_UPDATE.lo) {
      return [this.reply(req, [p[0] ?? 0, this.bootloader.handle(p)])];
    }
    if (req.cmdHi === CMD_REBOOT.hi && req.cmdLo === CMD_REBOOT.lo) {
      setTimeout(() => this.reboot(), 0);
      return [];
    }
    return [this.unknownAnswer(req)];
  }

  private set(req: Packet): Packet {
    const p = req.payload;
    const status = applySet(this, req.cmdLo, p);
    if (status === ResponseStatus.OK) {
      if (PARAMETER_SETS.has(req.cmdLo)) this.global.dspModified = true;
      if (req.cmdLo === 43) this.global.dspModified = false;
      if (!SILENT_SETS.has(req.cmdLo)) this.notifyParamChanged(req);
    }
    if (status === ResponseStatus.UnknownCommand && this.errorFrameMode) return this.errorFrame(req);
    return this.ack(req, status);
  }

  private slotCommand(req: Packet): Packet {
    const g = this.global;
    const slot = this.slotIndexOf(req.payload);
    switch (req.cmdLo) {
      case 2:
      case 3: {
        const saved = this.savedCopies.get(slot);
        if (saved && this.unsavedResets.has(slot)) this.slots[slot] = deepCopy(saved);
        this.unsavedResets.delete(slot);
        this.activate(slot);
        if (req.cmdLo === 3) {
          this.notify(NtfCmd.Preset, [0, slot]);
          g.dspModified = false;
        }
        break;
      }
      case 4:
        if (slot !== g.activeSlot) {
          const name = this.slots[slot].name;
          this.slots[slot] = { ...deepCopy(this.activeSlot()), name };
          g.activeSlot = slot;
        }
        g.usedSlots[slot] = true;
        g.dspModified = false;
        this.unsavedResets.delete(slot);
        this.savedCopies.set(slot, deepCopy(this.slots[slot]));
        break;
      case 5: {
        this.unsavedResets.delete(slot);
        this.savedCopies.delete(slot);
        this.slots[slot] = initialSlot(slot, this.config.volume);
        g.usedSlots[slot] = false;
        // Deleting the running slot falls back to the first slot still in use.
        const fallback = g.usedSlots.indexOf(true);
        if (slot === g.activeSlot && fallback >= 0) this.activate(fallback);
        break;
      }
      case 6: {
        const a = g.activeSlot;
        if (g.usedSlots[a]) this.unsavedResets.add(a);
        this.slots[a] = initialSlot(a, this.config.volume);
        g.masterVolume = this.slots[a].presetVolume;
        this.notify(NtfCmd.Preset, [0, a]);
        g.dspModified = false;
        break;
      }
      case 11: {
        const to = Math.min(req.payload[1] ?? slot, SIM_SLOTS - 1);
        if (to !== slot) this.slots[to] = { ...deepCopy(this.slots[slot]), name: this.slots[to].name };
        g.usedSlots[to] = true;
        break;
      }
    }
    this.notifyParamChanged(req);
    return this.ack(req, ResponseStatus.OK);
  }

  private activate(slot: number): void {
    this.global.activeSlot = slot;
    this.global.masterVolume = this.slots[slot].presetVolume;
    this.cleanActiveBridges();
  }

  private forward(req: Packet): Packet {
    const inner = parseFrame(req.payload);
    if (!inner) return this.ack(req, ResponseStatus.InvalidParameter);
    const panel = this.panel;
    if (panel) {
      setTimeout(() => {
        const before = panel.stateRecord().join();
        const answer = panel.handle(inner.packet);
        if (answer && this.sink) this.sink(buildFrame(answer));
        // A panel that restarted (into its bootloader or a new firmware) is reported again.
        const after = panel.stateRecord();
        if (after.join() !== before) this.notify(NtfCmd.RCState, after);
      }, 0);
    }
    return this.ack(req, ResponseStatus.OK);
  }

  // ── Answers ───────────────────────────────────────────────────────────────

  reply(req: Packet, payload: ArrayLike<number>): Packet {
    return {
      cmdHi: req.cmdHi,
      cmdLo: req.cmdLo,
      nodeId: this.answerNode(req.nodeId),
      seqId: req.seqId,
      payload: Uint8Array.from(payload),
    };
  }

  ack(req: Packet, status: number): Packet {
    return {
      cmdHi: CMD_GET,
      cmdLo: CMD_ACK_LO,
      nodeId: this.answerNode(req.nodeId),
      seqId: req.seqId,
      payload: Uint8Array.of(status),
    };
  }

  errorFrame(req: Packet): Packet {
    return {
      cmdHi: CMD_GET,
      cmdLo: CMD_ERROR_LO,
      nodeId: this.answerNode(req.nodeId),
      seqId: req.seqId,
      payload: Uint8Array.of(req.cmdHi, req.cmdLo),
    };
  }

  private unknownAnswer(req: Packet): Packet {
    return this.errorFrameMode ? this.errorFrame(req) : this.ack(req, ResponseStatus.UnknownCommand);
  }

  notification(code: number, payload: ArrayLike<number>): Packet {
    return { cmdHi: CMD_NTF, cmdLo: code, nodeId: this.notifyNode, seqId: 0, payload: Uint8Array.from(payload) };
  }

  /** Raises a notification through the sink (when this node may notify). */
  notify(code: number, payload: ArrayLike<number>): void {
    if (!this.sink || !this.canNotify()) return;
    this.sink(buildFrame(this.notification(code, payload)));
  }

  private notifyParamChanged(req: Packet): void {
    const p = req.payload;
    this.notify(NtfCmd.ParamChanged, [req.cmdHi, req.cmdLo, p[0] ?? 0, p[1] ?? 0, p[2] ?? 0]);
  }

  // ── State helpers used by the GET and SET rules ──────────────────────────

  /** The slot chosen by payload byte 0 (the active slot when absent), limited to 0..3. */
  slotIndexOf(p: ArrayLike<number>): number {
    const raw = p.length > 0 ? p[0] : this.global.activeSlot;
    return Math.min(Math.max(raw, 0), SIM_SLOTS - 1);
  }

  activeSlot(): SlotState {
    return this.slots[this.global.activeSlot];
  }

  parallelMapActive(): boolean {
    return this.config.handshakeLength >= 19 && (this.config.firmwareFeatures & 1) !== 0;
  }

  bridgePairs(): readonly number[] {
    const spec = simModelSpec(this.config.model, this.parallelMapActive());
    return spec.outputs.bridgeable ? spec.outputs.bridgePairs : [];
  }

  cleanActiveBridges(): void {
    if (this.parallelMapActive()) cleanBridgeMap(this.activeSlot().outputBridged, this.bridgePairs());
  }

  handshakePayload(): number[] {
    const c = this.config;
    const g = this.global;
    const full = [
      1,
      g.deviceId,
      c.bootId,
      ...versionDigits(c.firmware),
      0,
      0,
      0,
      g.serialNumber & 0xff,
      (g.serialNumber >> 8) & 0xff,
      g.a2bRole,
      c.debugMode,
      c.protocolVersion,
      this.isSlave() ? 0 : c.hostClients,
      c.firmwareFeatures,
    ];
    return full.slice(0, c.handshakeLength);
  }

  a2bActive(): boolean {
    return (this.global.a2bRole === 1 && this.config.a2bNodeCount > 0) || this.global.a2bRole === 2;
  }

  a2bStatePayload(): number[] {
    const c = this.config;
    const nodes = Array.from({ length: 4 }, (_, i) => {
      const n = i < c.a2bNodeCount ? c.a2bNodes[i] : undefined;
      return n ? [n.vendor, n.product, n.version, n.capability] : [0, 0, 0, 0];
    });
    return [this.global.a2bRole, this.a2bActive() ? 1 : 0, c.a2bNodeCount, ...nodes.flat()];
  }

  eventSyncPayload(): number[] {
    const g = this.global;
    const s = this.activeSlot();
    return [
      s.presetVolume,
      ...s.groupLevel,
      g.masterMute,
      ...s.groupMute,
      ...g.inputSettings.slice(0, 3),
      0,
      g.activeSlot,
      0x06,
      0xe6,
      0x0a,
      0x8f,
      0,
      0,
      0,
      healthyAmpStatus(this.config.model, this.config.firmware),
      0,
      0,
      0,
      g.a2bRole,
      this.a2bActive() ? 1 : 0,
      this.config.a2bNodeCount,
    ];
  }

  panelState(): number[] {
    return this.panel ? this.panel.stateRecord() : new Array<number>(12).fill(0);
  }

  rtaBands(): number[] {
    return rtaBandsPayload(this.global.rtaRouting, this.random);
  }

  /**
   * The head unit plays a signal into the inputs (on), or stops it: the
   * inputs carry it for `tailMs` more, as a radio fed over Bluetooth does.
   */
  setHeadUnitSignal(on: boolean, tailMs = 0, now = Date.now()): void {
    this.headUnit = on ? { on: true, until: Infinity } : { on: false, until: now + tailMs };
  }

  /** The input levels the amplifier reports: the head unit's signal while it sounds, else silence. */
  inputRms(now = Date.now()): number[] {
    return this.headUnit.on || now < this.headUnit.until ? inputRmsPayload(this.random) : new Array<number>(48).fill(0);
  }

  setInputStream(on: boolean): void {
    if (on && !this.inputTimer) {
      this.inputTimer = setInterval(() => this.notify(NtfCmd.InputRMS, inputRmsPayload(this.random)), INPUT_STREAM_MS);
    } else if (!on && this.inputTimer) {
      clearInterval(this.inputTimer);
      this.inputTimer = null;
    }
  }

  setBandStream(on: boolean): void {
    if (on && !this.bandTimer && !this.isSlave()) {
      this.bandTimer = setInterval(() => this.notify(NtfCmd.RTABands, this.rtaBands()), BAND_STREAM_MS);
    } else if (!on && this.bandTimer) {
      clearInterval(this.bandTimer);
      this.bandTimer = null;
    }
  }

  get streaming(): { input: boolean; bands: boolean } {
    return { input: this.inputTimer !== null, bands: this.bandTimer !== null };
  }

  /**
   * Every slot and the global state return to their initial values (volume 80, slot 0, slot 0 used);
   * the manufacturing record lives in its own flash area and survives.
   */
  factoryReset(): void {
    this.config.volume = 80;
    const { deviceId, hwVersion, prodYear, prodMonth, serialNumber } = this.global;
    this.global = {
      ...initialGlobal({
        ...this.initialConfig,
        volume: 80,
        activeSlot: 0,
        usedSlots: [...this.factoryResetSlots],
      }),
      deviceId,
      hwVersion,
      prodYear,
      prodMonth,
      serialNumber,
    };
    this.unsavedResets.clear();
    this.savedCopies.clear();
    this.slots = Array.from({ length: SIM_SLOTS }, (_, n) => initialSlot(n, 80));
    this.faults.clear();
    this.unknownCommands.clear();
    this.bootloader.reset();
    this.bootloader.clearFaults();
  }

  // ── Hooks ─────────────────────────────────────────────────────────────────

  /** The next `times` requests of the command get an acknowledge with `status`. */
  failCommand(cmdHi: number, cmdLo: number, status: number = ResponseStatus.InvalidParameter, times = Infinity): void {
    this.faults.set(key(cmdHi, cmdLo), { status, remaining: times });
  }

  clearCommandFaults(): void {
    this.faults.clear();
    this.unknownCommands.clear();
  }

  /** The next `times` requests of the command are answered with the "unknown command" error frame. */
  failWithErrorFrame(cmdHi: number, cmdLo: number, times = Infinity): void {
    this.unknownCommands.set(key(cmdHi, cmdLo), times);
  }

  /** Answer every unknown command with the error frame instead of an UnknownCommand acknowledge. */
  setErrorFrameMode(on: boolean): void {
    this.errorFrameMode = on;
  }

  /** A silent amplifier takes every request and answers none. */
  setSilent(on: boolean): void {
    this.silent = on;
  }

  setBLBeginFault(status: number | null): void {
    this.bootloader.setBeginFault(status);
  }

  setBLCommitFault(status: number | null): void {
    this.bootloader.setCommitFault(status);
  }

  resetBLUpdate(): void {
    this.bootloader.reset();
  }

  getBLUpdateState(): ReturnType<SimBootloader['state']> {
    return this.bootloader.state();
  }

  getBLUpdateBuffer(): Uint8Array {
    return this.bootloader.getBuffer();
  }

  getBLUpdateExpectedCRC(): number {
    return this.bootloader.getExpectedCrc();
  }

  computeBLUpdateChecksum(): number {
    return this.bootloader.computeChecksum();
  }

  setHandshakePayloadLength(n: number): void {
    if (!Number.isInteger(n) || n < 15 || n > 19) throw new Error(`Handshake length must be 15–19, got ${n}`);
    this.config.handshakeLength = n;
  }

  setHandshakeFirmwareFeatures(bits: number): void {
    this.config.firmwareFeatures = bits & 0xff;
  }

  setHandshakeDebugMode(v: number): void {
    this.config.debugMode = v & 0xff;
  }

  setHandshakeProtocolVersion(v: number): void {
    this.config.protocolVersion = v & 0xff;
  }

  setDspModified(flag: boolean): void {
    this.global.dspModified = flag;
  }

  isDspModified(): boolean {
    return this.global.dspModified;
  }

  enableRequestLog(): void {
    this.requestLog ??= [];
  }

  getRequestLog(): RequestLogEntry[] {
    return [...(this.requestLog ?? [])];
  }

  clearRequestLog(): void {
    if (this.requestLog) this.requestLog.length = 0;
  }

  /** Another host changed the amplifier: the request runs, its answer goes nowhere, its notifications go out. */
  applyForeign(cmdHi: number, cmdLo: number, payload: ArrayLike<number> = []): void {
    const wasSilent = this.silent;
    this.silent = false;
    try {
      this.handle({ cmdHi, cmdLo, nodeId: this.notifyNode, seqId: 0, payload: Uint8Array.from(payload) });
    } finally {
      this.silent = wasSilent;
    }
  }

  /** Another host loaded a preset slot. */
  simulateForeignLoad(slot: number): void {
    this.applyForeign(0, 3, [slot]);
  }

  /** Another host connected or left: the host-client mask changes and is announced. */
  setHostClients(mask: number): void {
    this.config.hostClients = mask & 0xff;
    this.notify(NtfCmd.HostClients, [this.config.hostClients]);
  }

  /** Raises any notification, for checks of the stack's handling. */
  injectNotification(code: number, payload: ArrayLike<number>): void {
    this.notify(code, payload);
  }

  /** The amplifier restarts: streams stop, the boot id changes and the live preset is no longer modified. */
  reboot(): void {
    this.setInputStream(false);
    this.setBandStream(false);
    this.config.bootId = (this.config.bootId + 1) & 0xff;
    this.global.dspModified = false;
    this.bootloader.reset();
    this.onReboot();
  }
}

export function concatFrames(packets: Packet[]): Uint8Array | null {
  if (packets.length === 0) return null;
  const frames = packets.map((p) => buildFrame(p));
  if (frames.length === 1) return frames[0];
  const out = new Uint8Array(frames.reduce((n, f) => n + f.length, 0));
  let at = 0;
  for (const f of frames) {
    out.set(f, at);
    at += f.length;
  }
  return out;
}
