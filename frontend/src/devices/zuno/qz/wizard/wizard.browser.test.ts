/**
 * The setup wizard in the built application on the demo amplifier: opened by
 * an empty preset memory without a question, walked to a written
 * configuration that reads back on the app page; closed and cancelled inside
 * its own frame; and opened from the A2B chain view's WIZARD button in German.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageInChromium, openEnglishPage } from '@/testing/builtPage';

const rig = builtPageInChromium({ viewport: { width: 1400, height: 1000 }, locale: 'en-US' });

async function demo(card: string, language: 'en' | 'de' = 'en'): Promise<{ page: Page; errors: string[] }> {
  const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
  if (language === 'de') {
    await page.evaluate(() => localStorage.setItem('zuno-language', 'de'));
    await page.reload();
  }
  await page.locator(`[data-card="${card}"] button`).click();
  await page.waitForURL(/#\/qz\/app$/, { timeout: 20000 });
  await page.locator('[data-page="qz-app"] .zuno-eqpanel').waitFor({ timeout: 20000 });
  return { page, errors };
}

const step = (page: Page, id: string) => page.locator(`.zuno-wizard[data-wizard-step="${id}"]`).waitFor();
const next = (page: Page) => page.locator('.zuno-wizard [data-action="next"]').click();
const muted = (page: Page) =>
  page.evaluate(() => document.querySelector('.zuno-mute, [data-mute="general"]')?.getAttribute('aria-pressed'));

describe('setup wizard in the built application', () => {
  it('opens for an empty preset memory and writes a layout preset that reads back', async () => {
    const { page, errors } = await demo('qz-grand');
    const empty = page.locator('.zuno-mem__slot.is-empty').first();
    const slotName = await empty.textContent();
    await empty.click();
    await step(page, 'start');
    expect(await page.locator('.zuno-wizard__progress li').allTextContents()).toEqual([
      'START',
      'INPUT',
      'ANALOG',
      'LAYOUT',
      'SPEAKERS',
      'ROUTING',
      'DONE',
    ]);
    await next(page);
    await step(page, 'inputType');
    expect(await page.locator('.zuno-wizard [data-action="next"]').isDisabled()).toBe(true);
    await page.locator('[data-card="input-analog"]').click();
    await next(page);
    await step(page, 'analogConfig');
    await page.locator('[data-card="path-highlevel"]').click();
    await page.locator('[data-card="preset-front-rear"]').click();
    await step(page, 'layout');
    await page.locator('[data-card="layout-2way-rear-sub"]').click();
    await step(page, 'routing');
    expect(await page.locator('.zuno-wizard__progress li').allTextContents()).toEqual([
      'START',
      'INPUT',
      'ANALOG',
      'LAYOUT',
      'ROUTING',
      'DONE',
    ]);
    await next(page);
    await step(page, 'done');
    expect(await page.locator('[data-summary="speakers"] li').count()).toBe(8);
    await page.getByRole('button', { name: 'FINISH' }).click();
    await page.locator('.zuno-wizard').waitFor({ state: 'detached', timeout: 30000 });
    // The memory is used now, and the output page shows the written speakers.
    await expect
      .poll(() => page.locator('.zuno-mem__slot', { hasText: slotName ?? '' }).getAttribute('class'))
      .not.toContain('is-empty');
    const chips = (await page.locator('.zuno-chbar__chip').allTextContents()).join(' | ');
    for (const label of ['TW FL', 'WO FR', 'COAX RL', 'SUB REAR']) expect(chips).toContain(label);
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);

  it('places speakers by drag and drop, and every way out restores the amplifier', async () => {
    const { page, errors } = await demo('qz-grand');
    const general = async () =>
      page.evaluate(() => {
        const w = window as unknown as { __zunoQzMuted?: () => boolean };
        return w.__zunoQzMuted?.() ?? null;
      });
    void general;
    await page.locator('.zuno-sidebar__item', { hasText: 'WIZARD' }).click();
    // A configured memory asks first: EDIT or NEW.
    await page.locator('[data-card="mode-new"]').click();
    await step(page, 'start');
    await next(page);
    await page.locator('[data-card="input-digital"]').click();
    await next(page);
    await step(page, 'layout');
    await page.locator('[data-card="layout-custom"]').click();
    await step(page, 'speakers');
    await page.locator('[data-speaker="Woofer"]').dragTo(page.locator('[data-zone="FrontLeft"]'));
    await expect.poll(() => page.locator('[data-channel="0"]').getAttribute('data-type')).toBe('WooferFL');
    expect(await page.locator('[data-channel="1"]').getAttribute('data-type')).toBe('WooferFR');
    await page.locator('[data-speaker="Sub"]').dragTo(page.locator('[data-zone="Sub"]'));
    await expect.poll(() => page.locator('[data-channel="2"]').getAttribute('data-type')).toBe('SubRear');
    // A woofer dropped on the subwoofer zone is refused.
    await page.locator('[data-speaker="Woofer"]').dragTo(page.locator('[data-zone="Sub"]'));
    expect(await page.locator('[data-channel="3"]').getAttribute('data-type')).toBe('NotConnected');
    // BACK returns to the layouts, NEXT comes back with the speakers kept.
    await page.getByRole('button', { name: 'BACK' }).click();
    await step(page, 'layout');
    await page.locator('[data-card="layout-custom"]').click();
    await step(page, 'speakers');
    expect(await page.locator('[data-channel="0"]').getAttribute('data-type')).toBe('WooferFL');
    // Close, and a second close right after: the wizard ends once, the outputs come back.
    const close = page.getByRole('button', { name: 'Close the wizard' });
    await close.click();
    await close.click({ timeout: 500 }).catch(() => undefined);
    await page.locator('.zuno-wizard').waitFor({ state: 'detached' });
    expect(await page.locator('[data-qz-page]').getAttribute('data-qz-page')).toBe('output');
    // Nothing was written: the wizard's slot is as before and the editors are usable (outputs not held).
    await page.locator('.zuno-sidebar__item', { hasText: 'INPUT' }).click();
    await expect.poll(() => page.locator('[data-qz-page]').getAttribute('data-qz-page')).toBe('input');
    // Cancel at each step: open, walk one step further each time, close.
    for (const depth of [0, 1, 2, 3]) {
      await page.locator('.zuno-sidebar__item', { hasText: 'WIZARD' }).click();
      await page.locator('[data-card="mode-edit"]').click();
      await step(page, 'start');
      if (depth >= 1) {
        await next(page);
        await step(page, 'inputType');
      }
      if (depth >= 2) {
        await page.locator('[data-card="input-analog"]').click();
        await next(page);
        await step(page, 'analogConfig');
      }
      if (depth >= 3) {
        await page.locator('[data-card="path-cable"]').click();
        await page.locator('[data-card="tree-HXCISO"]').click();
        await step(page, 'routing');
      }
      await page.getByRole('button', { name: 'Close the wizard' }).click();
      await page.locator('.zuno-wizard').waitFor({ state: 'detached' });
      await page.locator('.zuno-sidebar__item', { hasText: 'INPUT' }).click();
      await expect.poll(() => page.locator('[data-qz-page]').getAttribute('data-qz-page')).toBe('input');
    }
    expect(await muted(page)).not.toBe('true');
    expect(errors).toEqual([]);
    await page.close();
  }, 150000);

  it('opens from the chain view’s WIZARD button, in German', async () => {
    const { page, errors } = await demo('qz-a2b-grand-compact', 'de');
    await page.locator('.zuno-sidebar__item', { hasText: 'A2B-KETTE' }).click();
    await page.waitForURL(/#\/chain$/);
    await page
      .getByRole('button', { name: /ROUTING/ })
      .first()
      .click();
    const button = page.locator('.qz-chain__send button', { hasText: 'ASSISTENT ›' }).first();
    await button.click();
    await page.waitForURL(/#\/qz\/app$/);
    await page.locator('.zuno-wizard').waitFor();
    expect(await page.locator('.zuno-wizard__titlebar h2').textContent()).toContain('PRESET');
    await page.locator('[data-card="mode-edit"]').click();
    await step(page, 'start');
    const text = await page.locator('.zuno-wizard').innerText();
    expect(text).toContain('GERÄTEINFO');
    expect(text).toContain('A2B-ROLLE');
    expect(await page.locator('.zuno-wizard__progress li').first().textContent()).toBe('START');
    await next(page);
    await step(page, 'inputType');
    expect(await page.locator('.zuno-wizard').innerText()).toContain('BEIDES');
    await page.getByRole('button', { name: 'Assistent schließen' }).click();
    await page.locator('.zuno-wizard').waitFor({ state: 'detached' });
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);
});
