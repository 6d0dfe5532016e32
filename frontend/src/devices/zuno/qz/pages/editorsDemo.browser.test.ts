/**
 * The QZ editors in Chromium on a demo amplifier: a test page opens the
 * simulated QZ Grand through the connection controller and mounts the QZ
 * routes; the test edits EQ, crossover, level, delay and phase, links a pair,
 * undoes and redoes, and reads the writes from the simulated amplifier's
 * request log.
 */
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { BrowserContext, Page } from 'playwright-core';
import { build, preview, type PreviewServer } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromiumProfile } from '@/testing';

const FRONTEND = resolve(dirname(fileURLToPath(import.meta.url)), '../../../../..');
const HARNESS = 'src/devices/zuno/qz/pages/testing/editorHarness.html';
const CMD_SET = 0x01;
const SET = { attenuation: 33, xover: 48, eq: 64, link: 78, phase: 80, delay: 81 } as const;

interface Request {
  cmdHi: number;
  cmdLo: number;
  payload: number[];
}

let outDir: string;
let server: PreviewServer;
let baseUrl: string;
let chromium: { context: BrowserContext; close(): Promise<void> };

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'zuno-qz-editors-'));
  await build({
    root: FRONTEND,
    logLevel: 'error',
    build: { outDir, emptyOutDir: true, rollupOptions: { input: resolve(FRONTEND, HARNESS) } },
  });
  server = await preview({
    root: FRONTEND,
    logLevel: 'error',
    build: { outDir },
    preview: { host: '127.0.0.1', port: 0, strictPort: false },
  });
  const address = server.httpServer.address();
  if (!address || typeof address === 'string') throw new Error('preview server has no port');
  baseUrl = `http://127.0.0.1:${address.port}/${HARNESS}`;
  chromium = await launchChromiumProfile({ viewport: { width: 1400, height: 1000 }, locale: 'en-US' });
}, 120000);

