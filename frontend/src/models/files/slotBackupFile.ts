/**
 * The slot backup file (`zunoslot1`) of families whose presets are opaque
 * byte blocks: JSON with the family, the model and every filled slot's
 * bytes in Base64, and the adapter that exports and restores it through a
 * family's preset slot store.
 */
import type { ExportedFile, PresetStoreModel, ProgressCallback, DeviceBackupCapabilities } from '@/models/semantics';
import { FileCheckError, MAX_BACKUP_FILE_BYTES, checkSize, parseJsonBounded } from './fileChecks';
import { makeError } from '@/i18n/errors';

export const SLOT_BACKUP_TYPE = 'zuno-slot-backup';
export const SLOT_BACKUP_VERSION = 1;
export const SLOT_BACKUP_EXTENSION = 'zunoslot1';

export interface SlotBackupEntry {
  index: number;
  label: string;
  data: string;
}

export interface SlotBackupFile {
  type: typeof SLOT_BACKUP_TYPE;
  version: number;
  family: string;
  model: string;
  createdAt: string;
  slots: SlotBackupEntry[];
}

export function bytesToBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export function base64ToBytes(text: string): Uint8Array {
  let raw: string;
  try {
    raw = atob(text);
  } catch {
    throw new FileCheckError('corrupted', 'A slot of the backup is corrupted (invalid Base64)');
  }
  return Uint8Array.from(raw, (c) => c.charCodeAt(0));
}

export const slotBackupName = (family: string, createdAt: string): string =>
  `${family.toLowerCase()}-backup-${createdAt.slice(0, 10)}.${SLOT_BACKUP_EXTENSION}`;

export function serializeSlotBackup(file: SlotBackupFile): string {
  return JSON.stringify(file, null, 2);
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The parsed file when it is a slot backup of `family`, else null. */
export function recogniseSlotBackup(bytes: Uint8Array, family: string): SlotBackupFile | null {
  if (bytes.length === 0 || bytes.length > MAX_BACKUP_FILE_BYTES) return null;
  let o: unknown;
  try {
    o = parseJsonBounded(new TextDecoder().decode(bytes));
  } catch {
    return null;
  }
  if (
    !isObject(o) ||
    o.type !== SLOT_BACKUP_TYPE ||
    o.version !== SLOT_BACKUP_VERSION ||
    o.family !== family ||
    !Array.isArray(o.slots)
  )
    return null;
  const ok = o.slots.every((s) => isObject(s) && Number.isInteger(s.index) && typeof s.data === 'string');
  return ok ? (o as unknown as SlotBackupFile) : null;
}

export interface SlotBackupAdapter {
  readonly capabilities: DeviceBackupCapabilities;
  exportBackup(onProgress?: ProgressCallback): Promise<ExportedFile | null>;
  canImport(bytes: Uint8Array): boolean;
  importBackup(bytes: Uint8Array, onProgress?: ProgressCallback): Promise<void>;
  subscribe(listener: () => void): () => void;
}

export interface SlotBackupSource {
  store: PresetStoreModel;
  family: string;
  model: () => string;
  connected: () => boolean;
  now?: () => Date;
}

/** The slot backup of a family whose store exports and imports opaque slot bytes. */
export function createSlotBackupAdapter(source: SlotBackupSource): SlotBackupAdapter {
  const { store, family } = source;
  const now = source.now ?? (() => new Date());
  return {
    get capabilities() {
      return { scope: 'slots', export: store.capabilities.export, import: store.capabilities.import, verifies: false };
    },
    async exportBackup(onProgress) {
      if (!source.connected() || !store.capabilities.export) return null;
      const filled = store.list().filter((s) => s.filled);
      const slots: SlotBackupEntry[] = [];
      for (const [k, slot] of filled.entries()) {
        onProgress?.({ step: `Preset ${slot.index + 1}`, current: k, total: filled.length });
        const file = await store.export(slot.index);
        slots.push({ index: slot.index, label: slot.label ?? '', data: bytesToBase64(file.data) });
      }
      onProgress?.({ step: 'done', current: filled.length, total: filled.length });
      const createdAt = now().toISOString();
      const doc: SlotBackupFile = {
        type: SLOT_BACKUP_TYPE,
        version: SLOT_BACKUP_VERSION,
        family,
        model: source.model(),
        createdAt,
        slots,
      };
      return {
        data: new TextEncoder().encode(serializeSlotBackup(doc)),
        suggestedName: slotBackupName(family, createdAt),
        mimeType: 'application/json',
        extension: SLOT_BACKUP_EXTENSION,
      };
    },
    canImport: (bytes) => recogniseSlotBackup(bytes, family) !== null,
    async importBackup(bytes, onProgress) {
      if (!source.connected()) throw makeError('app.models.errors.noDevice', {}, { message: 'No device connected' });
      if (!store.capabilities.import)
        throw makeError('app.models.errors.cannotImport', { family }, { message: `${family} cannot import presets` });
      checkSize(bytes, MAX_BACKUP_FILE_BYTES);
      const file = recogniseSlotBackup(bytes, family);
      if (!file) throw new FileCheckError('notBackup', 'Not a backup this device can restore');
      // Every slot is decoded and validated before the first one is written.
      const checked = [];
      for (const slot of file.slots)
        checked.push({ index: slot.index, handle: await store.validate(base64ToBytes(slot.data)) });
      for (const [k, slot] of checked.entries()) {
        onProgress?.({ step: `Preset ${slot.index + 1}`, current: k, total: checked.length });
        await store.select(slot.index);
        await store.import(slot.handle);
      }
      onProgress?.({ step: 'done', current: checked.length, total: checked.length });
    },
    subscribe: (listener) => store.subscribe(listener),
  };
}
