/** Numbers as the user's language writes them (decimal comma in German). */
import { useCallback, useMemo } from 'react';
import { useTranslation } from 'react-i18next';

const formats = new Map<string, Intl.NumberFormat>();

function numberFormat(language: string, decimals: number, signed: boolean, trim: boolean): Intl.NumberFormat {
  const key = `${language}|${decimals}|${signed}|${trim}`;
  let format = formats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(language, {
      minimumFractionDigits: trim ? 0 : decimals,
      maximumFractionDigits: decimals,
      useGrouping: false,
      signDisplay: signed ? 'exceptZero' : 'auto',
    });
    formats.set(key, format);
  }
  return format;
}

/** `value` with exactly `decimals` decimals in `language`, without grouping (a level or frequency, not an amount). */
export function formatFixed(value: number, decimals: number, language: string): string {
  if (!Number.isFinite(value)) return String(value);
  return numberFormat(language, decimals, false, false).format(value);
}

/** `value` with exactly `decimals` decimals in `language`, thousands grouped as the language groups them ("2.000 Hz" in German). */
export function formatGrouped(value: number, decimals: number, language: string): string {
  if (!Number.isFinite(value)) return String(value);
  const key = `${language}|${decimals}|grouped`;
  let format = formats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(language, { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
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

/** How a level, time or frequency is written: decimals, a sign before gains, trailing zeros dropped. */
export interface QuantityOptions {
  /** Decimals shown (1 unless said). */
  decimals?: number;
  /** "+" before a positive value and "+" before zero ("+0.0 dB"), as gains are written. */
  signed?: boolean;
  /** Trailing zeros of the fraction dropped ("1.5 kHz", not "1.50 kHz"). */
  trim?: boolean;
}

/**
 * A bare number as levels are written: `decimals` decimals, the language's
 * decimal mark, a typographic minus ("−9.0"), and "+" before a positive value
 * or zero when `signed`.
 */
export function formatNumber(value: number, language: string, options: QuantityOptions = {}): string {
  const { decimals = 1, signed = false, trim = false } = options;
  if (Number.isNaN(value)) return '—';
  if (!Number.isFinite(value)) return value > 0 ? '∞' : '−∞';
  const text = numberFormat(language, decimals, false, trim).format(Math.abs(value));
  // A value that rounds to zero is written without a minus ("−0.0" is no level).
  const zero = Number(text.replace(/[^\d]/g, '')) === 0;
  if (value < 0 && !zero) return `−${text}`;
  return signed ? `+${text}` : text;
}

/** A level in dB ("+0.0 dB", "−9.0 dB"); `unit` for dBFS, dB SPL and the like. */
export function formatDb(value: number, language: string, options: QuantityOptions = {}, unit = 'dB'): string {
  return `${formatNumber(value, language, options)} ${unit}`;
}

/** A frequency: in Hz below 1 kHz ("250 Hz", "62.5 Hz"), in kHz above ("1.25 kHz"). */
export function formatHz(
  hz: number,
  language: string,
  options: { hzDecimals?: number; khzDecimals?: number } = {},
): string {
  const { hzDecimals = 1, khzDecimals = 2 } = options;
  if (Math.abs(hz) >= 1000) return `${formatNumber(hz / 1000, language, { decimals: khzDecimals, trim: true })} kHz`;
  return `${formatNumber(hz, language, { decimals: hzDecimals, trim: true })} Hz`;
}

/** A time in milliseconds ("0.25 ms"). */
export function formatMilliseconds(ms: number, language: string, decimals = 2): string {
  return `${formatNumber(ms, language, { decimals })} ms`;
}

/** A time in seconds ("2.0 s"). */
export function formatSeconds(seconds: number, language: string, decimals = 1): string {
  return `${formatNumber(seconds, language, { decimals })} s`;
}

/** A share in percent as the language writes it ("12.5%" in English, "12,5 %" in German). */
export function formatPercent(percent: number, language: string, decimals = 0): string {
  if (!Number.isFinite(percent)) return '—';
  return new Intl.NumberFormat(language, {
    style: 'percent',
    minimumFractionDigits: decimals,
    maximumFractionDigits: decimals,
  }).format(percent / 100);
}

/** The formatters of this module in the page's current language. */
export interface NumberFormatters {
  fixed: (value: number, decimals: number) => string;
  number: (value: number, options?: QuantityOptions) => string;
  db: (value: number, options?: QuantityOptions, unit?: string) => string;
  hz: (hz: number, options?: { hzDecimals?: number; khzDecimals?: number }) => string;
  ms: (ms: number, decimals?: number) => string;
  seconds: (seconds: number, decimals?: number) => string;
  percent: (percent: number, decimals?: number) => string;
  language: string;
}

/** Every formatter in `language`. */
export function numberFormatters(language: string): NumberFormatters {
  return {
    fixed: (value, decimals) => formatFixed(value, decimals, language),
    number: (value, options) => formatNumber(value, language, options),
    db: (value, options, unit) => formatDb(value, language, options, unit),
    hz: (hz, options) => formatHz(hz, language, options),
    ms: (ms, decimals) => formatMilliseconds(ms, language, decimals),
    seconds: (seconds, decimals) => formatSeconds(seconds, language, decimals),
    percent: (percent, decimals) => formatPercent(percent, language, decimals),
    language,
  };
}

/** `numberFormatters` in the page's current language. */
export function useNumberFormat(): NumberFormatters {
  const { i18n } = useTranslation();
  const language = i18n.language;
  return useMemo(() => numberFormatters(language), [language]);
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

/**
 * A coordinate or value written into SVG path data, a style or another
 * machine-read text: always with a decimal point, whatever the page's language.
 */
export function svgNumber(value: number, decimals = 1): string {
  return value.toFixed(decimals);
}
