/**
 * Both languages' texts merged from every table, as translator resources
 * (namespace `translation`), for the checks of every table. The page does
 * not import this: the build emits each text area's texts in each language
 * as a chunk of its own (`virtual:zuno-texts/…` in vite.config.ts), which the
 * translator loads with the part of the page that shows them.
 */
import type { Resource } from 'i18next';
import type { TextTable } from './table';
import { TEXT_TABLES } from './tables';

function mergeTables(language: keyof TextTable): Record<string, string> {
  const merged: Record<string, string> = {};
  for (const table of TEXT_TABLES) Object.assign(merged, table[language]);
  return merged;
}

/** The two text tables, each as the namespace `translation`. */
export const UI_TEXT_RESOURCES: Resource = Object.freeze({
  en: { translation: mergeTables('en') },
  de: { translation: mergeTables('de') },
});
