/**
 * The built application in German shows no English: a walk over the
 * launcher, the demo page, every page and tab of the demo QZ, Morvik,
 * Quella and Dravo devices, the device information, the generic EQ and mixer
 * routes, the QZ chain page (with its delay set-aside and its notices) and
 * the debug panel collects every visible text (with placeholders, tooltips
 * and accessible names) and fails on English words (those only the English
 * texts use, and any dictionary word no German text uses) and on numbers
 * written with a decimal point. Every family's own EQ, mixer and device RTA
 * routes are walked too, and (in a walk of its own) the service console with
 * each of its tools.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { loadedTextResources } from '@/i18n';
import { builtPageServed, launchChromiumProfile, leaveRtaFocus, openEnglishPage } from '@/testing';
import { LITERALS, findEnglish, germanCheckWords, visibleTexts } from '@/testing/englishText.mjs';

const table = (language: 'en' | 'de') =>
  Object.values((loadedTextResources()[language] as { translation: Record<string, string> }).translation);

const rig = builtPageServed();

/** Visible text nodes and the placeholders, tooltips and accessible names of visible elements. */
const visibleTextsOf = (page: Page) => page.evaluate(visibleTexts);

/** Clicks every visible, enabled tab inside `within` (the page's main area unless said) and visits each. */
async function walkTabs(
  page: Page,
  visit: (name: string) => Promise<void>,
  entry: string,
  each?: (tab: string) => Promise<void>,
  within = 'main [role="tab"], .zuno-app-shell [role="tab"]',
) {
  const tabs = page.locator(within);
  const tabCount = await tabs.count();
  for (let j = 0; j < tabCount; j++) {
    const tab = tabs.nth(j);
    if (!(await tab.isVisible()) || !(await tab.isEnabled())) continue;
    const name = (await tab.innerText()).trim();
    await tab.click();
    await page.waitForTimeout(150);
    await visit(`${entry} › ${name}`);
    await each?.(name);
  }
}

/** Presses a button when it is there and enabled, and visits what it shows. */
async function pressAndVisit(page: Page, testId: string, visit: (name: string) => Promise<void>, entry: string) {
  const button = page.getByTestId(testId);
  if (!(await button.isVisible()) || !(await button.isEnabled())) return false;
  await button.click();
  await page.waitForTimeout(500);
  await visit(`${entry} › ${testId}`);
  return true;
}

async function walkApp(page: Page, visit: (name: string) => Promise<void>, app: string): Promise<void> {
  const items = page.locator('.zuno-sidebar__menu .zuno-sidebar__item');
  const count = await items.count();
  expect(count).toBeGreaterThan(0);
  for (let i = 0; i < count; i++) {
    await leaveRtaFocus(page);
    const entry = `${app} › ${(await items.nth(i).innerText()).trim()}`;
    await items.nth(i).click();
    await page.waitForTimeout(300);
    await visit(entry);
    await walkTabs(page, visit, entry);
  }
  await leaveRtaFocus(page);
}

