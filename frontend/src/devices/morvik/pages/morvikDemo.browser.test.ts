/**
 * The demo Morvik in the built page (browser mode): launcher → demo page →
 * the simulated Kavi 90.3 in the application frame; an output mute goes to
 * the simulated amplifier. The page shows an output's mute only from the
 * amplifier's answer, so a ticked box proves the write arrived.
 */
import { describe, expect, it } from 'vitest';
import { openEnglishPage, builtPageInChromium } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1400, height: 900 }, locale: 'en-US' });

describe('demo Morvik in the browser', () => {
  it('opens the demo Kavi 90.3 from the demo page and mutes an output on the simulated amplifier', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/');
    await page.locator('[data-page="launcher"]').waitFor();
    await page.getByRole('button', { name: 'Demo', exact: true }).click();
    await page.locator('[data-page="demo"]').waitFor();
    await page.locator('[data-card="kavi-90-3"] button').click();

    await page.waitForURL(/#\/morvik\/app$/, { timeout: 20000 });
    const app = page.locator('[data-page="morvik-app"]');
    await app.waitFor();
    expect(await app.getAttribute('data-morvik-page')).toBe('output');
    await page.locator('.zuno-eqpanel').waitFor();

    await page.getByRole('tab', { name: 'LEVEL' }).click();
    expect(await page.getByText('RCA', { exact: true }).count()).toBe(4);
    const mute = page.getByLabel('Mute').nth(2);
    expect(await mute.isChecked()).toBe(false);
    await mute.click();
    await expect.poll(() => mute.isChecked(), { timeout: 5000 }).toBe(true);

    // The shortcuts leave a focused field alone: move the focus off the checkbox first.
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press('Control+6');
    await expect.poll(() => app.getAttribute('data-morvik-page')).toBe('settings');
    expect(await page.getByText('S/PDIF output source mix').count()).toBe(1);
    expect(errors).toEqual([]);
    await page.close();
  });
});
