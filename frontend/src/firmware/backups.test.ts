import { afterEach, describe, expect, it, vi } from 'vitest';
import { setHostBridge } from '@/platform/host/current';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import {
  backupProgressStepLabel,
  backupValuePreview,
  firmwareBackupArchiveName,
  writeFirmwareBackup,
  writeFirmwareBackupArchive,
} from './backups';

afterEach(() => setHostBridge(null));

const date = new Date(Date.UTC(2026, 0, 5, 7, 8, 9));

describe('backup archive name', () => {
  it.each([
    ['AB-12 34', 2, 'zuno-fw-backup-AB1234-m2-2026-01-05_07-08-09.vuvuzo1'],
    [4711, '1', 'zuno-fw-backup-4711-m1-2026-01-05_07-08-09.vuvuzo1'],
    [undefined, undefined, 'zuno-fw-backup-unknown-m0-2026-01-05_07-08-09.vuvuzo1'],
    ['--', '../x', 'zuno-fw-backup-unknown-mx-2026-01-05_07-08-09.vuvuzo1'],
    ['Ünïcode', null, 'zuno-fw-backup-ncode-m0-2026-01-05_07-08-09.vuvuzo1'],
  ])('serial %j and model %j', (serial, model, name) => {
    expect(firmwareBackupArchiveName(serial, model, date)).toBe(name);
  });
});

describe('backup writers', () => {
  it('writes nothing outside the desktop shell without a writer', async () => {
    expect(await writeFirmwareBackup('a.vuvuzo1', '{}')).toBeNull();
  });

  it('uses a given writer, else the host command', async () => {
    const writer = vi.fn(async (name: string) => `/data/firmware-backups/${name}`);
    expect(await writeFirmwareBackupArchive('{"x":1}', { serialNumber: 'S1', model: 1, date }, writer)).toBe(
      '/data/firmware-backups/zuno-fw-backup-S1-m1-2026-01-05_07-08-09.vuvuzo1',
    );
    expect(writer).toHaveBeenCalledWith('zuno-fw-backup-S1-m1-2026-01-05_07-08-09.vuvuzo1', '{"x":1}');

    const bridge = new FakeHostBridge('main', {
      fw_backup_write: (args: Record<string, unknown>) => `/p/${String(args.filename)}`,
    });
    setHostBridge(bridge);
    expect(await writeFirmwareBackup('b.vuvuzo1', '{}')).toBe('/p/b.vuvuzo1');
    expect(bridge.callsOf('fw_backup_write')[0].args).toEqual({ filename: 'b.vuvuzo1', json: '{}' });
    bridge.fail('fw_backup_write', 'disk full');
    await expect(writeFirmwareBackup('c.vuvuzo1', '{}')).rejects.toBe('disk full');
  });
});

describe('backup display helpers', () => {
  it.each([
    [undefined, '—'],
    [null, 'null'],
    [12, '12'],
    ['text', '"text"'],
    ['x'.repeat(38), `"${'x'.repeat(38)}"`],
    ['x'.repeat(39), `"${'x'.repeat(36)}…`],
    [() => 1, '() => 1'],
  ])('previews %j', (value, text) => {
    expect(backupValuePreview(value)).toBe(text);
  });

  it('labels a step by its key, else its name', () => {
    const t = (key: string, values?: Record<string, unknown>) => `${key}:${JSON.stringify(values ?? {})}`;
    expect(backupProgressStepLabel(t, { name: 'read-eq', label: 'backup.step.eq', params: { n: 2 } })).toBe(
      'backup.step.eq:{"n":2}',
    );
    expect(backupProgressStepLabel(t, { name: 'read-eq' })).toBe('read-eq');
  });
});
