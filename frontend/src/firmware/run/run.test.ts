import { describe, expect, it, vi } from 'vitest';
import {
  chooseBackup,
  confirmPlan,
  errorPresentation,
  NOT_STORED_MESSAGE,
  recoveryKeepsBackup,
  retryRestoreButton,
  runFlashWithBackup,
  sameDeviceBackup,
  type RunCallbacks,
  type RunRequest,
} from './runFlash';
import { FirmwareRunRecord } from './runRecord';

type Script = Partial<Record<'backup' | 'archive' | 'flash' | 'restore' | 'verify', 'fail' | 'abort'>> & {
  archiveNull?: boolean;
  proceed?: boolean;
  mismatch?: boolean;
};

function callbacks(script: Script) {
  let aborted = false;
  const calls: string[] = [];
  const step =
    <T>(name: keyof Script, value: T) =>
    async (): Promise<T> => {
      calls.push(name);
      if (script[name] === 'abort') aborted = true;
      if (script[name] === 'fail' || script[name] === 'abort') throw new Error(`${name} failed`);
      return value;
    };
  const cb: RunCallbacks = {
    backup: step('backup', '{"serialNumber":"1"}'),
    archive: async (json) => {
      calls.push('archive');
      if (script.archive === 'fail') throw new Error('disk full');
      return script.archiveNull ? null : `/b/${json.length}`;
    },
    flash: step('flash', undefined),
    restore: step('restore', undefined),
    verify: async () => {
      calls.push('verify');
      if (script.verify === 'fail') throw new Error('read back failed');
      return { ok: !script.mismatch, mismatchCount: script.mismatch ? 2 : 0, infoCount: 0, mismatches: [] };
    },
    confirmProceedWithoutBackup: vi.fn(async () => script.proceed ?? false),
    isAborted: () => aborted,
  };
  return { cb, calls };
}

const FULL: RunRequest = { hasFirmware: true, skipBackupRestore: false };

