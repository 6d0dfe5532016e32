/**
 * The connection service of the front end in a plain browser (no host):
 * Web Serial, WebUSB serial adapters of the CDC-ACM class and Web
 * Bluetooth, one link at a time. Wi-Fi links need the desktop application.
 */
import {
  CONNECTION_EVENTS,
  ConnectionType,
  type BleCharacteristicInfo,
  type BleConnectOptions,
  ConnectionListeners,
  type ConnectionEventHandler,
  type ConnectionService,
  type DeviceInfo,
  type SerialConnectOptions,
} from '@/platform/connection';
import { findCdcInterfaces, WebUsbCdcPort, type UsbDeviceLike } from './usbCdc';

/**
 * A failure of a browser link: the English message for the log, the text key
 * the page shows it with (platform code sits below the text tables and names
 * only the key).
 */
class BrowserLinkError extends Error {
  constructor(
    readonly i18nKey: string,
    readonly i18nParams: Record<string, unknown>,
    message: string,
  ) {
    super(message);
  }
}

export const BLE_SERVICE_UUID = '0000fff0-0000-1000-8000-00805f9b34fb';
export const BLE_NOTIFY_UUID = '0000fff1-0000-1000-8000-00805f9b34fb';
export const BLE_WRITE_UUID = '0000fff2-0000-1000-8000-00805f9b34fb';
export const BLE_WRITE_CHUNK = 20;
export const DEFAULT_BAUD_RATE = 115200;

const BLE_FILTERS = [{ services: [BLE_SERVICE_UUID] }, { namePrefix: 'ZUNO' }, { namePrefix: 'Zuno' }];
const USB_FILTERS = [
  { vendorId: 0x1d50, productId: 0x0094 },
  { vendorId: 0x10c4 },
  { vendorId: 0x1a86 },
  { vendorId: 0x0403 },
  { vendorId: 0x067b },
  { classCode: 2 },
];
const KNOWN_VENDORS: Readonly<Record<number, string>> = {
  0x10c4: 'CP210x USB serial',
  0x1a86: 'CH340 USB serial',
  0x0403: 'FTDI USB serial',
  0x067b: 'Prolific USB serial',
};

const UNSUPPORTED = (what: string) => `${what} is not supported. Use a current Chrome or Edge browser.`;

// ── The browser interfaces this service uses ──────────────────────────────

export interface SerialPortLike {
  readable: ReadableStream<Uint8Array> | null;
  writable: WritableStream<Uint8Array> | null;
  getInfo(): { usbVendorId?: number; usbProductId?: number };
  open(options: {
    baudRate: number;
    dataBits?: number;
    stopBits?: number;
    parity?: string;
    flowControl?: string;
  }): Promise<void>;
  close(): Promise<void>;
}
interface SerialLike extends EventTarget {
  getPorts(): Promise<SerialPortLike[]>;
  requestPort(options?: unknown): Promise<SerialPortLike>;
}
interface UsbLike {
  getDevices(): Promise<UsbDeviceLike[]>;
  requestDevice(options: unknown): Promise<UsbDeviceLike>;
}
export interface GattCharacteristicLike extends EventTarget {
  uuid: string;
  value?: DataView | null;
  properties: Record<string, boolean>;
  startNotifications(): Promise<unknown>;
  stopNotifications(): Promise<unknown>;
  writeValue?(data: BufferSource): Promise<void>;
  writeValueWithResponse?(data: BufferSource): Promise<void>;
  writeValueWithoutResponse?(data: BufferSource): Promise<void>;
}
interface GattServiceLike {
  getCharacteristic(uuid: string): Promise<GattCharacteristicLike>;
  getCharacteristics(): Promise<GattCharacteristicLike[]>;
}
interface GattServerLike {
  connected: boolean;
  connect(): Promise<GattServerLike>;
  disconnect(): void;
  getPrimaryService(uuid: string): Promise<GattServiceLike>;
}
export interface BluetoothDeviceLike extends EventTarget {
  id: string;
  name?: string | null;
  gatt?: GattServerLike | null;
}
interface BluetoothLike extends EventTarget {
  requestDevice(options: unknown): Promise<BluetoothDeviceLike>;
  getDevices?(): Promise<BluetoothDeviceLike[]>;
  requestLEScan?(options: unknown): Promise<{ active: boolean; stop(): void }>;
}
export interface BrowserHardware {
  serial?: SerialLike;
  usb?: UsbLike;
  bluetooth?: BluetoothLike;
  /** Whether the user's click is still fresh enough for the browser to show a chooser. */
  userActivation?: { isActive: boolean };
}

