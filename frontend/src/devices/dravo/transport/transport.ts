/**
 * Request/reply correlation for Dravo lines on any link: one queue per
 * target, confirmed sets, coalescing of bursts, group streams, device events
 * and error lines.
 */
import { CONNECTION_EVENTS, type ConnectionDataPayload, type LinkConnection } from '@/devices/connection';
import { commandLog as sharedCommandLog, type CommandLog } from '@/devices/commandLog';
import {
  buildDravoLine,
  DRAVO_ANY_TARGET,
  DravoReplyKind,
  parseDravoLine,
  registerMatches,
  registersOverlap,
  VOID_VALUE,
  type DravoLine,
  type DravoOutgoingValue,
  type DravoValue,
} from '../protocol/line';
import { DravoDeviceError, DravoTimeoutError, DravoTransportClosedError } from '../protocol/errors';
import { systemClock, type DravoClock, type TimerHandle } from './clock';

export const DRAVO_DEFAULT_TIMEOUT_MS = 5000;
export const DRAVO_LONG_TIMEOUT_MS = 12000;
export const DRAVO_SET_PAUSE_MS = 100;
export const DRAVO_STREAM_QUIET_MS = 300;
export const DRAVO_STREAM_CAP_MS = 8000;

export interface GetOptions {
  target?: number;
  checksum?: boolean;
  timeoutMs?: number;
}

export interface SetOptions {
  target?: number;
  checksum?: boolean;
  coalesce?: boolean;
  /**
   * Wait for the device's acknowledgement (default). A refusal rejects the
   * call, and so does silence past the time-out. Only requests after which
   * the device may not answer at all (a reboot) leave it off.
   */
  confirm?: boolean;
  timeoutMs?: number;
}

export interface StreamOptions {
  target?: number;
  quietMs?: number;
  timeoutMs?: number;
}

/** What an error line answered: a pending set, a pending read, or nothing that is waiting. */
export interface DravoErrorContext {
  answered: 'set' | 'get' | null;
}

export type DravoEventHandler = (line: DravoLine) => void;
export type DravoErrorHandler = (line: DravoLine, context: DravoErrorContext) => void;

export interface DravoTransportOptions {
  defaultTimeoutMs?: number;
  setPauseMs?: number;
  clock?: DravoClock;
  log?: CommandLog;
}

type EntryKind = 'get' | 'set' | 'stream';

interface InFlight {
  kind: EntryKind;
  queueKey: string;
  target: number | undefined;
  register: string;
  line: string;
  onReply(line: DravoLine): void;
  onError(line: DravoLine): void;
}

interface Task {
  register: string;
  run(): Promise<void>;
  fail(error: Error): void;
}

interface CoalescedSet {
  line: string;
  merged: number;
  waiters: Array<{ resolve(v: DravoValue): void; reject(e: unknown): void }>;
}

const lineBody = (line: string) => line.replace(/\r?\n$/, '').replace(/\r$/, '');
const head = (line: string) => {
  const space = line.indexOf(' ');
  return space < 0 ? line : line.slice(0, space + 1 + 39);
};

function deviceErrorMessage(line: DravoLine): string {
  if (line.status) return `Dravo device error: ${line.register} ${line.status}`;
  if (line.value.kind === 'void') return `Dravo device error: ${line.register}`;
  return `Dravo device error: ${line.register}=${line.value.raw}`;
}

export class DravoTransport {
  private readonly defaultTimeoutMs: number;
  private readonly setPauseMs: number;
  private readonly clock: DravoClock;
  private readonly log: CommandLog;
  private readonly decoder = new TextDecoder();
  private buffer = '';
  private destroyed = false;
  private defaultTarget: number | undefined;
  private readonly queues = new Map<string, { tasks: Task[]; running: boolean }>();
  private readonly inFlight = new Map<string, InFlight>();
  private readonly coalesced = new Map<string, CoalescedSet>();
  private readonly eventHandlers = new Map<string, Set<DravoEventHandler>>();
  private readonly errorHandlers = new Set<DravoErrorHandler>();
  private readonly timers = new Set<TimerHandle>();
  private readonly onData = (payload: unknown) => this.receive(payload as ConnectionDataPayload);

