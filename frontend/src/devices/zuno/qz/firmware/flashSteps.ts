/**
 * The QZ main-firmware update on the device side: the USB identities, the
 * flash step (bootloader region, bootloader entry, XMODEM-1K transfer) and
 * the backup, restore, verification and boot-check steps around it.
 */
import { DeviceFamily, getModelSpec, DeviceModel } from '@/catalog';
import {
  disconnectQuietly,
  entryName,
  waitForDevicePort,
  type PortEntry,
  type PortPicker,
  backupMatchesDevice,
  backupSerial,
  type VerificationReport,
  compareFirmwareVersion,
} from '@/firmware';
import type { FirmwareRunRecord } from '@/firmware';
import {
  assertXmodemTransferComplete,
  realTimers,
  sleep,
  XmodemPortAdapter,
  xmodemBlockCount,
  xmodemSend,
  type TransferTimers,
} from '@/firmware/xmodem';
import type { ConnectionService } from '@/platform';
import { QZDSPController } from '@/devices/zuno/qz/controller/qzController';
import { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { parseBackupFile } from '@/devices/zuno/qz/files/backupFile';
import type { TextValues } from '@/i18n/errors';
import { isConnectionLost, isRetryableAfterReconnect, keyed, qzError } from '@/devices/zuno/qz/protocol/errors';
import { HOST_CLIENT_TUNER_MASK, HOST_CLIENT_USB, hostClientLabels } from '@/devices/zuno/qz/protocol/constants';
import { commitFailure, enterBootloaderMode, flashBootloader } from './bootloader';

export const QZ_USB_FIRMWARE = Object.freeze({ vid: 0x1d50, pid: 0x0094 });
export const QZ_USB_BOOTLOADER = Object.freeze({ vid: 0x1fc9, pid: 0x0094 });

const hasIds = (e: PortEntry, ids: { vid: number; pid: number }) => e.vid === ids.vid && e.pid === ids.pid;

export const pickFirmwareDeviceStrict: PortPicker = (devices) =>
  devices.find((e) => hasIds(e, QZ_USB_FIRMWARE)) ?? null;

export const pickFirmwareDevice: PortPicker = (devices) =>
  pickFirmwareDeviceStrict(devices) ??
  devices.find((e) => entryName(e).includes('zuno') && !entryName(e).includes('bootloader')) ??
  null;

export const pickBootloaderDevice: PortPicker = (devices) =>
  devices.find((e) => hasIds(e, QZ_USB_BOOTLOADER)) ?? devices.find((e) => entryName(e).includes('bootloader')) ?? null;

/** Every wait of the update, in one table so tests can scale it. */
export interface QzFlashTiming {
  magicPauseMs: number;
  settleMs: number;
  afterDisconnectMs: number;
  bootloaderScans: number;
  scanIntervalMs: number;
  reopenAttempts: number;
  xmodemDeadlineMs: number;
  rebootWaitMs: number;
  restoreScans: number;
  restoreScanIntervalMs: number;
  stableSightings: number;
  handshakePauseMs: number;
  restoreAttempts: number;
  keepAliveMs: number;
  bootCheckScans: number;
  bootCheckIntervalMs: number;
}

export const QZ_FLASH_TIMING: Readonly<QzFlashTiming> = Object.freeze({
  magicPauseMs: 500,
  settleMs: 300,
  afterDisconnectMs: 4000,
  bootloaderScans: 10,
  scanIntervalMs: 1500,
  reopenAttempts: 3,
  xmodemDeadlineMs: 10000,
  rebootWaitMs: 12000,
  restoreScans: 15,
  restoreScanIntervalMs: 2000,
  stableSightings: 3,
  handshakePauseMs: 2500,
  restoreAttempts: 2,
  keepAliveMs: 3000,
  bootCheckScans: 5,
  bootCheckIntervalMs: 1500,
});

export type QzPagePhase =
  | 'idle'
  | 'connected'
  | 'backing_up'
  | 'flashing_btl'
  | 'entering_bootloader'
  | 'waiting_bootloader'
  | 'flashing_fw'
  | 'waiting_reboot'
  | 'restoring'
  | 'verifying'
  | 'success'
  | 'error';

/** The page as the steps drive it; `status` names a text key of the firmware table. */
export interface QzFlashUi {
  phase(phase: QzPagePhase, status: string, params?: Record<string, unknown>): void;
  progress(fraction: number): void;
  installedVersion(version: string | null): void;
  warning(key: string, params?: Record<string, unknown>): void;
}

export interface QzFlashLog {
  info(...args: unknown[]): void;
  warn(...args: unknown[]): void;
}

/** What one run shares with its steps. */
export interface QzFlashContext {
  service: ConnectionService | null;
  record: FirmwareRunRecord;
  isAborted(): boolean;
  ui: QzFlashUi;
  timing?: QzFlashTiming;
  timers?: TransferTimers;
  log?: QzFlashLog;
  /** The version of the image, when known. */
  expectedVersion?: string | null;
  /** Run flags the page reads afterwards. */
  flags: { transferStarted: boolean; transferCompleted: boolean; stuckInBootloader: boolean };
  /** A port error that ends a scan at once (a refused permission) instead of counting as "not there yet". */
  isFatalPortError?: (error: unknown) => boolean;
  /**
   * Asked when the restarted amplifier is not the one the backup was taken
   * from; resolves true to restore anyway. Without it such a restore fails.
   */
  confirmRestoreToOtherAmp?: (
    backup: { serial: string },
    device: { serial: string; model: number },
  ) => Promise<boolean>;
}

/** A failure with the text key the page shows for it; the message is the log's English text. */
export class QzFlashError extends Error {
  constructor(
    readonly key: string,
    message: string,
    values: TextValues = {},
    /** The text shown for it, where the key is a code of the flows. */
    shownKey = key,
  ) {
    super(message);
    this.name = 'QzFlashError';
    keyed(this, shownKey, values);
  }
}

/** What the port steps need of a run. */
type PortContext = Pick<QzFlashContext, 'service' | 'timing' | 'timers' | 'log'>;

const T = (ctx: PortContext) => ctx.timing ?? QZ_FLASH_TIMING;
const timersOf = (ctx: PortContext) => ctx.timers ?? realTimers;
const logOf = (ctx: PortContext): QzFlashLog => ctx.log ?? console;

function requireService(ctx: PortContext): ConnectionService {
  if (!ctx.service) throw qzError('app.qz.errors.flash.noService');
  return ctx.service;
}

const quiet = (ctx: PortContext, service: ConnectionService) =>
  disconnectQuietly(service, timersOf(ctx), T(ctx).settleMs);

function newController(service: ConnectionService): QZDSPController {
  const controller = QZDSPController.forConnection(service, getModelSpec(DeviceModel.Unknown, DeviceFamily.QZ));
  controller.protocol.setConnectionType('serial');
  return controller;
}

/** Opens the running amplifier's port and resolves with its entry. */
export async function connectFirmwareDevice(ctx: PortContext): Promise<PortEntry> {
  const service = requireService(ctx);
  await quiet(ctx, service);
  const entry = pickFirmwareDevice((await service.listDevices()) as PortEntry[]);
  if (!entry) throw qzError('app.qz.errors.flash.noDevice');
  await service.connectSerial({ portName: entry.id, baudRate: 0 });
  return entry;
}

function waitFor(ctx: QzFlashContext, picker: PortPicker, scans: number, intervalMs: number, stableScans = 1) {
  return waitForDevicePort(requireService(ctx), {
    scans,
    intervalMs,
    picker,
    stableScans,
    isAborted: () => ctx.isAborted(),
    timers: timersOf(ctx),
    settleMs: T(ctx).settleMs,
    onConnected: (entry) => ctx.record.port('connect', entry),
    isFatal: ctx.isFatalPortError,
  });
}

/**
 * Opens the running amplifier's port, records it, handshakes a fresh
 * controller and hands both to `work`; the controller is destroyed and the
 * port closed again whatever happens.
 */
export async function withRunningController<T>(
  ctx: PortContext & Pick<QzFlashContext, 'record'>,
  work: (controller: QZDSPController, handshake: Awaited<ReturnType<QZDSPController['handshake']>>) => Promise<T>,
): Promise<T> {
  const service = requireService(ctx);
  let controller: QZDSPController | null = null;
  try {
    ctx.record.port('connect', await connectFirmwareDevice(ctx));
    controller = newController(service);
    return await work(controller, await controller.handshake());
  } finally {
    controller?.destroy();
    await quiet(ctx, service);
  }
}

/**
 * The other tuning hosts the running amplifier reports (its host-client mask
 * less this page's own USB link), read through a short handshake. A failed
 * handshake counts as none; the port is closed again either way.
 */
export async function peerHostsOf(ctx: PortContext): Promise<string[]> {
  const service = requireService(ctx);
  let controller: QZDSPController | null = null;
  try {
    await connectFirmwareDevice(ctx);
    controller = newController(service);
    const hs = await controller.handshake();
    return hostClientLabels((hs.hostClients ?? 0) & HOST_CLIENT_TUNER_MASK & ~HOST_CLIENT_USB);
  } catch (error) {
    logOf(ctx).warn('[FW Update] Peer-host check: handshake failed:', error);
    return [];
  } finally {
    controller?.destroy();
    await quiet(ctx, service);
  }
}

/** Writes a bootloader image through the running firmware. */
export async function flashBootloaderImage(ctx: QzFlashContext, image: Uint8Array): Promise<void> {
  const service = requireService(ctx);
  ctx.record.enter('bootloader-update');
  const controller = newController(service);
  try {
    const status = await flashBootloader(controller, image, (f) => ctx.ui.progress(f));
    if (status !== 0) throw new Error(commitFailure(status));
  } finally {
    controller.destroy();
  }
}

/** Puts the amplifier into its bootloader (unless it is there) and sends the image with XMODEM-1K. */
export async function transferMainImage(
  ctx: QzFlashContext,
  image: Uint8Array,
  alreadyInBootloader: boolean,
): Promise<void> {
  const service = requireService(ctx);
  const t = T(ctx);
  const timers = timersOf(ctx);
  ctx.record.enter('bootloader-entry');
  if (!alreadyInBootloader) {
    await enterBootloaderMode(service);
    await sleep(timers, t.magicPauseMs);
    await quiet(ctx, service);
    ctx.ui.phase('waiting_bootloader', 'firmware.waitingBootloader');
    await sleep(timers, t.afterDisconnectMs);
  }
  if (!(await waitFor(ctx, pickBootloaderDevice, t.bootloaderScans, t.scanIntervalMs))) {
    if (ctx.isAborted()) return;
    const devices = (await service.listDevices().catch(() => [])) as PortEntry[];
    if (pickFirmwareDevice(devices)) {
      throw new QzFlashError(
        'firmware.bootloaderEntryFailed',
        'The device did not enter bootloader mode (it is still running its firmware) — no data was changed. Please try again.',
      );
    }
    throw new QzFlashError('firmware.reconnectFailed', 'Device did not reconnect after bootloader entry');
  }
  ctx.ui.phase('flashing_fw', 'firmware.flashingFirmware');
  ctx.ui.progress(0);
  const blockCount = xmodemBlockCount(image.length);
  let acked = 0;
  let lastError: unknown = null;
  for (let attempt = 0; ; attempt++) {
    const port = new XmodemPortAdapter(service, timers);
    ctx.flags.transferStarted = true;
    ctx.ui.installedVersion(null);
    ctx.record.enter('transfer');
    ctx.record.transfer(0, blockCount);
    void ctx.record.persist();
    lastError = null;
    try {
      await xmodemSend(
        port,
        image,
        (fraction, block, count) => {
          acked = block;
          ctx.record.transfer(block, count);
          ctx.ui.progress(fraction);
        },
        () => ctx.isAborted(),
        { timers, responseDeadlineMs: t.xmodemDeadlineMs },
      );
    } catch (error) {
      lastError = error;
    } finally {
      port.destroy();
    }
    const reopen =
      !ctx.isAborted() &&
      lastError !== null &&
      acked === 0 &&
      attempt < t.reopenAttempts &&
      isConnectionLost(lastError);
    if (!reopen) break;
    logOf(ctx).warn(
      `[FW Update] Bootloader link lost before the first block was acknowledged — reopening the port (${attempt + 1} of ${t.reopenAttempts}):`,
      lastError,
    );
    ctx.record.enter('bootloader-entry');
    if (!(await waitFor(ctx, pickBootloaderDevice, t.bootloaderScans, t.scanIntervalMs))) break;
  }
  await quiet(ctx, service);
  if (lastError && acked >= blockCount) {
    logOf(ctx).warn(
      '[FW Update] XMODEM error after all data blocks were ACKed — the post-flash check decides:',
      lastError,
    );
  }
  assertXmodemTransferComplete(lastError, acked, blockCount);
  ctx.flags.transferCompleted = true;
}

/** The flash step: bootloader image first over the running firmware, then the firmware through the bootloader. */
export async function runFlashStep(
  ctx: QzFlashContext,
  bootloader: Uint8Array | null,
  firmware: Uint8Array | null,
  recovery: boolean,
): Promise<void> {
  const service = requireService(ctx);
  try {
    if (!recovery) {
      ctx.ui.phase('connected', 'firmware.connecting');
      ctx.record.enter('bootloader-entry');
      ctx.record.port('connect', await connectFirmwareDevice(ctx));
      if (ctx.isAborted()) return void (await quiet(ctx, service));
    }
    if (bootloader) {
      if (recovery) {
        logOf(ctx).info(
          '[FW Update] Skipping bootloader flash — device is in recovery mode (flash firmware first, then re-run the bootloader update)',
        );
        ctx.ui.warning('firmware.btlSkippedInRecovery');
      } else {
        ctx.ui.phase('flashing_btl', 'firmware.flashingBootloader');
        ctx.ui.progress(0);
        await flashBootloaderImage(ctx, bootloader);
        if (ctx.isAborted()) return void (await quiet(ctx, service));
      }
    }
    if (firmware) {
      ctx.ui.phase('entering_bootloader', 'firmware.enteringBootloader');
      await transferMainImage(ctx, firmware, recovery);
    } else {
      await quiet(ctx, service);
    }
  } catch (error) {
    await quiet(ctx, service).catch(() => undefined);
    throw error;
  }
}

/** Reads a full settings backup through a fresh engine. */
export async function createPreFlashBackup(ctx: QzFlashContext): Promise<string | null> {
  const service = requireService(ctx);
  ctx.ui.phase('connected', 'firmware.connecting');
  ctx.record.enter('backup');
  ctx.record.port('connect', await connectFirmwareDevice(ctx));
  if (ctx.isAborted()) {
    await quiet(ctx, service);
    return null;
  }
  ctx.ui.phase('backing_up', 'firmware.backingUp');
  ctx.ui.progress(0);
  const controller = newController(service);
  const engine = new DSP();
  engine.setConnectionType('serial');
  try {
    await engine.attachController(controller);
    const text = await engine.createBackup({
      unsavedEdits: 'discard',
      onProgress: (p) => {
        if (ctx.isAborted()) throw qzError('app.qz.errors.flash.backupCancelled');
        ctx.ui.progress(p.total > 0 ? p.done / p.total : 0);
      },
    });
    logOf(ctx).info('[FW Update] Backup created successfully');
    return text;
  } finally {
    try {
      engine.detachControllerSilent();
    } catch {
      // detaching a half-attached engine may fail; the link closes below
    }
    controller.destroy();
    await quiet(ctx, service);
  }
}

async function handshakeTwice(ctx: QzFlashContext, service: ConnectionService, controller: QZDSPController) {
  await controller.handshake();
  await sleep(timersOf(ctx), T(ctx).handshakePauseMs);
  if (ctx.isAborted()) throw qzError('app.qz.errors.flash.restoreCancelled');
  if (!(await service.isConnected())) throw qzError('app.qz.errors.flash.notConnected');
  return controller.handshake();
}

async function reconnectAfterReboot(ctx: QzFlashContext): Promise<boolean> {
  const t = T(ctx);
  return waitFor(ctx, pickFirmwareDeviceStrict, t.restoreScans, t.restoreScanIntervalMs, t.stableSightings);
}

/** Writes the backup into the restarted amplifier; two attempts when the link drops. */
export async function restoreBackupAfterFlash(ctx: QzFlashContext, json: string, waitForReboot = true): Promise<void> {
  const t = T(ctx);
  const timers = timersOf(ctx);
  ctx.ui.progress(0);
  if (waitForReboot) {
    ctx.record.enter('reboot');
    ctx.ui.phase('waiting_reboot', 'firmware.waitingReboot');
    await sleep(timers, t.rebootWaitMs);
  }
  ctx.record.enter('restore');
  const service = requireService(ctx);
  let lastError: unknown = null;
  for (let attempt = 1; attempt <= t.restoreAttempts; attempt++) {
    ctx.ui.phase('restoring', attempt === 1 ? 'firmware.restoring' : 'firmware.restoreRetrying');
    ctx.ui.progress(0);
    let controller: QZDSPController | null = null;
    let engine: DSP | null = null;
    let keepAlive: unknown = null;
    let stop = false;
    try {
      if (!(await reconnectAfterReboot(ctx))) {
        if (ctx.isAborted()) throw qzError('app.qz.errors.flash.restoreCancelled');
        const devices = (await service.listDevices().catch(() => [])) as PortEntry[];
        const bl = pickBootloaderDevice(devices);
        if (bl) {
          ctx.record.port('seen', bl);
          ctx.flags.stuckInBootloader = true;
          throw new QzFlashError(
            'firmware.stuckInBootloader',
            'The device did not boot the new firmware — it is still in bootloader mode. Flash the firmware again; your settings backup is safe on disk.',
          );
        }
        throw new QzFlashError(
          'firmware.restoreReconnectFailed',
          'Could not reconnect to device after flashing — settings were not restored. Reconnect and import the backup manually.',
        );
      }
      controller = newController(service);
      const hs = await handshakeTwice(ctx, service, controller);
      const model = hs.initial.detectedModel || 1;
      logOf(ctx).info(`[FW Restore] handshake done (attempt ${attempt}), model=${model}, fw=${hs.firmwareVersion}`);
      // The flows open "the first" amplifier on the bus: never write one
      // amplifier's backup into another.
      const backupOf = backupSerial(json);
      const serial = String(hs.identity.serialNumber);
      const confirmOther = ctx.confirmRestoreToOtherAmp;
      if (confirmOther && !backupMatchesDevice(json, { serialNumber: serial, model })) {
        if (!(await confirmOther({ serial: backupOf ?? '—' }, { serial, model }))) {
          throw new QzFlashError(
            'firmware.restoreDeclined',
            `The connected amp (serial ${serial}) is not the amp of the backup (serial ${backupOf}) — settings were not restored.`,
            {},
            'app.firmware.restoreOtherDevice',
          );
        }
      } else if (!confirmOther && backupOf !== null && backupOf !== serial) {
        throw new QzFlashError(
          'app.firmware.restoreOtherDevice',
          `The connected amp (serial ${serial}) is not the amp of the backup (serial ${backupOf}) — settings were not restored.`,
        );
      }
      ctx.record.firmwareVersion(hs.firmwareVersion);
      ctx.ui.installedVersion(hs.firmwareVersion);
      if (ctx.expectedVersion && compareFirmwareVersion(ctx.expectedVersion, hs.firmwareVersion) !== 0) {
        logOf(ctx).warn(`[FW Restore] expected firmware ${ctx.expectedVersion}, device reports ${hs.firmwareVersion}`);
        ctx.ui.warning('firmware.versionMismatchWarning', {
          expected: ctx.expectedVersion,
          actual: hs.firmwareVersion,
        });
      }
      const live = controller;
      const beat = () => {
        if (stop) return;
        live.keepAlive().catch(() => undefined);
        keepAlive = timers.setTimeout(beat, t.keepAliveMs);
      };
      keepAlive = timers.setTimeout(beat, t.keepAliveMs);
      engine = new DSP();
      engine.setConnectionType('serial');
      await engine.attachController(controller);
      const doc = parseBackupFile(json);
      await engine.importBackup(doc, {
        unsavedEdits: 'discard',
        onProgress: (p) => {
          if (ctx.isAborted()) throw qzError('app.qz.errors.flash.restoreCancelled');
          ctx.ui.phase('restoring', p.label ? `app.firmware.restoreStep` : 'firmware.restoring', { step: p.label });
          ctx.ui.progress(p.total > 0 ? p.done / p.total : 0);
        },
      });
      logOf(ctx).info('[FW Update] Backup restored successfully');
      return;
    } catch (error) {
      lastError = error;
      const retry = !ctx.isAborted() && attempt < t.restoreAttempts && isRetryableAfterReconnect(error);
      logOf(ctx).warn(
        `[FW Restore] attempt ${attempt}/${t.restoreAttempts} failed${retry ? ' — retrying' : ''}:`,
        error,
      );
      if (ctx.isAborted() || !retry) throw error;
    } finally {
      stop = true;
      if (keepAlive !== null) timers.clearTimeout(keepAlive);
      try {
        engine?.detachControllerSilent();
      } catch {
        // the link may already be gone
      }
      controller?.destroy();
      await quiet(ctx, service);
    }
  }
  throw lastError instanceof Error ? lastError : qzError('app.qz.errors.flash.restoreFailed');
}

/** Reads the amplifier back after the restore's restart and compares it with the backup. */
export async function verifyRestoredSettings(ctx: QzFlashContext, json: string): Promise<VerificationReport> {
  const t = T(ctx);
  const service = requireService(ctx);
  ctx.record.enter('reboot');
  ctx.ui.phase('waiting_reboot', 'firmware.waitingReboot');
  ctx.ui.progress(0);
  await sleep(timersOf(ctx), t.rebootWaitMs);
  if (ctx.isAborted()) throw qzError('app.qz.errors.flash.restoreCancelled');
  ctx.record.enter('verify');
  const opened = await reconnectAfterReboot(ctx);
  if (ctx.isAborted()) throw qzError('app.qz.errors.flash.restoreCancelled');
  if (!opened) throw qzError('app.qz.errors.flash.rebootReconnect');
  ctx.ui.phase('verifying', 'firmware.verifying');
  ctx.ui.progress(0);
  const controller = newController(service);
  const engine = new DSP();
  engine.setConnectionType('serial');
  try {
    await handshakeTwice(ctx, service, controller);
    await engine.attachController(controller);
    if (ctx.isAborted()) throw qzError('app.qz.errors.flash.restoreCancelled');
    const { report } = await engine.verifyRestoredBackup(parseBackupFile(json), {
      onProgress: (p) => {
        if (ctx.isAborted()) throw qzError('app.qz.errors.flash.restoreCancelled');
        ctx.ui.phase('verifying', 'app.firmware.verifyingStep', { step: p.label });
        ctx.ui.progress(p.total > 0 ? p.done / p.total : 0);
      },
    });
    const result = report as unknown as VerificationReport;
    logOf(ctx).info(
      `[FW Verify] ${result.ok ? 'OK' : 'MISMATCH'}: ${result.mismatchCount} mismatch(es), ${result.infoCount} info`,
      ...(result.ok ? [] : [result.mismatches]),
    );
    return result;
  } finally {
    try {
      engine.detachControllerSilent();
    } catch {
      // the link may already be gone
    }
    controller.destroy();
    await quiet(ctx, service);
  }
}

/** After a flash that no restore follows: does the amplifier come back in its firmware? */
export interface BootCheck {
  ok: boolean;
  stuckInBootloader: boolean;
  /** The serial of an amplifier that answered in place of the flashed one. */
  otherSerial?: string;
}

/** The serial number the running amplifier on `entry` reports, or null when it does not answer. */
async function serialOf(ctx: QzFlashContext, entry: PortEntry): Promise<string | null> {
  const service = requireService(ctx);
  const controller = newController(service);
  try {
    await quiet(ctx, service);
    await service.connectSerial({ portName: entry.id, baudRate: 0 });
    ctx.record.port('connect', entry);
    const hs = await controller.handshake();
    ctx.record.firmwareVersion(hs.firmwareVersion);
    ctx.ui.installedVersion(hs.firmwareVersion);
    return String(hs.identity.serialNumber);
  } catch (error) {
    logOf(ctx).warn('[FW Update] Boot check: the amplifier did not answer its handshake:', error);
    return null;
  } finally {
    controller.destroy();
    await quiet(ctx, service);
  }
}

/** The serial number of the running amplifier the flash will open, or null when none answers. */
export async function readRunningSerial(ctx: QzFlashContext): Promise<string | null> {
  const entry = pickFirmwareDevice((await requireService(ctx).listDevices()) as PortEntry[]);
  return entry ? serialOf(ctx, entry) : null;
}

/**
 * After a flash that no restore follows: does the amplifier come back in its
 * firmware? When the flashed amplifier's serial is known, the one that comes
 * back must report it: the flow opens "the first" amplifier on the bus.
 */
export async function checkBootAfterFlash(
  ctx: QzFlashContext,
  expectedSerial: string | null = null,
): Promise<BootCheck> {
  const t = T(ctx);
  const timers = timersOf(ctx);
  ctx.record.enter('reboot');
  await sleep(timers, t.rebootWaitMs);
  ctx.record.enter('boot-check');
  if (!ctx.service) return { ok: true, stuckInBootloader: false };
  let seen = false;
  try {
    for (let scan = 1; scan <= t.bootCheckScans; scan++) {
      const devices = (await ctx.service.listDevices()) as PortEntry[];
      const fw = pickFirmwareDevice(devices);
      if (fw) {
        ctx.record.port('seen', fw);
        if (!expectedSerial) return { ok: true, stuckInBootloader: false };
        seen = true;
        const serial = await serialOf(ctx, fw);
        if (serial === expectedSerial) return { ok: true, stuckInBootloader: false };
        if (serial !== null) return { ok: false, stuckInBootloader: false, otherSerial: serial };
      } else if (scan === t.bootCheckScans && !seen) {
        const bl = pickBootloaderDevice(devices);
        ctx.record.port('seen', bl);
        return { ok: false, stuckInBootloader: !!bl };
      }
      if (scan < t.bootCheckScans) await sleep(timers, t.bootCheckIntervalMs);
    }
  } catch {
    return { ok: true, stuckInBootloader: false };
  }
  // The amplifier is back in its firmware but never answered: as with a failed listing, it counts as back.
  return { ok: true, stuckInBootloader: false };
}
