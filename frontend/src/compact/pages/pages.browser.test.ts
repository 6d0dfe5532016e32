/**
 * The compact pages in the built front end, in Chromium at a phone's size with
 * a touch screen, on the demo QZ Grand: input level and mute, an EQ band
 * dragged by finger, output level and delay, a preset saved into another slot
 * and loaded back, and the amplifier's RTA; then the same in German with
 * German number formats.
 */
import type { CDPSession } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageInChromium } from '@/testing';
import { goTo as go, openCompactDemo, tapUntil } from './compactWalk.testutil';

const rig = builtPageInChromium({
  viewport: { width: 390, height: 844 },
  locale: 'en-US',
  hasTouch: true,
  isMobile: true,
});
/** Redraws after a tap can take seconds while the whole suite runs. */
const POLL = { timeout: 10000 };

/** A finger drag through Chromium's touch input (pointer events of type touch). */
async function fingerDrag(cdp: CDPSession, from: { x: number; y: number }, dy: number) {
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: from.x, y: from.y }] });
  for (let i = 1; i <= 8; i++)
    await cdp.send('Input.dispatchTouchEvent', {
      type: 'touchMove',
      touchPoints: [{ x: from.x, y: from.y + (dy * i) / 8 }],
    });
  return async () => cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}

describe('compact pages on the demo QZ at 390 × 844 with touch', () => {
  it('input, EQ drag, output, presets save and load, RTA', async () => {
    const { page, errors } = await openCompactDemo(rig, 'en');
    try {
      // Input: level by entry, mute, and the overview reads the new level back.
      await go(page, '/input-tuning');
      await page.getByRole('heading', { name: 'INPUT TUNING' }).waitFor({ timeout: 15000 });
      const panel = page.locator('.level-panel');
      await panel.locator('.entry-button').click();
      const field = page.locator('.entry-field input');
      await field.fill('-3.5');
      await field.press('Enter');
      await expect.poll(() => panel.locator('.level-value').textContent(), { timeout: 10000 }).toBe('-3.5 dB');
      await panel.getByRole('button', { name: 'MUTE', exact: true }).click();
      await panel.getByRole('button', { name: 'MUTE ON' }).waitFor({ timeout: 10000 });
      await panel.getByRole('button', { name: 'MUTE ON' }).click();
      await panel.getByRole('button', { name: 'MUTE', exact: true }).waitFor({ timeout: 10000 });
      expect(await page.locator('.input-row.is-selected .row-value').textContent()).toBe('-3.5 dB');

      // EQ: a finger drags band 1 upwards; the magnifier shows while dragging; the value sticks in 0.1 dB.
      await page.getByRole('tab', { name: 'EQ' }).click();
      const knob = page.locator('.fader-col[data-band="1"] .fader-knob');
      await knob.waitFor({ timeout: 15000 });
      await knob.evaluate((e) => e.scrollIntoView({ block: 'center' }));
      // The page's head folds away on scrolling down: measure once the knob stands still. A finger
      // that lands beside the knob on a loaded machine (the head still moving) drags nothing and
      // shows no magnifier; it is lifted and set down again on the knob's new place.
      const cdp = await page.context().newCDPSession(page);
      for (let attempt = 1; ; attempt++) {
        let box = (await knob.boundingBox())!;
        await expect
          .poll(async () => {
            const now = (await knob.boundingBox())!;
            const still = now.y === box.y;
            box = now;
            return still;
          })
          .toBe(true);
        const release = await fingerDrag(cdp, { x: box.x + box.width / 2, y: box.y + box.height / 2 }, -60);
        const shown = await page
          .locator('.fader-magnifier')
          .waitFor({ timeout: 4000 })
          .then(() => true)
          .catch(() => false);
        await release();
        if (shown) break;
        expect(await page.locator('.fader-col[data-band="1"] .fader-value').textContent()).toBe('0.0');
        if (attempt === 3) throw new Error('the finger never took the band 1 knob');
      }
      await expect.poll(() => page.locator('.fader-magnifier').count(), POLL).toBe(0);
      const dragged = Number(await page.locator('.fader-col[data-band="1"] .fader-value').textContent());
      expect(dragged).toBeGreaterThan(1);
      expect(Math.round(dragged * 10) / 10).toBe(dragged);
      expect(await page.locator('.band-pill').first().locator('.band-gain').textContent()).toBe(
        `+${dragged.toFixed(1)}`,
      );
      // Undo brings the band back.
      await page.getByRole('button', { name: /^Undo/ }).click();
      await expect.poll(() => page.locator('.fader-col[data-band="1"] .fader-value').textContent(), POLL).toBe('0.0');

      // CH VIEW draws another input's EQ over this one.
      const eqChip = page.getByRole('group', { name: 'CH VIEW' }).getByRole('button').first();
      await eqChip.tap();
      await expect.poll(() => page.locator('.eq-graph path.ch-overlay').count(), POLL).toBe(1);
      await eqChip.tap();
      await expect.poll(() => page.locator('.eq-graph path.ch-overlay').count(), POLL).toBe(0);

      // A linear frequency axis moves the band handles.
      const handleLeft = () =>
        page
          .locator('.eq-handle')
          .nth(1)
          .evaluate((e) => (e as HTMLElement).style.left);
      const logLeft = await handleLeft();
      // A tap that lands while the page still redraws after the undo can be
      // lost on a loaded machine; the scale buttons are choices, so tap again.
      await tapUntil(page.getByRole('button', { name: 'LIN', exact: true }), () =>
        expect.poll(handleLeft, { timeout: 3000 }).not.toBe(logLeft),
      );
      await tapUntil(page.getByRole('button', { name: 'LOG', exact: true }), () =>
        expect.poll(handleLeft, { timeout: 3000 }).toBe(logLeft),
      );

      // The band dialog: opened from a fader's value, stepping to the next band, closed by DONE.
      await page.locator('.fader-col[data-band="1"] .fader-value').tap();
      const bandDialog = page.getByRole('dialog', { name: /^Band 1 · / });
      await bandDialog.waitFor({ timeout: 5000 });
      await bandDialog.getByRole('button', { name: 'B2 ›' }).tap();
      await page.getByRole('dialog', { name: /^Band 2 · / }).waitFor({ timeout: 5000 });
      await page.getByRole('button', { name: 'DONE' }).tap();
      await expect.poll(() => page.getByRole('dialog').count(), POLL).toBe(0);

      // Output: one step up with "+", the delay tab's footer.
      await go(page, '/output-setting');
      await page.getByRole('heading', { name: 'OUTPUT TUNING' }).waitFor({ timeout: 15000 });
      const before = await page.locator('.level-panel .level-value').textContent();
      await page.locator('.level-panel .dial-row button').last().click();
      await expect.poll(() => page.locator('.level-panel .level-value').textContent(), POLL).not.toBe(before);
      await page.getByRole('tab', { name: 'DELAY' }).click();
      await page.getByText(/^Sample rate \d+ Hz · max \d+\.\d\d ms$/).waitFor({ timeout: 10000 });
      // The delay set aside: 0 is written and the value kept, RESTORE DELAY writes it back.
      const delayEntry = page.locator('.delay-panel .entry-button').first();
      await delayEntry.click();
      await page.locator('.entry-field input').fill('1.5');
      await page.locator('.entry-field input').press('Enter');
      await expect.poll(() => delayEntry.textContent(), POLL).toContain('1.50');
      await page.getByRole('button', { name: 'DELAY TO 0' }).tap();
      await page.getByText('Saved: 1.50 ms').waitFor(POLL);
      await expect.poll(() => delayEntry.textContent(), POLL).toContain('0.00');
      await page.getByRole('button', { name: 'RESTORE DELAY' }).tap();
      await expect.poll(() => delayEntry.textContent(), POLL).toContain('1.50');
      await expect.poll(() => page.getByText('Saved: 1.50 ms').count(), POLL).toBe(0);

      // X·OVER: the response graph, and another output's crossover drawn over it from CH VIEW.
      await page.getByRole('tab', { name: 'X·OVER' }).click();
      const graph = page.getByRole('img', { name: 'Xover Response' });
      await graph.waitFor(POLL);
      expect(await graph.locator('path.eq-curve').getAttribute('d')).toMatch(/^M/);
      const chip = page.getByRole('group', { name: 'CH VIEW' }).getByRole('button').first();
      await chip.tap();
      await expect.poll(() => graph.locator('path.ch-overlay').count(), POLL).toBe(1);
      await chip.tap();
      await expect.poll(() => graph.locator('path.ch-overlay').count(), POLL).toBe(0);

      // CHANNELS: the car drawing lights the places the demo's outputs drive.
      await page.getByRole('tab', { name: 'CHANNELS' }).click();
      const car = page.getByRole('img', { name: 'Speaker Layout' });
      await car.waitFor(POLL);
      await expect.poll(() => car.locator('.speaker-place.is-lit').count(), POLL).toBeGreaterThan(1);
      expect(await car.locator('.speaker-place.is-lit text').first().textContent()).toMatch(
        /^\d+( BR)?(, \d+( BR)?)*$/,
      );

      // Presets: save the changed preset into slot 2, load slot 1, load slot 2 again and read the input level back.
      await go(page, '/manager-preset');
      await page.getByRole('heading', { name: 'PRESETS' }).waitFor({ timeout: 15000 });
      const slot = (n: number) => page.locator(`.slot-card[data-slot="${n}"]`);
      await slot(2).getByRole('button', { name: 'SAVE' }).click();
      const overwrite = page.getByRole('button', { name: 'OVERWRITE' });
      if (await overwrite.isVisible().catch(() => false)) await overwrite.click();
      await page.getByText('Saved to slot 2. Preset 2 is now active.').waitFor({ timeout: 20000 });
      await expect.poll(() => slot(2).locator('.slot-state').textContent(), POLL).toBe('ACTIVE');
      await slot(1).locator('.slot-select').click();
      await expect.poll(() => slot(1).locator('.slot-state').textContent(), { timeout: 20000 }).toBe('ACTIVE');
      await slot(2).locator('.slot-select').click();
      await expect.poll(() => slot(2).locator('.slot-state').textContent(), { timeout: 20000 }).toBe('ACTIVE');
      await go(page, '/input-tuning');
      await page.getByRole('tab', { name: 'LEVEL' }).click();
      await expect
        .poll(() => page.locator('.level-panel .level-value').textContent(), { timeout: 10000 })
        .toBe('-3.5 dB');

      // RTA: the demo amplifier's bands arrive and the chart shows them live.
      await go(page, '/rta');
      await page.getByRole('heading', { name: 'RTA' }).waitFor({ timeout: 15000 });
      await page.locator('.badge.is-live').waitFor({ timeout: 15000 });
      expect(await page.locator('.rta-bar').count()).toBe(31);
      await page.getByRole('button', { name: 'STOP · FREEZE' }).click();
      await page.getByRole('button', { name: 'START' }).waitFor();

      await go(page, '/input-tuning');
      await page.getByRole('tab', { name: 'LEVEL' }).click();
      // CALIBRATION opens the amplifier's input calibration (its noise player has a walk of its own).
      await page.getByRole('button', { name: 'CALIBRATION', exact: true }).tap();
      const calibration = page.getByTestId('inputcal-dialog');
      await calibration.waitFor(POLL);
      const dialogBox = (await calibration.boundingBox())!;
      expect(dialogBox.x + dialogBox.width).toBeLessThanOrEqual(391);
      await page.getByTestId('inputcal-cancel').tap();
      await expect.poll(() => calibration.count(), POLL).toBe(0);
      expect(errors).toEqual([]);
    } finally {
      await page.close();
    }
  }, 180000);

  it('German: texts and numbers in the German format', async () => {
    const { page, errors } = await openCompactDemo(rig, 'de');
    try {
      await go(page, '/input-tuning');
      await page.getByRole('heading', { name: 'EINGANGS-TUNING' }).waitFor({ timeout: 15000 });
      const panel = page.locator('.level-panel');
      await panel.locator('.entry-button').click();
      const field = page.locator('.entry-field input');
      await field.fill('-2,5');
      await field.press('Enter');
      await expect.poll(() => panel.locator('.level-value').textContent(), { timeout: 10000 }).toBe('-2,5 dB');
      await page.getByRole('tab', { name: 'VERZÖGERUNG' }).click();
      await page.getByText(/^Abtastrate \d+ Hz · max\. \d+,\d\d ms$/).waitFor({ timeout: 10000 });
      await go(page, '/manager-preset');
      await page.getByText('Speicherplätze im Gerät').waitFor({ timeout: 15000 });
      await go(page, '/rta');
      await page.getByText('Mittelung · Spitzen').waitFor({ timeout: 15000 });
      expect(await page.getByRole('button', { name: '0,4 s' }).count()).toBe(1);
      // CONFIG: the delay set aside in German, the health list and the factory reset dialog.
      await go(page, '/output-setting');
      await page.getByRole('tab', { name: 'VERZÖGERUNG' }).click();
      await page.getByRole('button', { name: 'VERZÖGERUNG AUF 0' }).waitFor(POLL);
      await go(page, '/preferences');
      await page.getByRole('heading', { name: 'Zurücksetzen' }).waitFor(POLL);
      await page.getByRole('button', { name: 'WERKSEINSTELLUNGEN' }).tap();
      const dialog = page.getByRole('alertdialog', { name: 'Werkseinstellungen' });
      await dialog.getByRole('button', { name: 'ABBRECHEN' }).tap();
      await expect.poll(() => dialog.count(), POLL).toBe(0);
      expect(errors).toEqual([]);
    } finally {
      await page.close();
    }
  }, 180000);

  it('CONFIG: the health list and a factory reset of the demo amplifier', async () => {
    const { page, errors } = await openCompactDemo(rig, 'en');
    try {
      await go(page, '/preferences');
      await page.getByRole('heading', { name: 'Reset', exact: true }).waitFor(POLL);
      await page.getByRole('heading', { name: 'Status', exact: true }).waitFor(POLL);
      await page.getByText('Amp fault').waitFor(POLL);
      await page.getByRole('button', { name: 'FACTORY RESET' }).tap();
      const dialog = page.getByRole('alertdialog', { name: 'Factory Reset' });
      await dialog.getByText(/cannot be undone/).waitFor(POLL);
      await dialog.getByRole('button', { name: 'RESET', exact: true }).tap();
      await expect.poll(() => dialog.count(), { timeout: 20000 }).toBe(0);
      expect(await page.getByText(/^Factory reset failed/).count()).toBe(0);
      expect(errors).toEqual([]);
    } finally {
      await page.close();
    }
  }, 120000);
});
