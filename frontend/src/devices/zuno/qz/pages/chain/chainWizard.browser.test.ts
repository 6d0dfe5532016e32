/**
 * The setup wizard opened from the A2B chain page: on a demo chain whose
 * master's A2B sends are not set up yet, the chain's routing warns about
 * both sends and offers WIZARD ›, which opens the master's wizard over the
 * app page at its first choice; closing it (twice, or at any step) ends the
 * wizard once, brings the general mute back and leaves the sends as they
 * were — in English and German.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageInChromium, leaveRtaFocus, openEnglishPage } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1400, height: 1000 }, locale: 'en-US' });

const DEMO = JSON.stringify({ qzModel: 'qz_grand', qzSlaves: ['qz_compact'], qzUnpreparedSends: 1 });
const ROUTE = `/session?kind=demo&family=qz&demo=${encodeURIComponent(DEMO)}`;
const POLL = { timeout: 15000 };

const T = {
  en: { chain: 'A2B CHAIN', wizardButton: 'WIZARD ›', close: 'Close the wizard', unset: /the A2B send is not set up/ },
  de: {
    chain: 'A2B-KETTE',
    wizardButton: 'ASSISTENT ›',
    close: 'Assistent schließen',
    unset: /Der A2B-Sendeweg ist nicht eingerichtet/,
  },
} as const;

async function openChainDemo(language: 'en' | 'de'): Promise<{ page: Page; errors: string[] }> {
  const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, ROUTE);
  if (language === 'de') {
    await page.evaluate(() => localStorage.setItem('zuno-language', 'de'));
    await page.goto(`${rig.served.baseUrl}#${ROUTE}`);
    await page.reload();
  }
  await page.waitForURL(/#\/qz\/app$/, { timeout: 30000 });
  await page.locator('[data-page="qz-app"] .zuno-eqpanel').waitFor({ timeout: 20000 });
  return { page, errors };
}

/** The chain page's routing with its send warnings. */
async function chainRouting(page: Page, text: (typeof T)['en' | 'de']) {
  await leaveRtaFocus(page);
  await page.locator('.zuno-sidebar__item', { hasText: text.chain }).first().click();
  await page.waitForURL(/#\/chain$/);
  await page.locator('[data-page="qz-chain"]').waitFor();
  await page.getByRole('button', { name: 'ROUTING', exact: true }).click();
  await page.locator('.qz-chain__matrix').waitFor();
  return page.locator('.qz-chain__send[data-send="unset"]');
}

const generalMute = (page: Page) =>
  page
    .locator('.zuno-volume__mute')
    .first()
    .evaluate((el) => el.classList.contains('is-active'));
const wizardStep = (page: Page) => page.locator('.zuno-wizard').getAttribute('data-wizard-step');

describe('the setup wizard from the A2B chain page', () => {
  it.each(['en', 'de'] as const)(
    'opens from WIZARD › on an unset send and every way out brings the outputs back (%s)',
    async (language) => {
      const text = T[language];
      const { page, errors } = await openChainDemo(language);
      try {
        // Both sends of the master (CH 11 and CH 12) are not set up: each warns and offers the wizard.
        const unset = await chainRouting(page, text);
        await expect.poll(() => unset.count(), POLL).toBe(2);
        expect(await unset.first().textContent()).toMatch(text.unset);
        expect(await page.locator('.qz-chain__send[data-send="unset"] button').allTextContents()).toEqual([
          text.wizardButton,
          text.wizardButton,
        ]);

        // Depth 0: closed at its first choice; 1: at the start step; 2: one step further. Each time the
        // wizard opens at the master's first choice over the app page and holds the outputs muted.
        for (const depth of [0, 1, 2]) {
          if (depth > 0) await chainRouting(page, text);
          await page.locator('.qz-chain__send[data-send="unset"] button').first().click();
          await page.waitForURL(/#\/qz\/app$/);
          await page.locator('.zuno-wizard').waitFor();
          expect(await wizardStep(page)).toBe('steps');
          await page.locator('[data-card="mode-edit"]').waitFor();
          await expect.poll(() => generalMute(page), POLL).toBe(true);
          if (depth >= 1) {
            await page.locator('[data-card="mode-edit"]').click();
            await expect.poll(() => wizardStep(page), POLL).toBe('start');
            expect(await page.locator('[data-card="role-master"]').getAttribute('aria-pressed')).toBe('true');
          }
          if (depth >= 2) {
            await page.locator('.zuno-wizard [data-action="next"]').click();
            await expect.poll(() => wizardStep(page), POLL).toBe('inputType');
          }
          // A close, and a second one right after it: the wizard ends once and the outputs come back.
          const close = page.locator('.zuno-wizard').getByRole('button', { name: text.close, exact: true });
          await close.click();
          await close.click({ timeout: 500 }).catch(() => undefined);
          await page.locator('.zuno-wizard').waitFor({ state: 'detached' });
          await expect.poll(() => generalMute(page), POLL).toBe(false);
        }

        // Nothing was written: the sends are still not set up.
        await expect.poll(async () => (await chainRouting(page, text)).count(), POLL).toBe(2);
        expect(errors).toEqual([]);
      } finally {
        await page.close();
      }
    },
    120000,
  );
});
