/**
 * One firmware update of the compact page: the checks before the flash (a
 * tuner on Bluetooth, the amplifier on USB, unsaved preset edits), the shared
 * run of backup, archive, flash, restore and verification over the phone's
 * USB serial link, the questions about a backup kept in the app's storage,
 * and what the page shows afterwards. The device steps are the QZ steps of
 * the desktop update; this file only adds what differs on a phone: the
 * backup lives in app storage until it has been restored, the texts speak
 * of the USB-C cable, and a refused USB permission ends every scan at once.
 */
import type { ConnectionService } from '@/platform';
import {
  errorPresentation,
  FirmwareRunRecord,
  failurePhaseOf,
  runFlashWithBackup,
  type FailurePhase,
  type PortEntry,
  type RecordWriter,
  type RunOutcome,
  type RunResult,
  type VerificationReport,
} from '@/firmware';
import { UsbPermissionDeniedError } from '@/compact';
import { isConnectionLost } from '@/devices/zuno/qz/protocol/errors';
import { hostClientLabels, HOST_CLIENT_BLE } from '@/devices/zuno/qz/protocol/constants';
import { commitFailure } from '@/devices/zuno/qz/firmware/bootloader';
import {
  checkBootAfterFlash,
  createPreFlashBackup,
  pickBootloaderDevice,
  pickFirmwareDeviceStrict,
  QZ_FLASH_TIMING,
  QzFlashError,
  restoreBackupAfterFlash,
  runFlashStep,
  verifyRestoredSettings,
  withRunningController,
  type QzFlashContext,
  type QzFlashTiming,
  type QzPagePhase,
} from '@/devices/zuno/qz/firmware/flashSteps';
import type { TransferTimers } from '@/firmware/xmodem';
import {
  decideBackup,
  PENDING_BACKUP_PATH,
  USB_PERMISSION_TEXT,
  waitForPeersToLeave,
  type PendingBackup,
  type PendingBackupStore,
} from './mcuUpdateLogic';

/** The page's phases: those of the shared steps, with "connecting" where the desktop says "connected". */
export type McuPhase = Exclude<QzPagePhase, 'connected'> | 'connecting';

export const isBusyPhase = (phase: McuPhase): boolean => phase !== 'idle' && phase !== 'success' && phase !== 'error';

/** The waits of Parts shared with the desktop, with the phone's longer scans and no reopening of the port. */
export const MCU_TIMING: Readonly<QzFlashTiming> = Object.freeze({
  ...QZ_FLASH_TIMING,
  bootloaderScans: 12,
  scanIntervalMs: 1500,
  reopenAttempts: 0,
  restoreScans: 18,
  restoreScanIntervalMs: 2000,
  stableSightings: 3,
  bootCheckScans: 5,
  bootCheckIntervalMs: 1500,
});

/** A text of the page: a key of the compact or firmware tables with its values. */
export interface McuText {
  key: string;
  params?: Record<string, unknown>;
}

/** A failure the page shows in the user's language; `message` is the English text for the run record. */
export class McuRunError extends Error {
  constructor(
    message: string,
    readonly text: McuText,
  ) {
    super(message);
    this.name = 'McuRunError';
  }
}

/** The restore was not started: the connected amp is not the one of the backup. */
export class RestoreDeclinedError extends Error {
  constructor() {
    super(
      'Restore not started — the connected amp is not the one the backup was taken from. The backup stays saved in the app.',
    );
    this.name = 'RestoreDeclinedError';
  }
}

// ── Texts of the failures the compact steps raise ───────────────────────

const STEP_TEXTS = {
  noAmp: 'No amplifier attached. Plug it into this device with a USB-C cable.',
  bootloaderMissing: 'The bootloader did not show up on USB. Unplug and re-plug the USB-C cable, then try again.',
  cancelled: 'Update cancelled by user',
  stuck:
    'The amp did not boot the new firmware — it is still in bootloader mode. Tap START UPDATE to flash it again; your settings backup stays saved in the app.',
  restoreReconnect:
    'Could not reconnect to the amp after flashing — settings were not restored. Your backup stays saved in the app; use RESTORE SAVED BACKUP.',
  verifyReconnect: 'Could not reconnect to the amp after the restore reboot.',
} as const;

