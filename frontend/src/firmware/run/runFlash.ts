/**
 * The firmware update run: backup → archive → flash → restore → verify,
 * with every failure turned into a status, and the rules the pages share to
 * carry a backup across interrupted runs.
 */
import { compareFirmwareVersion } from '@/firmware/versions';
import type { FailurePhase } from './runRecord';

export interface RunRequest {
  hasFirmware: boolean;
  skipBackupRestore: boolean;
}

export interface VerificationReport {
  ok: boolean;
  mismatchCount: number;
  infoCount: number;
  mismatches: Array<{ path: string; expected: unknown; actual: unknown }>;
  summary?: {
    presetsChecked?: number;
    presetsMatched?: number;
    otherDevice?: { backupSerial: string; deviceSerial: string } | null;
  };
}

export interface RunCallbacks {
  backup(): Promise<string | null>;
  /** Stores the backup; resolves with its path, or null when nothing was written. */
  archive(json: string): Promise<string | null>;
  flash(): Promise<void>;
  restore(json: string): Promise<void>;
  verify?(json: string): Promise<VerificationReport>;
  confirmProceedWithoutBackup(message: string): Promise<boolean>;
  isAborted(): boolean;
}

export type RunStatus = 'success' | 'aborted' | 'cancelled' | 'error' | 'restore-failed' | 'restore-mismatch';

export interface RunResult {
  status: RunStatus;
  archivePath: string | null;
  error?: string;
  verification: VerificationReport | null;
  verificationError?: string;
}

export const NOT_STORED_MESSAGE = 'The backup could not be written to disk';

const messageOf = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : String(error);

/** Runs one update; never fails, every failure becomes a status. */
export async function runFlashWithBackup(request: RunRequest, cb: RunCallbacks): Promise<RunResult> {
  let archivePath: string | null = null;
  let backup: string | null = null;
  const end = (status: RunStatus, extra: Partial<RunResult> = {}): RunResult => ({
    status,
    archivePath: status === 'cancelled' ? null : archivePath,
    verification: null,
    ...extra,
  });

  if (request.hasFirmware && !request.skipBackupRestore) {
    try {
      backup = await cb.backup();
    } catch (error) {
      if (cb.isAborted()) return { status: 'aborted', archivePath: null, verification: null };
      if (!(await cb.confirmProceedWithoutBackup(messageOf(error)))) return end('cancelled');
      backup = null;
    }
    if (cb.isAborted()) return end('aborted');
    if (backup) {
      try {
        archivePath = await cb.archive(backup);
        // A backup that is only in memory does not survive a crash of the
        // run: the user decides, as for a failed write.
        if (!archivePath) throw new Error(NOT_STORED_MESSAGE);
      } catch (error) {
        archivePath = null;
        if (!(await cb.confirmProceedWithoutBackup(messageOf(error)))) return end('cancelled');
      }
    }
  }

  if (cb.isAborted()) return end('aborted');
  try {
    await cb.flash();
  } catch (error) {
    return cb.isAborted() ? end('aborted') : end('error', { error: messageOf(error) });
  }
  if (cb.isAborted()) return end('aborted');

  const restoreRan = request.hasFirmware && !!backup && !request.skipBackupRestore;
  if (restoreRan && backup) {
    try {
      await cb.restore(backup);
    } catch (error) {
      return cb.isAborted() ? end('aborted') : end('restore-failed', { error: messageOf(error) });
    }
    if (cb.isAborted()) return end('aborted');
    if (cb.verify) {
      try {
        const report = await cb.verify(backup);
        return end(report.ok ? 'success' : 'restore-mismatch', { verification: report });
      } catch (error) {
        if (cb.isAborted()) return end('aborted');
        return end('success', { verificationError: messageOf(error) });
      }
    }
  }
  return end('success');
}

// ── Rules shared by the pages ──────────────────────────────────────────────

export interface KeptBackup {
  json: string | null;
  archivePath: string | null;
  canRetry: boolean;
}

export const NO_KEPT_BACKUP: KeptBackup = Object.freeze({ json: null, archivePath: null, canRetry: false });

export function recoveryKeepsBackup(
  recoveryFlash: boolean,
  followsRecovery: boolean,
  restorePending: boolean,
  pendingExists: boolean,
): boolean {
  return pendingExists && (!recoveryFlash || followsRecovery || restorePending);
}

export function carryKeptBackup(kept: KeptBackup, keep: boolean): KeptBackup {
  return keep ? kept : { ...NO_KEPT_BACKUP };
}

