// Types of englishText.mjs for the front end's tests.

export declare const ENGLISH_WORDS: readonly string[];
export declare const LITERALS: readonly (string | RegExp)[];

export declare function wordsOf(text: string): string[];
export declare function englishOnlyWords(english: Iterable<string>, german: Iterable<string>): Set<string>;

export interface EnglishFinding {
  text: string;
  why: string;
}

export declare function findEnglish(
  texts: Iterable<string>,
  englishWords: ReadonlySet<string>,
  allowed: readonly (string | RegExp)[],
): EnglishFinding[];

export declare function visibleTexts(): string[];

export declare const SHARED_WORDS: readonly string[];

export declare function dictionaryEnglishWords(german: Iterable<string>): Set<string>;
export declare function germanCheckWords(english: Iterable<string>, german: Iterable<string>): Set<string>;

export declare const GERMAN_WORDS: readonly string[];
export declare function germanOnlyWords(german: Iterable<string>, english: Iterable<string>): Set<string>;
export declare function dictionaryGermanWords(english: Iterable<string>): Set<string>;
export declare function englishCheckWords(english: Iterable<string>, german: Iterable<string>): Set<string>;
export declare function findGerman(
  texts: Iterable<string>,
  germanWords: ReadonlySet<string>,
  allowed: readonly (string | RegExp)[],
): EnglishFinding[];
