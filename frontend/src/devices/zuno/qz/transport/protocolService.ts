/**
 * Request/response layer of the QZ protocol over one physical link: numbers
 * requests, sends one at a time, matches replies by sequence id, applies
 * time-outs and bounded retries, turns status replies into typed errors and
 * dispatches notifications and raw frames. Shared by every A2B node reached
 * through the link.
 */
import { DeviceFamily } from '@/catalog';
import { featureProbedBy, markFeatureMissing } from '@/dsp';
import { QZ_FEATURE_GATES } from '@/devices/zuno/qz/protocol/featureGates';
import { commandLog as sharedCommandLog, type CommandLog } from '@/devices/commandLog';
import {
  CONNECTION_EVENTS,
  type ConnectionDataPayload,
  type ConnectionListener,
  type LinkConnection,
} from '@/devices/connection';
import {
  CMD_ACK_LO,
  CMD_ERROR_LO,
  CMD_GET,
  CMD_KEEPALIVE_LO,
  CMD_NTF,
  CMD_SET,
  CMD_SYS,
  cmdName,
  GET_EVENT_SYNC,
  GetCmd,
  NodeID,
  NTF_SILENT,
  ResponseStatus,
  SetCmd,
} from '@/devices/zuno/qz/protocol/constants';
import {
  BleReliableError,
  cmdHex,
  ConnectionLostError,
  DeviceStatusError,
  loadEnglishMessages,
  NodeDetachedError,
  PROTOCOL_DESTROYED,
  ProtocolBusyError,
  qzError,
  UnknownCommandError,
} from '@/devices/zuno/qz/protocol/errors';
import { buildFrame, MAX_PAYLOAD, type Packet } from '@/devices/zuno/qz/protocol/frame';
import { FrameParser } from '@/devices/zuno/qz/protocol/frameParser';
import {
  decodeEventSync,
  decodeHandshake,
  decodeKeepAlive,
  decodeSetupStatus,
  decodeVersion,
  type EventSyncRecord,
  type HandshakeAggregate,
  type HandshakeRecord,
  type KeepAliveRecord,
  type SetupStatusRecord,
  UNKNOWN_SETUP_STATUS,
} from '@/devices/zuno/qz/protocol/sessionRecords';

export interface SeqRange {
  from: number;
  to: number;
}

export type QzConnectionType = 'serial' | 'bluetooth' | null;

export interface ProtocolLogger {
  debug(...args: unknown[]): void;
  warn(...args: unknown[]): void;
  error(...args: unknown[]): void;
}

/** The reliable Bluetooth transfer as the client sees it. */
export interface ReliableTransfer {
  /** The reply, or undefined when the request must go out as a plain frame. */
  send(frame: Uint8Array, timeoutMs: number): Promise<Packet | undefined>;
  /** True when a waiting exchange took the packet. */
  handlePacket(packet: Packet): boolean;
  reset(): void;
}

export interface ReliableTransferIo {
  write: (bytes: Uint8Array) => Promise<void>;
  nextSeqId: () => number;
}

export interface ProtocolServiceOptions {
  log?: ProtocolLogger;
  commandLog?: CommandLog;
  /** Monotonic milliseconds for the echo bookkeeping. */
  now?: () => number;
  /** Builds the reliable Bluetooth transfer over this client's writer and sequence counter. */
  createReliableTransfer?: (io: ReliableTransferIo) => ReliableTransfer;
  /**
   * Told about every command a node answered with the "unknown command" frame
   * (16-bit command, explicit node); by default the feature-probe registry.
   */
  onUnknownCommand?: (command: number, nodeId: number | undefined) => void;
}

export const REQUEST_TIMEOUT_SERIAL_MS = 1500;
export const REQUEST_TIMEOUT_BLE_MS = 3000;
export const SLOW_TIMEOUT_SERIAL_MS = 5000;
export const SLOW_TIMEOUT_BLE_MS = 8000;
export const TRANSIENT_RETRIES = 3;
export const TRANSIENT_PAUSE_MS = 150;
export const BUSY_RETRIES = 2;
export const BUSY_PAUSE_MS = 75;
export const LOCAL_ECHO_TTL_MS = 30000;

/** Bluetooth player and module actions. */
const BT_ACTIONS = [
  SetCmd.BTPlay,
  SetCmd.BTPause,
  SetCmd.BTPlayPause,
  SetCmd.BTNext,
  SetCmd.BTPrev,
  SetCmd.BTStop,
  SetCmd.BTControl,
] as const;

