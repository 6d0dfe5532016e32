/**
 * The input tools in the built application on the demo QZ Grand: the
 * test-signal files are written by the worker and handed to the browser's
 * download, and pasted REW EQ table text opens the import, in German too.
 */
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageInChromium, openEnglishPage } from '@/testing/builtPage';

const rig = builtPageInChromium({ viewport: { width: 1400, height: 1000 }, locale: 'en-US' });

async function demoAmplifier(language: 'en' | 'de'): Promise<{ page: Page; errors: string[] }> {
  const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
  if (language === 'de') {
    await page.evaluate(() => localStorage.setItem('zuno-language', 'de'));
    await page.reload();
  }
  await page.locator('[data-card="qz-grand"] button').click();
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
});
