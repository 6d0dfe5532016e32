/**
 * The QZ update run against a simulated amplifier on USB that re-enumerates
 * between firmware and bootloader: the whole run, and an interruption at
 * every stage, each ending in a state that a recovery flash and a restore of
 * the kept backup bring back.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { simulatedFlashTiming, SimulatedQzUsb, type SimUsbFaults } from '@/devices/zuno/qz/sim/simUsb';
import { seededRandom } from '@/devices/zuno/qz/testing/rig';
import { FirmwareRunRecord, type RunRecordDocument, NO_KEPT_BACKUP, type KeptBackup } from '@/firmware';
import { QZ_FLASH_TIMING, type QzFlashContext } from './flashSteps';
import { retryRestore, runQzUpdate, type UpdateOutcome } from './updateRun';

const FAST = simulatedFlashTiming(QZ_FLASH_TIMING);

/** A generated image with a valid vector table: 5 blocks of XMODEM-1K. */
function testImage(length = 5000): Uint8Array {
  const image = Uint8Array.from({ length }, (_, i) => (i * 13 + 7) & 0xff);
  new DataView(image.buffer).setUint32(0, 0x20001000, true);
  new DataView(image.buffer).setUint32(4, 0x4001, true);
  return image;
}

interface Harness {
  usb: SimulatedQzUsb;
  files: Map<string, string>;
  records: RunRecordDocument[];
  abort: { flag: boolean };
  phases: string[];
  context(): QzFlashContext;
}

let h: Harness;

beforeEach(() => {
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'debug').mockImplementation(() => undefined);
  const usb = new SimulatedQzUsb({ random: seededRandom(5), rebootMs: 40 });
  const files = new Map<string, string>();
  const records: RunRecordDocument[] = [];
  const abort = { flag: false };
  const phases: string[] = [];
  h = {
    usb,
    files,
    records,
    abort,
    phases,
    context: () => {
      const record = new FirmwareRunRecord('update', {
        writer: async (name, json) => {
          records.push(JSON.parse(json) as RunRecordDocument);
          return `/data/firmware-backups/${name}`;
        },
      });
      return {
        service: usb,
        record,
        isAborted: () => abort.flag,
        ui: {
          phase: (p) => phases.push(p),
          progress: () => undefined,
          installedVersion: () => undefined,
          warning: () => undefined,
        },
        timing: FAST,
        log: { info: () => undefined, warn: () => undefined },
        expectedVersion: '26.10.0',
        flags: { transferStarted: false, transferCompleted: false, stuckInBootloader: false },
      };
    },
  };
  // Settings the update must carry over: a preset name and an output level.
  usb.device.slots[0].name = [0x54, 0x55, 0x4e, 0x45, 0, 0, 0, 0];
  usb.device.slots[0].outputAttenuation[2] = 77;
});

afterEach(() => {
  h.usb.dispose();
  vi.restoreAllMocks();
});

function update(
  ctx: QzFlashContext,
  carried: KeptBackup = NO_KEPT_BACKUP,
  recovery = false,
  skipBackupRestore = false,
): Promise<UpdateOutcome> {
  return runQzUpdate(ctx, {
    firmware: testImage(),
    bootloader: null,
    skipBackupRestore,
    recovery,
    carried,
    archive: async (json) => {
      h.usb.events.push('archived');
      const path = `/data/firmware-backups/backup-${h.files.size}.vuvuzo1`;
      h.files.set(path, json);
      return path;
    },
    confirmProceedWithoutBackup: async () => false,
  });
}

