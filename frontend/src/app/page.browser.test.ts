/**
 * The built page in a real browser: the production bundle is built into a
 * temporary folder, served on loopback and opened in Chromium.
 */
import { type Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, serveBuiltPage, type ServedPage } from '@/testing';

const PRODUCT_NAME = 'ZUNO Zudevar Azizur';

let served: ServedPage;
let browser: Browser;
let baseUrl: string;

beforeAll(async () => {
  served = await serveBuiltPage();
  baseUrl = served.baseUrl;
  browser = await launchChromium();
}, 60000);

afterAll(async () => {
  await browser?.close();
  await served?.close();
});

async function openPage(stored: Record<string, string>, viewport: { width: number; height: number }, locale = 'en-US') {
  const context = await browser.newContext({ viewport, locale });
  await context.addInitScript((entries) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, stored);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(baseUrl);
  await page.locator('[data-shell]').first().waitFor();
  return { page, context, errors };
}

const rootState = () => {
  const root = document.documentElement;
  const style = getComputedStyle(root);
  return {
    lang: root.lang,
    theme: root.dataset.theme ?? null,
    density: root.dataset.density ?? null,
    fontSize: style.fontSize,
    background: getComputedStyle(document.body).backgroundColor,
    plotGround: style.getPropertyValue('--zuno-plot-ground').trim(),
    title: document.title,
  };
};

describe('built page in Chromium', () => {
  it('shows the product name in the stored language, theme and density', async () => {
    const { page, context, errors } = await openPage(
      { 'zuno-language': 'de', 'zuno-theme': 'light', 'zuno-ui-density': 'comfortable' },
      { width: 1200, height: 900 },
    );
    expect(await page.locator('h1.zuno-product-name').textContent()).toBe(PRODUCT_NAME);
    expect(await page.getByRole('button', { name: 'Neu suchen' }).count()).toBe(1);
    expect(await page.evaluate(rootState)).toMatchObject({
      lang: 'de',
      theme: 'light',
      density: 'comfortable',
      fontSize: '16px',
      background: 'rgb(235, 235, 235)',
      plotGround: '#f5f5f5',
      title: 'ZUNO DSP Zudevar Azizur',
    });
    expect(errors).toEqual([]);
    await context.close();
  });

  it('starts from the browser language and the window size without stored choices', async () => {
    const { page, context } = await openPage({}, { width: 1000, height: 900 }, 'de-DE');
    expect(await page.evaluate(rootState)).toMatchObject({
      lang: 'de',
      theme: null,
      density: 'compact',
      fontSize: '12px',
      background: 'rgb(6, 6, 6)',
      plotGround: '',
    });
    await context.close();
  });

  it('shows the compact UI for the mobile override', async () => {
    const { page, context } = await openPage(
      { 'zuno-shell-override': 'mobile', 'zuno-language': 'en' },
      { width: 1400, height: 900 },
    );
    expect(await page.locator('[data-shell="mobile"]').count()).toBe(1);
    expect(await page.evaluate(rootState)).toMatchObject({ lang: 'en', density: 'cozy', fontSize: '15px' });
    await context.close();
  });
});
