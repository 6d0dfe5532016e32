/**
 * The measurement workspace in the built application on the demo amplifier:
 * reached from the app's navigation, filled with the simulated car, its
 * measurements drawn on the analyser's canvas with a target curve and their
 * phase, impulse and group-delay views, in English and German.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageInChromium, openEnglishPage } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1280, height: 860 }, locale: 'en-US', deviceScaleFactor: 2 });

/** Lit pixels of the graph canvas that differ from its background (corner pixel). */
function paintedPixels(page: Page): Promise<{ width: number; height: number; painted: number }> {
  return page
    .locator('[data-testid="rta-graph"] canvas')
    .first()
    .evaluate((canvas: HTMLCanvasElement) => {
      const ctx = canvas.getContext('2d')!;
      const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
      let painted = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (Math.abs(data[i] - data[0]) + Math.abs(data[i + 1] - data[1]) + Math.abs(data[i + 2] - data[2]) > 60)
          painted += 1;
      }
      return { width: canvas.width, height: canvas.height, painted };
    });
}

describe('measurement workspace on the demo amplifier', () => {
  it('opens from the navigation, simulates the car and draws its measurements, target and views; German too', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.locator('[data-card="qz-grand"] button').click();
    await page.waitForURL(/#\/qz\/app$/, { timeout: 30000 });
    await page.getByTestId('sidebar-measurement-suite').click();
    await page.waitForURL(/#\/device-rta$/, { timeout: 20000 });
    // A guided target opens on TUNING; the workspace is its own tab.
    await page.getByTestId('rta-tab-workspace').click();
    const workspace = page.getByTestId('rta-workspace');
    await workspace.waitFor({ timeout: 30000 });
    expect(await page.getByTestId('ws-library-count').innerText()).toMatch(/^0 measurements/);
    const before = await paintedPixels(page);

    await page.getByTestId('ws-sim-all').click();
    await expect
      .poll(() => page.getByTestId('ws-library-count').innerText())
      .toMatch(/^\d+ measurements · \d+ speakers$/);
    const count = Number((await page.getByTestId('ws-library-count').innerText()).split(' ')[0]);
    expect(count).toBeGreaterThan(1);
    // Sharp on a high-DPI screen: the canvas has twice the pixels of its box.
    const box = (await page.locator('[data-testid="rta-graph"] canvas').first().boundingBox())!;
    const drawn = await paintedPixels(page);
    expect(drawn.width).toBe(Math.round(box.width * 2));
    expect(drawn.painted).toBeGreaterThan(before.painted + 2000);

    await page.getByTestId('ws-target').selectOption('off');
    const noTarget = await paintedPixels(page);
    await page.getByTestId('ws-target').selectOption('harman');
    await expect.poll(async () => (await paintedPixels(page)).painted).not.toBe(noTarget.painted);

    const view = page.getByTestId('rta-view');
    for (const mode of ['phase', 'impulse', 'gd', 'freq']) {
      await view.selectOption(mode);
      expect(await view.inputValue()).toBe(mode);
      expect((await paintedPixels(page)).painted).toBeGreaterThan(before.painted);
    }
    // The graph's own tools on the shared plot: a zoom preset, a Shift-drag selection, FIT and two markers.
    const range = page.getByTestId('rta-graph-range');
    await page.getByRole('button', { name: '30 dB', exact: true }).click();
    const [lo, hi] = (await range.innerText()).split('..').map(Number);
    expect(hi - lo).toBe(30);
    const canvas = page.locator('[data-testid="rta-graph"] canvas').first();
    const area = (await canvas.boundingBox())!;
    await page.keyboard.down('Shift');
    await page.mouse.move(area.x + 100, area.y + 40);
    await page.mouse.down();
    await page.mouse.move(area.x + 400, area.y + (area.height - 32) / 2, { steps: 4 });
    await page.mouse.up();
    await page.keyboard.up('Shift');
    const [sLo, sHi] = (await range.innerText()).split('..').map(Number);
    expect(sHi).toBeLessThan(hi);
    expect(sHi - sLo).toBeLessThan(30);
    await page.getByRole('button', { name: 'FIT', exact: true }).click();
    expect(await range.innerText()).not.toBe(`${sLo}..${sHi}`);
    await canvas.click({ button: 'right', position: { x: 200, y: 100 } });
    await canvas.click({ button: 'right', position: { x: 500, y: 100 } });
    await expect.poll(() => page.getByTestId('rta-markers').innerText()).toMatch(/M1 ↔ M2: [\d.]+ Hz/);

    await page.locator('[data-testid^="ws-record-"]').first().click();
    expect(await page.getByTestId('ws-name').inputValue()).toContain('Sim-Sweep');

    // Filters on a record, made in the filter editor: its unfiltered curve is drawn dashed beside the filtered one
    // while "Raw curve" is on.
    const first = page.locator('[data-testid^="ws-record-"]').first();
    await first.dblclick();
    await page.getByTestId('ws-filters-tool').click();
    await page.getByTestId('ws-filters-revise').click();
    await page.getByTestId('ws-filters-add').click();
    await page.getByTestId('ws-filter-0-freq').fill('3000');
    await page.getByTestId('ws-filter-0-gain').fill('-9');
    await page.getByTestId('ws-filter-0-q').fill('1.5');
    await page.getByTestId('ws-filter-0-q').press('Enter');
    await page.getByTestId('ws-filters-attach').click();
    await expect.poll(() => page.locator('.zuno-ws__badge', { hasText: /^1f$/ }).count()).toBe(1);
    // the whole range again (a double click resets the axes), where the cut at 3 kHz lies
    const zoomed = await range.innerText();
    await canvas.dblclick({ position: { x: 300, y: 150 } });
    await expect.poll(() => range.innerText()).not.toBe(zoomed);
    await page.waitForTimeout(300);
    const raw = page.getByTestId('ws-show-unfiltered');
    expect(await raw.isChecked()).toBe(true);
    const withRaw = (await paintedPixels(page)).painted;
    await raw.uncheck();
    await expect.poll(async () => (await paintedPixels(page)).painted).toBeLessThan(withRaw);
    const filteredOnly = (await paintedPixels(page)).painted;
    // without the filters the raw curve is the only one, and the switch says why it is off
    await page.getByTestId('ws-show-filters').uncheck();
    expect(await raw.isDisabled()).toBe(true);
    await expect.poll(async () => (await paintedPixels(page)).painted).not.toBe(filteredOnly);
    await page.getByTestId('ws-show-filters').check();
    expect(await raw.isDisabled()).toBe(false);
    await page.waitForTimeout(300);
    const filteredAgain = (await paintedPixels(page)).painted;
    await raw.check();
    await expect.poll(async () => (await paintedPixels(page)).painted).toBeGreaterThan(filteredAgain);

    await page.evaluate(() => localStorage.setItem('zuno-language', 'de'));
    await page.reload();
    await page.getByTestId('rta-tab-workspace').click();
    await page.getByTestId('rta-workspace').waitFor({ timeout: 30000 });
    await page.getByTestId('ws-sim-sweep').click();
    await expect
      .poll(() => page.getByTestId('ws-library-count').innerText())
      .toMatch(/^\d+ Messungen · \d+ Lautsprecher$/);
    expect(await page.getByTestId('ws-sim-all').innerText()).toBe('Sim alle');
    expect(errors).toEqual([]);
    await page.close();
  }, 180000);
});
