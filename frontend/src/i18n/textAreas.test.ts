// @vitest-environment jsdom
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it, vi } from 'vitest';
import { defineTexts, type TextTable } from './table';
import aiTexts from './tables/ai';
import qzAppTexts from './tables/qzApp';
import shellTexts from './tables/shell';
import { TEXT_TABLES } from './tables';
import { DEFAULT_TEXT_AREA, KEY_AREAS, TABLE_AREAS, TEXT_AREAS } from './tables/areas';
import { splitTextsByArea, textAreaOf } from './textAreas';

const TABLE_FILES = readdirSync(join(dirname(fileURLToPath(import.meta.url)), 'tables'))
  .filter((name) => name.endsWith('.ts') && name !== 'index.ts' && name !== 'areas.ts')
  .map((name) => name.slice(0, -'.ts'.length));

async function tablesByFile() {
  const entries = await Promise.all(
    TABLE_FILES.map(async (file) => [file, (await import(`./tables/${file}.ts`)).default] as const),
  );
  return Object.fromEntries(entries);
}

describe('the text areas', () => {
  it('place every key of every table in one area, in both languages', async () => {
    const split = splitTextsByArea(TEXT_TABLES, await tablesByFile());
    const all = TEXT_TABLES.flatMap((table) => Object.keys(table.en)).sort();
    for (const language of ['en', 'de'] as const) {
      const placed = TEXT_AREAS.flatMap((area) => Object.keys(split[area][language]));
      expect(placed.sort()).toEqual(all);
    }
    for (const area of TEXT_AREAS)
      expect(Object.keys(split[area].de).sort()).toEqual(Object.keys(split[area].en).sort());
  });

  it('name only table files that exist', () => {
    expect(Object.keys(TABLE_AREAS).filter((file) => !TABLE_FILES.includes(file))).toEqual([]);
  });

  it('put a table no area lists, and a table of no file, where every window loads it', () => {
    const fresh = defineTexts({ en: { 'fresh.group.text': 'New' }, de: { 'fresh.group.text': 'Neu' } });
    const loose = defineTexts({ en: { 'loose.group.text': 'Loose' }, de: { 'loose.group.text': 'Lose' } });
    const split = splitTextsByArea([fresh, loose], { freshKeys: fresh });
    expect(split[DEFAULT_TEXT_AREA]).toEqual({
      en: { 'fresh.group.text': 'New', 'loose.group.text': 'Loose' },
      de: { 'fresh.group.text': 'Neu', 'loose.group.text': 'Lose' },
    });
    expect(DEFAULT_TEXT_AREA).toBe('shell');
  });

  it('move keys by prefix: each prefix holds a key, and none moves a key out of the shell', async () => {
    const files = await tablesByFile();
    const keysByFile = Object.entries(files).flatMap(([file, table]) =>
      Object.keys((table as { en: Record<string, string> }).en).map((key) => [key, file] as const),
    );
    for (const [prefix] of KEY_AREAS)
      expect(
        keysByFile.some(([key]) => key.startsWith(prefix)),
        prefix,
      ).toBe(true);
    const leaving = keysByFile.filter(
      ([key, file]) => textAreaOf(key, undefined) === DEFAULT_TEXT_AREA && textAreaOf(key, file) !== DEFAULT_TEXT_AREA,
    );
    expect(leaving.filter(([key]) => KEY_AREAS.some(([prefix]) => key.startsWith(prefix)))).toEqual([]);
  });
});

describe('the page translator and its areas', () => {
  // A fresh copy of the translator module: it starts with no area loaded, as a page does.
  async function freshPage() {
    vi.resetModules();
    localStorage.setItem('zuno-language', 'en');
    return import('./index');
  }
  // A key of each area whose texts differ between the languages.
  const shellKey = 'launcher.rescan';
  const rtaKey = 'rtaSuite.tabs.ai';
  const deviceKey = 'app.qzApp.menu.input';
  const text = (table: TextTable, language: 'en' | 'de', key: string) =>
    (table[language] as Record<string, string>)[key];

  it('loads the shell at start and an area with the part that shows it, in the language shown', async () => {
    const page = await freshPage();
    await page.loadLanguage('en');
    expect(page.i18n.t(shellKey)).not.toBe(shellKey);
    expect(page.i18n.t(rtaKey)).toBe(rtaKey);
    const part = page.withTexts(['rta'], async () => 'the part');
    expect(await part()).toBe('the part');
    expect(page.i18n.t(rtaKey)).toBe(text(aiTexts, 'en', rtaKey));
    expect(page.i18n.hasResourceBundle('de', 'translation')).toBe(false);
  });

  it('switches the language once every area the page holds has loaded in it, also one asked for meanwhile', async () => {
    const page = await freshPage();
    await page.loadLanguage('en');
    await page.loadTextAreas(['rta']);
    const switching = page.setLanguage('de');
    const device = page.loadTextAreas(['device']);
    await Promise.all([switching, device]);
    expect(page.i18n.language).toBe('de');
    expect(page.i18n.t(rtaKey)).toBe(text(aiTexts, 'de', rtaKey));
    expect(page.i18n.t(shellKey)).toBe(text(shellTexts, 'de', shellKey));
    expect(page.i18n.t(deviceKey)).toBe(text(qzAppTexts, 'de', deviceKey));
    expect(page.i18n.getResource('en', 'translation', deviceKey)).toBe(text(qzAppTexts, 'en', deviceKey));
  });

  it('loads every area when a part asks for a key of an area it did not load, and renders again', async () => {
    const page = await freshPage();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    // Before the shell's texts are in, a miss is the start's, not a part's.
    expect(page.i18n.t(rtaKey)).toBe(rtaKey);
    await page.loadLanguage('en');
    expect(warn).not.toHaveBeenCalled();
    // A lookup that brings its own text for a missing key loads nothing.
    expect(page.i18n.t('app.demo.transport.NONE', { defaultValue: 'NONE' })).toBe('NONE');
    expect(warn).not.toHaveBeenCalled();
    const rendered = vi.fn();
    page.i18n.on('textsAdded', rendered);
    expect(page.i18n.t(deviceKey)).toBe(deviceKey);
    await vi.waitFor(() => expect(rendered).toHaveBeenCalledTimes(1));
    expect(page.i18n.t(deviceKey)).toBe(text(qzAppTexts, 'en', deviceKey));
    expect(page.i18n.t(rtaKey)).toBe(text(aiTexts, 'en', rtaKey));
    expect(warn).toHaveBeenCalledWith(expect.stringContaining(deviceKey));
    warn.mockRestore();
  });
});