/** The text key of each bootloader commit status the update names. */
const BOOTLOADER_COMMIT_KEYS: ReadonlyArray<readonly [number, string]> = [
  [1, 'mobile.mcu.blCrcMismatch'],
  [2, 'mobile.mcu.blEraseFailed'],
  [3, 'mobile.mcu.blProgramFailed'],
  [4, 'mobile.mcu.blVerifyFailed'],
];

const keyed = (message: string, key: string, params?: Record<string, unknown>) =>
  new McuRunError(message, { key, params });

/** The phone's wording of a failure of the shared steps; everything else passes as it is. */
export function compactStepError(error: unknown): unknown {
  if (error instanceof McuRunError || error instanceof RestoreDeclinedError) return error;
  if (error instanceof UsbPermissionDeniedError) return keyed(USB_PERMISSION_TEXT, 'mobile.mcu.usbPermissionDenied');
  if (error instanceof QzFlashError) {
    switch (error.key) {
      case 'firmware.reconnectFailed':
        return keyed(STEP_TEXTS.bootloaderMissing, 'mobile.mcu.bootloaderNotFound');
      case 'firmware.stuckInBootloader':
        return keyed(STEP_TEXTS.stuck, 'mobile.mcu.stuckInBootloader');
      case 'firmware.restoreReconnectFailed':
        return keyed(STEP_TEXTS.restoreReconnect, 'mobile.mcu.restoreReconnectFailed');
      case 'firmware.restoreDeclined':
        return new RestoreDeclinedError();
      default:
        return error;
    }
  }
  const message = error instanceof Error ? error.message : String(error);
  if (message === 'No ZUNO device found') return keyed(STEP_TEXTS.noAmp, 'mobile.mcu.noPpAttached');
  if (message === 'Could not reconnect to the device after the restore reboot.')
    return keyed(STEP_TEXTS.verifyReconnect, 'mobile.mcu.verifyReconnectFailed');
  if (/cancelled by user/i.test(message)) return keyed(STEP_TEXTS.cancelled, 'app.mobile.mcu.err.cancelled');
  for (const [status, key] of BOOTLOADER_COMMIT_KEYS) {
    if (message === commitFailure(status)) {
      const what = message.toLowerCase();
      return keyed(`Bootloader update failed: ${what}`, key);
    }
  }
  const code = /^Bootloader commit failed \((0x[0-9a-f]+)\)$/i.exec(message);
  if (code) return keyed(message, 'mobile.mcu.blCommitFailed', { code: code[1] });
  return error;
}

// ── What the run needs of the page ──────────────────────────────────────

export type ReplaceAnswer = 'cancel' | 'replace';
export type UnrestoredAnswer = 'cancel' | 'current' | 'saved';

/** The questions of the run; each dialog offers EXPORT itself and stays open after it. */
export interface McuQuestions {
  unsavedPresets(): Promise<boolean>;
  replaceBackup(values: { oldSerial: string; newSerial: string }): Promise<ReplaceAnswer>;
  unrestoredBackup(values: { serial: string; savedAt: string; ampErased: boolean }): Promise<UnrestoredAnswer>;
  proceedWithoutBackup(message: string): Promise<boolean>;
  restoreToOtherAmp(values: { backupSerial: string; deviceSerial: string }): Promise<boolean>;
}

export interface McuRunUi {
  phase(phase: McuPhase, status: McuText): void;
  progress(fraction: number): void;
  installedVersion(version: string | null): void;
}

export interface McuRunDeps {
  /** The serial link for firmware work: the native USB list, and ports opened after the permission check. */
  link: ConnectionService;
  store: PendingBackupStore;
  recordWriter: RecordWriter;
  /** Closes the compact UI's own device connection (its failures do not matter). */
  closeConnection(): Promise<void>;
  /** The tuners the engine already knows of, besides this phone. */
  knownPeerHosts(): string[];
  questions: McuQuestions;
  ui: McuRunUi;
  isAborted(): boolean;
  /** The pending entries (by `savedAt`) this page session already used. */
  usedThisSession: Set<string>;
  appVersion: string;
  timing?: QzFlashTiming;
  timers?: TransferTimers;
  sleep?: (ms: number) => Promise<void>;
  now?: () => number;
  log?: { info(...args: unknown[]): void; warn(...args: unknown[]): void };
  /** Called with the run record's file name once it exists ("SAVE DIAGNOSTIC RECORD"). */
  onRecord?(fileName: string): void;
}

