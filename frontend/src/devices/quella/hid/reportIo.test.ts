import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import {
  HostQuellaReportIo,
  QuellaTimeoutError,
  grantedQuellaWebHid,
  listQuellaHidDevices,
  normaliseQuellaReport,
  openWebHidQuellaReportIo,
} from './index';
import { FakeWebHidDevice, fakeWebHid } from '@/platform/web/fakeWebHid';
import { webHidDeviceId } from '@/platform';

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

describe('Quella over WebHID', () => {
  it('needs WebHID', async () => {
    await expect(openWebHidQuellaReportIo({ hid: null })).rejects.toThrow('WebHID is not available in this browser');
    expect(await grantedQuellaWebHid(null)).toEqual([]);
  });

  it('asks for a Quella processor when none is granted, and opens it', async () => {
    const device = new FakeWebHidDevice();
    const { hid, requests } = fakeWebHid([], [device]);
    const io = await openWebHidQuellaReportIo({ hid });
    expect(requests).toEqual([{ filters: [{ vendorId: 0x0525, productId: 0xffff }, { vendorId: 0x0525 }] }]);
    expect(io.device).toBe(device);
    expect(device.opens).toBe(1);
    const already = new FakeWebHidDevice();
    already.opened = true;
    await openWebHidQuellaReportIo({ hid: fakeWebHid([], [already]).hid });
    expect(already.opens).toBe(0);
    await expect(openWebHidQuellaReportIo({ hid: fakeWebHid([], []).hid })).rejects.toThrow('no hid founded');
  });

  it('opens the granted device of the maker that the id names, else the first one', async () => {
    const other = new FakeWebHidDevice(0x046d, 0xc52b);
    const first = new FakeWebHidDevice(0x0525, 0x1234);
    const second = new FakeWebHidDevice();
    const { hid, requests } = fakeWebHid([other, first, second]);
    expect(await grantedQuellaWebHid(hid)).toEqual([first, second]);
    expect((await openWebHidQuellaReportIo({ hid })).device).toBe(first);
    expect((await openWebHidQuellaReportIo({ hid, id: webHidDeviceId(second) })).device).toBe(second);
    await expect(openWebHidQuellaReportIo({ hid, id: webHidDeviceId(other) })).rejects.toThrow(
      /is no longer available/,
    );
    expect(requests).toEqual([]);
  });

  it('reads 64-byte frames and times out with the Quella time-out', async () => {
    vi.useFakeTimers();
    try {
      const device = new FakeWebHidDevice();
      const io = await openWebHidQuellaReportIo({ hid: fakeWebHid([device]).hid });
      device.report([0, ...bytes(64, 1)]);
      expect(Array.from(await io.read(0))).toEqual(bytes(64, 1));
      const late = io.read(3000).catch((e: unknown) => e);
      vi.advanceTimersByTime(3000);
      expect(await late).toBeInstanceOf(QuellaTimeoutError);
    } finally {
      vi.useRealTimers();
    }
  });
});
