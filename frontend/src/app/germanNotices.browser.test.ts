/**
 * The failure, cancel and progress notices of the device families read in
 * the user's language: on each family's demo device the long operations'
 * progress steps, their cancellation and refused preset files are brought
 * about (the Quella pages offer no preset import, export or cancellable
 * operation yet: their start-up progress is checked). In German every text
 * they show is checked for English words (from a dictionary, so a literal no
 * table holds is caught too) and for decimal points; in English (on a
 * computer set to German) for German words (the German table's, common
 * German words, umlauts and ß) and for decimal commas.
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { loadedTextResources } from '@/i18n';
import { builtPageServed, launchChromiumProfile, openEnglishPage } from '@/testing';
import { LITERALS, englishCheckWords, findEnglish, findGerman, germanCheckWords } from '@/testing/englishText.mjs';

type Language = 'en' | 'de';
const texts = (language: Language) =>
  (loadedTextResources()[language] as { translation: Record<string, string> }).translation;
const table = (language: Language) => Object.values(texts(language));

/** The table's texts of one language, to find what a case looks for by key. */
interface Words {
  language: Language;
  /** The text under `key`, its placeholders filled with `values` (as the table writes them). */
  text(key: string, values?: Record<string, string>): string;
  /** The text under `key` as a pattern: placeholders in `values` filled, the others match any text. */
  pattern(key: string, values?: Record<string, string>, whole?: boolean): RegExp;
}

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function wordsIn(language: Language): Words {
  const lookup = (key: string) => {
    const found = texts(language)[key];
    if (found === undefined) throw new Error(`no text ${key} in ${language}`);
    return found;
  };
  /** The text's pieces: literal text as `literal` keeps it, placeholders filled from `values` or by `missing`. */
  const filled = (
    key: string,
    values: Record<string, string>,
    literal: (text: string) => string,
    missing: (name: string) => string,
  ) =>
    lookup(key)
      .split(/(\{\{[^}]*\}\})/)
      .map((part) => {
        const name = /^\{\{\s*([^,}\s]+)[^}]*\}\}$/.exec(part)?.[1];
        if (name === undefined) return literal(part);
        return name in values ? literal(values[name]) : missing(name);
      })
      .join('');
  return {
    language,
    text: (key, values = {}) =>
      filled(
        key,
        values,
        (x) => x,
        (name) => `{{${name}}}`,
      ),
    pattern: (key, values = {}, whole = false) =>
      new RegExp(`^${filled(key, values, escape, () => '.+?')}${whole ? '$' : ''}`),
  };
}

const rig = builtPageServed();
let chromium: Awaited<ReturnType<typeof launchChromiumProfile>>;
let englishWords: Set<string>;
let germanWords: Set<string>;

beforeAll(async () => {
  englishWords = germanCheckWords(table('en'), table('de'));
  germanWords = englishCheckWords(table('en'), table('de'));
  chromium = await launchChromiumProfile({ viewport: { width: 1600, height: 1000 }, locale: 'de-DE' });
}, 120000);

afterAll(async () => {
  await chromium?.close();
});

type FileSpec = { name: string; mimeType: string; buffer: Buffer };
const file = (name: string, content: unknown): FileSpec => ({
  name,
  mimeType: 'application/json',
  buffer: Buffer.from(typeof content === 'string' ? content : JSON.stringify(content)),
});

/** Opens a family's demo device from the demo page in `language` (developer mode for the developer-only cards). */
async function openDemo(
  language: Language,
  card: string,
  startup?: string,
  session?: { family: string; options: Record<string, unknown> },
): Promise<{ page: Page; errors: string[]; started: () => Promise<string[]> }> {
  const opened = await openEnglishPage(chromium.context, rig.served.baseUrl, '/demo');
  const { page } = opened;
  await page.evaluate((lang) => {
    localStorage.setItem('zuno-language', lang);
    localStorage.setItem('zuno.guiDev', '1');
  }, language);
  await page.reload();
  await page.locator(`[data-card="${card}"] button`).waitFor();
  // What the device's start-up shows (its loading progress), watched from before it opens.
  const started = startup ? await watchTexts(page, startup) : async () => [];
  if (session) {
    // A demo session with simulator fixture options, as the session window opens it.
    const query = new URLSearchParams({ kind: 'demo', family: session.family, demo: JSON.stringify(session.options) });
    await page.goto(`${rig.served.baseUrl}#/session?${query.toString()}`);
  } else await page.locator(`[data-card="${card}"] button`).click();
  await page.locator('.zuno-sidebar__menu .zuno-sidebar__item').first().waitFor({ timeout: 30000 });
  await page.locator('.zuno-files').waitFor({ timeout: 30000 });
  return { ...opened, started };
}

