/**
 * The Morvik transport: owns one connection, sends frames strictly in call
 * order (parameter frames at least 30 ms apart), resends a frame until the
 * amplifier answers, and fans incoming frames out to listeners.
 */
import { CONNECTION_EVENTS, type ConnectionDataPayload, type LinkConnection } from '@/devices/connection';
import { commandLog as sharedCommandLog, type CommandLog } from '@/devices/commandLog';
import { buildMorvikFrame, MorvikFrameParser, type MorvikPacket } from '../protocol/frame';
import { FIRMWARE_COMMAND, frameName, MorvikParam, paramName, PARAM_COMMAND } from '../protocol/params';
import { realClock, type MorvikClock, type TimerHandle } from '../timing';

export const PARAM_PACING_MS = 30;
export const DEFAULT_RETRY = Object.freeze({ intervalMs: 1200, maxAttempts: 5 });
export const DEFAULT_REQUEST_TIMEOUT_MS = 5000;

export interface RetryOptions {
  intervalMs?: number;
  maxAttempts?: number;
}

export class MorvikRetryExhaustedError extends Error {
  override name = 'MorvikRetryExhaustedError';
  /** Shown to the user in their language. */
  readonly i18nKey = 'app.morvik.error.unanswered';
  readonly i18nParams: { what: string };
  constructor(
    readonly id: number,
    readonly attempts: number,
  ) {
    super(`Morvik ${paramName(id)} retry exhausted after ${attempts} attempts`);
    this.i18nParams = { what: paramName(id) };
  }
}

/** True for the error of an unanswered link start (the pages then show morvik.connect.unanswered). */
export function isLinkCompleteUnanswered(error: unknown): boolean {
  return error instanceof MorvikRetryExhaustedError && error.id === MorvikParam.LinkComplete;
}

export class MorvikRequestTimeoutError extends Error {
  override name = 'MorvikRequestTimeoutError';
  /** Shown to the user in their language. */
  readonly i18nKey = 'app.morvik.error.unanswered';
  readonly i18nParams: { what: string };
  constructor(
    readonly id: number,
    readonly timeoutMs: number,
  ) {
    super(`Morvik ${paramName(id)} request timed out after ${timeoutMs} ms`);
    this.i18nParams = { what: paramName(id) };
  }
}

/** What every request still waiting, and every later one, fails with once the link is closed. */
export class MorvikLinkClosedError extends Error {
  override name = 'MorvikLinkClosedError';
  /** Shown to the user in their language. */
  readonly i18nKey = 'app.morvik.error.linkClosed';
  constructor(readonly id: number) {
    super(`Morvik link closed before ${paramName(id)} was answered`);
  }
}

export type PacketListener = (packet: MorvikPacket) => void;

interface PendingRetry {
  id: number;
  timer: TimerHandle | null;
  attempts: number;
  maxAttempts: number;
  cancel: () => void;
}

export interface MorvikTransportOptions {
  clock?: MorvikClock;
  log?: CommandLog;
  /** Developer console output (tests pass a silent one). */
  console?: Pick<Console, 'debug' | 'error'>;
}

const hex = (n: number): string => n.toString(16);

export class MorvikTransport {
  readonly parser: MorvikFrameParser;
  private readonly packetListeners = new Set<PacketListener>();
  private readonly sentListeners = new Set<PacketListener>();
  private readonly idListeners = new Map<number, Set<PacketListener>>();
  private readonly retries = new Map<number, PendingRetry>();
  /** Rejecters of the requests waiting for an answer; `destroy` fails them all. */
  private readonly waiting = new Set<() => void>();
  private chain: Promise<unknown> = Promise.resolve();
  private lastSentAt = -Infinity;
  private destroyed = false;
  private readonly clock: MorvikClock;
  private readonly log: CommandLog;
  private readonly out: Pick<Console, 'debug' | 'error'>;
  private readonly onData = (payload: unknown): void => {
    const data = (payload as ConnectionDataPayload | null)?.data;
    if (data) this.parser.feed(data);
  };

  constructor(
    readonly connection: LinkConnection,
    options: MorvikTransportOptions = {},
  ) {
    this.clock = options.clock ?? realClock;
    this.log = options.log ?? sharedCommandLog;
    this.out = options.console ?? console;
    this.parser = new MorvikFrameParser((packet) => this.dispatch(packet));
    connection.on(CONNECTION_EVENTS.DATA, this.onData);
  }

  /** Queues one frame; settles when it has been written (or the write failed). */
  send(cmd: number, id: number, payload: ArrayLike<number> = []): Promise<void> {
    const bytes = Uint8Array.from(payload);
    const run = async (): Promise<void> => {
      if (cmd === PARAM_COMMAND) {
        const wait = this.lastSentAt + PARAM_PACING_MS - this.clock.now();
        if (wait > 0) await new Promise<void>((resolve) => this.clock.setTimeout(resolve, wait));
      }
      this.lastSentAt = this.clock.now();
      const frame = buildMorvikFrame(cmd, id, bytes);
      const name = frameName(cmd, id);
      this.out.debug(`[Morvik] → ${name} cmd=${hex(cmd)} len=${frame.length}`);
      this.log.add({
        type: 'tx',
        label: `→ ${name}`,
        detail: `cmd=0x${hex(cmd)} id=${id} ${frame.length}B`,
        payload: Array.from(frame),
        family: 'morvik',
      });
      this.notify(this.sentListeners, { cmd, id, payload: bytes, fromDevice: false }, '[Morvik] sent handler threw:');
      await this.connection.write(frame);
    };
    const result = this.chain.then(run, run);
    this.chain = result.catch(() => undefined);
    return result;
  }

