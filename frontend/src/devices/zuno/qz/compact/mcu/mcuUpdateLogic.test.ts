import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createFakeNative, installNativeRegistry, UsbPermissionDeniedError, type FakeNative } from '@/compact';
import { QZ_USB_BOOTLOADER, QZ_USB_FIRMWARE } from '@/devices/zuno/qz/firmware/flashSteps';
import {
  createAppStorageRecordWriter,
  createPendingBackupStore,
  decideBackup,
  deviceCardKey,
  ensureUsbPermission,
  listFirmwarePorts,
  mcuStartBlocker,
  NO_DEVICE,
  PENDING_BACKUP_KEY,
  readMcuDeviceStatus,
  RUN_RECORDS_KEY,
  USB_PERMISSION_TEXT,
  waitForPeersToLeave,
  type PendingBackup,
} from './mcuUpdateLogic';

let fake: FakeNative;
beforeEach(() => {
  fake = createFakeNative('android');
  installNativeRegistry(fake.registry);
});
afterEach(() => installNativeRegistry());

const usb = (deviceId: number, ids: { vid: number; pid: number }, productName: string, hasPermission = false) => ({
  deviceId,
  vendorId: ids.vid,
  productId: ids.pid,
  productName,
  manufacturer: 'ZUNO',
  driver: 'cdc',
  hasPermission,
});
const backup = (serial: number, model = 2) => JSON.stringify({ serialNumber: serial, deviceModel: model, slots: [] });

describe('the amplifier on the phone’s USB port', () => {
  it('lists the native devices as ports and reads the amplifier’s state from them', async () => {
    fake.usbDevices = [usb(7, QZ_USB_FIRMWARE, 'QZ Grand')];
    expect(await listFirmwarePorts()).toEqual([
      { id: '7', vid: QZ_USB_FIRMWARE.vid, pid: QZ_USB_FIRMWARE.pid, name: 'QZ Grand', product: 'ZUNO' },
    ]);
    const cases: Array<[typeof fake.usbDevices, object, string]> = [
      [[], NO_DEVICE, 'mobile.mcu.noPpAttached'],
      [
        [usb(7, QZ_USB_FIRMWARE, 'QZ Grand')],
        { bootloaderMode: false, deviceFound: true, firmwareDeviceFound: true },
        'mobile.mcu.qzDetected',
      ],
      [
        [usb(8, QZ_USB_BOOTLOADER, 'LPC USB VCOM')],
        { bootloaderMode: true, deviceFound: true, firmwareDeviceFound: false },
        'mobile.mcu.recoveryMode',
      ],
    ];
    for (const [devices, status, card] of cases) {
      fake.usbDevices = devices;
      const read = await readMcuDeviceStatus();
      expect(read).toEqual(status);
      expect(deviceCardKey(read, false)).toBe(card);
    }
    expect(deviceCardKey({ bootloaderMode: true, deviceFound: true, firmwareDeviceFound: false }, true)).toBe(
      'mobile.mcu.recoveryModeBackupKept',
    );
    // A failing list clears all three.
    fake.listError = new Error('USB host gone');
    expect(await readMcuDeviceStatus()).toEqual(NO_DEVICE);
  });

  it('asks for the port permission only when it is missing, and names a refusal', async () => {
    fake.usbDevices = [usb(7, QZ_USB_FIRMWARE, 'QZ Grand', true), usb(9, QZ_USB_FIRMWARE, 'QZ Grand')];
    await ensureUsbPermission('7');
    expect(fake.calls).toEqual(['ZunoUsbSerial.hasPermission']);
    await ensureUsbPermission('9');
    expect(fake.calls.slice(1)).toEqual(['ZunoUsbSerial.hasPermission', 'ZunoUsbSerial.requestPermission']);
    fake.usbDevices.push(usb(10, QZ_USB_FIRMWARE, 'QZ Grand'));
    fake.grantOnRequest = false;
    const refused = ensureUsbPermission('10');
    await expect(refused).rejects.toBeInstanceOf(UsbPermissionDeniedError);
    await expect(refused).rejects.toThrow(USB_PERMISSION_TEXT);
  });

  it('fails with the unavailable plug-in outside the Android shell', async () => {
    installNativeRegistry();
    await expect(listFirmwarePorts()).rejects.toThrow(/ZunoUsbSerial is not available/);
    expect(await readMcuDeviceStatus()).toEqual(NO_DEVICE);
  });
});

describe('START UPDATE’s lock, in the order of its reasons', () => {
  const ready = { bootloaderMode: false, deviceFound: true, firmwareDeviceFound: true };
  const recovery = { bootloaderMode: true, deviceFound: true, firmwareDeviceFound: false };
  const base = {
    running: false,
    downloading: false,
    device: ready,
    hasFirmware: true,
    hasBootloader: false,
    peerHost: false,
  };
  it.each([
    [{}, null],
    [{ running: true, downloading: true, device: NO_DEVICE }, null],
    [{ downloading: true, device: NO_DEVICE }, 'mobile.mcu.lockLoading'],
    [{ device: NO_DEVICE, hasFirmware: false }, 'mobile.mcu.lockNoAmp'],
    [{ hasFirmware: false }, 'mobile.mcu.lockNoFile'],
    [{ peerHost: true }, 'mobile.mcu.peerHostBlocked'],
    [{ device: recovery, hasFirmware: false, hasBootloader: true }, 'mobile.mcu.lockRecoveryFirmware'],
    [{ device: recovery }, null],
  ])('%o → %s', (change, key) => {
    expect(mcuStartBlocker({ ...base, ...change })).toBe(key);
  });
});

