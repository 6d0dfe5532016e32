/**
 * The developer console globals of the built page: a window driven by
 * automation (the end-to-end tests) has them, an ordinary one does not, so no
 * page script of a shipped window reaches a raw device controller.
 */
import { describe, expect, it } from 'vitest';
import { builtPageServed, launchChromiumProfile } from '@/testing';

const rig = builtPageServed();

const GLOBALS = ['__dsp', '__qzRootDsp', '__dravoDsp', '__morvikDsp', '__systemMute', '__hwState'];

describe('developer console globals of the built page', () => {
  it.each([
    ['driven by automation', true],
    ['an ordinary window', false],
  ] as const)(
    '%s: globals present = %s',
    async (_what, automation) => {
      const chromium = await launchChromiumProfile({ automation });
      try {
        const page = await chromium.context.newPage();
        await page.goto(`${rig.served.baseUrl}#/demo`);
        await page.locator('[data-card="qz-grand"]').waitFor({ timeout: 30000 });
        const seen = await page.evaluate(
          (names) => ({ webdriver: navigator.webdriver, present: names.filter((n) => n in window) }),
          GLOBALS,
        );
        expect(seen.webdriver).toBe(automation);
        expect(seen.present).toEqual(automation ? GLOBALS : []);
      } finally {
        await chromium.close();
      }
    },
    60000,
  );
});