const hex4 = (n: number | undefined, upper: boolean) =>
  n === undefined
    ? upper
      ? 'UNKNOWN'
      : 'unknown'
    : n.toString(16).padStart(4, '0')[upper ? 'toUpperCase' : 'toLowerCase']();

export function isKnownUsbSerialVid(vid: number | undefined): boolean {
  return vid === 0x1d50 || (vid !== undefined && vid in KNOWN_VENDORS);
}

export function usbSerialName(vid: number | undefined, pid: number | undefined): string {
  if (vid === 0x1d50 && pid === 0x0094) return 'ZUNO QZ';
  if (vid !== undefined && vid in KNOWN_VENDORS) return KNOWN_VENDORS[vid];
  if (vid === undefined && pid === undefined) return 'USB serial';
  return `USB Serial ${hex4(vid, true)}:${hex4(pid, true)}`;
}

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));
const isCancel = (error: unknown) => (error as { name?: string } | null)?.name === 'NotFoundError';

export class WebConnectionService implements ConnectionService {
  private readonly listeners = new ConnectionListeners((event) => `[WebConnectionService] ${event}`);
  private readonly portIds = new WeakMap<object, string>();
  private readonly ports = new Map<string, SerialPortLike>();
  private readonly bleDevices = new Map<string, BluetoothDeviceLike>();
  private portCounter = 0;

  private port: SerialPortLike | null = null;
  private portId: string | null = null;
  private reader: ReadableStreamDefaultReader<Uint8Array> | null = null;
  private readGeneration = 0;
  private serialQueue: Promise<void> = Promise.resolve();

  private device: BluetoothDeviceLike | null = null;
  private tx: GattCharacteristicLike | null = null;
  private rx: GattCharacteristicLike | null = null;
  private service: GattServiceLike | null = null;
  private bleQueue: Promise<void> = Promise.resolve();
  private writeGeneration = 0;
  private scan: { stop(): void } | null = null;
  private scanActive = false;

  private connected = false;
  private type: ConnectionType = ConnectionType.UNKNOWN;
  private disconnecting = false;

  private readonly onNotify = (event: Event) => {
    const target = event.target as GattCharacteristicLike;
    const value = target.value;
    if (!value) return;
    const data = new Uint8Array(value.buffer.slice(value.byteOffset, value.byteOffset + value.byteLength));
    this.emit(CONNECTION_EVENTS.DATA, { data, type: ConnectionType.BLUETOOTH, characteristic: target.uuid });
  };
  private readonly onGattDisconnected = () => this.unexpectedDisconnect();
  private readonly onSerialDisconnect = (event: Event) => {
    const port = (event as Event & { port?: unknown }).port ?? event.target;
    if (port === this.port) this.unexpectedDisconnect();
  };
  private readonly onAdvertisement = (event: Event) => {
    const device = (event as Event & { device?: BluetoothDeviceLike }).device;
    if (device) this.bleDevices.set(device.id, device);
  };

  constructor(private readonly hardware: BrowserHardware = navigator as unknown as BrowserHardware) {
    hardware.serial?.addEventListener('disconnect', this.onSerialDisconnect);
  }

  // ── Events ──────────────────────────────────────────────────────────────

  on(event: string, handler: ConnectionEventHandler): void {
    this.listeners.on(event, handler);
  }

