/**
 * The road of a user in the built page (browser mode, simulated devices):
 * launcher → demo page → a demo QZ amplifier's app shell with its name,
 * presets and status.
 */
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromiumProfile, openEnglishPage, serveBuiltPage, type ServedPage } from '@/testing';

let served: ServedPage;
let chromium: { context: BrowserContext; close(): Promise<void> };

beforeAll(async () => {
  served = await serveBuiltPage();
  chromium = await launchChromiumProfile({ viewport: { width: 1300, height: 800 }, locale: 'en-US' });
}, 90000);

afterAll(async () => {
  await chromium?.close();
  await served?.close();
});

async function freshPage(): Promise<{ page: Page; errors: string[] }> {
  const { page, errors } = await openEnglishPage(chromium.context, served.baseUrl, '/');
  await page.locator('[data-page="launcher"]').waitFor();
  return { page, errors };
}

describe('desktop flow in the browser', () => {
  it('goes from the launcher over the demo page into a demo QZ amplifier’s app shell', async () => {
    const { page, errors } = await freshPage();
    expect(await page.locator('h1.zuno-product-name').textContent()).toBe('ZUNO Zudevar Azizur');
    await page.getByRole('button', { name: 'Demo', exact: true }).click();
    await page.locator('[data-page="demo"]').waitFor();
    expect(
      await page.locator('[data-card]').evaluateAll((cards) => cards.map((c) => c.getAttribute('data-card'))),
    ).toEqual([
      'qz-grand',
      'qz-compact',
      'qz-a2b-grand-compact',
      'qz-a2b-grand-compact-compact',
      'morvik-s2',
      'kavi-90-3',
    ]);
    await page.locator('[data-card="qz-grand"] button').click();

    await page.waitForURL(/#\/qz\/app$/, { timeout: 20000 });
    await page.locator('[data-page="qz-app"]').waitFor();
    await page.getByRole('button', { name: 'INFO' }).click();
    const info = page.getByRole('dialog', { name: 'INFO' });
    expect(await info.locator('dd').first().textContent()).toBe('QZ Grand');
    expect(await info.textContent()).toContain('CONNECTED');
    await page.keyboard.press('Escape');
    const slots = page.locator('.zuno-mem__slot');
    expect(await slots.allTextContents()).toEqual(['M1', 'M2', 'M3', 'M4']);
    expect(await page.locator('.zuno-mem__slot.is-active').textContent()).toBe('M1');
    await page.locator('.zuno-status__icon[data-field="connection"].is-active').waitFor();
    expect(await page.locator('.zuno-status__icon[data-field="connection"]').getAttribute('title')).toBe(
      'Connection: Connected',
    );
    expect(await page.locator('.zuno-sidebar__connection').textContent()).toContain('CONNECTED');

    await page.locator('.zuno-mem__slot', { hasText: 'M2' }).click();
    await page.locator('.zuno-mem__slot.is-active', { hasText: 'M2' }).waitFor();

    await page.keyboard.press('Control+-');
    expect(await page.evaluate(() => localStorage.getItem('zuno-ui-density'))).not.toBeNull();
    expect(errors).toEqual([]);
    await page.close();
  });

  it('opens an A2B chain demo with both amplifiers', async () => {
    const { page, errors } = await freshPage();
    await page.goto(`${served.baseUrl}#/demo`);
    await page.locator('[data-card="qz-a2b-grand-compact"] button').click();
    await page.waitForURL(/#\/qz\/app$/, { timeout: 20000 });
    await page.locator('[data-page="qz-app"]').waitFor();
    await page.getByRole('button', { name: 'INFO' }).click();
    const select = page.getByRole('dialog', { name: 'INFO' }).locator('select');
    await select.waitFor({ timeout: 20000 });
    expect(await select.locator('option').allTextContents()).toEqual(['QZ Grand · Master', 'QZ Compact · Slave']);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('shows why a session window without a device cannot connect', async () => {
    const { page } = await freshPage();
    await page.goto(`${served.baseUrl}#/session`);
    expect(await page.getByRole('alert').textContent()).toBe('This window was opened without a device.');
    expect(await page.getByRole('button', { name: 'Retry' }).count()).toBe(0);
    await page.getByRole('button', { name: 'Back to launcher' }).click();
    await page.locator('[data-page="launcher"]').waitFor();
    await page.close();
  });

  it('sends the debug routes back to the app without developer mode', async () => {
    const { page } = await freshPage();
    await page.goto(`${served.baseUrl}#/debug`);
    await page.waitForURL(/#\/qz\/app$/);
    await page.close();
  });
});
