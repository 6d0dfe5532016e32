/**
 * The bridge of a page running in the desktop application: commands are posted
 * through the script bridge object the shell injects into every page, events
 * and channel messages arrive through it in the order the host sent them.
 */
import { HOST_BRIDGE_GLOBAL, setHostBridge } from './current';
import type { HostBridge, HostChannel, HostEvent, UnlistenFn } from './types';

/** The object the desktop shell installs on `window` before any page script runs. */
export interface ScriptBridgeObject {
  label: string;
  windowLabel: string;
  invoke(command: string, args?: unknown): Promise<unknown>;
  invokeRaw(command: string, body: Uint8Array, headers?: Record<string, string>): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent<unknown>) => void): () => void;
  hasListeners(event: string): boolean;
  channel(handler: (message: unknown) => void): number;
  closeChannel(id: number): void;
}

/** Prefix of a channel reference as it travels in command arguments. */
export const CHANNEL_REF_PREFIX = '__CHANNEL__:';

/**
 * Events the host only sends to pages that listen for them: the window's own
 * events, and the input levels it sends thirty times a second.
 */
const WINDOW_EVENTS = new Set(['window:close-requested', 'window:resized', 'audio-rms']);

/**
 * Families of events only the host sends (device links, audio and sweep
 * results, MCP calls, log lines, window events). The host refuses to relay
 * them from a page; a payload of one that names a page sender is dropped all
 * the same, so no other window can speak for the host.
 */
const HOST_EVENT_PREFIXES = ['connection:', 'audio-', 'sweep-', 'mcp:', 'log://', 'window:'];

export const isHostEvent = (event: string): boolean => HOST_EVENT_PREFIXES.some((p) => event.startsWith(p));

const fromAPage = (payload: unknown): boolean =>
  typeof payload === 'object' && payload !== null && Object.prototype.hasOwnProperty.call(payload, 'sender');

export function scriptBridgeObject(): ScriptBridgeObject | null {
  const candidate = (globalThis as Record<string, unknown>)[HOST_BRIDGE_GLOBAL];
  return candidate && typeof candidate === 'object' ? (candidate as ScriptBridgeObject) : null;
}

export class DesktopBridge implements HostBridge {
  constructor(private readonly raw: ScriptBridgeObject) {}

  invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.raw.invoke(command, args) as Promise<T>;
  }

  invokeRaw<T = unknown>(command: string, body: Uint8Array, headers: Record<string, string> = {}): Promise<T> {
    return this.raw.invokeRaw(command, body, headers) as Promise<T>;
  }

  async listen<T = unknown>(event: string, handler: (event: HostEvent<T>) => void): Promise<UnlistenFn> {
    const deliver = handler as (event: HostEvent<unknown>) => void;
    const off = this.raw.listen(
      event,
      isHostEvent(event)
        ? (e) => {
            if (!fromAPage(e.payload)) deliver(e);
          }
        : deliver,
    );
    if (WINDOW_EVENTS.has(event)) await this.raw.invoke('plugin:event|listen', { event });
    return () => {
      off();
      if (WINDOW_EVENTS.has(event) && !this.raw.hasListeners(event)) {
        void this.raw.invoke('plugin:event|unlisten', { event }).catch(() => undefined);
      }
    };
  }

  async emit(event: string, payload?: unknown): Promise<void> {
    await this.raw.invoke('plugin:event|emit', { event, payload: payload ?? null });
  }

  async emitTo(label: string, event: string, payload?: unknown): Promise<void> {
    await this.raw.invoke('plugin:event|emit_to', { target: label, event, payload: payload ?? null });
  }

  currentLabel(): string {
    return this.raw.label;
  }

  createChannel<T = unknown>(onMessage: (message: T) => void): HostChannel<T> {
    const channel: HostChannel<T> = {
      id: 0,
      onmessage: onMessage,
      toJSON: () => `${CHANNEL_REF_PREFIX}${channel.id}`,
    };
    (channel as { id: number }).id = this.raw.channel((message) => channel.onmessage(message as T));
    return channel;
  }
}

/** Installs the desktop bridge when the page runs in the desktop application. */
export function installDesktopBridge(): HostBridge | null {
  const raw = scriptBridgeObject();
  if (!raw) return null;
  const bridge = new DesktopBridge(raw);
  setHostBridge(bridge);
  return bridge;
}
