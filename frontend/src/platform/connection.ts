/**
 * The connection service contract and its desktop implementation over the
 * host's link commands and owner-addressed link events.
 */
import { requireHostBridge } from './host/current';
import type { HostBridge, UnlistenFn } from './host/types';
import { callHost } from './hostCall';
import { invokeHost } from './hostCommands';

export const CONNECTION_EVENTS = Object.freeze({
  CONNECTED: 'connection:connected',
  DISCONNECTED: 'connection:disconnected',
  RECONNECTING: 'connection:reconnecting',
  DATA: 'connection:data',
  ERROR: 'connection:error',
  DEVICE_DISCOVERED: 'connection:device_discovered',
} as const);

export type ConnectionEventName = (typeof CONNECTION_EVENTS)[keyof typeof CONNECTION_EVENTS];

export enum ConnectionType {
  SERIAL = 'serial',
  BLUETOOTH = 'bluetooth',
  WIFI = 'wifi',
  UNKNOWN = 'unknown',
}

/**
 * The part of a link that device protocol stacks use: event subscription and
 * byte writes. Desktop, browser, simulated and bridged links all provide it.
 */
export interface LinkConnection {
  on(event: ConnectionEventName, handler: (payload: unknown) => void): void;
  off(event: ConnectionEventName, handler: (payload: unknown) => void): void;
  write(bytes: Uint8Array): Promise<void>;
}

// Payloads differ per event; each listener narrows its own.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type ConnectionEventHandler = (payload: any) => void;

/** A candidate device as the host lists it. */
export interface DeviceInfo {
  id: string;
  name?: string;
  [key: string]: unknown;
}

export interface SerialDeviceInfo {
  id?: string;
  name?: string;
  [key: string]: unknown;
}

export interface BleCharacteristicInfo {
  uuid: string;
  [key: string]: unknown;
}

export interface MorvikProbeInfo {
  host: string;
  port: number;
  responded: boolean;
  mcu_version?: string | null;
  ssid?: string | null;
  [key: string]: unknown;
}

export interface WifiNetworkInfo {
  ssid: string;
  [key: string]: unknown;
}

export interface SerialConnectOptions {
  portName: string;
  baudRate: number;
  /** Accepted for other implementations; the desktop service ignores it. */
  autoReconnect?: boolean;
}

export interface BleConnectOptions {
  deviceId: string;
  txCharacteristicUuid?: string | null;
  rxCharacteristicUuid?: string | null;
}

export interface WifiConnectOptions {
  host?: string;
  port?: number;
}

export interface ConnectionService {
  listDevices(): Promise<DeviceInfo[]>;
  listSerialDevices(): Promise<SerialDeviceInfo[]>;
  startBleScan(options?: Record<string, unknown>): Promise<void>;
  stopBleScan(): Promise<void>;
  connectSerial(options: SerialConnectOptions): Promise<void>;
  connectBle(options: BleConnectOptions): Promise<void>;
  connectWifi(options?: WifiConnectOptions): Promise<void>;
  probeMorvik(host: string, port: number): Promise<MorvikProbeInfo | null>;
  listWifiNetworks(): Promise<WifiNetworkInfo[]>;
  disconnect(): Promise<void>;
  isConnected(): Promise<boolean>;
  getConnectionType(): Promise<ConnectionType>;
  write(bytes: Uint8Array | readonly number[]): Promise<void>;
  listBleCharacteristics(): Promise<BleCharacteristicInfo[]>;
  startBleEventMonitor(): Promise<void>;
  /**
   * Only a browser's own service, which sees a device after the user granted
   * it: with `interactive`, opens the browser's device choosers (call it from
   * the user's click), then scans.
   */
  scanTransports?(options: { interactive: boolean }): Promise<void>;
  on(event: ConnectionEventName | string, handler: ConnectionEventHandler): void;
  off(event: ConnectionEventName | string, handler: ConnectionEventHandler): void;
  removeAllListeners(): void;
}

