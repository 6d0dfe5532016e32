/**
 * A scripted stand-in for the desktop bridge, for tests: command handlers
 * answer calls (a thrown text becomes the host's rejection message), every
 * call is recorded, and tests push host events to the listeners.
 */
import type { HostBridge, HostChannel, HostEvent, UnlistenFn } from './types';

export type FakeCommandHandler = (args: Record<string, unknown>, call: FakeCall) => unknown;

export interface FakeCall {
  command: string;
  args: Record<string, unknown>;
  /** Raw body of an invokeRaw call. */
  body?: Uint8Array;
  headers?: Record<string, string>;
}

export interface FakeEmit {
  target: string | null;
  event: string;
  payload: unknown;
}

export class FakeHostBridge implements HostBridge {
  readonly calls: FakeCall[] = [];
  readonly emitted: FakeEmit[] = [];
  readonly channels: Array<HostChannel<unknown>> = [];
  private readonly handlers = new Map<string, FakeCommandHandler>();
  private readonly listeners = new Map<string, Set<(event: HostEvent<unknown>) => void>>();
  private nextChannelId = 1;

  constructor(
    public label: string | null = 'main',
    handlers: Record<string, FakeCommandHandler | unknown> = {},
  ) {
    for (const [command, handler] of Object.entries(handlers)) this.handle(command, handler);
  }

  /**
   * Scripts a command: a function computes the answer (it may throw or return
   * a promise), any other value is the answer itself.
   */
  handle(command: string, handler: FakeCommandHandler | unknown): this {
    this.handlers.set(command, typeof handler === 'function' ? (handler as FakeCommandHandler) : () => handler);
    return this;
  }

  /** Scripts a command to fail with the host's message text. */
  fail(command: string, message: string): this {
    return this.handle(command, () => {
      throw message;
    });
  }

  /** The calls of one command, in order. */
  callsOf(command: string): FakeCall[] {
    return this.calls.filter((c) => c.command === command);
  }

  /** The command names in call order. */
  commandLog(): string[] {
    return this.calls.map((c) => c.command);
  }

  invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.dispatch<T>({ command, args });
  }

  invokeRaw<T = unknown>(command: string, body: Uint8Array, headers: Record<string, string> = {}): Promise<T> {
    return this.dispatch<T>({ command, args: {}, body, headers });
  }

  async listen<T = unknown>(event: string, handler: (event: HostEvent<T>) => void): Promise<UnlistenFn> {
    const set = this.listeners.get(event) ?? new Set();
    const wrapped = handler as (event: HostEvent<unknown>) => void;
    set.add(wrapped);
    this.listeners.set(event, set);
    return () => {
      set.delete(wrapped);
    };
  }

  async emit(event: string, payload?: unknown): Promise<void> {
    this.emitted.push({ target: null, event, payload });
  }

  async emitTo(label: string, event: string, payload?: unknown): Promise<void> {
    this.emitted.push({ target: label, event, payload });
  }

  currentLabel(): string {
    return this.label ?? '';
  }

  createChannel<T = unknown>(onMessage: (message: T) => void): HostChannel<T> {
    const id = this.nextChannelId;
    this.nextChannelId += 1;
    const channel: HostChannel<T> = {
      id,
      onmessage: onMessage,
      toJSON: () => `__CHANNEL__:${id}`,
    };
    this.channels.push(channel as HostChannel<unknown>);
    return channel;
  }

  /** Delivers a host event to this page's listeners, as the host would. */
  pushEvent<T>(event: string, payload: T): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) listener({ event, payload });
  }

  /** Number of listeners registered for an event. */
  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  private async dispatch<T>(call: FakeCall): Promise<T> {
    this.calls.push(call);
    const handler = this.handlers.get(call.command);
    if (!handler) throw `Command ${call.command} not found`;
    return (await handler(call.args, call)) as T;
  }
}
