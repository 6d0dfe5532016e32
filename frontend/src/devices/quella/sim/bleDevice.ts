/**
 * The device end of the Bluetooth LE carrier around a text answerer
 * (normally a QuellaSimulator), as a link of the connection contract: written
 * packets are reassembled, and each answer comes back as notified packets
 * (`connection:data`) on a later turn. It can also push texts on its own.
 * Wrap it in the fault link to lose, damage or delay packets.
 */
import {
  CONNECTION_EVENTS,
  type ConnectionEventName,
  type ConnectionListener,
  type LinkConnection,
} from '@/devices/connection';
import {
  QUELLA_BLE_CHARACTERISTIC,
  QUELLA_BLE_FROM_DEVICE,
  QuellaBleReassembler,
  fragmentQuellaBleText,
  parseQuellaBlePacket,
} from '@/devices/quella/framing/bleFrame';

export interface SimulatedBleOptions {
  /** Milliseconds between a complete request and its answer. */
  replyDelayMs?: number;
  now?: () => number;
}

export class SimulatedQuellaBleLink implements LinkConnection {
  private readonly listeners = new Map<string, Set<ConnectionListener>>();
  private readonly rx: QuellaBleReassembler;
  /** Texts the device received, in order. */
  readonly requests: string[] = [];
  /** When false the device stays silent (its answers are lost). */
  answering = true;

  constructor(
    private readonly answer: (text: string) => string,
    private readonly options: SimulatedBleOptions = {},
  ) {
    this.rx = new QuellaBleReassembler(options.now);
  }

  async write(bytes: Uint8Array): Promise<void> {
    const message = this.rx.push(parseQuellaBlePacket(Uint8Array.from(bytes)));
    if (!message) return;
    const text = new TextDecoder().decode(message.payload);
    this.requests.push(text);
    if (!this.answering) return;
    const reply = this.answer(text);
    setTimeout(() => this.notify(reply), this.options.replyDelayMs ?? 0);
  }

  /** Sends a text to the front end as the device would on its own. */
  notify(text: string): void {
    for (const packet of fragmentQuellaBleText(new TextEncoder().encode(text), false, QUELLA_BLE_FROM_DEVICE)) {
      this.emit(CONNECTION_EVENTS.DATA, { data: packet, type: 'bluetooth', characteristic: QUELLA_BLE_CHARACTERISTIC });
    }
  }

  /** Raises the link's disconnected event. */
  drop(): void {
    this.emit(CONNECTION_EVENTS.DISCONNECTED, { type: 'bluetooth' });
  }

  on(event: ConnectionEventName, handler: ConnectionListener): void {
    const set = this.listeners.get(event) ?? new Set();
    set.add(handler);
    this.listeners.set(event, set);
  }

  off(event: ConnectionEventName, handler: ConnectionListener): void {
    this.listeners.get(event)?.delete(handler);
  }

  private emit(event: string, payload: unknown): void {
    for (const l of [...(this.listeners.get(event) ?? [])]) l(payload);
  }
}
