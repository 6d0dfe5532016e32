/**
 * The simulated QZ amplifier behind real pseudo-terminals
 * (tools/qz_sim_pty.mjs): it re-enumerates between its firmware and
 * bootloader identities through the extra-ports file the host reads, and a
 * whole update — backup, XMODEM transfer, restore, verification — runs over
 * the real ports; an interrupted transfer leaves it in its bootloader, from
 * where a recovery flash completes the update.
 */
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PortsFileService } from '@/firmware/testing/portsFileService';
import { FirmwareRunRecord, NO_KEPT_BACKUP } from '@/firmware';
import { QZ_FLASH_TIMING, type QzFlashContext, type QzFlashTiming } from './flashSteps';
import { retryRestore, runQzUpdate } from './updateRun';

const TOOL = resolve(dirname(fileURLToPath(import.meta.url)), '../../../../../../tools/qz_sim_pty.mjs');

const TIMING: QzFlashTiming = {
  ...QZ_FLASH_TIMING,
  magicPauseMs: 50,
  settleMs: 20,
  afterDisconnectMs: 300,
  scanIntervalMs: 150,
  xmodemDeadlineMs: 1500,
  rebootWaitMs: 400,
  restoreScanIntervalMs: 150,
  handshakePauseMs: 100,
  bootCheckIntervalMs: 150,
};

let sim: ChildProcess | null = null;
let dir: string | null = null;
let output = '';

async function startSim(extra: string[] = []): Promise<string> {
  dir = mkdtempSync(join(tmpdir(), 'zuno-qz-pty-'));
  output = '';
  sim = spawn(process.execPath, [TOOL, dir, '--reboot-ms', '200', ...extra], { stdio: ['ignore', 'pipe', 'pipe'] });
  sim.stdout!.on('data', (c: Buffer) => (output += c.toString()));
  const end = Date.now() + 30000;
  while (!/QZ_SIM_ENUMERATED/.test(output)) {
    if (Date.now() > end || sim.exitCode !== null) throw new Error(`simulator did not start: ${output}`);
    await new Promise((r) => setTimeout(r, 50));
  }
  return join(dir, 'ports.json');
}

beforeEach(() => {
  for (const level of ['info', 'warn', 'log', 'debug'] as const)
    vi.spyOn(console, level).mockImplementation(() => undefined);
});

afterEach(async () => {
  if (sim && sim.exitCode === null) {
    const exited = new Promise((r) => sim!.once('exit', r));
    sim.kill('SIGTERM');
    await exited;
  }
  sim = null;
  if (dir) rmSync(dir, { recursive: true, force: true });
  dir = null;
  vi.restoreAllMocks();
});

function context(service: PortsFileService): QzFlashContext {
  return {
    service,
    record: new FirmwareRunRecord('update', { writer: async (name) => `/tmp/${name}` }),
    isAborted: () => false,
    ui: {
      phase: () => undefined,
      progress: () => undefined,
      installedVersion: () => undefined,
      warning: () => undefined,
    },
    timing: TIMING,
    log: { info: () => undefined, warn: () => undefined },
    expectedVersion: '26.10.0',
    flags: { transferStarted: false, transferCompleted: false, stuckInBootloader: false },
  };
}

const image = () => {
  const bytes = Uint8Array.from({ length: 4000 }, (_, i) => (i * 11) & 0xff);
  new DataView(bytes.buffer).setUint32(0, 0x20001000, true);
  new DataView(bytes.buffer).setUint32(4, 0x4001, true);
  return bytes;
};

const request = (archive: Map<string, string>) => ({
  firmware: image(),
  bootloader: null,
  skipBackupRestore: false,
  recovery: false,
  carried: NO_KEPT_BACKUP,
  archive: async (json: string) => {
    archive.set('backup', json);
    return '/tmp/backup.vuvuzo1';
  },
  confirmProceedWithoutBackup: async () => false,
});

describe('QZ update over pseudo-terminals', () => {
  it('re-enumerates and completes a whole update over the real ports', async () => {
    const service = new PortsFileService(await startSim());
    expect((await service.listDevices())[0]).toMatchObject({ vid: 0x1d50, pid: 0x0094 });
    const archive = new Map<string, string>();
    const result = await runQzUpdate(context(service), request(archive));
    expect(result.outcome).toBe('success');
    expect(result.result?.verification?.ok).toBe(true);
    expect(output).toMatch(/QZ_SIM_ENUMERATED bootloader .*ttyQZ-bl/);
    expect(output).toMatch(/QZ_SIM_FLASHED 4096/);
    expect(archive.get('backup')).toContain('serialNumber');
  }, 120000);

  it('a device silent mid-transfer waits in its bootloader; a recovery flash and a restore finish the job', async () => {
    const service = new PortsFileService(await startSim(['--faults', '{"silentOnBlock":3}']));
    const archive = new Map<string, string>();
    const failed = await runQzUpdate(context(service), request(archive));
    expect(failed.failurePhase).toBe('transfer');
    expect(failed.message).toContain('stopped after 2 of 4 blocks');
    const listed = await service.listDevices();
    expect(listed[0]).toMatchObject({ vid: 0x1fc9 });
    sim!.kill('SIGUSR1');
    while (!output.includes('QZ_SIM_FAULTS_CLEARED')) await new Promise((r) => setTimeout(r, 20));
    const again = service;
    const recovered = await runQzUpdate(context(again), {
      ...request(archive),
      recovery: true,
      carried: failed.kept,
    });
    expect(recovered.outcome).toBe('success-restore-pending');
    const restored = await retryRestore(context(again), recovered.kept);
    expect(restored.outcome).toBe('success');
  }, 120000);
});
