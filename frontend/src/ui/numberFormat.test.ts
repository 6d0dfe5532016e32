import { describe, expect, it } from 'vitest';
import { formatFixed, localizeDecimals } from './numberFormat';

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
