/**
 * The setup wizard in the built application on the demo amplifier: opened by
 * an empty preset memory without a question, walked to a written
 * configuration that reads back on the app page; closed and cancelled inside
 * its own frame; and on the master of the demo chain in German.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageInChromium, openEnglishPage } from '@/testing';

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
/** The general mute as the volume panel under the wizard shows it. */
const generalMute = (page: Page) =>
  page
    .locator('.zuno-volume__mute')
    .first()
    .evaluate((el) => el.classList.contains('is-active'));
const next = (page: Page) => page.locator('.zuno-wizard [data-action="next"]').click();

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
      'CALIBRATION',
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
    // The input calibration follows the layout; SKIP leaves the sensitivities as they are.
    await step(page, 'sensitivity');
    expect(await page.locator('.zuno-wizard__progress li').allTextContents()).toEqual([
      'START',
      'INPUT',
      'ANALOG',
      'LAYOUT',
      'CALIBRATION',
      'ROUTING',
      'DONE',
    ]);
    await page.locator('[data-testid="inputcal-choose-skip"]').click();
    await step(page, 'routing');
    await next(page);
    await step(page, 'done');
    expect(await page.locator('[data-summary="speakers"] li').count()).toBe(8);
    // FINISH replaces the navigation bar at once; a click that retries on the vanished button would wait in vain.
    const finish = page.locator('.zuno-wizard').getByRole('button', { name: 'FINISH', exact: true });
    await finish.waitFor();
    await finish.evaluate((button: HTMLButtonElement) => button.click());
    await page.locator('.zuno-wizard').waitFor({ state: 'detached', timeout: 30000 });
    // The memory is used now, and the output page shows the written speakers.
    await expect
      .poll(() => page.locator('.zuno-mem__slot', { hasText: slotName ?? '' }).getAttribute('class'))
      .not.toContain('is-empty');
    const chips = (await page.locator('.zuno-chbar__chip').allTextContents()).join(' | ');
    for (const label of ['TW FL', 'WO FR', 'COAX RL', 'SUB REAR']) expect(chips).toContain(label);
    // The output analyzer lists the written outputs.
    await page.getByRole('tab', { name: 'ANALYZER' }).click();
    const options = await page.getByTestId('rta-channel').locator('option').allTextContents();
    expect(options.length).toBeGreaterThan(1);
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);

  it('places speakers by drag and drop, and every way out restores the amplifier', async () => {
    const { page, errors } = await demo('qz-grand');
    await page.locator('.zuno-sidebar__item', { hasText: 'WIZARD' }).click();
    // A configured memory asks first: EDIT or NEW.
    await page.locator('[data-card="mode-new"]').click();
    await step(page, 'start');
    expect(await generalMute(page)).toBe(true);
    await next(page);
    await page.locator('[data-card="input-digital"]').click();
    await next(page);
    await step(page, 'layout');
    await page.locator('[data-card="layout-custom"]').click();
    await step(page, 'speakers');
    await page.locator('[data-speaker="Woofer"]').dragTo(page.locator('[data-zone="FrontLeft"]'));
    await expect.poll(() => page.locator('[data-wizard-channel="0"]').getAttribute('data-type')).toBe('WooferFL');
    expect(await page.locator('[data-wizard-channel="1"]').getAttribute('data-type')).toBe('WooferFR');
    await page.locator('[data-speaker="Sub"]').dragTo(page.locator('[data-zone="Sub"]'));
    await expect.poll(() => page.locator('[data-wizard-channel="2"]').getAttribute('data-type')).toBe('SubRear');
    // A woofer dropped on the subwoofer zone is refused.
    await page.locator('[data-speaker="Woofer"]').dragTo(page.locator('[data-zone="Sub"]'));
    expect(await page.locator('[data-wizard-channel="3"]').getAttribute('data-type')).toBe('NotConnected');
    // BACK returns to the layouts, NEXT comes back with the speakers kept.
    await page.locator('.zuno-wizard').getByRole('button', { name: 'BACK', exact: true }).click();
    await step(page, 'layout');
    await page.locator('[data-card="layout-custom"]').click();
    await step(page, 'speakers');
    expect(await page.locator('[data-wizard-channel="0"]').getAttribute('data-type')).toBe('WooferFL');
    // Close, and a second close right after: the wizard ends once, the outputs come back.
    const close = page.locator('.zuno-wizard').getByRole('button', { name: 'Close the wizard', exact: true });
    await close.click();
    await close.click({ timeout: 500 }).catch(() => undefined);
    await page.locator('.zuno-wizard').waitFor({ state: 'detached' });
    expect(await page.locator('[data-qz-page]').getAttribute('data-qz-page')).toBe('output');
    await expect.poll(() => generalMute(page)).toBe(false);
    // Nothing was written: the wizard's slot is as before and the editors are usable (outputs not held).
    await page.locator('.zuno-sidebar__item', { hasText: 'INPUT' }).click();
    await expect.poll(() => page.locator('[data-qz-page]').getAttribute('data-qz-page')).toBe('input');
    // Cancel at each step: open, walk one step further each time, close.
    for (const depth of [0, 1, 2, 3, 4]) {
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
        await step(page, 'sensitivity');
      }
      if (depth >= 4) {
        // Manual levels lead on to the input EQ step: without the desktop application's audio capture
        // START is disabled with its reason, and SKIP goes on to the input time step, which needs a
        // measurement or SKIP to go on.
        await page.locator('[data-testid="inputcal-choose-manual"]').click();
        await next(page);
        await step(page, 'linearization');
        expect(await page.locator('[data-testid="wizard-input-eq-measure"]').isDisabled()).toBe(true);
        await page.getByText('The input EQ measurement needs the audio capture of the desktop application.').waitFor();
        expect(await page.locator('.zuno-wizard [data-action="next"]').isDisabled()).toBe(true);
        await page.locator('[data-testid="wizard-input-eq-skip"]').click();
        await step(page, 'delay');
        expect(await page.locator('[data-testid="wizard-input-delay-measure"]').textContent()).toBe(
          'MEASURE INPUT TIME',
        );
        expect(await page.locator('.zuno-wizard [data-action="next"]').isDisabled()).toBe(true);
      }
      expect(await generalMute(page)).toBe(true);
      const closeHere = page.locator('.zuno-wizard').getByRole('button', { name: 'Close the wizard', exact: true });
      await closeHere.click();
      // At the input time step a second close follows at once.
      if (depth >= 4) await closeHere.click({ timeout: 500 }).catch(() => undefined);
      await page.locator('.zuno-wizard').waitFor({ state: 'detached' });
      await expect.poll(() => generalMute(page)).toBe(false);
      await page.locator('.zuno-sidebar__item', { hasText: 'INPUT' }).click();
      await expect.poll(() => page.locator('[data-qz-page]').getAttribute('data-qz-page')).toBe('input');
    }
    expect(errors).toEqual([]);
    await page.close();
  }, 150000);

  it('runs on the master of the demo chain in German and leaves it as it was', async () => {
    const { page, errors } = await demo('qz-a2b-grand-compact', 'de');
    await page.locator('.zuno-sidebar__item', { hasText: 'ASSISTENT' }).click();
    await page.locator('.zuno-wizard').waitFor();
    expect(await page.locator('.zuno-wizard__titlebar h2').textContent()).toContain('PRESET');
    await page.locator('[data-card="mode-edit"]').click();
    await step(page, 'start');
    const text = await page.locator('.zuno-wizard').innerText();
    for (const german of ['GERÄTEINFO', 'A2B-ROLLE', 'AKTUELL', 'Der Verstärker behält seine A2B-Rolle.'])
      expect(text).toContain(german);
    expect(await page.locator('[data-card="role-master"]').getAttribute('aria-pressed')).toBe('true');
    // Choosing another role asks first; KEEP leaves the role as it is.
    await page.locator('[data-card="role-standalone"]').click();
    await page.getByText('A2B-Rolle ändern?').waitFor();
    await page.getByRole('button', { name: 'MASTER BEHALTEN' }).first().click();
    expect(await page.locator('[data-card="role-master"]').getAttribute('aria-pressed')).toBe('true');
    await next(page);
    await step(page, 'inputType');
    expect(await page.locator('.zuno-wizard').innerText()).toContain('BEIDES');
    await page.locator('[data-card="input-both"]').click();
    await next(page);
    await step(page, 'analogConfig');
    await page.locator('.zuno-wizard').getByRole('button', { name: 'ZURÜCK', exact: true }).click();
    await step(page, 'inputType');
    // On to the input time step in German: without the desktop application's audio capture the
    // measurement says so, and the amplifier keeps its input delays and stays muted.
    await page.locator('[data-card="input-analog"]').click();
    await next(page);
    await step(page, 'analogConfig');
    await page.locator('[data-card="path-cable"]').click();
    await page.locator('[data-card="tree-HXCISO"]').click();
    await step(page, 'sensitivity');
    await page.locator('[data-testid="inputcal-choose-manual"]').click();
    await next(page);
    await step(page, 'linearization');
    expect(await page.locator('[data-testid="wizard-input-eq-measure"]').textContent()).toBe('MESSUNG STARTEN');
    expect(await page.locator('[data-testid="wizard-input-eq-measure"]').isDisabled()).toBe(true);
    await page.getByText('Die Eingangs-EQ-Messung braucht die Audioaufnahme der Desktop-Anwendung.').waitFor();
    await page.locator('[data-testid="wizard-input-eq-skip"]').click();
    await step(page, 'delay');
    expect(await page.locator('.zuno-wizard__progress li').allTextContents()).toContain('KALIBRIERUNG');
    const measure = page.locator('[data-testid="wizard-input-delay-measure"]');
    expect(await measure.textContent()).toBe('EINGANGSZEIT MESSEN');
    await measure.click();
    await page.getByRole('alert').filter({ hasText: 'Audioaufnahme der Desktop-Anwendung' }).waitFor();
    expect(await page.locator('.zuno-wizard [data-action="next"]').isDisabled()).toBe(true);
    expect(await generalMute(page)).toBe(true);
    // SKIP goes on to the routing; BACK returns to the step, and closing there unmutes.
    await page.locator('[data-testid="wizard-input-delay-skip"]').click();
    await step(page, 'routing');
    await page.locator('.zuno-wizard').getByRole('button', { name: 'ZURÜCK', exact: true }).click();
    await step(page, 'delay');
    expect(await page.locator('[data-testid="wizard-input-delay-skip"]').textContent()).toBe(
      'EINGANGSZEIT ÜBERSPRINGEN',
    );
    await page.locator('.zuno-wizard').getByRole('button', { name: 'Assistent schließen', exact: true }).click();
    await page.locator('.zuno-wizard').waitFor({ state: 'detached' });
    expect(await page.locator('[data-qz-page]').getAttribute('data-qz-page')).toBe('output');
    await expect.poll(() => generalMute(page)).toBe(false);
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);
});
