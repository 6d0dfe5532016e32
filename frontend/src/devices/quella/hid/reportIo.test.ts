import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import {
  HostQuellaReportIo,
  QuellaTimeoutError,
  WebHidQuellaReportIo,
  frameOfInputReport,
  isWebHidAvailable,
  listQuellaHidDevices,
  normaliseQuellaReport,
  type WebHid,
  type WebHidDevice,
  type WebHidInputReport,
} from './index';

const INFO = {
  path: '/dev/hidraw3',
  vid: 0x0525,
  pid: 0xffff,
  manufacturer: 'Quella',
  product: 'DSP',
  serial_number: null,
  interface_number: 0,
  usage_page: 0xff00,
};

function bytes(length: number, fill: number): number[] {
  return Array.from({ length }, () => fill);
}

describe('normaliseQuellaReport', () => {
  it.each([
    ['65 bytes led by report id 0', [0, ...bytes(64, 7)], bytes(64, 7)],
    ['65 bytes led by something else', [1, ...bytes(64, 7)], [1, ...bytes(64, 7)]],
    ['64 bytes', bytes(64, 3), bytes(64, 3)],
    ['a short report', [0, 1, 2], [0, 1, 2]],
  ])('%s', (_name, input, expected) => {
    expect(Array.from(normaliseQuellaReport(input))).toEqual(expected);
    expect(Array.from(normaliseQuellaReport(Uint8Array.from(input)))).toEqual(expected);
  });
});

describe('HostQuellaReportIo', () => {
  let bridge: FakeHostBridge;
  beforeEach(() => {
    bridge = new FakeHostBridge('session-q', {
      quella_hid_open: () => INFO,
      quella_hid_write: null,
      quella_hid_close: null,
      quella_hid_list: [INFO],
    });
  });

  it('opens the path and keeps the device it got', async () => {
    const io = await HostQuellaReportIo.open('/dev/hidraw3', bridge);
    expect(bridge.callsOf('quella_hid_open')[0].args).toEqual({ path: '/dev/hidraw3' });
    expect(io.info).toEqual(INFO);
    await HostQuellaReportIo.open(undefined, bridge);
    expect(bridge.callsOf('quella_hid_open')[1].args).toEqual({ path: '' });
    expect(await listQuellaHidDevices(bridge)).toEqual([INFO]);
  });

  it('writes frames as number lists and closes', async () => {
    const io = await HostQuellaReportIo.open('/dev/hidraw3', bridge);
    await io.write(Uint8Array.from(bytes(64, 0x50)));
    expect(bridge.callsOf('quella_hid_write')[0].args).toEqual({ frame: bytes(64, 0x50) });
    await io.close();
    expect(bridge.commandLog().at(-1)).toBe('quella_hid_close');
  });

  it('reads with a whole, non-negative time-out and normalises the report', async () => {
    const answers: unknown[] = [[0, ...bytes(64, 9)], Uint8Array.from(bytes(64, 4)), []];
    bridge.handle('quella_hid_read', () => answers.shift());
    const io = await HostQuellaReportIo.open('/dev/hidraw3', bridge);
    expect(Array.from(await io.read(12.6))).toEqual(bytes(64, 9));
    expect(Array.from(await io.read(-5))).toEqual(bytes(64, 4));
    const timeout = await io.read(3000).catch((e: unknown) => e);
    expect(timeout).toBeInstanceOf(QuellaTimeoutError);
    expect((timeout as Error).name).toBe('QuellaTimeoutError');
    expect((timeout as Error).message).toBe('hid read timeout');
    expect(bridge.callsOf('quella_hid_read').map((c) => c.args.timeoutMs)).toEqual([13, 0, 3000]);
  });

  it('passes host failures on unchanged', async () => {
    bridge.fail('quella_hid_read', 'hid read fail: device disconnected');
    bridge.fail('quella_hid_write', 'hid have not opened');
    const io = await HostQuellaReportIo.open('/dev/hidraw3', bridge);
    await expect(io.read(10)).rejects.toBe('hid read fail: device disconnected');
    await expect(io.write(new Uint8Array(64))).rejects.toBe('hid have not opened');
    bridge.fail('quella_hid_open', 'USB-HID device /dev/hidraw3 is already open in window main');
    await expect(HostQuellaReportIo.open('/dev/hidraw3', bridge)).rejects.toBe(
      'USB-HID device /dev/hidraw3 is already open in window main',
    );
  });
});

