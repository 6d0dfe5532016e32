/**
 * The production bundle built into a temporary folder, served on loopback
 * and opened in Chromium, for tests of the built page.
 */
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { build, preview, type PreviewServer } from 'vite';
import { afterAll, beforeAll, inject } from 'vitest';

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

function buildPage(outDir: string): Promise<unknown> {
  return build({ root: FRONTEND, logLevel: 'error', build: { outDir, emptyOutDir: true } });
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

/**
 * The page built once for the whole test run in the run's folder: the first
 * caller takes the lock and builds, every other waits for its mark. A failed
 * build is reported to every waiting caller.
 */
async function sharedPageBuild(root: string): Promise<string> {
  const outDir = join(root, 'dist');
  const done = join(root, 'built');
  const failed = join(root, 'failed');
  try {
    mkdirSync(join(root, 'lock'));
  } catch {
    for (;;) {
      if (existsSync(done)) return outDir;
      if (existsSync(failed)) throw new Error(`the page build failed: ${readFileSync(failed, 'utf8')}`);
      await sleep(200);
    }
  }
  try {
    await buildPage(outDir);
    writeFileSync(done, '');
    return outDir;
  } catch (error) {
    writeFileSync(failed, String(error));
    throw error;
  }
}

function runBuildRoot(): string | undefined {
  try {
    return inject('pageBuildRoot');
  } catch {
    return undefined;
  }
}

/**
 * Serves the built page on loopback: the run's shared build when the test
 * run provides one, otherwise a build into a temporary folder of its own.
 */
export async function serveBuiltPage(): Promise<ServedPage> {
  if (!existsSync(CHROMIUM)) throw new Error(`this test needs Chromium at ${CHROMIUM}`);
  const runRoot = runBuildRoot();
  let ownDir: string | undefined;
  let outDir: string;
  if (runRoot) {
    outDir = await sharedPageBuild(runRoot);
  } else {
    ownDir = mkdtempSync(join(tmpdir(), 'zuno-page-'));
    outDir = ownDir;
    await buildPage(outDir);
  }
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
      if (ownDir) rmSync(ownDir, { recursive: true, force: true });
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
  await settleOnRoute(page, baseUrl, route);
  return { page, errors };
}

/**
 * Loads `route` afresh and waits until the page stands on it with its
 * start-up done. A page still starting when the address changed under it
 * can land on the launcher instead; it is loaded once more then (a route
 * that forwards elsewhere is fine).
 */
export async function settleOnRoute(page: Page, baseUrl: string, route: string): Promise<void> {
  const path = route.split('?')[0];
  let seen = '';
  for (let attempt = 0; attempt < 3; attempt++) {
    await page.goto(`${baseUrl}#${route}`);
    await page.reload();
    await page.waitForFunction(() => (document.getElementById('root')?.childElementCount ?? 0) > 0, undefined, {
      timeout: 30000,
    });
    await page.waitForLoadState('networkidle');
    seen = await page.evaluate(() => window.location.hash);
    const onLauncher = seen === '' || seen === '#/';
    if (path === '/' ? onLauncher : !onLauncher) return;
  }
  throw new Error(`the page did not stay on ${route} (it stands on ${seen})`);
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
  await settleOnRoute(page, rig.served.baseUrl, route);
  return { page, errors };
}

/**
 * The built asset of a module worker (`solver.worker` names `solver.worker-<hash>.js`).
 * The chunk that starts a worker names its asset and chunks load lazily, so the
 * chunks are followed from the page's entry until one names it.
 */
export async function builtWorkerAsset(page: Page, worker: string): Promise<string> {
  const found = await page.evaluate(async (name) => {
    const pattern = new RegExp(`${name.replace(/\./g, '\\.')}-[\\w-]+\\.js`);
    const html = await (await fetch('/index.html')).text();
    const entry = /<script[^>]+src="([^"]+\.js)"/.exec(html)?.[1];
    const queue = entry ? [entry.replace(/^.*\//, '')] : [];
    const read = new Set<string>();
    for (let chunk = queue.shift(); chunk && read.size < 400; chunk = queue.shift()) {
      if (read.has(chunk)) continue;
      read.add(chunk);
      const code = await (await fetch(`/assets/${chunk}`)).text();
      const asset = pattern.exec(code)?.[0];
      if (asset) return { asset: `/assets/${asset}` };
      queue.push(...[...code.matchAll(/[\w.-]+-[\w-]{6,}\.js/g)].map((m) => m[0]));
    }
    return { error: `no ${name} asset in the chunks of ${entry}` };
  }, worker);
  if ('error' in found) throw new Error(found.error);
  return found.asset;
}
