/**
 * One QZ update as the desktop page runs it: the run of backup, flash,
 * restore and verification with the QZ steps, the mapping of its status to
 * what the page shows, and the run record. Also the retry of a restore.
 */
import {
  chooseBackup,
  failurePhaseOf,
  mayFollowRecovery,
  restorePendingAfterRun,
  runFlashWithBackup,
  type KeptBackup,
  type RunResult,
  type VerificationReport,
  backupIdentity,
  backupSerial,
} from '@/firmware';
import type { FailurePhase, RunOutcome } from '@/firmware';
import {
  checkBootAfterFlash,
  createPreFlashBackup,
  readRunningSerial,
  QzFlashError,
  restoreBackupAfterFlash,
  runFlashStep,
  verifyRestoredSettings,
  type QzFlashContext,
} from './flashSteps';

/** What the page shows after a run: `idle` when a cancel before the transfer changed nothing. */
export interface UpdateOutcome {
  page: 'success' | 'error' | 'idle';
  /** Text key and parameters of the headline, or the raw message when `key` is null. */
  key: string | null;
  params?: Record<string, unknown>;
  message: string;
  failurePhase: FailurePhase | null;
  outcome: RunOutcome;
  result: RunResult | null;
  restorePending: boolean;
  followsRecovery: boolean;
  /** The backup the page keeps for a retry (none after a clean success). */
  kept: KeptBackup;
}

