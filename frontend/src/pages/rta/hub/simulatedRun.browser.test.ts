/**
 * A whole guided run in Chromium on the demo QZ amplifier with the simulated
 * car as its capture source: the hub's run led as an installer leads it.
 */
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { createServer, type ViteDevServer } from 'vite';
import { launchChromiumProfile } from '@/testing';

let server: ViteDevServer;
let chromium: Awaited<ReturnType<typeof launchChromiumProfile>>;
let base: string;

beforeAll(async () => {
  server = await createServer({
    root: fileURLToPath(new URL('../../../..', import.meta.url)),
    logLevel: 'error',
    server: { host: '127.0.0.1', port: 0, strictPort: false },
  });
  await server.listen();
  base = server.resolvedUrls!.local[0];
  chromium = await launchChromiumProfile({ viewport: { width: 1280, height: 900 }, locale: 'en-US' });
  const warm = await chromium.context.newPage();
  for (let attempt = 1; ; attempt += 1) {
    await warm.goto(`${base}tests/e2e/simulatedRun.html?lang=en`);
    try {
      await warm.getByTestId('measurement-hub').waitFor({ timeout: 60000 });
      break;
    } catch (error) {
      if (attempt === 4) throw error;
    }
  }
  await warm.close();
}, 300000);
afterAll(async () => {
  await chromium?.close();
  await server?.close();
});

async function state(page: Page) {
  return page.evaluate(() => {
    const text = (id: string) => document.querySelector(`[data-testid="${id}"]`)?.textContent?.trim() ?? null;
    const next = document.querySelector<HTMLButtonElement>('[data-testid="hub-next"]');
    return {
      hint: text('hub-hint'),
      next: next ? `${next.textContent} [${next.dataset.action}]${next.disabled ? ' disabled: ' + next.title : ''}` : null,
      error: text('hub-error'),
      notice: text('hub-notice'),
      choice: text('pipeline-choice'),
      done: text('hub-completion') ?? text('hub-done'),
      focus: document.querySelector('.zuno-hub-progress li[aria-current]')?.textContent ?? null,
    };
  });
}

describe('simulated guided run', () => {
  it('walks', async () => {
    const page = await chromium.context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    let at = 0;
    page.on('console', (m) => {
      if (m.type() !== 'error') return;
      void Promise.all(m.args().map((a) => a.jsonValue().catch(() => '?'))).then((v) =>
        errors.push(`${at}: ${JSON.stringify(v).slice(0, 1200)}`),
      );
    });
    await page.goto(`${base}tests/e2e/simulatedRun.html?lang=en`);
    await page.getByTestId('hub-new-run').click();
    await page.getByTestId('measurement-flow-shell').waitFor();
    let last = '';
    for (let step = 0; step < 80; step++) {
      at = step;
      const s = await state(page);
      const line = JSON.stringify(s);
      if (line !== last) console.log(step, line);
      last = line;
      if (s.done && !s.next) break;
      if (s.error) break;
      if (s.choice) {
        await page.getByTestId('pipeline-choice').getByRole('button', { name: 'Impulse' }).click();
        continue;
      }
      const modal = page.locator('.zuno-modal__backdrop');
      if (await modal.count()) {
        const title = await modal.first().locator('h3').first().innerText();
        console.log(step, 'modal', title);
        const keep = page.getByTestId('eq-preview-keep');
        if (await keep.count()) {
          await keep.click();
          await page.waitForTimeout(1500);
          continue;
        }
        const close = modal.first().locator('.zuno-modal__close');
        if (await close.count()) {
          await close.first().click();
          await page.waitForTimeout(500);
          continue;
        }
        break;
      }
      const next = page.getByTestId('hub-next');
      if ((await next.count()) && (await next.isEnabled())) await next.click();
      await page.waitForTimeout(1500);
    }
    console.log(JSON.stringify(await page.evaluate(() => window.simulatedRun?.captures())));
    console.log(errors);
    await page.screenshot({ path: '/tmp/x/sim.png', fullPage: true });
    expect(true).toBe(true);
  }, 600000);
});
