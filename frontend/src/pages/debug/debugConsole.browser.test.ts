/**
 * The debug console in the built page (Chromium): developer mode opens it,
 * the menu searches and routes, the inspector reads a demo amplifier, and
 * the hardware test center follows the menu — in English and German.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageInChromium } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1300, height: 820 }, locale: 'en-US' });

async function openConsole(language: 'en' | 'de', devMode: boolean): Promise<{ page: Page; errors: string[] }> {
  const page = await rig.chromium.context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(rig.served.baseUrl);
  await page.evaluate(
    ([lang, dev]) => {
      localStorage.clear();
      localStorage.setItem('zuno-language', lang as string);
      if (dev) localStorage.setItem('zuno.guiDev', '1');
    },
    [language, devMode] as const,
  );
  await page.goto(`${rig.served.baseUrl}#/debug`);
  await page.reload();
  return { page, errors };
}

describe('debug console in the browser', () => {
  // The console waits for every family to load before its first page: a loaded run takes far longer than alone.
  it('is closed without developer mode', async () => {
    const { page } = await openConsole('en', false);
    // Leaving a route other than the launcher's first waits for every device family to load.
    await page.waitForURL(/#\/(qz\/)?app$|#\/$/, { timeout: 45000 });
    expect(await page.locator('[data-page="debug"]').count()).toBe(0);
    await page.close();
  }, 60000);

  it('searches the menu, reads a demo amplifier in the inspector, runs the integrity test on it and opens the hardware test center', async () => {
    const { page, errors } = await openConsole('en', true);
    await page.locator('[data-page="debug-overview"]').waitFor({ timeout: 45000 });
    expect(await page.locator('.zuno-debug__device').textContent()).toContain('No device');
    await page.getByLabel('Search tools…').fill('ascii');
    expect(await page.locator('nav [data-tool]').evaluateAll((l) => l.map((a) => a.getAttribute('data-tool')))).toEqual(
      ['dravo-hw-test'],
    );
    await page.getByLabel('Search tools…').fill('');

    await page.locator('nav [data-tool="inspector"]').click();
    await page.getByText('No device connected').waitFor();
    await page.getByRole('button', { name: 'QZ', exact: true }).click();
    await page.getByRole('heading', { name: 'Inspector — QZ' }).waitFor({ timeout: 20000 });
    expect(await page.locator('.zuno-debug__subtitle').textContent()).toBe('Inspector');
    expect(await page.locator('.zuno-debug__device').textContent()).toContain('QZ');
    const row = page.locator('[data-field="globals.masterVolume"]');
    await row.getByRole('button', { name: 'READ' }).click();
    await expect.poll(() => row.locator('textarea').inputValue(), { timeout: 10000 }).toMatch(/^\d+$/);

    // The integrity test on the demo amplifier: factory reset, restore, reboot and compare run to the end.
    await page.locator('nav [data-tool="backup-restore"]').click();
    await page.getByText(/Amplifier under test: /).waitFor();
    const start = page.getByRole('button', { name: 'START LIVE TEST' });
    expect(await start.isDisabled()).toBe(true);
    await page.getByLabel('I understand this will factory-reset the connected QZ amplifier.').check();
    await start.click();
    await expect
      .poll(() => page.locator('header [data-status]').getAttribute('data-status'), { timeout: 90000 })
      .toMatch(/passed|failed|cancelled/);
    expect(await page.locator('[role="log"]').textContent()).toContain('Integrity compare passed');
    expect(await page.locator('header [data-status]').getAttribute('data-status')).toBe('passed');
    expect(await page.getByRole('button', { name: 'EXPORT VALIDATION' }).isDisabled()).toBe(false);

    // The hardware test center embeds the stress suite for the QZ stress profile.
    await page.locator('nav [data-tool="qz-hw-test"]').click();
    await page.getByRole('heading', { name: /QZ Hardware Stress Suite/ }).waitFor();
    expect(await page.getByRole('button', { name: 'START STRESS SUITE' }).isDisabled()).toBe(true);

    await page.locator('nav [data-tool="dravo-hw-test"]').click();
    await page.getByRole('heading', { name: 'Hardware Test Rureri' }).waitFor();
    expect(await page.url()).toMatch(/#\/debug\/hw-test\?family=dravo$/);
    expect(await page.locator('nav .is-active').getAttribute('data-tool')).toBe('dravo-hw-test');
    expect(await page.locator('[data-chosen]').getAttribute('data-chosen')).toBe('protocol-sweep');
    expect(await page.locator('.zuno-hwtest__cli code').allTextContents()).toContain(
      'hw-test --family dravo --profile protocol-sweep --port /dev/ttyUSB0',
    );
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);

  it('speaks German', async () => {
    const { page, errors } = await openConsole('de', true);
    // German loads the texts of every area before the console's first page.
    await page.locator('[data-page="debug-overview"]').waitFor({ timeout: 45000 });
    expect(await page.locator('.zuno-debug__title').textContent()).toBe('DEBUG-KONSOLE');
    expect(await page.locator('.zuno-debug__device').textContent()).toContain('Kein Gerät');
    await page.locator('nav [data-tool="inspector"]').click();
    await page.getByText('Kein Gerät verbunden').waitFor();
    await page.getByRole('button', { name: 'QZ', exact: true }).click();
    await page.getByRole('heading', { name: 'Inspektor — QZ' }).waitFor({ timeout: 20000 });
    expect(await page.getByRole('button', { name: 'LESEN' }).count()).toBeGreaterThan(10);
    await page.locator('nav [data-tool="qz-hw-test"]').click();
    await page.getByRole('heading', { name: 'Hardware-Testzentrale' }).waitFor();
    expect(await page.getByText('ZERSTÖREND').count()).toBeGreaterThan(0);
    await page.getByRole('heading', { name: /QZ-Hardware-Belastungstest/ }).waitFor();
    expect(await page.getByRole('button', { name: 'BELASTUNGSTEST STARTEN' }).isDisabled()).toBe(true);
    await page.locator('nav [data-tool="backup-restore"]').click();
    await page.getByText(/Verstärker im Test: /).waitFor();
    expect(await page.getByText('Noch keine Sicherung gelesen.').count()).toBe(1);
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);
});
