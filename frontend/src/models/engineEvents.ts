/**
 * Engine events by name. Every family's engine emits its events under names
 * with one payload type per name (its own event map); a listener is typed by
 * the map it subscribes through.
 */

/** Listens to the events of a map (name → payload); the result removes the listener. */
export interface EngineEventSource<M extends object> {
  on<K extends keyof M & string>(event: K, listener: (payload: M[K]) => void): () => void;
}

/** Tells of an engine's events by name, as change notices (the listener reads no payload). */
export interface EngineChangeSource {
  on(event: string, listener: () => void): () => void;
}

/**
 * The event names an engine type emits (from its `on`). A family's engine
 * gives its own names; an engine seen through the family contract gives
 * every name.
 */
export type EngineEventName<E> = E extends { on(event: infer K, ...rest: never[]): unknown } ? K & string : never;