  off(event: string, handler: ConnectionEventHandler): void {
    this.listeners.off(event, handler);
  }

  removeAllListeners(): void {
    this.listeners.clear();
  }

  private emit(event: string, payload: unknown): void {
    this.listeners.emit(event, payload);
  }

  // ── Listing and choosers ────────────────────────────────────────────────

  private idOf(port: SerialPortLike): string {
    let id = this.portIds.get(port);
    if (!id) {
      const info = port.getInfo();
      id = `webserial:${hex4(info.usbVendorId, false)}:${hex4(info.usbProductId, false)}:${++this.portCounter}`;
      this.portIds.set(port, id);
    }
    this.ports.set(id, port);
    return id;
  }

  private serialRecord(port: SerialPortLike): DeviceInfo {
    const { usbVendorId: vid, usbProductId: pid } = port.getInfo();
    const name = usbSerialName(vid, pid);
    return {
      id: this.idOf(port),
      name,
      device_type: 'usb',
      manufacturer: 'USB',
      product: name,
      vid: vid ?? null,
      pid: pid ?? null,
    };
  }

  private bleRecord(device: BluetoothDeviceLike): DeviceInfo {
    this.bleDevices.set(device.id, device);
    return { id: device.id, name: device.name || 'Browser Bluetooth device', device_type: 'bluetooth' };
  }

  private async grantedPorts(): Promise<SerialPortLike[]> {
    const serial = this.hardware.serial ? await this.hardware.serial.getPorts().catch(() => []) : [];
    const usb = this.hardware.usb ? await this.hardware.usb.getDevices().catch(() => []) : [];
    const known = serial.filter((p) => isKnownUsbSerialVid(p.getInfo().usbVendorId));
    const others = serial.filter((p) => !isKnownUsbSerialVid(p.getInfo().usbVendorId));
    const cdc = usb.filter((d) => findCdcInterfaces(d) !== null).map((d) => this.usbPort(d));
    return [...known, ...others, ...cdc];
  }

  private usbPort(device: UsbDeviceLike): SerialPortLike {
    const existing = [...this.ports.values()].find((p) => p instanceof WebUsbCdcPort && p.device === device);
    return existing ?? new WebUsbCdcPort(device);
  }

  async listDevices(): Promise<DeviceInfo[]> {
    const serial = (await this.grantedPorts()).map((p) => this.serialRecord(p));
    const ble = this.hardware.bluetooth?.getDevices ? await this.hardware.bluetooth.getDevices().catch(() => []) : [];
    return [...serial, ...ble.map((d) => this.bleRecord(d))];
  }

  async listSerialDevices(): Promise<DeviceInfo[]> {
    return (await this.grantedPorts()).map((p) => this.serialRecord(p));
  }

  async requestSerialDevice(): Promise<DeviceInfo> {
    if (!this.hardware.serial) throw new Error(UNSUPPORTED('Web Serial'));
    const record = this.serialRecord(await this.hardware.serial.requestPort());
    this.emit(CONNECTION_EVENTS.DEVICE_DISCOVERED, { deviceId: record.id, type: ConnectionType.SERIAL });
    return record;
  }

  async requestUsbDevice(): Promise<DeviceInfo> {
    if (!this.hardware.usb) throw new Error(UNSUPPORTED('Web USB'));
    const device = await this.hardware.usb.requestDevice({ filters: USB_FILTERS });
    const record = this.serialRecord(this.usbPort(device));
    this.emit(CONNECTION_EVENTS.DEVICE_DISCOVERED, { deviceId: record.id, type: ConnectionType.SERIAL });
    return record;
  }

  async requestBleDevice(): Promise<DeviceInfo> {
    if (!this.hardware.bluetooth) throw new Error(UNSUPPORTED('Web Bluetooth'));
    const device = await this.hardware.bluetooth.requestDevice({
      filters: BLE_FILTERS,
      optionalServices: [BLE_SERVICE_UUID],
    });
    const record = this.bleRecord(device);
    this.emit(CONNECTION_EVENTS.DEVICE_DISCOVERED, { deviceId: record.id, type: ConnectionType.BLUETOOTH });
    return record;
  }

