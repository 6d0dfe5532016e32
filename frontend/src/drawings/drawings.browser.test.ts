/**
 * The device drawings in the built application, in every theme: each demo
 * card with a drawing and the QZ device card show it as a mask filled with the
 * theme's text colour, so the drawn pixels carry that colour and cover part,
 * not all, of the block.
 */
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageInChromium, openEnglishPage } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1400, height: 1000 }, locale: 'en-US' });

const THEMES = ['dark', 'light', 'ember', 'midnight', 'morvik', 'vapor'];

/**
 * What an element's screenshot shows: the share of pixels that differ from its
 * most common colour (the ground), and how well the strongest drawn pixel
 * points from the ground towards the fill colour (cosine of the two colour
 * differences; thin lines are blended with the ground, so only the direction
 * is compared), with the fill colour.
 */
async function coverage(page: Page, block: Locator): Promise<{ share: number; toward: number; color: string }> {
  const color = await block.evaluate((el) => getComputedStyle(el).backgroundColor);
  const png = (await block.screenshot()).toString('base64');
  const seen = await page.evaluate(
    async ({ png, color }) => {
      const fill = color
        .match(/\d+(\.\d+)?/g)!
        .slice(0, 3)
        .map(Number);
      const image = new Image();
      image.src = `data:image/png;base64,${png}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const ctx = canvas.getContext('2d')!;
      ctx.drawImage(image, 0, 0);
      const data = ctx.getImageData(0, 0, image.width, image.height).data;
      const counts = new Map<number, number>();
      for (let i = 0; i < data.length; i += 4) {
        const key = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        counts.set(key, (counts.get(key) ?? 0) + 1);
      }
      const ground = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0];
      const g = [ground >> 16, (ground >> 8) & 255, ground & 255];
      let drawn = 0;
      let strongest = [0, 0, 0];
      const size = (v: number[]) => Math.hypot(v[0], v[1], v[2]);
      for (let i = 0; i < data.length; i += 4) {
        const d = [data[i] - g[0], data[i + 1] - g[1], data[i + 2] - g[2]];
        if (Math.abs(d[0]) + Math.abs(d[1]) + Math.abs(d[2]) <= 40) continue;
        drawn++;
        if (size(d) > size(strongest)) strongest = d;
      }
      const f = [fill[0] - g[0], fill[1] - g[1], fill[2] - g[2]];
      const toward =
        (strongest[0] * f[0] + strongest[1] * f[1] + strongest[2] * f[2]) / (size(strongest) * size(f) || 1);
      return { share: drawn / (data.length / 4), toward };
    },
    { png, color },
  );
  return { ...seen, color };
}

async function setTheme(page: Page, theme: string): Promise<void> {
  await page.evaluate((theme) => {
    if (theme === 'dark') document.documentElement.removeAttribute('data-theme');
    else document.documentElement.setAttribute('data-theme', theme);
  }, theme);
  await page.waitForTimeout(100);
}

describe('device drawings', () => {
  it('render as masks in the text colour of every theme', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.evaluate(() => localStorage.setItem('zuno.guiDev', '1'));
    await page.reload();
    const drawings = page.getByTestId('demo-device-drawing');
    await drawings.first().waitFor();
    const ids = await drawings.evaluateAll((els) => els.map((el) => el.getAttribute('data-demo-device')));
    // QZ (with the chain cards), the VOLA K6, both Morvik amplifiers and the nine Quella processors.
    expect(ids).toEqual(
      expect.arrayContaining(['qz-grand', 'qz-compact', 'volak6', 'morvik-s2', 'kavi-90-3', 'quella-a1', 'quella-a9']),
    );
    expect(await page.getByRole('img', { name: 'QZ Grand', exact: true }).count()).toBe(1);

    const colors = new Set<string>();
    for (const theme of THEMES) {
      await setTheme(page, theme);
      for (const id of ['qz-grand', 'kavi-90-3', 'quella-a5']) {
        const block = page.locator(`[data-testid="demo-device-drawing"][data-demo-device="${id}"]`);
        await block.scrollIntoViewIfNeeded();
        const { share, toward, color } = await coverage(page, block);
        expect(share, `${id} in ${theme}`).toBeGreaterThan(0.01);
        expect(share, `${id} in ${theme}`).toBeLessThan(0.6);
        expect(toward, `${id} in ${theme}: drawn towards ${color}`).toBeGreaterThan(0.9);
        colors.add(color);
      }
    }
    // The drawings changed colour with the theme.
    expect(colors.size).toBeGreaterThan(1);

    // The QZ device card of the connected demo amplifier.
    await setTheme(page, 'dark');
    await page.locator('[data-card="qz-grand"] button').click();
    await page.waitForURL(/#\/qz\/app$/, { timeout: 20000 });
    await page.locator('.zuno-sidebar__item', { hasText: 'DEVICES' }).click();
    const card = page.getByTestId('qz-device-drawing');
    await card.waitFor();
    expect(await card.getAttribute('data-qz-model')).toBe('qz-grand');
    for (const theme of ['dark', 'light']) {
      await setTheme(page, theme);
      const { share, toward } = await coverage(page, card);
      expect(share, `device card in ${theme}`).toBeGreaterThan(0.01);
      expect(toward, `device card in ${theme}`).toBeGreaterThan(0.9);
    }
    // The slave card without a device shows the dashed placeholder with its label.
    await expect
      .poll(() => page.getByTestId('qz-device-placeholder').first().getAttribute('aria-label'))
      .toBe('No Slave');
    expect(errors).toEqual([]);
  }, 120000);
});
