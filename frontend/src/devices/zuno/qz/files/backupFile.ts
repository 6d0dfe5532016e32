/**
 * The QZ backup document ("vuvuzo", version 1): every preset slot and the
 * global settings, with a CRC-16 over the document's canonical form so that
 * a damaged file is recognised (a check against corruption, not against
 * deliberate change).
 */
import { crc16Xmodem } from './codeTables';
import { FileCheckError, parseJsonBounded } from '@/models';
import { cleanOptionalKeys, type PresetRecord } from './presetFile';

export const BACKUP_SCHEMA_VERSION = 1;
export const BACKUP_TYPE = 'vuvuzo';
/** The label stored with the checksum; its parameters are those of CRC-16/XMODEM (initial value 0). */
export const INTEGRITY_ALGO = 'crc16-ccitt';

export interface BackupIntegrity {
  algo: string;
  value: number;
}

export interface BackupGlobal {
  masterVolume: number;
  subVolume: number;
  generalMuting: boolean;
  subMuting: boolean;
  analogInputType: number;
  digitalForce: number;
  digitalPriority: number;
  autoRemote?: boolean;
  offDelay?: number;
  dspVolumeMode?: number;
  dspStartVolume?: number;
  bleName?: string;
  blePinEnabled?: boolean;
  blePin?: string;
  srcActive?: boolean[];
  a2bRole?: string;
}

export interface BackupSlot {
  occupied: boolean;
  name: string;
  preset: PresetRecord | null;
}

export interface BackupFile {
  type: typeof BACKUP_TYPE;
  version: number;
  exportedAt: string;
  deviceModel: number;
  firmwareVersion: string;
  serialNumber: string;
  activePreset: number;
  global: BackupGlobal;
  presets: BackupSlot[];
  integrity?: BackupIntegrity;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A deep copy with sorted keys and without `exportedAt` and `integrity` at any depth. */
export function canonicalizeBackupForIntegrity(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(canonicalizeBackupForIntegrity);
  if (!isObject(value)) return value;
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(value).sort()) {
    if (key === 'exportedAt' || key === 'integrity') continue;
    out[key] = canonicalizeBackupForIntegrity(value[key]);
  }
  return out;
}

export function computeBackupIntegrity(value: unknown): BackupIntegrity {
  const text = JSON.stringify(canonicalizeBackupForIntegrity(value));
  return { algo: INTEGRITY_ALGO, value: crc16Xmodem(new TextEncoder().encode(text)) };
}

/** The file text of a backup: the integrity computed over the rest and added last, two-space indentation. */
export function serializeBackup(doc: Omit<BackupFile, 'integrity'>): string {
  const { integrity: _old, ...rest } = doc as BackupFile;
  return JSON.stringify({ ...rest, integrity: computeBackupIntegrity(rest) }, null, 2);
}

export function parseBackupFile(text: string): BackupFile {
  const o = parseJsonBounded(text);
  if (!isObject(o)) throw new FileCheckError('notBackup', 'Invalid backup file');
  if (o.type !== BACKUP_TYPE) throw new FileCheckError('notBackup', 'Not an ZUNO backup file');
  const version = o.version;
  if (version === 1) {
    if (!isObject(o.global) || !Array.isArray(o.presets))
      throw new FileCheckError('corrupted', 'Missing backup data', {}, { key: 'app.qzFiles.detail.missingBackupData' });
    const integrity = o.integrity;
    if (isObject(integrity) && integrity.algo === INTEGRITY_ALGO && Number.isInteger(integrity.value)) {
      if (computeBackupIntegrity(o).value !== integrity.value) {
        throw new FileCheckError(
          'corrupted',
          'Backup file failed its integrity check (checksum mismatch) — the file is corrupted',
          {},
          { key: 'app.qzFiles.detail.checksum' },
        );
      }
    }
    for (const entry of o.presets as unknown[]) {
      if (!isObject(entry) || !entry.occupied || entry.preset === undefined || entry.preset === null) continue;
      const p = entry.preset;
      if (!isObject(p) || !Array.isArray(p.outputs) || !Array.isArray(p.inputs) || !Array.isArray(p.routing)) {
        const n = isObject(p) && typeof p.presetSlot === 'number' ? String(p.presetSlot + 1) : '?';
        throw new FileCheckError(
          'corrupted',
          `Backup slot ${n} is corrupted (missing channel data)`,
          { slot: n },
          {
            key: 'app.qzFiles.detail.missingChannels',
            params: { slot: n },
          },
        );
      }
      cleanOptionalKeys(p);
    }
    return o as unknown as BackupFile;
  }
  if (typeof version === 'number' && version > 1) {
    throw new FileCheckError(
      'futureVersion',
      `Backup version ${version} is newer than supported (v1). Please update the software.`,
      { version },
    );
  }
  throw new FileCheckError(
    'corrupted',
    `Unknown backup version: ${String(version)}`,
    {},
    {
      key: 'app.qzFiles.detail.unknownVersion',
      params: { version: String(version) },
    },
  );
}

/** The backup codec's recognition: "type" and "vuvuzo", quoted, in the first 256 bytes. */
export function looksLikeBackup(bytes: Uint8Array): boolean {
  const head = new TextDecoder('utf-8', { fatal: false }).decode(bytes.subarray(0, 256));
  return head.includes('"type"') && head.includes('"vuvuzo"');
}