/** The device list once the amplifier is back on the bus. */
async function listed() {
  for (let i = 0; i < 100; i++) {
    const devices = await h.usb.listDevices();
    if (devices.length > 0) return devices as Array<{ vid?: number }>;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error('the simulated amplifier did not come back');
}

const settingsOf = (usb: SimulatedQzUsb) => ({
  name: usb.device.slots[0].name.slice(),
  level: usb.device.slots[0].outputAttenuation[2],
});

describe('QZ update run against the simulated amplifier', () => {
  it('backs up to disk, flashes, restores and verifies, and records every phase', async () => {
    const before = settingsOf(h.usb);
    const result = await update(h.context());
    expect(result.outcome).toBe('success');
    expect(result.result?.verification?.ok).toBe(true);
    expect(h.usb.device.config.firmware).toBe('26.10.0');
    expect(settingsOf(h.usb)).toEqual(before);
    expect(h.usb.flashed[0].subarray(0, 5000)).toEqual(testImage());
    // The backup was on disk before the amplifier was told to leave its firmware.
    expect(h.usb.events.indexOf('archived')).toBeLessThan(h.usb.events.indexOf('magic'));
    const last = h.records.at(-1)!;
    expect(last.outcome).toBe('success');
    expect(last.transfer).toEqual({ lastAckedBlock: 5, blockCount: 5 });
    expect(last.firmwareVersion).toBe('26.10.0');
    expect(last.phases.map((p) => p.phase)).toEqual([
      'start',
      'backup',
      'archive',
      'bootloader-entry',
      'transfer',
      'reboot',
      'restore',
      'reboot',
      'verify',
    ]);
    expect(last.ports.filter((p) => p.action === 'connect').map((p) => p.vid)).toContain(0x1fc9);
  }, 60000);

  it.each<[string, SimUsbFaults, string, string]>([
    ['the bootloader never shows up', { ignoreMagic: true }, 'pre-flash', 'did not enter bootloader mode'],
    ['the device goes silent mid-transfer', { silentOnBlock: 3 }, 'transfer', 'stopped after 2 of 5 blocks'],
    ['a chunk is refused four times', { nakBlock: { block: 2, times: 4 } }, 'transfer', 'failed after 3 retries'],
    ['the device cancels', { cancelOnBlock: 4 }, 'transfer', 'Transfer cancelled by device'],
    ['the link is lost after block 2', { hangUpAfterBlocks: 2 }, 'transfer', 'stopped after 2 of 5 blocks'],
  ])(
    '%s: the run ends recoverable and the kept backup restores the settings',
    async (_name, faults, phase, text) => {
      const before = settingsOf(h.usb);
      h.usb.faults = { ...faults };
      const failed = await update(h.context());
      expect(failed.page).toBe('error');
      expect(failed.failurePhase).toBe(phase);
      expect(failed.message).toContain(text);
      expect(h.records.at(-1)!.outcome).toBe('error');
      expect(h.records.at(-1)!.failurePhase).toBe(phase);
      // The backup is on disk, unchanged, and kept for the next run.
      const path = failed.kept.archivePath!;
      expect(h.files.get(path)).toBe(failed.kept.json);
      expect(failed.kept.canRetry).toBe(true);

      // Recover: flash again (from the bootloader when the transfer had started) and restore the kept backup.
      h.usb.faults = {};
      const recovery = (await listed())[0].vid === 0x1fc9;
      expect(recovery).toBe(phase === 'transfer');
      // Any failure before a completed transfer may leave the amplifier in its bootloader.
      expect(failed.followsRecovery).toBe(true);
      const again = await update(h.context(), failed.kept, recovery);
      expect(again.page).toBe('success');
      if (recovery) {
        expect(again.outcome).toBe('success-restore-pending');
        const restored = await retryRestore(h.context(), again.kept);
        expect(restored.outcome).toBe('success');
      } else {
        expect(again.outcome).toBe('success');
        expect(h.records.at(-1)!.backupSource).toBe('kept');
      }
      expect(settingsOf(h.usb)).toEqual(before);
      expect(h.usb.device.config.firmware).toBe('26.10.0');
    },
    90000,
  );

  it('reopens the bootloader port when the link drops before the first block', async () => {
    h.usb.faults = { hangUpBeforeFirstAck: 2 };
    const result = await update(h.context());
    expect(result.outcome).toBe('success');
    const bootloaderOpens = h.records.at(-1)!.ports.filter((p) => p.action === 'connect' && p.vid === 0x1fc9);
    expect(bootloaderOpens).toHaveLength(3);
  }, 60000);

  it('a cancel during the transfer leaves recovery mode with the backup kept', async () => {
    const ctx = h.context();
    ctx.ui.progress = (fraction) => {
      if (ctx.flags.transferStarted && fraction > 0 && fraction < 1) h.abort.flag = true;
    };
    const result = await update(ctx);
    expect(result.key).toBe('firmware.cancelledMidFlash');
    expect(result.failurePhase).toBe('cancelled');
    expect(result.followsRecovery).toBe(true);
    expect(result.kept.json).toBeTruthy();
    expect((await listed())[0].vid).toBe(0x1fc9);
    expect(h.records.at(-1)!.transfer).toEqual({ lastAckedBlock: 1, blockCount: 5 });
  }, 60000);

  it('an amplifier that stays in its bootloader ends restore-failed in the boot phase', async () => {
    h.usb.faults = { stayInBootloader: true };
    const result = await update(h.context());
    expect(result.outcome).toBe('restore-failed');
    expect(result.failurePhase).toBe('boot');
    expect(result.message).toContain('still in bootloader mode');
    expect(result.followsRecovery).toBe(true);
  }, 90000);

  it('never restores a backup into another amplifier', async () => {
    const first = await update(h.context());
    expect(first.outcome).toBe('success');
    const foreign = JSON.stringify({ ...JSON.parse(h.files.values().next().value!), serialNumber: '999' });
    const result = await retryRestore(h.context(), { json: foreign, archivePath: '/x', canRetry: true });
    expect(result.outcome).toBe('restore-failed');
    expect(result.message).toContain('is not the amp of the backup (serial 999)');
  }, 60000);

  it('a link drop during the restore is retried once', async () => {
    const before = settingsOf(h.usb);
    const ctx = h.context();
    const original = ctx.ui.phase;
    let armed = false;
    ctx.ui.phase = (p, s, params) => {
      if (p === 'restoring' && !armed) {
        armed = true;
        h.usb.faults.dropAfterWrites = 25;
      }
      original(p, s, params);
    };
    const result = await update(ctx);
    expect(h.usb.events).toContain('link-dropped');
    expect(result.outcome).toBe('success');
    expect(settingsOf(h.usb)).toEqual(before);
  }, 90000);

  it('writes a reused kept backup again instead of naming the earlier file', async () => {
    h.usb.faults = { ignoreMagic: true };
    const failed = await update(h.context());
    expect(failed.failurePhase).toBe('pre-flash');
    const earlier = failed.kept.archivePath!;
    h.files.delete(earlier); // the earlier file is gone meanwhile
    h.usb.faults = {};
    const again = await update(h.context(), failed.kept);
    expect(again.outcome).toBe('success');
    const record = h.records.at(-1)!;
    expect(record.backupSource).toBe('kept');
    // Written again: the file the record names is there.
    expect(h.usb.events.filter((e) => e === 'archived')).toHaveLength(2);
    expect(h.files.get(record.backupPath!)).toBe(failed.kept.json);
  }, 90000);

  it('a recovery flash that another amplifier answers after is no success', async () => {
    h.usb.faults = { silentOnBlock: 3 };
    const failed = await update(h.context());
    expect(failed.failurePhase).toBe('transfer');
    h.usb.faults = {};
    expect((await listed())[0].vid).toBe(0x1fc9);
    // The kept backup names the amplifier of the interrupted run; another one comes back.
    const other = JSON.stringify({ ...JSON.parse(failed.kept.json!), serialNumber: '999' });
    const result = await update(h.context(), { ...failed.kept, json: other }, true);
    expect(result.page).toBe('error');
    expect(result.key).toBe('app.firmware.boot.otherAmp');
    expect(result.params).toMatchObject({ expected: '999' });
    expect(result.outcome).toBe('boot-failed');
    expect(h.records.at(-1)!.outcome).toBe('boot-failed');
  }, 90000);

  it.each([
    ['the same amplifier comes back', false, 'success'],
    ['another amplifier answers after the flash', true, 'boot-failed'],
  ])(
    'a flash without backup of a running amplifier: %s',
    async (_name, swapped, want) => {
      const before = h.usb.device.global.serialNumber;
      if (swapped) {
        // Once the amplifier is in its bootloader, the one that boots afterwards is another.
        const list = h.usb.listDevices.bind(h.usb);
        vi.spyOn(h.usb, 'listDevices').mockImplementation(async () => {
          if (h.usb.mode === 'bootloader') h.usb.device.global.serialNumber = before + 1;
          return list();
        });
      }
      const result = await update(h.context(), NO_KEPT_BACKUP, false, true);
      expect(result.outcome).toBe(want);
      if (swapped) {
        expect(result.key).toBe('app.firmware.boot.otherAmp');
        expect(result.params).toMatchObject({ expected: String(before), found: String(before + 1) });
      }
    },
    90000,
  );
});
