/**
 * The launcher loads the shell's texts alone; a QZ window loads a device's
 * texts with the families' plugins but neither the RTA page nor its texts;
 * opening the RTA view loads both, and a switch of the language loads every
 * area the window holds in the other language before it switches. At no
 * moment does a text key stand where its text belongs.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { loadedTextResources } from '@/i18n';
import { builtPageInChromium } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1300, height: 800 }, locale: 'en-US' });

const table = (language: 'en' | 'de') =>
  (loadedTextResources()[language] as { translation: Record<string, string> }).translation;

/** A text only the RTA page's own chunk holds (its root's class). */
const RTA_PAGE_MARKER = 'zuno-rta-page';

interface Fetched {
  /** The text chunks, as `<language>-<area>`, in the order asked for. */
  texts: string[];
  /** Every script, by address with its text (fetched apart: a cached script has no body). */
  scripts: Map<string, Promise<string>>;
}

function fetchedBy(page: Page): Fetched {
  const fetched: Fetched = { texts: [], scripts: new Map() };
  page.on('request', (request) => {
    const url = request.url();
    if (!url.endsWith('.js')) return;
    const name = new URL(url).pathname.split('/').pop() ?? '';
    const text = /^((?:en|de)-[a-z]+)-[\w-]+\.js$/.exec(name);
    if (text) fetched.texts.push(text[1]);
    if (!fetched.scripts.has(url))
      fetched.scripts.set(
        url,
        fetch(url).then((r) => r.text()),
      );
  });
  return fetched;
}

async function rtaPageLoaded(fetched: Fetched): Promise<boolean> {
  const texts = await Promise.all(fetched.scripts.values());
  return texts.some((text) => text.includes(RTA_PAGE_MARKER));
}

const sorted = (list: readonly string[]) => [...new Set(list)].sort();

/** Runs in the page before its scripts: keeps every text node that shows one of `keyList` (`window.shownKeys`). */
function watchForKeys(keyList: string[]): void {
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
}

const shownKeys = (page: Page) => page.evaluate(() => (window as unknown as { shownKeys: string[] }).shownKeys);

describe('the text areas a window loads', () => {
  it('loads the shell’s texts at the launcher, a device’s in a QZ window and the RTA page’s with its view', async () => {
    // A key that differs from every text: a node showing it shows a key, not a text.
    const texts = new Set([...Object.values(table('en')), ...Object.values(table('de'))]);
    const keys = Object.keys(table('en')).filter((key) => key.includes('.') && !texts.has(key));
    const page = await rig.chromium.context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.addInitScript(watchForKeys, keys);
    const fetched = fetchedBy(page);
    await page.goto(rig.served.baseUrl);
    await page.evaluate(() => {
      localStorage.clear();
      localStorage.setItem('zuno-language', 'en');
    });
    await page.reload();
    await page.locator('[data-page="launcher"]').waitFor({ timeout: 30000 });
    await page.waitForLoadState('networkidle');
    expect(sorted(fetched.texts)).toEqual(['en-shell']);
    expect(await rtaPageLoaded(fetched)).toBe(false);

    await page.getByRole('button', { name: 'Demo', exact: true }).click();
    await page.locator('[data-card="qz-grand"] button').click();
    await page.locator('[data-page="qz-app"]').waitFor({ timeout: 30000 });
    await page.waitForLoadState('networkidle');
    expect(sorted(fetched.texts)).toEqual(['en-compact', 'en-device', 'en-shell']);
    expect(await rtaPageLoaded(fetched)).toBe(false);

    await page
      .getByRole('button', { name: table('en')['app.qzApp.menu.rta'], exact: true })
      .first()
      .click();
    await page.getByTestId('rta-page').waitFor({ timeout: 30000 });
    expect(sorted(fetched.texts)).toEqual(['en-compact', 'en-device', 'en-rta', 'en-shell']);
    expect(await rtaPageLoaded(fetched)).toBe(true);
    // The assistants' tab, a text of the RTA page's own area.
    const aiTab = page.getByTestId('rta-tab-ai');
    expect(await aiTab.textContent()).toBe(table('en')['rtaSuite.tabs.ai']);

    // Another window stores German; this one follows once every area it holds has loaded in German.
    const other = await rig.chromium.context.newPage();
    await other.goto(`${rig.served.baseUrl}#/demo`);
    await other.evaluate(() => localStorage.setItem('zuno-language', 'de'));
    await page.waitForFunction(() => document.documentElement.lang === 'de', undefined, { timeout: 20000 });
    expect(sorted(fetched.texts.filter((name) => name.startsWith('de-')))).toEqual([
      'de-compact',
      'de-device',
      'de-rta',
      'de-shell',
    ]);
    expect(await aiTab.textContent()).toBe(table('de')['rtaSuite.tabs.ai']);
    expect(await shownKeys(page)).toEqual([]);
    expect(errors).toEqual([]);
    await other.close();
    await page.close();
  }, 120000);
});
