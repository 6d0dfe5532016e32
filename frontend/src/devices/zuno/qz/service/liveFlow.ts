/**
 * The destructive live flows of the service tools on a QZ amplifier: a
 * safety backup (also written to disk through the host), a factory reset,
 * reconnects after the amplifier's restarts, a restore and the canonical
 * comparison of two backups. The stress suite and the backup/restore
 * integrity test are two orders of these steps.
 */
import { parseBackupFile, type BackupFile } from '@/devices/zuno/qz/files/backupFile';
import { diffBackupsForIntegrity } from '@/devices/zuno/qz/files/verify';
import type { TransferProgress } from '@/devices/zuno/qz/presets/progress';
import type { BackupWriter } from '@/firmware';
import { connectAmp, expectDisconnect, neverAborted, requireController, sleep, type QzLiveLink } from './liveLink';
import type { StressCaseResult, StressContext } from './stress/checks';
import { runStressCases, type StressOptions } from './stress/cases';

export type StepStatus = 'pending' | 'running' | 'passed' | 'failed';
export type RunResult = 'passed' | 'failed' | 'cancelled';

export interface FlowStep {
  id: string;
  label: string;
  status: StepStatus;
  detail: string;
}

export interface Mismatch {
  path: string;
  expected?: unknown;
  actual?: unknown;
}

/** What a run reports to its page as it goes. */
export interface FlowListener {
  step(id: string, status: StepStatus, detail: string): void;
  log(text: string): void;
  progress(text: string): void;
  captured(kind: string, json: string): void;
  mismatches(list: Mismatch[]): void;
  caseStart?(id: string, name: string): void;
  caseResult?(result: StressCaseResult): void;
}

export interface FlowTimings {
  /** Wait after a reset, reboot or restore before reconnecting. */
  rebootWaitMs: number;
  /** How long a reconnect keeps trying. */
  connectWindowMs: number;
}

export const FLOW_TIMINGS: FlowTimings = { rebootWaitMs: 6000, connectWindowMs: 30000 };

export interface FlowDeps {
  link: QzLiveLink;
  listener: FlowListener;
  signal: AbortSignal;
  /** Writes a backup file to disk through the host; null outside the desktop shell. */
  writeBackup: BackupWriter | null;
  timings?: FlowTimings;
  now?: () => Date;
}

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));
const percent = (p: TransferProgress): number => (p.total > 0 ? Math.round((p.done / p.total) * 100) : 0);

interface Capture {
  json: string;
  backup: BackupFile;
}

/** The file name of a safety backup on disk: kind, serial and UTC time, in the host's allowed characters. */
export function safetyBackupFileName(kind: string, serial: string, date: Date): string {
  const clean = serial.replace(/[^A-Za-z0-9]/g, '') || 'unknown';
  const stamp = date.toISOString().slice(0, 19).replace(/[:T]/g, '-');
  return `zuno-${kind}-${clean}-${stamp}.vuvuzo1`;
}

/** One live run: its steps, connection handling and captures. */
class LiveRun {
  readonly timings: FlowTimings;
  constructor(readonly deps: FlowDeps) {
    this.timings = deps.timings ?? FLOW_TIMINGS;
  }

  get engine() {
    return this.deps.link.engine;
  }
  log(text: string) {
    this.deps.listener.log(text);
  }
  step(id: string, status: StepStatus, detail: string) {
    this.deps.listener.step(id, status, detail);
  }
  checkAborted() {
    if (this.deps.signal.aborted) throw new Error('aborted');
  }

  async disconnect(): Promise<void> {
    await this.deps.link.close().catch(() => undefined);
  }

  connect(signal: AbortSignal): Promise<unknown> {
    return connectAmp(this.deps.link, { windowMs: this.timings.connectWindowMs, signal });
  }

