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
import {
  abortedError,
  errorLine,
  runError,
  runText,
  transferStepLine,
  type RunLine,
  type RunText,
} from '@/devices/zuno/qz/service/runText';

export type StepStatus = 'pending' | 'running' | 'passed' | 'failed';
export type RunResult = 'passed' | 'failed' | 'cancelled';

export interface FlowStep {
  id: string;
  label: string;
  status: StepStatus;
  /** What the step is doing or found, rendered in the user's language where shown. */
  detail: RunLine;
}

export interface Mismatch {
  path: string;
  expected?: unknown;
  actual?: unknown;
}

/** What a run reports to its page as it goes. */
export interface FlowListener {
  step(id: string, status: StepStatus, detail: RunLine): void;
  log(line: RunLine): void;
  progress(line: RunLine): void;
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
  log(line: RunLine) {
    this.deps.listener.log(line);
  }
  step(id: string, status: StepStatus, detail: RunLine) {
    this.deps.listener.step(id, status, detail);
  }
  checkAborted() {
    if (this.deps.signal.aborted) throw abortedError();
  }

  async disconnect(): Promise<void> {
    await this.deps.link.close().catch(() => undefined);
  }

  connect(signal: AbortSignal): Promise<unknown> {
    return connectAmp(this.deps.link, { windowMs: this.timings.connectWindowMs, signal });
  }

