/**
 * The check for German left in an English page: it flags German words
 * (the German table's, common German words, umlauts and ß) and decimal
 * commas, and none of the English table's own texts.
 */
import { describe, expect, it } from 'vitest';
import { loadedTextResources } from '@/i18n';
import { LITERALS, englishCheckWords, findGerman } from '@/testing/englishText.mjs';

const table = (language: 'en' | 'de') =>
  Object.values((loadedTextResources()[language] as { translation: Record<string, string> }).translation);
const words = englishCheckWords(table('en'), table('de'));

describe('the German check of English pages', () => {
  it.each([
    ['a German table text', 'Preset-Datei importieren', 'German Preset-Datei, importieren'],
    ['a common German word no table holds', 'Output sowie Input', 'German sowie'],
    ['a word with an umlaut', 'Hochtöner', 'German Hochtöner'],
    ['a word with ß', 'Gain or Maß', 'German Maß'],
    ['a decimal comma', 'Gain 1,5 dB', 'decimal comma in 1,5'],
    ['a decimal comma of four places', 'Q 0,7071', 'decimal comma in 0,7071'],
  ])('flags %s', (_what, text, why) => {
    expect(findGerman([text], words, LITERALS).map((f) => f.why)).toContain(why);
  });

  it.each([
    ['a thousands separator', '1,000 Hz'],
    ['a list of numbers', 'Outputs 1, 2 and 3'],
    ['a decimal point', 'Gain -3.5 dB'],
    ['a product name', 'QZ Grand'],
    ['a file name the program gives', 'Saved to zuno-preset-1.zuno1'],
    ['a word both languages write alike', 'Output Links'],
  ])('passes %s', (_what, text) => {
    expect(findGerman([text], words, LITERALS)).toEqual([]);
  });

  it('passes every English text of the tables', () => {
    const texts = table('en').map((text) => text.replace(/\{\{[^}]*\}\}/g, ' '));
    expect(findGerman(texts, words, LITERALS).map((f) => `"${f.text}" (${f.why})`)).toEqual([]);
  });
});
