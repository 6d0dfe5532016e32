/**
 * The phase tools in the built application on the demo amplifier with the
 * workspace's simulated car: opened from the measurement workspace, the
 * manual alignment finds a suggestion, applies it as a trial that is read
 * back from the amplifier, and undo puts the earlier values back; German too.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageInChromium, openEnglishPage } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1280, height: 900 }, locale: 'en-US', deviceScaleFactor: 2 });

async function connectDemo(page: Page) {
  await page.locator('[data-card="qz-grand"] button').click();
  await page.waitForURL(/#\/qz\/app$/, { timeout: 30000 });
  await page.getByTestId('sidebar-measurement-suite').click();
  await page.waitForURL(/#\/device-rta$/, { timeout: 20000 });
}

async function openWorkspace(page: Page) {
  await page.getByTestId('rta-tab-workspace').click();
  await page.getByTestId('rta-workspace').waitFor({ timeout: 30000 });
}

/** Lit pixels of a plot canvas. */
const painted = (page: Page, id: string) =>
  page.locator(`[data-testid="${id}"] canvas`).evaluate((canvas: HTMLCanvasElement) => {
    const { data } = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height);
    let n = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) n++;
    return { n, width: canvas.width, cssWidth: canvas.getBoundingClientRect().width };
  });

/** One pass: suggestion, apply with read-back, undo. Returns the texts seen. */
async function alignApplyUndo(page: Page) {
  await page.getByTestId('ws-phase-tools').click();
  await page.getByTestId('phase-manual').waitFor();
  const plot = await painted(page, 'phase-magnitude-plot');
  expect(plot.n).toBeGreaterThan(3000);
  expect(plot.width).toBe(Math.round(plot.cssWidth * 2));
  await page.getByTestId('phase-suggest').click();
  await page.getByTestId('phase-take').click();
  await page.getByTestId('phase-nudge-10').click();
  const quality = await page.getByTestId('phase-sum-quality').innerText();
  const target = await page.getByTestId('phase-target-B').innerText();
  await page.getByTestId('phase-apply').click();
  const status = page.getByTestId('phase-status');
  await expect.poll(() => status.innerText(), { timeout: 20000 }).toMatch(/OUT \d+/);
  const applied = await status.innerText();
  // The read-back of B holds the delay the targets card shows.
  const ms = /· ([\d.,]+) ms ·/.exec(target)![1];
  expect(applied).toContain(`${ms} ms`);
  expect(await page.getByTestId('ws-phase-trials').count()).toBe(1);
  await page.getByTestId('phase-undo').click();
  await expect.poll(() => status.innerText(), { timeout: 20000 }).not.toBe(applied);
  const undone = await status.innerText();
  expect(undone).toMatch(/OUT \d+/);
  expect(undone).not.toContain(`${ms} ms ·`);
  expect(await page.getByTestId('ws-phase-trials').count()).toBe(0);
  expect(await page.getByTestId('phase-undo').isDisabled()).toBe(true);
  return { quality, applied, undone, title: await page.locator('.zuno-modal__title').innerText() };
}

/** Find crossover: woofer and midrange of the left front, a search in the worker, the plans and the apply state. */
async function findCrossover(page: Page) {
  await page.getByTestId('phase-mode-crossover').click();
  await page.getByTestId('phase-crossover').waitFor();
  const valueOf = (id: string, text: RegExp) =>
    page.locator(`[data-testid="${id}"] option`, { hasText: text }).first().getAttribute('value');
  await page.getByTestId('xo-low').selectOption((await valueOf('xo-low', /^WO FL/))!);
  await page.getByTestId('xo-high').selectOption((await valueOf('xo-high', /^MID.* FL|^MI.* FL/))!);
  const status = await page.getByTestId('xo-status').innerText();
  await page.getByTestId('xo-run').click();
  await page.locator('[data-testid="xo-plans"], [data-testid="xo-error"]').first().waitFor({ timeout: 60000 });
  const plans = await page.getByTestId('xo-plan').allInnerTexts();
  const reason = (await page.getByTestId('xo-apply-reason').count())
    ? await page.getByTestId('xo-apply-reason').innerText()
    : null;
  expect((await painted(page, 'xo-magnitude-plot')).n).toBeGreaterThan(3000);
  expect((await painted(page, 'xo-phase-plot')).n).toBeGreaterThan(1000);
  const targets = await page.getByTestId('xo-targets').innerText();
  return { status, plans, reason, targets, applyDisabled: await page.getByTestId('xo-apply').isDisabled() };
}

