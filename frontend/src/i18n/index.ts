/**
 * The UI translator: the English and German text tables under the namespace
 * `translation`, English as the fallback, keys looked up whole (the dot is
 * part of the key), interpolated values inserted unescaped.
 */
import i18next, { type i18n as Translator, type Resource } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { TEXT_TABLES } from './tables';

export type { Translator };

export const LANGUAGE_STORAGE_KEY = 'zuno-language';
export const FALLBACK_LANGUAGE = 'en';
export const UI_LANGUAGES = ['en', 'de'] as const;
export type UiLanguage = (typeof UI_LANGUAGES)[number];

export function isUiLanguage(value: unknown): value is UiLanguage {
  return typeof value === 'string' && (UI_LANGUAGES as readonly string[]).includes(value);
}

function mergeTables(language: UiLanguage): Record<string, string> {
  const merged: Record<string, string> = {};
  for (const table of TEXT_TABLES) Object.assign(merged, table[language]);
  return merged;
}

/** The two text tables, each as the namespace `translation`. */
export const UI_TEXT_RESOURCES: Resource = Object.freeze({
  en: { translation: mergeTables('en') },
  de: { translation: mergeTables('de') },
});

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

/** Creates an initialised translator over the given tables. */
export function createUiTranslator(
  language: string,
  resources: Resource = UI_TEXT_RESOURCES,
  react = false,
): Translator {
  const translator = i18next.createInstance();
  if (react) translator.use(initReactI18next);
  void translator.init({
    resources,
    lng: language,
    fallbackLng: FALLBACK_LANGUAGE,
    ns: ['translation'],
    defaultNS: 'translation',
    keySeparator: false,
    nsSeparator: false,
    interpolation: { escapeValue: false },
    returnNull: false,
    initAsync: false,
    showSupportNotice: false,
    react: { useSuspense: false },
  });
  return translator;
}

/** The one translator of this page, shared by pages (through the hook) and engines. */
export const i18n: Translator = createUiTranslator(detectLanguage(), UI_TEXT_RESOURCES, true);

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
  if (!isUiLanguage(language)) throw new Error(`unsupported language: ${language}`);
  await translator.changeLanguage(language);
  try {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
  } catch {
    // The choice still applies to this window.
  }
}
