import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { advance, attachAndSettle, closeEngineRig, openEngineRig, type EngineRig } from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { parseBackupFile } from '@/devices/zuno/qz/files/backupFile';
import { summarizeBackupVerifyReport } from '@/devices/zuno/qz/files/verify';

let rig: EngineRig;

/** Runs fake time until the promise settled. */
async function settle<T>(promise: Promise<T>, maxMs = 600_000): Promise<T> {
  let done = false;
  promise.then(
    () => (done = true),
    () => (done = true),
  );
  for (let t = 0; t < maxMs && !done; t += 200) await advance(200);
  return promise;
}

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
});

afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
});

describe('backup and restore against the simulated amplifier', () => {
  it('round trip', async () => {
    const json = await settle(rig.engine.createBackup());
    const doc = parseBackupFile(json);
    await settle(rig.engine.importBackup(doc));
    const { report } = await settle(rig.engine.verifyRestoredBackup(doc));
    console.log(summarizeBackupVerifyReport(report), report.mismatches.slice(0, 10));
    expect(report.ok).toBe(true);
  }, 60_000);
});
