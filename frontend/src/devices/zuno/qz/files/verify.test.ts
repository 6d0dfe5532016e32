import { describe, expect, it } from 'vitest';
import golden from './fixtures/golden.json';
import type { BackupFile } from './backupFile';
import {
  BACKUP_VERIFY_MAX_DIFFS,
  CLIPPING_NOTE,
  backupAsRestoredOn,
  compareBackupAgainstDevice,
  describeBackupVerifyDiff,
  diffBackupsForIntegrity,
  genericBackupPath,
  summarizeBackupVerifyReport,
} from './verify';

const base = (): BackupFile => JSON.parse(golden.backup.fileText) as BackupFile;
const clone = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T;
const now = () => new Date('2026-02-03T04:05:06.000Z');

function withOutputs(n: number): BackupFile {
  const doc = base();
  const out = doc.presets[1].preset!.outputs[0];
  doc.presets[1].preset!.outputs = Array.from({ length: n }, () => clone(out));
  return doc;
}

describe('backup verification report', () => {
  it('a backup compared with itself matches completely', () => {
    const r = compareBackupAgainstDevice(base(), base(), { now });
    expect(r).toMatchObject({
      ok: true,
      mismatches: [],
      info: [],
      mismatchCount: 0,
      truncated: false,
      verifiedAt: '2026-02-03T04:05:06.000Z',
    });
    expect(r.summary).toEqual({
      presetsChecked: 1,
      presetsMatched: 1,
      globalsMatched: true,
      slotsWithMismatch: [],
      otherDevice: null,
    });
    expect(summarizeBackupVerifyReport(r)).toBe('verified: 1 preset + global settings match the backup');
  });

  it('a device with 8 outputs against a backup with 12: the length is info, the first 8 are compared', () => {
    const device = withOutputs(8);
    device.presets[1].preset!.outputs[7].delay = 1;
    const r = compareBackupAgainstDevice(withOutputs(12), device);
    expect(r.info).toEqual([
      { path: 'presets[1].preset.outputs.length', expected: 12, actual: 8, severity: 'info', note: CLIPPING_NOTE },
    ]);
    expect(r.mismatches.map((m) => m.path)).toEqual(['presets[1].preset.outputs[7].delay']);
    expect(r.summary).toMatchObject({ slotsWithMismatch: [1], presetsMatched: 0, globalsMatched: true });
    expect(summarizeBackupVerifyReport(r)).toBe('1 mismatch(es) in preset 2');
  });

  it('a restore onto another amplifier reports serial and A2B role as info', () => {
    const backup = base();
    backup.global.a2bRole = 'master';
    const device = clone(backup);
    device.serialNumber = '9999';
    device.global.a2bRole = 'standalone';
    device.global.masterVolume = -30;
    const r = compareBackupAgainstDevice(backup, device);
    expect(r.ok).toBe(true);
    expect(r.info.map((e) => [e.path, e.severity])).toEqual([
      ['global.a2bRole', 'info'],
      ['global.masterVolume', 'info'],
      ['serialNumber', 'info'],
    ]);
    // Only the master volume is a runtime value; serial and A2B role are not counted as such.
    expect(summarizeBackupVerifyReport(r)).toBe(
      'verified: 1 preset + global settings match the backup; backup from another amp (serial 1234 → 9999); 1 runtime value(s) differ (expected)',
    );
  });

  it('cuts a shown value of 60 characters to 45 and an ellipsis', () => {
    const long = 'x'.repeat(58);
    const line = describeBackupVerifyDiff({ path: 'a', expected: long, severity: 'mismatch' });
    expect(line).toBe(`a: backup "${'x'.repeat(44)}… → device (absent)`);
  });

  it('stores 200 of 250 mismatches, counts all and says it is truncated', () => {
    const backup = base();
    backup.presets[1].preset!.routing = [Array.from({ length: 250 }, () => 1)];
    const device = clone(backup);
    device.presets[1].preset!.routing = [Array.from({ length: 250 }, () => 0)];
    const r = compareBackupAgainstDevice(backup, device);
    expect([r.mismatches.length, r.mismatchCount, r.truncated]).toEqual([BACKUP_VERIFY_MAX_DIFFS, 250, true]);
    expect(summarizeBackupVerifyReport(r)).toBe('250 mismatch(es) in preset 2');
  });

  it('ignores delay groups and input filters, and global mismatches name the global settings', () => {
    const device = base();
    device.presets[1].preset!.outputs[0].delayGroup = 4;
    device.presets[1].preset!.inputs[0].hpf.freq = 99;
    device.global.digitalForce = 3;
    const r = compareBackupAgainstDevice(base(), device);
    expect(r.mismatches.map((m) => m.path)).toEqual(['global.digitalForce']);
    expect(summarizeBackupVerifyReport(r)).toBe('1 mismatch(es) in global settings');
  });

  it('splits parallel pairs the target cannot run, and copies nothing when nothing changes', () => {
    const doc = withOutputs(4);
    const outs = doc.presets[1].preset!.outputs;
    outs[0].bridged = 1;
    outs[1].bridged = 2;
    outs[2].bridged = 1;
    outs[3].bridged = 1;
    const adjusted = backupAsRestoredOn(doc, { bridgeable: true, bridgePairs: [0] });
    expect(adjusted.presets[1].preset!.outputs.map((o) => [o.bridged, o.speakerType])).toEqual([
      [1, 1],
      [2, 1],
      [0, 1],
      [0, 1],
    ]);
    const none = backupAsRestoredOn(doc, { bridgeable: false, bridgePairs: [] }).presets[1].preset!.outputs;
    expect(none.map((o) => [o.bridged, o.speakerType, o.delayGroup])).toEqual([
      [0, 1, 2],
      [0, 0, 0],
      [0, 1, 2],
      [0, 1, 2],
    ]);
    const plain = base();
    expect(backupAsRestoredOn(plain, { bridgeable: false, bridgePairs: [] })).toBe(plain);
  });

  it('diffs two documents with a limit and generic paths', () => {
    const b = base();
    b.global.masterVolume = 1;
    b.firmwareVersion = 'x';
    expect(diffBackupsForIntegrity(base(), b, 1)).toEqual([
      { path: 'firmwareVersion', expected: '26.9.3', actual: 'x' },
    ]);
    expect(diffBackupsForIntegrity(base(), b)).toHaveLength(2);
    expect(genericBackupPath('presets[12].preset.outputs[3].hpf')).toBe('presets[].preset.outputs[].hpf');
  });
});