describe('the application in German', () => {
  it('shows no English outside the literals on any page', async () => {
    const englishWords = germanCheckWords(table('en'), table('de'));
    const chromium = await launchChromiumProfile({ viewport: { width: 1600, height: 1000 }, locale: 'de-DE' });
    try {
      const { page, errors } = await openEnglishPage(chromium.context, rig.served.baseUrl, '/');
      // German, and developer mode for the Quella demo card.
      await page.evaluate(() => {
        localStorage.setItem('zuno-language', 'de');
        localStorage.setItem('zuno.guiDev', '1');
      });
      await page.reload();
      await page.locator('[data-page="launcher"]').waitFor();
      const seen = new Map<string, string>();
      const visit = async (name: string) => {
        for (const text of await visibleTextsOf(page)) if (!seen.has(text)) seen.set(text, name);
      };
      await visit('launcher');
      const demos = [
        ['qz-grand', '/qz'],
        ['kavi-90-3', '/morvik'],
        ['quella-a7', '/quella'],
        ['volak6', '/dravo'],
      ] as const;
      for (const [card, prefix] of demos) {
        const route = new RegExp(`#${prefix}/app$`);
        await page.goto(`${rig.served.baseUrl}#/demo`);
        await page.locator(`[data-card="${card}"] button`).waitFor();
        await visit('demo');
        await page.locator(`[data-card="${card}"] button`).click();
        await page.waitForURL(route, { timeout: 30000 });
        await page.locator('.zuno-sidebar__menu .zuno-sidebar__item').first().waitFor({ timeout: 30000 });
        await page.locator('.zuno-eqpanel').first().waitFor({ timeout: 30000 });
        await walkApp(page, visit, card);
        if (card === 'qz-grand') {
          await page.locator('.zuno-info__button').click();
          await page.locator('.zuno-info__popover').waitFor();
          await visit(`${card} › INFO`);
          for (const path of ['/eq', '/mixer', '/update', '/display-update', '/rta']) {
            await page.goto(`${rig.served.baseUrl}#${path}`);
            await page.waitForTimeout(300);
            await visit(path);
          }
        }
        // The family's own EQ and mixer routes, and the RTA of the open device
        // (left for the next demo while its mute restore may still wait for
        // the amplifier's echo).
        for (const path of [`${prefix}/eq`, `${prefix}/mixer`, '/device-rta']) {
          await page.goto(`${rig.served.baseUrl}#${path}`);
          await page.waitForTimeout(300);
          await visit(`${card} › ${path}`);
          await walkTabs(page, visit, `${card} › ${path}`);
        }
      }
      // The A2B demo chain: the chain page with every tab, on DELAY the set-aside of all delays and
      // its way back (done notices), and the debug panel (Ctrl+D, developer mode is on) with each tab.
      await page.goto(`${rig.served.baseUrl}#/demo`);
      await page.locator('[data-card="qz-a2b-grand-compact"] button').click();
      await page.waitForURL(/#\/qz\/app$/, { timeout: 30000 });
      await page.locator('[data-page="qz-app"] .zuno-eqpanel').waitFor({ timeout: 30000 });
      await page.locator('body').click({ position: { x: 5, y: 5 } });
      await page.keyboard.press('Control+d');
      const debug = page.getByTestId('qz-debug-panel');
      await debug.waitFor();
      await visit('debug');
      await walkTabs(page, visit, 'debug', undefined, '[data-testid="qz-debug-panel"] [role="tab"]');
      await page.keyboard.press('Control+d');
      await page.goto(`${rig.served.baseUrl}#/chain`);
      await page.locator('[data-page="qz-chain"]').waitFor({ timeout: 30000 });
      await visit('/chain');
      const delayButtons: string[] = [];
      await walkTabs(page, visit, '/chain', async () => {
        for (const id of ['chain-zero-all-out', 'chain-restore-all-out', 'chain-zero-all-in', 'chain-restore-all-in']) {
          if (await page.getByTestId(id).isVisible()) delayButtons.push(id);
          await pressAndVisit(page, id, visit, '/chain');
        }
      });
      expect(delayButtons).toEqual(expect.arrayContaining(['chain-zero-all-out', 'chain-restore-all-out']));
      // The walk saw the German pages at all.
      expect([...seen.keys()]).toEqual(expect.arrayContaining(['PRESET-AUSWAHL', 'EQ-TYP', 'PEGEL', 'Modell:']));
      const all = findEnglish(seen.keys(), englishWords, LITERALS).map(
        (f) => `${seen.get(f.text)}: "${f.text}" (${f.why})`,
      );
      expect(all).toEqual([]);
      expect(errors).toEqual([]);
    } finally {
      await chromium.close();
    }
  }, 600000);

  // The service console's tools (the register inspector's field names, the hardware test centre's profiles,
  // the factory test's modes) do not read from the text tables yet: this walk fails until they do.
  it.fails(
    'shows no English in the service console and any of its tools',
    async () => {
      const englishWords = germanCheckWords(table('en'), table('de'));
      const chromium = await launchChromiumProfile({ viewport: { width: 1600, height: 1000 }, locale: 'de-DE' });
      try {
        const { page, errors } = await openEnglishPage(chromium.context, rig.served.baseUrl, '/demo');
        await page.evaluate(() => {
          localStorage.setItem('zuno-language', 'de');
          localStorage.setItem('zuno.guiDev', '1');
        });
        await page.reload();
        await page.locator('[data-card="qz-a2b-grand-compact"] button').click();
        await page.waitForURL(/#\/qz\/app$/, { timeout: 30000 });
        await page.locator('[data-page="qz-app"] .zuno-eqpanel').waitFor({ timeout: 30000 });
        const seen = new Map<string, string>();
        const visit = async (name: string) => {
          for (const text of await visibleTextsOf(page)) if (!seen.has(text)) seen.set(text, name);
        };
        await page.goto(`${rig.served.baseUrl}#/debug`);
        await page.locator('[data-page="debug-overview"]').waitFor({ timeout: 30000 });
        await visit('/debug');
        const tools = (await page.locator('.zuno-debug__card code').allInnerTexts()).map((r) => r.trim());
        expect(tools.length).toBeGreaterThan(0);
        for (const tool of tools) {
          await page.goto(`${rig.served.baseUrl}#${tool}`);
          await page.waitForTimeout(500);
          await visit(`/debug › ${tool}`);
          await walkTabs(page, visit, `/debug › ${tool}`, undefined, 'main [role="tab"], .zuno-debug [role="tab"]');
        }
        // Routes are shown as the address bar writes them.
        const found = findEnglish(seen.keys(), englishWords, [...LITERALS, /^\/debug\/\S+$/]).map(
          (f) => `${seen.get(f.text)}: "${f.text}" (${f.why})`,
        );
        expect(found).toEqual([]);
        expect(errors).toEqual([]);
      } finally {
        await chromium.close();
      }
    },
    600000,
  );
});
