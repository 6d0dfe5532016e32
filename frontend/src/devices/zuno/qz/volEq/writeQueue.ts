/**
 * A latest-value write queue: `push` replaces any value not yet written and
 * starts draining when idle; values are written one at a time; a failing
 * write is reported and draining goes on; `flush` waits until idle.
 */
export class LatestValueQueue<T> {
  private pending: { value: T } | null = null;
  private draining: Promise<void> | null = null;

  constructor(
    private readonly write: (value: T) => Promise<unknown>,
    private readonly onError: (error: unknown) => void,
  ) {}

  push(value: T): void {
    this.pending = { value };
    if (!this.draining) this.draining = this.drain();
  }

  get idle(): boolean {
    return this.draining === null;
  }

  async flush(): Promise<void> {
    while (this.draining) await this.draining;
  }

  private async drain(): Promise<void> {
    try {
      while (this.pending) {
        const { value } = this.pending;
        this.pending = null;
        try {
          await this.write(value);
        } catch (error) {
          this.onError(error);
        }
      }
    } finally {
      this.draining = null;
    }
  }
}

/** Timers as the editors use them, injectable for tests. */
export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const realTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
};

/** The newest value waiting on a timer before it goes into the queue. */
class PendingPush<T> {
  private handle: unknown = null;
  private latest: { value: T } | null = null;

  constructor(
    private readonly queue: LatestValueQueue<T>,
    private readonly timers: Timers,
  ) {}

  /** Holds `value`; `restart` moves a running timer, otherwise the running one keeps its time. */
  hold(value: T, ms: number, restart: boolean): void {
    this.latest = { value };
    if (this.handle !== null) {
      if (!restart) return;
      this.timers.clearTimeout(this.handle);
    }
    this.handle = this.timers.setTimeout(() => this.fire(), ms);
  }

  /** Pushes a waiting value now and waits until everything is written. */
  async flush(): Promise<void> {
    if (this.handle !== null) this.fire();
    await this.queue.flush();
  }

  cancel(): void {
    if (this.handle !== null) this.timers.clearTimeout(this.handle);
    this.handle = null;
    this.latest = null;
  }

  private fire(): void {
    if (this.handle !== null) this.timers.clearTimeout(this.handle);
    this.handle = null;
    const latest = this.latest;
    this.latest = null;
    if (latest) this.queue.push(latest.value);
  }
}

/** Pushes the newest value into a queue `delayMs` after the last call (a trailing debounce). */
export class Debounced<T> {
  private readonly pending: PendingPush<T>;

  constructor(
    queue: LatestValueQueue<T>,
    private readonly delayMs: number,
    timers: Timers = realTimers,
  ) {
    this.pending = new PendingPush(queue, timers);
  }

  push(value: T): void {
    this.pending.hold(value, this.delayMs, true);
  }

  /** Pushes a waiting value now and waits until everything is written. */
  flush(): Promise<void> {
    return this.pending.flush();
  }

  cancel(): void {
    this.pending.cancel();
  }
}

/**
 * At most one push per `periodMs` while a burst lasts: the first change
 * starts a timer that pushes the newest value when it runs out.
 */
export class Throttled<T> {
  private readonly pending: PendingPush<T>;

  constructor(
    private readonly queue: LatestValueQueue<T>,
    private readonly periodMs: number,
    timers: Timers = realTimers,
  ) {
    this.pending = new PendingPush(queue, timers);
  }

  push(value: T): void {
    this.pending.hold(value, this.periodMs, false);
  }

  /** A committed value: queued at once, a waiting one dropped. */
  commit(value: T): void {
    this.pending.cancel();
    this.queue.push(value);
  }

  flush(): Promise<void> {
    return this.pending.flush();
  }

  cancel(): void {
    this.pending.cancel();
  }
}
