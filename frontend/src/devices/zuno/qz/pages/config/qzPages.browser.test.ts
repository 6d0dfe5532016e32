/**
 * The CONFIG, ROUTING and DEVICES pages in the built application on the demo
 * QZ Grand: the menu opens each page, and an edit on each reaches the
 * simulated amplifier and comes back from it.
 */
import { describe, expect, it } from 'vitest';
import { openEnglishPage, builtPageInChromium } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1400, height: 1000 }, locale: 'en-US' });

describe('QZ configuration pages in the built application', () => {
  it('walks the menu and edits routing, the slot name and Source Detect', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.locator('[data-card="qz-grand"] button').click();
    await page.waitForURL(/#\/qz\/app$/, { timeout: 20000 });
    await page.locator('[data-page="qz-app"] .zuno-eqpanel').waitFor({ timeout: 20000 });
    const menu = (name: string) => page.locator('.zuno-sidebar__item', { hasText: name }).click();

    // ROUTING: an empty cell of a connected input becomes 100 %, × takes it back to the dot; a disconnected
    // input's cells are inert.
    await menu('ROUTING');
    await page.locator('[data-qz-view="routing"] .zuno-matrix').waitFor();
    expect(await page.locator('[data-cell="0:3"] > button').first().isDisabled()).toBe(true);
    const cell = page
      .locator('[data-cell^="0:"]', { has: page.locator('> button:first-child:not([disabled])') })
      .first();
    const before = (await cell.locator('button').first().textContent())?.trim();
    if (before !== '·') await cell.locator('.zuno-matrix__clear').click();
    await cell.locator('button', { hasText: '·' }).click();
    await cell.locator('button', { hasText: '100%' }).waitFor();
    await cell.locator('.zuno-matrix__clear').click();
    await cell.locator('button', { hasText: '·' }).waitFor();

    // CONFIG: the slot name is cut to 8 characters and read back after a page change.
    await menu('CONFIG');
    await page.locator('[data-qz-view="settings"] [data-field="slot-name"]').waitFor();
    const name = page.locator('[data-field="slot-name"]');
    await name.fill('SUBWOOFER1');
    await name.press('Enter');
    await menu('DEVICES');
    await page.locator('[data-qz-view="devices"] .qz-car').waitFor();
    expect(await page.locator('.qz-car__tag').count()).toBeGreaterThan(0);
    await menu('CONFIG');
    await page.waitForFunction(
      () => (document.querySelector('[data-field="slot-name"]') as HTMLInputElement | null)?.value === 'SUBWOOFE',
    );

    // Source Detect: Default on Bluetooth writes the factory words; reopening reads them back.
    const cog = page.getByRole('button', { name: 'Detection sensitivity per source' });
    if (await cog.count()) {
      await cog.click();
      const bt = page.locator('.qz-sd__row[data-source="bluetooth"]');
      await bt.getByRole('button', { name: 'Default' }).click();
      await page.getByRole('button', { name: 'Done' }).last().click();
      await cog.click();
      await page.locator('.qz-sd__row[data-source="bluetooth"]', { hasText: 'Normal · -50 dB' }).waitFor();
      await page.keyboard.press('Escape');
    }
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);
});
