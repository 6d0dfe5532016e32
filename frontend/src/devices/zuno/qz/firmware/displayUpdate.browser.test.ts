/**
 * The display update in the built application on the demo QZ Grand with its
 * remote-control panel: CONFIG › RC › DISPLAY UPDATE › OPEN leads to the page,
 * a picked image is flashed to the simulated panel, BACK returns to the app;
 * the same in German.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openEnglishPage, builtPageInChromium } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1400, height: 1000 }, locale: 'en-US' });

const image = Buffer.from(Uint8Array.from({ length: 2000 }, (_, i) => (i * 13 + 1) & 0xff));

async function demoGrand(language: 'en' | 'de'): Promise<{ page: Page; errors: string[] }> {
  const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
  if (language !== 'en') {
    await page.evaluate((lng) => localStorage.setItem('zuno-language', lng), language);
    await page.reload();
  }
  await page.locator('[data-card="qz-grand"] button').click();
  await page.waitForURL(/#\/qz\/app$/, { timeout: 20000 });
  await page.locator('[data-page="qz-app"] .zuno-eqpanel').waitFor({ timeout: 20000 });
  return { page, errors };
}

async function flash(page: Page, labels: { flash: string; yes: string; done: string }) {
  await page
    .getByTestId('display-file')
    .setInputFiles({ name: 'ZUNO_RC.bin', mimeType: 'application/octet-stream', buffer: image });
  await page.getByTestId('display-image').waitFor();
  const button = page.getByRole('button', { name: labels.flash });
  await expect.poll(() => button.isEnabled(), { timeout: 15000 }).toBe(true);
  await button.click();
  await page.getByRole('button', { name: labels.yes }).click();
  await page.getByText(labels.done).waitFor({ timeout: 60000 });
}

describe('display update on the demo amplifier in Chromium', () => {
  it('opens from the RC tab, flashes the panel and goes back', async () => {
    const { page, errors } = await demoGrand('en');
    await page.locator('.zuno-sidebar__item', { hasText: 'CONFIG' }).first().click();
    await page.getByRole('tab', { name: 'RC' }).click();
    await page.locator('[data-card="rc-firmware"] button', { hasText: 'OPEN' }).click();
    await page.waitForURL(/#\/display-update$/, { timeout: 10000 });
    await expect.poll(() => page.getByTestId('display-amp').textContent()).toBe('Amp connected');
    await flash(page, { flash: 'FLASH DISPLAY', yes: 'YES, FLASH', done: 'Display firmware updated' });
    await page.getByRole('button', { name: 'BACK' }).click();
    await page.waitForURL(/#\/(qz\/)?app$/, { timeout: 10000 });
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);

  it('runs in German', async () => {
    const { page, errors } = await demoGrand('de');
    await page.goto(`${rig.served.baseUrl}#/display-update`);
    await expect.poll(() => page.getByTestId('display-amp').textContent()).toBe('Verstärker verbunden');
    await flash(page, { flash: 'DISPLAY FLASHEN', yes: 'JA, FLASHEN', done: 'Display-Firmware aktualisiert' });
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);
});
