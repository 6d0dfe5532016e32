/**
 * The compact output page's further parts. The EQ's traces in the built front end, in Chromium
 * at a phone's size with a touch screen, on the demo QZ Grand, in English and
 * in German: the PHASE trace (one trace always stays on), the amplifier's RTA
 * laid over the graph with its level, HOLD, and the settings sheet with the
 * stored curve renamed, hidden and removed; the volume-dependent EQ switched
 * on for a band from its sheet, its marker and the preview pane. The
 * CHANNELS tab's parallel mode with the reason each demo pair cannot switch.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageInChromium } from '@/testing';
import { goTo, openCompactDemo, tapUntil } from './compactWalk.testutil';

const rig = builtPageInChromium({
  viewport: { width: 390, height: 844 },
  locale: 'en-US',
  hasTouch: true,
  isMobile: true,
});
const POLL = { timeout: 15000 };

const T = {
  en: {
    phase: 'PHASE',
    freq: 'FREQ',
    level: /^Overlay -?\d+ dBFS · passband on 0 dB$/,
    hold: 'HOLD',
    held: 'Saved as a measured curve.',
    settings: 'RTA settings',
    sheet: 'RTA settings for CH 1',
    native: 'Native',
    offsetUp: 'Display offset +1 dB',
    offset: '+1.0 dB',
    curves: /^MEASURED CURVES \(1\)$/,
    noCurves: 'HOLD stores electrical comparison curves here.',
    name: 'Name of the curve',
    hide: /^Hide /,
    remove: /^Remove /,
    close: 'CLOSE',
    inputRange: 'RTA on analog inputs only (firmware).',
    volTitle: 'B1 · VOLUME EQ',
    switchOn: 'Switch on',
    switchOff: 'Switch off',
    preview: 'Preview',
    done: 'DONE',
    channelsTab: 'CHANNELS',
    parallel: 'Parallel',
    typesRefusal: 'Parallel needs the same speaker on both outputs of CH 1 + 2.',
    possible:
      'Parallel is possible on: CH 1 + 2, CH 3 + 4, CH 5 + 6, CH 7 + 8, CH 9 + 10. Which speaker each output drives is set in the setup wizard.',
    wizard: 'Setup Wizard',
    wizardMissing: 'The setup wizard is not part of this app yet.',
    runTitle: 'Run CH 7 + CH 8 in parallel?',
    run: 'RUN IN PARALLEL',
    splitTitle: 'Split CH 7 + CH 8 into two channels?',
    split: 'SPLIT',
    bridged: 'PARALLEL',
    primary: 'CH 7 + CH 8 · Primary CH 7',
    follower: 'PARALLEL → CH 7',
    unassigned: '— unassigned —',
    save: 'SAVE',
    overwrite: 'OVERWRITE',
    active: /^ACTIVE$/,
  },
  de: {
    phase: 'PHASE',
    freq: 'FREQ',
    level: /^Overlay -?\d+ dBFS · Durchlassbereich auf 0 dB$/,
    hold: 'HOLD',
    held: 'Als gemessene Kurve gespeichert.',
    settings: 'RTA-Einstellungen',
    sheet: 'RTA-Einstellungen für CH 1',
    native: 'Nativ',
    offsetUp: 'Anzeigeversatz +1 dB',
    offset: '+1,0 dB',
    curves: /^GEMESSENE KURVEN \(1\)$/,
    noCurves: 'HOLD legt hier elektrische Vergleichskurven ab.',
    name: 'Name der Kurve',
    hide: / ausblenden$/,
    remove: / entfernen$/,
    close: 'SCHLIESSEN',
    inputRange: 'RTA nur an analogen Eingängen (Firmware).',
    volTitle: 'B1 · LAUTSTÄRKE-EQ',
    switchOn: 'Einschalten',
    switchOff: 'Ausschalten',
    preview: 'Vorschau',
    done: 'FERTIG',
    channelsTab: 'KANÄLE',
    parallel: 'Parallel',
    typesRefusal: 'Parallelbetrieb braucht an beiden Ausgängen von CH 1 + 2 denselben Lautsprecher.',
    possible:
      'Parallel möglich an: CH 1 + 2, CH 3 + 4, CH 5 + 6, CH 7 + 8, CH 9 + 10. Welchen Lautsprecher ein Ausgang treibt, legt der Einrichtungsassistent fest.',
    wizard: 'Einrichtungsassistent',
    wizardMissing: 'Der Einrichtungsassistent ist noch nicht Teil dieser App.',
    runTitle: 'CH 7 + CH 8 parallel betreiben?',
    run: 'PARALLEL BETREIBEN',
    splitTitle: 'CH 7 + CH 8 in zwei Kanäle trennen?',
    split: 'TRENNEN',
    bridged: 'PARALLEL',
    primary: 'CH 7 + CH 8 · Primär CH 7',
    follower: 'PARALLEL → CH 7',
    unassigned: '— nicht zugeordnet —',
    save: 'SPEICHERN',
    overwrite: 'ÜBERSCHREIBEN',
    active: /^AKTIV$/,
  },
} as const;

async function outputEq(page: Page) {
  await goTo(page, '/output-setting');
  await page.getByRole('tab', { name: 'EQ' }).click();
  await page.locator('.eq-graph').waitFor({ timeout: 15000 });
}

describe('compact output EQ extras at 390 × 844 with touch', () => {
  it.each(['en', 'de'] as const)(
    'walks the traces and the RTA overlay (%s)',
    async (language) => {
      const tx = T[language];
      const { page, errors } = await openCompactDemo(rig, language, /^QZ Grand$/);
      try {
        await outputEq(page);
        const traces = page.locator('.trace-toggle');
        // PHASE adds the phase trace; FREQ off leaves it alone; PHASE cannot go off then.
        await traces.getByRole('button', { name: tx.phase }).tap();
        await page.getByTestId('eq-phase').waitFor({ timeout: 10000 });
        expect(await page.locator('.eq-graph .eq-curve').count()).toBe(1);
        await traces.getByRole('button', { name: tx.freq }).tap();
        await expect.poll(() => page.locator('.eq-graph .eq-curve').count(), POLL).toBe(0);
        await traces.getByRole('button', { name: tx.phase }).tap();
        expect(await traces.getByRole('button', { name: tx.phase }).getAttribute('aria-pressed')).toBe('true');
        expect(await page.getByTestId('eq-phase').count()).toBe(1);
        expect(await page.locator('.phase-axis span').allTextContents()).toEqual([
          '-180°',
          '-90°',
          '0°',
          '90°',
          '180°',
        ]);
        await traces.getByRole('button', { name: tx.freq }).tap();
        await page.locator('.eq-graph .eq-curve').waitFor({ timeout: 10000 });

        // The live RTA of the output over the graph, with the overlay's level under it.
        await page.getByTestId('eq-rta-toggle').tap();
        await page.getByTestId('eq-rta-live').waitFor({ state: 'attached', timeout: 20000 });
        await expect.poll(() => page.getByTestId('eq-rta-level').textContent(), POLL).toMatch(tx.level);
        await page.locator('.eq-rta-controls').getByRole('button', { name: tx.hold }).tap();
        await page.locator('.eq-rta-controls').getByText(tx.held).waitFor({ timeout: 10000 });
        await expect.poll(() => page.locator('.eq-graph .rta-stored').count(), POLL).toBe(1);

        // The sheet: smoothing, offset, the stored curve renamed, hidden and removed.
        await page.getByRole('button', { name: tx.settings, exact: true }).tap();
        const sheet = page.getByRole('dialog', { name: tx.sheet });
        await sheet.waitFor({ timeout: 10000 });
        await sheet.getByRole('button', { name: tx.native }).tap();
        await sheet.getByRole('button', { name: tx.offsetUp }).tap();
        await expect.poll(() => page.getByTestId('eq-rta-offset').textContent(), POLL).toBe(tx.offset);
        await sheet.getByText(tx.curves).waitFor({ timeout: 10000 });
        const name = sheet.getByRole('textbox', { name: tx.name });
        await name.fill('Reference');
        await name.press('Enter');
        await expect.poll(() => name.inputValue(), POLL).toBe('Reference');
        await name.fill('');
        await name.blur();
        await expect.poll(() => name.inputValue(), POLL).toBe('Reference');
        await sheet.getByRole('button', { name: tx.hide }).tap();
        await expect.poll(() => page.locator('.eq-graph .rta-stored').count(), POLL).toBe(0);
        await sheet.getByRole('button', { name: tx.remove }).tap();
        await sheet.getByText(tx.noCurves).waitFor({ timeout: 10000 });
        await sheet.getByRole('button', { name: tx.close }).tap();
        await expect.poll(() => page.getByRole('dialog').count(), POLL).toBe(0);

        // Another channel's curve comes with its phase while PHASE is on.
        await page.locator('.ch-view .chip').first().tap();
        await expect.poll(() => page.locator('.eq-graph .phase-overlays .ch-overlay').count(), POLL).toBe(1);

        // RTA off takes the live curve away.
        await page.getByTestId('eq-rta-toggle').tap();
        await expect.poll(() => page.getByTestId('eq-rta-live').count(), POLL).toBe(0);

        // A digital input has no firmware RTA: the control says so and stays off.
        await goTo(page, '/input-tuning');
        await page.getByRole('tab', { name: 'EQ' }).click();
        await page.locator('.eq-graph').waitFor({ timeout: 15000 });
        await page.locator('.channel-pill').last().tap();
        await page.locator('.eq-rta-controls').getByText(tx.inputRange).waitFor({ timeout: 10000 });
        expect(await page.getByTestId('eq-rta-toggle').getAttribute('aria-disabled')).toBe('true');
        await page.getByTestId('eq-rta-toggle').tap({ force: true });
        expect(await page.getByTestId('eq-rta-toggle').getAttribute('aria-pressed')).toBe('false');
        expect(errors).toEqual([]);
      } finally {
        await page.close();
      }
    },
    180000,
  );

  it.each(['en', 'de'] as const)(
    'switches a band to follow the volume (%s)',
    async (language) => {
      const tx = T[language];
      const { page, errors } = await openCompactDemo(rig, language, /^QZ Grand$/);
      try {
        await outputEq(page);
        const button = page.getByTestId('eq-extension-band');
        await button.waitFor({ timeout: 15000 });
        expect(await page.getByTestId('eq-extension-action').count()).toBe(0);
        const sheet = page.getByRole('dialog', { name: tx.volTitle });
        await tapUntil(button, () => sheet.waitFor({ timeout: 5000 }));
        await sheet.getByRole('button', { name: tx.switchOn }).tap();
        await sheet.getByRole('button', { name: tx.switchOff }).waitFor({ timeout: 15000 });
        // The band's controls fit the phone's width: nothing sticks out of the sheet or the screen.
        const sticking = await sheet.evaluate((box) => {
          const edge = Math.min(box.getBoundingClientRect().right, window.innerWidth);
          return Array.from(box.querySelectorAll('*'))
            .filter((e) => e.getBoundingClientRect().width > 0 && e.getBoundingClientRect().right > edge + 1)
            .map((e) => `${e.tagName}.${String((e as HTMLElement).className)}`);
        });
        expect(sticking).toEqual([]);
        await sheet.getByRole('button', { name: tx.done }).tap();
        await expect.poll(() => page.getByRole('dialog').count(), POLL).toBe(0);
        // The band carries the marker now, and the toolbar offers the channel's preview with one band.
        await expect
          .poll(() => page.locator('.band-pill').first().locator('.ext-marker').textContent(), POLL)
          .not.toBe('+');
        const action = page.getByTestId('eq-extension-action');
        await expect.poll(() => action.textContent(), POLL).toBe(`${tx.preview}1`);
        await action.tap();
        await page.locator('.eq-extension-pane').waitFor({ timeout: 10000 });
        // Another channel closes the pane.
        await page.locator('.channel-pill').nth(1).tap();
        await expect.poll(() => page.locator('.eq-extension-pane').count(), POLL).toBe(0);
        expect(errors).toEqual([]);
      } finally {
        await page.close();
      }
    },
    180000,
  );

  it.each(['en', 'de'] as const)(
    'shows the parallel mode with the reasons a pair cannot switch (%s)',
    async (language) => {
      const tx = T[language];
      const { page, errors } = await openCompactDemo(rig, language, /^QZ Grand$/);
      try {
        await goTo(page, '/output-setting');
        await page.getByRole('tab', { name: tx.channelsTab }).click();
        const list = page.locator('.parallel-list');
        await list.waitFor({ timeout: 15000 });
        // The demo's pairs hold a left and a right speaker each: none can run in parallel, and each row says why.
        const first = list.locator('li[data-pair="1"]');
        expect(await first.locator('.row-label').textContent()).toContain(tx.typesRefusal);
        expect(await first.getByRole('button', { name: tx.parallel, exact: true }).isDisabled()).toBe(true);
        expect(await list.locator('li').count()).toBe(4);
        await page.getByText(tx.possible).waitFor({ timeout: 10000 });
        const wizard = page.getByRole('button', { name: tx.wizard, exact: true });
        const missing = await page.getByText(tx.wizardMissing).count();
        expect(await wizard.isDisabled()).toBe(missing > 0);
        expect(errors).toEqual([]);
      } finally {
        await page.close();
      }
    },
    180000,
  );

  /** The CHANNELS tab of the output page. */
  async function channelsTab(page: Page, tx: (typeof T)['en' | 'de']) {
    await goTo(page, '/output-setting');
    await page.getByRole('tab', { name: tx.channelsTab }).click();
    await page.locator('.parallel-list').waitFor({ timeout: 15000 });
  }

  /**
   * Saves the running preset into slot 2, loads slot 1 and then slot 2 again,
   * so that the state shown next is what the amplifier reads out of slot 2.
   */
  async function readBackThroughSlot2(page: Page, tx: (typeof T)['en' | 'de']) {
    await goTo(page, '/manager-preset');
    const slot = (n: number) => page.locator(`.slot-card[data-slot="${n}"]`);
    await slot(2).getByRole('button', { name: tx.save, exact: true }).waitFor({ timeout: 15000 });
    await slot(2).getByRole('button', { name: tx.save, exact: true }).tap();
    const overwrite = page.getByRole('button', { name: tx.overwrite });
    await overwrite
      .or(slot(2).locator('.slot-state', { hasText: tx.active }))
      .first()
      .waitFor({ timeout: 20000 });
    if (await overwrite.isVisible()) await overwrite.tap();
    await expect.poll(() => slot(2).locator('.slot-state').textContent(), { timeout: 20000 }).toMatch(tx.active);
    await slot(1).locator('.slot-select').tap();
    await expect.poll(() => slot(1).locator('.slot-state').textContent(), { timeout: 20000 }).toMatch(tx.active);
    await slot(2).locator('.slot-select').tap();
    await expect.poll(() => slot(2).locator('.slot-state').textContent(), { timeout: 20000 }).toMatch(tx.active);
  }

  it.each(['en', 'de'] as const)(
    'switches CH 7 + 8 into parallel and back, each time read back from the amplifier (%s)',
    async (language) => {
      const tx = T[language];
      // The demo amplifier with a subwoofer on CH 7 and nothing on CH 8: the pair can run in parallel.
      const { page, errors } = await openCompactDemo(rig, language, /^QZ Grand$/, {
        fixture: { qzSpeakers: ['7=SubMono'] },
      });
      try {
        const pair = page.locator('.parallel-list li[data-pair="4"]');
        const ch8 = page.locator('.assign-list:not(.parallel-list) .assign-row').nth(7);
        const toggle = pair.getByRole('button');
        /** Taps the pair's switch, confirms, and reads the pair back from the amplifier; the rows it shows then. */
        const switchPair = async (title: string, confirm: string, shown: string) => {
          await toggle.tap();
          await page.getByRole('dialog', { name: title }).getByRole('button', { name: confirm }).tap();
          await expect.poll(() => toggle.textContent(), POLL).toBe(shown);
          await readBackThroughSlot2(page, tx);
          await channelsTab(page, tx);
          await expect.poll(() => toggle.textContent(), POLL).toBe(shown);
          return {
            pair: await pair.locator('.row-label').textContent(),
            ch8: await ch8.locator('.row-label').textContent(),
          };
        };
        await channelsTab(page, tx);
        expect(await ch8.locator('.row-label').textContent()).toBe(tx.unassigned);
        expect(await toggle.textContent()).toBe(tx.parallel);
        // Into parallel: asked first, then CH 7 leads and CH 8 follows it.
        expect(await switchPair(tx.runTitle, tx.run, tx.bridged)).toEqual({ pair: tx.primary, ch8: tx.follower });
        // And back: CH 8 is an output of its own again, with no speaker.
        expect(await switchPair(tx.splitTitle, tx.split, tx.parallel)).toEqual({
          pair: 'CH 7 + CH 8',
          ch8: tx.unassigned,
        });
        expect(errors).toEqual([]);
      } finally {
        await page.close();
      }
    },
    240000,
  );
});
