/**
 * Output and input pairs the user has linked: a write to one channel of a
 * linked pair goes to both. Pair p covers channels 2p+1 and 2p+2.
 */
export type MorvikPairKind = 'per-output' | 'per-input';

export const PAIR_COUNT = 4;

export const pairMask = (pair: number): number => (3 << (2 * pair)) & 0xff;

export class MorvikPairLinks {
  private readonly linked: Record<MorvikPairKind, Set<number>> = { 'per-output': new Set(), 'per-input': new Set() };
  private readonly listeners = new Set<() => void>();

  isLinked(kind: MorvikPairKind, pair: number): boolean {
    return this.linked[kind].has(pair);
  }

  setLinked(kind: MorvikPairKind, pair: number, on: boolean): void {
    if (!Number.isInteger(pair) || pair < 0 || pair >= PAIR_COUNT) return;
    const set = this.linked[kind];
    if (set.has(pair) === on) return;
    if (on) set.add(pair);
    else set.delete(pair);
    this.changed();
  }

  clear(): void {
    const any = this.linked['per-output'].size + this.linked['per-input'].size > 0;
    this.linked['per-output'].clear();
    this.linked['per-input'].clear();
    if (any) this.changed();
  }

  /** Unlinks output pairs that were bridged before and are not any more. */
  releaseUnbridged(previous: number, next: number): void {
    for (let p = 0; p < PAIR_COUNT; p++) {
      const m = pairMask(p);
      if (previous & m && !(next & m)) this.setLinked('per-output', p, false);
    }
  }

  /** The mask with both channels of every linked pair it touches. */
  widen(kind: MorvikPairKind, mask: number): number {
    let out = mask;
    for (const p of this.linked[kind]) if (mask & pairMask(p)) out |= pairMask(p);
    return out & 0xff;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch (error) {
        console.error('[Morvik pair links] listener threw:', error);
      }
    }
  }
}
