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
    format = new Intl.NumberFormat(language, { minimumFractionDigits: decimals, maximumFractionDigits: decimals, useGrouping: false });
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
