/** The user's-language text of an error raised by the Morvik stack. */
import { MorvikUserError } from '../errors';
import { MorvikPresetFormatError } from '../share/shareFile';
import { isAbortError, type CancelText } from '../timing';

type Translate = (key: string, params?: Record<string, unknown>) => string;

export function morvikErrorText(error: unknown, t: Translate): string {
  if (isAbortError(error)) {
    const text = error as Partial<CancelText>;
    return typeof text.textKey === 'string' ? t(text.textKey, text.params) : t('morvik.preset.cancelled');
  }
  if (error instanceof MorvikUserError) return t(error.textKey, error.i18nParams);
  if (error instanceof MorvikPresetFormatError) return t('morvik.preset.invalidFile', { message: error.message });
  return t('morvik.error.generic', { message: error instanceof Error ? error.message : String(error) });
}