  /** Reads a whole backup of the amplifier into step `id`. */
  async capture(id: string, label: RunText, reuse: boolean, signal: AbortSignal): Promise<Capture> {
    const live = reuse && this.engine.getController() !== null;
    this.step(id, 'running', runText(live ? 'live.readingDevice' : 'live.connecting'));
    if (!live) await this.connect(signal);
    this.step(id, 'running', runText('live.readingAll'));
    this.deps.listener.progress(runText('live.captureReading', { label }));
    const json = await this.engine.createBackup({
      unsavedEdits: 'discard',
      signal,
      onProgress: (p) =>
        this.deps.listener.progress(
          runText('live.transfer', { label, step: transferStepLine(p), percent: percent(p) }),
        ),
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
    this.log(runText('live.captured', { label, summary }));
    this.step(id, 'passed', summary);
    return { json, backup };
  }

  /** Keeps a safety backup on disk before anything destructive happens. */
  async persist(kind: string, capture: Capture): Promise<void> {
    const write = this.deps.writeBackup;
    if (!write) {
      this.log(runText('live.noHost'));
      return;
    }
    const name = safetyBackupFileName(kind, capture.backup.serialNumber, (this.deps.now ?? (() => new Date()))());
    try {
      const path = await write(name, capture.json);
      this.log(runText('live.backupWritten', { path }));
    } catch (error) {
      throw runError(
        'live.backupWriteFailed',
        { reason: errorLine(error) },
        `could not write the safety backup to disk: ${messageOf(error)}`,
      );
    }
  }

  /** Sends the factory reset through the engine's queue; the amplifier drops the link. */
  async factoryReset(logLine: RunText): Promise<void> {
    this.step('factory', 'running', runText('live.sendingReset'));
    this.log(logLine);
    await expectDisconnect(
      () => this.engine.runCommandAsync('factoryReset', (c) => c.factoryReset()),
      (t) => this.log(t),
    );
    await this.disconnect();
  }

  /** Waits for the amplifier's restart, then reconnects. */
  async waitAndConnect(id: string, waiting: RunText, back: RunText, signal: AbortSignal): Promise<void> {
    this.step(id, 'running', waiting);
    await sleep(this.timings.rebootWaitMs, signal);
    await this.connect(signal);
    this.step(id, 'passed', back);
  }

  /** Imports a backup (the amplifier restarts at the end). */
  async restore(backup: BackupFile, label: RunText, signal: AbortSignal): Promise<void> {
    await this.engine.importBackup(backup, {
      unsavedEdits: 'discard',
      reboot: true,
      signal,
      onProgress: (p) =>
        this.deps.listener.progress(
          runText('live.transfer', { label, step: transferStepLine(p), percent: percent(p) }),
        ),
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
    this.log(runText('live.reconnect', { reason }));
    await this.disconnect();
    await sleep(this.timings.rebootWaitMs, neverAborted());
    await this.connect(neverAborted());
  }

  async rebootAndReconnect(reason: string): Promise<void> {
    this.log(runText('live.reboot', { reason }));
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
export async function runIntegrityFlow(deps: FlowDeps): Promise<{ result: RunResult; error: RunLine }> {
  const run = new LiveRun(deps);
  const signal = deps.signal;
  try {
    run.log(runText('live.integrity.starting'));
    run.log(runText('live.disconnectingEditor'));
    await run.disconnect();
    run.checkAborted();
    const initial = await run.capture('backup', runText('live.capture.initial'), false, signal);
    deps.listener.captured('initial', initial.json);
    await run.persist('integrity-initial-backup', initial);
    run.checkAborted();
    await run.factoryReset(runText('live.integrity.resetLine'));
    run.step('factory', 'passed', runText('live.integrity.resetAccepted'));
    run.checkAborted();
    await run.waitAndConnect('restore-connect', runText('live.waitingReboot'), runText('live.backAfterReset'), signal);
    run.checkAborted();
    run.step('restore', 'running', runText('live.integrity.importing'));
    deps.listener.progress(runText('live.integrity.importProgress'));
    await run.restore(initial.backup, runText('live.capture.restore'), signal);
    run.step('restore', 'passed', runText('live.integrity.restoreDone'));
    await run.disconnect();
    run.checkAborted();
    await run.waitAndConnect(
      'validate-connect',
      runText('live.waitingRestoreReboot'),
      runText('live.backAfterRestore'),
      signal,
    );
    run.checkAborted();
    const validation = await run.capture('validate', runText('live.capture.validation'), true, signal);
    deps.listener.captured('validation', validation.json);
    run.checkAborted();
    run.step('compare', 'running', runText('live.integrity.comparing'));
    const list = run.compare(initial.backup, validation.backup, 50);
    if (list.length > 0) {
      run.step('compare', 'failed', runText('live.mismatches', { count: list.length }));
      throw runError(
        'live.integrity.failed',
        { count: list.length },
        `Integrity check failed with ${list.length} mismatch(es)`,
      );
    }
    run.step('compare', 'passed', runText('live.integrity.noDifferences'));
    run.log(runText('live.integrity.passed'));
    return { result: 'passed', error: '' };
  } catch (error) {
    const message = messageOf(error);
    if (message === 'aborted') run.log(runText('live.cancelled'));
    else run.log(runText('live.failed', { reason: errorLine(error) }));
    return { result: failureResult(message), error: message === 'aborted' ? '' : errorLine(error) };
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
  run.step('restore', 'running', runText('live.stress.restoring'));
  run.log(runText('live.stress.restoreImporting'));
  if (!run.engine.getController()) await run.connect(never);
  await run.restore(safety.backup, runText('live.capture.safetyRestore'), never);
  run.step('restore', 'passed', runText('live.stress.restoreDone'));
  await run.disconnect();
  await run.waitAndConnect(
    'validate-connect',
    runText('live.waitingRestoreReboot'),
    runText('live.backAfterRestore'),
    never,
  );
  const validation = await run.capture('validate', runText('live.capture.validation'), true, never);
  run.deps.listener.captured('validation', validation.json);
  run.step('compare', 'running', runText('live.stress.comparing'));
  const list = run.compare(safety.backup, validation.backup, 80);
  if (list.length > 0) {
    run.step('compare', 'failed', runText('live.mismatches', { count: list.length }));
    throw runError(
      'live.stress.compareFailed',
      { count: list.length },
      `Safety restore compare failed with ${list.length} mismatch(es)`,
    );
  }
  run.step('compare', 'passed', runText('live.stress.compareDone'));
  run.log(runText('live.stress.comparePassed'));
}

/**
 * Safety backup, factory reset, the cases, a result backup, then the safety
 * restore and its comparison. After a failure or a cancel the safety restore
 * is still attempted, so the amplifier ends as it was found or the user is told.
 */
export async function runStressFlow(
  deps: FlowDeps,
  options: StressOptions,
): Promise<{ result: RunResult; error: RunLine }> {
  const run = new LiveRun(deps);
  const signal = deps.signal;
  let safety: Capture | null = null;
  try {
    run.log(runText('live.stress.starting'));
    run.log(runText('live.disconnectingEditor'));
    await run.disconnect();
    safety = await run.capture('backup', runText('live.capture.safety'), true, neverAborted());
    deps.listener.captured('safety', safety.json);
    await run.persist('stress-safety-backup', safety);
    run.checkAborted();
    await run.factoryReset(runText('live.stress.resetLine'));
    run.step('factory', 'passed', runText('live.stress.resetAccepted'));
    await run.waitAndConnect(
      'suite-connect',
      runText('live.waitingFactoryReboot'),
      runText('live.backAfterReset'),
      signal,
    );
    run.checkAborted();
    run.step(
      'suite',
      'running',
      runText(options.includeProtocolSweep ? 'live.stress.withSweep' : 'live.stress.lifecycleOnly'),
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
      run.step('suite', 'failed', errorLine(error));
      throw error;
    }
    run.step('suite', 'passed', runText('live.stress.casesPassed', { count: results.length }));
    const result = await run.capture('stress-backup', runText('live.capture.stressResult'), true, neverAborted());
    deps.listener.captured('stress', result.json);
    await safetyRestore(run, safety);
    return { result: 'passed', error: '' };
  } catch (error) {
    const first = messageOf(error);
    run.log(runText('live.failed', { reason: errorLine(error) }));
    let text: RunLine = errorLine(error);
    if (safety) {
      run.log(runText('live.stress.restoreAfterFailure'));
      try {
        // A failure inside the safety restore is tried once more from its start.
        await safetyRestore(run, safety);
        run.log(runText('live.stress.restoreAfterFailureDone'));
      } catch (again) {
        run.log(runText('live.stress.restoreFailedLine', { reason: errorLine(again) }));
        text = runText('live.stress.failedAndRestoreFailed', { reason: text, restore: errorLine(again) });
      }
    }
    return { result: failureResult(first), error: text };
  } finally {
    deps.listener.progress('');
    await run.disconnect();
  }
}