export interface McuUpdateRequest {
  firmware: Uint8Array | null;
  bootloader: Uint8Array | null;
  withBackup: boolean;
  expectedVersion: string | null;
}

/** What the page shows after a run. */
export interface McuOutcome {
  page: 'idle' | 'success' | 'error';
  /** The headline, or null for none (a quiet cancel, a plain success). */
  text: McuText | null;
  /** Lines under the headline. */
  notes: McuText[];
  /** The failure as English text (for the run record and the log). */
  message: string;
  outcome: RunOutcome;
  failurePhase: FailurePhase | null;
  verification: VerificationReport | null;
}

const messageOf = (e: unknown): string => (e instanceof Error ? e.message : String(e));
const textOf = (e: unknown): McuText =>
  e instanceof McuRunError ? e.text : { key: 'app.mobile.mcu.raw', params: { text: messageOf(e) } };

const TO_MCU: Partial<Record<QzPagePhase, McuPhase>> = { connected: 'connecting' };

function flashContext(
  deps: McuRunDeps,
  record: FirmwareRunRecord,
  isAborted: () => boolean,
  onPhase?: (phase: McuPhase) => void,
): QzFlashContext {
  return {
    service: deps.link,
    record,
    isAborted,
    ui: {
      phase: (phase, status, params) => {
        const mcu = TO_MCU[phase] ?? (phase as McuPhase);
        onPhase?.(mcu);
        deps.ui.phase(mcu, { key: status, params });
      },
      progress: (f) => deps.ui.progress(f),
      installedVersion: (v) => deps.ui.installedVersion(v),
      warning: (key, params) => (deps.log ?? console).warn('[MCU Update]', key, params ?? ''),
    },
    timing: deps.timing ?? MCU_TIMING,
    timers: deps.timers,
    log: deps.log,
    flags: { transferStarted: false, transferCompleted: false, stuckInBootloader: false },
    isFatalPortError: (error) => error instanceof UsbPermissionDeniedError,
    confirmRestoreToOtherAmp: (backup, device) =>
      deps.questions.restoreToOtherAmp({ backupSerial: backup.serial, deviceSerial: device.serial }),
  };
}

/** Runs `step` and words its failure for the phone. */
async function compactly<T>(step: () => Promise<T>): Promise<T> {
  try {
    return await step();
  } catch (error) {
    throw compactStepError(error);
  }
}

const failed = (text: McuText, message: string, outcome: RunOutcome = 'error'): McuOutcome => ({
  page: 'error',
  text,
  notes: [],
  message,
  outcome,
  failurePhase: 'pre-flash',
  verification: null,
});

// ── The update ──────────────────────────────────────────────────────────