export const DEFAULT_WIFI_HOST = '10.10.10.254';
export const DEFAULT_WIFI_PORT = 3333;

/**
 * Whether a link event belongs to this window: payloads without a text
 * `owner`, and every payload while the window's label is unknown, are
 * accepted.
 */
export function isForThisWindow(payload: unknown, label: string | null | undefined): boolean {
  const owner = payload && typeof payload === 'object' ? (payload as { owner?: unknown }).owner : undefined;
  if (typeof owner !== 'string' || !label) return true;
  return owner === label;
}

const OWNED_EVENTS = [CONNECTION_EVENTS.CONNECTED, CONNECTION_EVENTS.DISCONNECTED, CONNECTION_EVENTS.ERROR] as const;

const TYPE_BY_NAME: Readonly<Record<string, ConnectionType>> = {
  serial: ConnectionType.SERIAL,
  bluetooth: ConnectionType.BLUETOOTH,
  wifi: ConnectionType.WIFI,
};

/**
 * The event handlers of a connection service, by event name. A handler that
 * throws is logged with the service's own line for that event and never
 * stops the others.
 */
export class ConnectionListeners {
  private readonly handlers = new Map<string, Set<ConnectionEventHandler>>();

  constructor(private readonly failureLine: (event: string) => string) {}

  on(event: string, handler: ConnectionEventHandler): void {
    const set = this.handlers.get(event) ?? new Set();
    set.add(handler);
    this.handlers.set(event, set);
  }

  off(event: string, handler: ConnectionEventHandler): void {
    this.handlers.get(event)?.delete(handler);
  }

  clear(): void {
    this.handlers.clear();
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.handlers.get(event) ?? [])]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(this.failureLine(event), error);
      }
    }
  }
}

/** The connection service of a window in the desktop application. */
export class HostConnectionService implements ConnectionService {
  private readonly subscribers = new ConnectionListeners((event) => `Error in event handler for ${event}:`);
  private unlisteners: UnlistenFn[] = [];
  private ready = false;

  constructor(private readonly bridge: HostBridge = requireHostBridge()) {}

  /** A service that also receives this window's link events. */
  static async create(bridge: HostBridge = requireHostBridge()): Promise<HostConnectionService> {
    const service = new HostConnectionService(bridge);
    await service.registerHostListeners();
    return service;
  }

  /** The owner filter of link events. */
  static isForThisWindow(payload: unknown, label: string | null | undefined): boolean {
    return isForThisWindow(payload, label);
  }

  /** True once the host-event listeners are registered. */
  isReady(): boolean {
    return this.ready;
  }

  private async registerHostListeners(): Promise<void> {
    const label = (): string | null => {
      try {
        return this.bridge.currentLabel() || null;
      } catch {
        return null;
      }
    };
    const registrations: Array<Promise<UnlistenFn>> = [
      ...OWNED_EVENTS.map((event) =>
        this.bridge.listen(event, ({ payload }) => {
          if (isForThisWindow(payload, label())) this.dispatch(event, payload);
        }),
      ),
      this.bridge.listen(CONNECTION_EVENTS.DATA, ({ payload }) => {
        if (!isForThisWindow(payload, label())) return;
        const data = (payload as { data?: unknown } | null)?.data;
        const delivered = Array.isArray(data)
          ? { ...(payload as object), data: Uint8Array.from(data as number[]) }
          : payload;
        this.dispatch(CONNECTION_EVENTS.DATA, delivered);
      }),
      this.bridge.listen(CONNECTION_EVENTS.DEVICE_DISCOVERED, ({ payload }) => {
        this.dispatch(CONNECTION_EVENTS.DEVICE_DISCOVERED, payload);
      }),
    ];
    this.unlisteners.push(...(await Promise.all(registrations)));
    this.ready = true;
  }

  private dispatch(event: string, payload: unknown): void {
    this.subscribers.emit(event, payload);
  }

  on(event: string, handler: ConnectionEventHandler): void {
    this.subscribers.on(event, handler);
  }

