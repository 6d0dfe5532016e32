/**
 * The developer console globals of the built page: a window driven by
 * automation (the end-to-end tests) has them, an ordinary one does not, so no
 * page script of a shipped window reaches a raw device controller.
 */
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CHROMIUM, CHROMIUM_FLAGS, serveBuiltPage, type ServedPage } from '@/testing/builtPage';

let served: ServedPage;

beforeAll(async () => {
  served = await serveBuiltPage();
}, 120000);

afterAll(async () => {
  await served?.close();
});

const GLOBALS = ['__dsp', '__qzRootDsp', '__dravoDsp', '__morvikDsp', '__systemMute', '__hwState'];

describe('developer console globals of the built page', () => {
  it.each([
    ['driven by automation', true],
    ['an ordinary window', false],
  ] as const)(
    '%s: globals present = %s',
    async (_what, automated) => {
      const profile = mkdtempSync(join(tmpdir(), 'zuno-chromium-'));
      const context = await chromium.launchPersistentContext(profile, {
        executablePath: CHROMIUM,
        args: automated ? CHROMIUM_FLAGS : [...CHROMIUM_FLAGS, '--disable-blink-features=AutomationControlled'],
        ignoreDefaultArgs: automated ? [] : ['--enable-automation'],
      });
      try {
        const page = await context.newPage();
        await page.goto(`${served.baseUrl}#/demo`);
        await page.locator('[data-card="qz-grand"]').waitFor({ timeout: 30000 });
        const seen = await page.evaluate(
          (names) => ({
            webdriver: navigator.webdriver,
            present: names.filter((n) => n in window),
          }),
          GLOBALS,
        );
        expect(seen.webdriver).toBe(automated);
        expect(seen.present).toEqual(automated ? GLOBALS : []);
      } finally {
        await context.close();
        rmSync(profile, { recursive: true, force: true });
      }
    },
    60000,
  );
});
