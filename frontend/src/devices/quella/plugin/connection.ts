/** A connection object of the connection contract around an opened Quella link. */
import { CONNECTION_EVENTS, ConnectionType } from '@/devices/connection';
import type { QuellaLink } from '@/devices/quella/links/openers';

type Listener = (payload: unknown) => void;

export class QuellaHidConnection {
  readonly tag: string;
  readonly quellaLink: QuellaLink['link'];
  readonly handle: string;
  readonly underlyingTransport: QuellaLink['transport'];
  readonly kind: QuellaLink['kind'];
  private connected = true;
  private closed = false;
  private readonly listeners = new Map<string, Set<Listener>>();

  constructor(private readonly opened: QuellaLink) {
    this.kind = opened.kind;
    this.tag = opened.kind === 'host-ble' ? '[Quella BLE]' : '[Quella HID]';
    this.quellaLink = opened.link;
    this.handle = opened.handle;
    this.underlyingTransport = opened.kind === 'host-ble' ? opened.transport : undefined;
  }

  get connectionType(): ConnectionType {
    return this.kind === 'host-ble' ? ConnectionType.BLUETOOTH : ConnectionType.UNKNOWN;
  }

  private markConnected(): void {
    this.connected = true;
    this.emit(CONNECTION_EVENTS.CONNECTED, { type: this.connectionType, deviceId: this.handle });
  }

  async connectSerial(): Promise<void> {
    this.markConnected();
  }
  async connectBle(): Promise<void> {
    this.markConnected();
  }
  async connectWifi(): Promise<void> {
    this.markConnected();
  }

  async disconnect(): Promise<void> {
    if (!this.closed) {
      this.closed = true;
      try {
        await this.opened.close();
      } catch (error) {
        console.warn(`${this.tag} close failed:`, error);
      }
    }
    this.connected = false;
    this.emit(CONNECTION_EVENTS.DISCONNECTED, { type: this.connectionType });
  }

  async isConnected(): Promise<boolean> {
    return this.connected;
  }

  async getConnectionType(): Promise<ConnectionType> {
    return this.connectionType;
  }

  async listDevices(): Promise<never[]> {
    return [];
  }

  async write(): Promise<void> {
    // eslint-disable-next-line zuno/no-literal-text -- a wiring fault: nothing but the Quella session writes to this link
    throw new Error(`${this.tag} raw write is not supported — drive the Quella session instead`);
  }

  on(event: string, handler: Listener): void {
    const set = this.listeners.get(event) ?? new Set();
    set.add(handler);
    this.listeners.set(event, set);
  }

  off(event: string, handler: Listener): void {
    this.listeners.get(event)?.delete(handler);
  }

  removeAllListeners(): void {
    this.listeners.clear();
  }

  private emit(event: string, payload: unknown): void {
    for (const l of [...(this.listeners.get(event) ?? [])]) l(payload);
  }
}

export function asQuellaHidConnection(connection: unknown): QuellaHidConnection | null {
  return connection instanceof QuellaHidConnection ? connection : null;
}
