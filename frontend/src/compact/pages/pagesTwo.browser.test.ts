/**
 * More compact pages in the built front end, in Chromium at a phone's size
 * with a touch screen, on the demo QZ Grand: the routing page's tiles and mix
 * (entry, overload, FIX, clear) and the speaker-group colour page (preset
 * chip, ON RC), in English and in German; the A2B chain page on the demo
 * chain of a QZ Grand and a QZ Compact; Source Detect sliders applied to the
 * demo amplifier and read back; the Bluetooth page's pairing switch; the
 * firmware update page's notice outside the Android shell.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageInChromium } from '@/testing';
import { goTo as go, openCompactDemo, tapSteady } from './compactWalk.testutil';

const rig = builtPageInChromium({
  viewport: { width: 390, height: 844 },
  locale: 'en-US',
  hasTouch: true,
  isMobile: true,
});
const POLL = { timeout: 10000 };

/** Types a weight into the open percent dialog and commits it with Enter. */
async function enterPercent(page: Page, value: string) {
  const field = page.locator('.entry-field input');
  await field.waitFor({ timeout: 5000 });
  await field.fill(value);
  await field.press('Enter');
  await expect.poll(() => page.locator('.entry-field').count(), POLL).toBe(0);
}

const T = {
  en: {
    tab: 'ROUTING',
    outputs: /^Outputs \(\d+\)$/,
    over: 'OVER 100 %',
    fix: 'FIX',
    noSource: 'No source',
    clearMix: 'CLEAR MIX',
    mix: /^Mix · /,
    colors: 'Speaker-group colours',
    colorsTitle: 'GROUP COLORS',
    red: 'Red',
    onRc: /^ON RC/,
    front: 'Front (L+R)',
  },
  de: {
    tab: 'ROUTING',
    outputs: /^Ausgänge \(\d+\)$/,
    over: 'ÜBER 100 %',
    fix: 'KORRIGIEREN',
    noSource: 'Keine Quelle',
    clearMix: 'MISCHUNG LEEREN',
    mix: /^Mischung · /,
    colors: 'Farben der Lautsprechergruppen',
    colorsTitle: 'GRUPPENFARBEN',
    red: 'Rot',
    onRc: /^AUF FB/,
    front: 'Vorne (L+R)',
  },
};

