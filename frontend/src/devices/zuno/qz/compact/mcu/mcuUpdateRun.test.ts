/**
 * The compact firmware update against a simulated amplifier on the phone's
 * USB port: the native USB list and its permission come from the fake
 * plug-in registry, the port bytes from the simulated amplifier that
 * re-enumerates between its firmware and its bootloader.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeNative, installNativeRegistry, type FakeNative } from '@/compact';
import type { ConnectionService } from '@/platform';
import type { RunRecordDocument } from '@/firmware';
import { SimulatedQzUsb } from '@/devices/zuno/qz/sim/simUsb';
import { qzTestImage } from '@/firmware/testing/images';
import { FAST_PHONE_TIMING, phoneUsbRig } from './phoneUsbRig';
import { seededRandom } from '@/devices/zuno/qz/testing/rig';
import { HOST_CLIENT_BLE, HOST_CLIENT_USB } from '@/devices/zuno/qz/protocol/constants';
import {
  createAppStorageRecordWriter,
  createFirmwareLink,
  createPendingBackupStore,
  PENDING_BACKUP_KEY,
  type PendingBackup,
} from './mcuUpdateLogic';
import { restoreSavedBackup, runMcuUpdate, type McuPhase, type McuQuestions, type McuRunDeps } from './mcuUpdateRun';

const FAST = FAST_PHONE_TIMING;

const testImage = () => qzTestImage(5000);

interface Harness {
  usb: SimulatedQzUsb;
  fake: FakeNative;
  link: ConnectionService;
  abort: { flag: boolean };
  phases: McuPhase[];
  statuses: string[];
  asked: string[];
  questions: McuQuestions;
  permitted: Set<number>;
  deps(overrides?: Partial<McuRunDeps>): McuRunDeps;
  onPhase: ((phase: McuPhase) => void) | null;
  onProgress: ((fraction: number) => void) | null;
  used: Set<string>;
}

let h: Harness;

function harness(): Harness {
  const usb = new SimulatedQzUsb({ random: seededRandom(7), rebootMs: 40 });
  const fake = createFakeNative('android');
  installNativeRegistry(fake.registry);
  const { service: platformSerial, permitted } = phoneUsbRig(usb, fake);
  const asked: string[] = [];
  const self: Harness = {
    usb,
    fake,
    link: createFirmwareLink(platformSerial),
    abort: { flag: false },
    phases: [],
    statuses: [],
    asked,
    permitted,
    used: new Set(),
    onPhase: null,
    onProgress: null,
    questions: {
      unsavedPresets: async () => (asked.push('unsaved'), true),
      replaceBackup: async () => (asked.push('replace'), 'replace'),
      unrestoredBackup: async () => (asked.push('unrestored'), 'current'),
      proceedWithoutBackup: async () => (asked.push('withoutBackup'), false),
      restoreToOtherAmp: async () => (asked.push('otherAmp'), false),
    },
    deps: (overrides = {}) => ({
      link: self.link,
      store: createPendingBackupStore(),
      recordWriter: (name, json) => createAppStorageRecordWriter().write(name, json),
      closeConnection: async () => void fake.calls.push('closeConnection'),
      knownPeerHosts: () => [],
      questions: self.questions,
      ui: {
        phase: (phase, status) => {
          self.phases.push(phase);
          self.statuses.push(status.key);
          self.onPhase?.(phase);
        },
        progress: (f) => self.onProgress?.(f),
        installedVersion: () => undefined,
      },
      isAborted: () => self.abort.flag,
      usedThisSession: self.used,
      appVersion: '26.10.2',
      timing: FAST,
      sleep: (ms) => new Promise((r) => setTimeout(r, ms / 100)),
      log: { info: () => undefined, warn: () => undefined },
      ...overrides,
    }),
  };
  return self;
}

beforeEach(() => {
  for (const level of ['info', 'warn', 'log', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => {});
  h = harness();
  h.usb.device.slots[0].name = [0x54, 0x55, 0x4e, 0x45, 0, 0, 0, 0];
  h.usb.device.slots[0].outputAttenuation[2] = 77;
});

afterEach(() => {
  h.usb.dispose();
  installNativeRegistry();
  vi.restoreAllMocks();
});

const settings = () => ({
  name: h.usb.device.slots[0].name.slice(),
  level: h.usb.device.slots[0].outputAttenuation[2],
});
const update = (deps = h.deps(), withBackup = true) =>
  runMcuUpdate(deps, { firmware: testImage(), bootloader: null, withBackup, expectedVersion: '26.10.0' });
const pending = (): PendingBackup | null => {
  const raw = h.fake.preferences.get(PENDING_BACKUP_KEY);
  return raw ? (JSON.parse(raw) as PendingBackup) : null;
};
const lastRecord = (): RunRecordDocument => {
  const list = JSON.parse(h.fake.preferences.get('qz.firmwareRunRecords') ?? '[]') as Array<{ json: string }>;
  return JSON.parse(list[0].json) as RunRecordDocument;
};
async function listed() {
  for (let i = 0; i < 100; i++) {
    const devices = await h.usb.listDevices();
    if (devices.length > 0) return devices;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error('the simulated amplifier did not come back');
}
const serialOfAmp = () => String(h.usb.device.global.serialNumber);

describe('compact firmware update on the simulated amplifier', () => {
  it('asks for the USB permission, backs up into app storage, flashes, restores, verifies and clears the kept backup', async () => {
    const before = settings();
    const out = await update();
    expect(out.page).toBe('success');
    expect(out.outcome).toBe('success');
    expect(out.text?.key).toBe('mobile.mcu.success');
    expect(out.notes.map((n) => n.key)).toEqual(['mobile.mcu.returnHint']);
    expect(settings()).toEqual(before);
    expect(h.usb.device.config.firmware).toBe('26.10.0');
    expect(h.fake.calls).toContain('ZunoUsbSerial.requestPermission');
    expect(h.asked).toEqual(['unsaved']);
    expect(pending()).toBeNull();
    const record = lastRecord();
    expect(record).toMatchObject({ kind: 'update', outcome: 'success', appVersion: '26.10.2', backupSource: 'read' });
    expect(record.backupPath).toBe('app-storage/qz.pendingFirmwareBackup');
    expect(h.phases).toEqual(
      expect.arrayContaining([
        'connecting',
        'backing_up',
        'entering_bootloader',
        'flashing_fw',
        'restoring',
        'verifying',
      ]),
    );
    expect(h.statuses).toContain('mobile.mcu.checkingPeers');
    // The compact connection let go before the run and again on success.
    expect(h.fake.calls.filter((c) => c === 'closeConnection')).toHaveLength(2);
  }, 60000);

  it('a refused USB permission: the backup fails with its text, and flashing without backup cannot open the port', async () => {
    h.fake.grantOnRequest = false;
    const messages: string[] = [];
    h.questions.proceedWithoutBackup = async (message) => (messages.push(message), false);
    const declined = await update();
    expect(declined.page).toBe('idle');
    expect(messages).toEqual([
      "Android did not allow access to the amp's USB port. Allow the USB permission when Android asks, then try again.",
    ]);
    h.questions.proceedWithoutBackup = async () => true;
    const out = await update();
    expect(out.page).toBe('error');
    expect(out.text?.key).toBe('mobile.mcu.usbPermissionDenied');
    expect(h.usb.flashed).toHaveLength(0);
    expect(h.usb.events).not.toContain('magic');
    expect(pending()).toBeNull();
    expect(lastRecord().outcome).toBe('error');
  }, 60000);

  // The page's flag is set when the run reaches a phase; mid-transfer on the first progress of the image.
  it.each<[McuPhase, 'idle' | 'error', string | null, boolean | null, string[]]>([
    ['connecting', 'idle', null, null, []],
    ['backing_up', 'idle', null, null, []],
    ['entering_bootloader', 'idle', null, false, ['mobile.mcu.cancelledInBootloader']],
    ['flashing_fw', 'error', 'mobile.mcu.cancelledMidFlash', true, []],
    ['waiting_reboot', 'error', 'mobile.mcu.cancelledAfterFlash', true, []],
    ['restoring', 'error', 'mobile.mcu.cancelledAfterFlash', true, []],
    ['verifying', 'error', 'mobile.mcu.cancelledAfterFlash', true, []],
  ])(
    'a cancel in %s',
    async (phase, page, key, erased, notes) => {
      if (phase === 'flashing_fw') {
        h.onProgress = (f) => {
          if (h.phases.at(-1) === 'flashing_fw' && f > 0 && f < 1) h.abort.flag = true;
        };
      } else {
        h.onPhase = (p) => {
          if (p === phase) h.abort.flag = true;
        };
      }
      const out = await update();
      expect(out.page).toBe(page);
      expect(out.text?.key ?? null).toBe(key);
      expect(out.notes.map((n) => n.key)).toEqual(notes);
      expect(pending()?.ampErased ?? null).toBe(erased);
      expect(['aborted', 'cancelled']).toContain(lastRecord().outcome);
      // A cancel before the transfer leaves the amplifier's firmware in place.
      if (page === 'idle') expect(h.usb.flashed).toHaveLength(0);
    },
    60000,
  );

  it('a transfer that breaks keeps the backup; a recovery flash and RESTORE SAVED BACKUP bring the settings back', async () => {
    const before = settings();
    h.usb.faults = { hangUpAfterBlocks: 2 };
    const failed = await update();
    expect(failed.page).toBe('error');
    expect(failed.failurePhase).toBe('transfer');
    expect(failed.text?.key).toBe('mobile.mcu.flashInterrupted');
    expect(failed.notes[0].key).toBe('app.mobile.mcu.result.backupStaysNote');
    expect(pending()).toMatchObject({ ampErased: true, serialNumber: serialOfAmp() });

    // The app restarts: the amplifier waits in its bootloader, START UPDATE flashes without backup.
    h.usb.faults = {};
    expect((await listed())[0].vid).toBe(0x1fc9);
    h.used.clear();
    const recovery = await update();
    expect(recovery.outcome).toBe('success-restore-pending');
    expect(recovery.notes.map((n) => n.key)).toContain('app.mobile.mcu.result.restorePending');
    expect(lastRecord().kind).toBe('recovery');
    expect(pending()).not.toBeNull();

    const restored = await restoreSavedBackup(h.deps());
    expect(restored.page).toBe('success');
    expect(restored.text?.key).toBe('app.mobile.mcu.saved.restored');
    expect(settings()).toEqual(before);
    expect(pending()).toBeNull();
    expect(lastRecord()).toMatchObject({ kind: 'retry-restore', outcome: 'success' });
  }, 90000);

  it('after an erasing update the next update asks which settings come back; SAVED BACKUP restores the kept copy', async () => {
    const before = settings();
    h.usb.faults = { hangUpAfterBlocks: 2 };
    await update();
    h.usb.faults = {};
    await listed();
    expect((await update()).outcome).toBe('success-restore-pending');
    // The amplifier now holds default settings; a new page session asks.
    h.used.clear();
    const answers: object[] = [];
    h.questions.unrestoredBackup = async (values) => (answers.push(values), 'saved');
    const out = await update();
    expect(out.outcome).toBe('success');
    expect(answers).toEqual([expect.objectContaining({ serial: serialOfAmp(), ampErased: true })]);
    expect(lastRecord().backupSource).toBe('kept');
    expect(settings()).toEqual(before);
    expect(pending()).toBeNull();
  }, 90000);

  it('waits for a Bluetooth tuner to leave, and refuses while one stays', async () => {
    h.usb.device.setHostClients(HOST_CLIENT_USB | HOST_CLIENT_BLE);
    let now = 0;
    let polls = 0;
    const deps = h.deps({
      now: () => now,
      sleep: async (ms) => {
        now += ms;
        if (++polls === 3) h.usb.device.setHostClients(HOST_CLIENT_USB);
        await new Promise((r) => setTimeout(r, 1));
      },
    });
    expect((await update(deps)).outcome).toBe('success');
    expect(polls).toBe(3);

    h.usb.device.setHostClients(HOST_CLIENT_USB | HOST_CLIENT_BLE);
    const flashed = h.usb.flashed.length;
    now = 0;
    polls = -100;
    const refused = await update(deps);
    expect(refused).toMatchObject({ page: 'error', outcome: 'peer-host' });
    expect(refused.text).toEqual({ key: 'mobile.mcu.lockPeerHost', params: { hosts: 'Bluetooth' } });
    expect(now).toBeGreaterThanOrEqual(12_000);
    expect(h.usb.flashed).toHaveLength(flashed);
    expect(lastRecord().outcome).toBe('peer-host');
    // A tuner the engine already knows of blocks before anything is opened.
    const known = await update(h.deps({ knownPeerHosts: () => ['Bluetooth'] }));
    expect(known.outcome).toBe('peer-host');
  }, 90000);

  it('chooses between the kept and a fresh backup as the questions answer', async () => {
    const store = createPendingBackupStore();
    const ofAmp = (serial: string, ampErased: boolean) =>
      store.put({
        json: JSON.stringify({ serialNumber: serial, slots: [] }),
        savedAt: '2026-12-01T10:00:00.000Z',
        serialNumber: serial,
        ampErased,
      });
    // Another amplifier's backup: REPLACE is asked; CANCEL leaves it as it was.
    await ofAmp('99999', true);
    h.questions.replaceBackup = async () => (h.asked.push('replace'), 'cancel');
    const cancelled = await update();
    expect(cancelled.page).toBe('idle');
    expect(h.asked).toContain('replace');
    expect(pending()?.serialNumber).toBe('99999');
    expect(h.usb.flashed).toHaveLength(0);

    // This amplifier's backup from an update that never started its transfer: replaced without a question.
    h.asked.length = 0;
    await ofAmp(serialOfAmp(), false);
    expect((await update()).outcome).toBe('success');
    expect(h.asked).toEqual(['unsaved']);
    expect(lastRecord().backupSource).toBe('read');
  }, 90000);

  it('RESTORE SAVED BACKUP into another amplifier asks first and keeps the backup for its own amp', async () => {
    const store = createPendingBackupStore();
    let taken = '';
    const capture = {
      ...store,
      save: (json: string, at: Date, erased: boolean) => ((taken = json), store.save(json, at, erased)),
    };
    expect((await update(h.deps({ store: capture }))).page).toBe('success');
    // The backup is kept, but another amplifier of the same model is on the cable now.
    const own = serialOfAmp();
    await store.put({ json: taken, savedAt: '2026-12-02T10:00:00.000Z', serialNumber: own, ampErased: true });
    h.usb.device.global.serialNumber = 424242;
    h.usb.device.config.serial = '424242';
    const declined = await restoreSavedBackup(h.deps());
    expect(declined).toMatchObject({ page: 'error', outcome: 'restore-declined' });
    expect(declined.text?.key).toBe('mobile.mcu.identityDeclined');
    expect(h.asked).toContain('otherAmp');
    h.questions.restoreToOtherAmp = async () => true;
    const anyway = await restoreSavedBackup(h.deps());
    expect(anyway.message).toBe('');
    expect(anyway.page).toBe('success');
    expect(anyway.notes).toContainEqual({ key: 'mobile.mcu.savedBackupKeptOtherAmp', params: { serial: own } });
    expect(pending()?.serialNumber).toBe(own);
  }, 90000);
});
