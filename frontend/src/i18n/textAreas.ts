/**
 * The text tables split by area (tables/areas.ts): what the build makes the
 * area chunks of.
 */
import type { TextTable } from './table';
import { DEFAULT_TEXT_AREA, KEY_AREAS, TABLE_AREAS, TEXT_AREAS, type TextArea } from './tables/areas';

export type AreaTexts = Record<TextArea, { en: Record<string, string>; de: Record<string, string> }>;

/** The area of a key of the table in the file `file` (undefined: a table of no file of its own). */
export function textAreaOf(key: string, file: string | undefined): TextArea {
  for (const [prefix, area] of KEY_AREAS) if (key.startsWith(prefix)) return area;
  if (file !== undefined && Object.hasOwn(TABLE_AREAS, file)) return TABLE_AREAS[file];
  return DEFAULT_TEXT_AREA;
}

/**
 * Every table's texts by area. `files` gives the tables by file name; a
 * table that none of them is (made elsewhere) takes the default area.
 */
export function splitTextsByArea(
  tables: readonly TextTable[],
  files: Readonly<Record<string, TextTable | undefined>>,
): AreaTexts {
  const fileOf = new Map<TextTable, string>();
  for (const [file, table] of Object.entries(files)) if (table) fileOf.set(table, file);
  const split = Object.fromEntries(TEXT_AREAS.map((area) => [area, { en: {}, de: {} }])) as AreaTexts;
  for (const table of tables) {
    const file = fileOf.get(table);
    for (const [key, text] of Object.entries(table.en)) {
      const area = split[textAreaOf(key, file)];
      area.en[key] = text;
      area.de[key] = table.de[key];
    }
  }
  return split;
}
