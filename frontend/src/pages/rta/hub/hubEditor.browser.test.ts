/**
 * The tuning-flow editor of the measurement hub in the built application on
 * the demo amplifier: the right-click menu on a block and on the board, the
 * inspector's measurement-source and target-curve pickers, the "Custom"
 * entry that keeps the edited graph, and the stage panels' texts; in English
 * and in German.
 */
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { builtPageInChromium, openEnglishPage } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1280, height: 860 }, locale: 'en-US' });

async function openEditor(page: Page) {
  await page.locator('[data-card="qz-grand"] button').click();
  await page.waitForURL(/#\/qz\/app$/, { timeout: 30000 });
  await page.getByTestId('sidebar-measurement-suite').click();
  await page.waitForURL(/#\/device-rta$/, { timeout: 20000 });
  await page.getByTestId('measurement-hub').waitFor({ timeout: 30000 });
  await page.getByTestId('hub-edit-flow').click();
  await page.getByTestId('measurement-pipeline-editor').waitFor({ timeout: 20000 });
}

const nodeCount = (page: Page) => page.locator('.pipe-node').count();

describe('tuning-flow editor in the hub on the demo amplifier', () => {
  it('edits by right-click, picks sources and a target, keeps the edit as Custom; German too', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await openEditor(page);
    // a workflow of the user's own to edit: two sweeps and an average after them
    await page.getByTestId('pipe-new').click();
    const start = await nodeCount(page);
    for (const chip of ['sweep', 'sweep', 'average-measurement', 'eq-target'])
      await page.getByTestId(`pipe-chip-${chip}`).click();
    expect(await nodeCount(page)).toBe(start + 4);
    const nodes = page.locator('.pipe-node');
    const wire = async (from: number, to: number) => {
      await nodes.nth(from).locator('.pipe-node__port.is-out').hover();
      await page.mouse.down();
      await nodes.nth(to).locator('.pipe-node__port.is-in').hover();
      await page.mouse.up();
    };
    // chain the new blocks behind the last block of the default flow
    await wire(start - 1, start);
    await wire(start, start + 1);
    await wire(start + 1, start + 2);

    // the right-click menu of a block: duplicate it
    await nodes.nth(start + 3).click({ button: 'right' });
    const menu = page.getByTestId('pipeline-context-menu');
    expect(await menu.getByRole('menuitem').allInnerTexts()).toEqual(['Copy', 'Duplicate', 'Set as start', 'Delete']);
    await page.getByTestId('pipe-menu-duplicate').click();
    expect(await menu.count()).toBe(0);
    expect(await nodeCount(page)).toBe(start + 5);
    // on the board: paste after a copy
    await nodes.nth(start + 4).click({ button: 'right' });
    await page.getByTestId('pipe-menu-copy').click();
    const board = page.getByTestId('pipe-board');
    const box = (await board.boundingBox())!;
    await page.mouse.click(box.x + box.width - 40, box.y + box.height - 40, { button: 'right' });
    await page.getByTestId('pipe-menu-paste').click();
    expect(await nodeCount(page)).toBe(start + 6);
    // Escape closes an open menu and leaves the editor open
    await nodes.nth(start).click({ button: 'right' });
    await page.keyboard.press('Escape');
    expect(await menu.count()).toBe(0);
    expect(await page.getByTestId('measurement-pipeline-editor').count()).toBe(1);

    // the average block's sources: the two sweeps before it
    await nodes.nth(start + 2).click();
    const sources = page.getByTestId('pipe-sources');
    expect(await sources.innerText()).toContain('Tick at least two sweeps or spatial averages.');
    const boxes = sources.locator('input[type="checkbox"]');
    expect(await boxes.count()).toBeGreaterThanOrEqual(2);
    const n = await boxes.count();
    await boxes.nth(n - 2).check();
    await boxes.nth(n - 1).check();
    expect(await boxes.nth(n - 1).isChecked()).toBe(true);
    // the target block's curve
    await nodes.nth(start + 3).click({ force: true });
    await page.getByTestId('pipe-target-curve').selectOption('harman');
    expect(await page.getByTestId('pipe-target-curve').inputValue()).toBe('harman');

    // Custom keeps the graph as it is
    const before = await nodeCount(page);
    await page.getByTestId('pipe-select').selectOption('__custom__');
    expect(await nodeCount(page)).toBe(before);

    // German: the menu and the pickers in German
    await page.evaluate(() => localStorage.setItem('zuno-language', 'de'));
    await page.reload();
    await page.getByTestId('measurement-hub').waitFor({ timeout: 30000 });
    await page.getByTestId('hub-edit-flow').click();
    await page.getByTestId('measurement-pipeline-editor').waitFor({ timeout: 20000 });
    const again = page.locator('.pipe-node');
    await again.nth(start + 2).click({ button: 'right' });
    expect(await page.getByTestId('pipeline-context-menu').getByRole('menuitem').first().innerText()).toBe('Kopieren');
    await page.keyboard.press('Escape');
    await again.nth(start + 2).click();
    expect(await page.getByTestId('pipe-sources').innerText()).toContain(
      'Mindestens zwei Sweeps oder räumliche Mittelungen ankreuzen.',
    );
    expect(await page.getByTestId('pipe-select').locator('optgroup').last().getAttribute('label')).toBe(
      'Eigene Anpassung',
    );
    expect(errors).toEqual([]);
    await page.close();
  }, 180000);

  it('aligns the simulated car’s impulses in the workspace: arrivals, delays, zoom; German too', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.locator('[data-card="qz-grand"] button').click();
    await page.waitForURL(/#\/qz\/app$/, { timeout: 30000 });
    await page.getByTestId('sidebar-measurement-suite').click();
    await page.waitForURL(/#\/device-rta$/, { timeout: 20000 });
    await page.getByTestId('rta-tab-workspace').click();
    await page.getByTestId('rta-workspace').waitFor({ timeout: 30000 });
    await page.getByTestId('ws-sim-all').click();
    await expect.poll(() => page.getByTestId('ws-library-count').innerText()).toMatch(/^\d+ measurements/);
    await page.getByTestId('ws-impulse-align').click();
    const editor = page.getByTestId('impulse-editor');
    await editor.waitFor({ timeout: 20000 });
    const rows = editor.locator('[data-testid^="impulse-row-"]');
    expect(await rows.count()).toBeGreaterThan(1);
    expect(await rows.first().innerText()).toMatch(/Delay \d+\.\d{3} ms/);
    expect(await page.getByTestId('impulse-summary').innerText()).toMatch(/^\d+ arrivals · span \d+\.\d{3} ms$/);
    // the traces are drawn, and zooming narrows the shown range
    expect(await editor.locator('path[stroke]').count()).toBeGreaterThan(1);
    const chart = page.getByTestId('impulse-chart');
    const before = await chart.getAttribute('data-range');
    await page.getByRole('button', { name: 'Zoom in (time)' }).click();
    expect(await chart.getAttribute('data-range')).not.toBe(before);
    await page.getByTestId('impulse-reset-view').click();
    expect(await chart.getAttribute('data-range')).toBe(before);

    await page.evaluate(() => localStorage.setItem('zuno-language', 'de'));
    await page.reload();
    await page.getByTestId('rta-tab-workspace').click();
    await page.getByTestId('rta-workspace').waitFor({ timeout: 30000 });
    await page.getByTestId('ws-impulse-align').click();
    await page.getByTestId('impulse-editor').waitFor({ timeout: 20000 });
    expect(await page.getByTestId('impulse-summary').innerText()).toMatch(/Eintreffen · Spanne \d+,\d{3} ms$/);
    expect(errors).toEqual([]);
    await page.close();
  }, 180000);
});
