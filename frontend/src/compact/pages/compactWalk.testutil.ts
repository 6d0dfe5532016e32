/** Walk helpers of the compact pages' Chromium tests: open the compact shell on a demo device, change the route. */
import type { BrowserContext, Locator, Page } from 'playwright-core';

export interface CompactRig {
  served: { baseUrl: string };
  chromium: { context: BrowserContext };
}

/** A new tab on the compact launcher in the language, connected to the demo device whose tile matches `demo`. */
export async function openCompactDemo(
  rig: CompactRig,
  language: 'en' | 'de',
  demo: RegExp,
): Promise<{ page: Page; errors: string[] }> {
  const page = await rig.chromium.context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(rig.served.baseUrl);
  await page.evaluate((lang) => {
    localStorage.clear();
    localStorage.setItem('zuno-language', lang);
  }, language);
  await page.goto(`${rig.served.baseUrl}?mobile#/launcher`);
  await page.reload();
  const tile = page.locator('.demo-tile').filter({ has: page.locator('.demo-label', { hasText: demo }) });
  await tile.getByRole('button').click({ timeout: 20000 });
  await page.waitForURL(/#\/home/, { timeout: 30000 });
  return { page, errors };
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
