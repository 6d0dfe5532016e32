/**
 * The QZ protocol test suite in the built page (Chromium): reached from the
 * debug console's menu, run on the demo amplifier to the end, in English and
 * German.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageInChromium, openDevModePage } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1300, height: 820 }, locale: 'en-US' });

async function openWithDemo(language: 'en' | 'de', heading: string): Promise<{ page: Page; errors: string[] }> {
  const { page, errors } = await openDevModePage(rig, language, '/debug');
  await page.locator('[data-page="debug-overview"]').waitFor({ timeout: 20000 });
  // The inspector loads the demo amplifier the suite then runs on.
  await page.locator('nav [data-tool="inspector"]').click();
  await page.getByRole('button', { name: 'QZ', exact: true }).click();
  await page.getByRole('heading', { name: heading }).waitFor({ timeout: 20000 });
  return { page, errors };
}

const status = (page: Page) => page.locator('header [data-status]').getAttribute('data-status');

describe('protocol test suite in the browser', () => {
  it('is found by searching the menu and runs every test on the demo amplifier, destructive ones after consent', async () => {
    const { page, errors } = await openWithDemo('en', 'Inspector — QZ');
    await page.getByLabel('Search tools…').fill('regression');
    expect(await page.locator('nav [data-tool]').evaluateAll((l) => l.map((a) => a.getAttribute('data-tool')))).toEqual(
      ['protocol-tests'],
    );
    await page.locator('nav [data-tool="protocol-tests"]').click();
    await page.getByRole('heading', { name: /QZ Protocol Test Suite/ }).waitFor();
    await page.getByText(/Amplifier under test: /).waitFor();
    await page.getByLabel('All 68 tests').check();
    const start = page.getByRole('button', { name: 'START PROTOCOL TESTS' });
    expect(await start.isDisabled()).toBe(true);
    await page.getByLabel(/I understand the destructive tests may change/).check();
    await start.click();
    await expect.poll(() => status(page), { timeout: 90000 }).toMatch(/passed|failed|cancelled/);
    expect(await page.locator('[role="alert"]').allTextContents()).toEqual([]);
    expect(await status(page)).toBe('passed');
    expect(await page.locator('[data-node="Master"] tr[data-test]').count()).toBe(68);
    expect(await page.getByText('All 68 tests passed.').count()).toBe(1);
    expect(await page.getByRole('button', { name: 'EXPORT REPORT' }).isDisabled()).toBe(false);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('speaks German', async () => {
    const { page, errors } = await openWithDemo('de', 'Inspektor — QZ');
    await page.locator('nav [data-tool="protocol-tests"]').click();
    await page.getByRole('heading', { name: /QZ-Protokoll-Testreihe/ }).waitFor();
    await page.getByRole('button', { name: 'PROTOKOLLTESTS STARTEN' }).click();
    await expect.poll(() => status(page), { timeout: 90000 }).toMatch(/passed|failed|cancelled/);
    expect(await status(page)).toBe('passed');
    expect(await page.locator('header [data-status]').textContent()).toBe('BESTANDEN');
    expect(await page.getByText('Alle 59 Tests bestanden.').count()).toBe(1);
    expect(errors).toEqual([]);
    await page.close();
  });
});
