/**
 * A simulated QZ amplifier on USB as the update flows see it: a connection
 * service whose device list shows the running firmware (0x1D50/0x0094) or
 * the bootloader (0x1FC9/0x0094), which re-enumerates on the bootloader
 * magic, takes the image with XMODEM-1K, comes back erased with the new
 * firmware, and fails at chosen points.
 */
import {
  CONNECTION_EVENTS,
  ConnectionType,
  ConnectionListeners,
  type ConnectionEventHandler,
  type ConnectionService,
  type DeviceInfo,
  type MorvikProbeInfo,
} from '@/platform';
import { XmodemReceiver, type XmodemReceiverFaults } from '@/firmware/testing/xmodemReceiver';
import { XMODEM } from '@/firmware/xmodem/sender';
import { BTLDR_MAGIC } from '@/devices/zuno/qz/protocol/constants';
import { qzError } from '@/devices/zuno/qz/protocol/errors';
import { DemoQZConnection } from './demoQzConnection';
import type { QzSimDevice } from './simDevice';
import type { QzSimModelName } from './simModel';
import type { Random } from './simMeters';
import type { QzFlashTiming } from '@/devices/zuno/qz/firmware/flashSteps';

export type SimUsbMode = 'app' | 'rebooting' | 'bootloader';

export interface SimUsbFaults extends XmodemReceiverFaults {
  /** The firmware ignores the bootloader magic. */
  ignoreMagic?: boolean;
  /** The bootloader link drops on the first block this many times. */
  hangUpBeforeFirstAck?: number;
  /** The bootloader link drops after this many blocks were taken. */
  hangUpAfterBlocks?: number;
  /** After a complete transfer the amplifier stays in its bootloader. */
  stayInBootloader?: boolean;
  /** The firmware link drops once after this many writes (counted from when it is set). */
  dropAfterWrites?: number;
}

export interface SimUsbOptions {
  model?: QzSimModelName;
  random?: Random;
  /** How long the amplifier is off the bus while it restarts. */
  rebootMs?: number;
  /** Starts waiting in the bootloader (an earlier transfer was interrupted). */
  startInBootloader?: boolean;
}

export const SIM_APP_PORT = '/dev/ttyACM0';
export const SIM_BOOTLOADER_PORT = '/dev/ttyACM1';

export class SimulatedQzUsb implements ConnectionService {
  mode: SimUsbMode;
  faults: SimUsbFaults = {};
  /** The version the amplifier runs after the next complete transfer. */
  nextFirmwareVersion = '26.10.0';
  /** Everything that happened, in order: for checks of what came first. */
  readonly events: string[] = [];
  /** Images written completely, in order. */
  readonly flashed: Uint8Array[] = [];
  private app: DemoQZConnection;
  private receiver: XmodemReceiver | null = null;
  private open: 'app' | 'bootloader' | null = null;
  private readonly handlers = new ConnectionListeners((event) => `[SimulatedUsbAmplifier] ${event} handler threw:`);
  private readonly rebootMs: number;
  private readonly model: QzSimModelName;
  private readonly random?: Random;
  private session = 0;
  private timers = new Set<ReturnType<typeof setTimeout>>();

  constructor(options: SimUsbOptions = {}) {
    this.model = options.model ?? 'qz_grand';
    this.random = options.random;
    this.rebootMs = options.rebootMs ?? 50;
    this.app = this.newAmplifier();
    this.mode = options.startInBootloader ? 'bootloader' : 'app';
  }

  /** The amplifier's firmware state (settings, presets, identity). */
  get device(): QzSimDevice {
    return this.app.master;
  }

  private newAmplifier(previous?: QzSimDevice): DemoQZConnection {
    const link = new DemoQZConnection(this.model, [], { random: this.random, rebootDownMs: this.rebootMs });
    if (previous) {
      link.master.config.serial = previous.config.serial;
      link.master.global.serialNumber = previous.global.serialNumber;
    }
    link.on(CONNECTION_EVENTS.DATA, (payload) => {
      if (this.open === 'app') this.emit(CONNECTION_EVENTS.DATA, payload);
    });
    link.on(CONNECTION_EVENTS.RECONNECTING, () => {
      if (this.open === 'app') this.restart('app', 'reboot');
    });
    return link;
  }

