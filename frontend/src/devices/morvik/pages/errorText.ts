/** The user's-language text of an error raised by the Morvik stack. */
import { MorvikUserError } from '../errors';
import { MorvikPresetFormatError } from '../share/shareFile';
import type { PresetDefect } from '../share/blocks';
import { isAbortError, type CancelText } from '../timing';

type Translate = (key: string, params?: Record<string, unknown>) => string;

export function morvikErrorText(error: unknown, t: Translate): string {
  if (isAbortError(error)) {
    const text = error as Partial<CancelText>;
    return typeof text.textKey === 'string' ? t(text.textKey, text.params) : t('app.morvik.preset.cancelled');
  }
  if (error instanceof MorvikUserError) return t(error.textKey, error.i18nParams);
  if (error instanceof MorvikPresetFormatError)
    return t('app.morvik.preset.invalidFile', { message: t(`app.morvik.presetFormat.${error.reason}`, error.params) });
  return t('app.morvik.error.generic', { message: error instanceof Error ? error.message : String(error) });
}

/** A preset file's defect in the user's language (the English text where a defect has no key). */
export function morvikDefectText(defect: PresetDefect, t: Translate): string {
  if (!defect.textKey) return defect.text;
  const params: Record<string, unknown> = { ...defect.params };
  if (typeof params.block === 'string') params.block = t(`app.morvik.block.${params.block}`);
  return t(defect.textKey, params);
}
