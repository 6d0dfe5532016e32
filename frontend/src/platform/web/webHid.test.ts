import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeWebHidDevice, fakeWebHid } from './fakeWebHid';
import {
  frameOfInputReport,
  grantedWebHidDevices,
  isWebHidAvailable,
  matchesWebHidFilters,
  requestWebHidDevices,
  webHidDeviceId,
  WebHidReportIo,
} from './webHid';

const bytes = (length: number, fill: number) => Array.from({ length }, () => fill);

class Timeout extends Error {
  override name = 'Timeout';
}
const io = (device: FakeWebHidDevice) => new WebHidReportIo(device, 64, () => new Timeout('no report'));

describe('WebHID devices', () => {
  it.each([
    ['vendor and product', { vendorId: 0x0525, productId: 0xffff }, true],
    ['vendor only', { vendorId: 0x0525 }, true],
    ['another product', { vendorId: 0x0525, productId: 0x0001 }, false],
    ['another vendor', { vendorId: 0x046d }, false],
  ])('filter by %s', (_what, filter, matches) => {
    expect(matchesWebHidFilters(new FakeWebHidDevice(), [filter])).toBe(matches);
  });

  it('lists the granted devices that match, none without WebHID', async () => {
    const mouse = new FakeWebHidDevice(0x046d, 0xc52b);
    const dsp = new FakeWebHidDevice();
    expect(isWebHidAvailable(null)).toBe(false);
    expect(await grantedWebHidDevices([{ vendorId: 0x0525 }], null)).toEqual([]);
    expect(await grantedWebHidDevices([{ vendorId: 0x0525 }], fakeWebHid([mouse, dsp]).hid)).toEqual([dsp]);
  });

  it('names each device the same way for as long as the page lives', () => {
    const a = new FakeWebHidDevice();
    const b = new FakeWebHidDevice();
    expect(webHidDeviceId(a)).toMatch(/^webhid:0525:ffff:\d+$/);
    expect(webHidDeviceId(a)).toBe(webHidDeviceId(a));
    expect(webHidDeviceId(b)).not.toBe(webHidDeviceId(a));
  });

  it('asks with the filters; a closed chooser gives nothing, other failures pass on', async () => {
    const picked = new FakeWebHidDevice();
    const { hid, requests } = fakeWebHid([], [picked]);
    expect(await requestWebHidDevices([{ vendorId: 1, productId: 2 }], hid)).toEqual([picked]);
    expect(requests).toEqual([{ filters: [{ vendorId: 1, productId: 2 }] }]);
    const cancelled = fakeWebHid([], new DOMException('No device selected.', 'NotFoundError')).hid;
    expect(await requestWebHidDevices([], cancelled)).toEqual([]);
    const refused = fakeWebHid([], new DOMException('Must be handling a user gesture.', 'SecurityError')).hid;
    await expect(requestWebHidDevices([], refused)).rejects.toThrow('Must be handling a user gesture.');
    await expect(requestWebHidDevices([], null)).rejects.toThrow('WebHID is not available in this browser');
  });
});

describe('WebHidReportIo', () => {
  afterEach(() => vi.useRealTimers());

  it('opens a closed device only', async () => {
    const closed = new FakeWebHidDevice();
    await WebHidReportIo.open(closed, 64, () => new Timeout());
    const open = new FakeWebHidDevice();
    open.opened = true;
    await WebHidReportIo.open(open, 64, () => new Timeout());
    expect([closed.opens, open.opens]).toEqual([1, 0]);
  });

  it('queues reports, cut to the frame size, and reads the oldest first', async () => {
    const device = new FakeWebHidDevice();
    const link = io(device);
    device.report([0, ...bytes(64, 1)]);
    device.report(bytes(64, 2));
    device.report([5, ...bytes(64, 3)]);
    expect(Array.from(await link.read(0))).toEqual(bytes(64, 1));
    expect(Array.from(await link.read(0))).toEqual(bytes(64, 2));
    expect(Array.from(await link.read(0))).toEqual([5, ...bytes(63, 3)]);
  });

  it('waits up to the time-out for the next report', async () => {
    vi.useFakeTimers();
    const device = new FakeWebHidDevice();
    const link = io(device);
    const first = link.read(3000);
    vi.advanceTimersByTime(2999);
    device.report(bytes(64, 8));
    expect(Array.from(await first)).toEqual(bytes(64, 8));

    const second = link.read(3000).catch((e: unknown) => e);
    vi.advanceTimersByTime(3000);
    expect(await second).toBeInstanceOf(Timeout);
    // A report after the time-out waits for the next read.
    device.report(bytes(64, 6));
    expect(Array.from(await link.read(0))).toEqual(bytes(64, 6));
  });

  it('writes output report 0 and stops listening on close', async () => {
    const device = new FakeWebHidDevice();
    const link = io(device);
    await link.write(Uint8Array.from(bytes(70, 0x50)));
    expect(device.sent).toEqual([[0, bytes(64, 0x50)]]);
    const pending = link.read(60000).catch((e: unknown) => e);
    await link.close();
    expect(await pending).toBeInstanceOf(Timeout);
    expect(device.listenerCount).toBe(0);
    expect(device.closed).toBe(true);
  });

  it('cuts input reports as WebHID delivers them', () => {
    const view = (data: number[], offset = 0) => new DataView(Uint8Array.from([9, 9, ...data]).buffer, 2 + offset);
    expect(Array.from(frameOfInputReport(view([0, ...bytes(64, 1)]), 64))).toEqual(bytes(64, 1));
    expect(frameOfInputReport(view(bytes(70, 2)), 64).length).toBe(64);
    expect(Array.from(frameOfInputReport(view([1, 2, 3]), 64))).toEqual([1, 2, 3]);
  });
});
