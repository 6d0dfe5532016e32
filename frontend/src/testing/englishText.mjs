/**
 * Finds English left in a page shown in German: words that the English text
 * table uses and the German one never does, and numbers written with a
 * decimal point. Plain JavaScript, so that the Chromium walk and the walk in
 * the real application (tests/e2e) share it.
 */
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);

/** English words the tables may lack, named here so they are caught wherever they appear. */
export const ENGLISH_WORDS = Object.freeze([
  'gain',
  'freq',
  'model',
  'unknown',
  'fullrange',
  'value',
  'view',
  'delay',
  'speaker',
  'settings',
  'level',
  'the',
  'and',
  'with',
  'not',
]);

/**
 * Texts that stay as they are in every language: product, family and model
 * names, the role in an endpoint's name, and names a device reports or a
 * device family fixes for its channels.
 */
export const LITERALS = Object.freeze([
  // The debug panel's protocol and event log (time stamp, family, then the frames as sent)
  // and its state dump: machine texts shown as they are (first, before a name inside is cut).
  /^\d\d:\d\d:\d\d\.\d{3} \[[A-Za-z]+\] [\s\S]*$/,
  /^\{[\s\S]*\}$/,
  // The command line that starts a profile of the hardware test runner, as the user types it.
  /^hw-test(?: --[\w-]+(?: (?!-)[\w./:-]+)?)+$/,
  /\bZUNO\b/,
  /\bQZ\b/,
  /\bMorvik\b/i,
  /\bJWX\b/,
  /\bQuella\b/,
  /\bGrand\b/,
  /\bCompact\b/,
  /\bKAVI 90\.3\b/,
  /\bStandalone\b/,
  'No Alias',
  // The amplifier's own names: the master channel, the speaker groups with their
  // remote-panel flag, and the Bluetooth states and actions it reports.
  /\bMASTER\b/,
  /^(Front|Rear|Sub) (Left|Right|Front|Rear|Mono|\(all\)|\(L\+R\))$/,
  // The same speaker-group names in capitals, as the compact pages write them (also inside a button's name).
  /\b(FRONT|REAR|SUB) (LEFT|RIGHT|FRONT|REAR|MONO)\b/,
  'ON RC',
  'WAITING',
  'DISCONNECT',
  // The assistant's providers, by their own product names.
  /\bAnthropic API\b/,
  /\bOpenRouter\b/,
  /\bClaude Code\b/,
  /\bCodex\b/,
  // A Dravo processor's type, the output names it reports, and its infrared receiver.
  /\bVOLA ?K6\b/,
  /\b(FRONT|REAR|SIDE) [LR]\b/,
  /^IR$/,
  // The Dravo delay page's budget readout, a text its Part fixes.
  /\bFREE(?= \d+ smp\b)/,
  // A filter type named after its mathematician, as the amplifier names it.
  /\bChebyshev\b/,
  // The colour themes' own names, fixed in every language.
  /^(DARK|MORVIK|MIDNIGHT|VAPOR|EMBER|LIGHT)$/,
  // A target curve named after its maker.
  /\bHarman\b/,
  // The badge of a parametric band, the same short name in every language.
  /\bPEQ\b/,
  // The digital inputs as the amplifier names them.
  /\bDIG [LR]\b/,
  // The language picker names each language in its own language.
  /^ENGLISH$/,
  // A command the user types, as the tool spells it.
  /`claude login`/,
  // A field of a refused file, quoted as the file spells it (a path with an index or a dot).
  /„\w+(?:\[\d+\]|\.\w+)+“/,
  // A file's name as saved or chosen (the names the program gives are the same in every language).
  /\b[\w-]+\.(?:zuno\d|dravo\d|json|bin|frd|zma|txt|csv|wav)\b/,
]);

