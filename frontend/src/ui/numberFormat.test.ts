import { describe, expect, it } from 'vitest';
import {
  formatDb,
  formatFixed,
  formatGrouped,
  formatHz,
  formatMilliseconds,
  formatNumber,
  formatPercent,
  formatSeconds,
  localizeDecimals,
} from './numberFormat';

describe('numbers in the language of the page', () => {
  it.each([
    ['de', '-3.0 dB', '-3,0 dB'],
    ['de', '2.5k', '2,5k'],
    ['de', 'Q: 0.71', 'Q: 0,71'],
    ['de', '0.00 ms · 12.5 cm', '0,00 ms · 12,5 cm'],
    ['de', '1000 Hz', '1000 Hz'],
    ['de', 'FW 26.9.3', 'FW 26.9.3'],
    ['de', '10.10.10.254', '10.10.10.254'],
    ['en', '-3.0 dB', '-3.0 dB'],
    ['en-US', '2.5k', '2.5k'],
  ])('%s: %s → %s', (language, text, expected) => {
    expect(localizeDecimals(text, language)).toBe(expected);
  });

  it('writes fixed decimals with the decimal mark and without grouping', () => {
    expect(formatFixed(1234.5, 1, 'de')).toBe('1234,5');
    expect(formatFixed(1234.5, 2, 'en')).toBe('1234.50');
  });
});

describe('levels, times and frequencies in the language of the page', () => {
  it.each([
    ['de', formatDb(0, 'de', { signed: true }), '+0,0 dB'],
    ['de', formatDb(-9, 'de', {}, 'dBFS'), '−9,0 dBFS'],
    ['en', formatDb(-9, 'en', {}, 'dBFS'), '−9.0 dBFS'],
    ['de', formatDb(-0.04, 'de', { signed: true }), '+0,0 dB'],
    ['de', formatDb(117, 'de', { signed: true }), '+117,0 dB'],
    ['de', formatSeconds(2, 'de'), '2,0 s'],
    ['en', formatSeconds(2, 'en'), '2.0 s'],
    ['de', formatHz(1250, 'de'), '1,25 kHz'],
    ['de', formatHz(1500, 'de'), '1,5 kHz'],
    ['en', formatHz(62.5, 'en'), '62.5 Hz'],
    ['de', formatHz(250, 'de'), '250 Hz'],
    ['de', formatMilliseconds(0.25, 'de'), '0,25 ms'],
    ['de', formatPercent(12.5, 'de', 1), '12,5\u00a0%'],
    ['en', formatPercent(12.5, 'en', 1), '12.5%'],
    ['de', formatNumber(Number.NEGATIVE_INFINITY, 'de'), '−∞'],
    ['de', formatNumber(Number.NaN, 'de'), '—'],
    ['de', formatGrouped(2000, 0, 'de'), '2.000'],
  ])('%s: %s', (_language, shown, expected) => {
    expect(shown).toBe(expected);
  });
});