/** START UPDATE after the confirm dialog. Never throws; the outcome says what the page shows. */
export async function runMcuUpdate(deps: McuRunDeps, request: McuUpdateRequest): Promise<McuOutcome> {
  const log = deps.log ?? console;
  // 1. A tuner the engine already knows of blocks the update.
  const known = deps.knownPeerHosts();
  if (known.length > 0) {
    const hosts = known.join(', ');
    return failed(
      { key: 'mobile.mcu.lockPeerHost', params: { hosts } },
      `Another tuner is connected (${hosts}). The firmware update is blocked until it disconnects.`,
      'peer-host',
    );
  }
  // 2. The amplifier on USB.
  let ports: PortEntry[];
  try {
    ports = (await deps.link.listDevices()) as PortEntry[];
  } catch {
    ports = [];
  }
  const firmwareDevice = pickFirmwareDeviceStrict(ports) ?? null;
  const bootloaderDevice = pickBootloaderDevice(ports);
  const recovery = !firmwareDevice && !!bootloaderDevice;
  if (!firmwareDevice && !bootloaderDevice) return failed({ key: 'mobile.mcu.noPpAttached' }, STEP_TEXTS.noAmp);
  if (recovery && !request.firmware)
    return failed(
      { key: 'mobile.mcu.recoveryNeedsFirmware' },
      'Recovery mode needs a firmware image (.dsp) — a bootloader file alone cannot bring the amp back.',
    );
  const skipBackupRestore = !request.withBackup || recovery;
  // 3. Unsaved preset edits.
  if (request.firmware && !skipBackupRestore && !(await deps.questions.unsavedPresets())) {
    return { ...failed({ key: '' }, ''), page: 'idle', text: null, outcome: 'cancelled', failurePhase: null };
  }
  // 4. The run record and the kept backup.
  deps.ui.phase('connecting', { key: 'firmware.connecting' });
  const previous = await deps.store.load().catch(() => null);
  const record = new FirmwareRunRecord(recovery ? 'recovery' : 'update', {
    appVersion: deps.appVersion,
    expectedVersion: request.expectedVersion,
    writer: deps.recordWriter,
  });
  deps.onRecord?.(record.fileName);
  let userCancelled = false;
  const isAborted = () => userCancelled || deps.isAborted();
  let bootloaderEntered = false;
  let erasedMark: Promise<void> = Promise.resolve();
  const ctx = flashContext(deps, record, isAborted, (phase) => {
    if (phase === 'entering_bootloader') bootloaderEntered = true;
    // The transfer starts right after: from now on the amplifier holds no settings.
    if (phase === 'flashing_fw') erasedMark = deps.store.markErased().catch(() => undefined);
  });
  ctx.expectedVersion = request.expectedVersion;
  let usedKept: PendingBackup | null = null;
  let thisRunEntry: PendingBackup | null = null;
  let restoreRan = false;
  let outcome: McuOutcome;

  const steps = async (): Promise<McuOutcome> => {
    // 5. The compact connection lets go of the port.
    await deps.closeConnection().catch(() => undefined);
    // 6. Another tuner on Bluetooth?
    if (!recovery && request.firmware) {
      deps.ui.phase('connecting', { key: 'mobile.mcu.checkingPeers' });
      const peers = await checkPeerHosts(deps, ctx);
      if (peers.cancelled) return { ...quietCancel(), outcome: 'aborted' };
      if (peers.hosts.length) {
        const hosts = peers.hosts.join(', ');
        return failed(
          { key: 'mobile.mcu.lockPeerHost', params: { hosts } },
          `Another tuner is connected (${hosts}). The firmware update is blocked until it disconnects.`,
          'peer-host',
        );
      }
    }
    // 7. The shared run with the phone's steps.
    const result: RunResult = await runFlashWithBackup(
      { hasFirmware: !!request.firmware, skipBackupRestore },
      {
        backup: () =>
          compactly(async () => {
            const fresh = await createPreFlashBackup(ctx);
            const decision = decideBackup(previous, fresh, !!previous && deps.usedThisSession.has(previous.savedAt));
            let useKept = 'use' in decision && decision.use === 'kept';
            if ('ask' in decision && decision.ask === 'replace') {
              const answer = await deps.questions.replaceBackup(decision);
              if (answer === 'cancel') userCancelled = true;
            } else if ('ask' in decision) {
              const answer = await deps.questions.unrestoredBackup(decision);
              if (answer === 'cancel') userCancelled = true;
              useKept = answer === 'saved';
            }
            if (userCancelled) throw keyed(STEP_TEXTS.cancelled, 'app.mobile.mcu.err.cancelled');
            record.backupSource(useKept ? 'kept' : 'read');
            usedKept = useKept ? previous : null;
            if (usedKept) deps.usedThisSession.add(usedKept.savedAt);
            return useKept && previous ? previous.json : fresh;
          }),
        archive: async (json) => {
          record.enter('archive');
          const kept = usedKept as PendingBackup | null;
          if (kept) {
            record.device(kept.serialNumber, kept.model);
            if (!kept.ampErased) await deps.store.markErased();
            thisRunEntry = { ...kept, ampErased: true };
          } else {
            thisRunEntry = await deps.store.save(json, new Date(), true);
            deps.usedThisSession.add(thisRunEntry.savedAt);
            record.device(thisRunEntry.serialNumber, thisRunEntry.model);
          }
          record.backupPath(PENDING_BACKUP_PATH);
          return PENDING_BACKUP_PATH;
        },
        flash: () => compactly(() => runFlashStep(ctx, request.bootloader, request.firmware, recovery)),
        restore: (json) =>
          compactly(async () => {
            restoreRan = true;
            await restoreBackupAfterFlash(ctx, json, true);
          }),
        verify: (json) => compactly(() => verifyRestoredSettings(ctx, json)),
        confirmProceedWithoutBackup: (message) => deps.questions.proceedWithoutBackup(message),
        isAborted,
      },
    );
    await erasedMark;
    return mapRun(deps, ctx, request, recovery, result, restoreRan);
  };
  try {
    outcome = await steps();
  } catch (error) {
    const aborted = isAborted();
    outcome = aborted
      ? { ...quietCancel(), outcome: 'aborted' }
      : { ...failed(textOf(error), messageOf(error) || 'Update failed'), failurePhase: 'other' };
  } finally {
    await erasedMark;
  }

  // A run that ended before its transfer started leaves the kept backup as it was.
  if (!ctx.flags.transferStarted) {
    const entry = thisRunEntry as PendingBackup | null;
    const back: PendingBackup | null =
      !bootloaderEntered || !entry
        ? previous
        : { ...entry, ampErased: usedKept ? (previous?.ampErased ?? false) : false };
    await deps.store.put(back).catch((error) => log.warn('[MCU Update] putting the kept backup back failed:', error));
    if (bootloaderEntered && outcome.page === 'idle') outcome.notes.push({ key: 'mobile.mcu.cancelledInBootloader' });
  }
  if (outcome.page === 'success') await deps.closeConnection().catch(() => undefined);
  record.finish(outcome.outcome, outcome.failurePhase, outcome.message || null);
  await record.persist();
  return outcome;
}