  async scanTransports({ interactive }: { interactive: boolean }): Promise<void> {
    const ignoreCancel = (error: unknown) => {
      if (!isCancel(error)) throw error;
    };
    if (interactive) {
      if (this.hardware.serial) await this.requestSerialDevice().catch(ignoreCancel);
      else if (this.hardware.usb) await this.requestUsbDevice().catch(ignoreCancel);
    }
    await this.startBleScan();
    const bluetooth = this.hardware.bluetooth;
    // The user may have spent longer in the serial chooser than the browser keeps a click fresh; the
    // Bluetooth chooser would then only fail, and the next rescan asks again.
    const clickStillFresh = this.hardware.userActivation?.isActive !== false;
    if (interactive && bluetooth?.getDevices && this.bleDevices.size === 0 && !this.scanActive && clickStillFresh) {
      await this.requestBleDevice().catch(ignoreCancel);
    }
  }

  async startBleScan(): Promise<void> {
    await this.stopBleScan();
    const bluetooth = this.hardware.bluetooth;
    if (!bluetooth?.requestLEScan) return;
    try {
      bluetooth.addEventListener('advertisementreceived', this.onAdvertisement);
      this.scan = await bluetooth.requestLEScan({ filters: BLE_FILTERS, keepRepeatedDevices: true });
      this.scanActive = true;
    } catch {
      bluetooth.removeEventListener('advertisementreceived', this.onAdvertisement);
      this.scan = null;
      this.scanActive = false;
    }
  }

  async stopBleScan(): Promise<void> {
    try {
      this.hardware.bluetooth?.removeEventListener('advertisementreceived', this.onAdvertisement);
      this.scan?.stop();
    } catch {
      // The scan is gone either way.
    }
    this.scan = null;
    this.scanActive = false;
  }

  // ── Connecting ──────────────────────────────────────────────────────────

  async connectSerial({ portName, baudRate }: SerialConnectOptions): Promise<void> {
    await this.disconnect();
    let port = this.ports.get(portName);
    if (!port) {
      await this.grantedPorts().then((ports) => ports.forEach((p) => this.idOf(p)));
      port = this.ports.get(portName);
    }
    if (!port)
      throw new BrowserLinkError(
        'app.platform.errors.serialGone',
        {},
        `Browser serial device is no longer available: ${portName}`,
      );
    await port.open({
      baudRate: baudRate || DEFAULT_BAUD_RATE,
      dataBits: 8,
      stopBits: 1,
      parity: 'none',
      flowControl: 'none',
    });
    this.port = port;
    this.portId = portName;
    this.connected = true;
    this.type = ConnectionType.SERIAL;
    this.emit(CONNECTION_EVENTS.CONNECTED, { deviceId: portName, type: ConnectionType.SERIAL });
    void this.readLoop(port, ++this.readGeneration);
  }

  private async readLoop(port: SerialPortLike, generation: number): Promise<void> {
    const current = () => this.connected && generation === this.readGeneration && this.port === port;
    while (current() && port.readable) {
      const reader = port.readable.getReader();
      this.reader = reader;
      try {
        for (;;) {
          const { value, done } = await reader.read();
          if (done || !current()) break;
          if (value && value.length > 0)
            this.emit(CONNECTION_EVENTS.DATA, { data: Uint8Array.from(value), type: ConnectionType.SERIAL });
        }
      } catch (error) {
        if (this.disconnecting || !current()) return;
        this.emit(CONNECTION_EVENTS.ERROR, { error: errorMessage(error), type: ConnectionType.SERIAL });
        // Framing, parity, overrun and break errors leave the port open: close
        // it, so that the next connect does not find it "already open".
        await this.closeSerial(port, reader);
        this.unexpectedDisconnect();
        return;
      } finally {
        try {
          reader.releaseLock();
        } catch {
          // Already released.
        }
        if (this.reader === reader) this.reader = null;
      }
      return;
    }
  }

