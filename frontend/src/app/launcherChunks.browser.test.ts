/**
 * The launcher's window loads the device families' light parts only: no
 * family's engine, session or service tools come with it. Opening a demo amplifier loads its family's whole
 * plugin; a device's pages then have every family's.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageInChromium, openEnglishPage } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1300, height: 800 }, locale: 'en-US' });

/** A text only each family's whole plugin holds (its hardware-test tool id, its session's own message). */
const HEAVY_MARKERS: Readonly<Record<string, string>> = {
  QZ: 'qz-hw-test',
  Dravo: 'dravo-hw-test',
  Morvik: 'morvik-hw-test',
  Quella: 'the connection does not carry a Quella link',
};

/**
 * The scripts the page asks for from now on, by address with their text
 * (fetched apart: a script the browser takes from its cache has no body).
 */
function loadedScripts(page: Page): Map<string, Promise<string>> {
  const scripts = new Map<string, Promise<string>>();
  page.on('request', (request) => {
    const url = request.url();
    if (url.endsWith('.js') && !scripts.has(url))
      scripts.set(
        url,
        fetch(url).then((r) => r.text()),
      );
  });
  return scripts;
}

async function familiesIn(scripts: Map<string, Promise<string>>): Promise<string[]> {
  const texts = await Promise.all(scripts.values());
  expect(texts.every((text) => text.length > 0)).toBe(true);
  return Object.entries(HEAVY_MARKERS)
    .filter(([, marker]) => texts.some((text) => text.includes(marker)))
    .map(([family]) => family);
}

describe('the launcher and the device families', () => {
  it('loads no family’s whole plugin until a device opens', async () => {
    const page = await rig.chromium.context.newPage();
    const scripts = loadedScripts(page);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    const launcher = page;
    await launcher.goto(rig.served.baseUrl);
    await launcher.evaluate(() => {
      localStorage.clear();
      localStorage.setItem('zuno-language', 'en');
    });
    scripts.clear();
    await launcher.reload();
    await launcher.locator('[data-page="launcher"]').waitFor({ timeout: 30000 });
    await launcher.waitForLoadState('networkidle');
    expect(scripts.size, 'the launcher loaded its scripts').toBeGreaterThan(0);
    expect(await familiesIn(scripts)).toEqual([]);

    // The demo page lists every family's cards from the light parts alone.
    await launcher.getByRole('button', { name: 'Demo', exact: true }).click();
    await launcher.locator('[data-page="demo"]').waitFor();
    expect(await launcher.locator('[data-card="morvik-s2"]').count()).toBe(1);
    await launcher.waitForLoadState('networkidle');
    expect(await familiesIn(scripts)).toEqual([]);

    await launcher.locator('[data-card="qz-grand"] button').click();
    await launcher.locator('[data-page="qz-app"]').waitFor({ timeout: 30000 });
    expect(await familiesIn(scripts)).toContain('QZ');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('shows a device’s pages with every family’s whole plugin loaded', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.locator('[data-page="demo"]').waitFor({ timeout: 30000 });
    const scripts = loadedScripts(page);
    await page.locator('[data-card="morvik-s2"] button').click();
    await page.waitForURL(/#\/morvik\//, { timeout: 30000 });
    await page.waitForLoadState('networkidle');
    expect(await familiesIn(scripts)).toEqual(Object.keys(HEAVY_MARKERS));
    expect(errors).toEqual([]);
    await page.close();
  });
});
