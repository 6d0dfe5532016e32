/**
 * Errors that carry a text key, so that they are shown in the language
 * current when they are shown rather than when they were made.
 */
import { i18n, type Translator } from './index';

export type TextValues = Record<string, unknown>;

export interface KeyedError extends Error {
  i18nKey?: string;
  i18nParams?: TextValues;
  [field: string]: unknown;
}

/**
 * A message that is itself a key of these groups is shown as that key's text
 * (the suite's own further texts stand under the same groups in `app`).
 */
const KEY_MESSAGE = /^(?:app\.)?(?:rtaSuite|rtaWorkspace|common)\.[A-Za-z0-9_.-]+$/;

/** A value that is a measurement-suite key rather than a finished text. */
const SUITE_KEY = /^(?:app\.)?rtaSuite\.[A-Za-z0-9_.-]+$/;

/** The English text of a key, where the English table has loaded. */
function englishText(key: string): string | undefined {
  const text: unknown = i18n.getResource('en', 'translation', key);
  return typeof text === 'string' ? text : undefined;
}

/** Fills `{{name}}` placeholders (blanks and a ", format" part inside the braces are ignored). */
function fillPlaceholders(text: string, values: TextValues): string {
  return text.replace(/\{\{\s*([^,}]+?)\s*(?:,[^}]*)?\}\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

/** The text of a key in the current language, with the English table as the backstop. */
function messageFor(key: string, values: TextValues | undefined, translator: Translator): string {
  const text = translator.t(key, resolveValues(values ?? {}, translator));
  if (typeof text === 'string' && text !== '' && text !== key) return text;
  const english = englishText(key);
  return english === undefined ? key : fillPlaceholders(english, values ?? {});
}

/** An error whose message is the key's text; it remembers the key and values for later display. */
export function makeError(
  key: string,
  values?: TextValues,
  extra?: Record<string, unknown>,
  translator: Translator = i18n,
): KeyedError {
  const error = new Error(messageFor(key, values, translator)) as KeyedError;
  if (extra) Object.assign(error, extra);
  error.i18nKey = key;
  if (values) error.i18nParams = values;
  return error;
}

/** `makeError` of the internal-error text with the detail. */
export function internalError(
  detail: string,
  extra?: Record<string, unknown>,
  translator: Translator = i18n,
): KeyedError {
  return makeError('rtaSuite.errors.internal', { detail }, extra, translator);
}

/**
 * The text to show for an error, in the current language. A write whose
 * undo the device refused may have left outputs muted (`mutedChannels`,
 * 0-based): they are named, wherever the error is shown.
 */
export function describeError(error: unknown, translator: Translator = i18n): string {
  const muted = (error as KeyedError | null)?.mutedChannels;
  const text = errorText(error, translator);
  if (!Array.isArray(muted) || muted.length === 0) return text;
  const channels = muted.map((c) => `OUT ${Number(c) + 1}`).join(', ');
  return `${text} ${translator.t('app.rtaWorkspace.trial.outputsMuted', { channels })}`;
}

/** A value that is itself a key with values (`{ key, values }`), such as an operating-system detail. */
function isKeyedValue(value: unknown): value is { key: string; values?: TextValues } {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as { key?: unknown }).key === 'string' &&
    Object.keys(value).every((name) => name === 'key' || name === 'values')
  );
}

/** The values with each keyed value replaced by its text in the current language. */
function resolveValues(values: TextValues, translator: Translator): TextValues {
  const out: TextValues = {};
  for (const [name, value] of Object.entries(values))
    out[name] = isKeyedValue(value) ? translator.t(value.key, resolveValues(value.values ?? {}, translator)) : value;
  return out;
}

function errorText(error: unknown, translator: Translator): string {
  const keyed = error as KeyedError | null | undefined;
  if (keyed && typeof keyed === 'object' && typeof keyed.i18nKey === 'string' && keyed.i18nKey !== '') {
    return translator.t(keyed.i18nKey, resolveValues(keyed.i18nParams ?? {}, translator));
  }
  const message =
    typeof error === 'string'
      ? error
      : error instanceof Error
        ? error.message
        : String((keyed as { message?: unknown })?.message ?? error);
  const trimmed = message.trim();
  return KEY_MESSAGE.test(trimmed) ? translator.t(trimmed) : message;
}

/** Translates a measurement-suite key; any other value is a finished text and shown unchanged. */
export function keyOrText(value: string, values?: TextValues, translator: Translator = i18n): string {
  return SUITE_KEY.test(value) ? translator.t(value, values ?? {}) : value;
}

/** A failure notice: the action's text (a key with `{{message}}`) in the current language, with the error's text. */
export function failureText(key: string, error: unknown, values?: TextValues, translator: Translator = i18n): string {
  return translator.t(key, { ...values, message: describeError(error, translator) });
}

/**
 * A reason code as a keyed text value (`{ key, values }`) for an error's
 * values: the family's own key for a known code, else its `unknown` text with
 * the code, resolved in the language current when the error is shown.
 */
export function reasonValue(prefix: string, code: string | null | undefined): { key: string; values?: TextValues } {
  const trimmed = typeof code === 'string' ? code.trim() : '';
  if (trimmed !== '' && i18n.exists(`${prefix}.${trimmed}`)) return { key: `${prefix}.${trimmed}` };
  return { key: `${prefix}.unknown`, values: { reason: trimmed === '' ? '–' : trimmed } };
}