export interface QzUpdateRequest {
  firmware: Uint8Array | null;
  bootloader: Uint8Array | null;
  skipBackupRestore: boolean;
  recovery: boolean;
  /** The backup carried over from an earlier interrupted run. */
  carried: KeptBackup;
  /** Stores the backup; resolves with the path, or null when nothing was written. */
  archive(json: string): Promise<string | null>;
  confirmProceedWithoutBackup(message: string): Promise<boolean>;
  /**
   * The serial of the amplifier being flashed, when known before the flash; the
   * boot check then confirms that the same amplifier came back. Without it a
   * recovery flash takes the carried backup's serial.
   */
  expectedSerial?: string | null;
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export async function runQzUpdate(ctx: QzFlashContext, req: QzUpdateRequest): Promise<UpdateOutcome> {
  let kept: KeptBackup = { ...req.carried };
  let restoreRan = false;
  let result: RunResult | null = null;
  let outcome: UpdateOutcome;
  let expectedSerial = req.expectedSerial ?? null;
  try {
    result = await runFlashWithBackup(
      { hasFirmware: !!req.firmware, skipBackupRestore: req.skipBackupRestore || req.recovery },
      {
        backup: async () => {
          const fresh = await createPreFlashBackup(ctx);
          const chosen = chooseBackup(req.carried.json, fresh);
          ctx.record.backupSource(chosen.usesKept ? 'kept' : 'read');
          if (req.carried.json && !chosen.usesKept) {
            (ctx.log ?? console).info(
              '[FW Update] Connected amp is not the one of the kept backup — taking its own backup instead',
            );
          }
          return chosen.json;
        },
        archive: async (json) => {
          ctx.record.enter('archive');
          // A reused kept backup is written again: the file of the earlier run may be gone by now.
          kept = { json, archivePath: null, canRetry: true };
          const id = backupIdentity(json);
          ctx.record.device(id?.serial, id?.model);
          const path = await req.archive(json);
          (ctx.log ?? console).info('[FW Update] Backup archived to disk:', path);
          kept = { ...kept, archivePath: path };
          ctx.record.backupPath(path);
          return path;
        },
        flash: async () => {
          // No backup names the amplifier: its serial is read before the flash, so
          // the boot check can tell that the same amplifier came back.
          if (!expectedSerial && req.skipBackupRestore && !req.recovery && req.firmware)
            expectedSerial = await readRunningSerial(ctx);
          return runFlashStep(ctx, req.bootloader, req.firmware, req.recovery);
        },
        restore: async (json) => {
          restoreRan = true;
          await restoreBackupAfterFlash(ctx, json, true);
        },
        verify: (json) => verifyRestoredSettings(ctx, json),
        confirmProceedWithoutBackup: (message) => req.confirmProceedWithoutBackup(message),
        isAborted: () => ctx.isAborted(),
      },
    );
    outcome = await mapRunResult(ctx, { ...req, expectedSerial }, result, kept, restoreRan);
  } catch (error) {
    const aborted = ctx.isAborted();
    outcome = {
      page: aborted ? 'idle' : 'error',
      key: null,
      message: aborted ? '' : messageOf(error) || 'Update failed',
      failurePhase: aborted ? null : 'other',
      outcome: aborted ? 'aborted' : 'error',
      result,
      restorePending: false,
      followsRecovery: false,
      kept,
    };
  }
  outcome.followsRecovery = mayFollowRecovery(
    outcome.outcome === 'success' || outcome.outcome === 'success-restore-pending',
    ctx.flags.transferCompleted,
    outcome.failurePhase === 'boot',
  );
  ctx.record.finish(outcome.outcome, outcome.failurePhase, outcome.message || null);
  await ctx.record.persist();
  return outcome;
}

async function mapRunResult(
  ctx: QzFlashContext,
  req: QzUpdateRequest,
  result: RunResult,
  kept: KeptBackup,
  restoreRan: boolean,
): Promise<UpdateOutcome> {
  const flags = ctx.flags;
  const base = { result, restorePending: false, followsRecovery: false, kept, params: undefined };
  ctx.ui.progress(1);
  switch (result.status) {
    case 'aborted':
    case 'cancelled':
      if (flags.transferStarted && !flags.transferCompleted) {
        return {
          ...base,
          page: 'error',
          key: 'firmware.cancelledMidFlash',
          message: 'Update cancelled during flashing — the device now has NO firmware and is waiting in recovery mode.',
          failurePhase: 'cancelled',
          outcome: result.status,
        };
      }
      if (flags.transferCompleted && !req.skipBackupRestore && !req.recovery) {
        return {
          ...base,
          page: 'error',
          key: 'firmware.cancelledAfterFlash',
          message:
            'Update cancelled after flashing — the new firmware is installed, but your settings were not (fully) restored.',
          failurePhase: 'cancelled',
          outcome: result.status,
        };
      }
      return { ...base, page: 'idle', key: null, message: '', failurePhase: null, outcome: result.status };
    case 'error':
      return {
        ...base,
        page: 'error',
        key: null,
        message: result.error || 'Update failed',
        failurePhase: failurePhaseOf(flags.transferStarted, flags.transferCompleted),
        outcome: 'error',
      };
    case 'restore-failed':
      return flags.stuckInBootloader
        ? {
            ...base,
            page: 'error',
            key: null,
            message: result.error ?? '',
            failurePhase: 'boot',
            outcome: 'restore-failed',
          }
        : {
            ...base,
            page: 'error',
            key: 'app.firmware.restoreFailed',
            params: { error: result.error ?? '' },
            message: `Firmware updated, but settings could not be restored: ${result.error ?? ''}`,
            failurePhase: 'restore',
            outcome: 'restore-failed',
          };
    case 'restore-mismatch': {
      const report = result.verification as VerificationReport;
      return {
        ...base,
        page: 'error',
        key: 'firmware.restoreMismatchTitle',
        params: {
          count: report.mismatchCount,
          presets: report.summary?.presetsMatched ?? 0,
          total: report.summary?.presetsChecked ?? 0,
        },
        message: `Firmware updated and settings restored, but ${report.mismatchCount} setting(s) on the amp differ from the backup.`,
        failurePhase: 'verify',
        outcome: 'restore-mismatch',
      };
    }
    case 'success':
    default: {
      if ((req.skipBackupRestore || req.recovery) && req.firmware) {
        ctx.ui.phase('waiting_reboot', 'firmware.waitingReboot');
        // A recovery flash writes the amplifier of the interrupted run, whose backup it carries.
        const expected = req.expectedSerial ?? (req.recovery ? backupSerial(req.carried.json) : null);
        const boot = await checkBootAfterFlash(ctx, expected);
        if (boot.otherSerial !== undefined) {
          return {
            ...base,
            page: 'error',
            key: 'app.firmware.boot.otherAmp',
            params: { found: boot.otherSerial, expected },
            message: `Another amp answered after the flash (serial ${boot.otherSerial}, the flashed amp is ${expected}).`,
            failurePhase: 'boot',
            outcome: 'boot-failed',
          };
        }
        if (!boot.ok) {
          return {
            ...base,
            page: 'error',
            key: boot.stuckInBootloader ? 'firmware.stuckInBootloader' : 'firmware.bootVerifyFailed',
            message: boot.stuckInBootloader
              ? 'The device did not boot the new firmware — it is still in bootloader mode.'
              : 'The device did not re-enumerate after flashing — verify it is running the new firmware before relying on it.',
            failurePhase: 'boot',
            outcome: 'boot-failed',
          };
        }
      }
      const restorePending = restorePendingAfterRun(req.carried, restoreRan);
      return {
        ...base,
        page: 'success',
        key: null,
        message: '',
        failurePhase: null,
        outcome: restorePending ? 'success-restore-pending' : 'success',
        restorePending,
        kept: restorePending ? kept : { json: null, archivePath: kept.archivePath, canRetry: false },
      };
    }
  }
}

/** Writes the kept backup again and verifies it (no reboot wait first). */
export async function retryRestore(ctx: QzFlashContext, kept: KeptBackup): Promise<UpdateOutcome> {
  const json = kept.json ?? '';
  const base = { result: null, restorePending: false, followsRecovery: false, kept };
  let outcome: UpdateOutcome;
  try {
    await restoreBackupAfterFlash(ctx, json, false);
    let report: VerificationReport | null = null;
    let verificationError: string | undefined;
    try {
      report = await verifyRestoredSettings(ctx, json);
    } catch (error) {
      if (ctx.isAborted()) throw error;
      verificationError = messageOf(error);
    }
    ctx.ui.progress(1);
    const result: RunResult = {
      status: report && !report.ok ? 'restore-mismatch' : 'success',
      archivePath: kept.archivePath,
      verification: report,
      verificationError,
    };
    outcome =
      report && !report.ok
        ? {
            ...base,
            page: 'error',
            key: 'firmware.restoreMismatchTitle',
            params: {
              count: report.mismatchCount,
              presets: report.summary?.presetsMatched ?? 0,
              total: report.summary?.presetsChecked ?? 0,
            },
            message: `${report.mismatchCount} setting(s) differ from the backup`,
            failurePhase: 'verify',
            outcome: 'restore-mismatch',
            result,
          }
        : {
            ...base,
            page: 'success',
            key: null,
            message: '',
            failurePhase: null,
            outcome: 'success',
            result,
            kept: { json: null, archivePath: kept.archivePath, canRetry: false },
          };
  } catch (error) {
    const stuck = error instanceof QzFlashError && error.key === 'firmware.stuckInBootloader';
    outcome = ctx.isAborted()
      ? {
          ...base,
          page: 'error',
          key: 'firmware.cancelledAfterFlash',
          message: 'Update cancelled after flashing',
          failurePhase: 'cancelled',
          outcome: 'aborted',
        }
      : stuck
        ? {
            ...base,
            page: 'error',
            key: null,
            message: messageOf(error),
            failurePhase: 'boot',
            outcome: 'restore-failed',
          }
        : {
            ...base,
            page: 'error',
            key: 'app.firmware.restoreFailed',
            params: { error: messageOf(error) },
            message: `Firmware updated, but settings could not be restored: ${messageOf(error)}`,
            failurePhase: 'restore',
            outcome: 'restore-failed',
          };
  }
  outcome.followsRecovery = outcome.failurePhase === 'boot';
  ctx.record.finish(outcome.outcome, outcome.failurePhase, outcome.message || null);
  await ctx.record.persist();
  return outcome;
}