/** The EQ stage: the sweeps it cannot take left out and named, a refused edit, apply with read-back, undo. */
async function eqApplyUndo(page: Page) {
  await page.getByTestId('ws-eq-stage').click();
  await page.getByTestId('eq-stage').waitFor();
  await page.getByTestId('eq-solve').click();
  // The others are equalised together; the refused sweeps are named with their reason.
  await page.getByTestId('eq-bands').waitFor();
  const refused = await page.getByTestId('eq-left-out').innerText();
  expect(refused.split('\n').length).toBeGreaterThan(1);
  expect((await painted(page, 'eq-plot')).n).toBeGreaterThan(3000);
  const metrics = await page.getByTestId('eq-metrics').innerText();
  await page.getByTestId('eq-band-0-gain').fill('30');
  const editRefused = await page.getByTestId('eq-edit-error').innerText();
  await page.getByTestId('eq-apply').click();
  const status = page.getByTestId('phase-status');
  await expect.poll(() => status.innerText(), { timeout: 30000 }).toMatch(/OUT \d+/);
  const applied = await status.innerText();
  expect(await page.getByTestId('ws-phase-trials').count()).toBe(1);
  await page.getByTestId('phase-undo').click();
  await expect.poll(() => status.innerText(), { timeout: 30000 }).not.toBe(applied);
  const undone = await status.innerText();
  expect(await page.getByTestId('ws-phase-trials').count()).toBe(0);
  await page.keyboard.press('Escape');
  return { refused, metrics, editRefused, applied, undone };
}

