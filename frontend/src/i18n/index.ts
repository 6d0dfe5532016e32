/**
 * The UI translator: the English and German text tables under the namespace
 * `translation`, English as the fallback, keys looked up whole (the dot is
 * part of the key), interpolated values inserted unescaped. The texts come
 * in areas (tables/areas.ts), each area and language a chunk of its own: the
 * page's translator holds the areas the page has asked for, loads them in a
 * language when it is first used and switches only once they have loaded.
 */
import i18next, { type BackendModule, type i18n as Translator, type Resource } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { DEFAULT_TEXT_AREA, TEXT_AREAS, type TextArea } from './tables/areas';

export type { Translator, TextArea };

export const LANGUAGE_STORAGE_KEY = 'zuno-language';
export const FALLBACK_LANGUAGE = 'en';
export const UI_LANGUAGES = ['en', 'de'] as const;
export type UiLanguage = (typeof UI_LANGUAGES)[number];

export function isUiLanguage(value: unknown): value is UiLanguage {
  return typeof value === 'string' && (UI_LANGUAGES as readonly string[]).includes(value);
}

type LanguageTexts = Readonly<Record<string, string>>;
type TextChunk = () => Promise<{ default: LanguageTexts }>;

/** Each area's texts in each language, a chunk of their own (made in vite.config.ts). */
const TEXT_CHUNKS: Record<TextArea, Record<UiLanguage, TextChunk>> = {
  shell: { en: () => import('virtual:zuno-texts/en-shell'), de: () => import('virtual:zuno-texts/de-shell') },
  compact: { en: () => import('virtual:zuno-texts/en-compact'), de: () => import('virtual:zuno-texts/de-compact') },
  device: { en: () => import('virtual:zuno-texts/en-device'), de: () => import('virtual:zuno-texts/de-device') },
  rta: { en: () => import('virtual:zuno-texts/en-rta'), de: () => import('virtual:zuno-texts/de-rta') },
};

/** The areas this page has asked for: every language it loads gets all of them. */
const wantedAreas = new Set<TextArea>([DEFAULT_TEXT_AREA]);
/** The languages this page has asked for: every area it loads comes in all of them. */
const wantedLanguages = new Set<UiLanguage>();
const loadedTexts: Partial<Record<UiLanguage, Record<string, string>>> = {};
const loadingTexts = new Map<string, Promise<LanguageTexts>>();
/** The chunks loaded, as `<language>-<area>`. */
const loadedAreas = new Set<string>();

function areaTexts(language: UiLanguage, area: TextArea): Promise<LanguageTexts> {
  const name = `${language}-${area}`;
  let loading = loadingTexts.get(name);
  if (!loading) {
    loading = TEXT_CHUNKS[area][language]().then(
      ({ default: texts }) => {
        Object.assign((loadedTexts[language] ??= {}), texts);
        loadedAreas.add(name);
        return texts;
      },
      (error: unknown) => {
        loadingTexts.delete(name);
        throw error;
      },
    );
    loadingTexts.set(name, loading);
  }
  return loading;
}

/** A language's texts of every area asked for, those asked for while they load included. */
async function languageTexts(language: UiLanguage): Promise<LanguageTexts> {
  wantedLanguages.add(language);
  const merged: Record<string, string> = {};
  const done = new Set<TextArea>();
  for (;;) {
    const missing = [...wantedAreas].filter((area) => !done.has(area));
    if (missing.length === 0) return merged;
    const tables = await Promise.all(missing.map((area) => areaTexts(language, area)));
    for (const area of missing) done.add(area);
    for (const table of tables) Object.assign(merged, table);
  }
}

/** The texts loaded so far, each language's as the namespace `translation`. */
export function loadedTextResources(): Resource {
  const resources: Resource = {};
  for (const language of UI_LANGUAGES) {
    const texts = loadedTexts[language];
    if (texts) resources[language] = { translation: { ...texts } };
  }
  return resources;
}

/** Reads a language's table for the page's translator; other languages have none. */
const textChunkBackend: BackendModule = {
  type: 'backend',
  init: () => undefined,
  read(language, _namespace, callback) {
    if (!isUiLanguage(language)) {
      callback(null, {});
      return;
    }
    languageTexts(language).then(
      (texts) => callback(null, texts),
      (error: unknown) => callback(error instanceof Error ? error : new Error(String(error)), false),
    );
  },
};

interface LanguageSources {
  storage?: Pick<Storage, 'getItem'> | null;
  languages?: readonly string[] | null;
  language?: string | null;
}

function pageLanguageSources(): LanguageSources {
  let storage: Pick<Storage, 'getItem'> | null = null;
  try {
    storage = typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    storage = null;
  }
  const nav = typeof navigator === 'undefined' ? null : navigator;
  return { storage, languages: nav?.languages ?? null, language: nav?.language ?? null };
}

/**
 * The language to start with: the stored choice, else German when any of the
 * browser's preferred languages is German, else English.
 */
export function detectLanguage(sources: LanguageSources = pageLanguageSources()): string {
  try {
    const stored = sources.storage?.getItem(LANGUAGE_STORAGE_KEY);
    if (isUiLanguage(stored)) return stored;
  } catch {
    // Unreadable storage: fall back to the browser's languages.
  }
  const preferred =
    sources.languages && sources.languages.length > 0 ? sources.languages : sources.language ? [sources.language] : [];
  return preferred.some((lang) => typeof lang === 'string' && lang.toLowerCase().startsWith('de')) ? 'de' : 'en';
}

/** The primary subtag of a language id ("de-AT" → "de"). */
export function primaryLanguage(language: string): string {
  return language.split('-')[0];
}