const quietCancel = (): McuOutcome => ({
  page: 'idle',
  text: null,
  notes: [],
  message: '',
  outcome: 'cancelled',
  failurePhase: null,
  verification: null,
});

/** Opens the amplifier, reads its host clients and waits up to 12 s for a Bluetooth tuner to leave. */
async function checkPeerHosts(deps: McuRunDeps, ctx: QzFlashContext): Promise<{ hosts: string[]; cancelled: boolean }> {
  const log = deps.log ?? console;
  return withRunningController(ctx, async (controller, handshake) => {
    let mask = handshake.hostClients ?? 0;
    const { peers, cancelled } = await waitForPeersToLeave(
      mask,
      async () => {
        mask = (await controller.keepAlive()).hostMask ?? 0;
        return mask;
      },
      { sleep: deps.sleep, now: deps.now, signal: abortSignalOf(ctx) },
    );
    return { hosts: peers ? hostClientLabels(mask & HOST_CLIENT_BLE) : [], cancelled };
  }).catch((error) => {
    log.warn('[MCU Update] Peer-host check: handshake failed:', error);
    return { hosts: [], cancelled: ctx.isAborted() };
  });
}

/** An abort signal that fires when the run's flag is read as set. */
function abortSignalOf(ctx: QzFlashContext): AbortSignal {
  return {
    get aborted() {
      return ctx.isAborted();
    },
  } as AbortSignal;
}

