/** Retries of A2B slaves that did not answer: 10 s, 30 s, 90 s, then every 5 minutes. */

export const SLAVE_BACKOFF_MS: readonly number[] = Object.freeze([10_000, 30_000, 90_000, 300_000]);

interface Entry {
  failures: number;
  until: number;
  timer: ReturnType<typeof setTimeout> | null;
}

export class SlaveBackoff {
  private readonly entries = new Map<number, Entry>();

  constructor(private readonly clock: () => number = Date.now) {}

  /** Counts a failure of the slave and calls `retry` when its delay has passed. */
  failed(slave: number, retry: () => void): number {
    const entry = this.entries.get(slave) ?? { failures: 0, until: 0, timer: null };
    if (entry.timer) clearTimeout(entry.timer);
    entry.failures += 1;
    const delay = SLAVE_BACKOFF_MS[Math.min(entry.failures, SLAVE_BACKOFF_MS.length) - 1];
    entry.until = this.clock() + delay;
    entry.timer = setTimeout(() => {
      entry.timer = null;
      retry();
    }, delay);
    this.entries.set(slave, entry);
    return delay;
  }

  isWaiting(slave: number): boolean {
    const entry = this.entries.get(slave);
    return !!entry && this.clock() < entry.until;
  }

  failures(slave: number): number {
    return this.entries.get(slave)?.failures ?? 0;
  }

  clear(slave: number): void {
    const entry = this.entries.get(slave);
    if (entry?.timer) clearTimeout(entry.timer);
    this.entries.delete(slave);
  }

  clearAll(): void {
    for (const slave of [...this.entries.keys()]) this.clear(slave);
  }
}
