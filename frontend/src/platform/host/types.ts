/**
 * The front end's road to the host. The desktop implementation posts to the
 * app scheme's /ipc/ endpoint and receives events pushed by the host; tests
 * use a fake with the same shape.
 */

/** An event as delivered to listeners. */
export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

/** Ordered messages from the host to one page (the `onEvent` argument of some commands). */
export interface HostChannel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  /** Serialised form passed as a command argument. */
  toJSON(): string;
}

export interface HostBridge {
  /** Calls a host command with a JSON object of arguments; rejects with the host's message string. */
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  /** Calls a host command with a raw binary body plus request headers. */
  invokeRaw<T = unknown>(command: string, body: Uint8Array, headers?: Record<string, string>): Promise<T>;
  /** Subscribes to a host event; resolves with the function that unsubscribes. */
  listen<T = unknown>(event: string, handler: (event: HostEvent<T>) => void): Promise<UnlistenFn>;
  /** Emits an event to every window. */
  emit(event: string, payload?: unknown): Promise<void>;
  /** Emits an event to one window by label. */
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
  /** The label of the window this page runs in. */
  currentLabel(): string;
  /** Creates an ordered channel whose messages reach `onMessage`. */
  createChannel<T = unknown>(onMessage: (message: T) => void): HostChannel<T>;
}
