/**
 * The slot backup file ("zuno-slot-backup"): one preset file per used slot.
 * Every entry is checked before the first line goes to the device; a restore
 * reports progress over all slots and can be cancelled.
 */
import { makeError } from '@/i18n/errors';
import { DeviceFamily, DeviceModel } from '@/catalog';
import type { DravoDSP } from '../engine/engine';
import { DravoCancelledError } from '../protocol/errors';
import type { DravoPresetFile } from './presetFile';
import type { DravoPresetStore } from './presetStore';
import type { LongProgress, LongProgressCallback } from './progress';
import {
  SLOT_BACKUP_EXTENSION,
  SLOT_BACKUP_TYPE,
  SLOT_BACKUP_VERSION,
  base64ToBytes,
  bytesToBase64,
  recogniseSlotBackup,
  serializeSlotBackup,
  slotBackupName,
  type SlotBackupFile,
} from '@/models';

const FAMILY_NAME = DeviceFamily[DeviceFamily.Dravo];

/** The file when it is a Dravo slot backup (bounded in size and nesting), else null. */
export const parseSlotBackup = (bytes: Uint8Array): SlotBackupFile | null => recogniseSlotBackup(bytes, FAMILY_NAME);

export function createDeviceBackup(engine: DravoDSP, store: DravoPresetStore) {
  return {
    capabilities: {
      scope: 'slots',
      export: store.capabilities.export,
      import: store.capabilities.import,
      verifies: false,
    },

    async exportBackup(onProgress?: (p: Omit<LongProgress, 'etaMs'>) => void, options: { signal?: AbortSignal } = {}) {
      if (!engine.getController()) return null;
      const slots = store.list().filter((s) => s.filled);
      const createdAt = new Date(engine.clock.now()).toISOString();
      const file: SlotBackupFile = {
        type: SLOT_BACKUP_TYPE,
        version: SLOT_BACKUP_VERSION,
        family: FAMILY_NAME,
        model: String(engine.state.model),
        createdAt,
        slots: [],
      };
      const running = engine.state.activePreset;
      try {
        await exportSlots();
      } finally {
        await store.select(running).catch(() => undefined);
      }
      async function exportSlots() {
        for (let i = 0; i < slots.length; i++) {
          if (options.signal?.aborted)
            throw new DravoCancelledError(
              'app.dravo.cancel.backup',
              { done: i, total: slots.length },
              `Backup cancelled after ${i} of ${slots.length} presets; no file was written.`,
            );
          onProgress?.({
            step: `Preset ${slots[i].index + 1}`,
            parts: [{ key: 'app.dravo.step.preset', values: { n: slots[i].index + 1 } }],
            current: i,
            total: slots.length,
          });
          // The backup reads each slot as it runs on the device.
          await store.select(slots[i].index);
          const exported = await store.export(slots[i].index);
          file.slots.push({ index: slots[i].index, label: '', data: bytesToBase64(exported.data) });
        }
      }
      onProgress?.({ step: 'done', parts: DONE, current: slots.length, total: slots.length });
      return {
        data: new TextEncoder().encode(serializeSlotBackup(file)),
        suggestedName: slotBackupName(FAMILY_NAME, createdAt),
        mimeType: 'application/json',
        extension: SLOT_BACKUP_EXTENSION,
      };
    },

    canImport: (bytes: Uint8Array) => parseSlotBackup(bytes) !== null,

    foreignModel(bytes: Uint8Array): { file: string; device: string } | null {
      const doc = parseSlotBackup(bytes);
      if (!doc || doc.model === String(engine.state.model)) return null;
      const name = (m: string) => DeviceModel[Number(m)] ?? m;
      return { file: name(doc.model), device: name(String(engine.state.model)) };
    },

    /**
     * Restores every slot of the file. All entries are validated first; then
     * each slot is loaded and imported. Cancelling stops between two writes
     * and names which presets were restored.
     */
    async importBackup(
      bytes: Uint8Array,
      onProgress?: LongProgressCallback,
      _sourceLabel?: string,
      options: { signal?: AbortSignal } = {},
    ) {
      if (!engine.getController()) throw makeError('app.dravo.errors.noDevice', {}, { message: 'No device connected' });
      if (!store.capabilities.import)
        throw makeError(
          'app.dravo.errors.cannotImport',
          { family: FAMILY_NAME },
          { message: `${FAMILY_NAME} cannot import presets` },
        );
      const doc = parseSlotBackup(bytes);
      if (!doc) throw makeError('app.dravo.file.notBackup', {}, { message: 'Not a backup this device can restore' });
      const presets: Array<{ index: number; preset: DravoPresetFile }> = [];
      for (const slot of doc.slots) {
        try {
          presets.push({ index: slot.index, preset: (await store.validate(base64ToBytes(slot.data))).parsed });
        } catch (error) {
          const keyed = error as { i18nKey?: string; i18nParams?: Record<string, unknown> };
          throw makeError(
            'app.dravo.file.backupEntry',
            {
              n: slot.index + 1,
              detail: keyed.i18nKey
                ? { key: keyed.i18nKey, values: keyed.i18nParams ?? {} }
                : { key: 'app.dravo.presetFile.format', values: {} },
            },
            {
              message: `Preset ${slot.index + 1} of the backup: ${error instanceof Error ? error.message : String(error)}`,
            },
          );
        }
      }
      const restored: number[] = [];
      for (const { index, preset } of presets) {
        const step = `Preset ${index + 1}`;
        if (options.signal?.aborted) throw cancelledBetween(restored);
        await store.select(index);
        try {
          const presetPart = { key: 'app.dravo.step.preset', values: { n: index + 1 } };
          await store.import(
            preset,
            (p: LongProgress) =>
              onProgress?.({ ...p, step: `${step} · ${p.step}`, parts: [presetPart, ...(p.parts ?? [])] }),
            { signal: options.signal },
          );
        } catch (error) {
          if (error instanceof DravoCancelledError) {
            throw new DravoCancelledError(
              'app.dravo.cancel.restoreIn',
              {
                preset: index + 1,
                restored: restoredText(restored).text,
                detail: { key: error.i18nKey ?? 'app.dravo.cancel.generic', values: error.i18nParams ?? {} },
              },
              `Restore cancelled in preset ${index + 1}. ${restoredText(restored).message} ${error.message}`,
            );
          }
          throw error;
        }
        restored.push(index);
      }
      onProgress?.({ step: 'done', parts: DONE, current: 1, total: 1, etaMs: 0 });
      return { verificationPending: false };
    },

    getRestoreVerification: () => null,
    verifyLastRestore: async () => undefined,
    dismissRestoreVerification: () => undefined,
    subscribe: (l: () => void) => store.subscribe(l),
  };
}

const DONE = [{ key: 'app.dravo.step.done' }];

/** Which presets a cancelled restore wrote: the English text for the log and the keyed text for the page. */
function restoredText(restored: number[]): { message: string; text: { key: string; values: Record<string, string> } } {
  const list = restored.map((i) => i + 1).join(', ');
  return restored.length
    ? { message: `Presets ${list} were restored.`, text: { key: 'app.dravo.cancel.restored', values: { list } } }
    : { message: 'No preset was restored yet.', text: { key: 'app.dravo.cancel.noneRestored', values: {} } };
}

function cancelledBetween(restored: number[]): DravoCancelledError {
  const { message, text } = restoredText(restored);
  return new DravoCancelledError(
    'app.dravo.cancel.restoreBetween',
    {
      restored: text,
    },
    `Restore cancelled between presets. ${message}`,
  );
}

export type DravoDeviceBackup = ReturnType<typeof createDeviceBackup>;
