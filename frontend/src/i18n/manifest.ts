/**
 * The UI text keys the front end holds, as the flat key list and as key
 * prefixes with the last segments under each. They are read off the text
 * tables; which keys the tables must hold is checked against the key
 * catalogue (keyCatalogue.json) by its test.
 */
import { textKeyGroups, type TextTable } from './table';
import { TEXT_TABLES } from './tables';

function mergedTable(tables: readonly TextTable[]): TextTable {
  const en: Record<string, string> = {};
  const de: Record<string, string> = {};
  for (const table of tables) {
    Object.assign(en, table.en);
    Object.assign(de, table.de);
  }
  return { en, de };
}

const MERGED = mergedTable(TEXT_TABLES);

export const UI_TEXT_KEY_GROUPS: Readonly<Record<string, readonly string[]>> = textKeyGroups(MERGED);

export const UI_TEXT_KEYS: readonly string[] = Object.freeze(Object.keys(MERGED.en));
