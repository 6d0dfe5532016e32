/** Walk helpers of the compact pages' Chromium tests: open the compact shell on a demo device, change the route. */
import type { Locator, Page } from 'playwright-core';
import { SETTLE_MS } from '@/compact/frame/autoHide';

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

/**
 * Taps `target` once the page stands still, as a user does. Scrolling the body folds the page head away (and
 * scrolling back brings it back) over a short transition; a tap sent while the page moves lands beside its
 * target. The target is brought into view first (one in a folded head by scrolling the body to the top until
 * the head is back), then tapped when it has kept its place for longer than the head takes to settle.
 */
export async function tapSteady(target: Locator): Promise<void> {
  await target.waitFor({ timeout: 10000 });
  const inHead = await target.evaluate((el) => {
    const head = el.closest('.page-head');
    head?.closest('.page')?.querySelector('.page-body')?.scrollTo({ top: 0 });
    return !!head;
  });
  if (inHead) await target.page().locator('.page.is-folded').waitFor({ state: 'detached', timeout: 10000 });
  else await target.scrollIntoViewIfNeeded();
  await target.evaluate(async (el, stillMs) => {
    const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
    const head = el.closest('.page')?.querySelector('.page-head');
    let last = '';
    let since = await frame();
    for (;;) {
      const now = await frame();
      const r = el.getBoundingClientRect();
      const box = `${r.x},${r.y},${r.width},${r.height}`;
      if (box !== last || (head?.getAnimations().length ?? 0) > 0) {
        last = box;
        since = now;
      } else if (now - since > stillMs) return;
    }
  }, SETTLE_MS + 100);
  await target.tap();
}
