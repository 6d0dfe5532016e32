/**
 * The input calibration window in the built application on the demo QZ
 * Grand, in German: opened from the input LEVEL page, a started run holds
 * the inputs (a close is refused), STOP keeps them held, APPLY puts them
 * back and a cancel then closes with the speaker mute as it was.
 */
import { describe, expect, it } from 'vitest';
import { builtPageInChromium, openEnglishPage } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1400, height: 1000 }, locale: 'de-DE' });

describe('input calibration in the built application', () => {
  it('runs, refuses to close while held, restores and closes, in German', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.evaluate(() => localStorage.setItem('zuno-language', 'de'));
    await page.reload();
    await page.locator('[data-card="qz-grand"] button').click();
    await page.waitForURL(/#\/qz\/app$/, { timeout: 20000 });
    await page.locator('[data-page="qz-app"] .zuno-eqpanel').waitFor({ timeout: 20000 });
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+1');
    await page.getByTestId('qz-input-tab-level').click();
    await page.getByRole('button', { name: 'KALIBRIERUNG' }).click();
    const dialog = page.getByRole('dialog', { name: 'KALIBRIERUNG' });
    await dialog.waitFor();
    await dialog.getByTestId('inputcal-choose-calibration').click();
    await dialog.getByTestId('inputcal-run').click();
    await dialog.getByText('DURCHGANG 1/2', { exact: true }).first().waitFor({ timeout: 20000 });
    await dialog.getByTestId('inputcal-cancel').click();
    await dialog.getByText('Schließen während der geschützten Kalibrierung nicht möglich').waitFor();
    await dialog.getByTestId('inputcal-run').click(); // STOPP
    await dialog.getByText('Gestoppt; die Ausgänge bleiben stumm.', { exact: false }).waitFor({ timeout: 20000 });
    // A second close is refused as well while the inputs are held.
    await page.keyboard.press('Escape');
    expect(await dialog.isVisible()).toBe(true);
    await dialog.getByTestId('inputcal-apply').click(); // ÜBERNEHMEN: restores first
    await dialog.getByText('Bereit. Starten Sie die Rosa-Rauschen-Datei', { exact: false }).waitFor({ timeout: 40000 });
    await dialog.getByTestId('inputcal-cancel').click();
    await dialog.waitFor({ state: 'detached', timeout: 20000 });
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);
});
