/**
 * Preset and backup files in the built application on the demo QZ Grand:
 * export a preset and import it back over an edit, refuse a damaged file
 * with a visible reason, back the amplifier up, restore the backup and read
 * the verification report.
 */
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromiumProfile, openEnglishPage, serveBuiltPage, type ServedPage } from '@/testing';

let served: ServedPage;
let chromium: { context: BrowserContext; close(): Promise<void> };
let folder: string;

beforeAll(async () => {
  served = await serveBuiltPage();
  chromium = await launchChromiumProfile({ viewport: { width: 1400, height: 1000 }, locale: 'en-US' });
  folder = mkdtempSync(join(tmpdir(), 'zuno-files-'));
}, 120000);

afterAll(async () => {
  await chromium?.close();
  await served?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

async function demoAmplifier(language: 'en' | 'de' = 'en'): Promise<{ page: Page; errors: string[] }> {
  const { page, errors } = await openEnglishPage(chromium.context, served.baseUrl, '/demo');
  if (language !== 'en') {
    await page.evaluate((lng) => localStorage.setItem('zuno-language', lng), language);
    await page.reload();
  }
  await page.locator('[data-card="qz-grand"] button').click();
  await page.waitForURL(/#\/qz\/app$/, { timeout: 20000 });
  await page.locator('[data-page="qz-app"] .zuno-eqpanel').waitFor({ timeout: 20000 });
  return { page, errors };
}

/** Clicks a control that downloads a file and returns the file's path. */
async function download(page: Page, click: () => Promise<void>, name: string): Promise<string> {
  const [file] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), click()]);
  const path = join(folder, name);
  await file.saveAs(path);
  return path;
}

const bandGain = (page: Page) =>
  page.locator('.zuno-band[data-band="2"] [role="slider"]').getAttribute('aria-valuenow').then(Number);

describe('preset and backup files on the demo amplifier in Chromium', () => {
  it('exports a preset, refuses a damaged copy, imports it back, then backs up, restores and verifies', async () => {
    const { page, errors } = await demoAmplifier();
    const before = await bandGain(page);

    const presetPath = await download(
      page,
      () => page.getByRole('button', { name: 'Export the active preset' }).click(),
      'preset.zuno1',
    );
    const preset = readFileSync(presetPath);
    expect(preset.subarray(0, 4).toString('latin1')).toBe('ZNOX');
    // The page says where the file went.
    await page
      .getByRole('status')
      .filter({ hasText: /^Saved to .+\.zuno1/ })
      .waitFor({ timeout: 20000 });

    // Saving into a slot says so; deleting a slot asks first, and CANCEL keeps it.
    await page.getByRole('button', { name: 'Save to a preset slot' }).click();
    await page.getByRole('menuitem').nth(1).click();
    await page.getByRole('status').filter({ hasText: 'Saved to preset 2.' }).waitFor({ timeout: 30000 });
    // The save made slot 2 the running one, so slot 1 is the one that can be deleted.
    await page.getByRole('button', { name: 'Delete a preset slot' }).click();
    await page.getByRole('menuitem').nth(0).click();
    const ask = page.getByRole('alertdialog', { name: 'DELETE PRESET' });
    await ask.getByText('Preset 1 is erased from the amplifier. This cannot be undone.').waitFor();
    await ask.getByRole('button', { name: 'CANCEL' }).last().click();
    await ask.waitFor({ state: 'detached' });
    expect(await page.locator('.zuno-mem__slot', { hasText: 'M1' }).getAttribute('class')).not.toContain('is-empty');

    // An edit after the export.
    await page.locator('.zuno-eqpanel').focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Shift+ArrowUp');
    await page.waitForFunction(
      (b) =>
        Number(document.querySelector('.zuno-band[data-band="2"] [role="slider"]')?.getAttribute('aria-valuenow')) ===
        b + 1,
      before,
    );

    // A damaged copy is refused with its reason, and nothing changes.
    const damaged = join(folder, 'damaged.zuno1');
    writeFileSync(damaged, preset.subarray(0, preset.length - 30));
    await page.locator('[data-testid="preset-import"]').setInputFiles(damaged);
    await page.getByRole('alert').filter({ hasText: 'failed its authenticity check' }).waitFor({ timeout: 20000 });
    expect(await bandGain(page)).toBe(before + 1);

    // The intact file brings the exported preset back.
    await page.locator('[data-testid="preset-import"]').setInputFiles(presetPath);
    await page.waitForFunction(
      (b) =>
        Number(document.querySelector('.zuno-band[data-band="2"] [role="slider"]')?.getAttribute('aria-valuenow')) ===
        b,
      before,
      { timeout: 60000 },
    );

    // Backup, restore, report.
    const backupPath = await download(page, () => page.locator('[data-action="backup"]').click(), 'car.vuvuzo1');
    expect(JSON.parse(readFileSync(backupPath, 'utf8'))).toMatchObject({
      type: 'vuvuzo',
      version: 1,
      integrity: { algo: 'crc16-ccitt' },
    });
    await page.locator('[data-testid="backup-saved"]').getByRole('button', { name: 'OK' }).click();
    const [chooser] = await Promise.all([
      page.waitForEvent('filechooser'),
      page.locator('[data-action="restore"]').click(),
    ]);
    await chooser.setFiles(backupPath);
    const report = page.locator('[data-testid="backup-report"]');
    await report.waitFor({ timeout: 120000 });
    expect(await report.getAttribute('data-ok')).toBe('true');
    expect(await page.locator('[data-testid="backup-report-headline"]').textContent()).toMatch(
      /^Restore verified: \d+ preset\(s\) and the global settings on the amp match the backup\.$/,
    );
    await page.getByRole('button', { name: 'CLOSE' }).last().click();
    await report.waitFor({ state: 'detached' });

    expect(errors).toEqual([]);
    await page.close();
  }, 240000);

  it.each([
    ['en', 'Backup saved.', "A backup holds the amplifier's Bluetooth PIN in plain text"],
    ['de', 'Sicherung gespeichert.', 'Eine Sicherung enthält die Bluetooth-PIN des Verstärkers im Klartext'],
  ] as const)(
    'a saved backup (%s) says that it holds the Bluetooth PIN in plain text',
    async (language, saved, note) => {
      const { page, errors } = await demoAmplifier(language);
      const backupPath = await download(
        page,
        () => page.locator('[data-action="backup"]').click(),
        `pin-${language}.vuvuzo1`,
      );
      // The file format carries the PIN (a restore writes it back); the user is told so.
      expect(typeof JSON.parse(readFileSync(backupPath, 'utf8')).global.blePin).toBe('string');
      const notice = page.locator('[data-testid="backup-saved"]');
      await notice.waitFor({ timeout: 20000 });
      expect(await notice.textContent()).toContain(saved);
      expect(await notice.textContent()).toContain(note);
      await notice.getByRole('button', { name: 'OK' }).click();
      await notice.waitFor({ state: 'detached' });
      expect(errors).toEqual([]);
      await page.close();
    },
    120000,
  );
});
