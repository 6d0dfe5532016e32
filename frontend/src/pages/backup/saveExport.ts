/** Saves a file a model exported, offering a save filter over its own extension and the family's other one. */
import type { ExportedFile } from '@/models';
import { saveFileBytes } from '@/platform';

export const SAVE_FILTERS = {
  preset: { name: 'ZUNO Preset', extension: 'zuno1', alternative: 'zuno' },
  backup: { name: 'ZUNO Backup', extension: 'vuvuzo1', alternative: 'vuvuzo' },
} as const;

/** The filter of a file: its extension (the suggested name's, else the default) and the alternative. */
export function saveFilterOf(file: Pick<ExportedFile, 'extension' | 'suggestedName'>, kind: keyof typeof SAVE_FILTERS) {
  const f = SAVE_FILTERS[kind];
  const dot = file.suggestedName.lastIndexOf('.');
  const own = file.extension || (dot > 0 ? file.suggestedName.slice(dot + 1) : '') || f.extension;
  return { name: f.name, extensions: [...new Set([own, f.alternative])] };
}

/** True when saved, false when the user cancelled. */
export function saveExportedFile(file: ExportedFile, kind: keyof typeof SAVE_FILTERS): Promise<boolean> {
  return saveFileBytes(file.data, {
    defaultPath: file.suggestedName,
    mimeType: file.mimeType,
    filters: [saveFilterOf(file, kind)],
  });
}
