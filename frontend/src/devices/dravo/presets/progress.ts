/** Progress of a long device operation, with an estimate of the time left and cancellation. */
import type { DravoClock } from '../transport/clock';
import { DravoCancelledError } from '../protocol/errors';

/** A text key with its values, shown in the page's language. */
export interface StepText {
  key: string;
  values?: Record<string, string | number>;
}

export interface LongProgress {
  /** The step's name for the log. */
  step: string;
  /** The step as the page shows it: texts joined with " · " (outer step first). */
  parts?: readonly StepText[];
  current: number;
  total: number;
  /** Estimated milliseconds left; null before anything can be estimated. */
  etaMs: number | null;
}

export type LongProgressCallback = (progress: LongProgress) => void;

/** What one confirmed set costs on the serial line at 38,400 baud, before anything was measured (ms). */
export const ESTIMATED_MS_PER_WRITE = 110;

export class ProgressTracker {
  private readonly started: number;
  current = 0;

  constructor(
    readonly total: number,
    private readonly clock: DravoClock,
    private readonly report: LongProgressCallback | undefined,
    private readonly signal?: AbortSignal,
  ) {
    this.started = clock.now();
  }

  eta(): number | null {
    if (this.total <= 0) return 0;
    if (this.current === 0) return this.total * ESTIMATED_MS_PER_WRITE;
    const perStep = (this.clock.now() - this.started) / this.current;
    return Math.max(0, Math.round(perStep * (this.total - this.current)));
  }

  /** Reports the step about to run; throws when cancelled. */
  before(step: string, cancelled: () => DravoCancelledError, parts?: readonly StepText[]): void {
    if (this.signal?.aborted) throw cancelled();
    this.report?.({ step, parts, current: this.current, total: this.total, etaMs: this.eta() });
  }

  done(): void {
    this.current++;
  }
}