  /** Reads a whole backup of the amplifier into step `id`. */
  async capture(id: string, label: string, reuse: boolean, signal: AbortSignal): Promise<Capture> {
    const live = reuse && this.engine.getController() !== null;
    this.step(id, 'running', live ? 'Reading device' : 'Connecting');
    if (!live) await this.connect(signal);
    this.step(id, 'running', 'Reading all presets and globals');
    this.deps.listener.progress(`${label}: reading device`);
    const json = await this.engine.createBackup({
      unsavedEdits: 'discard',
      signal,
      onProgress: (p) => this.deps.listener.progress(`${label}: ${p.label} ${percent(p)}%`),
    });
    const backup = parseBackupFile(json);
    const slots = backup.presets.filter((p) => p?.occupied).length;
    const summary = [
      `model=${backup.deviceModel}`,
      `fw=${backup.firmwareVersion || 'unknown'}`,
      `serial=${backup.serialNumber}`,
      `active=${backup.activePreset + 1}`,
      `slots=${slots}/${backup.presets.length}`,
    ].join(' | ');
    this.log(`${label} captured: ${summary}`);
    this.step(id, 'passed', summary);
    return { json, backup };
  }

  /** Keeps a safety backup on disk before anything destructive happens. */
  async persist(kind: string, capture: Capture): Promise<void> {
    const write = this.deps.writeBackup;
    if (!write) {
      this.log('No desktop host: the safety backup stays in this page only — export it to keep it');
      return;
    }
    const name = safetyBackupFileName(kind, capture.backup.serialNumber, (this.deps.now ?? (() => new Date()))());
    try {
      const path = await write(name, capture.json);
      this.log(`Safety backup written to ${path}`);
    } catch (error) {
      throw new Error(`could not write the safety backup to disk: ${messageOf(error)}`);
    }
  }

  /** Sends the factory reset through the engine's queue; the amplifier drops the link. */
  async factoryReset(logLine: string): Promise<void> {
    this.step('factory', 'running', 'Sending factory reset');
    this.log(logLine);
    await expectDisconnect(
      () => this.engine.runCommandAsync('factoryReset', (c) => c.factoryReset()),
      (t) => this.log(t),
    );
    await this.disconnect();
  }

  /** Waits for the amplifier's restart, then reconnects. */
  async waitAndConnect(id: string, waiting: string, back: string, signal: AbortSignal): Promise<void> {
    this.step(id, 'running', waiting);
    await sleep(this.timings.rebootWaitMs, signal);
    await this.connect(signal);
    this.step(id, 'passed', back);
  }

  /** Imports a backup (the amplifier restarts at the end). */
  async restore(backup: BackupFile, progressLabel: string, signal: AbortSignal): Promise<void> {
    await this.engine.importBackup(backup, {
      unsavedEdits: 'discard',
      reboot: true,
      signal,
      onProgress: (p) => this.deps.listener.progress(`${progressLabel}: ${p.label} ${percent(p)}%`),
    });
  }

  /** The differences of two captures, at most `limit`; reported to the page. */
  compare(a: BackupFile, b: BackupFile, limit: number): Mismatch[] {
    const list = diffBackupsForIntegrity(a, b, limit).filter((m) => m.path !== '$' || m.expected !== m.actual);
    this.deps.listener.mismatches(list);
    return list;
  }

  /** Reconnect for the cases: drop the link, wait, connect with a wait no cancel cuts short. */
  async reconnect(reason: string): Promise<void> {
    this.log(`Reconnect: ${reason}`);
    await this.disconnect();
    await sleep(this.timings.rebootWaitMs, neverAborted());
    await this.connect(neverAborted());
  }

  async rebootAndReconnect(reason: string): Promise<void> {
    this.log(`Reboot: ${reason}`);
    await expectDisconnect(
      () => this.engine.runCommandAsync(`reboot:${reason}`, (c) => c.reboot()),
      (t) => this.log(t),
    );
    await this.reconnect(`after reboot (${reason})`);
  }
}

/** Ends a run: the result from the failure, the progress cleared, the link dropped. */
function failureResult(message: string): RunResult {
  return message === 'aborted' ? 'cancelled' : 'failed';
}