const TRANSLATOR_OPTIONS = {
  ns: ['translation'],
  defaultNS: 'translation',
  keySeparator: false,
  nsSeparator: false,
  interpolation: { escapeValue: false },
  returnNull: false,
  initAsync: false,
  showSupportNotice: false,
  react: { useSuspense: false },
} as const;

/** Creates an initialised translator over the given tables (by default the ones loaded so far). */
export function createUiTranslator(
  language: string,
  resources: Resource = loadedTextResources(),
  react = false,
): Translator {
  const translator = i18next.createInstance();
  if (react) translator.use(initReactI18next);
  void translator.init({ ...TRANSLATOR_OPTIONS, resources, lng: language, fallbackLng: FALLBACK_LANGUAGE });
  return translator;
}

/** The event on which the page's texts render again: the areas a missing key made the page load have arrived. */
const TEXTS_ADDED = 'textsAdded';

/**
 * A key that the loaded areas do not hold, asked for once the shell's texts
 * are in: a part of the page shows texts of an area it did not load with
 * (its table belongs in that part's area, tables/areas.ts). The page then
 * loads every area and renders its texts again on their arrival, so that the
 * key stands in place of its text for a moment at most.
 */
function loadEveryAreaOnMiss(translator: Translator) {
  return (
    _languages: readonly string[],
    _namespace: string,
    key: string,
    _fallback: string,
    _update: boolean,
    options?: { defaultValue?: unknown },
  ) => {
    // A lookup with a text of its own for a missing key expects keys it may not find.
    if (options?.defaultValue !== undefined) return;
    const language = primaryLanguage(translator.language ?? '');
    if (!isUiLanguage(language) || !loadedAreas.has(`${language}-${DEFAULT_TEXT_AREA}`)) return;
    if (TEXT_AREAS.every((area) => wantedAreas.has(area))) return;
    console.warn(`The text "${key}" is in none of the text areas loaded; loading every area.`);
    loadTextAreas(TEXT_AREAS, translator).then(
      () => translator.emit(TEXTS_ADDED),
      (error: unknown) => console.error('The text areas failed to load:', error),
    );
  };
}

/**
 * The page's translator: it loads the areas it holds in a language it
 * switches to before switching, and no other (every language holds the same
 * keys, so the page needs no fallback language).
 */
function createPageTranslator(language: string): Translator {
  const translator = i18next.createInstance();
  translator.use(textChunkBackend).use(initReactI18next);
  void translator.init({
    ...TRANSLATOR_OPTIONS,
    resources: loadedTextResources(),
    partialBundledLanguages: true,
    lng: language,
    fallbackLng: false,
    saveMissing: true,
    missingKeyHandler: loadEveryAreaOnMiss(translator),
    react: { ...TRANSLATOR_OPTIONS.react, bindI18n: `languageChanged ${TEXTS_ADDED}` },
  });
  return translator;
}

/** The one translator of this page, shared by pages (through the hook) and engines. */
export const i18n: Translator = createPageTranslator(detectLanguage());

/**
 * Loads a language's texts of every area asked for so far into the page's
 * translator without switching to it (the start language before the first
 * render; English where a page compares against the English texts).
 */
export async function loadLanguage(language: UiLanguage, translator: Translator = i18n): Promise<void> {
  const texts = await languageTexts(language);
  translator.addResourceBundle(language, 'translation', texts, true, false);
}

/**
 * Loads text areas into the page's translator, in every language the page
 * has loaded or is loading: a part of the page that shows an area's texts
 * renders once this has resolved (`withTexts`), and a later switch of the
 * language loads these areas too before it switches.
 */
export async function loadTextAreas(areas: readonly TextArea[], translator: Translator = i18n): Promise<void> {
  for (const area of areas) wantedAreas.add(area);
  const languages = new Set(wantedLanguages);
  const current = primaryLanguage(translator.language ?? '');
  if (isUiLanguage(current)) languages.add(current);
  await Promise.all(
    [...languages].flatMap((language) =>
      areas.map(async (area) => {
        const texts = await areaTexts(language, area);
        translator.addResourceBundle(language, 'translation', texts, true, false);
      }),
    ),
  );
}

/** Every text area, in every language asked for (tests, and tools that may show any text). */
export const loadAllTextAreas = (translator: Translator = i18n): Promise<void> => loadTextAreas(TEXT_AREAS, translator);

/**
 * A loader of a part of the page that shows the texts of `areas`: it
 * resolves once both the part and its texts have loaded, so that the part
 * never renders a key in place of its text.
 */
export function withTexts<T>(areas: readonly TextArea[], load: () => Promise<T>): () => Promise<T> {
  return async () => {
    const [loaded] = await Promise.all([load(), loadTextAreas(areas)]);
    return loaded;
  };
}

/** Keeps the document's `lang` attribute on the translator's language; returns the function that stops. */
export function bindDocumentLanguage(
  translator: Translator = i18n,
  doc: Document | undefined = globalThis.document,
): () => void {
  if (!doc) return () => undefined;
  const apply = (language: string) => {
    doc.documentElement.setAttribute('lang', primaryLanguage(language));
  };
  apply(translator.language);
  translator.on('languageChanged', apply);
  return () => translator.off('languageChanged', apply);
}

/** Switches to one of the two languages and stores the choice (a failing store is ignored); any other value is refused. */
export async function setLanguage(language: string, translator: Translator = i18n): Promise<void> {
  // A caller's fault: the language menus offer only the two languages.
  // eslint-disable-next-line zuno/no-literal-text -- a caller's fault, never shown
  if (!isUiLanguage(language)) throw new Error(`unsupported language: ${language}`);
  await translator.changeLanguage(language);
  try {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
  } catch {
    // The choice still applies to this window.
  }
}
