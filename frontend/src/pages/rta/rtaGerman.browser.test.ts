/**
 * The measurement page of the built application in German on the demo
 * amplifier: every tab (TUNING, VEHICLE, WORKSPACE, AUDIO, AI) with what the
 * installer opens there — the hub's desk, a car, a run through its set-up
 * stages to the start check with the write plan, the flow editor; the
 * simulated car in the workspace with each graph view, the ETC and step views,
 * the display settings, the inspector, the
 * filter switches and editor with a trial on the amplifier, the channel
 * editor, the impulse alignment, the EQ stage and every phase-tool
 * mode — collects every visible text and fails on English words and on
 * numbers written with a decimal point.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { loadedTextResources } from '@/i18n';
import { builtPageInChromium, openEnglishPage } from '@/testing';
import {
  ENGLISH_WORDS,
  LITERALS,
  dictionaryEnglishWords,
  englishOnlyWords,
  findEnglish,
  visibleTexts,
} from '@/testing/englishText.mjs';

const rig = builtPageInChromium({ viewport: { width: 1600, height: 1000 }, locale: 'de-DE' });

const table = (language: 'en' | 'de') =>
  Object.values((loadedTextResources()[language] as { translation: Record<string, string> }).translation);

/** Closes the topmost dialog by its close button. */
async function closeDialog(page: Page) {
  await page.locator('.zuno-modal__close').last().click();
}

