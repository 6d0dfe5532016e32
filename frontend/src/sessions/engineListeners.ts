/**
 * The listeners of one engine's events, typed by the engine's event map. Each
 * family's engine keeps one store and hands `on`/`off` through; `dispatch`
 * calls the listeners registered when it starts, in the order they were
 * added, so a listener that unsubscribes itself or another during the call
 * changes only later dispatches. A listener that throws is reported to
 * `onListenerError` and the others still run: a faulty page must not stop
 * the engine's bookkeeping.
 */

export type EngineListener<T> = (payload: T) => void;

type ListenerSets<M> = { [K in keyof M]?: Set<EngineListener<M[K]>> };

export type ListenerErrorReport<M> = (event: keyof M, error: unknown) => void;

export class EngineListeners<M extends object> {
  private readonly sets: ListenerSets<M> = {};

  constructor(private readonly onListenerError: ListenerErrorReport<M>) {}

  /** Adds `listener` for `event` (once: adding it again changes nothing); returns its removal. */
  on<K extends keyof M>(event: K, listener: EngineListener<M[K]>): () => void {
    const set = this.sets[event] ?? new Set<EngineListener<M[K]>>();
    this.sets[event] = set;
    set.add(listener);
    return () => this.off(event, listener);
  }

  off<K extends keyof M>(event: K, listener: EngineListener<M[K]>): void {
    const set = this.sets[event];
    if (!set) return;
    set.delete(listener);
    if (set.size === 0) delete this.sets[event];
  }

  count(event: keyof M): number {
    return this.sets[event]?.size ?? 0;
  }

  dispatch<K extends keyof M>(event: K, payload: M[K]): void {
    const set = this.sets[event];
    if (!set) return;
    for (const listener of [...set]) {
      try {
        listener(payload);
      } catch (error) {
        this.onListenerError(event, error);
      }
    }
  }
}