describe('runFlashWithBackup', () => {
  it.each<[string, RunRequest, Script, string, string[]]>([
    ['a full run', FULL, {}, 'success', ['backup', 'archive', 'flash', 'restore', 'verify']],
    [
      'a bootloader-only run takes no backup',
      { hasFirmware: false, skipBackupRestore: false },
      {},
      'success',
      ['flash'],
    ],
    ['skip goes straight to the flash', { hasFirmware: true, skipBackupRestore: true }, {}, 'success', ['flash']],
    ['a declined failed backup cancels', FULL, { backup: 'fail' }, 'cancelled', ['backup']],
    [
      'an accepted failed backup flashes without restore',
      FULL,
      { backup: 'fail', proceed: true },
      'success',
      ['backup', 'flash'],
    ],
    ['a backup failing after a cancel ends aborted', FULL, { backup: 'abort' }, 'aborted', ['backup']],
    ['a failed write of the backup asks', FULL, { archive: 'fail' }, 'cancelled', ['backup', 'archive']],
    ['a backup that was not written asks', FULL, { archiveNull: true }, 'cancelled', ['backup', 'archive']],
    ['a failed flash', FULL, { flash: 'fail' }, 'error', ['backup', 'archive', 'flash']],
    ['a failed restore', FULL, { restore: 'fail' }, 'restore-failed', ['backup', 'archive', 'flash', 'restore']],
    [
      'differences after the restore',
      FULL,
      { mismatch: true },
      'restore-mismatch',
      ['backup', 'archive', 'flash', 'restore', 'verify'],
    ],
    [
      'a failing verification still succeeds',
      FULL,
      { verify: 'fail' },
      'success',
      ['backup', 'archive', 'flash', 'restore', 'verify'],
    ],
  ])('%s', async (_name, request, script, status, calls) => {
    const run = callbacks(script);
    const result = await runFlashWithBackup(request, run.cb);
    expect(result.status).toBe(status);
    expect(run.calls).toEqual(calls);
    if (script.archiveNull) expect(run.cb.confirmProceedWithoutBackup).toHaveBeenCalledWith(NOT_STORED_MESSAGE);
    if (script.verify === 'fail') expect(result.verificationError).toBe('read back failed');
    if (status === 'success' && calls.includes('archive')) expect(result.archivePath).toMatch(/^\/b\//);
  });
});

describe('FirmwareRunRecord', () => {
  it('caps phases and ports, keeps the newest entry, and cuts long errors', async () => {
    const writes: string[] = [];
    const record = new FirmwareRunRecord('update', {
      now: () => new Date(Date.UTC(2026, 0, 2, 3, 4, 5)),
      writer: async (name, json) => {
        writes.push(json);
        return `/d/${name}`;
      },
    });
    expect(record.fileName).toBe('zuno-fw-run-2026-01-02_03-04-05.json');
    const phases = ['backup', 'archive', 'transfer', 'reboot'] as const;
    for (let i = 0; i < 40; i++) record.enter(phases[i % 4]);
    record.enter('done');
    for (let i = 0; i < 30; i++) record.port('seen', { id: `p${i}`, vid: 1, pid: 2, product: 'x' });
    record.transfer(-3.5, 4.9);
    record.finish('error', 'transfer', 'e'.repeat(2001));
    const doc = record.snapshot();
    expect(doc.phases).toHaveLength(32);
    expect(doc.phases[31].phase).toBe('done');
    expect(doc.phases[30].phase).toBe(phases[29 % 4]);
    expect(doc.ports).toHaveLength(24);
    expect(doc.ports[23].port).toBe('p29');
    expect(doc.ports[0]).toMatchObject({ name: 'x', vid: 1, pid: 2 });
    expect(doc.transfer).toEqual({ lastAckedBlock: 0, blockCount: 4 });
    expect(doc.error).toHaveLength(2000);
    expect(doc.error!.endsWith('…')).toBe(true);
    expect(await record.persist()).toBe('/d/zuno-fw-run-2026-01-02_03-04-05.json');
    expect(JSON.parse(writes[0])).toEqual(doc);
  });

  it('never fails when the write fails', async () => {
    const warn = vi.fn();
    const record = new FirmwareRunRecord('recovery', { writer: () => Promise.reject(new Error('no')), log: { warn } });
    await expect(record.persist()).resolves.toBeNull();
    expect(warn).toHaveBeenCalledWith('[FW Update] Could not write the run record:', expect.any(Error));
  });
});

describe('rules', () => {
  it.each([
    ['{"serialNumber":"123","deviceModel":2}', '{"serialNumber":123}', true],
    ['{"serialNumber":"123","deviceModel":2}', '{"serialNumber":"123","deviceModel":1}', false],
    ['{"serialNumber":""}', '{"serialNumber":""}', false],
    ['not json', '{"serialNumber":"1"}', false],
  ])('sameDeviceBackup(%s, %s) is %s', (a, b, same) => {
    expect(sameDeviceBackup(a, b)).toBe(same);
    expect(chooseBackup(a, b).usesKept).toBe(same);
  });

  it('a recovery flash shows no installed version and never the no-backup warning', () => {
    expect(confirmPlan('26.9.3', '26.10.0', true, true, true)).toEqual({
      installed: null,
      versions: null,
      downgrade: false,
      withoutBackup: false,
      backupStays: true,
      variant: 'default',
    });
    expect(confirmPlan('26.10.1', '26.10.0', true, false, false)).toMatchObject({
      downgrade: true,
      withoutBackup: true,
      variant: 'danger',
    });
  });

  it('keeps a backup for a recovery flash only after an interrupted run', () => {
    expect(recoveryKeepsBackup(true, false, false, true)).toBe(false);
    expect(recoveryKeepsBackup(true, true, false, true)).toBe(true);
    expect(recoveryKeepsBackup(false, false, false, true)).toBe(true);
    expect(recoveryKeepsBackup(false, true, true, false)).toBe(false);
  });

  it('offers Retry restore after an error or a pending restore, enabled only with the firmware running', () => {
    expect(retryRestoreButton(true, 'error', false, false, false)).toEqual({ visible: true, enabled: false });
    expect(retryRestoreButton(true, 'success', true, true, false)).toEqual({ visible: true, enabled: true });
    expect(retryRestoreButton(true, 'success', false, true, false).visible).toBe(false);
  });

  it('presents a transfer failure as interrupted and a lost restore link as such', () => {
    const lost = (m: string) => m.includes('Not connected');
    expect(errorPresentation('transfer', 'x', lost)).toEqual({ kind: 'transfer-interrupted', details: true });
    expect(errorPresentation('restore', 'Not connected', lost).kind).toBe('restore-lost-connection');
    expect(errorPresentation('restore', 'other', lost)).toEqual({ kind: 'message', details: false });
  });
});
