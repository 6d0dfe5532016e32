import { describe, expect, it, vi } from 'vitest';
import { CONNECTION_EVENTS } from '@/platform/connection';
import {
  SET_CONTROL_LINE_STATE,
  SET_LINE_CODING,
  WebUsbCdcError,
  type UsbDeviceLike,
  type UsbTransferResult,
} from './usbCdc';
import {
  usbSerialName,
  WebConnectionService,
  type BluetoothDeviceLike,
  type BrowserHardware,
  type GattCharacteristicLike,
  type SerialPortLike,
} from './webConnection';

// ── Fakes of navigator.serial, navigator.usb and navigator.bluetooth ─────────

class FakePort implements SerialPortLike {
  readable: ReadableStream<Uint8Array> | null = null;
  writable: WritableStream<Uint8Array> | null = null;
  isOpen = false;
  written: number[][] = [];
  failNextWrite = false;
  private source: ReadableStreamDefaultController<Uint8Array> | null = null;
  constructor(private readonly info: { usbVendorId?: number; usbProductId?: number }) {}
  getInfo() {
    return this.info;
  }
  async open(options: { baudRate: number }) {
    if (this.isOpen) throw new Error('The port is already open.');
    this.isOpen = true;
    this.baud = options.baudRate;
    this.readable = new ReadableStream({ start: (c) => void (this.source = c) });
    this.writable = this.makeWritable();
  }
  /** Like Web Serial, a failed write errors the stream and the port offers a fresh one. */
  private makeWritable(): WritableStream<Uint8Array> {
    return new WritableStream({
      write: (chunk) => {
        if (this.failNextWrite) {
          this.failNextWrite = false;
          this.writable = this.makeWritable();
          throw new Error('write failed');
        }
        this.written.push(Array.from(chunk));
      },
    });
  }
  baud = 0;
  async close() {
    this.isOpen = false;
    this.readable = null;
    this.writable = null;
  }
  push(bytes: number[]) {
    this.source!.enqueue(Uint8Array.from(bytes));
  }
  /** A parity error: the read fails while the port stays open (a new readable would follow). */
  failRead() {
    this.source!.error(new DOMException('Parity error', 'ParityError'));
  }
}

class FakeCharacteristic extends EventTarget implements GattCharacteristicLike {
  value: DataView | null = null;
  writes: number[][] = [];
  constructor(
    readonly uuid: string,
    readonly properties: Record<string, boolean>,
    private readonly onWrite: () => Promise<void> = async () => undefined,
  ) {
    super();
  }
  async startNotifications() {
    return this;
  }
  async stopNotifications() {
    return this;
  }
  async writeValueWithoutResponse(data: BufferSource) {
    await this.onWrite();
    this.writes.push(Array.from(new Uint8Array(data as ArrayBuffer)));
  }
  async writeValueWithResponse(data: BufferSource) {
    return this.writeValueWithoutResponse(data);
  }
  notify(bytes: number[]) {
    this.value = new DataView(Uint8Array.from(bytes).buffer);
    this.dispatchEvent(new Event('characteristicvaluechanged'));
  }
}

function fakeBleDevice(id: string, onWrite?: () => Promise<void>) {
  const tx = new FakeCharacteristic(
    '0000fff2-0000-1000-8000-00805f9b34fb',
    { writeWithoutResponse: true, write: true, notify: false },
    onWrite,
  );
  const rx = new FakeCharacteristic('0000fff1-0000-1000-8000-00805f9b34fb', { notify: true });
  const device = new EventTarget() as BluetoothDeviceLike & EventTarget;
  const server = {
    connected: false,
    async connect() {
      server.connected = true;
      return server;
    },
    disconnect() {
      server.connected = false;
    },
    async getPrimaryService() {
      return {
        getCharacteristic: async (uuid: string) => (uuid === tx.uuid ? tx : rx),
        getCharacteristics: async () => [tx, rx],
      };
    },
  };
  Object.assign(device, { id, name: 'ZUNO QZ', gatt: server });
  const drop = () => {
    server.connected = false;
    device.dispatchEvent(new Event('gattserverdisconnected'));
  };
  return { device, tx, rx, server, drop };
}

