/**
 * The built page in a real browser: the production bundle is built into a
 * temporary folder, served on loopback and opened in Chromium.
 */
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser } from 'playwright-core';
import { build, preview, type PreviewServer } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const FRONTEND = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const CHROMIUM = '/usr/bin/chromium';
const PRODUCT_NAME = 'ZUNO Zudevar Azizur';

let outDir: string;
let server: PreviewServer;
let browser: Browser;
let baseUrl: string;

beforeAll(async () => {
  if (!existsSync(CHROMIUM)) throw new Error(`this test needs Chromium at ${CHROMIUM}`);
  outDir = mkdtempSync(join(tmpdir(), 'zuno-page-'));
  await build({ root: FRONTEND, logLevel: 'error', build: { outDir, emptyOutDir: true } });
  server = await preview({ root: FRONTEND, logLevel: 'error', build: { outDir }, preview: { host: '127.0.0.1', port: 0, strictPort: false } });
  const address = server.httpServer.address();
  if (!address || typeof address === 'string') throw new Error('preview server has no port');
  baseUrl = `http://127.0.0.1:${address.port}/`;
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}, 60000);

afterAll(async () => {
  await browser?.close();
  await new Promise<void>((done) => (server ? server.httpServer.close(() => done()) : done()));
  if (outDir) rmSync(outDir, { recursive: true, force: true });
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
  await page.locator('h1.zuno-product-name').waitFor();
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
    expect(await page.locator('.zuno-app-root__size-label').textContent()).toBe('Schriftgröße');
    expect(await page.evaluate(rootState)).toMatchObject({
      lang: 'de',
      theme: 'light',
      density: 'comfortable',
      fontSize: '16px',
      background: 'rgb(235, 235, 235)',
      plotGround: '#f5f5f5',
      title: 'ZUNO DSP Zudevar Azizur',
    });
    await page.keyboard.press('Control+-');
    expect(await page.evaluate(rootState)).toMatchObject({ density: 'cozy', fontSize: '14px' });
    expect(await page.evaluate(() => localStorage.getItem('zuno-ui-density'))).toBe('cozy');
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
    const { page, context } = await openPage({ 'zuno-shell-override': 'mobile', 'zuno-language': 'en' }, { width: 1400, height: 900 });
    expect(await page.locator('[data-shell="mobile"]').count()).toBe(1);
    expect(await page.evaluate(rootState)).toMatchObject({ lang: 'en', density: 'cozy', fontSize: '15px' });
    await context.close();
  });
});
