/**
 * The CONFIG, ROUTING and DEVICES pages in the built application on the demo
 * QZ Grand: the menu opens each page, and an edit on each reaches the
 * simulated amplifier and comes back from it.
 */
import { readFile } from 'node:fs/promises';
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

  it('exports a backup and brings it back from the GENERAL tab, in German', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.evaluate(() => localStorage.setItem('zuno-language', 'de'));
    await page.reload();
    await page.locator('[data-card="qz-grand"] button').click();
    await page.waitForURL(/#\/qz\/app$/, { timeout: 20000 });
    await page.locator('[data-page="qz-app"] .zuno-eqpanel').waitFor({ timeout: 20000 });
    await page.locator('.zuno-sidebar__item', { hasText: 'KONFIG' }).click();
    await page.getByRole('tab', { name: 'ALLGEMEIN' }).click();
    const card = page.locator('[data-card="backup"]');
    await card.getByRole('heading', { name: 'Sicherung' }).waitFor();

    // EXPORTIEREN: the browser saves the file under its suggested name.
    const exportButton = card.getByRole('button', { name: 'EXPORTIEREN' });
    await page.waitForFunction(
      () => !document.querySelector<HTMLButtonElement>('[data-card="backup"] button')?.disabled,
      undefined,
      { timeout: 20000 },
    );
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), exportButton.click()]);
    expect(download.suggestedFilename()).toMatch(/\.vuvuzo1$/);
    await card.getByText('Sicherung exportiert').waitFor({ timeout: 20000 });
    const bytes = await readFile((await download.path())!);
    expect(bytes.length).toBeGreaterThan(100);

    // IMPORTIEREN: the chooser offers the backup types; the restore is checked against the file.
    const [chooser] = await Promise.all([
      page.waitForEvent('filechooser'),
      card.getByRole('button', { name: 'IMPORTIEREN' }).click(),
    ]);
    expect(await chooser.element().getAttribute('accept')).toBe('.vuvuzo1,.vuvuzo,.json');
    await chooser.setFiles({ name: download.suggestedFilename(), mimeType: 'application/json', buffer: bytes });
    const verify = card.locator('[data-verify]');
    await verify.waitFor({ timeout: 120000 });
    const now = card.getByRole('button', { name: 'JETZT PRÜFEN' });
    await page.waitForFunction(
      () => {
        const block = document.querySelector('[data-card="backup"] [data-verify]');
        const state = block?.getAttribute('data-verify');
        const button = block?.querySelector<HTMLButtonElement>('button');
        if (state === 'pending' && button && !button.disabled) button.click();
        return state === 'verified';
      },
      undefined,
      { timeout: 120000, polling: 500 },
    );
    expect(await now.count()).toBe(0);
    const text = (await card.innerText()).replace(/\s+/g, ' ');
    expect(text).toContain('Wiederherstellung geprüft');
    expect(text).not.toMatch(/\b(Backup|Restore|restored|verified|Waiting|amp)\b/);
    await card.getByRole('button', { name: 'OK' }).click();
    expect(await verify.count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  }, 300000);
});
