/**
 * The compact UI in each language shows none of the other: in the built
 * front end, in Chromium at a phone's size with a touch screen, the launcher
 * and, on every demo device the compact UI opens, every page of the route
 * table (the developer console too) with each of its tabs. In German every
 * visible text (with placeholders, tooltips and accessible names) is checked
 * for English words (from a dictionary, so a literal no table holds is
 * caught too) and decimal points; in English, on a phone set to German, for
 * German words (the German table's, common German words, umlauts and ß) and
 * decimal commas.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { PAGE_ROUTES } from '@/compact/routes/CompactRoutes';
import { loadedTextResources } from '@/i18n';
import { builtPageInChromium } from '@/testing';
import {
  LITERALS,
  englishCheckWords,
  findEnglish,
  findGerman,
  germanCheckWords,
  visibleTexts,
} from '@/testing/englishText.mjs';
import { goTo, openCompactAt, openCompactDemo } from './compactWalk.testutil';

const rig = builtPageInChromium({
  viewport: { width: 390, height: 844 },
  locale: 'de-DE',
  hasTouch: true,
  isMobile: true,
});
const POLL = { timeout: 20000 };

const table = (language: 'en' | 'de') =>
  Object.values((loadedTextResources()[language] as { translation: Record<string, string> }).translation);

/**
 * The developer console's machine names: the log's entry types, the
 * Bluetooth module's states with their raw values and its link commands.
 */
const CONSOLE_NAMES = [
  /^(TX|RX|NTF|EVT|SEM|ERR)$/,
  /^(STANDBY|CONNECTING|CONNECTED|ACTIVE|PAUSED|OFF|STOP|PLAY|PAUSE|FWD|REW) \(\d+\)/,
  /^(A2DP|GATT|SPP|HFP) DISC$/,
];

/** The start pages are seen before a device is open; the wizard and the splash send elsewhere on their own. */
const START_PAGES = new Set(['/', '/launcher', '/connect', '/wizard']);
const DEVICE_ROUTES = [...PAGE_ROUTES.map(([path]) => path).filter((path) => !START_PAGES.has(path)), '/debug-log'];

/**
 * Adds every text shown to `seen`, with where it was first seen, once the page has stopped changing (a page
 * reads its values from the device after it opens); a page that never stands still (live readouts) is read
 * after a few looks.
 */
async function collect(page: Page, seen: Map<string, string>, where: string): Promise<void> {
  let last = await page.evaluate(visibleTexts);
  for (let look = 0; look < 10; look++) {
    await page.waitForTimeout(400);
    const now = await page.evaluate(visibleTexts);
    const same = now.join('\n') === last.join('\n');
    last = now;
    if (same) break;
  }
  for (const text of last) if (!seen.has(text)) seen.set(text, where);
}

/** Waits until the page under `route` stands (its address and a page of the shell shown). */
async function openRoute(page: Page, route: string): Promise<void> {
  await goTo(page, route);
  await expect.poll(() => new URL(page.url()).hash.split('?')[0], POLL).toBe(`#${route}`);
  await page.locator('.page').first().waitFor(POLL);
}

/** Taps every visible, enabled tab of the page and visits what each shows. */
async function walkTabs(page: Page, visit: (where: string) => Promise<void>, where: string): Promise<number> {
  const tabs = page.locator('.page [role="tab"]');
  let walked = 0;
  for (let i = 0; i < (await tabs.count()); i++) {
    const tab = tabs.nth(i);
    // A page that changes its tabs on its own (a device page still loading) may drop one between count and read.
    if (!(await tab.isVisible()) || !(await tab.isEnabled({ timeout: 5000 }).catch(() => false))) continue;
    const name = (await tab.innerText({ timeout: 5000 }).catch(() => null))?.trim();
    if (name === undefined) continue;
    await tab.click();
    await expect.poll(() => tab.getAttribute('aria-selected'), POLL).toBe('true');
    await visit(`${where} › ${name}`);
    walked++;
  }
  return walked;
}

/** Walks `routes` on every demo device in `language` and returns what the language check finds. */
async function walkAndCheck(language: 'en' | 'de', routes: readonly string[]): Promise<string[]> {
  const seen = new Map<string, string>();
  const errors: string[] = [];
  const demos: string[] = [];
  const launcher = await openCompactAt(rig.chromium.context, rig.served.baseUrl, '/launcher', language, true);
  try {
    const labels = launcher.page.locator('.demo-tile .demo-label');
    await labels.first().waitFor(POLL);
    await collect(launcher.page, seen, '/launcher');
    demos.push(...(await labels.allInnerTexts()).map((label) => label.trim()));
    errors.push(...launcher.errors);
  } finally {
    await launcher.page.close();
  }
  expect(demos.length).toBeGreaterThan(0);
  for (const demo of demos) {
    const exact = new RegExp(`^${demo.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);
    const { page, errors: demoErrors } = await openCompactDemo(rig, language, exact, { developer: true });
    try {
      for (const route of routes) {
        await openRoute(page, route);
        await collect(page, seen, `${demo} › ${route}`);
        await walkTabs(page, (where) => collect(page, seen, where), `${demo} › ${route}`);
      }
      errors.push(...demoErrors);
    } finally {
      await page.close();
    }
  }
  expect(errors).toEqual([]);
  const literals = [...LITERALS, ...CONSOLE_NAMES];
  const findings =
    language === 'de'
      ? findEnglish(seen.keys(), germanCheckWords(table('en'), table('de')), literals)
      : findGerman(seen.keys(), englishCheckWords(table('en'), table('de')), literals);
  return findings.map((f) => `${seen.get(f.text)}: "${f.text}" (${f.why})`);
}

describe('the compact UI in one language only', () => {
  it.each([
    ['de', DEVICE_ROUTES],
    ['en', DEVICE_ROUTES],
  ] as const)(
    'every page and tab of every demo device (%s)',
    async (language, routes) => {
      expect(await walkAndCheck(language, routes)).toEqual([]);
    },
    600000,
  );

  it("the developer console's tabs (de)", async () => {
    expect(await walkAndCheck('de', ['/debug-log'])).toEqual([]);
  }, 600000);
});