/** SET codes whose effect is momentary, so a Busy answer may always be resent. */
export const NON_STATE_SETS: ReadonlySet<number> = new Set([
  SetCmd.RTARouting,
  SetCmd.MuteSPK,
  SetCmd.MicMute,
  ...BT_ACTIONS,
  SetCmd.SystemMute,
]);

const QZ_GATES = Object.values(QZ_FEATURE_GATES);

/** Marks the feature behind a command the device called unknown as missing on that node. */
function markQzCommandMissing(command: number, node: number | undefined): void {
  const id = featureProbedBy(DeviceFamily.QZ, command, QZ_GATES);
  if (id) markFeatureMissing(DeviceFamily.QZ, id, node);
}

/**
 * SET codes that trigger an action rather than store a value. After a
 * time-out the first frame may already have been applied, so they are never
 * resent on a transient failure (a second reset, pairing wipe or track skip
 * would not be harmless).
 */
export const MOMENTARY_SETS: ReadonlySet<number> = new Set([SetCmd.DSPReset, SetCmd.TestEvent, ...BT_ACTIONS]);

const SLOW_SETS: ReadonlySet<number> = new Set([SetCmd.MfgData, SetCmd.DeviceSerial, SetCmd.Finalize, 255]);

export function isSlowCommand(cmdHi: number, cmdLo: number): boolean {
  if (cmdHi === CMD_SET) return SLOW_SETS.has(cmdLo);
  if (cmdHi === CMD_GET) return (cmdLo >= 2 && cmdLo <= 6) || cmdLo === GetCmd.SaveGPParams;
  return cmdHi === 3;
}

export function isMomentaryCommand(cmdHi: number, cmdLo: number): boolean {
  return cmdHi === CMD_SET && MOMENTARY_SETS.has(cmdLo);
}

const CHANGED_DURING_WRITE = 'Connection changed during physical write; command outcome may be unknown';
const CHANGED_BEFORE_SEND = 'Connection changed before queued command was sent';
const DISCONNECTED_OR_RECONNECTING = 'Connection is disconnected or reconnecting';
const PENDING_LOST = 'Connection disconnected; pending command outcome may be unknown';

interface PendingRequest {
  resolve: (packet: Packet) => void;
  reject: (error: unknown) => void;
  timer: ReturnType<typeof setTimeout>;
  nodeId: number;
}

type NotificationHandler = (payload: Uint8Array, nodeId: number) => void;
type RawFrameHandler = (packet: Packet) => void;

