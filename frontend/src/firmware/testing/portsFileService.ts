/**
 * Node-only test helper: a connection service over real serial devices
 * listed in an extra-ports file (as the host lists them), opening each as a
 * pseudo-terminal. A port that goes away (its other end closes) is reported
 * as a disconnect, as the host's read loop does.
 */
import { readFileSync } from 'node:fs';
import {
  CONNECTION_EVENTS,
  ConnectionType,
  ConnectionListeners,
  type ConnectionEventHandler,
  type ConnectionService,
  type DeviceInfo,
} from '@/platform';
import { PtyLink } from './ptyLink';

export class PortsFileService implements ConnectionService {
  private link: PtyLink | null = null;
  private readonly handlers = new ConnectionListeners((event) => `[PortsFileService] ${event} handler threw:`);

  constructor(private readonly portsFile: string) {}

  async listDevices(): Promise<DeviceInfo[]> {
    let list: Array<{ path: string; vid?: number; pid?: number; product?: string }> = [];
    try {
      list = JSON.parse(readFileSync(this.portsFile, 'utf8')) as typeof list;
    } catch {
      list = [];
    }
    return list.map((p) => ({ id: p.path, vid: p.vid, pid: p.pid, product: p.product, name: p.product }));
  }

  async listSerialDevices(): Promise<DeviceInfo[]> {
    return this.listDevices();
  }

  async connectSerial(options: { portName: string; baudRate: number }): Promise<void> {
    if (this.link) throw new Error('Already connected to a device');
    if (!(await this.listDevices()).some((d) => d.id === options.portName)) {
      throw new Error(`Failed to open port ${options.portName}: not a serial port of this machine`);
    }
    const link = new PtyLink(options.portName, () => {
      if (this.link !== link) return;
      this.link = null;
      link.close();
      this.emit(CONNECTION_EVENTS.DISCONNECTED, { type: 'serial' });
    });
    link.on(CONNECTION_EVENTS.DATA, (payload) => this.emit(CONNECTION_EVENTS.DATA, payload));
    this.link = link;
    this.emit(CONNECTION_EVENTS.CONNECTED, { type: 'serial' });
  }

  async write(bytes: Uint8Array | readonly number[]): Promise<void> {
    if (!this.link) throw new Error('Failed to write data: Not connected to any device');
    try {
      await this.link.write(Uint8Array.from(bytes));
    } catch {
      throw new Error('Failed to write data: Not connected to any device');
    }
  }

  async disconnect(): Promise<void> {
    const link = this.link;
    this.link = null;
    if (!link) return;
    link.close();
    this.emit(CONNECTION_EVENTS.DISCONNECTED, { type: 'serial' });
  }

  async isConnected(): Promise<boolean> {
    return this.link !== null;
  }

  async getConnectionType(): Promise<ConnectionType> {
    return this.link ? ConnectionType.SERIAL : ConnectionType.UNKNOWN;
  }

  on(event: string, handler: ConnectionEventHandler): void {
    this.handlers.on(event, handler);
  }

  off(event: string, handler: ConnectionEventHandler): void {
    this.handlers.off(event, handler);
  }

  removeAllListeners(): void {
    this.handlers.clear();
  }

  private emit(event: string, payload: unknown): void {
    this.handlers.emit(event, payload);
  }

  async startBleScan(): Promise<void> {}
  async stopBleScan(): Promise<void> {}
  async connectBle(): Promise<void> {
    throw new Error('no Bluetooth here');
  }
  async connectWifi(): Promise<void> {
    throw new Error('no Wi-Fi here');
  }
  async probeMorvik() {
    return null;
  }
  async listWifiNetworks(): Promise<never[]> {
    return [];
  }
  async listBleCharacteristics(): Promise<never[]> {
    return [];
  }
  async startBleEventMonitor(): Promise<void> {}
}
