/**
 * The input tools in the built application on the demo QZ Grand: the
 * test-signal files are written by the worker and handed to the browser's
 * download, and pasted REW EQ table text opens the import, in German too.
 */
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageInChromium, openEnglishPage } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1400, height: 1000 }, locale: 'en-US' });

async function demoAmplifier(language: 'en' | 'de'): Promise<{ page: Page; errors: string[] }> {
  const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
  if (language === 'de') {
    await page.evaluate(() => localStorage.setItem('zuno-language', 'de'));
    await page.reload();
  }
  const card = page.locator('[data-card="qz-grand"] button');
  await card.waitFor({ timeout: 60000 }); // a reload under a full test run can take long
  await card.click();
  await page.waitForURL(/#\/qz\/app$/, { timeout: 20000 });
  await page.locator('[data-page="qz-app"] .zuno-eqpanel').waitFor({ timeout: 20000 });
  return { page, errors };
}

const REW_TABLE = [
  'Zuno_QZ_output_EQ_30',
  'Number\tEnabled\tControl\tType\tFrequency(Hz)\tGain(dB)\tQ',
  '1\tTrue\tAuto\tPK\t63\t-4.5\t3.2',
  '2\tTrue\tAuto\tLS_Q\t80\t3\t0.7',
  '3\tFalse\tAuto\tPK\t100\t6\t1',
  '4\tTrue\tAuto\tHS_Q\t8000\t-2\t0.7',
].join('\n');

describe('input tools in the built application', () => {
  it('saves a test-signal file through the worker', async () => {
    const { page, errors } = await demoAmplifier('en');
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+1');
    await page.getByTestId('test-signal-files').waitFor();
    const [download] = await Promise.all([
      page.waitForEvent('download', { timeout: 30000 }),
      page.getByTestId('test-signal-save-lr-wav').click(),
    ]);
    expect(download.suggestedFilename()).toBe('zuno-lr-identify.wav');
    const bytes = readFileSync((await download.path())!);
    expect(bytes.subarray(0, 4).toString('ascii')).toBe('RIFF');
    expect(bytes.readUInt16LE(22)).toBe(2);
    expect(bytes.length).toBe(44 + Math.round(3.9 * 48000) * 4);
    await page.getByText('Saved as zuno-lr-identify.wav').waitFor();
    expect(errors).toEqual([]);
    await page.close();
  }, 90000);

  it('imports a pasted REW table into an output, in German', async () => {
    const { page, errors } = await demoAmplifier('de');
    await page.evaluate((text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      window.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
    }, REW_TABLE);
    const dialog = page.getByRole('dialog', { name: 'REW-EQ-IMPORT' });
    await dialog.waitFor();
    expect(await dialog.getByTestId('rew-import-bands').locator('li').count()).toBe(3);
    await dialog.getByTestId('rew-import-run').click();
    await dialog.getByTestId('rew-import-result').waitFor({ timeout: 20000 });
    expect(await dialog.getByTestId('rew-import-result').textContent()).toBe('3 übernommen');
    await dialog.getByTestId('rew-import-ok').click();
    await dialog.waitFor({ state: 'detached' });
    // Ordinary text pasted into the page opens nothing.
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', 'just some text\twith a tab');
      window.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
    });
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  }, 90000);
  it('shows the moving measurement and AUTO EQ on the output page, in German, with why they cannot run here', async () => {
    const { page, errors } = await demoAmplifier('de');
    expect(await page.locator('[data-qz-page]').getAttribute('data-qz-page')).toBe('output');
    const toolbar = page.getByTestId('parameter-rta-toolbar');
    await toolbar.waitFor();
    expect(await page.getByTestId('parameter-rta-tag').textContent()).toBe('MIC/USB');
    expect(await page.getByTestId('parameter-rta-status').textContent()).toBe(
      'Die 30-Sekunden-Bewegungsmessung braucht das ZUNO MIC und eine USB-Verbindung zur Desktop-App.',
    );
    expect(await page.getByTestId('parameter-rta-move').isDisabled()).toBe(true);
    expect(await page.getByTestId('parameter-rta-autoeq').isDisabled()).toBe(true);
    expect(await page.getByTestId('parameter-rta-autoeq').getAttribute('title')).toBe(
      'Führen Sie zuerst eine 30-Sekunden-Bewegungsmessung dieses Ausgangs durch.',
    );
    expect(errors).toEqual([]);
    await page.close();
  }, 90000);

  it.each([
    [
      'en',
      'LIVE',
      'Live RTA of CH 1',
      'Saved as a measured curve.',
      'HOLD · CH 1',
      '16 frames',
      ['10 s', 'SPATIAL', 'Spatial capture saved as a measured curve.', '10s SPATIAL · CH 1'],
    ],
    [
      'de',
      'LIVE',
      'Live-RTA von CH 1',
      'Als gemessene Kurve gespeichert.',
      'HOLD · CH 1',
      '16 Frames',
      ['10 s', 'RAUM', 'Räumliche Messung als gemessene Kurve gespeichert.', '10s RAUM · CH 1'],
    ],
  ] as const)(
    'shows the live RTA of the output over the page, saves it with HOLD and a spatial capture (%s)',
    async (language, toggleText, plotLabel, heldText, curvePrefix, framesText, spatial) => {
      const [secondsText, spatialText, spatialDone, spatialPrefix] = spatial;
      const { page, errors } = await demoAmplifier(language);
      const toolbar = page.getByTestId('parameter-rta-toolbar');
      await toolbar.waitFor();
      const toggle = page.getByTestId('parameter-rta-live-toggle');
      expect(await toggle.textContent()).toBe(toggleText);
      expect(await page.getByTestId('parameter-rta-hold').isDisabled()).toBe(true);
      await toggle.click();
      expect(await toggle.getAttribute('aria-pressed')).toBe('true');
      const overlay = page.getByTestId('parameter-rta-overlay');
      await overlay.waitFor({ timeout: 20000 });
      expect(await page.getByRole('img', { name: new RegExp(`^${plotLabel}`) }).count()).toBeGreaterThan(0);
      // The canvas carries the channel's curve in its colour (dark or light theme), not only the grid.
      const painted = await overlay.locator('canvas').evaluate((c: HTMLCanvasElement) => {
        const data = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
        const colours = [
          [0xff, 0x6b, 0x6b],
          [0xc9, 0x2a, 0x2a],
        ];
        let count = 0;
        for (let i = 0; i < data.length; i += 4) {
          const near = colours.some(
            ([r, g, b]) => Math.abs(data[i] - r) + Math.abs(data[i + 1] - g) + Math.abs(data[i + 2] - b) < 40,
          );
          if (data[i + 3] > 200 && near) count += 1;
        }
        return count;
      });
      expect(painted).toBeGreaterThan(50);
      // The averaging chosen in the settings panel is kept for the output pages.
      await page.getByTestId('parameter-rta-cog').click();
      await page.getByTestId('parameter-rta-averaging').selectOption({ label: framesText });
      const stored = await page.evaluate(() => localStorage.getItem('revedi.parameter-rta-settings.v1'));
      expect(JSON.parse(stored!).out.averagingFrames).toBe(16);
      await page.keyboard.press('Escape');
      await page.getByTestId('parameter-rta-panel').waitFor({ state: 'detached' });
      await page.getByTestId('parameter-rta-hold').click();
      expect(await page.getByTestId('parameter-rta-held').textContent()).toBe(heldText);
      // A spatial capture of 10 s averages the live curves with progress and saves the curve.
      await page.getByTestId('parameter-rta-capture-seconds').selectOption({ label: secondsText });
      const spatialButton = page.getByTestId('parameter-rta-spatial');
      expect(await spatialButton.textContent()).toBe(spatialText);
      await spatialButton.click();
      await page.getByTestId('parameter-rta-spatial-progress').waitFor();
      const done = page.getByTestId('parameter-rta-spatial-done');
      await done.waitFor({ timeout: 20000 });
      expect(await done.textContent()).toBe(spatialDone);
      expect(
        JSON.parse((await page.evaluate(() => localStorage.getItem('revedi.parameter-rta-settings.v1')))!).out,
      ).toMatchObject({ captureSeconds: 10 });
      await page.getByTestId('parameter-rta-cog').click();
      const names = await page
        .getByTestId('parameter-rta-curves')
        .locator('input')
        .evaluateAll((inputs) => inputs.map((i) => (i as HTMLInputElement).value));
      expect(names.some((n) => n.startsWith(curvePrefix))).toBe(true);
      expect(names.some((n) => n.startsWith(spatialPrefix))).toBe(true);
      await page.keyboard.press('Escape');
      await toggle.click();
      await overlay.waitFor({ state: 'detached' });
      expect(errors).toEqual([]);
      await page.close();
    },
    90000,
  );

  it('shows the live RTA of an input on the INPUT page with its settings panel, in German', async () => {
    const { page, errors } = await demoAmplifier('de');
    await page.locator('.zuno-sidebar__item', { hasText: 'EINGANG' }).click();
    await expect.poll(() => page.locator('[data-qz-page]').getAttribute('data-qz-page')).toBe('input');
    const toggle = page.getByTestId('parameter-rta-live-toggle');
    await toggle.waitFor({ timeout: 20000 });
    expect(await page.getByTestId('parameter-rta-move').count()).toBe(0);
    await toggle.click();
    await page.getByTestId('parameter-rta-overlay').waitFor({ timeout: 20000 });
    await page.getByTestId('parameter-rta-cog').click();
    const panel = page.getByTestId('parameter-rta-panel');
    expect(await panel.textContent()).toContain('elektrischer Eingang');
    await page.getByTestId('parameter-rta-smoothing').selectOption({ label: '1/1' });
    await page.getByTestId('parameter-rta-offset-up').click();
    expect(await page.getByTestId('parameter-rta-offset').textContent()).toBe('1,0');
    const stored = await page.evaluate(() => localStorage.getItem('revedi.parameter-rta-settings.v1'));
    expect(JSON.parse(stored!).in).toMatchObject({ smoothing: '1/1', offsetDb: 1 });
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });
    await page.getByTestId('parameter-rta-hold').click();
    expect(await page.getByTestId('parameter-rta-held').textContent()).toBe('Als gemessene Kurve gespeichert.');
    await toggle.click();
    expect(errors).toEqual([]);
    await page.close();
  }, 90000);
});
