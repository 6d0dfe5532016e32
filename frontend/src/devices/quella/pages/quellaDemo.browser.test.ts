/**
 * A demo Quella processor in Chromium: from the demo page (developer mode)
 * into the Quella shell; an output's level is edited and the value the
 * simulated processor reports back after the write is what the page shows.
 */
import { describe, expect, it } from 'vitest';
import { openEnglishPage, builtPageInChromium } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1400, height: 1000 }, locale: 'en-US' });

describe('demo Quella in the browser', () => {
  it('opens the demo Quella A7 from the demo page and edits an output on the simulated processor', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.evaluate(() => localStorage.setItem('zuno.guiDev', '1'));
    await page.reload();
    await page.locator('[data-page="demo"]').waitFor();
    await page.locator('[data-card="quella-a7"] button').click();

    await page.waitForURL(/#\/quella\/app$/, { timeout: 30000 });
    await page.locator('[data-page="quella-output"]').waitFor({ timeout: 30000 });
    expect(await page.locator('.zuno-app-shell').getAttribute('data-page')).toBe('output');

    // The LEVEL tab: the second output's fader, one step down.
    await page.getByRole('tab', { name: 'LEVEL' }).click();
    const row = page.locator('.zuno-quella__level').nth(1);
    expect(await row.locator('span').first().textContent()).toBe('P-Out CH2');
    expect(await row.locator('.zuno-quella__value').textContent()).toBe('0.0 dB');
    await row.getByRole('slider').focus();
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await row.locator('.zuno-quella__value', { hasText: '−1.0 dB' }).waitFor({ timeout: 10000 });

    // The routing page shows the standard matrix of the A7 with its analog and digital columns.
    await page.getByRole('button', { name: 'ROUTING' }).click();
    await page.locator('[data-page="quella-routing"] table[data-route="GeneralRoute"]').waitFor();
    const cols = await page.locator('[data-page="quella-routing"] thead th').allTextContents();
    expect(cols.slice(1)).toEqual([
      'IN 1',
      'IN 2',
      'IN 3',
      'IN 4',
      'IN 5',
      'IN 6',
      'IN 7',
      'IN 8',
      'Optical L',
      'Optical R',
    ]);
    expect(errors).toEqual([]);
  });
});
