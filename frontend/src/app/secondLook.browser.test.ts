/**
 * What a user meets past the first pages, in the built application: the
 * firmware tool asks which kind of device it is for, a demo amplifier's
 * firmware page says why nothing can be flashed.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openEnglishPage, builtPageInChromium } from '@/testing/builtPage';

const rig = builtPageInChromium({ viewport: { width: 1600, height: 1000 }, locale: 'en-US' });

async function inGerman(page: Page, route: string) {
  await page.evaluate(() => localStorage.setItem('zuno-language', 'de'));
  await page.goto(`${rig.served.baseUrl}#${route}`);
  await page.reload();
}

describe('firmware pages', () => {
  it('the launcher Update asks which kind of device, in English and German, and opens that family’s page', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/');
    await page.getByRole('button', { name: 'Update', exact: true }).click();
    const choice = page.getByRole('group', { name: 'WHICH DEVICE?' });
    await choice.waitFor({ timeout: 20000 });
    expect(await choice.locator('button[data-family]').allInnerTexts()).toEqual(['ZUNO QZ', 'ZUNO Morvik']);

    await choice.locator('button[data-family="morvik"]').click();
    await page.locator('.zuno-fw-page').waitFor();
    expect(page.url()).toMatch(/#\/update\?family=morvik$/);
    expect(await page.locator('.zuno-fw-page h1').innerText()).not.toBe('UPDATE');

    await page.goBack();
    await page.getByRole('group', { name: 'WHICH DEVICE?' }).locator('button[data-family="qz"]').click();
    await page.getByRole('button', { name: 'SELECT FILE' }).waitFor();

    await inGerman(page, '/update');
    const german = page.getByRole('group', { name: 'WELCHES GERÄT?' });
    await german.waitFor({ timeout: 20000 });
    expect(await german.innerText()).toContain('Wählen Sie die Art des Geräts');
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);

  it('a QZ demo session’s FIRMWARE page says the demo has no firmware instead of “No DSP found”', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.locator('[data-card="qz-grand"] button').click();
    await page.waitForURL(/#\/qz\/app$/, { timeout: 20000 });
    await page.locator('.zuno-sidebar__item', { hasText: 'FIRMWARE' }).first().click();
    const line = page.locator('.zuno-fw-page__device');
    await line.waitFor({ timeout: 20000 });
    await expect.poll(() => line.innerText()).toContain('demo amplifier is simulated');
    expect(await line.innerText()).not.toContain('No DSP found');
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);
});