describe('the measurement page in German', () => {
  it('shows no English on any tab, panel or dialog of the measurement suite', async () => {
    const englishWords = englishOnlyWords(table('en'), table('de'));
    for (const word of ENGLISH_WORDS) englishWords.add(word);
    for (const word of dictionaryEnglishWords(table('de'))) englishWords.add(word);
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.evaluate(() => localStorage.setItem('zuno-language', 'de'));
    await page.reload();
    const seen = new Map<string, string>();
    const visit = async (name: string) => {
      await page.waitForTimeout(150);
      for (const text of await page.evaluate(visibleTexts)) if (!seen.has(text)) seen.set(text, name);
    };

    await page.locator('[data-card="qz-grand"] button').click();
    await page.waitForURL(/#\/qz\/app$/, { timeout: 30000 });
    await page.getByTestId('sidebar-measurement-suite').click();
    await page.waitForURL(/#\/device-rta$/, { timeout: 20000 });
    await page.getByTestId('measurement-hub').waitFor({ timeout: 30000 });
    await visit('ABSTIMMUNG');

    // a car, then a run through its set-up stages to the start check, the write plan, cancel
    await page.getByTestId('hub-new-run').click();
    await page.getByTestId('vehicle-name').fill('Golf 8');
    await visit('FAHRZEUG (neu)');
    await page.getByTestId('vehicle-preset').selectOption('vw-door-3way');
    await page.getByTestId('vehicle-notice').waitFor();
    await visit('FAHRZEUG (Vorlage)');
    await page.getByTestId('vehicle-save').click();
    await visit('ABSTIMMUNG mit Fahrzeug');
    await page.getByTestId('hub-new-run').click();
    await page.getByTestId('measurement-flow-shell').waitFor();
    await visit('Lautsprecher');
    await page.getByTestId('hub-next').click();
    await page.getByTestId('eq-target-chip-harman').click();
    await visit('Zielkurve');
    await page.getByTestId('hub-next').click();
    await page.getByTestId('mic-check').waitFor();
    await visit('Mikrofonprüfung');
    await page.getByTestId('hub-next').click();
    await page.getByTestId('hub-safety').waitFor();
    await visit('Startprüfung');
    await page.getByTestId('hub-write-plan').click();
    await page.getByTestId('write-plan').waitFor();
    await visit('Schreibplan');
    await page.getByTestId('write-plan-close').click();
    await page.getByTestId('hub-cancel').click();
    await visit('abgebrochen');
    await page.getByTestId('hub-to-desk').click();
    await page.getByTestId('hub-edit-flow').click();
    await page.getByTestId('measurement-pipeline-editor').waitFor();
    await visit('Ablauf-Editor');
    await page.locator('.pipe-modal .zuno-modal__close').click();

    await page.getByTestId('rta-tab-vehicle').click();
    await page.getByTestId('vehicle-profile-page').waitFor();
    await visit('FAHRZEUG');
    // the car's speakers: a size, a workshop crossover, saved; then a second car, deleted again
    await page.locator('[data-testid^="vehicle-size-"]:not([disabled])').first().selectOption({ index: 1 });
    await page.getByTestId('vehicle-workshop-xo').waitFor();
    const crossovers = page.locator('[data-testid^="vehicle-xo-hz-"]');
    if ((await crossovers.count()) > 0) await crossovers.first().fill('2500');
    await visit('FAHRZEUG (Lautsprecher)');
    await page.getByTestId('vehicle-save').click();
    await page.getByTestId('vehicle-continue').waitFor();
    await visit('FAHRZEUG (gespeichert)');
    await page.getByTestId('vehicle-new').click();
    await page.getByTestId('vehicle-name').fill('Passat');
    await page.getByTestId('vehicle-save').click();
    await page.getByTestId('vehicle-delete').click();
    await page.getByTestId('vehicle-deleted').waitFor();
    await visit('FAHRZEUG (gelöscht)');

    // the workspace with the simulated car: each view, a record's details, the filter switches and the tools
    await page.getByTestId('rta-tab-workspace').click();
    await page.getByTestId('rta-workspace').waitFor({ timeout: 30000 });
    await visit('ARBEITSBEREICH (leer)');
    await page.getByTestId('ws-sim-all').click();
    await page.getByTestId('ws-sim-wedeln').click();
    await page.locator('[data-testid^="ws-record-"]').first().click();
    await visit('ARBEITSBEREICH');
    for (const view of ['phase', 'impulse', 'gd', 'freq']) {
      await page.getByTestId('rta-view').selectOption(view);
      await visit(`Ansicht ${view}`);
    }
    for (const view of ['etc', 'step', 'waterfall', 'burstDecay', 'spl']) {
      await page.getByTestId('ws-view').selectOption(view);
      await visit(`Arbeitsbereich-Ansicht ${view}`);
      if (view !== 'waterfall') continue;
      for (const render of ['spectrogram', 'overlay', 'stack3d']) {
        await page.getByTestId('ws-decay-render').selectOption(render);
        if (render === 'spectrogram') {
          const box = (await page.getByTestId('ws-decay-canvas').boundingBox())!;
          await page.mouse.move(box.x + box.width * 0.4, box.y + box.height * 0.5);
          await expect.poll(() => page.getByTestId('ws-decay-readout').innerText()).toMatch(/ms · /);
        }
        await visit(`Wasserfall ${render}`);
      }
      await page.getByTestId('ws-display-open').click();
      await visit('Anzeigeeinstellungen (Wasserfall)');
      await closeDialog(page);
    }
    await page.getByTestId('ws-display-open').click();
    await visit('Anzeigeeinstellungen');
    await closeDialog(page);
    await page.getByTestId('ws-library-options').locator('summary').click();
    await visit('Bibliothek-Optionen');
    await page.getByTestId('ws-library-options').locator('summary').click();
    await page.getByTestId('ws-interop-open').click();
    await visit('Import / Export');
    await page
      .getByTestId('ws-interop-curve-file')
      .setInputFiles({ name: 'tür.frd', mimeType: 'text/plain', buffer: Buffer.from('20 80\n40 81\nx y z\n') });
    await page.getByTestId('ws-interop-curve').waitFor();
    await visit('Import / Export (Kurve)');
    await closeDialog(page);
    await page.getByTestId('ws-show-filters').uncheck();
    await visit('ohne Filter');
    await page.getByTestId('ws-show-filters').check();
    await page.getByTestId('ws-filters-tool').click();
    await visit('Filter (leer)');
    await page.getByTestId('ws-filters-revise').click();
    await page.getByTestId('ws-filters-add').click();
    await page.getByTestId('ws-filter-0-gain').fill('8');
    await page.getByTestId('ws-filter-0-gain').press('Enter');
    await page.getByTestId('ws-filters-boost').waitFor();
    await visit('Filter (Entwurf)');
    await page.getByTestId('ws-filters-attach').click();
    await visit('Filter (angehängt)');
    // tried on the amplifier: the group's badge and the trials' line; the channel editor of that output
    await page.getByTestId('ws-filters-try').click();
    await page.getByTestId('ws-trials-count').waitFor();
    await visit('Filter (Test am Gerät)');
    await page.getByTestId('ws-channel-tool').click();
    await page.getByTestId('ws-channel-trial').waitFor();
    await visit('Kanal-Editor');
    await closeDialog(page);
    await page.getByTestId('ws-trials-revert').click();
    await expect.poll(() => page.getByTestId('ws-trials').count()).toBe(0);
    await page.getByTestId('ws-filters-tool').click();
    await page.getByTestId('ws-impulse-align').click();
    await visit('Impulsausrichtung');
    await closeDialog(page);
    await page.getByTestId('ws-eq-stage').click();
    await visit('EQ-Stufe');
    await closeDialog(page);
    await page.getByTestId('ws-phase-tools').click();
    const modes = page.locator('[data-testid^="phase-mode-"]');
    for (let i = 0; i < (await modes.count()); i++) {
      await modes.nth(i).click();
      await visit(`Phasenwerkzeuge ${(await modes.nth(i).innerText()).trim()}`);
    }
    await closeDialog(page);
    // the tools behind their keys: measuring (spatial average, sweep), listening, using and averaging measurements
    for (const [key, name] of [
      ['m', 'Messen (räumlich)'],
      ['s', 'Messen (Sweep)'],
      ['l', 'Anhören'],
      ['u', 'Messung verwenden'],
      ['a', 'Mitteln'],
    ] as const) {
      await page.locator('body').click({ position: { x: 2, y: 2 } });
      await page.keyboard.press(key);
      await page.getByRole('dialog').waitFor({ timeout: 10000 });
      await visit(name);
      await closeDialog(page);
    }
    await page.getByTestId('ws-recipe-open').click();
    await page.getByTestId('ws-recipe-tool').waitFor({ timeout: 10000 });
    await visit('Tuning-Ablauf');
    await closeDialog(page);

    await page.getByTestId('rta-tab-audio').click();
    await visit('AUDIO');
    await page.getByTestId('rta-tab-ai').click();
    await visit('KI');

    // the walk saw the German pages at all
    expect([...seen.keys()]).toEqual(expect.arrayContaining(['ABSTIMMUNG', 'FAHRZEUG', 'Rohkurve']));
    // the car's name is the installer's own
    const found = findEnglish(seen.keys(), englishWords, [...LITERALS, 'Golf 8']).map(
      (f) => `${seen.get(f.text)}: "${f.text}" (${f.why})`,
    );
    expect(found).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  }, 300000);
});
