/** Walk helpers of the compact pages' Chromium tests: open the compact shell on a demo device, change the route. */
import type { Locator, Page } from 'playwright-core';

export { openCompactAt, openCompactDemo, type CompactRig } from '@/testing';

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
