/**
 * The memory banks page's own logic: the bank names this app keeps per
 * amplifier, the names shown, and a preset file's defects as one text.
 */
import { requirePlugin } from '@/compact';
import { describeError } from '@/i18n/errors';
import type { ExportedFile } from '@/models';
import { bytesToBase64 } from '@/platform';
import { ShareBlock, type PresetDefect } from '../share/blocks';

export const BANK_NAME_MAX = 24;

/** Where the bank names of an amplifier are kept (one map slot → name per serial). */
export const bankNamesKey = (serial: string | null | undefined): string => `morvik.presetNames.${serial || 'unknown'}`;

export const cutBankName = (name: string): string => name.slice(0, BANK_NAME_MAX);

/** The stored names, keeping only slot numbers with a non-empty text (cut to the longest name). */
export function parseBankNames(raw: unknown): Record<number, string> {
  const out: Record<number, string> = {};
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return out;
  for (const [key, value] of Object.entries(raw as Record<string, unknown>)) {
    const slot = Number(key);
    if (Number.isInteger(slot) && slot >= 0 && typeof value === 'string' && value.trim())
      out[slot] = cutBankName(value);
  }
  return out;
}

/** The names with one bank renamed; an empty name removes the stored one. */
export function renamedBanks(names: Record<number, string>, slot: number, name: string): Record<number, string> {
  const next = { ...names };
  const cut = cutBankName(name.trim());
  if (cut) next[slot] = cut;
  else delete next[slot];
  return next;
}

/** A bank's shown name: its stored name, else "Memory" and the bank's label (else its number). */
export function bankName(
  slot: { index: number; label?: string },
  names: Record<number, string>,
  t: (key: string, options?: Record<string, unknown>) => string,
): string {
  return names[slot.index] ?? t('mobile.morvik.preset.bank', { name: slot.label || String(slot.index + 1) });
}

const BLOCK_KEYS: Partial<Record<number, string>> = {
  [ShareBlock.SpeakerAssign]: 'morvikPreset.block.speakerAssign',
  [ShareBlock.InputMatrix]: 'morvikPreset.block.inputMatrix',
  [ShareBlock.Crossover]: 'morvikPreset.block.crossover',
  [ShareBlock.DelayDistance]: 'morvikPreset.block.delayDistance',
  [ShareBlock.Levels]: 'morvikPreset.block.levels',
  [ShareBlock.InputEq]: 'morvikPreset.block.inputEq',
  [ShareBlock.OutputEq]: 'morvikPreset.block.outputEq',
  [ShareBlock.Flags]: 'morvikPreset.block.flags',
  [ShareBlock.Led]: 'morvikPreset.block.led',
};

/** A preset file's defects as one text (empty without any); further irregularities are named once. */
export function presetDefectsText(
  defects: readonly PresetDefect[],
  t: (key: string, options?: Record<string, unknown>) => string,
): string {
  const block = (id: unknown) => {
    const key = typeof id === 'number' ? BLOCK_KEYS[id] : undefined;
    return key ? t(key) : `0x${Number(id).toString(16).toUpperCase()}`;
  };
  const parts: string[] = [];
  let other = false;
  for (const d of defects) {
    if (d.kind === 'block-missing') parts.push(t('morvikPreset.defect.missing', { block: block(d.id) }));
    else if (d.kind === 'band-count')
      parts.push(t('morvikPreset.defect.bands', { block: block(d.id), got: d.got, want: d.want }));
    else if (d.kind === 'stray-bytes') parts.push(t('morvikPreset.defect.strayBytes', { count: d.bytes }));
    else if (!other) {
      other = true;
      parts.push(t('morvikPreset.defect.other'));
    }
  }
  return parts.join('; ');
}

/** The file's extension for the save filter (the suggested name's, else "bin"). */
export const fileExtension = (name: string): string => /\.([^.]+)$/.exec(name)?.[1] ?? 'bin';

type Translate = (key: string, options?: Record<string, unknown>) => string;

/**
 * Writes an exported file into the phone's Download folder (else Documents)
 * through the native shell; returns the text that says where, or fails with
 * the text that says EXPORT still works.
 */
export async function saveOnDevice(file: ExportedFile, t: Translate): Promise<string> {
  try {
    const saved = await requirePlugin('SaveToDevice').save({
      bytes: bytesToBase64(file.data),
      fileName: file.suggestedName,
    });
    return t('mobile.morvik.preset.savedToDevice', {
      folder: t(
        saved.folder === 'download' ? 'mobile.morvik.preset.folder.download' : 'mobile.morvik.preset.folder.documents',
      ),
      file: saved.fileName,
    });
  } catch (e) {
    throw new Error(t('mobile.morvik.preset.saveToDeviceFailed', { why: describeError(e) }));
  }
}
