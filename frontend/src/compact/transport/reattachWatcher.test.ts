import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeNative } from '@/compact/native/fakeRegistry';
import type { NativeUsbSerialDevice } from '@/compact/native/plugins';
import { REATTACH_POLL_MS, ReattachWatcher } from './reattachWatcher';

const IDS = {
  application: { vendorId: 0x1d50, productId: 0x94 },
  bootloader: { vendorId: 0x1fc9, productId: 0x94 },
};
const amp = (deviceId: number, extra: Partial<NativeUsbSerialDevice> = {}): NativeUsbSerialDevice => ({
  deviceId,
  ...IDS.application,
  serial: 'S1',
  driver: 'cdc',
  hasPermission: true,
  ...extra,
});

function setup(options: { last?: boolean; auto?: boolean } = {}) {
  const native = createFakeNative('android');
  const handed: [number, string][] = [];
  const changed = vi.fn();
  const watcher = new ReattachWatcher({
    native: () => native.registry,
    mayPoll: () => true,
    lastIdentity: () => (options.last ? { vendorId: 0x1d50, productId: 0x94, serial: 'S1' } : null),
    autoConnect: () => !!options.auto,
    identities: IDS,
    hand: (d, reason) => handed.push([d.deviceId, reason]),
    changed,
    log: { log: () => undefined },
  });
  return { native, handed, changed, watcher };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('USB re-attach watcher', () => {
  it('only records the first list, then hands over the amplifier of the last session when it comes back', async () => {
    const s = setup({ last: true });
    s.native.usbDevices = [amp(1)];
    s.watcher.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(s.handed).toEqual([]);
    s.native.usbDevices = [];
    await vi.advanceTimersByTimeAsync(REATTACH_POLL_MS);
    s.native.usbDevices = [amp(5)];
    await vi.advanceTimersByTimeAsync(REATTACH_POLL_MS);
    expect(s.handed).toEqual([[5, 'last-session']]);
    expect(s.changed).toHaveBeenCalledTimes(2);
    s.watcher.stop();
  });

  it('skips recovery-mode devices and other devices without auto-connect; asks permission on the second round', async () => {
    const s = setup({ auto: true });
    s.watcher.start();
    await vi.advanceTimersByTimeAsync(0);
    s.native.usbDevices = [
      amp(2, { ...IDS.bootloader }),
      amp(3, { vendorId: 0x0403, productId: 0x6001 }),
      amp(4, { hasPermission: false }),
    ];
    await vi.advanceTimersByTimeAsync(REATTACH_POLL_MS);
    expect(s.handed).toEqual([]);
    expect(s.native.calls).not.toContain('ZunoUsbSerial.requestPermission');
    await vi.advanceTimersByTimeAsync(REATTACH_POLL_MS);
    expect(s.native.calls).toContain('ZunoUsbSerial.requestPermission');
    expect(s.handed).toEqual([[4, 'auto']]);
    s.watcher.stop();
  });

  it('does nothing outside the Android shell', async () => {
    const s = setup({ auto: true });
    s.native.registry.platform = 'web';
    s.watcher.start();
    await vi.advanceTimersByTimeAsync(REATTACH_POLL_MS * 3);
    expect(s.native.calls).toEqual([]);
  });
});
