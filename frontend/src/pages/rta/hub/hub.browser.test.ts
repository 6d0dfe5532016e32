/**
 * The measurement hub in the built application on the demo amplifier:
 * reached from the app's navigation on the TUNING tab, a car made from a
 * brand preset, a run led through its setup stages to the start check with
 * the write plan open, the family navigation hidden while the page holds
 * focus; in English and in German.
 */
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { builtPageInChromium, openEnglishPage } from '@/testing/builtPage';

const rig = builtPageInChromium({ viewport: { width: 1280, height: 860 }, locale: 'en-US' });

async function openHub(page: Page) {
  await page.locator('[data-card="qz-grand"] button').click();
  await page.waitForURL(/#\/qz\/app$/, { timeout: 30000 });
  await page.getByTestId('sidebar-measurement-suite').click();
  await page.waitForURL(/#\/device-rta$/, { timeout: 20000 });
  await page.getByTestId('measurement-hub').waitFor({ timeout: 30000 });
}

describe('measurement hub on the demo amplifier', () => {
  it('makes a car, starts a run and walks it to the start check; German too', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await openHub(page);
    expect(await page.getByTestId('rta-tab-measurement').getAttribute('aria-selected')).toBe('true');
    expect(await page.getByTestId('rta-tab-measurement').innerText()).toBe('TUNING');
    expect(await page.getByTestId('hub-dsp-card').innerText()).toMatch(/\d+ DSP outputs/);
    await page.getByTestId('hub-new-run').click();
    await page.getByTestId('vehicle-name').fill('Golf 8');
    await page.getByTestId('vehicle-preset').selectOption('vw-door-3way');
    await page.getByTestId('vehicle-save').click();
    expect(await page.getByTestId('hub-vehicle-card').innerText()).toContain('Golf 8');

    await page.getByTestId('hub-new-run').click();
    await page.getByTestId('measurement-flow-shell').waitFor();
    for (let i = 0; i < 3; i++) await page.getByTestId('hub-next').click();
    expect(await page.getByTestId('hub-hint').innerText()).toBe('Checks protection and starts the first measurement.');
    expect(await page.getByTestId('hub-safety').innerText()).toContain('Golf 8');
    await page.getByTestId('hub-write-plan').click();
    expect(await page.getByTestId('write-plan').innerText()).toContain('Nothing proposed yet');
    await page.getByTestId('write-plan-close').click();
    await page.getByTestId('hub-cancel').click();
    await page.getByText('Measurement cancelled. The outputs were put back.').waitFor({ timeout: 20000 });

    await page.evaluate(() => localStorage.setItem('zuno-language', 'de'));
    await page.reload();
    await page.getByTestId('measurement-hub').waitFor({ timeout: 30000 });
    expect(await page.getByTestId('rta-tab-measurement').innerText()).toBe('ABSTIMMUNG');
    expect(await page.getByTestId('hub-vehicle-card').innerText()).toContain('Golf 8');
    expect(await page.getByTestId('hub-last-runs').innerText()).toContain('Letzte Durchläufe');
    await page.getByTestId('hub-new-run').click();
    await page.getByTestId('measurement-flow-shell').waitFor();
    expect(await page.getByTestId('hub-hint').innerText()).toBe(
      'Behält diese Lautsprecherauswahl und geht weiter zur Zielkurve.',
    );
    await page.getByTestId('rta-tab-vehicle').click();
    await page.getByTestId('vehicle-profile-page').waitFor();
    expect(await page.getByTestId('vehicle-name').inputValue()).toBe('Golf 8');
    expect(errors).toEqual([]);
    await page.close();
  }, 180000);

  it('Morvik: the measure page hides the family navigation behind the focus bar, and Back brings it back', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.locator('[data-card="morvik-s2"] button').click();
    await page.waitForURL(/#\/morvik\/app$/, { timeout: 30000 });
    const sidebar = page.locator('.zuno-sidebar');
    await sidebar.waitFor({ timeout: 30000 });
    await page.getByRole('button', { name: 'MEASURE', exact: true }).click();
    await page.getByTestId('rta-focus-bar').waitFor({ timeout: 30000 });
    expect(await sidebar.count()).toBe(0);
    await page.getByTestId('rta-page').waitFor();
    await page.getByTestId('rta-focus-bar').getByRole('button', { name: 'Back' }).click();
    await sidebar.waitFor({ timeout: 30000 });
    expect(await page.getByTestId('rta-focus-bar').count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);
});
