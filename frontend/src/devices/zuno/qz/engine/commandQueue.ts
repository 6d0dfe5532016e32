/**
 * The one road of a QZ engine to its amplifier: commands run strictly one
 * after another against the current controller. Rapid edits are throttled
 * or coalesced, transactions run as groups that abort as a whole, long
 * transfers get the link to themselves, and a watchdog bounds every command.
 *
 * Every queued command returns its outcome: a promise that resolves with the
 * command's result once it ran, or rejects with its error (a refusal by the
 * amplifier, a lost link) or with the reason it was dropped unsent. A write
 * that a newer one of the same key replaced before it was sent (throttled
 * and latest-value writes read the current value when they run) settles
 * with the outcome of the write that carried its value.
 */
import { causeText, keyed, qzError } from '@/devices/zuno/qz/protocol/errors';

export class CommandNotSentError extends Error {
  override name = 'CommandNotSentError';
  constructor(readonly label: string) {
    super(`Not connected — command "${label}" dropped`);
    keyed(this, 'app.qz.errors.queue.notSent', { label });
  }
}

export class PrecedingGroupDroppedError extends Error {
  override name = 'PrecedingGroupDroppedError';
  constructor(
    readonly label: string,
    readonly boundary: string,
  ) {
    super(`"${label}" dropped with "${boundary}", which was queued ahead of it`);
    keyed(this, 'app.qz.errors.queue.precedingDropped', { label, boundary });
  }
}

export class WriteCancelledError extends Error {
  override name = 'WriteCancelledError';
  constructor(readonly label: string) {
    super(`"${label}" was cancelled before it was sent`);
    keyed(this, 'app.qz.errors.queue.cancelled', { label });
  }
}

export type Execute<C> = (controller: C) => Promise<unknown>;

/** Whoever waits for the outcome of one command. */
export interface Waiter {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

export interface GroupCommand<C> {
  label: string;
  execute: Execute<C>;
  readonly?: boolean;
  weight?: number;
  /** Runs even after the group was aborted. */
  cleanup?: boolean;
  /** Told the command's outcome (also when it never runs). */
  waiters?: Waiter[];
}

export interface AbortNotice {
  kind: 'wizard' | 'import' | 'write' | 'load';
  slot?: number;
}

export interface QueueGroup<C> {
  kind: 'group';
  label: string;
  commands: GroupCommand<C>[];
  abortOnError: boolean;
  keepOnClear?: boolean;
  onProgress?: (done: number, total: number) => void;
  onComplete?: (reason?: unknown) => void;
  abortNotice?: AbortNotice;
  namedByCaller?: boolean;
  carriedEdits?: boolean;
}

interface SingleEntry<C> {
  kind: 'single';
  label: string;
  execute: Execute<C>;
  readonly: boolean;
  onDropped?: (reason: unknown) => void;
  latestKey?: string;
  /** Told the outcome: the caller, writes this entry superseded, callers that joined a duplicate read-back. */
  companions?: Waiter[];
}

type Entry<C> = SingleEntry<C> | QueueGroup<C>;

export interface QueueLogger {
  warn(...args: unknown[]): void;
  error(...args: unknown[]): void;
}

export interface QueueHost<C> {
  /** The current controller, or null while detached. */
  controller(): C | null;
  setBusy(busy: boolean, onlyIfChanged: boolean): void;
  log?: QueueLogger;
  /** Monotonic milliseconds. */
  now?: () => number;
}

export interface FailureRecord {
  serial: number;
  error: unknown;
}

const FAILURE_LOG_SIZE = 32;
const DEFAULT_WAIT_MS = 30000;
const POLL_MS = 50;

const asError = (reason: unknown): Error => (reason instanceof Error ? reason : new Error(String(reason)));
const isThenable = (v: unknown): v is PromiseLike<unknown> =>
  typeof v === 'object' && v !== null && typeof (v as { then?: unknown }).then === 'function';
const sleep = (ms: number): Promise<void> => new Promise((r) => setTimeout(r, ms));
const noop = (): void => undefined;

const outcomes = new WeakSet<object>();

/**
 * Marks a promise as the outcome of queued work (or a combination of such
 * outcomes): a write group's build may return it, and a caller that ignores
 * it leaves no unhandled rejection behind. Returns the promise.
 */
export function markOutcome<T>(promise: Promise<T>): Promise<T> {
  promise.catch(noop);
  outcomes.add(promise);
  return promise;
}

/** The outcome of queued work without its value. */
export const voidOutcome = (promise: Promise<unknown>): Promise<void> => markOutcome(promise.then(noop));

/** Settles when every outcome has settled: resolves when all resolved, else rejects with the first rejection. */
export const allOutcomes = (promises: ReadonlyArray<Promise<unknown>>): Promise<void> =>
  voidOutcome(Promise.all(promises));

/** The outcome of a call that had nothing to write. */
export const nothingToWrite = (): Promise<void> => markOutcome(Promise.resolve());

export const isOutcome = (value: unknown): boolean =>
  typeof value === 'object' && value !== null && outcomes.has(value);

/** A waiter and its (marked) outcome promise. */
function outcome(): { promise: Promise<unknown>; waiter: Waiter } {
  let waiter!: Waiter;
  const promise = new Promise<unknown>((resolve, reject) => (waiter = { resolve, reject }));
  return { promise: markOutcome(promise), waiter };
}

function rejectAll(waiters: readonly Waiter[] | undefined, reason: unknown): void {
  for (const w of waiters ?? []) w.reject(reason);
}

export class QzCommandQueue<C> {
  static readonly EQ_THROTTLE_MS = 50;
  static readonly ECHO_SUPPRESS_MS = 200;
  static readonly QUEUE_CMD_WATCHDOG_MS = 45000;

