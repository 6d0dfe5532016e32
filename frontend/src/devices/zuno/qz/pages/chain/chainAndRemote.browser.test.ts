/**
 * The QZ app pages in the built application on the demo chain of a Grand
 * and a Compact (the Grand with a remote-control panel): the menu opens every
 * page, the RC tab writes a panel setting that a fresh read from the panel
 * returns, an SVG start-up logo is uploaded without its markup ever running,
 * and a routing cell of the slave is edited in the chain view.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { gif } from '@/devices/zuno/qz/remote/testing/gifFixture';
import texts from '@/i18n/tables/qzChainRc';
import { openEnglishPage, builtPageInChromium, leaveRtaFocus } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1500, height: 1000 }, locale: 'en-US' });

// Event attributes would run if the file were ever inserted as markup (a script element would not).
const LOGO_SVG = `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="32" onload="window.__svgRan = true">
<rect width="64" height="32" fill="#ff0000"/><image href="missing.png" onerror="window.__svgRan = true"/></svg>`;

const menu = async (page: Page, name: string) => {
  await leaveRtaFocus(page);
  await page.locator('.zuno-sidebar__item', { hasText: name }).first().click();
};

describe('QZ app pages on the demo chain', () => {
  it('walks the menu, edits the panel and a chain routing cell', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    // Developer mode, so that the debug panel opens too.
    await page.evaluate(() => localStorage.setItem('zuno.guiDev', '1'));
    await page.reload();
    await page.locator('[data-card="qz-a2b-grand-compact"] button').click();
    await page.waitForURL(/#\/qz\/app$/, { timeout: 20000 });
    await page.locator('[data-page="qz-app"] .zuno-eqpanel').waitFor({ timeout: 20000 });

    // Every entry of the menu opens its page (entries added later by other features included).
    const names = (await page.locator('.zuno-sidebar__item').allTextContents()).map((n) => n.trim());
    expect(names).toEqual(expect.arrayContaining(['ROUTING', 'CONFIG', 'DEVICES', 'A2B CHAIN']));
    // The chain view, the firmware update and the measurement suite open routes of their own and the setup
    // wizard opens over the page; every other entry stays on the app page.
    const ownRoutes = ['A2B CHAIN', 'FIRMWARE', 'Measurement suite', 'WIZARD'];
    for (const name of names.filter((n) => !ownRoutes.includes(n))) {
      const before = await page.locator('[data-page="qz-app"]').getAttribute('data-qz-page');
      await menu(page, name);
      if (name !== names[0] || before === null) {
        await expect.poll(() => page.locator('[data-page="qz-app"]').getAttribute('data-qz-page')).not.toBeNull();
      }
    }
    // The volume-reactive band editor of the OUTPUT page and the debug panel (Ctrl+D), which sees the panel.
    await menu(page, 'OUTPUT');
    await page.locator('.zuno-band[data-band="2"] .zuno-band__marker').click();
    const volEq = page.getByRole('dialog', { name: 'Volume-reactive EQ' });
    await volEq.waitFor();
    await volEq.getByRole('button', { name: 'Close' }).first().click();
    await volEq.waitFor({ state: 'detached' });
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+d');
    const debug = page.getByTestId('qz-debug-panel');
    await debug.waitFor();
    await debug.getByRole('tab', { name: 'QZ' }).click();
    await expect.poll(() => debug.getByTestId('qz-debug-rc-link').textContent()).toBe('application');
    await debug.getByRole('button', { name: 'Close' }).click();
    await debug.waitFor({ state: 'detached' });

    await menu(page, 'ROUTING');
    await page.locator('[data-qz-view="routing"]').waitFor();
    await menu(page, 'DEVICES');
    await page.locator('[data-qz-view="devices"]').waitFor();

    // RC tab: POWER PULL 5 is written as 20; a fresh read from the panel returns it.
    await menu(page, 'CONFIG');
    await page.getByRole('tab', { name: 'RC' }).click();
    const pull = page.locator('[data-field="rc-powerPullRateMs"]');
    await expect.poll(() => pull.isEnabled(), { timeout: 15000 }).toBe(true);
    expect(await pull.inputValue()).toBe('50');
    await pull.fill('5');
    await pull.press('Enter');
    await expect.poll(() => pull.inputValue()).toBe('20');
    await page.getByRole('tab', { name: 'DEVICE' }).click();
    await page.getByRole('tab', { name: 'RC' }).click();
    await expect.poll(() => pull.isEnabled(), { timeout: 15000 }).toBe(true);
    expect(await pull.inputValue()).toBe('20');

    // Touch gestures off disables TOUCH MUTE.
    const touch = page.locator('[data-rc="touchEnabled"]');
    await touch.getByRole('button', { name: 'OFF' }).click();
    await expect.poll(() => page.locator('[data-rc="touchMuteEnabled"] button').first().isDisabled()).toBe(true);

    // Start-up logo from an SVG: decoded through an image element, cropped small, uploaded to the panel.
    await page.locator('[data-card="rc-logo"] [data-logo-status="default"]').waitFor({ timeout: 15000 });
    await page.locator('[data-card="rc-logo"] input[type="file"]').setInputFiles({
      name: 'logo.svg',
      mimeType: 'image/svg+xml',
      buffer: Buffer.from(LOGO_SVG),
    });
    const crop = page.getByRole('dialog', { name: 'Crop & resize startup logo' });
    await crop.waitFor();
    await crop.getByRole('button', { name: 'WHOLE IMAGE' }).click();
    await crop.getByLabel('WIDTH').fill('16');
    await crop.getByText('output 16 × 8px').waitFor();
    await crop.locator('[data-action="logo-apply"]').click();
    const confirm = page.getByRole('dialog', { name: 'Upload startup logo?' });
    await confirm.getByText('Image 16 × 8: 8 steps of 40 bytes').waitFor();
    await confirm.locator('[data-action="logo-upload"]').click();
    await page.getByText('Image 16 × 8 saved. Restart the display to see it.').waitFor({ timeout: 30000 });
    await page.locator('[data-card="rc-logo"] [data-logo-status="custom"]').waitFor();
    expect(await page.evaluate(() => (window as { __svgRan?: boolean }).__svgRan ?? false)).toBe(false);

    // An animated GIF becomes an animation of its three frames.
    const frame = (pixel: number, delayCs: number) => ({
      left: 0,
      top: 0,
      width: 8,
      height: 4,
      pixels: new Array<number>(32).fill(pixel),
      delayCs,
      disposal: 1,
    });
    await page.locator('[data-card="rc-logo"] input[type="file"]').setInputFiles({
      name: 'logo.gif',
      mimeType: 'image/gif',
      buffer: Buffer.from(gif(8, 4, 0, [frame(1, 5), frame(2, 5), frame(3, 10)])),
    });
    await crop.getByText('GIF, 3 source frames').waitFor();
    await crop.getByRole('button', { name: 'WHOLE IMAGE' }).click();
    await crop.getByLabel('WIDTH').fill('8');
    await crop.getByText('output 8 × 4px').waitFor();
    await crop.locator('[data-action="logo-apply"]').click();
    await confirm.getByText('GIF 3 frames, 0.2 s, 8 × 4: 7 steps of 40 bytes').waitFor();
    await confirm.locator('[data-action="logo-upload"]').click();
    await page.getByText('GIF 3 frames, 0.2 s, 8 × 4 saved.').waitFor({ timeout: 30000 });

    // The chain view: a routing cell of the slave becomes 100 %, × takes it back; the page survives a visit elsewhere.
    await menu(page, 'A2B CHAIN');
    await page.waitForURL(/#\/chain$/);
    await page.locator('[data-page="qz-chain"]').waitFor();
    expect(await page.locator('.qz-chain__chip').count()).toBe(2);
    // Each amplifier names its firmware version (the demo's are release versions).
    for (const v of await page.locator('.qz-chain__version').allInnerTexts()) expect(v).toMatch(/^\d+(\.\d+)+/);
    await page.getByRole('button', { name: 'ROUTING', exact: true }).click();
    await page.locator('.qz-chain__matrix').waitFor();
    const slaveRow = page.locator('.qz-chain__matrix tbody tr[data-row]:not(.is-off)').last();
    const row = await slaveRow.getAttribute('data-row');
    expect(Number(row)).toBeGreaterThan(12);
    const free = slaveRow.locator('.qz-chain__cell button:not([disabled])', { hasText: '·' }).last();
    const cellId = await free.locator('xpath=..').getAttribute('data-cell');
    const wire: string[] = [];
    page.on('console', (m) => m.text().includes('→ SET:Routing') && wire.push(m.text()));
    await free.click();
    const cell = page.locator(`[data-cell="${cellId}"]`);
    await cell.locator('button', { hasText: '100%' }).waitFor();
    // The write goes out on the link to the amplifier.
    await expect.poll(() => wire.length, { timeout: 10000 }).toBeGreaterThan(0);
    await page.getByRole('button', { name: 'DSP VIEW' }).click();
    await page.waitForURL(/#\/qz\/app$/);
    await menu(page, 'A2B CHAIN');
    await page.locator('[data-page="qz-chain"]').waitFor();
    await page.getByRole('button', { name: 'ROUTING', exact: true }).click();
    await page.locator(`[data-cell="${cellId}"] button`, { hasText: '100%' }).waitFor();
    await page.locator(`[data-cell="${cellId}"] .qz-chain__clear`).click();
    await page.locator(`[data-row="${row}"] [data-cell="${cellId}"] button`, { hasText: '·' }).waitFor();

    // The OUTPUT view edits the selected channel on its own node; LEVEL shows a strip per channel.
    await page.getByRole('button', { name: 'OUTPUT', exact: true }).click();
    await page.locator('.qz-chain__editor .zuno-eqpanel').waitFor();

    // The response chart starts on LIN with the frequency response; one response always stays on.
    const chart = page.locator('.qz-chain__response');
    expect(await chart.getAttribute('data-chart-scale')).toBe('lin');
    await chart.locator('button[data-chart-mode="phase"]').click();
    await chart.locator('.eq-curve-phase').waitFor();
    await chart.locator('button[data-chart-mode="freq"]').click();
    await expect.poll(() => chart.locator('.eq-curve-magnitude').count()).toBe(0);
    await chart.locator('button[data-chart-mode="phase"]').click();
    expect(await chart.locator('button[data-chart-mode="phase"]').getAttribute('aria-pressed')).toBe('true');
    await chart.locator('button[data-chart-scale="log"]').click();
    expect(await chart.getAttribute('data-chart-scale')).toBe('log');

    // The delay toggle sets a delay aside (marked in the bar, noted in the editor) and restores it.
    const delayFader = page.locator('.qz-chain__editor [data-ldp-row="delay"] [data-hfader]');
    const shown = () => delayFader.getAttribute('aria-valuenow');
    const start = Number(await shown());
    await delayFader.focus();
    await page.keyboard.press('Shift+ArrowRight');
    await expect.poll(async () => Number(await shown())).toBeGreaterThan(start);
    const raised = await shown();
    await page.locator('.qz-chain__editor .zuno-ldp__clock').click();
    await page.getByText('Delay set to 0, value kept').waitFor();
    await expect.poll(async () => Number(await shown())).toBeLessThan(Number(raised));
    await page.locator('.qz-chain__bar .zuno-chbar__aside').first().waitFor();
    await page.locator('.qz-chain__editor .zuno-ldp__clock').click();
    await expect.poll(() => shown()).toBe(raised);
    await expect.poll(() => page.locator('.qz-chain__bar .zuno-chbar__aside').count()).toBe(0);

    // A link group across the two DSPs shows its badge and is kept in local storage for every window.
    await page.getByRole('button', { name: 'Link across DSPs' }).click();
    await page.locator('.qz-chain__picks label[data-pick^="0:out:"] input').first().check();
    await page.locator('.qz-chain__picks label[data-pick^="1:out:"] input').first().check();
    await page.getByRole('button', { name: 'Link 2' }).click();
    await page.locator('.qz-chain__bar .qz-chain__badge').first().waitFor({ timeout: 15000 });
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('zuno.chainLinkGroups') ?? '{}'));
    expect(stored.groups).toHaveLength(1);
    expect(stored.groups[0].keys).toHaveLength(2);
    await page.getByRole('tab', { name: 'LEVEL' }).click();
    await expect.poll(() => page.locator('.qz-chain__strip').count()).toBeGreaterThan(12);

    // DELAY: every output delay of the chain goes to 0 as a whole (values kept) and comes back.
    await page.getByRole('tab', { name: 'DELAY' }).click();
    const restoreAll = page.getByTestId('chain-restore-all-out');
    expect(await restoreAll.isDisabled()).toBe(true);
    await page.getByTestId('chain-zero-all-out').click();
    await page.getByText(/^\d+ delays set to 0, values kept; 0 already put aside left alone\.$/).waitFor();
    expect(await page.getByTestId('chain-zero-all-out').isDisabled()).toBe(true);
    await restoreAll.click();
    await page.getByText(/^[1-9]\d* delays restored; 0 changed since and not restored\.$/).waitFor();
    expect(await restoreAll.isDisabled()).toBe(true);
    expect(await page.getByTestId('chain-zero-all-out').isDisabled()).toBe(false);

    // In German the chain view and the RC tab show none of their English texts.
    await page.getByRole('button', { name: 'DSP VIEW' }).click();
    await menu(page, 'CONFIG');
    await page.getByRole('tab', { name: 'GENERAL' }).click();
    await page.locator('[data-testid="language-picker"] button', { hasText: 'DEUTSCH' }).click();
    const english = Object.entries(texts.en)
      .filter(([key, en]) => texts.de[key as keyof typeof texts.de] !== en && !en.includes('{{') && en.length > 3)
      .map(([, en]) => en);
    /** The English texts shown as whole words inside the given part of the page. */
    const englishShown = (root: string) =>
      page.evaluate(
        ({ list, root }) => {
          const text = (document.querySelector(root) as HTMLElement | null)?.innerText ?? '';
          const escape = (e: string) => e.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
          return list.filter((e) => new RegExp(`(^|[^\\p{L}])${escape(e)}($|[^\\p{L}])`, 'u').test(text));
        },
        { list: english, root },
      );
    await page.getByRole('tab', { name: 'RC' }).click();
    await page.locator('[data-card="rc-general"]', { hasText: 'HELLIGKEIT' }).waitFor();
    expect(await englishShown('.qz-rc')).toEqual([]);
    await menu(page, 'A2B-KETTE');
    await page.getByRole('heading', { name: 'Alle DSPs als ein Verstärker' }).waitFor();
    for (const view of ['EINGANG', 'AUSGANG', 'ROUTING']) {
      await page.getByRole('button', { name: view, exact: true }).click();
      expect(await englishShown('[data-page="qz-chain"]')).toEqual([]);
    }
    expect(errors).toEqual([]);
    await page.close();
  }, 180000);
});
