/**
 * The built application in German shows no English: a walk over the
 * launcher, the demo page, every page and tab of the demo QZ, Morvik,
 * Quella and Dravo devices, the device information and the generic EQ and mixer
 * routes collects every visible text (with placeholders, tooltips and
 * accessible names) and fails on words that only the English texts use and
 * on numbers written with a decimal point.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { loadedTextResources } from '@/i18n';
import { builtPageServed, launchChromiumProfile, leaveRtaFocus, openEnglishPage } from '@/testing';
import { ENGLISH_WORDS, LITERALS, englishOnlyWords, findEnglish, visibleTexts } from '@/testing/englishText.mjs';

const table = (language: 'en' | 'de') =>
  Object.values((loadedTextResources()[language] as { translation: Record<string, string> }).translation);

const rig = builtPageServed();

/** Visible text nodes and the placeholders, tooltips and accessible names of visible elements. */
const visibleTextsOf = (page: Page) => page.evaluate(visibleTexts);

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
    const tabs = page.locator('main [role="tab"], .zuno-app-shell [role="tab"]');
    const tabCount = await tabs.count();
    for (let j = 0; j < tabCount; j++) {
      const tab = tabs.nth(j);
      if (!(await tab.isVisible()) || !(await tab.isEnabled())) continue;
      await tab.click();
      await page.waitForTimeout(150);
      await visit(`${entry} › ${(await tab.innerText()).trim()}`);
    }
  }
  await leaveRtaFocus(page);
}

describe('the application in German', () => {
  it('shows no English outside the literals on any page', async () => {
    const englishWords = englishOnlyWords(table('en'), table('de'));
    for (const word of ENGLISH_WORDS) englishWords.add(word);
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
        ['qz-grand', /#\/qz\/app$/],
        ['kavi-90-3', /#\/morvik\/app$/],
        ['quella-a7', /#\/quella\/app$/],
        ['volak6', /#\/dravo\/app$/],
      ] as const;
      for (const [card, route] of demos) {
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
          for (const path of ['/eq', '/mixer', '/qz/eq', '/qz/mixer', '/update', '/display-update', '/rta']) {
            await page.goto(`${rig.served.baseUrl}#${path}`);
            await page.waitForTimeout(300);
            await visit(path);
          }
        }
      }
      // The walk saw the German pages at all.
      expect([...seen.keys()]).toEqual(expect.arrayContaining(['PRESET-AUSWAHL', 'EQ-TYP', 'PEGEL', 'Modell:']));
      const findings = findEnglish(seen.keys(), englishWords, LITERALS).map(
        (f) => `${seen.get(f.text)}: "${f.text}" (${f.why})`,
      );
      expect(findings).toEqual([]);
      expect(errors).toEqual([]);
    } finally {
      await chromium.close();
    }
  }, 600000);
});
