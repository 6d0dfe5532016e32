/**
 * Whole guided runs in Chromium on the demo QZ amplifier, with the simulated
 * car answering every capture under the processing the amplifier holds at
 * that moment (page `tests/e2e/simulatedRun.html`): the hub's run led as an
 * installer leads it, Continue after Continue, the EQ proposal kept, the
 * "Impulse" way taken at a fork, through the captures, solves and writes to
 * the report and the completion card, in English and in German.
 */
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { createServer, type ViteDevServer } from 'vite';
import { loadedTextResources } from '@/i18n';
import { launchChromiumProfile } from '@/testing';
import {
  ENGLISH_WORDS,
  LITERALS,
  dictionaryEnglishWords,
  englishOnlyWords,
  findEnglish,
  visibleTexts,
} from '@/testing/englishText.mjs';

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
  // the development server bundles a dependency it finds on the first load anew: load the page until it shows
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

/** What the installer sees of the run now, as one line; a step is done when it changes. */
function screen(): string {
  const text = (id: string) => document.querySelector(`[data-testid="${id}"]`)?.textContent?.trim() ?? '';
  const next = document.querySelector<HTMLButtonElement>('[data-testid="hub-next"]');
  return JSON.stringify({
    position: document.querySelector('.zuno-hub-progress__pos')?.textContent ?? '',
    hint: text('hub-hint'),
    next: next ? `${next.dataset.action}${next.disabled ? ':off' : ''}` : '',
    error: text('hub-error'),
    choice: text('pipeline-choice'),
    modal: document.querySelectorAll('.zuno-modal__backdrop').length,
    done: text('hub-completion'),
    finished: text('hub-report').length > 0 && !next,
  });
}

interface Walk {
  /** The Continue actions taken, in order. */
  actions: string[];
  /** Every text shown on the way. */
  texts: Set<string>;
  /** Where the walk stopped: the error panel, or null when the run finished. */
  stop: string | null;
}

/**
 * Leads the run: Continue whenever it is offered, the EQ proposal kept, the
 * `fork` way at a fork, until the run has finished or the error panel shows.
 */
async function walk(page: Page, fork: string): Promise<Walk> {
  const actions: string[] = [];
  const texts = new Set<string>();
  for (let step = 0; step < 120; step++) {
    const now = await page.evaluate(screen);
    for (const text of await page.evaluate(visibleTexts)) texts.add(text);
    const s = JSON.parse(now) as Record<string, unknown>;
    if (s.finished) return { actions, texts, stop: null };
    if (s.error) return { actions, texts, stop: String(s.error) };
    if (s.modal) {
      // the EQ proposal explained before it is written: kept as proposed
      await page.getByTestId('eq-preview-keep').click();
    } else if (s.choice) {
      await page.getByTestId('pipeline-choice').getByRole('button', { name: fork, exact: true }).click();
    } else if (String(s.next).endsWith(':off') || !s.next) {
      // a capture or a solve is under way: wait for the run to move on
    } else {
      actions.push(String(s.next));
      await page.getByTestId('hub-next').click();
    }
    await page.waitForFunction((before) => (window as unknown as { screenNow(): string }).screenNow() !== before, now, {
      timeout: 120000,
      polling: 50,
    });
  }
  throw new Error('the run did not end within 120 steps');
}

async function open(page: Page, language: 'en' | 'de', workflow?: string) {
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => void (m.type() === 'error' && errors.push(m.text())));
  await page.addInitScript(`window.screenNow = ${screen.toString()};`);
  await page.goto(`${base}tests/e2e/simulatedRun.html?lang=${language}`);
  await page.getByTestId('measurement-hub').waitFor({ timeout: 60000 });
  if (workflow) await page.getByTestId('hub-flow-select').selectOption(workflow);
  await page.getByTestId('hub-new-run').click();
  await page.getByTestId('measurement-flow-shell').waitFor();
  return errors;
}

const probe = (page: Page) =>
  page.evaluate(() => ({ outputs: window.simulatedRun!.outputs(), captures: window.simulatedRun!.captures() }));

/** The Continue steps of the workshop workflow, in order: setup, spatial survey, crossover and EQ, timing, checks. */
const WORKSHOP = [
  ...['complete-stage', 'complete-stage', 'complete-stage', 'start-measurement', 'run-capture'],
  ...['accept-crossover', 'solve-eq', 'apply-crossover', 'review-eq', 'apply-eq', 'run-capture', 'freeze-eq'],
  ...['run-capture', 'solve-timing', 'apply-timing', 'solve-timing', 'apply-timing'],
  ...['run-capture', 'apply-timing', 'run-capture', 'complete-report', 'preset-save'],
];

/** Whether `list` holds `wanted` in order (other entries between them). */
const inOrder = (list: readonly string[], wanted: readonly string[]) => {
  let at = 0;
  for (const item of list) if (item === wanted[at]) at += 1;
  return at === wanted.length;
};

