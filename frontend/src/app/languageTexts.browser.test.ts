/**
 * The built page loads the texts of the language it shows and no other: a
 * German start fetches only the German table, a switch made in another
 * window fetches the English one and then switches, and at no moment does a
 * text key stand where its text belongs.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { loadedTextResources } from '@/i18n';
import { builtPageInChromium } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1400, height: 900 }, locale: 'de-DE' });

const table = (language: 'en' | 'de') =>
  (loadedTextResources()[language] as { translation: Record<string, string> }).translation;

/** The table chunks the page fetched, by language. */
function textChunkRequests(page: Page): string[] {
  const fetched: string[] = [];
  page.on('request', (request) => {
    const name = new URL(request.url()).pathname.split('/').pop() ?? '';
    const match = /^(en|de)-[\w-]+\.js$/.exec(name);
    if (match) fetched.push(match[1]);
  });
  return fetched;
}

describe('the texts of the page language', () => {
  it('loads only the start language and switches without showing a key', async () => {
    // A key that differs from every text: a node showing it shows a key, not a text.
    const texts = new Set([...Object.values(table('en')), ...Object.values(table('de'))]);
    const keys = Object.keys(table('en')).filter((key) => key.includes('.') && !texts.has(key));
    const page = await rig.chromium.context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.addInitScript((keyList: string[]) => {
      const known = new Set(keyList);
      const seen: string[] = [];
      (window as unknown as { shownKeys: string[] }).shownKeys = seen;
      const look = (node: Node) => {
        if (node.nodeType === Node.TEXT_NODE) {
          const text = node.textContent?.trim() ?? '';
          if (known.has(text)) seen.push(text);
        } else node.childNodes.forEach(look);
      };
      new MutationObserver((records) => {
        for (const record of records) {
          if (record.type === 'characterData') look(record.target);
          record.addedNodes.forEach(look);
        }
      }).observe(document, { subtree: true, childList: true, characterData: true });
    }, keys);
    const fetched = textChunkRequests(page);
    await page.goto(rig.served.baseUrl);
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await page.locator('[data-page="launcher"]').waitFor({ timeout: 30000 });
    await page.waitForLoadState('networkidle');
    expect(fetched.filter((language) => language === 'en')).toEqual([]);
    expect(fetched).toContain('de');
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('de');
    const body = () => page.evaluate(() => document.body.innerText);
    expect(await body()).toContain(table('de')['launcher.rescan']);

    // Another window stores English; this one follows once the English texts have loaded.
    const other = await rig.chromium.context.newPage();
    await other.goto(`${rig.served.baseUrl}#/demo`);
    await other.evaluate(() => localStorage.setItem('zuno-language', 'en'));
    await page.waitForFunction(() => document.documentElement.lang === 'en', undefined, { timeout: 20000 });
    expect(fetched.filter((language) => language === 'en').length).toBeGreaterThan(0);
    expect(await body()).toContain(table('en')['launcher.rescan']);
    expect(await page.evaluate(() => (window as unknown as { shownKeys: string[] }).shownKeys)).toEqual([]);
    expect(errors).toEqual([]);
    await other.close();
    await page.close();
  });
});
