/**
 * The QZ file codecs the family registers: the encrypted preset file
 * (`zuno1`) and the backup file (`vuvuzo1`). They check a file completely
 * before anything is written and leave the device work to the engine.
 */
import { type ExportedFile, type ProgressCallback, FileCheckError, MAX_BACKUP_FILE_BYTES, checkSize } from '@/models';
import type { QzBackupCodec, QzPresetCodec } from '@/devices/zuno/qz/semantics/codecs';
import type { QzEngine } from '@/devices/zuno/qz/semantics/common';
import { looksLikeBackup, parseBackupFile, type BackupFile } from '@/devices/zuno/qz/files/backupFile';
import { hasPresetMagic } from '@/devices/zuno/qz/files/envelope';
import type { PresetFile } from '@/devices/zuno/qz/files/presetFile';
import { getModelSpec, type DeviceModel } from '@/catalog';
import type { TransferOptions, TransferProgress } from './progress';

/** A transfer's progress in the generic models' form. */
export const progressStep =
  (onProgress: ProgressCallback | undefined) =>
  (p: TransferProgress): void =>
    onProgress?.({
      step: p.label,
      current: p.done,
      total: p.total,
      label: p.label,
      labelKey: p.key,
      labelParams: { ...(p.params ?? {}), etaMs: p.etaMs },
    });

const head = (bytes: Uint8Array, n: number): string =>
  new TextDecoder('utf-8', { fatal: false }).decode(bytes.subarray(0, n));

export class QZPresetCodecV1 implements QzPresetCodec {
  readonly id = 'zuno-qz-preset-v1';
  readonly label = 'ZUNO QZ Preset (v1)';
  readonly extension = 'zuno1';
  readonly acceptExtensions = ['zuno1', 'zuno'];
  readonly mimeType = 'application/octet-stream';

  /**
   * An envelope is taken on its magic alone, so that a damaged or foreign-key
   * file is refused with the reason rather than as an unknown format.
   */
  handles(input: Uint8Array | string): boolean {
    const bytes = typeof input === 'string' ? new TextEncoder().encode(input.slice(0, 1024)) : input;
    if (hasPresetMagic(bytes)) return true;
    const text = head(bytes, 1024);
    return text.includes('"version"') && (text.includes('"outputs"') || text.includes('"outputChannels"'));
  }

  parse(input: Uint8Array | string, engine?: QzEngine): Promise<PresetFile> {
    // eslint-disable-next-line zuno/no-literal-text -- the file pages always pass the engine; a programming error
    if (!engine) throw new Error('A preset file is checked against the connected amplifier');
    return engine.validatePresetFile(input);
  }

  async exportSlot(engine: QzEngine, slot: number, onProgress?: ProgressCallback): Promise<ExportedFile> {
    const data = await engine.exportPreset((current, total) =>
      onProgress?.({ step: 'Loading EQ data...', current, total, labelKey: 'backup.step.loadingEq' }),
    );
    const n = Number.isInteger(slot) ? slot : engine.selectedPreset;
    return { data, suggestedName: `zuno-preset-${n + 1}.zuno1`, mimeType: this.mimeType, extension: this.extension };
  }

  async importInto(
    engine: QzEngine,
    parsed: unknown,
    onProgress?: ProgressCallback,
    options: { skipLoadSlot?: boolean; persist?: boolean } = {},
  ): Promise<void> {
    await engine.importPreset(
      parsed as PresetFile,
      (current, total) => onProgress?.({ step: 'Importing...', current, total, labelKey: 'app.qzApp.file.importing' }),
      {
        skipLoadSlot: options.skipLoadSlot,
        skipSaveSlot: options.persist === false,
      },
    );
  }
}

export const backupFileName = (at: Date): string => `zuno-backup-${at.toISOString().slice(0, 10)}.vuvuzo1`;

export class QZBackupCodecV1 implements QzBackupCodec {
  readonly id = 'zuno-qz-backup-v1';
  readonly label = 'ZUNO QZ Backup (v1)';
  readonly extension = 'vuvuzo1';
  readonly acceptExtensions = ['vuvuzo1', 'vuvuzo'];
  readonly mimeType = 'application/json';

  handles(bytes: Uint8Array): boolean {
    return looksLikeBackup(bytes);
  }

  parse(bytes: Uint8Array): BackupFile {
    checkSize(bytes, MAX_BACKUP_FILE_BYTES);
    return parseBackupFile(new TextDecoder('utf-8', { fatal: false }).decode(bytes));
  }

  modelName(parsed: unknown): string | null {
    const model = (parsed as BackupFile | null)?.deviceModel;
    return typeof model === 'number' ? getModelSpec(model as DeviceModel).name : null;
  }

  async exportBackup(
    engine: QzEngine,
    onProgress: ProgressCallback | undefined,
    options: { unsavedEdits?: string; signal?: AbortSignal },
  ): Promise<ExportedFile> {
    const text = await engine.createBackup({
      onProgress: progressStep(onProgress),
      unsavedEdits: options.unsavedEdits,
      signal: options.signal,
    });
    return {
      data: new TextEncoder().encode(text),
      suggestedName: backupFileName(new Date()),
      mimeType: this.mimeType,
      extension: this.extension,
    };
  }

  async applyBackup(
    engine: QzEngine,
    parsed: unknown,
    onProgress: ProgressCallback | undefined,
    options: { unsavedEdits?: string; signal?: AbortSignal; reboot?: boolean },
  ): Promise<void> {
    await engine.importBackup(parsed as BackupFile, {
      onProgress: progressStep(onProgress),
      unsavedEdits: options.unsavedEdits,
      signal: options.signal,
      reboot: options.reboot,
    });
  }

  async verifyRestore(engine: QzEngine, parsed: unknown, onProgress?: ProgressCallback, options: TransferOptions = {}) {
    const { report } = await engine.verifyRestoredBackup(parsed as BackupFile, {
      ...options,
      onProgress: progressStep(onProgress),
    });
    return report as unknown as { ok: boolean; [detail: string]: unknown };
  }
}

export const qzPresetCodecV1 = new QZPresetCodecV1();
export const qzBackupCodecV1 = new QZBackupCodecV1();

export const createQZPresetCodecs = (): QZPresetCodecV1[] => [qzPresetCodecV1];
export const createQZBackupCodecs = (): QZBackupCodecV1[] => [qzBackupCodecV1];

export { FileCheckError };
