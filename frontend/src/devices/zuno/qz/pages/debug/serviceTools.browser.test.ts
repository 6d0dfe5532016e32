/**
 * The volume-reactive EQ editor and the developer debug panel in the built
 * application on the demo QZ Grand: each opens from the OUTPUT page, and an
 * edit in each reaches the simulated amplifier and is read back from it.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openEnglishPage, builtPageInChromium } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1400, height: 1000 }, locale: 'en-US' });

async function openDemo(devMode: boolean): Promise<{ page: Page; errors: string[] }> {
  const opened = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
  if (devMode) {
    await opened.page.evaluate(() => localStorage.setItem('zuno.guiDev', '1'));
    await opened.page.reload();
  }
  const { page } = opened;
  await page.locator('[data-card="qz-grand"] button').click();
  await page.waitForURL(/#\/qz\/app$/, { timeout: 20000 });
  await page.locator('[data-page="qz-app"] .zuno-eqpanel').waitFor({ timeout: 20000 });
  return opened;
}

describe('QZ service tools in the built application', () => {
  it('makes an output band volume-reactive; the binding survives a reload from the amplifier', async () => {
    const { page, errors } = await openDemo(false);
    const marker = page.locator('.zuno-band[data-band="2"] .zuno-band__marker');
    await marker.waitFor({ timeout: 20000 });
    expect(await marker.textContent()).toBe('+');
    await marker.click();
    const editor = page.getByRole('dialog', { name: 'Volume-reactive EQ' });
    await editor.waitFor();
    expect(await editor.locator('svg[role="application"]').count()).toBe(1);
    await editor.getByRole('button', { name: 'Tame when loud' }).click();
    await editor.getByRole('button', { name: 'Switch on' }).click();
    await editor.getByText('Every change is applied to the device right away.').waitFor();
    await editor.getByRole('button', { name: 'Close' }).first().click();
    await page.waitForFunction(
      () => document.querySelector('.zuno-band[data-band="2"] .zuno-band__marker')?.textContent !== '+',
    );

    // The preview pane lists the bound band.
    await page.locator('.zuno-eqpanel__tool', { hasText: 'Preview' }).click();
    const preview = page.getByRole('dialog', { name: 'EQ preview by level' });
    await preview.locator('tbody tr').first().waitFor();
    expect(await preview.locator('tbody tr td').first().textContent()).toBe('3');
    await page.keyboard.press('Escape');

    // Reloading the preset reads the bindings from the amplifier again.
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+Shift+L');
    const reload = page.getByRole('button', { name: 'RELOAD' });
    if (await reload.count()) await reload.click();
    await page.waitForTimeout(1500);
    await page.locator('.zuno-band[data-band="2"] .zuno-band__marker').waitFor();
    expect(await page.locator('.zuno-band[data-band="2"] .zuno-band__marker').textContent()).not.toBe('+');
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);

  it('opens the debug panel with Ctrl+D and writes manufacturing data that reads back', async () => {
    const { page, errors } = await openDemo(true);
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+d');
    const panel = page.getByTestId('qz-debug-panel');
    await panel.waitFor();
    await panel.getByTestId('qz-debug-protocol').waitFor();
    await panel.getByRole('tab', { name: 'QZ' }).click();

    const mfg = panel.getByRole('region', { name: 'FOCUSED MFG' });
    await mfg.getByRole('button', { name: 'READ' }).click();
    await mfg.getByText('Read OK').waitFor();
    await mfg.getByLabel('HW Rev').fill('7');
    await mfg.getByRole('button', { name: 'WRITE CMPA' }).click();
    await mfg.getByRole('alertdialog').getByRole('button', { name: 'WRITE CMPA' }).click();
    await mfg.getByText('Written to CMPA').waitFor();
    await mfg.getByLabel('HW Rev').fill('0');
    await mfg.getByRole('button', { name: 'READ' }).click();
    await page.waitForFunction(() => {
      const region = document.querySelector('[aria-label="FOCUSED MFG"]');
      const inputs = [...(region?.querySelectorAll('label') ?? [])].filter((l) => l.textContent?.startsWith('HW Rev'));
      return (inputs[0]?.querySelector('input') as HTMLInputElement | null)?.value === '7';
    });

    await panel.getByRole('button', { name: 'Close' }).click();
    await panel.waitFor({ state: 'detached' });
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);
});
