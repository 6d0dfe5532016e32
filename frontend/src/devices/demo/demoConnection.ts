/**
 * Base of every simulated link: a link object of the connection service
 * contract with a software device behind it. Subclasses hand written bytes
 * to their device and emit its answers as `connection:data`, always on a
 * later turn than the write that caused them.
 */
import { makeError } from '@/i18n/errors';
import type { ConnectionService, MorvikProbeInfo } from '@/platform';
import {
  CONNECTION_EVENTS,
  type ConnectionEventName,
  type ConnectionListener,
  ConnectionType,
} from '@/devices/connection';

export type DemoTransportType = ConnectionType.SERIAL | ConnectionType.WIFI | ConnectionType.BLUETOOTH;

/** The receive characteristic a simulated Bluetooth link reports its data on. */
export const DEMO_BLE_NOTIFY_UUID = '0000fff1-0000-1000-8000-00805f9b34fb';

const NO_BLE = 'Demo mode does not implement BLE.';

export class DemoConnection implements ConnectionService {
  protected connected = false;
  /** Incremented by every open and close, so that answers of an earlier session are never delivered. */
  protected session = 0;
  private readonly listeners = new Map<string, Set<ConnectionListener>>();

  constructor(readonly transportType: DemoTransportType = ConnectionType.SERIAL) {}

  async listDevices(): Promise<never[]> {
    return [];
  }

  async listSerialDevices(): Promise<never[]> {
    return [];
  }

  async startBleScan(): Promise<void> {
    throw new Error(NO_BLE);
  }

  async stopBleScan(): Promise<void> {
    throw new Error(NO_BLE);
  }

  async listBleCharacteristics(): Promise<never[]> {
    throw new Error(NO_BLE);
  }

  async startBleEventMonitor(): Promise<void> {
    throw new Error(NO_BLE);
  }

  async probeMorvik(): Promise<MorvikProbeInfo | null> {
    return null;
  }

  async listWifiNetworks(): Promise<never[]> {
    return [];
  }

  async connectSerial(_options?: { portName?: string; baudRate?: number }): Promise<void> {
    this.open();
  }

  async connectBle(_options?: unknown): Promise<void> {
    throw new Error(NO_BLE);
  }

  async connectWifi(_options?: unknown): Promise<void> {
    throw makeError(
      'app.demo.errors.noWifi',
      {},
      { message: 'Demo mode does not implement WiFi/TCP for this family.' },
    );
  }

  async disconnect(): Promise<void> {
    this.connected = false;
    this.session++;
    this.closed();
    this.emit(CONNECTION_EVENTS.DISCONNECTED, {});
  }

  async isConnected(): Promise<boolean> {
    return this.connected;
  }

  async getConnectionType(): Promise<ConnectionType> {
    return this.connected ? this.transportType : ConnectionType.UNKNOWN;
  }

  async write(bytes: Uint8Array | readonly number[]): Promise<void> {
    if (!this.connected) throw makeError('app.demo.errors.notOpen', {}, { message: 'Demo connection not open' });
    this.deliver(Uint8Array.from(bytes));
  }

  on(event: ConnectionEventName | string, handler: ConnectionListener): void {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    set.add(handler);
  }

  off(event: ConnectionEventName | string, handler: ConnectionListener): void {
    this.listeners.get(event)?.delete(handler);
  }

  removeAllListeners(): void {
    this.listeners.clear();
  }

  /** Marks the link open and announces it. */
  protected open(): void {
    this.connected = true;
    this.session++;
    this.opened();
    this.emit(CONNECTION_EVENTS.CONNECTED, { type: this.transportType });
  }

  /** Hands written bytes to the device. */
  protected deliver(_bytes: Uint8Array): void {}

  protected opened(): void {}

  protected closed(): void {}

  protected emit(event: string, payload: unknown): void {
    const set = this.listeners.get(event);
    if (!set) return;
    for (const listener of [...set]) {
      try {
        listener(payload);
      } catch (error) {
        console.error(`[DemoConnection ${event}] listener threw:`, error);
      }
    }
  }

  /** Emits device bytes as data, unless the session they belong to has ended. */
  protected emitData(bytes: Uint8Array, session: number): void {
    if (!this.connected || session !== this.session) return;
    const characteristic =
      this.transportType === ConnectionType.BLUETOOTH ? { characteristic: DEMO_BLE_NOTIFY_UUID } : {};
    this.emit(CONNECTION_EVENTS.DATA, { data: bytes, type: this.transportType, ...characteristic });
  }
}