  constructor(
    private readonly link: LinkConnection,
    options: DravoTransportOptions = {},
  ) {
    this.defaultTimeoutMs = options.defaultTimeoutMs ?? DRAVO_DEFAULT_TIMEOUT_MS;
    this.setPauseMs = options.setPauseMs ?? DRAVO_SET_PAUSE_MS;
    this.clock = options.clock ?? systemClock;
    this.log = options.log ?? sharedCommandLog;
    link.on(CONNECTION_EVENTS.DATA, this.onData);
  }

  get isDestroyed(): boolean {
    return this.destroyed;
  }

  setDefaultTarget(target: number | undefined): void {
    this.defaultTarget = target;
  }

  async get(register: string, value?: DravoOutgoingValue, options: GetOptions = {}): Promise<DravoValue> {
    return (await this.getWithLine(register, value, options)).value;
  }

  getWithLine(register: string, value?: DravoOutgoingValue, options: GetOptions = {}): Promise<DravoLine> {
    try {
      const target = this.targetOf(options.target);
      const line = buildDravoLine('get', target, register, value, { checksum: options.checksum });
      const timeoutMs = options.timeoutMs ?? this.defaultTimeoutMs;
      return new Promise<DravoLine>((resolve, reject) => {
        this.enqueue(this.queueKey(target), {
          register,
          fail: reject,
          run: () => this.exchange('get', target, register, line, timeoutMs).then(resolve, (e) => reject(e)),
        });
      });
    } catch (error) {
      return Promise.reject(error);
    }
  }

  set(register: string, value?: DravoOutgoingValue, options: SetOptions = {}): Promise<DravoValue> {
    let line: string;
    let target: number | undefined;
    try {
      target = this.targetOf(options.target);
      line = buildDravoLine('set', target, register, value, { checksum: options.checksum });
    } catch (error) {
      return Promise.reject(error);
    }
    if (this.destroyed) return Promise.reject(new DravoTransportClosedError());
    const queueKey = this.queueKey(target);
    const confirm = options.confirm ?? true;
    const timeoutMs = options.timeoutMs ?? this.defaultTimeoutMs;
    if (options.coalesce) {
      const key = `${queueKey} ${register}`;
      const waiting = this.coalesced.get(key);
      if (waiting) {
        waiting.line = line;
        waiting.merged++;
        return new Promise((resolve, reject) => waiting.waiters.push({ resolve, reject }));
      }
      const entry: CoalescedSet = { line, merged: 1, waiters: [] };
      this.coalesced.set(key, entry);
      const first = new Promise<DravoValue>((resolve, reject) => entry.waiters.push({ resolve, reject }));
      this.enqueue(queueKey, {
        register,
        fail: (error) => {
          if (this.coalesced.get(key) === entry) this.coalesced.delete(key);
          for (const w of entry.waiters) w.reject(error);
        },
        run: async () => {
          if (this.coalesced.get(key) === entry) this.coalesced.delete(key);
          const detail =
            entry.merged > 1 ? `${lineBody(entry.line)}  (latest of ${entry.merged} coalesced)` : undefined;
          try {
            await this.writeSet(target, register, entry.line, confirm, timeoutMs, detail);
            for (const w of entry.waiters) w.resolve(VOID_VALUE);
          } catch (error) {
            for (const w of entry.waiters) w.reject(error);
          }
          await this.pause();
        },
      });
      return first;
    }
    return new Promise<DravoValue>((resolve, reject) => {
      this.enqueue(queueKey, {
        register,
        fail: reject,
        run: async () => {
          try {
            await this.writeSet(target, register, line, confirm, timeoutMs);
            resolve(VOID_VALUE);
          } catch (error) {
            reject(error);
          }
          await this.pause();
        },
      });
    });
  }