describe('the backup kept in the app’s storage', () => {
  it('keeps a backup until it is restored, with the amplifier’s identity and the erase mark', async () => {
    const store = createPendingBackupStore();
    expect(await store.load()).toBeNull();
    const saved = await store.save(backup(1234), new Date('2026-12-18T10:00:00Z'), false);
    expect(saved).toEqual({
      json: backup(1234),
      savedAt: '2026-12-18T10:00:00.000Z',
      serialNumber: '1234',
      model: 2,
      ampErased: false,
    });
    await store.markErased();
    expect((await store.load())?.ampErased).toBe(true);
    // Another page (a restarted app) reads the same entry from the shell's store.
    expect(JSON.parse(fake.preferences.get(PENDING_BACKUP_KEY)!)).toMatchObject({ ampErased: true });
    await store.markRestored();
    expect(await store.load()).toBeNull();
    await store.discard();
    expect(fake.preferences.has(PENDING_BACKUP_KEY)).toBe(false);
    // Unreadable storage counts as none.
    fake.preferences.set(PENDING_BACKUP_KEY, '{broken');
    expect(await store.load()).toBeNull();
  });

  it('says so when the storage refuses the backup', async () => {
    const store = createPendingBackupStore({
      get: async () => ({ value: null }),
      set: async () => {
        throw new Error('quota exceeded');
      },
      remove: async () => undefined,
    });
    await expect(store.save(backup(1), new Date(), true)).rejects.toThrow(
      "The backup could not be saved in the app's storage: quota exceeded",
    );
  });

  it('keeps ten run records, newest first, one per file name', async () => {
    const writer = createAppStorageRecordWriter();
    for (let i = 0; i < 12; i++)
      expect(await writer.write(`run-${i}.json`, `{"n":${i}}`)).toBe(`app-storage/run-${i}.json`);
    await writer.write('run-5.json', '{"n":55}');
    const names = (await writer.list()).map((r) => r.fileName);
    expect(names).toEqual([
      'run-5.json',
      'run-11.json',
      'run-10.json',
      'run-9.json',
      'run-8.json',
      'run-7.json',
      'run-6.json',
      'run-4.json',
      'run-3.json',
      'run-2.json',
    ]);
    expect((await writer.list())[0].json).toBe('{"n":55}');
    expect(JSON.parse(fake.preferences.get(RUN_RECORDS_KEY)!)).toHaveLength(10);
  });
});

describe('kept or fresh backup', () => {
  const kept = (serial: number, ampErased: boolean): PendingBackup => ({
    json: backup(serial),
    savedAt: '2026-12-01T08:00:00.000Z',
    serialNumber: String(serial),
    ampErased,
  });
  it.each([
    ['nothing kept', null, backup(1), false, { use: 'fresh' }],
    ['no fresh backup', kept(1, true), null, false, { use: 'fresh' }],
    ['another amp', kept(1, true), backup(2), false, { ask: 'replace', oldSerial: '1', newSerial: '2' }],
    ['already chosen on this page', kept(1, true), backup(1), true, { use: 'kept' }],
    ['never erased', kept(1, false), backup(1), false, { use: 'fresh' }],
    [
      'erased and never restored',
      kept(1, true),
      backup(1),
      false,
      { ask: 'unrestored', serial: '1', savedAt: '2026-12-01T08:00:00.000Z', ampErased: true },
    ],
  ] as const)('%s', (_name, p, f, used, decision) => {
    expect(decideBackup(p, f, used)).toEqual(decision);
  });
});

describe('waiting for a tuner on Bluetooth to leave', () => {
  const clock = () => {
    let t = 0;
    return { now: () => t, sleep: async (ms: number) => void (t += ms) };
  };
  it('polls every second until the Bluetooth bit clears, at most 12 s', async () => {
    const c = clock();
    const masks = [3, 3, 1];
    const reads: number[] = [];
    const left = await waitForPeersToLeave(3, async () => (reads.push(c.now()), masks.shift() ?? 1), c);
    expect(left).toEqual({ peers: false, cancelled: false });
    expect(reads).toEqual([1000, 2000, 3000]);

    const stays = clock();
    let polls = 0;
    expect(await waitForPeersToLeave(2, async () => (polls++, 2), stays)).toEqual({ peers: true, cancelled: false });
    expect(polls).toBe(12);
    expect(stays.now()).toBe(12000);
  });

  it('takes no peer without the Bluetooth bit or a failing keep-alive, and stops on cancel', async () => {
    let polls = 0;
    expect(await waitForPeersToLeave(1 | 4, async () => (polls++, 2), clock())).toEqual({
      peers: false,
      cancelled: false,
    });
    expect(polls).toBe(0);
    expect(
      await waitForPeersToLeave(
        2,
        async () => {
          throw new Error('keep-alive timeout');
        },
        clock(),
      ),
    ).toEqual({ peers: false, cancelled: false });
    const control = new AbortController();
    const c = clock();
    const cancelled = waitForPeersToLeave(
      2,
      async () => {
        control.abort();
        return 2;
      },
      { ...c, signal: control.signal },
    );
    expect(await cancelled).toEqual({ peers: true, cancelled: true });
  });
});