  private entries: Entry<C>[] = [];
  private running = false;
  private runningGroup: QueueGroup<C> | null = null;
  private runningGroupIndex = 0;
  private runningGroupAbortReason: unknown = undefined;
  private generation = 0;
  private flushWaiters: Array<() => void> = [];
  private failures: FailureRecord[] = [];
  private failureSerial = 0;
  private bulkActive = false;
  private building: GroupCommand<C>[] | null = null;
  private readonly throttleTimers = new Map<
    string,
    { timer: ReturnType<typeof setTimeout>; label: string; execute: Execute<C>; waiters: Waiter[] }
  >();
  private readonly lastSent = new Map<string, number>();
  private readonly inFlight = new Map<string, number>();
  private readonly readBacks = new Map<string, () => void>();
  private readonly log: QueueLogger;
  private readonly now: () => number;

  constructor(private readonly host: QueueHost<C>) {
    this.log = host.log ?? console;
    this.now = host.now ?? (() => performance.now());
  }

  // ── Queuing ───────────────────────────────────────────────────────────────

  /** Queues a command; returns its outcome. */
  enqueue(
    label: string,
    execute: Execute<C>,
    readonly = false,
    onDropped?: (reason: unknown) => void,
  ): Promise<unknown> {
    const { promise, waiter } = outcome();
    this.push({ kind: 'single', label, execute, readonly, onDropped, companions: [waiter] });
    return promise;
  }

  private push(entry: SingleEntry<C>): boolean {
    if (!this.host.controller()) {
      this.dropSingle(entry, new CommandNotSentError(entry.label));
      return false;
    }
    if (this.building) {
      this.building.push({
        label: entry.label,
        execute: entry.execute,
        readonly: entry.readonly,
        waiters: entry.companions,
      });
      return true;
    }
    if (entry.readonly && entry.label.startsWith('refetch:')) {
      const twin = this.waitingSingle((e) => e.label === entry.label);
      if (twin) {
        if (entry.companions) (twin.companions ??= []).push(...entry.companions);
        return true;
      }
    }
    this.entries.push(entry);
    this.kick();
    return true;
  }