  private later(fn: () => void, ms: number): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      fn();
    }, ms);
    this.timers.add(timer);
  }

  /** The link drops and the amplifier comes back as `next` after the reboot time. */
  private restart(next: SimUsbMode, why: string): void {
    this.events.push(why);
    this.dropLink();
    this.mode = 'rebooting';
    this.later(() => {
      this.mode = next;
      this.events.push(`enumerated:${next}`);
    }, this.rebootMs);
  }

  private dropLink(): void {
    const was = this.open;
    this.open = null;
    this.session++;
    this.receiver = null;
    if (was === 'app') void this.app.disconnect();
    if (was) this.emit(CONNECTION_EVENTS.DISCONNECTED, { type: 'serial' });
  }

  /** Ends every fault, also for a transfer already under way. */
  clearFaults(): void {
    for (const key of Object.keys(this.faults) as Array<keyof SimUsbFaults>) delete this.faults[key];
  }

  /** Pulls the cable out and back in: the port vanishes for the reboot time. */
  unplug(): void {
    this.restart(this.mode === 'rebooting' ? 'app' : this.mode, 'unplug');
  }

  dispose(): void {
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
    this.dropLink();
  }

  async listDevices(): Promise<DeviceInfo[]> {
    if (this.mode === 'app') return [{ id: SIM_APP_PORT, vid: 0x1d50, pid: 0x0094, name: 'ZUNO QZ' }];
    if (this.mode === 'bootloader') {
      return [{ id: SIM_BOOTLOADER_PORT, vid: 0x1fc9, pid: 0x0094, name: 'ZUNO QZ Bootloader' }];
    }
    return [];
  }

  async listSerialDevices(): Promise<DeviceInfo[]> {
    return this.listDevices();
  }

  async connectSerial(options: { portName: string; baudRate: number }): Promise<void> {
    const entry = (await this.listDevices()).find((d) => d.id === options.portName);
    // eslint-disable-next-line zuno/no-literal-text -- the host connection service's own text, which the simulator copies (the connection layer recognises it)
    if (!entry) throw new Error(`Failed to open port ${options.portName}: No such file or directory`);
    this.dropLink();
    this.session++;
    if (this.mode === 'app') {
      await this.app.connectSerial({ portName: 'sim', baudRate: 0 });
      this.open = 'app';
    } else {
      const session = this.session;
      this.receiver = new XmodemReceiver(
        (bytes) =>
          queueMicrotask(
            () => session === this.session && this.emit(CONNECTION_EVENTS.DATA, { data: Uint8Array.from(bytes) }),
          ),
        this.faults,
        (event) => {
          if (event === 'complete' && session === this.session) this.transferComplete();
        },
      );
      this.open = 'bootloader';
    }
    this.events.push(`open:${this.open}`);
    this.emit(CONNECTION_EVENTS.CONNECTED, { type: 'serial' });
  }

  private transferComplete(): void {
    const image = this.receiver?.image() ?? new Uint8Array();
    this.flashed.push(image);
    this.events.push('flashed');
    if (this.faults.stayInBootloader) {
      this.restart('bootloader', 'stuck');
      return;
    }
    const previous = this.app.master;
    this.app.removeAllListeners();
    this.app = this.newAmplifier(previous);
    this.app.master.config.firmware = this.nextFirmwareVersion;
    this.restart('app', 'boot-new-firmware');
  }

  async write(bytes: Uint8Array | readonly number[]): Promise<void> {
    const data = Uint8Array.from(bytes);
    // eslint-disable-next-line zuno/no-literal-text -- the host connection service's own text, which the simulator copies (the connection layer recognises it)
    if (!this.open) throw new Error('Failed to write data: Not connected to any device');
    if (this.open === 'app') {
      if (data.length === BTLDR_MAGIC.length && BTLDR_MAGIC.every((b, i) => data[i] === b)) {
        this.events.push('magic');
        if (!this.faults.ignoreMagic) this.later(() => this.restart('bootloader', 'enter-bootloader'), 5);
        return;
      }
      if (this.faults.dropAfterWrites !== undefined) {
        this.faults.dropAfterWrites -= 1;
        if (this.faults.dropAfterWrites <= 0) {
          this.faults.dropAfterWrites = undefined;
          this.events.push('link-dropped');
          this.dropLink();
          // eslint-disable-next-line zuno/no-literal-text -- the host connection service's own text, which the simulator copies (the connection layer recognises it)
          throw new Error('Failed to write data: Not connected to any device');
        }
      }
      await this.app.write(data);
      return;
    }
    const receiver = this.receiver!;
    const hangBefore = this.faults.hangUpBeforeFirstAck ?? 0;
    if (receiver.blocks === 0 && hangBefore > 0 && data[0] === XMODEM.STX) {
      this.faults.hangUpBeforeFirstAck = hangBefore - 1;
      this.restart('bootloader', 'bootloader-hangup');
      return;
    }
    if (this.faults.hangUpAfterBlocks !== undefined && receiver.blocks >= this.faults.hangUpAfterBlocks) {
      this.faults.hangUpAfterBlocks = undefined;
      this.restart('bootloader', 'bootloader-hangup');
      // eslint-disable-next-line zuno/no-literal-text -- the host connection service's own text, which the simulator copies (the connection layer recognises it)
      throw new Error('Failed to write data: Not connected to any device');
    }
    receiver.feed(data);
  }

  async disconnect(): Promise<void> {
    this.dropLink();
  }

  async isConnected(): Promise<boolean> {
    return this.open !== null;
  }

  async getConnectionType(): Promise<ConnectionType> {
    return this.open ? ConnectionType.SERIAL : ConnectionType.UNKNOWN;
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
    throw qzError('app.qz.errors.sim.noBluetooth');
  }
  async connectWifi(): Promise<void> {
    throw qzError('app.qz.errors.sim.noWifi');
  }
  async probeMorvik(): Promise<MorvikProbeInfo | null> {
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

/** A flash run's timing scaled down for this simulated amplifier, which restarts in 40 ms. */
export const simulatedFlashTiming = (base: QzFlashTiming): QzFlashTiming =>
  Object.freeze({
    ...base,
    magicPauseMs: 5,
    settleMs: 1,
    afterDisconnectMs: 60,
    scanIntervalMs: 20,
    xmodemDeadlineMs: 60,
    rebootWaitMs: 60,
    restoreScanIntervalMs: 20,
    handshakePauseMs: 5,
    keepAliveMs: 50,
    bootCheckIntervalMs: 20,
  });
