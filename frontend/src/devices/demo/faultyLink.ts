/**
 * A link wrapper that injects transport faults between a protocol stack and
 * any link: lost, late, duplicated, corrupted, split or garbage-prefixed
 * chunks, lost writes and dropped links. Used to test the protocol stacks
 * against the simulated devices.
 */
import {
  CONNECTION_EVENTS,
  type ConnectionEventName,
  type ConnectionListener,
  type ConnectionDataPayload,
  type LinkConnection,
} from '@/devices/connection';

export type IncomingFault =
  | { kind: 'drop' }
  | { kind: 'delay'; ms: number }
  | { kind: 'duplicate' }
  /** Flips bit 0 of the byte at `index` (default: the last byte). */
  | { kind: 'corrupt'; index?: number }
  /** Cuts the chunk at the given offsets; each piece is its own chunk. */
  | { kind: 'split'; at: number[] }
  /** Delivers one byte per chunk. */
  | { kind: 'bytewise' }
  | { kind: 'garbage'; bytes: number[] };

const FORWARDED_EVENTS: ConnectionEventName[] = [
  CONNECTION_EVENTS.CONNECTED,
  CONNECTION_EVENTS.DISCONNECTED,
  CONNECTION_EVENTS.RECONNECTING,
  CONNECTION_EVENTS.ERROR,
  CONNECTION_EVENTS.DEVICE_DISCOVERED,
];

export class FaultyLink implements LinkConnection {
  private readonly listeners = new Map<string, Set<ConnectionListener>>();
  private readonly oneShot: IncomingFault[] = [];
  private persistent: IncomingFault | null = null;
  private writesToDrop = 0;
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();
  /** Every chunk written through the wrapper (including dropped ones). */
  readonly written: Uint8Array[] = [];

  constructor(private readonly inner: LinkConnection) {
    inner.on(CONNECTION_EVENTS.DATA, (payload) => this.incoming(payload as ConnectionDataPayload));
    for (const event of FORWARDED_EVENTS) inner.on(event, (payload) => this.emit(event, payload));
  }

  /** Applies `fault` to each of the next `count` incoming chunks. */
  faultNextIncoming(fault: IncomingFault, count = 1): void {
    for (let i = 0; i < count; i++) this.oneShot.push(fault);
  }

  /** Applies `fault` to every incoming chunk until cleared (one-shot faults go first). */
  setIncomingFault(fault: IncomingFault | null): void {
    this.persistent = fault;
  }

  /** The next `n` writes are swallowed (they never reach the device). */
  dropNextWrites(n: number): void {
    this.writesToDrop += n;
  }

  /** Emits a link event to the subscribers as if the link had raised it. */
  raise(event: ConnectionEventName, payload: unknown = {}): void {
    this.emit(event, payload);
  }

  /** Cancels delayed deliveries. */
  dispose(): void {
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
  }

  async write(bytes: Uint8Array): Promise<void> {
    const copy = Uint8Array.from(bytes);
    this.written.push(copy);
    if (this.writesToDrop > 0) {
      this.writesToDrop--;
      return;
    }
    await this.inner.write(copy);
  }

  on(event: ConnectionEventName, handler: ConnectionListener): void {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    set.add(handler);
  }

  off(event: ConnectionEventName, handler: ConnectionListener): void {
    this.listeners.get(event)?.delete(handler);
  }

  private emit(event: string, payload: unknown): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) listener(payload);
  }

  private emitData(bytes: Uint8Array, template: ConnectionDataPayload): void {
    this.emit(CONNECTION_EVENTS.DATA, { ...template, data: bytes });
  }

  private incoming(payload: ConnectionDataPayload): void {
    const chunk = Uint8Array.from(payload.data);
    const fault = this.oneShot.shift() ?? this.persistent;
    if (!fault) {
      this.emitData(chunk, payload);
      return;
    }
    switch (fault.kind) {
      case 'drop':
        return;
      case 'delay': {
        const timer = setTimeout(() => {
          this.timers.delete(timer);
          this.emitData(chunk, payload);
        }, fault.ms);
        this.timers.add(timer);
        return;
      }
      case 'duplicate':
        this.emitData(chunk, payload);
        this.emitData(chunk.slice(), payload);
        return;
      case 'corrupt': {
        const bad = chunk.slice();
        const i = fault.index ?? bad.length - 1;
        if (i >= 0 && i < bad.length) bad[i] ^= 0x01;
        this.emitData(bad, payload);
        return;
      }
      case 'split': {
        let from = 0;
        for (const at of [...fault.at, chunk.length]) {
          if (at > from) this.emitData(chunk.slice(from, Math.min(at, chunk.length)), payload);
          from = Math.max(from, at);
        }
        return;
      }
      case 'bytewise':
        for (const b of chunk) this.emitData(Uint8Array.of(b), payload);
        return;
      case 'garbage':
        this.emitData(Uint8Array.from([...fault.bytes, ...chunk]), payload);
        return;
    }
  }
}
