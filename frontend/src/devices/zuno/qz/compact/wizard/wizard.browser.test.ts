/**
 * The compact setup wizard in the built front end, in Chromium at a phone's
 * size with a touch screen, on the demo QZ Grand, in English and German: a
 * new configuration from the input source to FINISH, read back through the
 * routing page, with every text it shows checked (in German for English
 * words from a dictionary, in English for German words); leaving at a step
 * (and a second close) brings back the mute state from before the wizard,
 * muted or not.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { loadedTextResources } from '@/i18n';
import { builtPageInChromium, openCompactDemo } from '@/testing';
import {
  LITERALS,
  englishCheckWords,
  findEnglish,
  findGerman,
  germanCheckWords,
  visibleTexts,
} from '@/testing/englishText.mjs';

const rig = builtPageInChromium({
  viewport: { width: 390, height: 844 },
  locale: 'en-US',
  hasTouch: true,
  isMobile: true,
});
const POLL = { timeout: 15000 };

/** Runs a walk on the demo QZ Grand in a new tab; the page must raise no error, and the tab is closed after. */
async function walk(
  language: 'en' | 'de',
  steps: (page: Page) => Promise<void>,
  fixture?: Record<string, unknown>,
): Promise<void> {
  const { page, errors } = await openCompactDemo(rig, language, /^QZ Grand$/, { fixture });
  try {
    await steps(page);
    expect(errors).toEqual([]);
  } finally {
    await page.close();
  }
}

const T = {
  en: {
    openWizard: 'Setup wizard',
    close: 'Close the wizard',
    fork: /^Preset 1 is already configured$/,
    newCard: /^NEW/,
    analog: /^ANALOG/,
    high: /^HIGH-LEVEL/,
    front: /^FRONT L\/R/,
    custom: /^CUSTOM/,
    woofer: 'WOOFER',
    skip: 'SKIP',
    next: 'NEXT →',
    finish: 'FINISH',
    lockInput: 'Pick an input source to continue.',
    saved: 'Saved to preset 1 — 2 speakers on 2 outputs.',
    toHome: 'TO HOME',
    muted: 'MUTED',
    mute: 'MUTE',
    unmute: 'UNMUTE',
    leave: 'LEAVE',
    summary: 'Configuration summary',
    notRun: /only the Android app/,
    manual: 'MANUAL',
    play: 'PLAY NOISE',
    stop: 'STOP NOISE',
  },
  de: {
    openWizard: 'Einrichtungsassistent',
    close: 'Assistent schließen',
    fork: /^Preset 1 ist bereits eingerichtet$/,
    newCard: /^NEU/,
    analog: /^ANALOG/,
    high: /^HIGH-LEVEL/,
    front: /^FRONT L\/R/,
    custom: /^EIGENES/,
    woofer: 'TIEFTÖNER',
    skip: 'ÜBERSPRINGEN',
    next: 'WEITER →',
    finish: 'FERTIGSTELLEN',
    lockInput: 'Wählen Sie eine Eingangsquelle, um fortzufahren.',
    saved: 'In Preset 1 gespeichert – 2 Lautsprecher an 2 Ausgängen.',
    toHome: 'ZUR STARTSEITE',
    muted: 'STUMM',
    mute: 'STUMM',
    unmute: 'TON AN',
    leave: 'VERLASSEN',
    summary: 'Zusammenfassung der Konfiguration',
    notRun: /nur die Android-App/,
    manual: 'MANUELL',
    play: 'RAUSCHEN ABSPIELEN',
    stop: 'RAUSCHEN STOPPEN',
  },
};

/** The master dial's label on the home page names the mute. */
const homeMuted = async (page: Page, text: (typeof T)['en']) =>
  ((await page.locator('.gain-label').first().textContent()) ?? '').includes(text.muted);

