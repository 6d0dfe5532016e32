/**
 * The QZ app page in the built application: launcher → demo page → the demo
 * QZ Grand's app page, where the per-channel editor, the shortcuts and the
 * generic EQ page work on the simulated amplifier.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openEnglishPage, builtPageInChromium } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1400, height: 1000 }, locale: 'en-US' });

async function demoAmplifier(): Promise<{ page: Page; errors: string[] }> {
  const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
  await page.locator('[data-card="qz-grand"] button').click();
  await page.waitForURL(/#\/qz\/app$/, { timeout: 20000 });
  await page.locator('[data-page="qz-app"] .zuno-eqpanel').waitFor({ timeout: 20000 });
  return { page, errors };
}

describe('QZ app page in the built application', () => {
  it('edits the selected output and follows the shortcuts', async () => {
    const { page, errors } = await demoAmplifier();
    expect(await page.locator('.zuno-sidebar__item span').allTextContents()).toEqual([
      'INPUT',
      'OUTPUT',
      'ROUTING',
      'RTA',
      'CONFIG',
      'DEVICES',
      'WIZARD',
      'Measurement suite',
      'FIRMWARE',
    ]);

    const gain = page.locator('.zuno-band[data-band="2"] [role="slider"]');
    const before = Number(await gain.getAttribute('aria-valuenow'));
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
    await page.getByRole('button', { name: 'History' }).click();
    expect(await page.locator('.zuno-history__row').first().textContent()).toContain('Band 3');
    await page.keyboard.press('Escape');

    await page.locator('body').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('F5');
    await page.locator('.zuno-chbar__chip.is-selected', { hasText: 'WO FL' }).waitFor();
    await page.keyboard.press('Control+1');
    expect(await page.locator('[data-qz-page]').getAttribute('data-qz-page')).toBe('input');

    await page.goto(`${rig.served.baseUrl}#/qz/eq`);
    await page.getByRole('tab', { name: 'Outputs' }).click();
    expect(await page.locator('[data-layout="table"] tbody tr').count()).toBe(30);
    expect(errors).toEqual([]);
    await page.close();
  }, 90000);
});
