/**
 * Firmware backups: the archive name of the settings backup taken before a
 * flash, its writers (through the host's backup writer in the desktop
 * shell), and the small display helpers of the backup screens.
 */
import { getHostBridge } from '@/platform/host/current';
import type { TranslateFn } from './imageChecks';
import { invokeHost } from '@/platform';

/** Folder of the backups under the application data folder (the host's writer puts them there). */
export const FIRMWARE_BACKUP_FOLDER = 'firmware-backups';
/** Restore-verification screens list at most this many mismatches and count the rest. */
export const RESTORE_MISMATCH_LIST_LIMIT = 8;

/** Stores a backup's JSON text under a file name; resolves with the stored path. */
export type BackupWriter = (filename: string, json: string) => Promise<string>;

function keepAlphanumeric(value: unknown): string {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[^A-Za-z0-9]/g, '');
}

function twoDigits(n: number): string {
  return String(n).padStart(2, '0');
}

/** "zuno-fw-backup-{serial}-m{model}-{YYYY-MM-DD_HH-MM-SS UTC}.vuvuzo1" */
export function firmwareBackupArchiveName(serialNumber: unknown, model: unknown, date: Date = new Date()): string {
  const serial = keepAlphanumeric(serialNumber) || 'unknown';
  const modelId = keepAlphanumeric(model) || '0';
  const stamp =
    `${date.getUTCFullYear()}-${twoDigits(date.getUTCMonth() + 1)}-${twoDigits(date.getUTCDate())}_` +
    `${twoDigits(date.getUTCHours())}-${twoDigits(date.getUTCMinutes())}-${twoDigits(date.getUTCSeconds())}`;
  return `zuno-fw-backup-${serial}-m${modelId}-${stamp}.vuvuzo1`;
}

/** The desktop writer (host command fw_backup_write), or null outside the desktop shell. */
export function defaultBackupWriter(): BackupWriter | null {
  const bridge = getHostBridge();
  if (!bridge) return null;
  return (filename, json) => invokeHost<'fw_backup_write', string>(bridge, 'fw_backup_write', { filename, json });
}

/** Writes a backup with the given writer, else the default one; null when there is none. */
export async function writeFirmwareBackup(
  filename: string,
  json: string,
  writer?: BackupWriter | null,
): Promise<string | null> {
  const write = writer ?? defaultBackupWriter();
  if (!write) return null;
  return write(filename, json);
}

export interface BackupDeviceInfo {
  serialNumber?: unknown;
  model?: unknown;
  date?: Date;
}

/** Writes the pre-flash backup archive under its generated name. */
export function writeFirmwareBackupArchive(
  json: string,
  device: BackupDeviceInfo,
  writer?: BackupWriter | null,
): Promise<string | null> {
  return writeFirmwareBackup(firmwareBackupArchiveName(device.serialNumber, device.model, device.date), json, writer);
}

/** A value as the mismatch lists show it: "—" for undefined, else its JSON text cut to 40 characters. */
export function backupValuePreview(value: unknown): string {
  if (value === undefined) return '—';
  let text: string | undefined;
  try {
    text = JSON.stringify(value);
  } catch {
    text = undefined;
  }
  if (text === undefined) text = String(value);
  return text.length > 40 ? `${text.slice(0, 37)}…` : text;
}

export interface BackupProgressStep {
  name: string;
  label?: string;
  params?: Record<string, unknown>;
}

/** The translated label of a backup progress step, or its name when it has none. */
export function backupProgressStepLabel(t: TranslateFn, step: BackupProgressStep): string {
  return step.label ? t(step.label, step.params) : step.name;
}
