/**
 * What a user meets past the first pages, in the built application: the
 * firmware tool asks which kind of device it is for, a demo amplifier's
 * firmware page says why nothing can be flashed, the Quella response chart is
 * drawn on the dark theme with its level axis, the Dravo's 60 EQ bands stay
 * legible and its graph shows the phase on a log axis on request, the Morvik
 * analyser plays the simulated amplifier on a dB axis, in German.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openEnglishPage, builtPageInChromium } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1600, height: 1000 }, locale: 'en-US' });

async function inGerman(page: Page, route: string) {
  await page.evaluate(() => localStorage.setItem('zuno-language', 'de'));
  await page.goto(`${rig.served.baseUrl}#${route}`);
  await page.reload();
}

describe('firmware pages', () => {
  it('the launcher Update asks which kind of device, in English and German, and opens that family’s page', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/');
    await page.getByRole('button', { name: 'Update', exact: true }).click();
    const choice = page.getByRole('group', { name: 'WHICH DEVICE?' });
    await choice.waitFor({ timeout: 20000 });
    expect(await choice.locator('button[data-family]').allInnerTexts()).toEqual(['ZUNO QZ', 'ZUNO Morvik']);

    await choice.locator('button[data-family="morvik"]').click();
    await page.locator('.zuno-fw-page').waitFor();
    expect(page.url()).toMatch(/#\/update\?family=morvik$/);
    expect(await page.locator('.zuno-fw-page h1').innerText()).not.toBe('UPDATE');

    await page.goBack();
    await page.getByRole('group', { name: 'WHICH DEVICE?' }).locator('button[data-family="qz"]').click();
    await page.getByRole('button', { name: 'SELECT FILE' }).waitFor();

    await inGerman(page, '/update');
    const german = page.getByRole('group', { name: 'WELCHES GERÄT?' });
    await german.waitFor({ timeout: 20000 });
    expect(await german.innerText()).toContain('Wählen Sie die Art des Geräts');
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);

  it('a QZ demo session’s FIRMWARE page says the demo has no firmware instead of “No DSP found”', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.locator('[data-card="qz-grand"] button').click();
    await page.waitForURL(/#\/qz\/app$/, { timeout: 20000 });
    await page.locator('.zuno-sidebar__item', { hasText: 'FIRMWARE' }).first().click();
    const line = page.locator('.zuno-fw-page__device');
    await line.waitFor({ timeout: 20000 });
    await expect.poll(() => line.innerText()).toContain('demo amplifier is simulated');
    expect(await line.innerText()).not.toContain('No DSP found');
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);
});

describe('family pages', () => {
  it('Quella: the response curve is a visible line on the dark theme, with a dB axis', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.evaluate(() => localStorage.setItem('zuno.guiDev', '1'));
    await page.reload();
    await page.locator('[data-card="quella-a7"] button').click();
    await page.waitForURL(/#\/quella\/app$/, { timeout: 30000 });
    const chart = page.locator('.zuno-quella__chart svg');
    await chart.waitFor({ timeout: 30000 });
    const look = await chart.evaluate((svg) => {
      const curve = getComputedStyle(svg.querySelector('.zuno-eqpage__curve')!);
      const label = svg.querySelector('.zuno-eqpage__gridlabel');
      return {
        fill: curve.fill,
        stroke: curve.stroke,
        labelFill: label ? getComputedStyle(label).fill : null,
        background: getComputedStyle(svg).backgroundColor,
        levels: Array.from(svg.querySelectorAll('.zuno-eqpage__gridlabel.is-level'), (t) => t.textContent),
      };
    });
    expect(look.fill).toBe('none');
    expect(look.stroke).not.toMatch(/^(none|rgb\(0, 0, 0\))$/);
    expect(look.labelFill).not.toBe('rgb(0, 0, 0)');
    expect(look.stroke).not.toBe(look.background);
    expect(look.levels).toEqual(['-18 dB', '-12 dB', '-6 dB', '0 dB', '+6 dB']);
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);

  it('Dravo: the 60 EQ band strips keep their width and scroll instead of overlapping', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.evaluate(() => localStorage.setItem('zuno.guiDev', '1'));
    await page.reload();
    await page.locator('[data-card="volak6"] button').click();
    await page.waitForURL(/#\/dravo\/app$/, { timeout: 30000 });
    const strips = page.locator('.zuno-eqpanel__strips');
    await strips.waitFor({ timeout: 30000 });
    const widths = await strips.evaluate((row) =>
      Array.from(row.querySelectorAll<HTMLElement>('.zuno-band'), (b) => b.getBoundingClientRect().width),
    );
    expect(widths.length).toBe(60);
    expect(Math.min(...widths)).toBeGreaterThanOrEqual(40);
    expect(await strips.evaluate((row) => row.scrollWidth > row.clientWidth)).toBe(true);
    // The response graph: magnitude on a linear axis first, the phase and a log axis on request.
    const plot = page.locator('.zuno-dravo-plot').first();
    expect(await plot.getAttribute('data-scale')).toBe('lin');
    await page.getByRole('button', { name: 'PHASE', exact: true }).first().click();
    await page.getByRole('button', { name: 'LOG', exact: true }).first().click();
    expect(await plot.getAttribute('data-scale')).toBe('log');
    expect(await plot.locator('.zuno-dravo-plot__phase').count()).toBeGreaterThan(0);
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);

  it('Morvik: the analyser plays the simulated amplifier’s microphone on a dB axis, in German', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await inGerman(page, '/demo');
    await page.locator('[data-card="morvik-s2"] button').click();
    await page.waitForURL(/#\/morvik\/app$/, { timeout: 30000 });
    await page.getByRole('button', { name: 'RTA', exact: true }).first().click();
    const levels = page.getByLabel('Pegel in dB');
    await levels.waitFor({ timeout: 30000 });
    expect(await levels.locator('span').allTextContents()).toEqual(['+60', '+30', '0', '-30', '-60', 'dB']);
    await page.getByRole('button', { name: 'Start', exact: true }).click();
    await page.waitForFunction(
      () =>
        Array.from(document.querySelectorAll('.zuno-morvik-rta-bars rect'), (r) =>
          Number(r.getAttribute('height')),
        ).some((h) => h > 50),
      undefined,
      { timeout: 10000 },
    );
    expect(await page.locator('.zuno-morvik-rta-silent').count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);
});