  /** Sends until the first frame with this id arrives; rejects after `maxAttempts` sends. */
  sendWithRetry(
    cmd: number,
    id: number,
    payload: ArrayLike<number> = [],
    options: RetryOptions = {},
  ): Promise<MorvikPacket> {
    const intervalMs = options.intervalMs ?? DEFAULT_RETRY.intervalMs;
    const maxAttempts = options.maxAttempts ?? DEFAULT_RETRY.maxAttempts;
    this.cancelRetry(id);
    if (this.destroyed) return Promise.reject(new MorvikLinkClosedError(id));
    return new Promise<MorvikPacket>((resolve, reject) => {
      let settled = false;
      const entry: PendingRetry = {
        id,
        timer: null,
        attempts: 0,
        maxAttempts,
        cancel: () => {
          this.clock.clearTimeout(entry.timer);
          entry.timer = null;
        },
      };
      const finish = (): void => {
        settled = true;
        entry.cancel();
        unsubscribe();
        this.waiting.delete(closed);
        if (this.retries.get(id) === entry) this.retries.delete(id);
      };
      const closed = (): void => {
        if (settled) return;
        finish();
        reject(new MorvikLinkClosedError(id));
      };
      this.waiting.add(closed);
      const unsubscribe = this.onId(id, (packet) => {
        if (settled) return;
        finish();
        resolve(packet);
      });
      const attempt = (k: number): void => {
        if (settled) return;
        entry.attempts = k;
        this.send(cmd, id, payload).then(
          () => {
            if (settled) return;
            if (k >= maxAttempts) {
              finish();
              const error = new MorvikRetryExhaustedError(id, maxAttempts);
              this.log.add({
                type: 'error',
                label: `✕ ${paramName(id)} unanswered`,
                detail: error.message,
                family: 'morvik',
              });
              reject(error);
              return;
            }
            entry.timer = this.clock.setTimeout(() => attempt(k + 1), intervalMs);
          },
          (error) => {
            if (settled) return;
            finish();
            reject(error);
          },
        );
      };
      this.retries.set(id, entry);
      attempt(1);
    });
  }

  /** Sends once and resolves with the first frame carrying this id. */
  request(
    cmd: number,
    id: number,
    payload: ArrayLike<number> = [],
    timeoutMs = DEFAULT_REQUEST_TIMEOUT_MS,
  ): Promise<MorvikPacket> {
    if (this.destroyed) return Promise.reject(new MorvikLinkClosedError(id));
    return new Promise<MorvikPacket>((resolve, reject) => {
      let done = false;
      const settle = (): boolean => {
        if (done) return false;
        done = true;
        this.clock.clearTimeout(timer);
        unsubscribe();
        this.waiting.delete(closed);
        return true;
      };
      const fail = (error: unknown): void => {
        if (settle()) reject(error);
      };
      const timer = this.clock.setTimeout(() => fail(new MorvikRequestTimeoutError(id, timeoutMs)), timeoutMs);
      const unsubscribe = this.onId(id, (packet) => {
        if (settle()) resolve(packet);
      });
      const closed = (): void => fail(new MorvikLinkClosedError(id));
      this.waiting.add(closed);
      this.send(cmd, id, payload).catch(fail);
    });
  }

  /** Stops the resends of an id (its promise stays pending until an answer arrives). */
  cancelRetry(id: number): void {
    const entry = this.retries.get(id);
    if (!entry) return;
    entry.cancel();
  }

  onPacket(listener: PacketListener): () => void {
    this.packetListeners.add(listener);
    return () => this.packetListeners.delete(listener);
  }

  onSent(listener: PacketListener): () => void {
    this.sentListeners.add(listener);
    return () => this.sentListeners.delete(listener);
  }

  onId(id: number, listener: PacketListener): () => void {
    let set = this.idListeners.get(id);
    if (!set) {
      set = new Set();
      this.idListeners.set(id, set);
    }
    set.add(listener);
    return () => {
      this.idListeners.get(id)?.delete(listener);
    };
  }

  /** Closes the transport: resends stop and every request still waiting fails with `MorvikLinkClosedError`. */
  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.connection.off(CONNECTION_EVENTS.DATA, this.onData);
    for (const entry of this.retries.values()) entry.cancel();
    this.retries.clear();
    for (const closed of [...this.waiting]) closed();
    this.waiting.clear();
    this.packetListeners.clear();
    this.sentListeners.clear();
    this.idListeners.clear();
    this.parser.reset();
  }

  private dispatch(packet: MorvikPacket): void {
    if (packet.cmd === PARAM_COMMAND) this.cancelRetry(packet.id);
    const name = frameName(packet.cmd, packet.id);
    this.log.add({
      type: 'rx',
      label: `← ${name}`,
      detail: `cmd=0x${hex(packet.cmd)} id=${packet.id} ${packet.payload.length}B`,
      payload: Array.from(packet.payload),
      family: 'morvik',
    });
    this.notify(this.packetListeners, packet, '[Morvik] packet handler threw:');
    const set = this.idListeners.get(packet.id);
    if (set) this.notify(set, packet, `[Morvik] id=${packet.id} handler threw:`);
  }

  private notify(set: Set<PacketListener>, packet: MorvikPacket, tag: string): void {
    for (const listener of [...set]) {
      try {
        listener(packet);
      } catch (error) {
        this.out.error(tag, error);
      }
    }
  }
}

export { FIRMWARE_COMMAND, PARAM_COMMAND };