describe('phase tools on the demo amplifier', () => {
  it('align by suggestion, apply as a trial read back from the amplifier, undo; German too', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await connectDemo(page);
    await openWorkspace(page);
    await page.getByTestId('ws-phase-tools').click();
    expect(await page.getByTestId('phase-need-two').innerText()).toBe('Show at least two sweeps with phase data.');
    await page.getByTestId('phase-mode-crossover').click();
    expect(await page.getByTestId('xo-need').innerText()).toMatch(/^Measure or simulate sweeps with phase/);
    await page.getByTestId('phase-mode-plan').click();
    expect(await page.getByTestId('phase-plan-issues').innerText()).toBe(
      'The plan needs measurements in the workspace.',
    );
    expect(await page.getByTestId('xo-accept').isDisabled()).toBe(true);
    await page.getByTestId('phase-mode-manual').click();
    await page.keyboard.press('Escape');
    await page.getByTestId('ws-sim-all').click();

    const en = await alignApplyUndo(page);
    expect(en.title).toBe('Crossover and phase tools');
    expect(en.quality).toMatch(/^Sum quality: -?[\d.]+ dB$/);
    expect(en.applied).toMatch(/^Written and read back from the amplifier:/);
    expect(en.undone).toMatch(/^The amplifier holds its earlier values again:/);
    // Phase calc solves the shown sweeps on the page and lists a delay per channel (or says why it could not).
    await page.getByTestId('phase-mode-calc').click();
    await page.getByTestId('phase-calc-solve').click();
    await page.locator('[data-testid="phase-calc-result"], [data-testid="phase-calc-error"]').first().waitFor();
    const calc = await page.getByTestId('phase-calc').innerText();
    expect(calc).toMatch(/\n[^\n]+: -?\d+\.\d\d ms|\nPhase calc did not return a solution \([a-z-]+\)/);
    // The crossover plan: the demo amplifier's rear subwoofer has no rear speakers to hand over to, so the
    // plan names the topology fault and keeps its accept button disabled.
    await page.getByTestId('phase-mode-plan').click();
    expect(await page.getByTestId('phase-plan-issues').innerText()).toMatch(/^Speaker topology: /);
    expect(await page.getByTestId('xo-accept').isDisabled()).toBe(true);
    await page.getByTestId('phase-mode-calc').click();
    await page.getByTestId('phase-calc-solve').click();
    await page.locator('[data-testid="phase-calc-result"], [data-testid="phase-calc-error"]').first().waitFor();
    // A three-way car: every woofer/midrange plan also turns the phase at the midrange/tweeter crossover.
    const xo = await findCrossover(page);
    expect(xo.status).toBe('RAW complex data ready');
    expect(xo.plans.length).toBeGreaterThan(0);
    for (const plan of xo.plans)
      expect(plan).toMatch(
        /^(strong|check|review only) LP \d+ Hz\/\d+ · HP \d+ Hz\/\d+ · (LR|BW|BS|CH) [+-]\d+\.\d{3} ms/,
      );
    expect(xo.reason).toMatch(/^Automatic apply is locked because a selected driver also participates in an adjacent/);
    expect(xo.applyDisabled).toBe(true);
    expect(xo.targets).toMatch(/^WO FL: Delay \d+\.\d{3} ms · (0|180)° · [+-]?\d+\.\d dB · HPF .* · LPF \d+ Hz\/\d+/);
    await page.getByTestId('phase-mode-manual').click();
    await page.keyboard.press('Escape');
    const eqEn = await eqApplyUndo(page);
    expect(eqEn.refused).toMatch(/^Left out — the stage cannot take these sweeps:\n/);
    expect(eqEn.refused).toMatch(/^SUB .*: Too few bins inside the trusted EQ window$/m);
    expect(eqEn.metrics).toMatch(/^Deviation from the target: [\d.]+ dB before, [\d.]+ dB predicted \(RMS\)$/);
    expect(eqEn.editRefused.length).toBeGreaterThan(10);
    expect(eqEn.applied).toMatch(/OUT \d+: [1-9]\d* EQ bands active/);
    expect(eqEn.undone).toMatch(/^The amplifier holds its earlier values again:/);
    expect(eqEn.undone).not.toBe(eqEn.applied);

    // The same tools on the amplifier's OUTPUT parameter page, with the workspace's sweeps.
    await page.evaluate(() => (location.hash = '#/qz/app'));
    await page.locator('.zuno-sidebar__item', { hasText: 'OUTPUT' }).first().click();
    await page.getByTestId('tuning-tools').waitFor();
    await page.getByTestId('ws-phase-tools').click();
    await page.getByTestId('phase-manual').waitFor();
    expect(await page.getByTestId('phase-apply').isVisible()).toBe(true);
    await page.keyboard.press('Escape');

    // A reload ends the demo session: connect the demo amplifier again, now in German.
    await page.evaluate(() => localStorage.setItem('zuno-language', 'de'));
    await page.goto(`${rig.served.baseUrl}#/demo`);
    await page.reload();
    await connectDemo(page);
    await openWorkspace(page);
    const de = await alignApplyUndo(page);
    expect(de.title).toBe('Weichen- und Phasenwerkzeuge');
    expect(de.quality).toMatch(/^Summenqualität: -?[\d,]+ dB$/);
    expect(de.applied).toMatch(/^Geschrieben und aus dem Verstärker zurückgelesen:/);
    expect(de.undone).toMatch(/^Der Verstärker hält wieder seine früheren Werte:/);
    await page.keyboard.press('Escape');
    await page.getByTestId('ws-phase-tools').click();
    await page.getByTestId('phase-mode-plan').click();
    expect(await page.getByTestId('phase-plan-issues').innerText()).toMatch(/^Lautsprecheraufbau: /);
    expect(await page.getByTestId('phase-mode-plan').innerText()).toBe('Weichenplan');
    const xoDe = await findCrossover(page);
    expect(xoDe.status).toBe('RAW-Komplexdaten bereit');
    expect(xoDe.plans[0]).toMatch(/^(stark|prüfen|nur Ansicht) LP \d+ Hz\/\d+ · HP /);
    expect(xoDe.targets).toMatch(/Verzögerung \d+,\d{3} ms/);
    await page.getByTestId('phase-mode-manual').click();
    await page.keyboard.press('Escape');
    const eqDe = await eqApplyUndo(page);
    expect(eqDe.refused).toMatch(/^Ausgelassen — diese Sweeps kann die Stufe nicht übernehmen:\n/);
    expect(eqDe.metrics).toMatch(/^Abweichung vom Ziel: [\d,]+ dB vorher, [\d,]+ dB vorhergesagt \(RMS\)$/);
    expect(eqDe.applied).toMatch(/OUT \d+: [1-9]\d* EQ-Bänder aktiv/);
    expect(errors).toEqual([]);
    await page.close();
  }, 240000);
});
