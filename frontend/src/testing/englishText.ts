/**
 * Finds English left in a page shown in German: words that the English text
 * table uses and the German one never does, and numbers written with a
 * decimal point.
 */

/** Words of at least two letters, as the tables and pages write them. */
export function wordsOf(text: string): string[] {
  return text.match(/\p{L}[\p{L}'’-]*\p{L}|\p{L}{2,}/gu) ?? [];
}

/** Lower-case words of the English texts that no German text uses. */
export function englishOnlyWords(english: Iterable<string>, german: Iterable<string>): Set<string> {
  const lower = (texts: Iterable<string>) =>
    new Set([...texts].flatMap((t) => wordsOf(t.replace(/\{\{[^}]*\}\}/g, ' ')).map((w) => w.toLowerCase())));
  const de = lower(german);
  return new Set([...lower(english)].filter((w) => !de.has(w)));
}

export interface EnglishFinding {
  text: string;
  why: string;
}

/**
 * The texts that show English: an English-only word, or a decimal point in
 * a number (a version such as 26.9.3 is not a number). `allowed` are literal
 * texts that stay as they are in every language; each is cut out of a text
 * before it is looked at.
 */
export function findEnglish(
  texts: Iterable<string>,
  englishWords: ReadonlySet<string>,
  allowed: readonly (string | RegExp)[],
): EnglishFinding[] {
  const found: EnglishFinding[] = [];
  for (const text of texts) {
    let rest = text;
    for (const literal of allowed)
      rest =
        typeof literal === 'string'
          ? rest.split(literal).join(' ')
          : rest.replace(
              new RegExp(literal.source, literal.flags.includes('g') ? literal.flags : `${literal.flags}g`),
              ' ',
            );
    const words = wordsOf(rest).filter((w) => englishWords.has(w.toLowerCase()));
    if (words.length > 0) found.push({ text, why: `English ${words.join(', ')}` });
    const point = /(?<![\d.])\d+\.\d+(?![\d.])/.exec(rest);
    if (point) found.push({ text, why: `decimal point in ${point[0]}` });
  }
  return found;
}