  /**
   * Leading and trailing throttle per key: at most one send per 50 ms; the
   * trailing call runs the newest command. A trailing call that a newer one
   * replaces settles with the newer one's outcome.
   */
  enqueueThrottled(key: string, label: string, execute: Execute<C>): Promise<unknown> {
    const { promise, waiter } = outcome();
    const waiters = [waiter];
    if (this.building) {
      this.building.push({ label, execute, waiters });
      return promise;
    }
    const pending = this.throttleTimers.get(key);
    if (pending) {
      clearTimeout(pending.timer);
      this.throttleTimers.delete(key);
      waiters.unshift(...pending.waiters);
    }
    const now = this.now();
    const last = this.lastSent.get(key);
    if (last === undefined || now - last >= QzCommandQueue.EQ_THROTTLE_MS) {
      this.lastSent.set(key, now);
      this.push({ kind: 'single', label, execute, readonly: false, companions: waiters });
      return promise;
    }
    const timer = setTimeout(
      () => {
        this.throttleTimers.delete(key);
        this.lastSent.set(key, this.now());
        this.push({ kind: 'single', label, execute, readonly: false, companions: waiters });
      },
      QzCommandQueue.EQ_THROTTLE_MS - (now - last),
    );
    this.throttleTimers.set(key, { timer, label, execute, waiters });
    return promise;
  }

  /**
   * Only the newest value per key is written; the key's read-back runs once
   * its last write has landed. A write replaced while it waited settles with
   * the outcome of the write that replaced it.
   */
  enqueueLatest(
    key: string,
    label: string,
    execute: Execute<C>,
    options: { readBack?: () => void } = {},
  ): Promise<unknown> {
    if (!this.host.controller() || this.building) return this.enqueue(label, execute);
    const { promise, waiter } = outcome();
    if (options.readBack) this.readBacks.set(key, options.readBack);
    const wrapped: Execute<C> = async (controller) => {
      this.inFlight.set(key, (this.inFlight.get(key) ?? 0) + 1);
      try {
        return await execute(controller);
      } finally {
        const left = (this.inFlight.get(key) ?? 1) - 1;
        if (left > 0) this.inFlight.set(key, left);
        else this.inFlight.delete(key);
        this.lastSent.set(key, this.now());
        this.maybeReadBack(key);
      }
    };
    const waiting = this.entries.findIndex((e) => e.kind === 'single' && e.latestKey === key);
    if (waiting >= 0 && !this.entries.slice(waiting + 1).some((e) => e.kind === 'group')) {
      const entry = this.entries[waiting] as SingleEntry<C>;
      entry.label = label;
      entry.execute = wrapped;
      (entry.companions ??= []).push(waiter);
      return promise;
    }
    this.entries.push({
      kind: 'single',
      label,
      execute: wrapped,
      readonly: false,
      latestKey: key,
      companions: [waiter],
    });
    this.kick();
    return promise;
  }

  enqueueGroup(group: QueueGroup<C>): void {
    if (!this.host.controller()) {
      this.dropEntry(group, new CommandNotSentError(group.label));
      return;
    }
    this.entries.push(group);
    this.kick();
  }