afterAll(async () => {
  await chromium?.close();
  await new Promise<void>((done) => (server ? server.httpServer.close(() => done()) : done()));
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

async function openHarness(language = 'en'): Promise<{ page: Page; errors: string[] }> {
  const page = await chromium.context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.addInitScript((lang) => {
    localStorage.setItem('zuno-language', lang);
  }, language);
  await page.goto(baseUrl);
  await page.waitForFunction(() => window.__qzHarness?.ready || window.__qzHarness?.error, undefined, {
    timeout: 30000,
  });
  expect(await page.evaluate(() => window.__qzHarness.error)).toBeNull();
  await page.locator('[data-page="qz-app"]').waitFor();
  await page.locator('.zuno-eqpanel').waitFor();
  return { page, errors };
}

const requests = (page: Page, code: number): Promise<number[][]> =>
  page.evaluate(
    ([hi, lo]) =>
      (window.__qzHarness.requests() as Request[])
        .filter((r) => r.cmdHi === hi && r.cmdLo === lo)
        .map((r) => r.payload),
    [CMD_SET, code] as const,
  );

/** Waits until the simulated amplifier has received a write of the code that passes the test. */
async function written(page: Page, code: number, test: (payload: number[]) => boolean): Promise<number[]> {
  for (let i = 0; i < 100; i++) {
    const hit = (await requests(page, code)).find((payload) => test(payload));
    if (hit) return hit;
    await page.waitForTimeout(50);
  }
  throw new Error(`no write ${code} that fits arrived; got ${JSON.stringify(await requests(page, code))}`);
}

/** An EQ write: [slot, mask lo, mask hi, band, freq lo, freq hi, gain lo, gain hi, q × 10, mode]. */
const eqGain = (p: number[]) => ((p[6] | (p[7] << 8)) << 16) >> 16;

describe('QZ editors on a demo amplifier in Chromium', () => {
  it('sends EQ drags, undo and redo, crossover, level, delay, phase and a pair link to the amplifier', async () => {
    const { page, errors } = await openHarness();
    await page.evaluate(() => window.__qzHarness.clearRequests());

    // Drag band 1 of output 1 upwards: the first press arms the fader, the next one drags.
    const fader = page.locator('.zuno-band[data-band="0"] [role="slider"]');
    const original = Number(await fader.getAttribute('aria-valuenow'));
    const box = (await fader.boundingBox())!;
    await fader.click({ position: { x: box.width / 2, y: box.height / 2 } });
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    for (let y = box.height / 2; y >= box.height * 0.25; y -= 4)
      await page.mouse.move(box.x + box.width / 2, box.y + y);
    await page.mouse.up();
    const start = eqGain(await written(page, SET.eq, () => true));
    const dragged = Number(await fader.getAttribute('aria-valuenow'));
    expect(dragged * 10).toBeGreaterThan(start + 50);
    await written(page, SET.eq, (p) => p[1] === 1 && p[3] === 0 && eqGain(p) === Math.round(dragged * 10));
    // The drag reached the amplifier in many throttled steps, not one write per pointer move.
    expect((await requests(page, SET.eq)).length).toBeGreaterThan(2);

    // Undo and redo through the keyboard on the panel.
    await page.locator('.zuno-eqpanel').focus();
    await page.keyboard.press('Control+z');
    await written(page, SET.eq, (p) => p[3] === 0 && eqGain(p) === Math.round(original * 10));
    expect(Number(await fader.getAttribute('aria-valuenow'))).toBe(original);
    await page.keyboard.press('Control+Shift+z');
    await written(page, SET.eq, (p) => p[3] === 0 && eqGain(p) === Math.round(dragged * 10));
    await page.getByRole('button', { name: 'History' }).click();
    expect(await page.locator('.zuno-history__row').count()).toBe(2);
    await page.keyboard.press('Escape');

    // High-pass of output 1 at 85 Hz as Linkwitz-Riley: [slot, mask lo, mask hi, direction, freq lo, freq hi, …].
    const hpf = page.locator('.zuno-xover[data-leg="hpf"]');
    await hpf.getByRole('combobox').selectOption('LinkwitzRiley');
    await hpf.getByRole('button', { name: 'High-pass filter frequency in Hz' }).click();
    await hpf.getByRole('textbox').fill('85');
    await page.keyboard.press('Enter');
    const xover = await written(page, SET.xover, (p) => (p[4] | (p[5] << 8)) === 85);
    expect(xover.slice(1, 4)).toEqual([1, 0, 1]);

    // Level down by one step, delay up by 0.5 ms, phase inverted.
    const ldp = page.locator('.zuno-ldp');
    await ldp.locator('[data-ldp-row="level"] [role="slider"]').focus();
    await page.keyboard.press('ArrowLeft');
    await written(page, SET.attenuation, (p) => p[1] !== 120);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Shift+ArrowRight');
    await written(page, SET.delay, (p) => ((p[1] << 8) | p[2]) === 48);
    await ldp.getByRole('button', { name: '0°' }).click();
    await written(page, SET.phase, (p) => p[1] === 1);

    // Link MID FL and MID FR, MID FL's EQ copied to MID FR.
    await page.getByRole('button', { name: 'Link' }).nth(1).click();
    await page.getByRole('button', { name: 'MID FL → MID FR' }).click();
    await written(page, SET.link, () => true);
    await page.locator('.zuno-chbar__pair.is-linked').waitFor();

    expect(errors).toEqual([]);
    await page.close();
  }, 90000);

  it('shows a band write the amplifier refused instead of taking it as done', async () => {
    const { page, errors } = await openHarness();
    await page.evaluate((code) => window.__qzHarness.refuse(code), SET.eq);
    await page.locator('.zuno-eqpanel').focus();
    await page.keyboard.press('Shift+ArrowUp');
    await page.locator('.zuno-eqpanel__notice', { hasText: 'Band 1 was not applied' }).waitFor({ timeout: 10000 });
    expect(await page.locator('.zuno-eqpanel__notice').textContent()).toMatch(/refused EQ band 1 of channel 1/);
    expect(errors).toEqual([]);
    await page.close();
  }, 60000);

  it('selects an output with F3 and edits a band on the generic EQ page', async () => {
    const { page, errors } = await openHarness();
    await page.evaluate(() => window.__qzHarness.clearRequests());
    await page.keyboard.press('F3');
    await page.locator('.zuno-chbar__chip.is-selected', { hasText: 'MID FL' }).waitFor();
    await page.goto(`${baseUrl}#/qz/eq`);
    await page.getByRole('tab', { name: 'Outputs' }).click();
    await page.getByRole('spinbutton', { name: 'Gain (dB) 1', exact: true }).fill('4');
    await written(page, SET.eq, (p) => p[1] === 1 && p[3] === 0 && eqGain(p) === 40);
    expect(await page.locator('.zuno-eqpage__plot .zuno-response-plot__curve').getAttribute('d')).toMatch(/^M0\.0,/);
    expect(errors).toEqual([]);
    await page.close();
  }, 60000);

  it('sets a delay aside and back in German, next to the SPL meter of the pair', async () => {
    const { page, errors } = await openHarness('de');
    const ldp = page.locator('.zuno-ldp');
    await ldp.locator('[data-ldp-row="delay"] [role="slider"]').focus();
    await page.keyboard.press('Shift+ArrowRight');
    await written(page, SET.delay, (p) => ((p[1] << 8) | p[2]) === 48);
    await page.evaluate(() => window.__qzHarness.clearRequests());
    await ldp.getByRole('button', { name: 'Verzögerung auf 0 setzen' }).click();
    await written(page, SET.delay, (p) => ((p[1] << 8) | p[2]) === 0);
    await page.getByText('Verzögerung auf 0 gesetzt, Wert gemerkt').waitFor();
    await page.locator('.zuno-chbar__aside').first().waitFor();
    await ldp.getByRole('button', { name: 'Verzögerung wiederherstellen' }).click();
    await written(page, SET.delay, (p) => ((p[1] << 8) | p[2]) === 48);
    expect(await page.locator('.zuno-chbar__aside').count()).toBe(0);
    await page.getByRole('region', { name: 'SPL — CH 1/2' }).waitFor();
    expect(errors).toEqual([]);
    await page.close();
  }, 60000);
});