  getStream(register: string, options: StreamOptions = {}): Promise<DravoLine[]> {
    let line: string;
    let target: number | undefined;
    try {
      target = this.targetOf(options.target);
      line = buildDravoLine('get', target, register);
    } catch (error) {
      return Promise.reject(error);
    }
    const prefix = register.endsWith('.*') ? register.slice(0, -2) : register;
    const quietMs = options.quietMs ?? DRAVO_STREAM_QUIET_MS;
    const capMs = options.timeoutMs ?? DRAVO_STREAM_CAP_MS;
    const queueKey = this.queueKey(target);
    return new Promise<DravoLine[]>((resolve, reject) => {
      this.enqueue(queueKey, {
        register,
        fail: reject,
        run: () =>
          new Promise<void>((done) => {
            const lines: DravoLine[] = [];
            let quiet: TimerHandle;
            let finished = false;
            const finish = () => {
              if (finished) return;
              finished = true;
              this.clearTimer(quiet);
              this.clearTimer(cap);
              if (this.inFlight.get(queueKey) === entry) this.inFlight.delete(queueKey);
              resolve(lines);
              done();
            };
            const entry: InFlight = {
              kind: 'stream',
              queueKey,
              target,
              register: prefix,
              line,
              onReply: (reply) => {
                lines.push(reply);
                this.clearTimer(quiet);
                quiet = this.startTimer(finish, quietMs);
              },
              // The device refused the group read: what arrived is all there is.
              onError: () => finish(),
            };
            this.inFlight.set(queueKey, entry);
            quiet = this.startTimer(finish, quietMs);
            const cap = this.startTimer(finish, capMs);
            this.writeLine(line).catch((error) => {
              if (finished) return;
              finished = true;
              this.clearTimer(quiet);
              this.clearTimer(cap);
              if (this.inFlight.get(queueKey) === entry) this.inFlight.delete(queueKey);
              reject(error);
              done();
            });
          }),
      });
    });
  }

  onEvent(register: string, handler: DravoEventHandler): () => void {
    let set = this.eventHandlers.get(register);
    if (!set) {
      set = new Set();
      this.eventHandlers.set(register, set);
    }
    set.add(handler);
    return () => {
      set.delete(handler);
    };
  }

  onError(handler: DravoErrorHandler): () => void {
    this.errorHandlers.add(handler);
    return () => {
      this.errorHandlers.delete(handler);
    };
  }