  async connectBle({ deviceId, txCharacteristicUuid, rxCharacteristicUuid }: BleConnectOptions): Promise<void> {
    await this.disconnect();
    let device = this.bleDevices.get(deviceId);
    if (!device && this.hardware.bluetooth?.getDevices) {
      for (const d of await this.hardware.bluetooth.getDevices().catch(() => [])) this.bleDevices.set(d.id, d);
      device = this.bleDevices.get(deviceId);
    }
    if (!device)
      throw new BrowserLinkError(
        'app.platform.errors.bluetoothGone',
        {},
        `Browser Bluetooth device is no longer available: ${deviceId}`,
      );
    if (!device.gatt)
      throw new BrowserLinkError('app.platform.errors.bluetoothFailed', {}, 'Bluetooth GATT connection failed');
    const server = await device.gatt.connect();
    try {
      const service = await server.getPrimaryService(BLE_SERVICE_UUID);
      const tx = await service.getCharacteristic(txCharacteristicUuid || BLE_WRITE_UUID);
      const rx = await service.getCharacteristic(rxCharacteristicUuid || BLE_NOTIFY_UUID);
      rx.addEventListener('characteristicvaluechanged', this.onNotify);
      await rx.startNotifications();
      device.addEventListener('gattserverdisconnected', this.onGattDisconnected);
      Object.assign(this, { device, service, tx, rx });
    } catch (error) {
      try {
        server.disconnect();
      } catch {
        // Nothing more to release.
      }
      throw error;
    }
    this.writeGeneration++;
    this.connected = true;
    this.type = ConnectionType.BLUETOOTH;
    this.emit(CONNECTION_EVENTS.CONNECTED, { deviceId, type: ConnectionType.BLUETOOTH });
  }

  async connectWifi(): Promise<void> {
    throw new BrowserLinkError(
      'app.platform.errors.noTcpInBrowser',
      {},
      'Direct TCP connections are not available in browsers. Use the desktop app for Morvik WiFi.',
    );
  }

  async probeMorvik(): Promise<null> {
    return null;
  }

  async listWifiNetworks(): Promise<never[]> {
    return [];
  }

  // ── State and writes ────────────────────────────────────────────────────

  async isConnected(): Promise<boolean> {
    if (!this.connected) return false;
    if (this.type === ConnectionType.SERIAL) return !!this.port?.readable;
    if (this.type === ConnectionType.BLUETOOTH) return !!this.device?.gatt?.connected;
    return false;
  }

  async getConnectionType(): Promise<ConnectionType> {
    return this.type;
  }

  write(bytes: Uint8Array | readonly number[]): Promise<void> {
    if (!this.connected)
      return Promise.reject(new BrowserLinkError('app.platform.errors.notConnected', {}, 'Device is not connected'));
    const data = Uint8Array.from(bytes);
    if (this.type === ConnectionType.SERIAL) {
      const port = this.port;
      if (!port?.writable)
        return Promise.reject(
          new BrowserLinkError('app.platform.errors.serialUnavailable', {}, 'Serial output is unavailable'),
        );
      const run = this.serialQueue.then(async () => {
        const writable = port.writable;
        if (!writable)
          throw new BrowserLinkError('app.platform.errors.serialUnavailable', {}, 'Serial output is unavailable');
        const writer = writable.getWriter();
        try {
          await writer.write(data);
        } finally {
          writer.releaseLock();
        }
      });
      this.serialQueue = run.catch(() => undefined);
      return run;
    }
    if (this.type === ConnectionType.BLUETOOTH) {
      const tx = this.tx;
      if (!tx)
        return Promise.reject(
          new BrowserLinkError(
            'app.platform.errors.bluetoothUnavailable',
            {},
            'Bluetooth TX characteristic is unavailable',
          ),
        );
      const generation = this.writeGeneration;
      const run = this.bleQueue.then(async () => {
        for (let offset = 0; offset < data.length; offset += BLE_WRITE_CHUNK) {
          if (!this.connected || this.tx !== tx || generation !== this.writeGeneration)
            throw new BrowserLinkError(
              'app.platform.errors.bluetoothChanged',
              {},
              'Bluetooth connection changed during write',
            );
          const chunk = data.slice(offset, offset + BLE_WRITE_CHUNK);
          if (tx.properties.writeWithoutResponse && tx.writeValueWithoutResponse)
            await tx.writeValueWithoutResponse(chunk);
          else if (tx.writeValueWithResponse) await tx.writeValueWithResponse(chunk);
          else await tx.writeValue!(chunk);
        }
      });
      this.bleQueue = run.catch(() => undefined);
      return run;
    }
    // eslint-disable-next-line zuno/no-literal-text -- a wiring fault: a connection is only ever of the kinds above
    return Promise.reject(new Error('Unsupported browser connection type'));
  }