class FakeDevice implements WebHidDevice {
  opened = false;
  opens = 0;
  closed = false;
  sent: Array<[number, number[]]> = [];
  private listeners = new Set<(event: WebHidInputReport) => void>();
  constructor(
    readonly vendorId = 0x0525,
    readonly productId = 0xffff,
    readonly productName = 'DSP',
  ) {}
  async open() {
    this.opened = true;
    this.opens += 1;
  }
  async close() {
    this.closed = true;
    this.opened = false;
  }
  async sendReport(reportId: number, data: Uint8Array) {
    this.sent.push([reportId, Array.from(data)]);
  }
  addEventListener(_type: 'inputreport', listener: (event: WebHidInputReport) => void) {
    this.listeners.add(listener);
  }
  removeEventListener(_type: 'inputreport', listener: (event: WebHidInputReport) => void) {
    this.listeners.delete(listener);
  }
  get listenerCount() {
    return this.listeners.size;
  }
  report(data: number[]) {
    const view = new DataView(Uint8Array.from(data).buffer);
    for (const l of [...this.listeners]) l({ reportId: 0, data: view });
  }
}

function fakeHid(granted: FakeDevice[] = [], picked: FakeDevice[] = []) {
  const requests: unknown[] = [];
  const hid: WebHid = {
    requestDevice: async (options) => {
      requests.push(options);
      return picked;
    },
    getDevices: async () => granted,
  };
  return { hid, requests };
}

describe('WebHidQuellaReportIo', () => {
  afterEach(() => vi.useRealTimers());

  it('needs WebHID', async () => {
    expect(isWebHidAvailable(null)).toBe(false);
    await expect(WebHidQuellaReportIo.request(null)).rejects.toThrow('WebHID is not available in this browser');
    expect(await WebHidQuellaReportIo.openGranted(null)).toBeNull();
  });

  it('asks for a Quella processor and opens it when needed', async () => {
    const device = new FakeDevice();
    const { hid, requests } = fakeHid([], [device]);
    expect(isWebHidAvailable(hid)).toBe(true);
    const io = await WebHidQuellaReportIo.request(hid);
    expect(requests).toEqual([{ filters: [{ vendorId: 0x0525, productId: 0xffff }, { vendorId: 0x0525 }] }]);
    expect(io.device).toBe(device);
    expect(device.opens).toBe(1);
    const already = new FakeDevice();
    already.opened = true;
    await WebHidQuellaReportIo.request(fakeHid([], [already]).hid);
    expect(already.opens).toBe(0);
    await expect(WebHidQuellaReportIo.request(fakeHid([], []).hid)).rejects.toThrow('no hid founded');
  });

  it('opens the first granted device of the maker, or nothing', async () => {
    const other = new FakeDevice(0x046d, 0xc52b);
    const quella = new FakeDevice(0x0525, 0x1234);
    const io = await WebHidQuellaReportIo.openGranted(fakeHid([other, quella]).hid);
    expect(io?.device).toBe(quella);
    expect(quella.opened).toBe(true);
    expect(await WebHidQuellaReportIo.openGranted(fakeHid([other]).hid)).toBeNull();
  });

  it('queues reports, cut to 64 bytes, and reads the oldest first', async () => {
    const device = new FakeDevice();
    const io = new WebHidQuellaReportIo(device);
    device.report([0, ...bytes(64, 1)]);
    device.report(bytes(64, 2));
    device.report([5, ...bytes(64, 3)]);
    expect(Array.from(await io.read(0))).toEqual(bytes(64, 1));
    expect(Array.from(await io.read(0))).toEqual(bytes(64, 2));
    expect(Array.from(await io.read(0))).toEqual([5, ...bytes(63, 3)]);
  });

  it('waits up to the time-out for the next report', async () => {
    vi.useFakeTimers();
    const device = new FakeDevice();
    const io = new WebHidQuellaReportIo(device);
    const first = io.read(3000);
    vi.advanceTimersByTime(2999);
    device.report(bytes(64, 8));
    expect(Array.from(await first)).toEqual(bytes(64, 8));

    const second = io.read(3000).catch((e: unknown) => e);
    vi.advanceTimersByTime(3000);
    expect(await second).toBeInstanceOf(QuellaTimeoutError);
    // A report after the time-out waits for the next read.
    device.report(bytes(64, 6));
    expect(Array.from(await io.read(0))).toEqual(bytes(64, 6));
  });

  it('writes output report 0 and stops listening on close', async () => {
    const device = new FakeDevice();
    const io = new WebHidQuellaReportIo(device);
    await io.write(Uint8Array.from(bytes(64, 0x50)));
    expect(device.sent).toEqual([[0, bytes(64, 0x50)]]);
    const pending = io.read(60000).catch((e: unknown) => e);
    await io.close();
    expect(await pending).toBeInstanceOf(QuellaTimeoutError);
    expect(device.listenerCount).toBe(0);
    expect(device.closed).toBe(true);
  });

  it('cuts input reports as WebHID delivers them', () => {
    const view = (data: number[], offset = 0) => new DataView(Uint8Array.from([9, 9, ...data]).buffer, 2 + offset);
    expect(Array.from(frameOfInputReport(view([0, ...bytes(64, 1)])))).toEqual(bytes(64, 1));
    expect(frameOfInputReport(view(bytes(70, 2))).length).toBe(64);
    expect(Array.from(frameOfInputReport(view([1, 2, 3])))).toEqual([1, 2, 3]);
  });
});
