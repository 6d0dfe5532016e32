/**
 * Progress of a long transfer: weighted steps, a time estimate from the
 * pace so far, and cancellation between commands.
 */
import { TransferCancelledError } from './errors';

export interface TransferProgress {
  /** The step in English (logs, callers without translations). */
  label: string;
  /** Translation key and parameters of the step. */
  key?: string;
  params?: Record<string, unknown>;
  done: number;
  total: number;
  /** Milliseconds left at the pace so far; null until something is done. */
  etaMs: number | null;
}

export type TransferListener = (progress: TransferProgress) => void;

export interface TransferOptions {
  onProgress?: TransferListener;
  /** Aborting it stops the transfer before its next command. */
  signal?: AbortSignal;
}

export class TransferMeter {
  private done = 0;
  private step: Omit<TransferProgress, 'done' | 'total' | 'etaMs'> = { label: '' };
  private readonly started: number;

  constructor(
    private readonly total: number,
    private readonly options: TransferOptions,
    private readonly now: () => number,
  ) {
    this.started = now();
  }

  /** Starts a named step and reports. */
  begin(label: string, key?: string, params?: Record<string, unknown>): void {
    this.step = { label, key, params };
    this.report();
  }

  /** Adds done work (within the total) and reports. */
  advance(amount: number): void {
    this.done = Math.min(this.total, this.done + amount);
    this.report();
  }

  get current(): string {
    return this.step.label;
  }

  /** Throws `TransferCancelledError` naming the current step once the signal aborted. */
  checkCancelled(): void {
    if (this.options.signal?.aborted) throw new TransferCancelledError(this.step.label);
  }

  private report(): void {
    const elapsed = this.now() - this.started;
    const etaMs =
      this.done > 0 && this.done < this.total
        ? Math.round((elapsed / this.done) * (this.total - this.done))
        : this.done >= this.total
          ? 0
          : null;
    this.options.onProgress?.({ ...this.step, done: this.done, total: this.total, etaMs });
  }
}