async function mapRun(
  deps: McuRunDeps,
  ctx: QzFlashContext,
  request: McuUpdateRequest,
  recovery: boolean,
  result: RunResult,
  restoreRan: boolean,
): Promise<McuOutcome> {
  const flags = ctx.flags;
  const pending = async () => !!(await deps.store.load().catch(() => null));
  const base = { notes: [] as McuText[], verification: result.verification };
  deps.ui.progress(1);
  switch (result.status) {
    case 'aborted':
    case 'cancelled':
      if (flags.transferStarted && !flags.transferCompleted) {
        return {
          ...base,
          page: 'error',
          text: { key: 'mobile.mcu.cancelledMidFlash' },
          message:
            'Update cancelled during flashing — the amp now has NO firmware and is waiting in recovery mode. Tap START UPDATE to complete the update; do not unplug it expecting it to work.',
          failurePhase: 'cancelled',
          outcome: result.status,
        };
      }
      if (flags.transferCompleted && request.withBackup && !recovery) {
        return {
          ...base,
          page: 'error',
          text: { key: 'mobile.mcu.cancelledAfterFlash' },
          message:
            'Update cancelled after flashing — the new firmware is installed, but your settings were not (fully) restored. Use RESTORE SAVED BACKUP below.',
          failurePhase: 'cancelled',
          outcome: result.status,
        };
      }
      return { ...quietCancel(), outcome: result.status, verification: null };
    case 'error': {
      const failurePhase = failurePhaseOf(flags.transferStarted, flags.transferCompleted);
      const message = result.error || 'Update failed';
      if (errorPresentation(failurePhase, message, () => false).kind === 'transfer-interrupted') {
        return {
          ...base,
          page: 'error',
          text: { key: 'mobile.mcu.flashInterrupted' },
          notes: [
            ...((await pending()) ? [{ key: 'app.mobile.mcu.result.backupStaysNote' }] : []),
            { key: 'app.mobile.mcu.raw', params: { text: message } },
          ],
          message,
          failurePhase,
          outcome: 'error',
        };
      }
      return {
        ...base,
        page: 'error',
        text: lastStepText(result.error) ?? { key: 'app.mobile.mcu.raw', params: { text: message } },
        message,
        failurePhase,
        outcome: 'error',
      };
    }
    case 'restore-failed': {
      const error = result.error ?? '';
      if (flags.stuckInBootloader)
        return {
          ...base,
          page: 'error',
          text: { key: 'mobile.mcu.stuckInBootloader' },
          message: error,
          failurePhase: 'boot',
          outcome: 'restore-failed',
        };
      if (error === new RestoreDeclinedError().message)
        return {
          ...base,
          page: 'error',
          text: { key: 'mobile.mcu.identityDeclined' },
          message: error,
          failurePhase: 'restore',
          outcome: 'restore-declined',
        };
      if (errorPresentation('restore', error, isConnectionLostText).kind === 'restore-lost-connection')
        return {
          ...base,
          page: 'error',
          text: { key: 'mobile.mcu.restoreFailedLostConnection' },
          message: error,
          failurePhase: 'restore',
          outcome: 'restore-failed',
        };
      return {
        ...base,
        page: 'error',
        text: { key: 'app.mobile.mcu.result.restoreFailed', params: { error } },
        message: `Firmware updated, but settings could not be restored: ${error} — your backup is saved in the app; use RESTORE SAVED BACKUP below to retry.`,
        failurePhase: 'restore',
        outcome: 'restore-failed',
      };
    }
    case 'restore-mismatch':
      return mismatchOutcome(result.verification as VerificationReport);
    case 'success':
    default: {
      if (request.firmware && !restoreRan) {
        deps.ui.phase('waiting_reboot', { key: 'firmware.waitingReboot' });
        const boot = await checkBootAfterFlash(ctx);
        if (!boot.ok) {
          const stuck = boot.stuckInBootloader;
          return {
            ...base,
            page: 'error',
            text: { key: stuck ? 'mobile.mcu.stuckInBootloader' : 'app.mobile.mcu.result.notBack' },
            message: stuck
              ? STEP_TEXTS.stuck
              : 'The amp did not come back on USB after flashing — check that it runs the new firmware before relying on it.',
            failurePhase: 'boot',
            outcome: 'boot-failed',
          };
        }
      }
      if (restoreRan) await deps.store.discard();
      const restorePending = !restoreRan && (await pending());
      return {
        ...base,
        page: 'success',
        text: { key: 'mobile.mcu.success' },
        notes: [
          ...(restorePending ? [{ key: 'app.mobile.mcu.result.restorePending' }] : []),
          { key: 'mobile.mcu.returnHint' },
        ],
        message: '',
        failurePhase: null,
        outcome: restorePending ? 'success-restore-pending' : 'success',
      };
    }
  }
}

/** The text a step failure carried, found again by its message (the shared run hands on messages only). */
function lastStepText(message: string | undefined): McuText | null {
  if (!message) return null;
  const known: Array<[string, McuText]> = [
    [STEP_TEXTS.noAmp, { key: 'mobile.mcu.noPpAttached' }],
    [STEP_TEXTS.bootloaderMissing, { key: 'mobile.mcu.bootloaderNotFound' }],
    [STEP_TEXTS.cancelled, { key: 'app.mobile.mcu.err.cancelled' }],
    [USB_PERMISSION_TEXT, { key: 'mobile.mcu.usbPermissionDenied' }],
  ];
  const hit = known.find(([text]) => text === message);
  if (hit) return hit[1];
  const mapped = compactStepError(new Error(message));
  return mapped instanceof McuRunError ? mapped.text : null;
}

