/** The compact shell in a new tab of the built page, connected to a demo device. */
import type { BrowserContext, Page } from 'playwright-core';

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