/** What the finished run left: the report's rows, the amplifier's outputs, the captures it heard. */
async function expectTuned(page: Page) {
  const rows = await page.getByTestId('report-table').locator('tbody tr').allInnerTexts();
  expect(rows.map((r) => r.split('\t')[0])).toEqual(['TW FL', 'TW FR', 'MID FL', 'MID FR', 'WO FL', 'WO FR']);
  const { outputs, captures } = await probe(page);
  // every output back on, with the EQ bands of its speaker
  expect(outputs.every((o) => !o.mute && o.eqBands > 0)).toBe(true);
  // the car is driven on the left: each left speaker is nearer and waits longer than its right twin
  const delay = (c: number) => outputs.find((o) => o.output === c)!.delay;
  for (const [left, right] of [
    [0, 1],
    [2, 3],
    [4, 5],
  ])
    expect(delay(left)).toBeGreaterThan(delay(right));
  // a spatial capture of each speaker alone before the EQ, a timing sweep of each speaker alone
  expect(captures.spatial.slice(0, 6)).toEqual([[0], [1], [2], [3], [4], [5]]);
  expect(captures.sweeps.slice(-6)).toEqual([[0], [1], [2], [3], [4], [5]]);
  return rows;
}

const table = (language: 'en' | 'de') =>
  Object.values((loadedTextResources()[language] as { translation: Record<string, string> }).translation);

describe('a guided run with the simulated car on the demo amplifier', () => {
  it('walks the workshop workflow to the report and the saved preset', async () => {
    const page = await chromium.context.newPage();
    const errors = await open(page, 'en');
    const { actions, stop } = await walk(page, 'Impulse');
    expect(stop).toBeNull();
    expect(actions).toEqual(WORKSHOP);
    await expect.poll(() => page.getByTestId('hub-notice').innerText()).toBe('The new tuning is saved in preset 1.');
    expect(await page.getByTestId('hub-completion').innerText()).toContain('No final check in this workflow');
    const rows = await expectTuned(page);
    // the report's delays in milliseconds with a decimal point
    expect(rows[0]).toMatch(/\t\d+\.\d{2} ms\t180°|\t\d+\.\d{2} ms\t0°/);
    expect(errors).toEqual([]);
    await page.close();
  }, 300000);

  it('in German: every screen of the run German, the report with decimal commas', async () => {
    const page = await chromium.context.newPage();
    const errors = await open(page, 'de');
    const { actions, texts, stop } = await walk(page, 'Impuls');
    expect(stop).toBeNull();
    expect(actions).toEqual(WORKSHOP);
    await expect
      .poll(() => page.getByTestId('hub-notice').innerText())
      .toBe('Die neue Abstimmung ist in Preset 1 gespeichert.');
    const rows = await expectTuned(page);
    expect(rows[0]).toMatch(/\t\d+,\d{2} ms\t/);
    const englishWords = englishOnlyWords(table('en'), table('de'));
    for (const word of ENGLISH_WORDS) englishWords.add(word);
    for (const word of dictionaryEnglishWords(table('de'))) englishWords.add(word);
    const allowed = [
      ...LITERALS,
      // the amplifier's own output names, and the run's id in the report's head
      /\b(?:TW|MID|WO)\b/,
      /\bmeasurement-\d+-\w+\b/,
      /\b[1-9]\d{0,2}(?:\.\d{3})+(?! ?ms\b)(?![,\d])/,
      /\b[LH]P\b/,
    ];
    expect(findEnglish(texts, englishWords, allowed).map((f) => `"${f.text}" (${f.why})`)).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  }, 300000);

  it('the workflow with the fork: the Impulse way taken, up to the final check that refuses the written timing', async () => {
    const page = await chromium.context.newPage();
    const errors = await open(page, 'en', 'impulse-or-phase');
    const { actions, stop } = await walk(page, 'Impulse');
    expect(
      inOrder(actions, [
        'start-measurement',
        'run-capture',
        'accept-crossover',
        'apply-crossover',
        'solve-eq',
        'review-eq',
        'apply-eq',
        'run-capture',
        'freeze-eq',
        'run-capture',
        'solve-timing',
        'apply-timing',
        'run-capture',
        'apply-timing',
        'run-capture',
        'run-capture',
      ]),
    ).toBe(true);
    // The final check judges a handoff out of tolerance three times and offers the installer the choice,
    // although the sums the simulated car plays with the written timing are louder than either speaker there.
    expect(stop).toMatch(/^(?:WO|MID) F[LR] → (?:MID|TW) F[LR]: Final check at handoff \d:\d is outside tolerance/);
    expect(await page.getByTestId('hub-notice').innerText()).toContain(
      'The final check missed the tolerance three times.',
    );
    expect(errors).toEqual([]);
    await page.close();
  }, 300000);
});