  /**
   * Collects the commands that `build` queues (synchronously) into one group
   * that aborts on the first error; resolves with the build result once the
   * group has completed.
   */
  runHardwareWriteGroup<T>(
    label: string,
    build: () => T,
    options: { silentAbort?: boolean; carriedEdits?: boolean } = {},
  ): Promise<T> {
    if (!this.host.controller()) return Promise.reject(qzError('app.qz.errors.queue.notConnected', { label }));
    if (this.building) return Promise.reject(qzError('app.qz.errors.queue.groupBuilding', { label }));
    const collected: GroupCommand<C>[] = [];
    this.building = collected;
    let result: T;
    try {
      result = build();
    } catch (error) {
      return Promise.reject(error);
    } finally {
      this.building = null;
    }
    if (isThenable(result) && !isOutcome(result)) {
      // Swallow a late rejection of the refused asynchronous build.
      Promise.resolve(result).catch(() => undefined);
      // eslint-disable-next-line zuno/no-literal-text -- a programming error of the caller, never shown
      return Promise.reject(new Error(`Hardware write group ${label} must be built synchronously`));
    }
    if (collected.length === 0) return Promise.resolve(result);
    return new Promise<T>((resolve, reject) => {
      const group: QueueGroup<C> = {
        kind: 'group',
        label,
        commands: collected,
        abortOnError: true,
        onComplete: (reason) => (reason === undefined ? resolve(result) : reject(reason)),
      };
      if (options.silentAbort) {
        group.namedByCaller = true;
        if (options.carriedEdits) group.carriedEdits = true;
      } else {
        group.abortNotice = { kind: 'write' };
      }
      this.enqueueGroup(group);
    });
  }

