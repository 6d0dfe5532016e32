/** A link whose device side the test plays by hand: it records lines and pushes answers. */
import {
  CONNECTION_EVENTS,
  type ConnectionEventName,
  type ConnectionListener,
  type LinkConnection,
} from '@/devices/connection';

export class ScriptedLink implements LinkConnection {
  readonly lines: string[] = [];
  failWrites: Error | null = null;
  private readonly listeners = new Map<string, Set<ConnectionListener>>();

  on(event: ConnectionEventName, handler: ConnectionListener): void {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set());
    this.listeners.get(event)!.add(handler);
  }

  off(event: ConnectionEventName, handler: ConnectionListener): void {
    this.listeners.get(event)?.delete(handler);
  }

  async write(bytes: Uint8Array): Promise<void> {
    if (this.failWrites) throw this.failWrites;
    this.lines.push(new TextDecoder().decode(bytes));
  }

  /** Delivers raw bytes (or text) from the device. */
  push(data: string | Uint8Array): void {
    const bytes = typeof data === 'string' ? new TextEncoder().encode(data) : data;
    for (const l of [...(this.listeners.get(CONNECTION_EVENTS.DATA) ?? [])]) l({ data: bytes, type: 'serial' });
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }
}

/** Lets pending promise callbacks run. */
export const flush = async (rounds = 5) => {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
};
