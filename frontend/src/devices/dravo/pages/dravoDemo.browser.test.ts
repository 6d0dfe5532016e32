/**
 * A demo Dravo processor in Chromium: from the demo page (developer mode)
 * into the Dravo shell inside the application frame; an EQ band and an
 * output delay are edited, and the preset file exported afterwards — which
 * the page reads back from the simulated processor — holds both.
 */
import { readFileSync } from 'node:fs';
import type { BrowserContext } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromiumProfile, openEnglishPage, serveBuiltPage, type ServedPage } from '@/testing';

let served: ServedPage;
let chromium: { context: BrowserContext; close(): Promise<void> };

beforeAll(async () => {
  served = await serveBuiltPage();
  chromium = await launchChromiumProfile({ viewport: { width: 1400, height: 1000 }, locale: 'en-US' });
}, 180000);

afterAll(async () => {
  await chromium?.close();
  await served?.close();
});

describe('demo Dravo in the browser', () => {
  it('opens the demo VOLA K6 from the demo page and edits an EQ band and a delay on the simulated processor', async () => {
    const { page, errors } = await openEnglishPage(chromium.context, served.baseUrl, '/demo');
    await page.evaluate(() => localStorage.setItem('zuno.guiDev', '1'));
    await page.reload();
    await page.locator('[data-page="demo"]').waitFor();
    await page.locator('[data-card="volak6"] button').click();

    await page.waitForURL(/#\/dravo\/app$/, { timeout: 30000 });
    const shell = page.locator('.zuno-app-shell.zuno-dravo');
    await shell.waitFor({ timeout: 30000 });
    expect(await shell.getAttribute('data-page')).toBe('output');
    expect(await page.locator('.zuno-sidebar__item span').allTextContents()).toEqual([
      'INPUT',
      'OUTPUT',
      'MASTER EQ',
      'ROUTING',
      'RTA',
      'CONFIG',
      'DEVICES',
      'INPUT MUX',
      'TOOLS',
      'Measurement suite',
    ]);

    // The first band of output 1 in the shared band editor: a peaking filter, 4.5 dB down.
    const type = page.getByLabel('EQ TYPE').first();
    await type.waitFor({ timeout: 60000 });
    await type.selectOption('1');
    await page.getByRole('button', { name: 'GAIN dB' }).click();
    const gain = page.getByRole('textbox', { name: 'GAIN dB' });
    await gain.fill('-4.5');
    await gain.press('Enter');

    // Output 2 delayed by 1 ms (96 samples at 96 kHz).
    await page.getByRole('button', { name: 'DELAY' }).click();
    const ms = page.getByLabel('ms').nth(1);
    await ms.waitFor();
    await ms.fill('1');
    await ms.press('Enter');

    // The exported preset is read from the device.
    const download = page.waitForEvent('download', { timeout: 60000 });
    await page.getByRole('button', { name: 'Export the active preset' }).click();
    const file = await (await download).path();
    const preset = JSON.parse(readFileSync(file, 'utf8')) as {
      biquads: Array<{ channel: number; bands: Array<Record<string, number>> }>;
      delays: { out: number[] };
    };
    expect(preset.delays.out[1]).toBe(96);
    expect(preset.biquads.find((b) => b.channel === 1)?.bands[0]).toMatchObject({ type: 1, gainDb: -4.5 });

    // RTA opens the measurement page; its analyzer offers the computer's input (the processor has no analyser return).
    await page.locator('.zuno-sidebar__item', { hasText: 'RTA' }).click();
    await page.getByTestId('rta-analyzer').waitFor({ timeout: 30000 });
    expect(await page.getByTestId('rta-channel').locator('option').allTextContents()).toEqual([
      'Computer input (System Default)',
    ]);
    expect(errors).toEqual([]);
  }, 180000);
});
