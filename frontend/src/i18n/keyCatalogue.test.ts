import { describe, expect, it } from 'vitest';
import catalogue from './keyCatalogue.json';
import { TEXT_TABLES } from './tables';

/** Texts the project needs beyond the catalogue live under this one group. */
const APP_GROUP = 'app.';

const catalogueKeys = catalogue.lists.flatMap((list) => list.keys);
const catalogueSet = new Set(catalogueKeys);

const en = Object.assign({}, ...TEXT_TABLES.map((table) => table.en)) as Record<string, string>;
const de = Object.assign({}, ...TEXT_TABLES.map((table) => table.de)) as Record<string, string>;

/** Keys of either language that are neither catalogue keys nor under the app group. */
function strayKeys(keys: Iterable<string>, known: ReadonlySet<string>): string[] {
  return [...keys].filter((key) => !known.has(key) && !key.startsWith(APP_GROUP));
}

/** Keys present in one language and not in the other. */
function oneSidedKeys(a: Record<string, string>, b: Record<string, string>): string[] {
  return [...Object.keys(a).filter((k) => !(k in b)), ...Object.keys(b).filter((k) => !(k in a))];
}

/** Keys whose text is empty (or blank) in the given language. */
function emptyTexts(table: Record<string, string>): string[] {
  return Object.entries(table)
    .filter(([, text]) => typeof text !== 'string' || text.trim() === '')
    .map(([key]) => key);
}

/** Catalogue keys neither language holds yet (a plural base counts through its forms). */
function missingCatalogueKeys(keys: readonly string[], table: Record<string, string>): string[] {
  return keys.filter((key) => !(key in table));
}

describe('key catalogue', () => {
  it('lists every key once, with the stated totals per list', () => {
    expect(catalogueSet.size).toBe(catalogueKeys.length);
    expect(catalogue.lists.map((list) => [list.id, list.keys.length])).toEqual([
      ['shared', 1826],
      ['measurement', 2652],
      ['compact', 1602],
    ]);
    expect(catalogueKeys.length).toBe(catalogue.total);
    for (const list of catalogue.lists)
      expect(
        list.groups.reduce((sum, group) => sum + group.count, 0),
        list.id,
      ).toBe(list.keys.length);
  });

  it('names every app-group key with the group and two to five segments after it', () => {
    for (const key of Object.keys(en).filter((k) => k.startsWith(APP_GROUP))) {
      const rest = key.slice(APP_GROUP.length).split('.');
      expect(rest.length, key).toBeGreaterThanOrEqual(2);
      expect(rest.length, key).toBeLessThanOrEqual(5);
      expect(catalogueSet.has(key.slice(APP_GROUP.length)), `${key} shadows a catalogue key`).toBe(false);
    }
  });
});

describe('text tables against the key catalogue', () => {
  it('hold no key outside the catalogue and the app group', () => {
    expect(strayKeys(Object.keys(en), catalogueSet)).toEqual([]);
    expect(strayKeys(Object.keys(de), catalogueSet)).toEqual([]);
  });

  it('hold the same keys in English and German', () => {
    expect(oneSidedKeys(en, de)).toEqual([]);
  });

  it('have no empty text in either language', () => {
    expect(emptyTexts(en)).toEqual([]);
    expect(emptyTexts(de)).toEqual([]);
  });

  it('hold every catalogue key in both languages', () => {
    expect(missingCatalogueKeys(catalogueKeys, en)).toEqual([]);
    expect(missingCatalogueKeys(catalogueKeys, de)).toEqual([]);
  });

  it.each([
    ['a stray key', () => strayKeys(['mobile.nav.home', 'demo.page.title', 'app.demo.page.title'], catalogueSet)],
    ['a key of one language only', () => oneSidedKeys({ 'app.a.b': 'A', 'app.a.c': 'C' }, { 'app.a.b': 'B' })],
    ['an empty text', () => emptyTexts({ 'app.a.b': ' ', 'app.a.c': 'C' })],
    [
      'a missing catalogue key',
      () => missingCatalogueKeys(['mobile.nav.home', 'mobile.nav.back'], { 'mobile.nav.home': 'x' }),
    ],
  ])('the checks catch %s', (_what, run) => {
    expect(run()).toHaveLength(1);
  });
});