/** Chooses a file through the file manager's import button. */
async function importFile(page: Page, w: Words, spec: FileSpec): Promise<void> {
  const chooser = page.waitForEvent('filechooser', { timeout: 15000 });
  await page
    .locator('.zuno-files')
    .getByRole('button', { name: w.text('file.import') })
    .click();
  await (await chooser).setFiles(spec);
}

/** Starts collecting every text shown inside the elements matching `selector` (progress labels go by quickly). */
async function watchTexts(page: Page, selector: string): Promise<() => Promise<string[]>> {
  await page.evaluate((sel) => {
    const seen = new Set<string>();
    (window as unknown as { __seenTexts: Set<string> }).__seenTexts = seen;
    const look = () => {
      for (const el of Array.from(document.querySelectorAll(sel))) {
        const text = (el as HTMLElement).innerText.trim();
        if (text) for (const line of text.split('\n')) if (line.trim()) seen.add(line.trim());
      }
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
  }, selector);
  return () => page.evaluate(() => [...(window as unknown as { __seenTexts: Set<string> }).__seenTexts]);
}

/** The text of the notice that appears, matching `pattern`. */
async function noticeMatching(page: Page, selector: string, pattern: RegExp): Promise<string> {
  const notice = page.locator(selector).filter({ hasText: pattern }).first();
  await notice.waitFor({ timeout: 60000 });
  return (await notice.innerText()).trim();
}

interface NoticeCase {
  family: string;
  card: string;
  kind: 'failure' | 'cancel' | 'progress';
  what: string;
  /** The demo opened as a session with these simulator fixture options instead of from its card. */
  session?: { family: string; options: Record<string, unknown> };
  /** Texts shown while the device starts that the case looks at (watched from before it opens). */
  startup?: string;
  /** Brings the notice about; returns every text it showed. */
  run(page: Page, w: Words, started: () => Promise<string[]>): Promise<string[]>;
}

const DRAVO_NOTICE = '.zuno-dravo-error, .zuno-dravo-notice';
const DRAVO_OVERLAY = '.zuno-dravo-overlay';
/** A Dravo preset with 200 mixer writes, long enough to cancel part-way. */
const dravoLong = file('lang.dravo1', {
  format: 'dravo-preset',
  version: 1,
  biquads: [],
  mixer: [new Array(100).fill(3), new Array(100).fill(3)],
});

/** Notices, progress and busy overlays of any family page. */
const SHOWN = '[role="alert"], [role="status"], [role="dialog"], [role="progressbar"], [aria-busy="true"]';
const ALERT = '[role="alert"]';

/** Exports the active preset through the file manager and returns the file the page saved. */
async function exportActive(page: Page, w: Words): Promise<FileSpec> {
  const download = page.waitForEvent('download', { timeout: 60000 });
  await page
    .locator('.zuno-files')
    .getByRole('button', { name: w.text('file.export') })
    .click();
  const saved = await download;
  const chunks: Buffer[] = [];
  for await (const chunk of (await saved.createReadStream()) as AsyncIterable<Buffer>) chunks.push(chunk);
  return { name: saved.suggestedFilename(), mimeType: 'application/octet-stream', buffer: Buffer.concat(chunks) };
}

/** A file of no family's format imported: the refusal shown in `notice`. */
const garbageCase = (family: string, card: string, notice: string): NoticeCase => ({
  family,
  card,
  kind: 'failure',
  what: 'a file of no known format',
  run: async (page, w) => {
    await importFile(page, w, file('fremd.json', { hello: 'world' }));
    const shown = page.locator(notice).first();
    await shown.waitFor({ timeout: 30000 });
    return [(await shown.innerText()).trim()];
  },
});

/**
 * A Morvik share file (encrypted as the family's files are) that reads as a
 * device preset dated 2026-01-01 12:00:00, named "A", whose data holds no
 * block at all.
 */
const EMPTY_MORVIK_PRESET: FileSpec = {
  name: 'leer.bin',
  mimeType: 'application/octet-stream',
  buffer: Buffer.from(
    'ivVQVMDxEZ51vrI44iP2UcmqUF4sow2YDYMa5P3yD1Yl6DyNZ5dHgjX4AZhh2U460LI62nbLXcsJK/iak++F5jFAZ+diwHoT2gQfEARnEAsppbGiL+f+qQsM+LMcdaAw',
  ),
};

const MORVIK_NOTICE = '.zuno-morvik-message';
const QZ_PROGRESS = '.zuno-qzapp__progress';

const CASES: NoticeCase[] = [
  garbageCase('QZ', 'qz-grand', ALERT),
  {
    family: 'QZ',
    card: 'qz-grand',
    kind: 'progress',
    what: 'the exported preset imported again',
    run: async (page, w) => {
      const exported = await exportActive(page, w);
      const seen = await watchTexts(page, SHOWN);
      await importFile(page, w, exported);
      await page.locator(QZ_PROGRESS).waitFor({ state: 'detached', timeout: 60000 });
      const shown = await seen();
      expect(shown).toEqual(expect.arrayContaining([expect.stringMatching(w.pattern('app.qzApp.file.importing'))]));
      return shown;
    },
  },
  {
    family: 'QZ',
    card: 'qz-grand',
    kind: 'cancel',
    what: 'a backup cancelled part-way',
    session: { family: 'qz', options: { qzReplyDelayMs: 15 } },
    run: async (page, w) => {
      const seen = await watchTexts(page, SHOWN);
      await page.getByRole('button', { name: w.text('app.qzFiles.backup'), exact: true }).click();
      const progress = page.locator(QZ_PROGRESS);
      await progress.waitFor({ timeout: 30000 });
      await progress.getByRole('button', { name: w.text('app.qzFiles.cancel') }).click();
      const notice = page
        .locator(ALERT)
        .filter({ hasText: w.pattern('app.qzFiles.backupCancelled') })
        .first();
      await notice.waitFor({ timeout: 60000 });
      const shown = await seen();
      const backingUp = new RegExp(`${w.pattern('app.qzFiles.backingUp').source} \\S`);
      expect(shown).toEqual(expect.arrayContaining([expect.stringMatching(backingUp)]));
      return [...shown, (await notice.innerText()).trim()];
    },
  },
  garbageCase('Morvik', 'kavi-90-3', MORVIK_NOTICE),
  {
    family: 'Morvik',
    card: 'kavi-90-3',
    kind: 'failure',
    what: 'a readable file with every block missing',
    run: async (page, w) => {
      await importFile(page, w, EMPTY_MORVIK_PRESET);
      const dialog = page.locator('.zuno-morvik-overlay[role="dialog"]');
      await dialog.waitFor({ timeout: 30000 });
      const items = (await dialog.locator('li').allInnerTexts()).map((x) => x.trim());
      expect(items).toEqual(
        expect.arrayContaining([
          expect.stringMatching(
            w.pattern('app.morvik.defect.missing', { block: w.text('app.morvik.block.speakerAssign') }, true),
          ),
        ]),
      );
      const texts = [(await dialog.innerText()).trim(), ...items];
      await dialog.getByRole('button', { name: w.text('app.morvik.preset.cancel') }).click();
      return texts;
    },
  },
  {
    family: 'Morvik',
    card: 'kavi-90-3',
    kind: 'cancel',
    what: 'the exported preset imported again and cancelled part-way',
    run: async (page, w) => {
      const exported = await exportActive(page, w);
      const seen = await watchTexts(page, SHOWN);
      await importFile(page, w, exported);
      await page
        .locator('.zuno-morvik-presetbar')
        .getByRole('button', { name: w.text('app.morvik.preset.cancel') })
        .click({ timeout: 60000 });
      const notice = await noticeMatching(page, MORVIK_NOTICE, w.pattern('app.morvik.preset.importCancelled'));
      return [...(await seen()), notice];
    },
  },
  {
    family: 'Quella',
    card: 'quella-a7',
    kind: 'progress',
    what: 'the loading of the device state at start-up',
    session: { family: 'quella', options: { quellaReplyDelayMs: 10 } },
    startup: SHOWN,
    run: async (page, w, started) => {
      const reading = w.pattern('jwxQuella.hydration.progress', {}, true);
      await expect
        .poll(async () => (await started()).some((text) => reading.test(text)), { timeout: 60000 })
        .toBe(true);
      await page.locator('.zuno-hydration').waitFor({ state: 'detached', timeout: 60000 });
      const shown = await started();
      return shown;
    },
  },
  {
    family: 'Dravo',
    card: 'volak6',
    kind: 'failure',
    what: 'a file that is not JSON',
    run: async (page, w) => {
      await importFile(page, w, file('kaputt.dravo1', '{ "format": '));
      return [await noticeMatching(page, DRAVO_NOTICE, w.pattern('app.dravo.presetFile.notJson'))];
    },
  },
  {
    family: 'Dravo',
    card: 'volak6',
    kind: 'failure',
    what: 'a preset of another format',
    run: async (page, w) => {
      await importFile(page, w, file('fremd.dravo1', { format: 'other-preset', version: 1 }));
      return [await noticeMatching(page, DRAVO_NOTICE, w.pattern('app.dravo.presetFile.format'))];
    },
  },
  {
    family: 'Dravo',
    card: 'volak6',
    kind: 'failure',
    what: 'a value out of range',
    run: async (page, w) => {
      await importFile(page, w, file('falsch.dravo1', { format: 'dravo-preset', version: 1, biquads: [], mutes: [1] }));
      return [await noticeMatching(page, DRAVO_NOTICE, w.pattern('app.dravo.presetFile.boolean'))];
    },
  },
  {
    family: 'Dravo',
    card: 'volak6',
    kind: 'progress',
    what: 'an import through every step',
    run: async (page, w) => {
      const seen = await watchTexts(page, DRAVO_OVERLAY);
      await importFile(
        page,
        w,
        file('voll.dravo1', {
          format: 'dravo-preset',
          version: 1,
          biquads: [],
          gains: { in: [10, 10], out: [20, 20] },
          mutes: [false, false],
          names: ['FRONT L', 'FRONT R'],
        }),
      );
      const done = await noticeMatching(page, DRAVO_NOTICE, w.pattern('app.dravo.file.imported', {}, true));
      const shown = await seen();
      const step = (key: string) => `${w.text('loading.importing')} ${w.text(key)}`;
      expect(shown).toEqual(
        expect.arrayContaining(
          ['app.dravo.step.inputGain', 'app.dravo.step.outputGain', 'app.dravo.step.mute', 'app.dravo.step.names'].map(
            step,
          ),
        ),
      );
      return [...shown, done];
    },
  },
  {
    family: 'Dravo',
    card: 'volak6',
    kind: 'cancel',
    what: 'an import cancelled part-way',
    run: async (page, w) => {
      const seen = await watchTexts(page, DRAVO_OVERLAY);
      await importFile(page, w, dravoLong);
      await page
        .locator(DRAVO_OVERLAY)
        .getByRole('button', { name: w.text('button.cancel') })
        .click({ timeout: 30000 });
      const notice = await noticeMatching(page, DRAVO_NOTICE, w.pattern('app.dravo.cancel.import', { total: '200' }));
      return [...(await seen()), notice];
    },
  },
];

describe("notices in the user's language on every family", () => {
  it.each(
    (['de', 'en'] as const).flatMap((language) =>
      CASES.map((c) => [`${language}: ${c.family} › ${c.kind}: ${c.what}`, language, c] as const),
    ),
  )(
    '%s',
    async (_name, language, c) => {
      const { page, errors, started } = await openDemo(language, c.card, c.startup, c.session);
      try {
        const shown = await c.run(page, wordsIn(language), started);
        expect(shown.length).toBeGreaterThan(0);
        const findings =
          language === 'de' ? findEnglish(shown, englishWords, LITERALS) : findGerman(shown, germanWords, LITERALS);
        expect(findings.map((f) => `"${f.text}" (${f.why})`)).toEqual([]);
        expect(errors).toEqual([]);
      } finally {
        await page.close();
      }
    },
    180000,
  );
});