const noop = (): void => undefined;
const sleep = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms));
const isAck = (p: Packet): boolean => p.cmdHi === CMD_GET && p.cmdLo === CMD_ACK_LO;
const ackStatus = (p: Packet): number => (p.payload.length > 0 ? p.payload[0] : ResponseStatus.UnknownCommand);
const hex2 = (v: number): string => (v & 0xff).toString(16).padStart(2, '0');
const errorMessage = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export class ProtocolService {
  private static defaultSeqRange: SeqRange = { from: 1, to: 32767 };

  /** Replaces the sequence range of instances created afterwards. */
  static configureSeqRange(range: SeqRange): void {
    const { from, to } = range;
    if (!Number.isInteger(from) || !Number.isInteger(to) || from < 1 || from > to || to > 65535) {
      // eslint-disable-next-line zuno/no-literal-text -- a start-up setting of the test and bench builds, never shown
      throw new Error(`invalid sequence range ${from}..${to}`);
    }
    ProtocolService.defaultSeqRange = { from, to };
  }

  static currentSeqRange(): SeqRange {
    return { ...ProtocolService.defaultSeqRange };
  }

  readonly seqRange: SeqRange;
  private seqCounter: number;
  private readonly pendingRequests = new Map<number, PendingRequest>();
  private readonly notificationHandlers = new Map<number, Set<NotificationHandler>>();
  private readonly rawFrameHandlers = new Map<number, RawFrameHandler[]>();
  private readonly ignoredResponseSeqs = new Map<number, ReturnType<typeof setTimeout>>();
  private readonly localSetEchoes = new Map<number, number[]>();
  private nodeId: number = NodeID.Broadcast;
  private learnedLocalNode = false;
  private discoverLocalNode = true;
  private reconnecting = false;
  private connectionGeneration = 0;
  private destroyed = false;
  private wireQueue: Promise<void> = Promise.resolve();
  private physicalWriteQueue: Promise<void> = Promise.resolve();
  private connectionType: QzConnectionType = null;
  private readonly parser: FrameParser;
  private readonly bleReliable: ReliableTransfer | null;
  private readonly log: ProtocolLogger;
  private readonly trace: CommandLog;
  private readonly now: () => number;
  private readonly onUnknownCommand: (command: number, nodeId: number | undefined) => void;
  private readonly listeners: Array<[Parameters<LinkConnection['on']>[0], ConnectionListener]>;

  constructor(
    private readonly connection: LinkConnection,
    options: ProtocolServiceOptions = {},
  ) {
    loadEnglishMessages();
    this.seqRange = ProtocolService.currentSeqRange();
    this.seqCounter = this.seqRange.from - 1;
    this.log = options.log ?? console;
    this.trace = options.commandLog ?? sharedCommandLog;
    this.now = options.now ?? (() => performance.now());
    this.onUnknownCommand = options.onUnknownCommand ?? ((command, node) => markQzCommandMissing(command, node));
    this.parser = new FrameParser((packet) => this.handlePacket(packet), {
      warn: (m) => this.log.warn(m),
    });
    this.bleReliable = options.createReliableTransfer
      ? options.createReliableTransfer({ write: (b) => this.writePhysical(b), nextSeqId: () => this.nextSeqId() })
      : null;
    const onData: ConnectionListener = (payload) => {
      const data = (payload as ConnectionDataPayload | undefined)?.data;
      if (data) this.parser.feed(data);
    };
    const onLost: ConnectionListener = () => this.handleLinkLost();
    const onConnected: ConnectionListener = () => {
      this.reconnecting = false;
    };
    this.listeners = [
      [CONNECTION_EVENTS.DATA, onData],
      [CONNECTION_EVENTS.DISCONNECTED, onLost],
      [CONNECTION_EVENTS.RECONNECTING, onLost],
      [CONNECTION_EVENTS.CONNECTED, onConnected],
    ];
    for (const [event, handler] of this.listeners) connection.on(event, handler);
  }

  // ── Sequence ids, nodes, connection type ────────────────────────────────

  nextSeqId(): number {
    this.seqCounter = this.seqCounter >= this.seqRange.to ? this.seqRange.from : this.seqCounter + 1;
    return this.seqCounter;
  }

  ownsSeqId(seqId: number): boolean {
    return seqId >= this.seqRange.from && seqId <= this.seqRange.to;
  }

  setNodeId(nodeId: number): void {
    this.nodeId = nodeId;
    this.discoverLocalNode = false;
    this.learnedLocalNode = false;
  }

  getNodeId(): number {
    return this.nodeId;
  }

  setConnectionType(type: QzConnectionType): void {
    this.connectionType = type;
  }

  getConnectionType(): QzConnectionType {
    return this.connectionType;
  }

  timeoutFor(cmdHi: number, cmdLo: number): number {
    const ble = this.connectionType === 'bluetooth';
    if (isSlowCommand(cmdHi, cmdLo)) return ble ? SLOW_TIMEOUT_BLE_MS : SLOW_TIMEOUT_SERIAL_MS;
    return ble ? REQUEST_TIMEOUT_BLE_MS : REQUEST_TIMEOUT_SERIAL_MS;
  }

  // ── Requests ────────────────────────────────────────────────────────────

  /** Sends a request and resolves with the reply packet, with Busy and transient retries. */
  async sendCommand(
    cmdHi: number,
    cmdLo: number,
    payload: ArrayLike<number> = [],
    node?: number,
    timeoutMs?: number,
    retries?: number,
  ): Promise<Packet> {
    this.checkPayload(payload);
    const defaultBudget = isSlowCommand(cmdHi, cmdLo) ? 0 : TRANSIENT_RETRIES;
    // An action may have been applied before its reply was lost: never resend it.
    const budget = isMomentaryCommand(cmdHi, cmdLo) ? 0 : (retries ?? defaultBudget);
    let busyAttempts = 0;
    let transientAttempts = 0;
    for (;;) {
      try {
        return await this.sendCommandRaw(cmdHi, cmdLo, payload, node, timeoutMs);
      } catch (error) {
        if (error instanceof ProtocolBusyError) {
          if (!error.retryable || busyAttempts >= BUSY_RETRIES) throw error;
          busyAttempts++;
          await sleep(BUSY_PAUSE_MS * busyAttempts);
          continue;
        }
        if (!this.isTransient(error) || transientAttempts >= budget) throw error;
        transientAttempts++;
        this.log.warn(
          `[Protocol] ${cmdHex(cmdHi, cmdLo)} failed (transient ${transientAttempts}/${budget}) — retrying:`,
          errorMessage(error),
        );
        await sleep(TRANSIENT_PAUSE_MS * transientAttempts);
      }
    }
  }

  /** One exchange, without retries. */
  sendCommandRaw(
    cmdHi: number,
    cmdLo: number,
    payload: ArrayLike<number> = [],
    node?: number,
    timeoutMs?: number,
  ): Promise<Packet> {
    this.checkPayload(payload);
    return this.enqueueWire(() => this.exchange(cmdHi, cmdLo, payload, node, timeoutMs));
  }

  /** Writes a request whose reply (if any) is dropped; resolves once the frame is written. */
  sendCommandNoResponse(
    cmdHi: number,
    cmdLo: number,
    payload: ArrayLike<number> = [],
    node?: number,
    timeoutMs?: number,
  ): Promise<void> {
    this.checkPayload(payload);
    return this.enqueueWire(async () => {
      const seqId = this.nextSeqId();
      const frame = buildFrame({ cmdHi, cmdLo, nodeId: node ?? this.nodeId, seqId, payload });
      const name = cmdName(cmdHi, cmdLo);
      const n = payload.length;
      this.log.debug(`[Protocol] → ${name} seq=${seqId} [no response expected]${n ? ` [${n}B]` : ''}`);
      this.trace.add({
        type: 'tx',
        label: `→ ${name}`,
        detail: `seq=${seqId} ${n}B no-response`,
        payload: Array.from(payload),
        family: 'qz',
      });
      const timer = setTimeout(
        () => this.ignoredResponseSeqs.delete(seqId),
        timeoutMs ?? this.timeoutFor(cmdHi, cmdLo),
      );
      this.ignoredResponseSeqs.set(seqId, timer);
      try {
        await this.writePhysical(frame);
      } catch (error) {
        clearTimeout(timer);
        this.ignoredResponseSeqs.delete(seqId);
        throw error;
      }
      await sleep(0);
    });
  }

  /** GET of class 0; resolves with the reply payload. */
  async sendGet(code: number, payload: ArrayLike<number> = [], node?: number, retries?: number): Promise<Uint8Array> {
    const reply = await this.sendCommand(CMD_GET, code, payload, node, undefined, retries);
    const name = cmdName(CMD_GET, code);
    if (isAck(reply)) throw new DeviceStatusError(name, ackStatus(reply));
    if (reply.cmdHi !== CMD_GET || reply.cmdLo !== code) {
      throw qzError('app.qz.errors.unexpectedResponse', { command: name, got: cmdName(reply.cmdHi, reply.cmdLo) });
    }
    return reply.payload;
  }

  /** SET of class 1; resolves with the acknowledge status (OK when the reply is no acknowledge). */
  async sendSet(
    code: number,
    payload: ArrayLike<number> = [],
    node?: number,
    timeoutMs?: number,
    retries?: number,
  ): Promise<number> {
    const key = code * 256 + (payload.length > 0 ? payload[0] & 0xff : 0);
    const sentAt = this.now();
    const times = this.prunedEchoTimes(key, sentAt);
    times.push(sentAt);
    this.localSetEchoes.set(key, times);
    let status: number;
    try {
      const reply = await this.sendCommand(CMD_SET, code, payload, node, timeoutMs, retries);
      status = isAck(reply) ? ackStatus(reply) : ResponseStatus.OK;
    } catch (error) {
      this.forgetEcho(key, sentAt);
      throw error;
    }
    if (status !== ResponseStatus.OK) this.forgetEcho(key, sentAt);
    return status;
  }

  /** Writes prepared bytes through the physical write chain only. */
  sendRaw(bytes: ArrayLike<number>): Promise<void> {
    if (this.destroyed) return Promise.reject(new Error(PROTOCOL_DESTROYED));
    return this.writePhysical(bytes);
  }

  /** True (and consumed) when a change notification was caused by this client's own SET. */
  consumeLocalSetEcho(code: number, firstByte: number): boolean {
    const key = code * 256 + (firstByte & 0xff);
    const times = this.prunedEchoTimes(key, this.now());
    if (times.length === 0) {
      this.localSetEchoes.delete(key);
      return false;
    }
    times.shift();
    if (times.length === 0) this.localSetEchoes.delete(key);
    else this.localSetEchoes.set(key, times);
    return true;
  }

  // ── Session queries ─────────────────────────────────────────────────────

  async keepAlive(node?: number): Promise<KeepAliveRecord> {
    const reply = await this.sendCommand(CMD_GET, CMD_KEEPALIVE_LO, [], node);
    return decodeKeepAlive(reply.payload);
  }

  async getVersion(): Promise<string> {
    return decodeVersion(await this.sendGet(GetCmd.Version));
  }

  async getHandshake(node?: number): Promise<HandshakeRecord> {
    const reply = await this.sendCommand(CMD_GET, GetCmd.Handshake, [], node);
    const record = decodeHandshake(reply.payload);
    if (node === undefined && this.discoverLocalNode && this.nodeId === NodeID.Broadcast && reply.nodeId <= 254) {
      this.nodeId = reply.nodeId;
      this.learnedLocalNode = true;
    }
    return record;
  }

  async getSetupStatus(node?: number): Promise<SetupStatusRecord> {
    return decodeSetupStatus(await this.sendGet(GetCmd.SetupStatus, [], node));
  }

  async getEventSync(node?: number): Promise<EventSyncRecord> {
    const reply = await this.sendCommand(CMD_SYS, GET_EVENT_SYNC, [], node);
    return decodeEventSync(reply.payload);
  }

  async handshake(node?: number): Promise<HandshakeAggregate> {
    const handshake = await this.getHandshake(node);
    const mfg = await this.sendGet(GetCmd.MfgData, [], node);
    let setupStatus: SetupStatusRecord;
    try {
      setupStatus = await this.getSetupStatus(node);
    } catch (first) {
      this.log.warn('[Protocol] SetupStatus failed, retrying once:', first);
      try {
        setupStatus = await this.getSetupStatus(node);
      } catch (second) {
        this.log.warn('[Protocol] SetupStatus unavailable — proceeding without slot flags:', second);
        setupStatus = UNKNOWN_SETUP_STATUS();
      }
    }
    const eventSync = await this.getEventSync(node);
    return {
      firmwareVersion: handshake.firmwareVersion,
      identity: {
        deviceId: handshake.deviceId,
        hwRevision: mfg[1] ?? 0,
        productionYear: mfg[2] ?? 0,
        productionMonth: mfg[3] ?? 0,
        serialNumber: handshake.serialNumber,
      },
      handshake,
      keepAliveDeviceId: handshake.deviceId,
      bootId: handshake.bootId,
      eventSync,
      setupStatus,
    };
  }

  // ── Subscriptions ───────────────────────────────────────────────────────

  onNotification(code: number, handler: NotificationHandler): () => void {
    let set = this.notificationHandlers.get(code);
    if (!set) {
      set = new Set();
      this.notificationHandlers.set(code, set);
    }
    set.add(handler);
    return () => {
      const current = this.notificationHandlers.get(code);
      if (!current) return;
      current.delete(handler);
      if (current.size === 0) this.notificationHandlers.delete(code);
    };
  }

  onRawFrameByCmdHi(cmdHi: number, handler: RawFrameHandler): () => void {
    const list = this.rawFrameHandlers.get(cmdHi) ?? [];
    list.push(handler);
    this.rawFrameHandlers.set(cmdHi, list);
    return () => {
      const current = this.rawFrameHandlers.get(cmdHi);
      if (!current) return;
      const i = current.indexOf(handler);
      if (i >= 0) current.splice(i, 1);
      if (current.length === 0) this.rawFrameHandlers.delete(cmdHi);
    };
  }

  /** Fails every pending request addressed to `nodeId` (its node left the chain). */
  rejectPendingForNode(nodeId: number): void {
    let aborted = 0;
    for (const [seqId, pending] of [...this.pendingRequests]) {
      if (pending.nodeId !== nodeId) continue;
      clearTimeout(pending.timer);
      this.pendingRequests.delete(seqId);
      pending.reject(new NodeDetachedError(nodeId));
      aborted++;
    }
    if (aborted > 0) this.log.warn(`[Protocol] Aborted ${aborted} pending request(s) targeting node 0x${hex2(nodeId)}`);
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    for (const [event, handler] of this.listeners) this.connection.off(event, handler);
    this.bleReliable?.reset();
    for (const pending of this.pendingRequests.values()) {
      clearTimeout(pending.timer);
      pending.reject(new Error(PROTOCOL_DESTROYED));
    }
    this.pendingRequests.clear();
    for (const timer of this.ignoredResponseSeqs.values()) clearTimeout(timer);
    this.ignoredResponseSeqs.clear();
    this.notificationHandlers.clear();
    this.rawFrameHandlers.clear();
    this.localSetEchoes.clear();
    this.parser.reset();
  }

  // ── Internals ───────────────────────────────────────────────────────────

  private checkPayload(payload: ArrayLike<number>): void {
    // Refused up front: a frame that cannot be built is no transient failure.
    if (payload.length > MAX_PAYLOAD) buildFrame({ cmdHi: 0, cmdLo: 0, nodeId: 0, seqId: 0, payload });
  }

  private isTransient(error: unknown): boolean {
    return !(
      error instanceof NodeDetachedError ||
      error instanceof ConnectionLostError ||
      error instanceof BleReliableError ||
      error instanceof UnknownCommandError ||
      (error instanceof Error && error.message === PROTOCOL_DESTROYED)
    );
  }

  private enqueueWire<T>(task: () => Promise<T>): Promise<T> {
    if (this.destroyed) return Promise.reject(new Error(PROTOCOL_DESTROYED));
    if (this.reconnecting) return Promise.reject(new ConnectionLostError(DISCONNECTED_OR_RECONNECTING, true));
    const generation = this.connectionGeneration;
    const run = this.wireQueue.then(() => {
      if (this.destroyed) throw new Error(PROTOCOL_DESTROYED);
      if (generation !== this.connectionGeneration) throw new ConnectionLostError(CHANGED_BEFORE_SEND, true);
      return task();
    });
    this.wireQueue = run.then(noop, noop);
    return run;
  }

  private writePhysical(bytes: ArrayLike<number>): Promise<void> {
    const copy = Uint8Array.from(bytes);
    const generation = this.connectionGeneration;
    const run = this.physicalWriteQueue.then(async () => {
      if (generation !== this.connectionGeneration) throw new ConnectionLostError(CHANGED_DURING_WRITE, true);
      await this.connection.write(copy);
      if (generation !== this.connectionGeneration) throw new ConnectionLostError(CHANGED_DURING_WRITE);
    });
    this.physicalWriteQueue = run.then(noop, noop);
    return run;
  }

  private async exchange(
    cmdHi: number,
    cmdLo: number,
    payload: ArrayLike<number>,
    node: number | undefined,
    timeoutMs: number | undefined,
  ): Promise<Packet> {
    const seqId = this.nextSeqId();
    const name = cmdName(cmdHi, cmdLo);
    const n = payload.length;
    this.log.debug(`[Protocol] → ${name} seq=${seqId}${n ? ` [${n}B]` : ''}`);
    this.trace.add({
      type: 'tx',
      label: `→ ${name}`,
      detail: `seq=${seqId} ${n}B`,
      payload: Array.from(payload),
      family: 'qz',
    });
    const target = node ?? this.nodeId;
    const frame = buildFrame({ cmdHi, cmdLo, nodeId: target, seqId, payload });
    const timeout = timeoutMs ?? this.timeoutFor(cmdHi, cmdLo);

    if (this.connectionType === 'bluetooth' && this.bleReliable) {
      const reply = await this.bleReliable.send(frame, timeout);
      if (reply) return this.interpretReply(reply, cmdHi, cmdLo, node, target);
    }

    const reply = await new Promise<Packet>((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pendingRequests.delete(seqId);
        reject(qzError('app.qz.errors.responseTimeout', { command: cmdHex(cmdHi, cmdLo), seqId }));
      }, timeout);
      this.pendingRequests.set(seqId, { resolve, reject, timer, nodeId: target });
      this.writePhysical(frame).catch((error: unknown) => {
        const pending = this.pendingRequests.get(seqId);
        if (pending?.timer !== timer) return;
        clearTimeout(timer);
        this.pendingRequests.delete(seqId);
        reject(error);
      });
    });
    return this.interpretReply(reply, cmdHi, cmdLo, node, target);
  }

  private interpretReply(
    reply: Packet,
    cmdHi: number,
    cmdLo: number,
    node: number | undefined,
    target: number,
  ): Packet {
    if (isAck(reply) && ackStatus(reply) === ResponseStatus.Busy && reply.payload.length > 0) {
      throw new ProtocolBusyError(cmdHi, cmdLo, this.busyIsRetryable(cmdHi, cmdLo, target, reply.nodeId));
    }
    if (reply.cmdHi === CMD_GET && reply.cmdLo === CMD_ERROR_LO) {
      try {
        this.onUnknownCommand(cmdHi * 256 + cmdLo, node);
      } catch (error) {
        this.log.error('[Protocol] feature registry update failed:', error);
      }
      throw new UnknownCommandError(cmdHi, cmdLo);
    }
    return reply;
  }

  private busyIsRetryable(cmdHi: number, cmdLo: number, target: number, from: number): boolean {
    const nonStateSet = cmdHi === CMD_SET && NON_STATE_SETS.has(cmdLo);
    if (target === NodeID.Broadcast) {
      if (cmdHi === CMD_GET && cmdLo === GetCmd.Handshake) return true;
      return from !== NodeID.Master && nonStateSet;
    }
    return nonStateSet || from !== target;
  }

  private handlePacket(packet: Packet): void {
    if (this.bleReliable?.handlePacket(packet)) return;

    const raw = this.rawFrameHandlers.get(packet.cmdHi);
    if (raw && raw.length > 0) {
      for (const handler of [...raw]) {
        try {
          handler(packet);
        } catch (error) {
          this.log.error('[Protocol] raw handler error:', error);
        }
      }
      return;
    }

    if (packet.cmdHi === CMD_NTF) {
      const n = packet.payload.length;
      if (!NTF_SILENT.has(packet.cmdLo)) {
        const name = cmdName(packet.cmdHi, packet.cmdLo);
        this.log.debug(`[Protocol] ← ${name} ${n}B`);
        this.trace.add({
          type: 'ntf',
          label: `← ${name}`,
          detail: `${n}B`,
          payload: Array.from(packet.payload),
          family: 'qz',
        });
      }
      const handlers = this.notificationHandlers.get(packet.cmdLo);
      if (handlers) {
        for (const handler of [...handlers]) {
          try {
            handler(packet.payload, packet.nodeId);
          } catch (error) {
            this.log.error('[Protocol] NTF handler error:', error);
          }
        }
      }
      return;
    }

    const pending = this.pendingRequests.get(packet.seqId);
    if (pending) {
      const name = cmdName(packet.cmdHi, packet.cmdLo);
      const n = packet.payload.length;
      this.log.debug(`[Protocol] ← ${name} seq=${packet.seqId} ${n}B`);
      this.trace.add({
        type: 'rx',
        label: `← ${name}`,
        detail: `seq=${packet.seqId} ${n}B`,
        payload: Array.from(packet.payload),
        family: 'qz',
      });
      clearTimeout(pending.timer);
      this.pendingRequests.delete(packet.seqId);
      pending.resolve(packet);
      return;
    }

    const ignored = this.ignoredResponseSeqs.get(packet.seqId);
    if (ignored !== undefined) {
      clearTimeout(ignored);
      this.ignoredResponseSeqs.delete(packet.seqId);
      return;
    }

    if (this.ownsSeqId(packet.seqId)) {
      this.log.warn(
        `[Protocol] No pending request for seq=${packet.seqId} cmd=${cmdHex(packet.cmdHi, packet.cmdLo)} (pending: ${[...this.pendingRequests.keys()].join(',')})`,
      );
    }
  }

  private handleLinkLost(): void {
    this.reconnecting = true;
    this.connectionGeneration++;
    if (this.learnedLocalNode) {
      this.nodeId = NodeID.Broadcast;
      this.learnedLocalNode = false;
    }
    this.bleReliable?.reset();
    this.parser.reset();
    const pending = [...this.pendingRequests.values()];
    this.pendingRequests.clear();
    for (const request of pending) {
      clearTimeout(request.timer);
      request.reject(new ConnectionLostError(PENDING_LOST));
    }
  }

  private prunedEchoTimes(key: number, now: number): number[] {
    return (this.localSetEchoes.get(key) ?? []).filter((t) => now - t <= LOCAL_ECHO_TTL_MS);
  }

  private forgetEcho(key: number, sentAt: number): void {
    const times = this.localSetEchoes.get(key);
    if (!times) return;
    const i = times.lastIndexOf(sentAt);
    if (i >= 0) times.splice(i, 1);
    if (times.length === 0) this.localSetEchoes.delete(key);
  }
}
