/** Numbers as the user's language writes them (decimal comma in German). */
import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';

const formats = new Map<string, Intl.NumberFormat>();

/** `value` with exactly `decimals` decimals in `language`, without grouping (a level or frequency, not an amount). */
export function formatFixed(value: number, decimals: number, language: string): string {
  if (!Number.isFinite(value)) return String(value);
  const key = `${language}|${decimals}`;
  let format = formats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(language, {
      minimumFractionDigits: decimals,
      maximumFractionDigits: decimals,
      useGrouping: false,
    });
    formats.set(key, format);
  }
  return format.format(value);
}

/** `formatFixed` in the page's current language. */
export function useFormatFixed(): (value: number, decimals: number) => string {
  const { i18n } = useTranslation();
  const language = i18n.language;
  return useCallback((value: number, decimals: number) => formatFixed(value, decimals, language), [language]);
}

const decimalMarks = new Map<string, string>();

/** The decimal mark of `language` ("." in English, "," in German). */
export function decimalMark(language: string): string {
  let mark = decimalMarks.get(language);
  if (mark === undefined) {
    mark = new Intl.NumberFormat(language).formatToParts(1.5).find((p) => p.type === 'decimal')?.value ?? '.';
    decimalMarks.set(language, mark);
  }
  return mark;
}

/**
 * A number already written with a decimal point ("2.5k", "-3.0 dB", "Q: 0.71")
 * with the decimal mark of `language` instead. Only a point between two digits
 * that is the only one of its run is a decimal point, so versions and
 * addresses ("1.2.3") stay as they are.
 */
export function localizeDecimals(text: string, language: string): string {
  const mark = decimalMark(language);
  if (mark === '.') return text;
  return text.replace(
    /(^|[^\d.])(\d+)\.(\d+)(?![.\d])/g,
    (_, before: string, whole: string, fraction: string) => `${before}${whole}${mark}${fraction}`,
  );
}

/** `localizeDecimals` in the page's current language. */
export function useLocalizeDecimals(): (text: string) => string {
  const { i18n } = useTranslation();
  const language = i18n.language;
  return useCallback((text: string) => localizeDecimals(text, language), [language]);
}
