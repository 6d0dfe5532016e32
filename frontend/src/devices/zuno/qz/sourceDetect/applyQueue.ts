/**
 * Sources released on the Source Detect page wait in line: one source is
 * applied at a time, in the order they were queued, each only if it still has
 * an unsaved change once no apply is running.
 */
export interface ApplyQueueDeps {
  dirty(source: number): boolean;
  apply(source: number): Promise<void>;
}

export class SourceApplyQueue {
  private readonly waiting: number[] = [];
  private running: Promise<void> | null = null;

  constructor(private readonly deps: ApplyQueueDeps) {}

  /** Queues a source (once) and starts the line when idle; resolves when the line is empty. */
  push(source: number): Promise<void> {
    if (!this.waiting.includes(source)) this.waiting.push(source);
    if (!this.running) this.running = this.drain().finally(() => (this.running = null));
    return this.running;
  }

  private async drain(): Promise<void> {
    for (let source = this.waiting.shift(); source !== undefined; source = this.waiting.shift()) {
      if (!this.deps.dirty(source)) continue;
      try {
        await this.deps.apply(source);
      } catch (error) {
        // The store shows the failure; the next source still goes.
        console.warn('[SourceDetect] applying a source failed:', error);
      }
    }
  }
}