  /** Hands a line to the link without queueing or waiting (last words before closing). */
  writeUnqueued(register: string, value?: DravoOutgoingValue): Promise<void> {
    try {
      return this.writeLine(buildDravoLine('set', this.targetOf(undefined), register, value));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.link.off(CONNECTION_EVENTS.DATA, this.onData);
    const closed = () => new DravoTransportClosedError();
    for (const entry of [...this.inFlight.values()]) {
      entry.onError({
        verb: DravoReplyKind.Error,
        target: undefined,
        register: entry.register,
        value: VOID_VALUE,
        status: null,
        checksum: null,
        raw: '',
      });
    }
    this.inFlight.clear();
    for (const handle of this.timers) this.clock.clearTimeout(handle);
    this.timers.clear();
    for (const queue of this.queues.values()) {
      for (const task of queue.tasks.splice(0)) task.fail(closed());
    }
    this.queues.clear();
    for (const entry of this.coalesced.values()) for (const w of entry.waiters) w.reject(closed());
    this.coalesced.clear();
    this.eventHandlers.clear();
    this.errorHandlers.clear();
    this.buffer = '';
    this.closedError = closed();
  }

  // ── queues ────────────────────────────────────────────────────────────────

  private closedError: Error | null = null;

  private targetOf(target: number | undefined): number | undefined {
    return target ?? this.defaultTarget;
  }

  private queueKey(target: number | undefined): string {
    return target === undefined ? 'direct' : `t${target}`;
  }

  private enqueue(queueKey: string, task: Task): void {
    if (this.destroyed) {
      task.fail(new DravoTransportClosedError());
      return;
    }
    let queue = this.queues.get(queueKey);
    if (!queue) {
      queue = { tasks: [], running: false };
      this.queues.set(queueKey, queue);
    }
    queue.tasks.push(task);
    this.pump();
  }

  /**
   * Starts the head task of every idle queue, unless a request of another
   * queue whose replies could be mistaken for this one's is still waiting for
   * its answer: replies are matched by register, and the device does not
   * always name the target it answers for.
   */
  private pump(): void {
    for (const [key, queue] of this.queues) {
      if (queue.running || queue.tasks.length === 0) continue;
      const next = queue.tasks[0];
      const blocked = [...this.inFlight.values()].some(
        (e) => e.queueKey !== key && registersOverlap(e.register, next.register),
      );
      if (blocked) continue;
      queue.tasks.shift();
      queue.running = true;
      next
        .run()
        .catch(() => undefined)
        .finally(() => {
          queue.running = false;
          if (!this.destroyed) this.pump();
        });
    }
  }

  private pause(): Promise<void> {
    if (this.destroyed || this.setPauseMs <= 0) return Promise.resolve();
    return new Promise((resolve) => this.startTimer(resolve, this.setPauseMs));
  }

  private startTimer(fn: () => void, ms: number): TimerHandle {
    const handle = this.clock.setTimeout(() => {
      this.timers.delete(handle);
      fn();
    }, ms);
    this.timers.add(handle);
    return handle;
  }

  private clearTimer(handle: TimerHandle | undefined): void {
    if (handle === undefined) return;
    this.timers.delete(handle);
    this.clock.clearTimeout(handle);
  }

  private async writeLine(line: string, detail?: string): Promise<void> {
    if (this.destroyed) throw this.closedError ?? new DravoTransportClosedError();
    this.log.add({ type: 'tx', label: `→ ${head(lineBody(line))}`, detail: detail ?? lineBody(line), family: 'dravo' });
    await this.link.write(new TextEncoder().encode(line));
  }

  /** Sends a request and waits for its reply (or, for a set, its acknowledgement). */
  private exchange(
    kind: 'get' | 'set',
    target: number | undefined,
    register: string,
    line: string,
    timeoutMs: number,
    detail?: string,
  ): Promise<DravoLine> {
    const queueKey = this.queueKey(target);
    return new Promise<DravoLine>((resolve, reject) => {
      let settled = false;
      const settle = (fn: () => void) => {
        if (settled) return;
        settled = true;
        this.clearTimer(timer);
        if (this.inFlight.get(queueKey) === entry) this.inFlight.delete(queueKey);
        fn();
      };
      const entry: InFlight = {
        kind,
        queueKey,
        target,
        register,
        line,
        onReply: (reply) => settle(() => resolve(reply)),
        onError: (reply) =>
          settle(() =>
            reject(
              this.destroyed
                ? new DravoTransportClosedError()
                : new DravoDeviceError(deviceErrorMessage(reply), reply.register),
            ),
          ),
      };
      this.inFlight.set(queueKey, entry);
      const timer = this.startTimer(
        () =>
          settle(() =>
            reject(
              new DravoTimeoutError(
                kind === 'get' ? 'app.dravo.errors.timeout' : 'app.dravo.errors.notConfirmed',
                {},
                kind === 'get'
                  ? `Dravo request timed out after ${timeoutMs}ms: ${lineBody(line)}`
                  : `Dravo set not confirmed after ${timeoutMs}ms: ${lineBody(line)}`,
              ),
            ),
          ),
        timeoutMs,
      );
      this.writeLine(line, detail).catch((error) => settle(() => reject(error)));
    });
  }

  private async writeSet(
    target: number | undefined,
    register: string,
    line: string,
    confirm: boolean,
    timeoutMs: number,
    detail?: string,
  ): Promise<void> {
    if (confirm) await this.exchange('set', target, register, line, timeoutMs, detail);
    else await this.writeLine(line, detail);
  }

  // ── receiving ─────────────────────────────────────────────────────────────

  private receive(payload: ConnectionDataPayload): void {
    if (this.destroyed || !payload?.data) return;
    this.buffer += this.decoder.decode(Uint8Array.from(payload.data), { stream: true });
    let nl: number;
    while ((nl = this.buffer.indexOf('\n')) >= 0) {
      let text = this.buffer.slice(0, nl);
      this.buffer = this.buffer.slice(nl + 1);
      if (text.endsWith('\r')) text = text.slice(0, -1);
      text = text.trimStart();
      if (!text) continue;
      const line = parseDravoLine(text);
      if (line) this.dispatch(line);
      if (this.destroyed) return;
    }
  }

  private dispatch(line: DravoLine): void {
    switch (line.verb) {
      case DravoReplyKind.Info:
      case DravoReplyKind.GetEcho: {
        const stream = this.streamFor(line);
        if (stream) {
          stream.onReply(line);
          return;
        }
        this.log.add({ type: 'rx', label: `← ${head(line.raw)}`, detail: line.raw, family: 'dravo' });
        this.match(line)?.onReply(line);
        return;
      }
      case DravoReplyKind.Error: {
        this.log.add({ type: 'error', label: `! ${head(line.raw)}`, detail: line.raw, family: 'dravo' });
        const entry = this.match(line);
        entry?.onError(line);
        const context: DravoErrorContext = { answered: entry ? (entry.kind === 'set' ? 'set' : 'get') : null };
        for (const handler of [...this.errorHandlers]) {
          try {
            handler(line, context);
          } catch (error) {
            console.error('Dravo error handler threw:', error);
          }
        }
        return;
      }
      default: {
        this.log.add({ type: 'ntf', label: `# ${head(line.raw)}`, detail: line.raw, family: 'dravo' });
        for (const key of [line.register, '*']) {
          for (const handler of [...(this.eventHandlers.get(key) ?? [])]) {
            try {
              handler(line);
            } catch (error) {
              console.error('Dravo event handler threw:', error);
            }
          }
        }
      }
    }
  }

  private streamFor(line: DravoLine): InFlight | null {
    for (const entry of this.inFlight.values()) {
      if (
        entry.kind === 'stream' &&
        (line.register === entry.register || line.register.startsWith(`${entry.register}.`))
      )
        return entry;
    }
    return null;
  }

  /** Whether a reply's register answers this waiting request. */
  private answers(entry: InFlight, line: DravoLine): boolean {
    if (line.verb === DravoReplyKind.Error)
      return entry.kind === 'set'
        ? registersOverlap(entry.register, line.register)
        : registerMatches(entry.register, line.register);
    if (entry.kind === 'get')
      return line.verb === DravoReplyKind.GetEcho && registerMatches(entry.register, line.register);
    // The device acknowledges "x.calc" by naming "x": any register on the same path answers a set.
    if (entry.kind === 'set')
      return line.verb === DravoReplyKind.Info && registersOverlap(entry.register, line.register);
    return false;
  }

  /**
   * The waiting request a reply belongs to. Only requests whose register the
   * reply answers are candidates, so a reply is never handed to a request of
   * another register; among them the target decides.
   */
  private match(line: DravoLine): InFlight | null {
    const candidates = [...this.inFlight.values()].filter((e) => this.answers(e, line));
    if (candidates.length === 0) return null;
    const any = candidates.find((e) => e.target === DRAVO_ANY_TARGET);
    if (any) return any;
    const own = candidates.find((e) => e.queueKey === this.queueKey(line.target));
    if (own) return own;
    if (line.target === undefined) return candidates.find((e) => e.target !== undefined) ?? null;
    return candidates.find((e) => e.target === undefined) ?? null;
  }
}
