/**
 * Every page of the built application fits its window without a page-wide
 * horizontal scrollbar, from the session window's minimum size (1300 × 700)
 * up to full HD, with the demo QZ amplifier connected.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageServed, launchChromiumProfile, leaveRtaFocus, openEnglishPage } from '@/testing';

const rig = builtPageServed();

/**
 * Page-wide boxes (at least 80 % of the window wide) whose content is wider
 * than they are: a page-wide horizontal scrollbar, or content cut off at the
 * window's edge. Scrolling strips inside a panel are fine.
 */
const overflow = (page: Page) =>
  page.evaluate(() => {
    const found: string[] = [];
    const limit = window.innerWidth * 0.8;
    for (const el of [document.documentElement, ...Array.from(document.body.querySelectorAll('*'))]) {
      const box = el as HTMLElement;
      if (box.clientWidth < limit) continue;
      const extra = box.scrollWidth - box.clientWidth;
      if (extra > 1)
        found.push(
          `${box.tagName.toLowerCase()}${box.className && typeof box.className === 'string' ? '.' + box.className.trim().split(/\s+/).join('.') : ''} +${extra}px`,
        );
    }
    const right = Math.max(
      0,
      ...Array.from(document.body.querySelectorAll('button, input, select, [role="slider"]')).map(
        (e) => (e as HTMLElement).getBoundingClientRect().right,
      ),
    );
    if (right > window.innerWidth + 1) found.push(`a control ends at ${Math.round(right)} px`);
    return found;
  });

async function walk(page: Page, visit: (name: string) => Promise<void>): Promise<void> {
  await visit('launcher');
  await page.goto(`${rig.served.baseUrl}#/demo`);
  await page.locator('[data-card="qz-grand"] button').waitFor();
  await visit('demo');
  await page.locator('[data-card="qz-grand"] button').click();
  await page.waitForURL(/#\/qz\/app$/, { timeout: 20000 });
  await page.locator('[data-page="qz-app"] .zuno-eqpanel').waitFor({ timeout: 20000 });
  await visit('OUTPUT');
  // The last row of the editor, the delay, can be brought into view.
  const delay = page.getByRole('slider', { name: 'Delay' }).first();
  await delay.scrollIntoViewIfNeeded();
  const box = await delay.boundingBox();
  const viewport = page.viewportSize()!;
  if (!box || box.y < 0 || box.y + box.height > viewport.height)
    throw new Error(`the delay row stays out of view: ${JSON.stringify(box)}`);
  if (process.env.ZUNO_LAYOUT_SHOTS)
    await page.screenshot({ path: `${process.env.ZUNO_LAYOUT_SHOTS}/output-${viewport.width}.png` });
  await page.getByRole('tab', { name: 'DELAY' }).click();
  await page.locator('.zuno-delaytable').waitFor();
  await visit('OUTPUT · DELAY');
  for (const entry of ['INPUT', 'ROUTING', 'RTA', 'CONFIG', 'DEVICES']) {
    await leaveRtaFocus(page);
    await page.locator('.zuno-sidebar__item', { hasText: entry }).first().click();
    await page.locator(`[data-qz-page]`).waitFor();
    await visit(entry);
  }
  for (const route of ['/eq', '/mixer', '/qz/eq', '/qz/mixer']) {
    await page.goto(`${rig.served.baseUrl}#${route}`);
    await page.waitForTimeout(200);
    await visit(route);
  }
}

describe('page layout in Chromium', () => {
  it.each([
    [1300, 700],
    [1920, 1080],
  ])(
    'no page is wider than a %i × %i window',
    async (width, height) => {
      const chromium = await launchChromiumProfile({ viewport: { width, height }, locale: 'en-US' });
      try {
        const { page, errors } = await openEnglishPage(chromium.context, rig.served.baseUrl, '/');
        await page.locator('[data-page="launcher"]').waitFor();
        const wide: string[] = [];
        await walk(page, async (name) => {
          for (const box of await overflow(page)) wide.push(`${name}: ${box}`);
        });
        expect(wide).toEqual([]);
        expect(errors).toEqual([]);
      } finally {
        await chromium.close();
      }
    },
    180000,
  );

  it('shows the app shell of the demo amplifier in German with decimal commas', async () => {
    const chromium = await launchChromiumProfile({ viewport: { width: 1300, height: 800 }, locale: 'de-DE' });
    try {
      const { page, errors } = await openEnglishPage(chromium.context, rig.served.baseUrl, '/demo');
      await page.evaluate(() => localStorage.setItem('zuno-language', 'de'));
      await page.reload();
      await page.locator('[data-card="qz-grand"] button').click();
      await page.locator('[data-page="qz-app"] .zuno-eqpanel').waitFor({ timeout: 20000 });
      const titles = await page.locator('.zuno-panel__title').allTextContents();
      expect(titles).toEqual(expect.arrayContaining(['PRESET-AUSWAHL', 'LAUTSTÄRKE']));
      expect(await page.locator('.zuno-volume__value').textContent()).toMatch(/^-?\d+,\d dB$/);
      const text = await page.locator('body').innerText();
      for (const english of ['PRESET SELECT', 'VOLUME ADJUSTMENT', 'LEVEL', 'Mute MASTER', 'Bluetooth PIN'])
        expect(text).not.toContain(english);
      expect(errors).toEqual([]);
    } finally {
      await chromium.close();
    }
  }, 120000);
});