  off(event: string, handler: ConnectionEventHandler): void {
    this.subscribers.off(event, handler);
  }

  removeAllListeners(): void {
    this.subscribers.clear();
    for (const unlisten of this.unlisteners.splice(0)) {
      try {
        unlisten();
      } catch {
        // The window is going away; nothing left to detach from.
      }
    }
    this.ready = false;
  }

  listDevices(): Promise<DeviceInfo[]> {
    return callHost(this.bridge, 'Failed to list devices', 'list_devices');
  }

  listSerialDevices(): Promise<SerialDeviceInfo[]> {
    return callHost(this.bridge, 'Failed to list serial devices', 'list_serial_devices');
  }

  async startBleScan(_options?: Record<string, unknown>): Promise<void> {
    await callHost(this.bridge, 'Failed to start BLE scan', 'start_ble_scan');
  }

  async stopBleScan(): Promise<void> {
    await callHost(this.bridge, 'Failed to stop BLE scan', 'stop_ble_scan');
  }

  async connectSerial({ portName, baudRate }: SerialConnectOptions): Promise<void> {
    await callHost(this.bridge, 'Failed to connect to serial device', 'connect_serial', { portName, baudRate });
  }

  async connectBle({ deviceId, txCharacteristicUuid, rxCharacteristicUuid }: BleConnectOptions): Promise<void> {
    await callHost(this.bridge, 'Failed to connect to BLE device', 'connect_ble', {
      deviceId,
      txCharacteristicUuid: txCharacteristicUuid || null,
      rxCharacteristicUuid: rxCharacteristicUuid || null,
    });
  }

  async connectWifi({ host, port }: WifiConnectOptions = {}): Promise<void> {
    await callHost(this.bridge, 'Failed to connect over WiFi/TCP', 'connect_tcp', {
      host: host ?? DEFAULT_WIFI_HOST,
      port: port ?? DEFAULT_WIFI_PORT,
    });
  }

  async probeMorvik(host: string, port: number): Promise<MorvikProbeInfo | null> {
    try {
      return await invokeHost<'probe_morvik_tcp', MorvikProbeInfo>(this.bridge, 'probe_morvik_tcp', { host, port });
    } catch (error) {
      console.warn('[probe] Morvik probe failed:', error);
      return null;
    }
  }

  async listWifiNetworks(): Promise<WifiNetworkInfo[]> {
    try {
      return await invokeHost<'list_wifi_networks', WifiNetworkInfo[]>(this.bridge, 'list_wifi_networks');
    } catch (error) {
      console.warn('Failed to list WiFi networks:', error);
      return [];
    }
  }

  async disconnect(): Promise<void> {
    await callHost(this.bridge, 'Failed to disconnect', 'disconnect');
  }

  async isConnected(): Promise<boolean> {
    try {
      return (await invokeHost<'is_connected', boolean>(this.bridge, 'is_connected')) === true;
    } catch (error) {
      console.warn('Failed to query the connection state:', error);
      return false;
    }
  }

  async getConnectionType(): Promise<ConnectionType> {
    try {
      const type = await invokeHost<'get_connection_type', string | null>(this.bridge, 'get_connection_type');
      return (typeof type === 'string' && TYPE_BY_NAME[type]) || ConnectionType.UNKNOWN;
    } catch (error) {
      console.warn('Failed to get the connection type:', error);
      return ConnectionType.UNKNOWN;
    }
  }

  async write(bytes: Uint8Array | readonly number[]): Promise<void> {
    await callHost(this.bridge, 'Failed to write data', 'write_data', { data: Array.from(bytes) });
  }

  listBleCharacteristics(): Promise<BleCharacteristicInfo[]> {
    return callHost(this.bridge, 'Failed to list BLE characteristics', 'list_ble_characteristics');
  }

  async startBleEventMonitor(): Promise<void> {
    await callHost(this.bridge, 'Failed to start BLE event monitor', 'start_ble_event_monitor');
  }
}