export function mayFollowRecovery(success: boolean, transferCompleted: boolean, bootFailed: boolean): boolean {
  return !success && (!transferCompleted || bootFailed);
}

export function restorePendingAfterRun(carried: KeptBackup, restoreRan: boolean): boolean {
  return !restoreRan && !!carried.json && carried.canRetry;
}

export interface BackupIdentity {
  serial: string;
  model: number | null;
}

export function backupIdentity(json: string | null | undefined): BackupIdentity | null {
  if (!json) return null;
  try {
    const doc = JSON.parse(json) as { serialNumber?: unknown; deviceModel?: unknown };
    const serial = doc?.serialNumber;
    if (serial === undefined || serial === null || String(serial) === '') return null;
    return { serial: String(serial), model: typeof doc.deviceModel === 'number' ? doc.deviceModel : null };
  } catch {
    return null;
  }
}

const modelsAgree = (a: number | null, b: number | null): boolean => a === null || b === null || a === b;

export function sameDeviceBackup(a: string | null, b: string | null): boolean {
  const x = backupIdentity(a);
  const y = backupIdentity(b);
  return !!x && !!y && x.serial === y.serial && modelsAgree(x.model, y.model);
}

export function backupSerial(json: string | null): string | null {
  return backupIdentity(json)?.serial ?? null;
}

export function backupMatchesDevice(json: string | null, device: { serialNumber?: unknown; model?: unknown }): boolean {
  const id = backupIdentity(json);
  const serial = device.serialNumber === undefined || device.serialNumber === null ? '' : String(device.serialNumber);
  return (
    !!id &&
    serial !== '' &&
    id.serial === serial &&
    modelsAgree(id.model, typeof device.model === 'number' ? device.model : null)
  );
}

export function chooseBackup(kept: string | null, fresh: string | null): { json: string | null; usesKept: boolean } {
  if (kept && fresh && sameDeviceBackup(kept, fresh)) return { json: kept, usesKept: true };
  return { json: fresh, usesKept: false };
}

export function retryRestoreButton(
  canRetry: boolean,
  status: string,
  restorePending: boolean,
  firmwareDevicePresent: boolean,
  busy: boolean,
): { visible: boolean; enabled: boolean } {
  const visible = canRetry && (status === 'error' || (status === 'success' && restorePending));
  return { visible, enabled: visible && firmwareDevicePresent && !busy };
}

export function retryRestoreBlocker(
  firmwareDevicePresent: boolean,
  bootloaderMode: boolean,
): 'flash-first' | 'connect-device' | null {
  if (firmwareDevicePresent) return null;
  return bootloaderMode ? 'flash-first' : 'connect-device';
}

export function isDowngrade(installed: string | null | undefined, image: string | null | undefined): boolean {
  return !!installed && !!image && compareFirmwareVersion(image, installed) < 0;
}

export interface ConfirmPlan {
  installed: string | null;
  versions: { installed: string; image: string } | null;
  downgrade: boolean;
  withoutBackup: boolean;
  backupStays: boolean;
  variant: 'danger' | 'default';
}

export function confirmPlan(
  installedVersion: string | null,
  imageVersion: string | null,
  skipBackupRestore: boolean,
  recoveryFlash: boolean,
  keepsBackup: boolean,
): ConfirmPlan {
  const installed = recoveryFlash ? null : installedVersion || null;
  const withoutBackup = skipBackupRestore && !recoveryFlash;
  return {
    installed,
    versions: installed && imageVersion ? { installed, image: imageVersion } : null,
    downgrade: isDowngrade(installed, imageVersion),
    withoutBackup,
    backupStays: recoveryFlash ? keepsBackup : !skipBackupRestore,
    variant: withoutBackup ? 'danger' : 'default',
  };
}

export type ErrorPresentationKind = 'transfer-interrupted' | 'restore-lost-connection' | 'message';

export function errorPresentation(
  failurePhase: FailurePhase | null,
  message: string,
  isLostConnection: (message: string) => boolean,
): { kind: ErrorPresentationKind; details: boolean } {
  if (failurePhase === 'transfer') return { kind: 'transfer-interrupted', details: !!message };
  if (failurePhase === 'restore' && isLostConnection(message))
    return { kind: 'restore-lost-connection', details: !!message };
  return { kind: 'message', details: false };
}

export function failurePhaseOf(flashStarted: boolean, transferCompleted: boolean): FailurePhase {
  return flashStarted && !transferCompleted ? 'transfer' : 'pre-flash';
}