  /** Queues `fn` and resolves with its result, or fails with its error (also when the command is dropped). */
  runCommandAsync<T>(label: string, fn: (controller: C) => Promise<T>, readonly = false): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const companions = [{ resolve: resolve as (v: unknown) => void, reject }];
      this.push({
        kind: 'single',
        label,
        readonly,
        companions,
        execute: (controller) => fn(controller),
        onDropped: reject,
      });
    });
  }

  // ── Draining ──────────────────────────────────────────────────────────────

  private kick(): void {
    if (!this.running && !this.bulkActive && this.host.controller()) void this.drain();
  }

  private async drain(): Promise<void> {
    const controller = this.host.controller();
    if (this.running || this.bulkActive || !controller) return;
    this.running = true;
    this.host.setBusy(true, true);
    const generation = this.generation;
    const aborted = (): boolean => this.generation !== generation || this.host.controller() !== controller;
    try {
      while (this.entries.length > 0 && !aborted() && !this.bulkActive) {
        const entry = this.entries.shift()!;
        if (entry.kind === 'group') await this.runGroup(entry, controller, aborted);
        else await this.runSingle(entry, controller, aborted);
      }
    } finally {
      this.running = false;
      this.host.setBusy(false, true);
      const waiters = this.flushWaiters;
      this.flushWaiters = [];
      for (const w of waiters) w();
      if (this.entries.length > 0) this.kick();
    }
  }

  private async runSingle(entry: SingleEntry<C>, controller: C, aborted: () => boolean): Promise<void> {
    try {
      const value = await this.watchdog(entry.label, () => entry.execute(controller));
      for (const c of entry.companions ?? []) c.resolve(value);
    } catch (error) {
      this.recordFailure(error);
      if (!aborted()) this.log.warn(`[DSP] Command failed (${entry.label}):`, error);
      this.dropSingle(entry, error);
    }
  }

  private async runGroup(group: QueueGroup<C>, controller: C, aborted: () => boolean): Promise<void> {
    this.runningGroup = group;
    this.runningGroupAbortReason = undefined;
    let reasonLogged = false;
    const total = group.commands.reduce((n, c) => n + (c.weight ?? 1), 0);
    let done = 0;
    const settled = new Set<GroupCommand<C>>();
    this.safeCallback(group, 'onProgress', () => group.onProgress?.(0, total));
    try {
      for (let i = 0; i < group.commands.length; i++) {
        this.runningGroupIndex = i;
        if (aborted()) {
          this.runningGroupAbortReason ??= qzError('app.qz.errors.queue.abortedReconnect');
          break;
        }
        const command = group.commands[i];
        if (this.runningGroupAbortReason !== undefined && !command.cleanup) continue;
        try {
          const value = await this.watchdog(command.label, () => command.execute(controller));
          settled.add(command);
          for (const w of command.waiters ?? []) w.resolve(value);
        } catch (error) {
          settled.add(command);
          rejectAll(command.waiters, error);
          this.log.warn(`[DSP] Group "${group.label}" command failed (${command.label}):`, error);
          this.recordFailure(error);
          if (group.abortOnError && this.runningGroupAbortReason === undefined) {
            this.runningGroupAbortReason = error;
            reasonLogged = true;
          }
        }
        done += command.weight ?? 1;
        this.safeCallback(group, 'onProgress', () => group.onProgress?.(done, total));
      }
    } finally {
      const reason = this.runningGroupAbortReason;
      this.runningGroup = null;
      this.runningGroupAbortReason = undefined;
      if (reason !== undefined && !reasonLogged) this.recordFailure(reason);
      const skipped = reason ?? qzError('app.qz.errors.queue.groupEnded', { label: group.label });
      for (const command of group.commands) if (!settled.has(command)) rejectAll(command.waiters, skipped);
      this.safeCallback(group, 'onComplete', () => group.onComplete?.(reason));
    }
  }

  private watchdog<T>(label: string, run: () => Promise<T>): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const timer = setTimeout(
        () => reject(qzError('app.qz.errors.queue.watchdog', { label, ms: QzCommandQueue.QUEUE_CMD_WATCHDOG_MS })),
        QzCommandQueue.QUEUE_CMD_WATCHDOG_MS,
      );
      let started: Promise<T>;
      try {
        started = run();
      } catch (error) {
        started = Promise.reject(error);
      }
      started.then(
        (v) => {
          clearTimeout(timer);
          resolve(v);
        },
        (e: unknown) => {
          clearTimeout(timer);
          reject(e);
        },
      );
    });
  }

  private safeCallback(group: QueueGroup<C>, name: 'onProgress' | 'onComplete', call: () => void): void {
    try {
      call();
    } catch (error) {
      this.log.error(`[DSP] Group "${group.label}" ${name} callback threw (suppressed):`, error);
    }
  }

  private recordFailure(error: unknown): void {
    this.failures.push({ serial: ++this.failureSerial, error });
    if (this.failures.length > FAILURE_LOG_SIZE) this.failures.shift();
  }

  private dropSingle(entry: SingleEntry<C>, reason: unknown): void {
    try {
      entry.onDropped?.(reason);
    } catch (error) {
      this.log.error(`[DSP] onDropped of "${entry.label}" threw (suppressed):`, error);
    }
    for (const c of entry.companions ?? []) if (c.reject !== entry.onDropped) c.reject(reason);
  }

  private dropEntry(entry: Entry<C>, reason: unknown): void {
    if (entry.kind === 'group') {
      for (const command of entry.commands) rejectAll(command.waiters, reason);
      this.safeCallback(entry, 'onComplete', () => entry.onComplete?.(reason));
    } else this.dropSingle(entry, reason);
  }

  private waitingSingle(match: (e: SingleEntry<C>) => boolean): SingleEntry<C> | undefined {
    return this.entries.find((e): e is SingleEntry<C> => e.kind === 'single' && match(e));
  }

  private maybeReadBack(key: string): void {
    if (this.waitingSingle((e) => e.latestKey === key) || this.throttleTimers.has(key) || this.inFlight.has(key))
      return;
    const readBack = this.readBacks.get(key);
    if (!readBack) return;
    try {
      readBack();
    } catch (error) {
      this.log.warn(`[DSP] Read-back of ${key} failed:`, error);
    }
  }

  // ── Flush and barriers ────────────────────────────────────────────────────

  get idle(): boolean {
    return !this.running && this.entries.length === 0;
  }

  private async waitForThrottles(deadline: number, message: string): Promise<void> {
    while (this.throttleTimers.size > 0) {
      const left = deadline - this.now();
      if (left <= 0) throw new Error(message);
      await sleep(Math.min(POLL_MS, left));
    }
  }

  private waitForDrain(deadline: number, message: string): Promise<void> {
    if (this.idle) return Promise.resolve();
    return new Promise<void>((resolve, reject) => {
      const timer = setTimeout(
        () => {
          this.flushWaiters = this.flushWaiters.filter((w) => w !== done);
          reject(new Error(message));
        },
        Math.max(0, deadline - this.now()),
      );
      const done = (): void => {
        clearTimeout(timer);
        resolve();
      };
      this.flushWaiters.push(done);
    });
  }

  async flush(timeoutMs = DEFAULT_WAIT_MS): Promise<void> {
    const deadline = this.now() + timeoutMs;
    await this.waitForThrottles(deadline, `hwFlush timed out after ${timeoutMs}ms waiting for throttled writes`);
    await this.waitForDrain(deadline, `hwFlush timed out after ${timeoutMs}ms`);
  }

  barrier(timeoutMs = DEFAULT_WAIT_MS, message = `hwBarrier timed out after ${timeoutMs}ms`): Promise<void> {
    if (!this.host.controller() || this.idle) return Promise.resolve();
    return new Promise<void>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(message)), timeoutMs);
      const done = (): void => {
        clearTimeout(timer);
        resolve();
      };
      this.enqueue(
        'queue barrier',
        async () => {
          done();
        },
        true,
        done,
      );
    });
  }

  captureFailureCheckpoint(): number {
    return this.failureSerial;
  }

  async flushStrict(checkpoint: number, timeoutMs = DEFAULT_WAIT_MS): Promise<void> {
    const deadline = this.now() + timeoutMs;
    await this.waitForThrottles(deadline, `hwFlushStrict timed out after ${timeoutMs}ms waiting for throttled writes`);
    await this.barrier(Math.max(0, deadline - this.now()), `hwFlushStrict timed out after ${timeoutMs}ms`);
    const first = this.failures.find((f) => f.serial > checkpoint);
    if (first)
      throw qzError('app.qz.errors.queue.writeFailed', { message: causeText(first.error) }, { cause: first.error });
  }

  /** The failures recorded since `checkpoint` (oldest first). */
  failuresSince(checkpoint: number): FailureRecord[] {
    return this.failures.filter((f) => f.serial > checkpoint);
  }

  // ── Exclusive access ──────────────────────────────────────────────────────

  get bulkTransferActive(): boolean {
    return this.bulkActive;
  }

  /** Commands waiting to run. */
  get pending(): number {
    return this.entries.length;
  }

  get groupRunning(): boolean {
    return this.runningGroup !== null;
  }

  hasGroupWork(): boolean {
    return this.runningGroup !== null || this.entries.some((e) => e.kind === 'group');
  }

  async runExclusiveBulkTransfer<T>(label: string, fn: () => Promise<T>): Promise<T> {
    const refusal = `Cannot start ${label}: another bulk transfer is active`;
    if (this.bulkActive) throw new Error(refusal);
    await this.flush();
    if (this.bulkActive) throw new Error(refusal);
    this.bulkActive = true;
    this.host.setBusy(true, true);
    try {
      return await fn();
    } finally {
      this.bulkActive = false;
      this.host.setBusy(false, true);
      this.kick();
    }
  }

  /** Holds the wire without flushing; the returned function releases it. */
  holdWire(label: string): () => void {
    if (this.bulkActive) throw qzError('app.qz.errors.queue.bulkActive', { label });
    this.bulkActive = true;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.bulkActive = false;
      this.kick();
    };
  }

  // ── Discarding ────────────────────────────────────────────────────────────

  /** Stops the running loop at its next check and discards everything. */
  abort(reason: unknown): void {
    this.generation++;
    const error = asError(reason);
    const dropped = this.entries;
    this.entries = [];
    for (const entry of dropped) this.dropEntry(entry, error);
  }

  /**
   * Discards waiting work. Keep-on-clear groups (preset saves) ahead of the
   * first other group survive, together with (unless told otherwise) the
   * writes queued before the last of them, so that the save stores them.
   */
  clear(
    error: unknown = qzError('app.qz.errors.queue.cleared'),
    options: { keepWritesForSaves?: boolean } = {},
  ): QueueGroup<C>[] {
    const keepWrites = options.keepWritesForSaves ?? true;
    const boundaryIndex = this.entries.findIndex((e) => e.kind === 'group' && !e.keepOnClear);
    const boundary = boundaryIndex >= 0 ? (this.entries[boundaryIndex] as QueueGroup<C>) : null;
    let lastKeptSave = -1;
    this.entries.forEach((e, i) => {
      if (e.kind === 'group' && e.keepOnClear && (boundaryIndex < 0 || i < boundaryIndex)) lastKeptSave = i;
    });
    const kept: Entry<C>[] = [];
    const dropped: Array<[Entry<C>, unknown]> = [];
    this.entries.forEach((e, i) => {
      if (e.kind === 'group' && e.keepOnClear) {
        if (boundary && i > boundaryIndex) dropped.push([e, new PrecedingGroupDroppedError(e.label, boundary.label)]);
        else kept.push(e);
      } else if (keepWrites && e.kind === 'single' && !e.readonly && i < lastKeptSave) {
        kept.push(e);
      } else {
        dropped.push([e, error]);
      }
    });
    this.entries = kept;
    if (dropped.length > 0) this.recordFailure(error);
    for (const [entry, reason] of dropped) this.dropEntry(entry, reason);
    return dropped.map(([e]) => e).filter((e): e is QueueGroup<C> => e.kind === 'group');
  }

  /**
   * Another host loaded a preset: the running group (unless it is a
   * keep-on-clear save or has only cleanup left) aborts with `error`, waiting
   * work is cleared with saves kept but not their writes. Returns the hit groups.
   */
  abortForPresetChange(error: unknown): QueueGroup<C>[] {
    const hit: QueueGroup<C>[] = [];
    const running = this.runningGroup;
    if (running && !running.keepOnClear && running.commands.slice(this.runningGroupIndex + 1).some((c) => !c.cleanup)) {
      this.runningGroupAbortReason ??= error;
      hit.push(running);
    }
    hit.push(...this.clear(error, { keepWritesForSaves: false }));
    return hit;
  }

  /** Drops every pending trailing throttled call; its waiters learn it was never sent. */
  cancelThrottled(): void {
    const pending = [...this.throttleTimers.values()];
    this.throttleTimers.clear();
    for (const { timer, label, waiters } of pending) {
      clearTimeout(timer);
      rejectAll(waiters, new WriteCancelledError(label));
    }
  }

  /** Queues every pending trailing throttled call now. */
  flushThrottled(): void {
    const pending = [...this.throttleTimers.entries()];
    this.throttleTimers.clear();
    for (const [key, { timer, label, execute, waiters }] of pending) {
      clearTimeout(timer);
      this.lastSent.set(key, this.now());
      this.push({ kind: 'single', label, execute, readonly: false, companions: waiters });
    }
  }

  /** A throttle timer, an in-flight coalesced write or a waiting coalesced write exists for a key with the prefix. */
  writesOutstanding(prefix = ''): boolean {
    for (const key of this.throttleTimers.keys()) if (key.startsWith(prefix)) return true;
    for (const key of this.inFlight.keys()) if (key.startsWith(prefix)) return true;
    return this.entries.some((e) => e.kind === 'single' && e.latestKey !== undefined && e.latestKey.startsWith(prefix));
  }

  /** Outstanding writes, or a key with the prefix sent less than 200 ms ago (its echo may still arrive). */
  isThrottleActive(prefix = ''): boolean {
    if (this.writesOutstanding(prefix)) return true;
    const now = this.now();
    for (const [key, at] of this.lastSent) {
      if (key.startsWith(prefix) && now - at < QzCommandQueue.ECHO_SUPPRESS_MS) return true;
    }
    return false;
  }
}
