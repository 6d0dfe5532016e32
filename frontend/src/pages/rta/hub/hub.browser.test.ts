/**
 * The measurement hub in the built application on the demo amplifier:
 * reached from the app's navigation on the TUNING tab, a car made from a
 * brand preset, a run led through its setup stages to the start check with
 * the write plan open, the speaker, target and microphone panels, the
 * tuning-flow editor with a block added and wired, the family navigation
 * hidden while the page holds focus; in English and in German.
 */
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { createServer, type ViteDevServer } from 'vite';
import { loadedTextResources } from '@/i18n';
import { builtPageInChromium, launchChromiumProfile, openEnglishPage } from '@/testing';
import {
  ENGLISH_WORDS,
  LITERALS,
  dictionaryEnglishWords,
  englishOnlyWords,
  findEnglish,
  visibleTexts,
} from '@/testing/englishText.mjs';

const rig = builtPageInChromium({ viewport: { width: 1280, height: 860 }, locale: 'en-US' });

async function openHub(page: Page) {
  await page.locator('[data-card="qz-grand"] button').click();
  await page.waitForURL(/#\/qz\/app$/, { timeout: 30000 });
  await page.getByTestId('sidebar-measurement-suite').click();
  await page.waitForURL(/#\/device-rta$/, { timeout: 20000 });
  await page.getByTestId('measurement-hub').waitFor({ timeout: 30000 });
}

describe('measurement hub on the demo amplifier', () => {
  it('makes a car, starts a run and walks it to the start check; German too', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await openHub(page);
    expect(await page.getByTestId('rta-tab-measurement').getAttribute('aria-selected')).toBe('true');
    expect(await page.getByTestId('rta-tab-measurement').innerText()).toBe('TUNING');
    expect(await page.getByTestId('hub-dsp-card').innerText()).toMatch(/\d+ DSP outputs/);
    await page.getByTestId('hub-new-run').click();
    await page.getByTestId('vehicle-name').fill('Golf 8');
    await page.getByTestId('vehicle-preset').selectOption('vw-door-3way');
    await page.getByTestId('vehicle-save').click();
    expect(await page.getByTestId('hub-vehicle-card').innerText()).toContain('Golf 8');

    await page.getByTestId('hub-new-run').click();
    await page.getByTestId('measurement-flow-shell').waitFor();
    // speakers: every output of the amplifier offered and chosen
    const speakers = page.getByTestId('speaker-panel');
    expect(await speakers.innerText()).toMatch(/(\d+) of \1 speakers are measured\./);
    await page.getByTestId('hub-next').click();
    // target: the chips carry drawn plots, the large plot follows the choice and the voicing
    await page.getByTestId('eq-target-chip-harman').click();
    await page.getByTestId('eq-target-bassDb').fill('2');
    expect(await page.getByTestId('eq-target-name').innerText()).toBe('Harman · bass +2 dB, treble 0 dB');
    const inked = await page
      .getByTestId('eq-target-plot')
      .locator('canvas')
      .evaluate((c: HTMLCanvasElement) => {
        const d = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++;
        return { n, width: c.width, css: c.clientWidth };
      });
    expect(inked.n).toBeGreaterThan(1000);
    expect(inked.width).toBe(Math.round(inked.css * (await page.evaluate(() => window.devicePixelRatio))));
    await page.getByTestId('hub-next').click();
    // mic check: meter and floor sampling without a host show no level
    await page.getByTestId('mic-check').waitFor();
    expect(await page.getByTestId('mic-level').innerText()).toBe('—');
    await page.getByTestId('hub-next').click();
    expect(await page.getByTestId('hub-hint').innerText()).toBe('Checks protection and starts the first measurement.');
    expect(await page.getByTestId('hub-safety').innerText()).toContain('Golf 8');
    await page.getByTestId('hub-write-plan').click();
    expect(await page.getByTestId('write-plan').innerText()).toContain('Nothing proposed yet');
    await page.getByTestId('write-plan-close').click();
    await page.getByTestId('hub-cancel').click();
    await page.getByText('Measurement cancelled. The outputs were put back.').waitFor({ timeout: 20000 });

    await page.evaluate(() => localStorage.setItem('zuno-language', 'de'));
    await page.reload();
    await page.getByTestId('measurement-hub').waitFor({ timeout: 30000 });
    expect(await page.getByTestId('rta-tab-measurement').innerText()).toBe('ABSTIMMUNG');
    expect(await page.getByTestId('hub-vehicle-card').innerText()).toContain('Golf 8');
    expect(await page.getByTestId('hub-last-runs').innerText()).toContain('Letzte Durchläufe');
    await page.getByTestId('hub-new-run').click();
    await page.getByTestId('measurement-flow-shell').waitFor();
    expect(await page.getByTestId('hub-hint').innerText()).toBe(
      'Behält diese Lautsprecherauswahl und geht weiter zur Zielkurve.',
    );
    expect(await page.getByTestId('speaker-panel').innerText()).toMatch(/von \d+ Lautsprechern werden gemessen/);
    await page.getByTestId('hub-next').click();
    await page.getByTestId('eq-target-chip-free_field').click();
    expect(await page.getByTestId('eq-target-name').innerText()).toBe('Freifeld');
    await page.getByTestId('eq-target-trebleDb').fill('-1.5');
    expect(await page.getByTestId('eq-target-name').innerText()).toBe('Freifeld · Bass 0 dB, Höhen −1,5 dB');
    await page.getByTestId('hub-cancel').click();
    await page.getByText('Messung abgebrochen').first().waitFor({ timeout: 20000 });
    await page.getByTestId('hub-to-desk').click();
    // the tuning-flow editor over the desk: a block added and wired, then its settings
    await page.getByTestId('hub-edit-flow').click();
    const editor = page.getByTestId('measurement-pipeline-editor');
    expect(await editor.innerText()).toContain('Abstimmablauf');
    await page.getByTestId('pipe-chip-listen').click();
    const nodes = page.locator('.pipe-node');
    const count = await nodes.count();
    const last = nodes.nth(count - 1);
    await last.click();
    expect(await page.getByTestId('pipeline-node-inspector').innerText()).toContain(`Block #${count}`);
    const before = await page.locator('.pipe-wire').count();
    const out = page
      .locator('.pipe-node')
      .nth(count - 2)
      .locator('.pipe-node__port.is-out');
    const into = last.locator('.pipe-node__port.is-in');
    await out.hover();
    await page.mouse.down();
    await into.hover();
    await page.mouse.up();
    expect(await page.locator('.pipe-wire').count()).toBe(before + 1);
    await page.locator('.pipe-modal .zuno-modal__close').click();
    expect(await editor.count()).toBe(0);
    await page.getByTestId('rta-tab-vehicle').click();
    await page.getByTestId('vehicle-profile-page').waitFor();
    expect(await page.getByTestId('vehicle-name').inputValue()).toBe('Golf 8');
    expect(errors).toEqual([]);
    await page.close();
  }, 180000);

  it('Morvik: the measure page hides the family navigation behind the focus bar, and Back brings it back', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.locator('[data-card="morvik-s2"] button').click();
    await page.waitForURL(/#\/morvik\/app$/, { timeout: 30000 });
    const sidebar = page.locator('.zuno-sidebar');
    await sidebar.waitFor({ timeout: 30000 });
    await page.getByRole('button', { name: 'MEASURE', exact: true }).click();
    await page.getByTestId('rta-focus-bar').waitFor({ timeout: 30000 });
    expect(await sidebar.count()).toBe(0);
    await page.getByTestId('rta-page').waitFor();
    await page.getByTestId('rta-focus-bar').getByRole('button', { name: 'Back' }).click();
    await sidebar.waitFor({ timeout: 30000 });
    expect(await page.getByTestId('rta-focus-bar').count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);
});

/**
 * The review screens a run reaches only after its captures (which need the
 * host's audio): the timing analysis dialog and the stereo check, mounted on
 * solver-shaped solutions, and the run's start check, timing panel, StageFocus
 * and completion cards on runs driven through their events, in a page of the
 * development server, walked in
 * German: every visible text German, numbers with the decimal comma, the
 * curves drawn.
 */
describe('review screens of a guided run in German', () => {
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
    chromium = await launchChromiumProfile({ viewport: { width: 1280, height: 900 }, locale: 'de-DE' });
    // The development server transforms the page's modules on their first request, and a dependency it
    // finds only then is bundled anew, which can leave that first load broken: load it here until it
    // shows, not in the walk.
    const warm = await chromium.context.newPage();
    for (let attempt = 1; ; attempt += 1) {
      await warm.goto(`${base}tests/e2e/suiteReview.html?lang=de&view=analyses`);
      try {
        await warm.getByTestId('timing-analyses').waitFor({ timeout: 60000 });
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

  const table = (language: 'en' | 'de') =>
    Object.values((loadedTextResources()[language] as { translation: Record<string, string> }).translation);

  it('timing analysis (analyses and summary with the polarity check) and the stereo check read German', async () => {
    const englishWords = englishOnlyWords(table('en'), table('de'));
    for (const word of ENGLISH_WORDS) englishWords.add(word);
    for (const word of dictionaryEnglishWords(table('de'))) englishWords.add(word);
    const page = await chromium.context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    const seen = new Map<string, string>();
    const visit = async (name: string) => {
      for (const text of await page.evaluate(visibleTexts)) if (!seen.has(text)) seen.set(text, name);
    };
    const open = async (view: string) => {
      await page.goto(`${base}tests/e2e/suiteReview.html?lang=de&view=${view}`);
    };

    await open('analyses');
    await page.getByTestId('timing-analyses').waitFor({ timeout: 60000 });
    expect(await page.getByTestId('timing-search-plans').innerText()).toBe('Geprüfte Pläne: 1.500 · Plan-Grenze 1.200');
    expect(await page.getByTestId('timing-search-selected').innerText()).toBe(
      'Gewählter Plan: #3 · lokales Optimum behalten',
    );
    expect(await page.getByTestId('timing-metric-margin').innerText()).toMatch(/^Polaritätsabstand 3,10 dB/);
    expect(await page.getByTestId('timing-strategy-phase').innerText()).toMatch(/^Phasenergebnis: 0,200 ms · 180°/);
    await visit('Zeitanalyse (Übergänge)');
    await page.getByRole('tab').nth(1).click();
    await page.getByTestId('timing-search').locator('details').first().locator('summary').click();
    await visit('Zeitanalyse (zweiter Übergang)');

    await open('summary');
    await page.getByTestId('timing-summary-check').waitFor({ timeout: 60000 });
    expect(await page.getByTestId('timing-summary-check').innerText()).toContain(
      'Tieftöner → Hochtöner R · 2.512 Hz: invertieren · rechts · – · von der gespiegelten Seite',
    );
    expect(await page.getByTestId('timing-summary-check-gate').innerText()).toBe('Polaritätsschwelle 3,0 dB');
    await visit('Zeitanalyse (Zusammenfassung)');

    await open('stereo');
    await page.getByTestId('stereo-panel').waitFor({ timeout: 60000 });
    expect(await page.getByTestId('stereo-figures').innerText()).toContain('L/R-Unterschied 2,0 dB');
    for (const id of ['stereo-plot', 'stereo-rest-plot']) {
      const inked = await page
        .getByTestId(id)
        .locator('canvas')
        .first()
        .evaluate((c: HTMLCanvasElement) => {
          const d = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
          let n = 0;
          for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++;
          return n;
        });
      expect(inked).toBeGreaterThan(1000);
    }
    await visit('Stereo-Prüfung');

    expect([...new Set(seen.values())]).toHaveLength(4);
    const allowed = [
      ...LITERALS,
      // German groups thousands with a point ("2.500 Hz", "1.500 Pläne"); a delay in ms never is one
      /\b[1-9]\d{0,2}(?:\.\d{3})+(?! ?ms\b)(?![,\d])/,
      // the filter sides of the solver's explanation, low and high pass, as it writes them in every language
      /\b[LH]P\b/,
    ];
    const found = findEnglish(seen.keys(), englishWords, allowed).map(
      (f) => `${seen.get(f.text)}: "${f.text}" (${f.why})`,
    );
    expect(found).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  }, 180000);

  it('the start check with the head-unit guide, the timing panel, the StageFocus and completion cards read German', async () => {
    const englishWords = englishOnlyWords(table('en'), table('de'));
    for (const word of ENGLISH_WORDS) englishWords.add(word);
    for (const word of dictionaryEnglishWords(table('de'))) englishWords.add(word);
    const page = await chromium.context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(`${base}tests/e2e/suiteReview.html?lang=de&view=run-panels`);
    await page.getByTestId('run-panels').waitFor({ timeout: 60000 });
    expect(await page.getByTestId('hub-setup-vehicle').innerText()).toBe('Fahrzeug: Verwendetes Profil: Passat B8');
    expect(await page.getByTestId('hub-oem-guide').innerText()).toContain('Werksradio als Messquelle');
    // without the desktop application the bundle cannot be written: its buttons say so
    expect(await page.getByTestId('test-signal-bundle-zip').isDisabled()).toBe(true);
    expect(await page.getByTestId('hub-timing-channels').innerText()).toContain('1,23 ms · normal');
    expect(await page.getByTestId('hub-timing-sub').innerText()).toBe('Subwoofer-Verzögerung 3,50 ms');
    expect(await page.getByTestId('hub-timing-lower-gate').innerText()).toContain('Qualitätsschwelle');
    expect(await page.getByTestId('hub-stage-focus-allpass').innerText()).toBe('Allpass auf Rechts · 1500 Hz · Q 1,4');
    expect(await page.getByTestId('hub-completion').getAttribute('data-kind')).toBe('best-effort');
    expect(await page.getByTestId('hub-completion-quality').innerText()).toContain('Wertung 67,9 %');
    const texts = new Set(await page.evaluate(visibleTexts));
    const allowed = [...LITERALS, /\b[1-9]\d{0,2}(?:\.\d{3})+(?! ?ms\b)(?![,\d])/];
    expect(findEnglish(texts, englishWords, allowed).map((f) => `"${f.text}" (${f.why})`)).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  }, 180000);
});
