/**
 * The production bundle built into a temporary folder, served on loopback
 * and opened in Chromium, for tests of the built page.
 */
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { build, preview, type PreviewServer } from 'vite';
import { afterAll, beforeAll } from 'vitest';

const FRONTEND = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const CHROMIUM = '/usr/bin/chromium';
export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export interface ServedPage {
  baseUrl: string;
  close(): Promise<void>;
}

/** Builds the page into a temporary folder and serves it on loopback. */
export async function serveBuiltPage(): Promise<ServedPage> {
  if (!existsSync(CHROMIUM)) throw new Error(`this test needs Chromium at ${CHROMIUM}`);
  const outDir = mkdtempSync(join(tmpdir(), 'zuno-page-'));
  await build({ root: FRONTEND, logLevel: 'error', build: { outDir, emptyOutDir: true } });
  const server: PreviewServer = await preview({
    root: FRONTEND,
    logLevel: 'error',
    build: { outDir },
    preview: { host: '127.0.0.1', port: 0, strictPort: false },
  });
  const address = server.httpServer.address();
  if (!address || typeof address === 'string') throw new Error('preview server has no port');
  return {
    baseUrl: `http://127.0.0.1:${address.port}/`,
    async close() {
      await new Promise<void>((done) => server.httpServer.close(() => done()));
      rmSync(outDir, { recursive: true, force: true });
    },
  };
}

/** Chromium whose contexts each start empty. */
export function launchChromium(): Promise<Browser> {
  return chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_FLAGS });
}

/** Chromium on a fresh profile folder of its own, removed by `close`. */
export async function launchChromiumProfile(
  options: {
    viewport?: { width: number; height: number };
    locale?: string;
    /** Device pixels per CSS pixel (2: a high-DPI screen). */
    deviceScaleFactor?: number;
    /** False: the page does not see a browser driven by automation (`navigator.webdriver` false). */
    automation?: boolean;
    /** A touch screen (touch events and a coarse pointer). */
    hasTouch?: boolean;
    /** A phone's browser (mobile viewport rules). */
    isMobile?: boolean;
  } = {},
): Promise<{ context: BrowserContext; close(): Promise<void> }> {
  const { automation = true, ...contextOptions } = options;
  const profile = mkdtempSync(join(tmpdir(), 'zuno-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    args: automation ? CHROMIUM_FLAGS : [...CHROMIUM_FLAGS, '--disable-blink-features=AutomationControlled'],
    ignoreDefaultArgs: automation ? [] : ['--enable-automation'],
    ...contextOptions,
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * A new page of the built front end on `route`, with cleared storage and the
 * English texts; page errors are collected in `errors`.
 */
export async function openEnglishPage(
  context: BrowserContext,
  baseUrl: string,
  route: string,
): Promise<{ page: Page; errors: string[] }> {
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(baseUrl);
  await page.evaluate(() => {
    localStorage.clear();
    localStorage.setItem('zuno-language', 'en');
  });
  await page.goto(`${baseUrl}#${route}`);
  await page.reload();
  return { page, errors };
}

/**
 * For the tests of one file: the built page served and one Chromium profile
 * opened before them, both closed after them. The fields are set once the
 * set-up ran.
 */
export function builtPageInChromium(options: Parameters<typeof launchChromiumProfile>[0]): {
  served: ServedPage;
  chromium: { context: BrowserContext; close(): Promise<void> };
} {
  const rig = builtPageServed() as {
    served: ServedPage;
    chromium: { context: BrowserContext; close(): Promise<void> };
  };
  beforeAll(async () => {
    rig.chromium = await launchChromiumProfile(options);
  }, 120000);
  afterAll(async () => {
    await rig.chromium?.close();
  });
  return rig;
}

/** For the tests of one file: the built page served before them and closed after them. */
export function builtPageServed(): { served: ServedPage } {
  const rig = {} as { served: ServedPage };
  beforeAll(async () => {
    rig.served = await serveBuiltPage();
  }, 120000);
  afterAll(async () => {
    await rig.served?.close();
  });
  return rig;
}

/**
 * The measurement page holds the application in focus mode, which hides the family's
 * sidebar; a walk through the menu leaves it by the focus bar's way back first.
 */
export async function leaveRtaFocus(page: Page): Promise<void> {
  const bar = page.getByTestId('rta-focus-bar');
  if (!(await bar.isVisible())) return;
  await bar.getByRole('button').first().click();
  await page.locator('.zuno-sidebar__item').first().waitFor({ timeout: 15000 });
}

/** Opens a route of the built page with developer mode on and the given language. */
export async function openDevModePage(
  rig: ReturnType<typeof builtPageInChromium>,
  language: 'en' | 'de',
  route: string,
): Promise<{ page: Page; errors: string[] }> {
  const page = await rig.chromium.context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(rig.served.baseUrl);
  await page.evaluate((lang) => {
    localStorage.clear();
    localStorage.setItem('zuno-language', lang);
    localStorage.setItem('zuno.guiDev', '1');
  }, language);
  await page.goto(`${rig.served.baseUrl}#${route}`);
  await page.reload();
  return { page, errors };
}