// ── Backup/restore integrity test ───────────────────────────────────────────

export const INTEGRITY_STEPS: ReadonlyArray<Pick<FlowStep, 'id' | 'label'>> = [
  { id: 'backup', label: 'Initial backup' },
  { id: 'factory', label: 'Factory reset' },
  { id: 'restore-connect', label: 'Reconnect after reset' },
  { id: 'restore', label: 'Restore backup + reboot' },
  { id: 'validate-connect', label: 'Reconnect after restore' },
  { id: 'validate', label: 'Validation backup' },
  { id: 'compare', label: 'Integrity compare' },
];

/** Backup, factory reset, restore, second backup and a canonical comparison of the two. */
export async function runIntegrityFlow(deps: FlowDeps): Promise<{ result: RunResult; error: string }> {
  const run = new LiveRun(deps);
  const signal = deps.signal;
  try {
    run.log('Starting QZ backup/restore integrity test');
    run.log('Disconnecting any active editor session');
    await run.disconnect();
    run.checkAborted();
    const initial = await run.capture('backup', 'Initial backup', false, signal);
    deps.listener.captured('initial', initial.json);
    await run.persist('integrity-initial-backup', initial);
    run.checkAborted();
    await run.factoryReset('Factory reset: command will erase presets/globals and reboot');
    run.step('factory', 'passed', 'Reset command accepted, USB link dropped');
    run.checkAborted();
    await run.waitAndConnect('restore-connect', 'Waiting for reboot', 'Device is back after factory reset', signal);
    run.checkAborted();
    run.step('restore', 'running', 'Importing initial backup');
    deps.listener.progress('Restore: importing backup');
    await run.restore(initial.backup, 'Restore', signal);
    run.step('restore', 'passed', 'Restore finished and firmware reboot was issued');
    await run.disconnect();
    run.checkAborted();
    await run.waitAndConnect(
      'validate-connect',
      'Waiting for restore reboot',
      'Device is back after restore reboot',
      signal,
    );
    run.checkAborted();
    const validation = await run.capture('validate', 'Validation backup', true, signal);
    deps.listener.captured('validation', validation.json);
    run.checkAborted();
    run.step('compare', 'running', 'Comparing canonical backup payloads');
    const list = run.compare(initial.backup, validation.backup, 50);
    if (list.length > 0) {
      run.step('compare', 'failed', `${list.length} mismatch(es)`);
      throw new Error(`Integrity check failed with ${list.length} mismatch(es)`);
    }
    run.step('compare', 'passed', 'No data differences');
    run.log('Integrity compare passed: initial and validation backups match');
    return { result: 'passed', error: '' };
  } catch (error) {
    const message = messageOf(error);
    if (message === 'aborted') run.log('Cancelled');
    else run.log(`FAILED: ${message}`);
    return { result: failureResult(message), error: message === 'aborted' ? '' : message };
  } finally {
    deps.listener.progress('');
    await run.disconnect();
  }
}

// ── Hardware stress suite ───────────────────────────────────────────────────

export const STRESS_STEPS: ReadonlyArray<Pick<FlowStep, 'id' | 'label'>> = [
  { id: 'backup', label: 'Safety backup' },
  { id: 'factory', label: 'Factory reset' },
  { id: 'suite-connect', label: 'Reconnect after reset' },
  { id: 'suite', label: 'Protocol + hardware stress suite' },
  { id: 'stress-backup', label: 'Stress result backup' },
  { id: 'restore', label: 'Restore safety backup' },
  { id: 'validate-connect', label: 'Reconnect after restore' },
  { id: 'validate', label: 'Validation backup' },
  { id: 'compare', label: 'Safety restore compare' },
];

