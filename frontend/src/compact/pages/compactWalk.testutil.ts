/** Walk helpers of the compact pages' Chromium tests: open the compact shell on a demo device, change the route. */
import type { BrowserContext, Locator, Page } from 'playwright-core';

export interface CompactRig {
  served: { baseUrl: string };
  chromium: { context: BrowserContext };
}

/** A new tab on the compact UI at `route` in the language, with empty page storage. */
export async function openCompactAt(
  context: BrowserContext,
  baseUrl: string,
  route: string,
  language: 'en' | 'de' = 'en',
): Promise<{ page: Page; errors: string[] }> {
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(`${baseUrl}?mobile`);
  await page.evaluate((lang) => {
    localStorage.clear();
    localStorage.setItem('zuno-language', lang);
  }, language);
  await page.goto(`${baseUrl}?mobile#${route}`);
  await page.reload();
  return { page, errors };
}

/**
 * A new tab on the compact launcher in the language, connected to the demo
 * device whose tile matches `demo`; `fixture` adds simulator options to the
 * demo's own (for instance `{ qzSpeakers: ['7=SubMono'] }`).
 */
export async function openCompactDemo(
  rig: CompactRig,
  language: 'en' | 'de',
  demo: RegExp = /^QZ Grand$/,
  fixture?: Record<string, unknown>,
): Promise<{ page: Page; errors: string[] }> {
  const route = fixture ? `/launcher?demo=${encodeURIComponent(JSON.stringify(fixture))}` : '/launcher';
  const opened = await openCompactAt(rig.chromium.context, rig.served.baseUrl, route, language);
  const { page } = opened;
  const tile = page.locator('.demo-tile').filter({ has: page.locator('.demo-label', { hasText: demo }) });
  await tile.getByRole('button').click({ timeout: 20000 });
  await page.waitForURL(/#\/home/, { timeout: 30000 });
  return opened;
}

export const goTo = async (page: Page, route: string) => {
  await page.evaluate((r) => (window.location.hash = `#${r}`), route);
};

/** Taps until `settled` passes (at most three taps): a tap can miss while the page head still folds away. */
export async function tapUntil(target: Locator, settled: () => Promise<unknown>): Promise<void> {
  for (let attempt = 1; ; attempt++) {
    await target.tap();
    try {
      await settled();
      return;
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
}