  async listBleCharacteristics(): Promise<BleCharacteristicInfo[]> {
    if (!this.service) return [];
    const characteristics = await this.service.getCharacteristics();
    return characteristics.map((c) => ({
      uuid: c.uuid,
      properties: Object.entries(c.properties)
        .filter(([, on]) => on === true)
        .map(([name]) => name),
    }));
  }

  async startBleEventMonitor(): Promise<void> {}

  // ── Closing ─────────────────────────────────────────────────────────────

  private async closeSerial(
    port: SerialPortLike,
    reader: ReadableStreamDefaultReader<Uint8Array> | null,
  ): Promise<void> {
    try {
      await reader?.cancel();
    } catch {
      // The stream already failed.
    }
    try {
      reader?.releaseLock();
    } catch {
      // Already released.
    }
    try {
      await port.close();
    } catch {
      // Closing is best effort.
    }
  }

  async disconnect(): Promise<void> {
    if (!this.connected && !this.port && !this.device) return;
    this.disconnecting = true;
    const type = this.type;
    const deviceId = this.portId ?? this.device?.id ?? null;
    this.connected = false;
    this.type = ConnectionType.UNKNOWN;
    this.readGeneration++;
    this.writeGeneration++;
    try {
      if (this.port) await this.closeSerial(this.port, this.reader);
      if (this.rx) {
        this.rx.removeEventListener('characteristicvaluechanged', this.onNotify);
        await this.rx.stopNotifications().catch(() => undefined);
      }
      if (this.device) {
        this.device.removeEventListener('gattserverdisconnected', this.onGattDisconnected);
        try {
          this.device.gatt?.disconnect();
        } catch {
          // Already gone.
        }
      }
    } finally {
      this.dropLink();
      this.disconnecting = false;
    }
    this.emit(CONNECTION_EVENTS.DISCONNECTED, { deviceId, type });
  }

  private dropLink(): void {
    this.port = null;
    this.portId = null;
    this.reader = null;
    this.device = null;
    this.service = null;
    this.tx = null;
    this.rx = null;
  }

  private unexpectedDisconnect(): void {
    if (this.disconnecting || !this.connected) return;
    const type = this.type;
    const deviceId = this.portId ?? this.device?.id ?? null;
    this.connected = false;
    this.type = ConnectionType.UNKNOWN;
    this.readGeneration++;
    this.writeGeneration++;
    this.rx?.removeEventListener('characteristicvaluechanged', this.onNotify);
    this.device?.removeEventListener('gattserverdisconnected', this.onGattDisconnected);
    this.dropLink();
    this.emit(CONNECTION_EVENTS.DISCONNECTED, { deviceId, type });
  }
}

let shared: WebConnectionService | null = null;

/** The page's one browser connection service. */
export function browserConnectionService(): WebConnectionService {
  shared ??= new WebConnectionService();
  return shared;
}