/** Words of at least two letters, as the tables and pages write them. */
export function wordsOf(text) {
  return text.match(/\p{L}[\p{L}'’-]*\p{L}|\p{L}{2,}/gu) ?? [];
}

/** Lower-case words of the English texts that no German text uses. */
export function englishOnlyWords(english, german) {
  const lower = (texts) =>
    new Set([...texts].flatMap((t) => wordsOf(t.replace(/\{\{[^}]*\}\}/g, ' ')).map((w) => w.toLowerCase())));
  const de = lower(german);
  return new Set([...lower(english)].filter((w) => !de.has(w)));
}

/** `text` with every allowed literal (a string or a pattern) cut out. */
function withoutLiterals(text, allowed) {
  let rest = text;
  for (const literal of allowed)
    rest =
      typeof literal === 'string'
        ? rest.split(literal).join(' ')
        : rest.replace(
            new RegExp(literal.source, literal.flags.includes('g') ? literal.flags : `${literal.flags}g`),
            ' ',
          );
  return rest;
}

/**
 * The texts that show English: an English-only word, or a decimal point in
 * a number (a version such as 26.9.3 is not a number). `allowed` are literal
 * texts that stay as they are in every language; each is cut out of a text
 * before it is looked at.
 */
export function findEnglish(texts, englishWords, allowed) {
  const found = [];
  for (const text of texts) {
    const rest = withoutLiterals(text, allowed);
    const words = wordsOf(rest).filter((w) => englishWords.has(w.toLowerCase()));
    if (words.length > 0) found.push({ text, why: `English ${words.join(', ')}` });
    const point = /(?<![\d.])\d+\.\d+(?![\d.])/.exec(rest);
    if (point) found.push({ text, why: `decimal point in ${point[0]}` });
  }
  return found;
}

/**
 * Runs in the page: the visible text nodes and the placeholders, tooltips
 * and accessible names of visible elements. Self-contained, so a browser
 * driver can send its source.
 */
/* global document, NodeFilter -- visibleTexts runs in the page */
export function visibleTexts() {
  const out = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    const node = walker.currentNode;
    const text = (node.textContent ?? '').trim();
    if (text && node.parentElement?.checkVisibility({ opacityProperty: true, visibilityProperty: true }))
      out.push(text);
  }
  for (const el of Array.from(document.body.querySelectorAll('[placeholder], [title], [aria-label]'))) {
    if (!el.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
    for (const name of ['placeholder', 'title', 'aria-label']) {
      const value = el.getAttribute(name)?.trim();
      if (value) out.push(value);
    }
  }
  return out;
}

/**
 * English words from a dictionary (about 275,000 of them) catch a literal
 * that no text table holds, not only words the English table happens to use.
 *
 * Words German writes the same as English: units, abbreviations and loan
 * words of the trade, and short German words that are English words too
 * (such as "links", left in German and the plural of link in English).
 * The German table's own words are left out as well (see below).
 */
export const SHARED_WORDS = Object.freeze(['am', 'an', 'bass', 'die', 'hat', 'in', 'links', 'so', 'war']);

/**
 * Lower-case English dictionary words of three letters or more that German
 * does not use: every word of the German texts and `SHARED_WORDS` are taken
 * out.
 */
export function dictionaryEnglishWords(german) {
  /** @type {string[]} */
  const dictionary = require('an-array-of-english-words');
  const de = new Set(SHARED_WORDS);
  for (const text of german)
    for (const word of wordsOf(text.replace(/\{\{[^}]*\}\}/g, ' '))) de.add(word.toLowerCase());
  return new Set(dictionary.filter((w) => w.length >= 3 && !de.has(w)));
}

/**
 * Every word that flags English in a German page: the English table's words
 * no German text uses, `ENGLISH_WORDS`, and the dictionary's English words.
 */
export function germanCheckWords(english, german) {
  const words = englishOnlyWords(english, german);
  for (const word of ENGLISH_WORDS) words.add(word);
  for (const word of dictionaryEnglishWords(german)) words.add(word);
  return words;
}

/*
 * The other way round: German left in a page shown in English. The same
 * three sources: the German table's words no English text uses, words named
 * here, and a list of common German words (about 600 of them), less the
 * English table's words and the words both languages write alike.
 */

/** German words the tables may lack, named here so they are caught wherever they appear. */
export const GERMAN_WORDS = Object.freeze([
  'und',
  'der',
  'das',
  'nicht',
  'mit',
  'wird',
  'ist',
  'kein',
  'keine',
  'fehler',
  'abbrechen',
  'abgebrochen',
  'pegel',
  'kanal',
  'kanäle',
  'verzögerung',
  'lautsprecher',
  'verstärker',
  'einstellungen',
  'messung',
  'datei',
  'speichern',
  'laden',
  'zurück',
  'weiter',
  'schließen',
]);

/** Lower-case words of the German texts that no English text uses. */
export function germanOnlyWords(german, english) {
  return englishOnlyWords(german, english);
}

/**
 * Lower-case common German words of three letters or more that English does
 * not use: every word of the English texts and `SHARED_WORDS` are taken out.
 */
export function dictionaryGermanWords(english) {
  /** @type {string[]} */
  const dictionary = require('stopwords-de');
  const en = new Set(SHARED_WORDS);
  for (const text of english)
    for (const word of wordsOf(text.replace(/\{\{[^}]*\}\}/g, ' '))) en.add(word.toLowerCase());
  return new Set(dictionary.map((w) => w.toLowerCase()).filter((w) => w.length >= 3 && !en.has(w)));
}

/**
 * Every word that flags German in an English page: the German table's words
 * no English text uses, `GERMAN_WORDS`, and the common German words, less
 * `SHARED_WORDS`.
 */
export function englishCheckWords(english, german) {
  const words = germanOnlyWords(german, english);
  for (const word of GERMAN_WORDS) words.add(word);
  for (const word of dictionaryGermanWords(english)) words.add(word);
  for (const word of SHARED_WORDS) words.delete(word);
  return words;
}

/**
 * The texts that show German: a German word, any word with an umlaut or ß,
 * or a decimal comma in a number (a comma before exactly three digits groups
 * thousands, as English writes them). `allowed` are cut out first, as in
 * `findEnglish`.
 */
export function findGerman(texts, germanWords, allowed) {
  const found = [];
  for (const text of texts) {
    const rest = withoutLiterals(text, allowed);
    const words = wordsOf(rest).filter((w) => germanWords.has(w.toLowerCase()) || /[äöüß]/i.test(w));
    if (words.length > 0) found.push({ text, why: `German ${words.join(', ')}` });
    const comma = /(?<![\d.,])\d+,(?!\d{3}(?![\d.,]))\d+(?![\d.,])/.exec(rest);
    if (comma) found.push({ text, why: `decimal comma in ${comma[0]}` });
  }
  return found;
}