async function openWizard(page: Page, text: (typeof T)['en']) {
  await page.getByRole('button', { name: text.openWizard, exact: true }).first().tap();
  await page.waitForURL(/#\/wizard/, POLL);
}

const table = (language: 'en' | 'de') =>
  Object.values((loadedTextResources()[language] as { translation: Record<string, string> }).translation);

const step = (page: Page) => page.locator('[data-wizard-step]').getAttribute('data-wizard-step');
const next = (page: Page) => page.locator('[data-action="next"]');

/** The cable trees' vehicle makes and models: names in every language. */
const MAKES = ['Mercedes-Benz', /\bVAG\b/, /\bISO\b/, /\bModel [3Y]\b/];

const ORDER = ['start', 'input-type', 'analog-config', 'layout', 'speakers', 'sensitivity', 'routing', 'done'];

/** Answers the steps of a new set-up (analog, FRONT L/R, two woofers, levels skipped) from the current step up to `target`. */
async function advanceTo(page: Page, text: (typeof T)['en'], target: string, visit?: (where: string) => Promise<void>) {
  const answers: Record<string, () => Promise<void>> = {
    'input-type': () => page.getByRole('button', { name: text.analog }).first().tap(),
    'analog-config': async () => {
      await page.getByRole('button', { name: text.high }).tap();
      await page.getByRole('button', { name: text.front }).first().tap();
    },
    layout: () => page.getByRole('button', { name: text.custom }).tap(),
    speakers: async () => {
      for (const output of [0, 1])
        await page
          .locator(`.wiz-output[data-output="${output}"]`)
          .getByRole('button', { name: text.woofer, exact: true })
          .tap();
    },
    sensitivity: () => page.getByRole('button', { name: text.skip, exact: true }).tap(),
  };
  const from = ORDER.indexOf((await step(page)) ?? 'start');
  for (const id of ORDER.slice(Math.max(0, from))) {
    await expect.poll(() => step(page), POLL).toBe(id);
    await visit?.(id);
    if (id === target) return;
    await answers[id]?.();
    await next(page).tap();
  }
}

describe('compact setup wizard on the demo QZ Grand at 390 × 844 with touch', () => {
  it.each(['en', 'de'] as const)(
    'new configuration to FINISH, read back on the routing page (%s)',
    async (language) => {
      const text = T[language];
      await walk(language, async (page) => {
        expect(await homeMuted(page, text)).toBe(false);
        await openWizard(page, text);
        await page.getByRole('heading', { name: text.fork }).waitFor(POLL);
        await page.getByRole('button', { name: text.newCard }).tap();
        await expect.poll(() => step(page), POLL).toBe('start');
        // Every text the walk shows, by step, for the check that none is in the other language.
        const seen = new Map<string, string>();
        const visit = async (where: string) => {
          for (const shown of await page.evaluate(visibleTexts)) if (!seen.has(shown)) seen.set(shown, where);
        };

        await advanceTo(page, text, 'input-type', visit);
        // NEXT stays locked with its reason until a source is picked.
        await page.getByTestId('wizard-lock').getByText(text.lockInput).waitFor(POLL);
        expect(await next(page).isDisabled()).toBe(true);
        await advanceTo(page, text, 'routing', visit);
        const sources = page.getByTestId('wizard-sources');
        await expect.poll(() => sources.count(), POLL).toBe(2);
        expect(await sources.nth(0).textContent()).toMatch(/^← .* 100%$/);
        await next(page).tap();

        await expect.poll(() => step(page), POLL).toBe('done');
        await page.getByRole('heading', { name: text.summary }).waitFor(POLL);
        await page.getByText(text.notRun).waitFor(POLL);
        expect(await next(page).textContent()).toBe(text.finish);
        await next(page).tap();
        await page.getByTestId('wizard-saved').getByText(text.saved).waitFor({ timeout: 60000 });
        await visit('saved');
        const literals = [...LITERALS, ...MAKES];
        const findings =
          language === 'de'
            ? findEnglish(seen.keys(), germanCheckWords(table('en'), table('de')), literals)
            : findGerman(seen.keys(), englishCheckWords(table('en'), table('de')), literals);
        expect(findings.map((f) => `${seen.get(f.text)}: "${f.text}" (${f.why})`)).toEqual([]);

        // The amplifier's slot, as read back after the save: two outputs in use, each fed at 100 %.
        await page.getByRole('button', { name: text.toHome }).tap();
        await page.waitForURL(/#\/home/, POLL);
        expect(await homeMuted(page, text)).toBe(false);
        await page.evaluate(() => (window.location.hash = '#/routing'));
        const tiles = page.locator('.routing-tile:not(.is-unset)');
        await expect.poll(() => tiles.count(), POLL).toBe(2);
        for (const n of [0, 1]) expect(await tiles.nth(n).locator('.routing-sources').textContent()).toMatch(/100/);
        expect(await page.locator('body').textContent()).not.toMatch(/mobile\.wizard\.|wizard\.[a-z]+\./);
      });
    },
    150000,
  );

  it.each(['en', 'de'] as const)(
    'leaving at a step and a second close bring the mute state back (%s)',
    async (language) => {
      const text = T[language];
      await walk(language, async (page) => {
        // Unmuted before: the wizard mutes, leaving unmutes again.
        await openWizard(page, text);
        await page.getByRole('button', { name: text.newCard }).tap();
        await next(page).tap();
        await page.getByRole('button', { name: text.analog }).first().tap();
        const close = page.locator('[data-action="close"]');
        await close.tap();
        // The draft changed: leaving asks first.
        const ask = page.getByRole('alertdialog');
        await ask.getByRole('button', { name: text.leave }).tap();
        await page.waitForURL(/#\/home/, POLL);
        await expect.poll(() => homeMuted(page, text), POLL).toBe(false);

        // Muted by the user before: leaving (with a second tap on close) keeps it muted.
        await page.locator('.gain-steps').first().getByRole('button', { name: text.mute, exact: true }).tap();
        await expect.poll(() => homeMuted(page, text), POLL).toBe(true);
        await openWizard(page, text);
        await page.getByRole('button', { name: text.newCard }).tap();
        await expect.poll(() => step(page), POLL).toBe('start');
        await close.tap();
        await close.tap({ timeout: 2000 }).catch(() => undefined);
        await page.waitForURL(/#\/home/, POLL);
        await expect.poll(() => homeMuted(page, text), POLL).toBe(true);
        await page.locator('.gain-steps').first().getByRole('button', { name: text.unmute, exact: true }).tap();
        await expect.poll(() => homeMuted(page, text), POLL).toBe(false);

        // The back key at the first step leaves too.
        await openWizard(page, text);
        await page.getByRole('button', { name: text.newCard }).tap();
        await expect.poll(() => step(page), POLL).toBe('start');
        await page.keyboard.press('Escape');
        await page.waitForURL(/#\/home/, POLL);
        await expect.poll(() => homeMuted(page, text), POLL).toBe(false);
      });
    },
    150000,
  );

  it.each(['en', 'de'] as const)(
    'the level step plays the noise under the wizard mute; leaving waits for the inputs to go quiet (%s)',
    async (language) => {
      const text = T[language];
      await walk(
        language,
        async (page) => {
          await openWizard(page, text);
          await page.getByRole('button', { name: text.newCard }).tap();
          await advanceTo(page, text, 'sensitivity');
          await page.getByRole('button', { name: text.manual, exact: true }).tap();
          const toggle = page.getByTestId('noise-play-toggle');
          expect(await toggle.textContent()).toBe(text.play);
          await toggle.tap();
          await expect.poll(() => toggle.textContent(), POLL).toBe(text.stop);
          // The demo head unit carries the noise to the inputs: the manual meters rise above -45 dB.
          const fill = page.locator('.wiz-level-row .wiz-meter-fill').first();
          const width = async () =>
            parseFloat((await fill.getAttribute('style'))?.match(/width: ([\d.]+)%/)?.[1] ?? '0');
          await expect.poll(width, POLL).toBeGreaterThan(25);

          // Leaving stops the noise and gives the mute back only after the head unit's tail left the inputs.
          await page.locator('[data-action="close"]').tap();
          const left = Date.now();
          await page.getByRole('alertdialog').getByRole('button', { name: text.leave }).tap();
          await page.waitForURL(/#\/home/, POLL);
          expect(Date.now() - left).toBeGreaterThanOrEqual(1500);
          expect(await homeMuted(page, text)).toBe(false);
        },
        { qzRadioTailMs: 1500 },
      );
    },
    150000,
  );

  it('leaving at every step brings the speakers back unmuted (en)', async () => {
    const text = T.en;
    await walk('en', async (page) => {
      for (const target of ORDER) {
        await openWizard(page, text);
        await page.getByRole('button', { name: text.newCard }).tap();
        await advanceTo(page, text, target);
        await page.locator('[data-action="close"]').tap();
        if (target !== 'start' && target !== 'input-type')
          await page.getByRole('alertdialog').getByRole('button', { name: text.leave }).tap();
        await page.waitForURL(/#\/home/, POLL);
        await expect.poll(() => homeMuted(page, text), POLL).toBe(false);
      }
    });
  }, 240000);

  it('after a factory reset the set-up is mandatory: no close, the back key stays, FINISH ends it (en)', async () => {
    const text = T.en;
    await walk('en', async (page) => {
      await page.evaluate(() => (window.location.hash = '#/preferences'));
      await page.getByRole('button', { name: 'FACTORY RESET' }).tap();
      await page
        .getByRole('alertdialog', { name: 'Factory Reset' })
        .getByRole('button', { name: 'RESET', exact: true })
        .tap();
      await page.waitForURL(/#\/wizard/, { timeout: 30000 });
      // No fork: the reset slot holds no configuration to edit.
      await expect.poll(() => step(page), POLL).toBe('start');
      expect(await page.locator('[data-action="close"]').count()).toBe(0);
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      expect(page.url()).toMatch(/#\/wizard/);
      expect(await step(page)).toBe('start');
      await advanceTo(page, text, 'done');
      await next(page).tap();
      await page.getByTestId('wizard-saved').waitFor({ timeout: 60000 });
      await page.getByRole('button', { name: text.toHome }).tap();
      await page.waitForURL(/#\/home/, POLL);
      // The set-up flag is cleared: other pages open without being sent back to the wizard.
      await page.evaluate(() => (window.location.hash = '#/routing'));
      await expect.poll(() => page.locator('.routing-tile:not(.is-unset)').count(), POLL).toBe(2);
      expect(page.url()).toMatch(/#\/routing/);
    });
  }, 180000);

  it('a role change to master on the demo link: asked first, bus outputs reserved, no restart wait (de)', async () => {
    const text = T.de;
    await walk('de', async (page) => {
      await openWizard(page, text);
      await page.getByRole('button', { name: text.newCard }).tap();
      await expect.poll(() => step(page), POLL).toBe('start');
      await page.getByRole('button', { name: /^Master/ }).tap();
      const ask = page.getByRole('alertdialog', { name: 'A2B-Rolle auf Master ändern?' });
      await ask.getByText(/CH 11 und CH 12/).waitFor(POLL);
      await ask.getByRole('button', { name: 'ROLLE ÄNDERN' }).tap();
      await expect
        .poll(() => page.getByRole('button', { name: /^Master/ }).getAttribute('aria-pressed'), POLL)
        .toBe('true');
      // Every text the German walk shows, by step, for the check that none is English.
      const seen = new Map<string, string>();
      const visit = async (where: string) => {
        for (const shown of await page.evaluate(visibleTexts)) if (!seen.has(shown)) seen.set(shown, where);
      };
      await advanceTo(page, text, 'speakers', visit);
      for (const output of [10, 11])
        expect(await page.locator(`.wiz-output[data-output="${output}"]`).textContent()).toContain('A2B OUT');
      await advanceTo(page, text, 'done', visit);
      await next(page).tap();
      await page.getByTestId('wizard-saved').getByText(text.saved).waitFor({ timeout: 60000 });
      await visit('saved');
      const english = germanCheckWords(table('en'), table('de'));
      expect(
        findEnglish(seen.keys(), english, [...LITERALS, ...MAKES]).map(
          (f) => `${seen.get(f.text)}: "${f.text}" (${f.why})`,
        ),
      ).toEqual([]);
    });
  }, 180000);

  it('EDIT starts from the amplifier, asks about the tuning of a changed speaker, and saves (en)', async () => {
    const text = T.en;
    await walk('en', async (page) => {
      await openWizard(page, text);
      await page.getByRole('button', { name: /^EDIT/ }).tap();
      await expect.poll(() => step(page), POLL).toBe('start');
      for (let guard = 0; (await step(page)) !== 'speakers' && guard < 8; guard++) {
        if ((await step(page)) === 'sensitivity')
          await page.getByRole('button', { name: text.skip, exact: true }).tap();
        await next(page).tap();
      }
      expect(await step(page)).toBe('speakers');
      const first = page.locator('.wiz-output[data-output="0"]');
      const other =
        (await first.getByRole('button', { name: 'TWEETER', exact: true }).getAttribute('aria-pressed')) === 'true';
      await first.getByRole('button', { name: other ? 'MID' : 'TWEETER', exact: true }).tap();
      for (let guard = 0; (await step(page)) !== 'done' && guard < 8; guard++) {
        if ((await step(page)) === 'sensitivity')
          await page.getByRole('button', { name: text.skip, exact: true }).tap();
        await next(page).tap();
      }
      await page.getByRole('heading', { name: 'Keep tuning?' }).waitFor(POLL);
      await page.getByRole('button', { name: 'KEEP ALL' }).tap();
      await next(page).tap();
      await page.getByTestId('wizard-saved').waitFor({ timeout: 60000 });
    });
  }, 180000);
});