const isConnectionLostText = (message: string): boolean => isConnectionLost(new Error(message));

function mismatchOutcome(report: VerificationReport): McuOutcome {
  return {
    page: 'error',
    text: {
      key: 'firmware.restoreMismatchTitle',
      params: {
        count: report.mismatchCount,
        presets: report.summary?.presetsMatched ?? 0,
        total: report.summary?.presetsChecked ?? 0,
      },
    },
    notes: [{ key: 'mobile.mcu.restoreMismatchHint' }],
    message: `Firmware updated and settings restored, but ${report.mismatchCount} setting(s) on the amp differ from the backup.`,
    failurePhase: 'verify',
    outcome: 'restore-mismatch',
    verification: report,
  };
}

// ── RESTORE SAVED BACKUP ────────────────────────────────────────────────

/** Writes the kept backup into the running amplifier and verifies it. Never throws. */
export async function restoreSavedBackup(deps: McuRunDeps): Promise<McuOutcome> {
  const record = new FirmwareRunRecord('retry-restore', { appVersion: deps.appVersion, writer: deps.recordWriter });
  deps.onRecord?.(record.fileName);
  const ctx = flashContext(deps, record, () => deps.isAborted());
  let overridden = false;
  const ask = ctx.confirmRestoreToOtherAmp!;
  ctx.confirmRestoreToOtherAmp = async (backup, device) => (overridden = await ask(backup, device));
  let outcome: McuOutcome;
  const entry = await deps.store.load().catch(() => null);
  try {
    if (!entry) throw keyed('No saved backup', 'app.mobile.mcu.saved.none');
    record.backupPath(PENDING_BACKUP_PATH);
    record.device(entry.serialNumber, entry.model);
    await deps.closeConnection().catch(() => undefined);
    deps.ui.phase('waiting_reboot', { key: 'mobile.mcu.lookingForDevice' });
    await compactly(() => restoreBackupAfterFlash(ctx, entry.json, false));
    let report: VerificationReport | null = null;
    const notes: McuText[] = [];
    try {
      report = await compactly(() => verifyRestoredSettings(ctx, entry.json));
    } catch (error) {
      if (deps.isAborted()) throw error;
      notes.push({ key: 'app.mobile.mcu.saved.verifyFailed', params: { error: messageOf(error) } });
    }
    deps.ui.progress(1);
    if (report && !report.ok) {
      outcome = mismatchOutcome(report);
    } else {
      if (overridden)
        notes.push({ key: 'mobile.mcu.savedBackupKeptOtherAmp', params: { serial: entry.serialNumber ?? '—' } });
      else await deps.store.discard();
      outcome = {
        page: 'success',
        text: { key: 'app.mobile.mcu.saved.restored' },
        notes,
        message: '',
        outcome: 'success',
        failurePhase: null,
        verification: report,
      };
    }
  } catch (error) {
    const message = messageOf(error);
    const base = { page: 'error' as const, notes: [], verification: null, message };
    if (deps.isAborted())
      outcome = {
        ...base,
        text: { key: 'mobile.mcu.restoreSavedCancelled' },
        outcome: 'aborted',
        failurePhase: 'cancelled',
      };
    else if (error instanceof RestoreDeclinedError)
      outcome = {
        ...base,
        text: { key: 'mobile.mcu.identityDeclined' },
        outcome: 'restore-declined',
        failurePhase: 'restore',
      };
    else if (error instanceof McuRunError && error.text.key === 'mobile.mcu.stuckInBootloader')
      outcome = { ...base, text: error.text, outcome: 'restore-failed', failurePhase: 'boot' };
    else
      outcome = {
        ...base,
        text: { key: 'mobile.mcu.restoreSavedFailed', params: { error: message } },
        outcome: 'restore-failed',
        failurePhase: 'restore',
      };
  }
  record.finish(outcome.outcome, outcome.failurePhase, outcome.message || null);
  await record.persist();
  return outcome;
}
