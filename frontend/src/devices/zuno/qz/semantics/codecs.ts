/**
 * The preset and backup file formats the QZ models can use. The file codecs
 * register themselves here; the models take the first that fits.
 */
import type { ExportedFile, ProgressCallback, UnsavedEditsChoice } from '@/models';
import type { QzEngine } from './common';

export interface QzPresetCodec {
  readonly id: string;
  handles(input: Uint8Array | string): boolean;
  /** Checks a file completely (against the engine's amplifier where given); nothing is written. */
  parse(input: Uint8Array | string, engine?: QzEngine): Promise<unknown> | unknown;
  exportSlot(engine: QzEngine, slot: number, onProgress?: ProgressCallback): Promise<ExportedFile>;
  importInto(engine: QzEngine, parsed: unknown, onProgress?: ProgressCallback): Promise<void>;
}

export interface BackupCheckReport {
  ok: boolean;
  [detail: string]: unknown;
}

export interface QzBackupCodec {
  readonly id: string;
  handles(bytes: Uint8Array): boolean;
  parse(bytes: Uint8Array): Promise<unknown> | unknown;
  /** The model name the file was made on, where it says. */
  modelName(parsed: unknown): string | null;
  exportBackup(
    engine: QzEngine,
    onProgress: ProgressCallback | undefined,
    options: { unsavedEdits?: UnsavedEditsChoice },
  ): Promise<ExportedFile>;
  applyBackup(
    engine: QzEngine,
    parsed: unknown,
    onProgress: ProgressCallback | undefined,
    options: { unsavedEdits?: UnsavedEditsChoice },
  ): Promise<void>;
  /** Compares a fresh backup of the amplifier with the restored document. */
  verifyRestore(engine: QzEngine, parsed: unknown, onProgress?: ProgressCallback): Promise<BackupCheckReport>;
}

const presetCodecs: QzPresetCodec[] = [];
const backupCodecs: QzBackupCodec[] = [];

function register<T>(list: T[], codec: T): () => void {
  list.push(codec);
  return () => {
    const at = list.indexOf(codec);
    if (at >= 0) list.splice(at, 1);
  };
}

export const registerQzPresetCodec = (codec: QzPresetCodec): (() => void) => register(presetCodecs, codec);
export const registerQzBackupCodec = (codec: QzBackupCodec): (() => void) => register(backupCodecs, codec);
export const qzPresetCodecs = (): readonly QzPresetCodec[] => presetCodecs;
export const qzBackupCodecs = (): readonly QzBackupCodec[] => backupCodecs;