function hardware(parts: {
  ports?: FakePort[];
  usb?: UsbDeviceLike[];
  ble?: BluetoothDeviceLike[];
  requestPort?: () => Promise<SerialPortLike>;
  /** The browser offers no low-energy scan (as most do). */
  noLeScan?: boolean;
  userActivation?: { isActive: boolean };
}) {
  const serial = Object.assign(new EventTarget(), {
    getPorts: async () => parts.ports ?? [],
    requestPort: parts.requestPort ?? (async () => parts.ports![0]),
  });
  const scans: unknown[] = [];
  const bluetooth = Object.assign(new EventTarget(), {
    requestDevice: vi.fn(async () => parts.ble![0]),
    getDevices: async () => parts.ble ?? [],
    requestLEScan: async (options: unknown) => {
      if (parts.noLeScan) throw new DOMException('Scanning is not supported.', 'NotSupportedError');
      scans.push(options);
      return { active: true, stop: () => undefined };
    },
  });
  const usb = { getDevices: async () => parts.usb ?? [], requestDevice: async () => parts.usb![0] };
  const hw: BrowserHardware = { serial, bluetooth, usb, userActivation: parts.userActivation };
  return { hw, scans, bluetooth };
}

function record(service: WebConnectionService) {
  const events: [string, unknown][] = [];
  for (const event of [
    CONNECTION_EVENTS.CONNECTED,
    CONNECTION_EVENTS.DATA,
    CONNECTION_EVENTS.ERROR,
    CONNECTION_EVENTS.DISCONNECTED,
    CONNECTION_EVENTS.DEVICE_DISCOVERED,
  ]) {
    service.on(event, (payload) => events.push([event, payload]));
  }
  return events;
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A CDC-ACM adapter; `withControl` false leaves out the class-2 interface. */
function fakeCdc(withControl: boolean, lineCoding: 'ok' | 'stall' | 'throw' = 'ok') {
  const controls: { request: number; index: number; data?: number[] }[] = [];
  const data = {
    interfaceNumber: 3,
    alternates: [
      {
        interfaceClass: 10,
        endpoints: [
          { endpointNumber: 1, direction: 'in' as const, type: 'bulk' as const },
          { endpointNumber: 2, direction: 'out' as const, type: 'bulk' as const },
        ],
      },
    ],
  };
  const control = { interfaceNumber: 0, alternates: [{ interfaceClass: 2, endpoints: [] }] };
  const config = { configurationValue: 1, interfaces: withControl ? [control, data] : [data] };
  const device: UsbDeviceLike = {
    vendorId: 0x1d50,
    productId: 0x0094,
    opened: false,
    configuration: null,
    configurations: [config],
    async open() {
      device.opened = true;
    },
    async close() {
      device.opened = false;
    },
    async selectConfiguration() {
      device.configuration = config;
    },
    async claimInterface() {},
    async releaseInterface() {},
    async controlTransferOut(setup, body): Promise<UsbTransferResult> {
      controls.push({
        request: setup.request,
        index: setup.index,
        data: body ? Array.from(new Uint8Array(body.buffer, body.byteOffset, body.byteLength)) : undefined,
      });
      if (setup.request === SET_LINE_CODING && lineCoding === 'throw') throw new Error('NetworkError');
      return { status: setup.request === SET_LINE_CODING && lineCoding === 'stall' ? 'stall' : 'ok' };
    },
    transferIn: () => new Promise(() => undefined),
    async transferOut(_ep, chunk) {
      return { status: 'ok', bytesWritten: (chunk as Uint8Array).length };
    },
    async clearHalt() {},
  };
  return { device, controls };
}

// ── Tests ────────────────────────────────────────────────────────────────────

describe('browser connection service', () => {
  it('lists known USB serial vendors first, then CDC adapters and Bluetooth devices', async () => {
    const unknown = new FakePort({ usbVendorId: 0x1234, usbProductId: 0xab });
    const cp210x = new FakePort({ usbVendorId: 0x10c4, usbProductId: 0xea60 });
    const { device: cdc } = fakeCdc(true);
    const { device: ble } = fakeBleDevice('ble-1');
    const service = new WebConnectionService(hardware({ ports: [unknown, cp210x], usb: [cdc], ble: [ble] }).hw);
    const list = await service.listDevices();
    expect(list.map((d) => [d.id, d.name])).toEqual([
      ['webserial:10c4:ea60:1', 'CP210x USB serial'],
      ['webserial:1234:00ab:2', 'USB Serial 1234:00AB'],
      ['webserial:1d50:0094:3', 'ZUNO QZ'],
      ['ble-1', 'ZUNO QZ'],
    ]);
    // Ids are kept per port object.
    expect((await service.listDevices()).map((d) => d.id)).toEqual(list.map((d) => d.id));
    expect([usbSerialName(undefined, undefined), usbSerialName(0x1d50, 1), usbSerialName(undefined, 5)]).toEqual([
      'USB serial',
      'USB Serial 1D50:0001',
      'USB Serial UNKNOWN:0005',
    ]);
  });

  it('reads and writes a serial port, and a failed write leaves later writes working', async () => {
    const port = new FakePort({ usbVendorId: 0x10c4 });
    const service = new WebConnectionService(hardware({ ports: [port] }).hw);
    const events = record(service);
    const [{ id }] = await service.listDevices();
    await service.connectSerial({ portName: id, baudRate: 0 });
    expect(port.baud).toBe(115200);
    port.push([1, 2, 3]);
    await tick();
    expect(events.find(([e]) => e === CONNECTION_EVENTS.DATA)?.[1]).toEqual({
      data: Uint8Array.of(1, 2, 3),
      type: 'serial',
    });
    port.failNextWrite = true;
    const results = await Promise.allSettled([service.write([1]), service.write([2]), service.write([3])]);
    expect(results.map((r) => r.status)).toEqual(['rejected', 'fulfilled', 'fulfilled']);
    expect(port.written).toEqual([[2], [3]]);
    await expect(service.connectSerial({ portName: 'webserial:gone', baudRate: 0 })).rejects.toThrow(
      'Browser serial device is no longer available: webserial:gone',
    );
  });

  it('closes a port whose read failed while it stayed open, so that it can be opened again', async () => {
    const port = new FakePort({ usbVendorId: 0x10c4 });
    const service = new WebConnectionService(hardware({ ports: [port] }).hw);
    const events = record(service);
    const [{ id }] = await service.listDevices();
    await service.connectSerial({ portName: id, baudRate: 38400 });
    port.failRead();
    await tick();
    await tick();
    expect(events.filter(([e]) => e !== CONNECTION_EVENTS.CONNECTED)).toEqual([
      [CONNECTION_EVENTS.ERROR, { error: 'Parity error', type: 'serial' }],
      [CONNECTION_EVENTS.DISCONNECTED, { deviceId: id, type: 'serial' }],
    ]);
    expect(port.isOpen).toBe(false);
    await service.connectSerial({ portName: id, baudRate: 38400 });
    expect(await service.isConnected()).toBe(true);
  });

  it('writes 45 bytes to Bluetooth as 20, 20 and 5, and hands notifications on as data', async () => {
    const ble = fakeBleDevice('ble-1');
    const service = new WebConnectionService(hardware({ ble: [ble.device] }).hw);
    const events = record(service);
    await service.listDevices();
    await service.connectBle({ deviceId: 'ble-1' });
    await service.write(Array.from({ length: 45 }, (_, i) => i));
    expect(ble.tx.writes.map((w) => w.length)).toEqual([20, 20, 5]);
    ble.rx.notify([9, 8]);
    expect(events.at(-1)).toEqual([
      CONNECTION_EVENTS.DATA,
      { data: Uint8Array.of(9, 8), type: 'bluetooth', characteristic: ble.rx.uuid },
    ]);
    expect((await service.listBleCharacteristics()).map((c) => c.properties)).toEqual([
      ['writeWithoutResponse', 'write'],
      ['notify'],
    ]);
  });

  it('fails a queued Bluetooth write when the link drops, and the next write after reconnecting succeeds', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    let first = true;
    const ble = fakeBleDevice('ble-1', async () => {
      if (first) {
        first = false;
        await gate;
      }
    });
    const service = new WebConnectionService(hardware({ ble: [ble.device] }).hw);
    const events = record(service);
    await service.listDevices();
    await service.connectBle({ deviceId: 'ble-1' });
    const pending = service.write(new Array(30).fill(1));
    ble.drop();
    release();
    await expect(pending).rejects.toThrow('Bluetooth connection changed during write');
    expect(events.at(-1)).toEqual([CONNECTION_EVENTS.DISCONNECTED, { deviceId: 'ble-1', type: 'bluetooth' }]);
    await service.connectBle({ deviceId: 'ble-1' });
    await service.write([7]);
    expect(ble.tx.writes.at(-1)).toEqual([7]);
  });

  it('starts the Bluetooth scan without an error when the serial chooser is cancelled', async () => {
    const cancelled = Object.assign(new Error('No port selected by the user.'), { name: 'NotFoundError' });
    const { hw, scans } = hardware({ requestPort: () => Promise.reject(cancelled) });
    const service = new WebConnectionService(hw);
    await expect(service.scanTransports({ interactive: true })).resolves.toBeUndefined();
    expect(scans).toHaveLength(1);
    const failing = new WebConnectionService(
      hardware({ requestPort: () => Promise.reject(new Error('SecurityError')) }).hw,
    );
    await expect(failing.scanTransports({ interactive: true })).rejects.toThrow('SecurityError');
  });

  it.each([
    ['still fresh', true, 1],
    ['no longer fresh', false, 0],
  ])(
    'without a low-energy scan asks for a Bluetooth device after the serial pick while the click is %s',
    async (_, isActive, asked) => {
      const port = new FakePort({ usbVendorId: 0x1d50, usbProductId: 0x0094 });
      const userActivation = { isActive: true };
      const { hw, bluetooth } = hardware({
        ports: [port],
        ble: [],
        noLeScan: true,
        userActivation,
        requestPort: async () => {
          userActivation.isActive = isActive;
          return port;
        },
      });
      bluetooth.requestDevice.mockRejectedValue(
        new DOMException('User cancelled the requestDevice() chooser.', 'NotFoundError'),
      );
      await expect(new WebConnectionService(hw).scanTransports({ interactive: true })).resolves.toBeUndefined();
      expect(bluetooth.requestDevice).toHaveBeenCalledTimes(asked);
    },
  );

  it('uses the data interface for control requests when a CDC adapter has no communication interface', async () => {
    const { device, controls } = fakeCdc(false);
    const service = new WebConnectionService(hardware({ usb: [device] }).hw);
    const [{ id }] = await service.listDevices();
    await service.connectSerial({ portName: id, baudRate: 38400 });
    expect(controls.map((c) => [c.request, c.index])).toEqual([
      [SET_LINE_CODING, 3],
      [SET_CONTROL_LINE_STATE, 3],
    ]);
    expect(controls[0].data).toEqual([0x00, 0x96, 0x00, 0x00, 0, 0, 8]);
    await service.write([1, 2]);
  });

  it.each(['stall', 'throw'] as const)(
    'fails the connect when the adapter refuses the line coding (%s)',
    async (mode) => {
      const { device } = fakeCdc(true, mode);
      const service = new WebConnectionService(hardware({ usb: [device] }).hw);
      const [{ id }] = await service.listDevices();
      const outcome = service.connectSerial({ portName: id, baudRate: 38400 });
      await expect(outcome).rejects.toBeInstanceOf(WebUsbCdcError);
      await expect(outcome).rejects.toMatchObject({ i18nKey: expect.stringMatching(/^app\.usb\.lineSettings/) });
      expect(await service.isConnected()).toBe(false);
    },
  );

  it('refuses a USB device without CDC data endpoints', async () => {
    const { device } = fakeCdc(true);
    device.configurations[0].interfaces = device.configurations[0].interfaces.filter((i) => i.interfaceNumber === 0);
    const service = new WebConnectionService(hardware({ usb: [device] }).hw);
    await expect(service.requestUsbDevice()).rejects.toMatchObject({ i18nKey: 'app.usb.notCdc' });
    expect(await service.listDevices()).toEqual([]);
  });

  it('names what a browser without the interfaces lacks', async () => {
    const service = new WebConnectionService({});
    await expect(service.requestSerialDevice()).rejects.toThrow(
      'Web Serial is not supported. Use a current Chrome or Edge browser.',
    );
    await expect(service.requestBleDevice()).rejects.toThrow(
      'Web Bluetooth is not supported. Use a current Chrome or Edge browser.',
    );
    await expect(service.connectWifi()).rejects.toThrow(
      'Direct TCP connections are not available in browsers. Use the desktop app for Morvik WiFi.',
    );
    await expect(service.write([1])).rejects.toThrow('Device is not connected');
  });
});