/** Restores the safety capture, reads a validation backup and compares the two; waits ignore a cancel. */
async function safetyRestore(run: LiveRun, safety: Capture): Promise<void> {
  const never = neverAborted();
  run.step('restore', 'running', 'Restoring safety backup');
  run.log('Safety restore: importing original backup');
  if (!run.engine.getController()) await run.connect(never);
  await run.restore(safety.backup, 'Safety restore', never);
  run.step('restore', 'passed', 'Restore finished and reboot was issued');
  await run.disconnect();
  await run.waitAndConnect(
    'validate-connect',
    'Waiting for restore reboot',
    'Device is back after restore reboot',
    never,
  );
  const validation = await run.capture('validate', 'Validation backup', true, never);
  run.deps.listener.captured('validation', validation.json);
  run.step('compare', 'running', 'Comparing safety backup restore');
  const list = run.compare(safety.backup, validation.backup, 80);
  if (list.length > 0) {
    run.step('compare', 'failed', `${list.length} mismatch(es)`);
    throw new Error(`Safety restore compare failed with ${list.length} mismatch(es)`);
  }
  run.step('compare', 'passed', 'Original backup restored byte-for-byte except exportedAt');
  run.log('Safety restore compare passed');
}

/**
 * Safety backup, factory reset, the cases, a result backup, then the safety
 * restore and its comparison. After a failure or a cancel the safety restore
 * is still attempted, so the amplifier ends as it was found or the user is told.
 */
export async function runStressFlow(
  deps: FlowDeps,
  options: StressOptions,
): Promise<{ result: RunResult; error: string }> {
  const run = new LiveRun(deps);
  const signal = deps.signal;
  let safety: Capture | null = null;
  try {
    run.log('Starting QZ hardware stress suite');
    run.log('Disconnecting any active editor session');
    await run.disconnect();
    safety = await run.capture('backup', 'Safety backup', true, neverAborted());
    deps.listener.captured('safety', safety.json);
    await run.persist('stress-safety-backup', safety);
    run.checkAborted();
    await run.factoryReset('Factory reset: suite starts from empty flash preset state');
    run.step('factory', 'passed', 'Reset command accepted');
    await run.waitAndConnect(
      'suite-connect',
      'Waiting for factory reboot',
      'Device is back after factory reset',
      signal,
    );
    run.checkAborted();
    run.step(
      'suite',
      'running',
      options.includeProtocolSweep ? 'Protocol sweep + preset lifecycle' : 'Preset lifecycle only',
    );
    const ctx: StressContext = {
      getDsp: () => run.engine,
      getController: () => requireController(run.engine),
      log: (t) => run.log(t),
      signal,
      reconnect: (reason) => run.reconnect(reason),
      rebootAndReconnect: (reason) => run.rebootAndReconnect(reason),
      onProgress: (t) => deps.listener.progress(t),
      onCaseStart: (id, name) => deps.listener.caseStart?.(id, name),
      onCaseResult: (r) => deps.listener.caseResult?.(r),
    };
    let results: StressCaseResult[];
    try {
      results = await runStressCases(ctx, options);
    } catch (error) {
      run.step('suite', 'failed', messageOf(error));
      throw error;
    }
    run.step('suite', 'passed', `${results.length} case(s) passed`);
    const result = await run.capture('stress-backup', 'Stress result backup', true, neverAborted());
    deps.listener.captured('stress', result.json);
    await safetyRestore(run, safety);
    return { result: 'passed', error: '' };
  } catch (error) {
    const first = messageOf(error);
    run.log(`FAILED: ${first}`);
    let text = first;
    if (safety) {
      run.log('Attempting safety restore after failure/cancel');
      try {
        // A failure inside the safety restore is tried once more from its start.
        await safetyRestore(run, safety);
        run.log('Safety restore after failure/cancel succeeded');
      } catch (again) {
        run.log(`SAFETY RESTORE FAILED: ${messageOf(again)}`);
        text = `${first}; safety restore failed: ${messageOf(again)}`;
      }
    }
    return { result: failureResult(first), error: text };
  } finally {
    deps.listener.progress('');
    await run.disconnect();
  }
}