describe('compact pages, part two, on the demo QZ at 390 × 844 with touch', () => {
  it.each(['en', 'de'] as const)('routing page: mix entry, overload and FIX, clear mix (%s)', async (language) => {
    const text = T[language];
    const { page, errors } = await openCompactDemo(rig, language);
    try {
      await page.locator('.tabbar').getByRole('link', { name: text.tab }).tap();
      await page.waitForURL(/#\/routing/, POLL);
      await page.getByRole('heading', { name: text.outputs }).waitFor(POLL);
      const tiles = page.locator('.routing-tile:not(.is-unset)');
      const first = tiles.first();
      await first.tap();
      const mix = page.locator('.routing-tile.is-selected + div .routing-mix');
      await mix.getByRole('heading', { name: text.mix }).waitFor(POLL);

      // Two analog inputs at 60 % each overload the analog group.
      const fields = mix.locator('.routing-mix-group').first().locator('.percent-field');
      expect(await fields.count()).toBeGreaterThanOrEqual(2);
      await fields.nth(0).tap();
      await enterPercent(page, '60');
      await fields.nth(1).tap();
      await enterPercent(page, '60,4');
      await expect.poll(() => fields.nth(0).textContent(), POLL).toBe('60%');
      await expect.poll(() => fields.nth(1).textContent(), POLL).toBe('60%');
      await first.getByText(text.over).waitFor(POLL);
      expect(await first.locator('.routing-sums .is-over').textContent()).toMatch(/^A 1\d\d%$/);

      // FIX brings the analog group back to 100 % in equal shares.
      await mix.getByRole('button', { name: text.fix }).tap();
      await expect.poll(() => first.getByText(text.over).count(), POLL).toBe(0);
      const sources = await first.locator('.routing-sources').textContent();
      expect(sources).toMatch(/50%/);
      expect(sources).not.toMatch(/60%/);

      // A non-numeric entry keeps the old value.
      await fields.nth(0).tap();
      await enterPercent(page, 'abc');
      await expect.poll(() => fields.nth(0).textContent(), POLL).toBe('50%');

      // CLEAR MIX asks, then sets every source to 0 %.
      await mix.getByRole('button', { name: text.clearMix }).tap();
      const dialog = page.getByRole('alertdialog');
      await dialog.waitFor(POLL);
      await dialog.getByRole('button', { name: text.clearMix }).tap();
      await expect.poll(() => first.locator('.routing-sources').textContent(), POLL).toBe(text.noSource);
      expect(await page.locator('body').textContent()).not.toMatch(/mobile\.(routing|percentInput)\./);
      expect(errors).toEqual([]);
    } finally {
      await page.close();
    }
  });

  it.each(['en', 'de'] as const)('speaker-group colours: preset chip and ON RC (%s)', async (language) => {
    const text = T[language];
    const { page, errors } = await openCompactDemo(rig, language);
    try {
      await page.locator('.tabbar').getByRole('link').last().tap();
      await page.getByRole('button', { name: text.colors }).tap();
      await page.waitForURL(/#\/led1/, POLL);
      await page.getByRole('heading', { name: text.colorsTitle }).waitFor(POLL);
      // The demo's front pair makes the combined front group show beside its sides.
      const cards = page.locator('.group-card');
      await cards.first().waitFor(POLL);
      const names = await cards.locator('.group-name').allTextContents();
      expect(names).toContain(text.front);
      const card = cards.first();
      await card.getByRole('button', { name: text.red }).tap();
      await expect.poll(() => card.locator('.group-hex').textContent(), POLL).toBe('#FF4444');
      expect(await card.getByRole('button', { name: text.red }).getAttribute('aria-pressed')).toBe('true');
      const onRc = card.getByRole('button', { name: text.onRc });
      const before = (await onRc.textContent())!.endsWith('✓');
      await onRc.tap();
      await expect.poll(async () => (await onRc.textContent())!.endsWith('✓'), POLL).toBe(!before);
      expect(await page.locator('body').textContent()).not.toMatch(/mobile\.groupColors\./);
      expect(errors).toEqual([]);
    } finally {
      await page.close();
    }
  });

  it('A2B chain page: nodes, level and delay edits on the slave, the selection kept, routing per node', async () => {
    const { page, errors } = await openCompactDemo(rig, 'en', /^QZ Grand \+ QZ Compact$/);
    try {
      await tapSteady(page.getByRole('button', { name: 'Choose the DSP to edit' }));
      await tapSteady(page.getByRole('button', { name: 'A2B chain · all DSPs' }));
      await page.waitForURL(/#\/chain/, POLL);
      await page.getByRole('heading', { name: 'A2B CHAIN', exact: true }).waitFor(POLL);
      const strip = page.locator('.chain-strip');
      await expect.poll(() => strip.locator('.chain-chip strong').allTextContents(), POLL).toEqual(['M', 'S1']);

      // LEVEL: the slave's first output one step up with "+", then muted.
      await tapSteady(page.locator('.chain-subtabs').getByRole('tab', { name: 'LEVEL' }));
      const slave = page.locator('.chain-block[data-node="S1"]');
      const row = slave.locator('.chain-row').first();
      await row.waitFor(POLL);
      const before = await row.locator('.entry-button').textContent();
      await tapSteady(row.getByRole('button', { name: '+', exact: true }));
      await expect.poll(() => row.locator('.entry-button').textContent(), POLL).not.toBe(before);
      await tapSteady(row.getByRole('button', { name: 'MUTE', exact: true }));
      await row.getByRole('button', { name: 'MUTE ON' }).waitFor(POLL);
      // The master's outputs feed the bus; the slave's do not.
      expect(await page.locator('.chain-block[data-node="M"] .chain-block-head').textContent()).toContain('→ A2B');
      expect(await slave.locator('.chain-block-head').textContent()).not.toContain('→ A2B');

      // DELAY: 3.5 ms on the slave's first output (the bus adds 2.09 ms to every output of a chained DSP).
      await tapSteady(page.locator('.chain-subtabs').getByRole('tab', { name: 'DELAY' }));
      const delayRow = page.locator('.chain-block[data-node="S1"] .chain-row').first();
      await tapSteady(delayRow.locator('.entry-button'));
      const field = page.locator('.entry-field input');
      await field.fill('3.5');
      await field.press('Enter');
      await expect.poll(() => delayRow.locator('.entry-button').textContent(), POLL).toBe('3.50 ms');

      // The number opens PARAMETER on that channel's DELAY tab; the choice survives leaving the page.
      const key = await delayRow.getAttribute('data-channel');
      await tapSteady(delayRow.locator('.chain-row-num'));
      await expect.poll(() => page.locator('.chain-channel-chip.is-selected').count(), POLL).toBe(1);
      expect(
        await page.locator('.chain-editor-tabs').getByRole('tab', { name: 'DELAY' }).getAttribute('aria-selected'),
      ).toBe('true');
      const chosen = await page.locator('.chain-channel-chip.is-selected').textContent();
      await page.evaluate(() => (window.location.hash = '#/home'));
      await page.waitForURL(/#\/home/, POLL);
      await page.evaluate(() => (window.location.hash = '#/chain'));
      await page.locator('.chain-channel-chip.is-selected').waitFor(POLL);
      expect(await page.locator('.chain-channel-chip.is-selected').textContent()).toBe(chosen);
      expect(key).toMatch(/:out:0$/);

      // LINK ACROSS DSPs on PARAMETER: the master's first output seeds, a slave output follows; UNLINK dissolves.
      await tapSteady(page.locator('.chain-subtabs').getByRole('tab', { name: 'PARAMETER' }));
      await tapSteady(page.getByRole('button', { name: 'LINK ACROSS DSPs' }));
      await page.getByText('Pick channels on different DSPs…').waitFor(POLL);
      await tapSteady(page.locator('.chain-channel-chip').filter({ hasText: /^1 / }));
      await page.getByText('M 1 seeds the group — its EQ and EQ bypass copy onto the others.').waitFor(POLL);
      await tapSteady(page.locator('.chain-channel-chip').filter({ hasText: /^14 / }));
      await tapSteady(page.locator('.chain-linkbar').getByRole('button', { name: 'Link 2' }));
      await tapSteady(page.getByRole('dialog', { name: 'Link 2 channels?' }).getByRole('button', { name: 'Link 2' }));
      await expect.poll(() => page.locator('.chain-channel-chip .chain-link-badge').count(), POLL).toBe(2);

      // Inside the chain view the EQ of a linked channel writes its group: band 1 of M 1 at +4 dB reaches S1 14.
      const bandGain = () => page.locator('.band-pill').first().locator('.band-gain').textContent();
      await tapSteady(page.locator('.chain-channel-chip').filter({ hasText: /^14 / }));
      await tapSteady(page.locator('.chain-editor-tabs').getByRole('tab', { name: 'EQ' }));
      await expect.poll(bandGain, POLL).not.toBe('+4.0');
      await tapSteady(page.locator('.chain-channel-chip').filter({ hasText: /^1 / }));
      await tapSteady(page.getByRole('button', { name: 'Band 1 gain' }));
      const gainField = page.locator('.entry-field input');
      await gainField.fill('4');
      await gainField.press('Enter');
      await expect.poll(bandGain, POLL).toBe('+4.0');
      await tapSteady(page.locator('.chain-channel-chip').filter({ hasText: /^14 / }));
      await expect.poll(bandGain, POLL).toBe('+4.0');
      // The group keeps one EQ history: undo on S1 14 takes back the edit made on M 1, on both; redo on M 1 brings it back.
      const undo = page.getByRole('button', { name: 'Undo · Ctrl+Z' });
      const redo = page.getByRole('button', { name: 'Redo · Ctrl+Shift+Z' });
      await tapSteady(undo);
      await expect.poll(bandGain, POLL).not.toBe('+4.0');
      await tapSteady(page.locator('.chain-channel-chip').filter({ hasText: /^1 / }));
      await expect.poll(bandGain, POLL).not.toBe('+4.0');
      await expect.poll(() => redo.isEnabled(), POLL).toBe(true);
      await tapSteady(redo);
      await expect.poll(bandGain, POLL).toBe('+4.0');
      await tapSteady(page.locator('.chain-channel-chip').filter({ hasText: /^14 / }));
      await expect.poll(bandGain, POLL).toBe('+4.0');
      // Switching the band off on S1 14 switches it off on M 1 as well; on again brings +4 dB back on both.
      const firstPill = page.locator('.band-pill').first();
      await tapSteady(page.locator('.fader-col[data-band="1"] .band-power'));
      await expect.poll(() => firstPill.getAttribute('class'), POLL).toContain('is-off');
      await tapSteady(page.locator('.chain-channel-chip').filter({ hasText: /^1 / }));
      await expect.poll(() => firstPill.getAttribute('class'), POLL).toContain('is-off');
      await tapSteady(page.locator('.fader-col[data-band="1"] .band-power'));
      await expect.poll(() => firstPill.getAttribute('class'), POLL).not.toContain('is-off');
      await expect.poll(bandGain, POLL).toBe('+4.0');
      await tapSteady(page.locator('.chain-channel-chip').filter({ hasText: /^14 / }));
      await expect.poll(bandGain, POLL).toBe('+4.0');
      await tapSteady(page.locator('.chain-channel-chip .chain-link-badge').first());
      const linked = page.getByRole('dialog', { name: 'EQ linked:' });
      expect(await linked.locator('li').allTextContents()).toEqual([
        expect.stringMatching(/^M 1 · /),
        expect.stringMatching(/^S1 14 · /),
      ]);
      await tapSteady(linked.getByRole('button', { name: 'Unlink' }));
      await expect.poll(() => page.locator('.chain-link-badge').count(), POLL).toBe(0);

      // DELAY 0 in the chain view sets the master's first output aside chain-wide with its mark; RESTORE DELAY brings it back.
      await tapSteady(page.locator('.chain-subtabs').getByRole('tab', { name: 'DELAY' }));
      const masterRow = page.locator('.chain-block[data-node="M"] .chain-row').first();
      await tapSteady(masterRow.locator('.entry-button'));
      await field.fill('3.5');
      await field.press('Enter');
      await expect.poll(() => masterRow.locator('.entry-button').textContent(), POLL).toBe('3.50 ms');
      await tapSteady(masterRow.locator('.chain-row-num'));
      await tapSteady(page.getByRole('button', { name: 'DELAY 0', exact: true }));
      await page.locator('.chain-editor-head').getByText('Delay set to 0, value kept').waitFor(POLL);
      await tapSteady(page.locator('.chain-subtabs').getByRole('tab', { name: 'DELAY' }));
      // The output's own delay is 0; the bus's 2.09 ms stays.
      await expect.poll(() => masterRow.locator('.entry-button').textContent(), POLL).toBe('2.09 ms');
      expect(await masterRow.textContent()).toContain('Delay set to 0, value kept');
      await tapSteady(masterRow.locator('.chain-row-num'));
      await tapSteady(page.getByRole('button', { name: 'RESTORE DELAY', exact: true }));
      await tapSteady(page.locator('.chain-subtabs').getByRole('tab', { name: 'DELAY' }));
      await expect.poll(() => masterRow.locator('.entry-button').textContent(), POLL).toBe('3.50 ms');
      expect(await masterRow.textContent()).not.toContain('Delay set to 0');

      // ROUTING: each node mixes its own inputs; a tap on an empty cell of the slave's mix routes it.
      await tapSteady(page.getByRole('button', { name: 'ROUTING', exact: true }));
      await page.getByText('Tap an output to mix its sources. Each DSP mixes only its own inputs.').waitFor(POLL);
      expect(await page.locator('.page-chain .section-title').allTextContents()).toEqual(
        expect.arrayContaining(['M QZ Grand · Master', 'S1 QZ Compact · Slave']),
      );
      const slaveRouting = page
        .locator('.section')
        .filter({ has: page.getByRole('heading', { name: 'S1 QZ Compact · Slave' }) });
      const tile = slaveRouting.locator('.routing-tile:not(.is-unset)').first();
      await tapSteady(tile);
      const mixField = slaveRouting.locator('.routing-tile.is-selected + div .percent-field').first();
      await tapSteady(mixField);
      await enterPercent(page, '40');
      await expect.poll(() => mixField.textContent(), POLL).toBe('40%');
      // The tile's summary follows the mix with the device's answer.
      await expect.poll(() => tile.locator('.routing-sources').textContent(), POLL).toMatch(/40%/);
      // The slave's bus inputs name the master's send that feeds them; its forwarding names where it goes.
      const slaveMix = slaveRouting.locator('.routing-tile.is-selected + div .routing-mix');
      await expect
        .poll(() => slaveMix.locator('.routing-a2b-source').allTextContents(), POLL)
        .toEqual([expect.stringMatching(/^ ← M CH \d+$/), expect.stringMatching(/^ ← M CH \d+$/)]);
      const forwards = await slaveRouting.locator('.routing-forward').allTextContents();
      for (const line of forwards) expect(line).toMatch(/→ S1 A2B OUT [LR] · 100 % No downstream device$/);
      // From 1000 px on, the mix stands in a sticky side column beside the tiles.
      await page.setViewportSize({ width: 1200, height: 900 });
      const side = slaveRouting.locator('.routing-side .routing-mix');
      await side.waitFor(POLL);
      expect(await side.evaluate((el) => getComputedStyle(el.parentElement!).position)).toBe('sticky');
      expect(await slaveRouting.locator('.routing-tile.is-selected + div .routing-mix').count()).toBe(0);
      await page.setViewportSize({ width: 390, height: 844 });
      expect(await page.locator('body').textContent()).not.toMatch(/mobile\.(chain|routing)\./);
      expect(errors).toEqual([]);
    } finally {
      await page.close();
    }
  }, 90000);

  it('Source Detect: a released slider is applied to the amplifier and read back on the next visit', async () => {
    const { page, errors } = await openCompactDemo(rig, 'en');
    try {
      await go(page, '/source-detect');
      await page.getByRole('heading', { name: 'SOURCE DETECT' }).waitFor(POLL);
      const card = page.locator('.sd-card[data-source="usb"]');
      const slider = card.getByRole('slider', { name: 'USB Sensitivity' });
      await slider.waitFor(POLL);
      await expect.poll(() => page.getByText('Reading from device…').count(), POLL).toBe(0);
      await slider.focus();
      await slider.press('End');
      await expect
        .poll(() => card.locator('.sd-field span').first().textContent(), POLL)
        .toBe('Sensitivity: Very high · -80 dB');
      // The release queued the source; once applied no unsaved mark is left.
      await expect.poll(() => page.getByText('Unsaved change').count(), POLL).toBe(0);
      await expect.poll(() => page.getByText('APPLYING…').count(), POLL).toBe(0);
      await go(page, '/home');
      await page.waitForURL(/#\/home/, POLL);
      await go(page, '/source-detect');
      await expect
        .poll(() => page.locator('.sd-card[data-source="usb"] .sd-field span').first().textContent(), POLL)
        .toBe('Sensitivity: Very high · -80 dB');
      expect(await page.locator('body').textContent()).not.toMatch(/mobile\.sourceDetect\./);
      expect(errors).toEqual([]);
    } finally {
      await page.close();
    }
  }, 60000);

  it('Bluetooth: status, pairing switched on the amplifier and read back, controls wait for a phone', async () => {
    const { page, errors } = await openCompactDemo(rig, 'de');
    try {
      await go(page, '/bt');
      await page.getByRole('heading', { name: 'BLUETOOTH' }).waitFor(POLL);
      const pairing = page.locator('.bt-row').getByRole('button');
      await expect.poll(() => pairing.count(), POLL).toBe(1);
      const before = await pairing.textContent();
      await pairing.tap();
      await expect.poll(() => pairing.textContent(), POLL).not.toBe(before);
      expect(['AN', 'AUS']).toContain(await pairing.textContent());
      // Without a phone on the A2DP link the controls stay off and say why.
      await page.getByText(/^Kopple ein Telefon über Bluetooth/).waitFor(POLL);
      for (const b of await page.locator('.bt-controls button').all()) expect(await b.isDisabled()).toBe(true);
      expect(await page.locator('body').textContent()).not.toMatch(/mobile\.bt\./);
      expect(errors).toEqual([]);
    } finally {
      await page.close();
    }
  }, 60000);

  it('firmware update outside the Android shell: the notice names the platform and BACK returns', async () => {
    const { page, errors } = await openCompactDemo(rig, 'de');
    try {
      await page.locator('.tabbar').getByRole('link').last().tap();
      await page.waitForURL(/#\/preferences/, POLL);
      await go(page, '/mcu-update?from=launcher');
      await page.getByRole('heading', { name: 'FIRMWARE-UPDATE' }).waitFor(POLL);
      expect(await page.getByRole('status').textContent()).toContain(
        'Diese Version läuft auf einem Desktop-Fenster oder Webbrowser.',
      );
      // Connected, the launcher goes on home at once: the wait starts before the tap so the visit is seen.
      const back = page.waitForURL(/#\/launcher/, POLL);
      await page.getByRole('button', { name: 'ZURÜCK' }).tap();
      await back;
      expect(errors).toEqual([]);
    } finally {
      await page.close();
    }
  }, 60000);
});
