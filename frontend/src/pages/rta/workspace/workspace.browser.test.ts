/**
 * The measurement workspace in the built application on the demo amplifier:
 * reached from the app's navigation, filled with the simulated car, its
 * measurements drawn on the analyser's canvas with a target curve and their
 * phase, impulse and group-delay views, in English and German.
 */
import { readFile } from 'node:fs/promises';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageInChromium, openEnglishPage } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1280, height: 860 }, locale: 'en-US', deviceScaleFactor: 2 });

/** Lit pixels of the graph canvas that differ from its background (corner pixel). */
function paintedPixels(page: Page): Promise<{ width: number; height: number; painted: number }> {
  return page
    .locator('[data-testid="rta-graph"] canvas')
    .first()
    .evaluate((canvas: HTMLCanvasElement) => {
      const ctx = canvas.getContext('2d')!;
      const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
      let painted = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (Math.abs(data[i] - data[0]) + Math.abs(data[i + 1] - data[1]) + Math.abs(data[i + 2] - data[2]) > 60)
          painted += 1;
      }
      return { width: canvas.width, height: canvas.height, painted };
    });
}

describe('measurement workspace on the demo amplifier', () => {
  it('opens from the navigation, simulates the car and draws its measurements, target and views; German too', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.locator('[data-card="qz-grand"] button').click();
    await page.waitForURL(/#\/qz\/app$/, { timeout: 30000 });
    await page.getByTestId('sidebar-measurement-suite').click();
    await page.waitForURL(/#\/device-rta$/, { timeout: 20000 });
    // A guided target opens on TUNING; the workspace is its own tab.
    await page.getByTestId('rta-tab-workspace').click();
    const workspace = page.getByTestId('rta-workspace');
    await workspace.waitFor({ timeout: 30000 });
    expect(await page.getByTestId('ws-library-count').innerText()).toMatch(/^0 measurements/);
    const before = await paintedPixels(page);

    await page.getByTestId('ws-sim-all').click();
    await expect
      .poll(() => page.getByTestId('ws-library-count').innerText())
      .toMatch(/^\d+ measurements · \d+ speakers$/);
    const count = Number((await page.getByTestId('ws-library-count').innerText()).split(' ')[0]);
    expect(count).toBeGreaterThan(1);
    // Sharp on a high-DPI screen: the canvas has twice the pixels of its box.
    const box = (await page.locator('[data-testid="rta-graph"] canvas').first().boundingBox())!;
    const drawn = await paintedPixels(page);
    expect(drawn.width).toBe(Math.round(box.width * 2));
    expect(drawn.painted).toBeGreaterThan(before.painted + 2000);

    await page.getByTestId('ws-target').selectOption('off');
    const noTarget = await paintedPixels(page);
    await page.getByTestId('ws-target').selectOption('harman');
    await expect.poll(async () => (await paintedPixels(page)).painted).not.toBe(noTarget.painted);

    const view = page.getByTestId('rta-view');
    for (const mode of ['phase', 'impulse', 'gd', 'freq']) {
      await view.selectOption(mode);
      expect(await view.inputValue()).toBe(mode);
      expect((await paintedPixels(page)).painted).toBeGreaterThan(before.painted);
    }
    // The graph's own tools on the shared plot: a zoom preset, a Shift-drag selection, FIT and two markers.
    const range = page.getByTestId('rta-graph-range');
    await page.getByRole('button', { name: '30 dB', exact: true }).click();
    const [lo, hi] = (await range.innerText()).split('..').map(Number);
    expect(hi - lo).toBe(30);
    const canvas = page.locator('[data-testid="rta-graph"] canvas').first();
    const area = (await canvas.boundingBox())!;
    await page.keyboard.down('Shift');
    await page.mouse.move(area.x + 100, area.y + 40);
    await page.mouse.down();
    await page.mouse.move(area.x + 400, area.y + (area.height - 32) / 2, { steps: 4 });
    await page.mouse.up();
    await page.keyboard.up('Shift');
    const [sLo, sHi] = (await range.innerText()).split('..').map(Number);
    expect(sHi).toBeLessThan(hi);
    expect(sHi - sLo).toBeLessThan(30);
    await page.getByRole('button', { name: 'FIT', exact: true }).click();
    expect(await range.innerText()).not.toBe(`${sLo}..${sHi}`);
    await canvas.click({ button: 'right', position: { x: 200, y: 100 } });
    await canvas.click({ button: 'right', position: { x: 500, y: 100 } });
    await expect.poll(() => page.getByTestId('rta-markers').innerText()).toMatch(/M1 ↔ M2: [\d.]+ Hz/);

    await page.locator('[data-testid^="ws-record-"]').first().click();
    expect(await page.getByTestId('ws-name').inputValue()).toContain('Sim-Sweep');

    // Filters on a record, made in the filter editor: its unfiltered curve is drawn dashed beside the filtered one
    // while "Raw curve" is on.
    const first = page.locator('[data-testid^="ws-record-"]').first();
    await first.dblclick();
    await page.getByTestId('ws-filters-tool').click();
    await page.getByTestId('ws-filters-revise').click();
    await page.getByTestId('ws-filters-add').click();
    await page.getByTestId('ws-filter-0-freq').fill('3000');
    await page.getByTestId('ws-filter-0-gain').fill('-9');
    await page.getByTestId('ws-filter-0-q').fill('1.5');
    await page.getByTestId('ws-filter-0-q').press('Enter');
    await page.getByTestId('ws-filters-attach').click();
    await expect.poll(() => page.locator('.zuno-ws__badge', { hasText: /^1f$/ }).count()).toBe(1);
    // Tried on the amplifier: the record's output group carries the trial's badge until every trial is reverted.
    await page.getByTestId('ws-filters-try').click();
    await expect
      .poll(() => page.getByTestId('ws-filters-trial-status').innerText())
      .toMatch(/is on OUT \d+ as a trial/);
    await expect.poll(() => page.locator('[data-testid$="-trial"].zuno-ws__badge').count()).toBe(1);
    expect(await page.getByTestId('ws-trials-count').innerText()).toBe('Trials live on outputs: 1');
    // The channel editor of the same output warns of the trial and writes the amplifier directly.
    await page.getByTestId('ws-channel-tool').click();
    const channelEditor = page.getByRole('dialog', { name: /^Channel \d+$/ });
    await channelEditor.waitFor();
    expect(await channelEditor.getByTestId('ws-channel-trial').count()).toBe(1);
    const level = channelEditor.getByTestId('ws-channel-level');
    await level.fill('-3.3');
    await level.press('Enter');
    await expect.poll(() => level.inputValue()).toBe('-3.5');
    const delayMs = channelEditor.getByTestId('ws-channel-delay-ms');
    await delayMs.fill('13.6');
    await delayMs.press('Enter');
    await expect.poll(() => delayMs.inputValue()).toBe('13.54');
    expect(await channelEditor.getByTestId('ws-channel-delay-hint').innerText()).toBe(
      '1300 of max 1300 samples (96 kHz grid)',
    );
    await channelEditor.getByTestId('ws-channel-phase-180').click();
    await expect
      .poll(() => channelEditor.getByTestId('ws-channel-phase-180').getAttribute('aria-pressed'))
      .toBe('true');
    const gain = channelEditor.getByTestId('ws-channel-band-0-gain');
    await gain.fill('2');
    await gain.press('Enter');
    await expect.poll(() => gain.inputValue()).toBe('2.0');
    await channelEditor.getByTestId('ws-channel-band-0-clear').click();
    await expect.poll(() => gain.inputValue()).toBe('0.0');
    await delayMs.fill('0');
    await delayMs.press('Enter');
    await level.fill('0');
    await level.press('Enter');
    await channelEditor.getByTestId('ws-channel-phase-0').click();
    await expect.poll(() => level.inputValue()).toBe('0.0');
    // the output's chips switch the editor to another output
    await channelEditor.locator('[data-testid^="ws-channel-chip-"][aria-pressed="false"]').first().click();
    await expect.poll(() => channelEditor.getByTestId('ws-channel-trial').count()).toBe(0);
    await page.keyboard.press('Escape');
    expect(await channelEditor.count()).toBe(0);
    await page.getByTestId('ws-trials-revert').click();
    await expect.poll(() => page.locator('[data-testid$="-trial"].zuno-ws__badge').count()).toBe(0);
    // without a calibration selected in the AUDIO tab the microphone calibration is off, with the reason
    expect(await page.getByTestId('ws-mic-cal').isDisabled()).toBe(true);
    expect(await page.getByTestId('ws-mic-cal-label').getAttribute('title')).toBe(
      'No microphone calibration is selected in the AUDIO tab.',
    );
    // the whole range again (a double click resets the axes), where the cut at 3 kHz lies
    const zoomed = await range.innerText();
    await canvas.dblclick({ position: { x: 300, y: 150 } });
    await expect.poll(() => range.innerText()).not.toBe(zoomed);
    await page.waitForTimeout(300);
    const raw = page.getByTestId('ws-show-unfiltered');
    expect(await raw.isChecked()).toBe(true);
    const withRaw = (await paintedPixels(page)).painted;
    await raw.uncheck();
    await expect.poll(async () => (await paintedPixels(page)).painted).toBeLessThan(withRaw);
    const filteredOnly = (await paintedPixels(page)).painted;
    // without the filters the raw curve is the only one, and the switch says why it is off
    await page.getByTestId('ws-show-filters').uncheck();
    expect(await raw.isDisabled()).toBe(true);
    await expect.poll(async () => (await paintedPixels(page)).painted).not.toBe(filteredOnly);
    await page.getByTestId('ws-show-filters').check();
    expect(await raw.isDisabled()).toBe(false);
    await page.waitForTimeout(300);
    const filteredAgain = (await paintedPixels(page)).painted;
    await raw.check();
    await expect.poll(async () => (await paintedPixels(page)).painted).toBeGreaterThan(filteredAgain);

    // The time views of the impulses on a plot of their own: ETC by its key, step from the view list.
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press('8');
    const timePlot = page.locator('[data-testid="ws-timeview-etc"] canvas').first();
    await timePlot.waitFor({ timeout: 10000 });
    const litPixels = () =>
      timePlot.evaluate((canvas: HTMLCanvasElement) => {
        const { data } = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height);
        const colours = new Set<number>();
        for (let i = 0; i < data.length; i += 4) colours.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
        return colours.size;
      });
    // the records' coloured curves: more colours than ground, grid and labels alone
    await page.waitForTimeout(300);
    const withCurves = await litPixels();
    await page.getByRole('button', { name: 'none', exact: true }).click();
    await expect.poll(litPixels).toBeLessThan(withCurves);
    const empty = await litPixels();
    await page.getByRole('button', { name: 'all', exact: true }).click();
    await expect.poll(litPixels).toBeGreaterThan(empty);
    // its axes from the display settings: a shorter time range draws another picture
    const etcPicture = () => timePlot.evaluate((canvas: HTMLCanvasElement) => canvas.toDataURL());
    const etcBefore = await etcPicture();
    await page.getByTestId('ws-display-open').click();
    await page.getByTestId('ws-display-xMax').fill('10');
    await page.getByTestId('ws-display-xMax').press('Enter');
    await page.keyboard.press('Escape');
    await expect.poll(etcPicture).not.toBe(etcBefore);
    await page.getByTestId('ws-view').selectOption('step');
    await page.locator('[data-testid="ws-timeview-step"] canvas').first().waitFor({ timeout: 10000 });
    await page.getByTestId('ws-view').selectOption('spl');
    expect(await page.getByTestId('ws-timeview-step').count()).toBe(0);

    // The tool keys, away from any form field: g closes and opens the filter editor again.
    const filtersTool = page.getByTestId('ws-filters-tool');
    expect(await filtersTool.getAttribute('aria-pressed')).toBe('true');
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press('g');
    expect(await filtersTool.getAttribute('aria-pressed')).toBe('false');
    await page.keyboard.press('g');
    expect(await filtersTool.getAttribute('aria-pressed')).toBe('true');

    // The display settings: thicker lines paint more, the grid and the legend go away.
    await page.getByTestId('ws-display-open').click();
    const settings = page.getByRole('dialog', { name: 'Display settings' });
    await page.waitForTimeout(300);
    const thin = (await paintedPixels(page)).painted;
    await settings.getByTestId('ws-display-lineWidth').selectOption('4');
    await expect.poll(async () => (await paintedPixels(page)).painted).toBeGreaterThan(thin);
    const gridded = (await paintedPixels(page)).painted;
    await settings.getByTestId('ws-display-grid').uncheck();
    await expect.poll(async () => (await paintedPixels(page)).painted).not.toBe(gridded);
    expect(await page.getByTestId('ws-legend').count()).toBe(1);
    await settings.getByTestId('ws-display-legend').uncheck();
    expect(await page.getByTestId('ws-legend').count()).toBe(0);
    await page.keyboard.press('Escape');
    expect(await settings.count()).toBe(0);

    // The decay views of a sweep's impulse: a 3D stack by key 5, the spectrogram with its read-out, all laid flat.
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press('5');
    const decay = page.getByTestId('ws-decay-canvas');
    await decay.waitFor({ timeout: 10000 });
    const colours = (locator: ReturnType<Page['getByTestId']>) =>
      locator.evaluate((canvas: HTMLCanvasElement) => {
        const { data } = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height);
        const seen = new Set<number>();
        let lit = 0;
        for (let i = 0; i < data.length; i += 4) {
          seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
          if (Math.abs(data[i] - data[0]) + Math.abs(data[i + 1] - data[1]) + Math.abs(data[i + 2] - data[2]) > 60)
            lit += 1;
        }
        return { colours: seen.size, lit, width: canvas.width };
      });
    await expect.poll(async () => (await colours(decay)).lit).toBeGreaterThan(3000);
    const stack = await colours(decay);
    // sharp on the high-DPI screen
    expect(stack.width).toBe(Math.round((await decay.boundingBox())!.width * 2));
    expect(await page.getByTestId('ws-decay-source').innerText()).toMatch(/^Showing .+Sim-Sweep/);
    await page.getByTestId('ws-decay-render').selectOption('spectrogram');
    await expect.poll(async () => (await decay.getAttribute('data-render')) ?? '').toBe('spectrogram');
    // the heat-map cells: many more colours than the stack's lines
    await expect.poll(async () => (await colours(decay)).colours).toBeGreaterThan(stack.colours);
    const decayBox = (await decay.boundingBox())!;
    await page.mouse.move(decayBox.x + decayBox.width * 0.4, decayBox.y + decayBox.height * 0.5);
    await expect
      .poll(() => page.getByTestId('ws-decay-readout').innerText())
      .toMatch(/^[\d.]+ k?Hz · [\d.]+ ms · −?[\d.]+ dB$/);
    // readable in a small window: the plot still fills its width and paints
    await page.setViewportSize({ width: 700, height: 600 });
    await expect.poll(async () => (await decay.boundingBox())!.width).toBeLessThan(decayBox.width);
    expect((await decay.boundingBox())!.width).toBeGreaterThan(300);
    await expect.poll(async () => (await colours(decay)).lit).toBeGreaterThan(3000);
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.getByTestId('ws-decay-render').selectOption('overlay');
    const flat = page.locator('[data-testid="ws-curveview-waterfall"] canvas').first();
    await flat.waitFor({ timeout: 10000 });
    await expect.poll(async () => (await colours(flat)).lit).toBeGreaterThan(2000);
    await page.getByTestId('ws-decay-render').selectOption('stack3d');
    await page.getByTestId('ws-view').selectOption('burstDecay');
    await expect.poll(async () => (await colours(decay)).lit).toBeGreaterThan(3000);
    // the simulated car has no distortion data: the view says so and cannot be chosen
    const distortion = page.locator('[data-testid="ws-view"] option[value="distortion"]');
    expect(await distortion.isDisabled()).toBe(true);
    expect(await distortion.innerText()).toBe('Distortion — Plot a sweep with distortion data to see this view.');
    await page.getByTestId('ws-view').selectOption('spl');

    // Curves and filters as files: a curve becomes a measurement, a filter file the editor's draft, the curve saved.
    const countBefore = Number((await page.getByTestId('ws-library-count').innerText()).split(' ')[0]);
    await page.getByTestId('ws-interop-open').click();
    const interop = page.getByRole('dialog', { name: 'Import / export' });
    const frd = ['* Door woofer', '20 80 0', '40 82 -10', '80 84 -20', '160 85 -30', '320 85 -40']
      .concat(['640 84 -50', '1280 83 -60', '2560 80 -70', '5120 76 -80'])
      .join('\n');
    await interop
      .getByTestId('ws-interop-curve-file')
      .setInputFiles({ name: 'door.frd', mimeType: 'text/plain', buffer: Buffer.from(frd) });
    await expect.poll(() => interop.getByTestId('ws-interop-curve').innerText()).toContain('9 points');
    await interop.getByTestId('ws-interop-add').click();
    await expect
      .poll(async () => Number((await page.getByTestId('ws-library-count').innerText()).split(' ')[0]))
      .toBe(countBefore + 1);
    const download = page.waitForEvent('download');
    await interop.getByTestId('ws-interop-export-frd').click();
    const saved = await download;
    expect(saved.suggestedFilename()).toMatch(/\.frd$/);
    const written = await readFile((await saved.path())!, 'utf8');
    expect(written).toContain('* Exported by ZUNO Zudevar Azizur');
    expect(written).toMatch(/\n320\.0000 85\.0000 -40\.0000\n/);
    const rew = [
      'Filter Settings file',
      'Filter 1: ON PK Fc 250 Hz Gain -5.0 dB Q 3.0',
      'Filter 2: ON LP Fc 9000 Hz',
    ].join('\n');
    await interop
      .getByTestId('ws-interop-filters-file')
      .setInputFiles({ name: 'room.txt', mimeType: 'text/plain', buffer: Buffer.from(rew) });
    await expect.poll(() => interop.getByTestId('ws-interop-unsupported').innerText()).toContain('Not imported: LP');
    await interop.getByTestId('ws-interop-draft').click();
    expect(await interop.count()).toBe(0);
    expect(await page.getByTestId('ws-filter-0-freq').inputValue()).toBe('250');

    // The library's options: only spatial averages, then back.
    await page.getByTestId('ws-library-options').locator('summary').click();
    await page.getByTestId('ws-library-onlyWedeln').check();
    await expect.poll(() => page.getByTestId('ws-library-count').innerText()).toMatch(/^0 of \d+ shown$/);
    await page.getByTestId('ws-library-reset').click();
    await expect.poll(() => page.getByTestId('ws-library-count').innerText()).toMatch(/measurements · \d+ speakers$/);

    // The tools behind their keys, each closed by its key again.
    for (const [key, testId] of [
      ['m', 'ws-capture-tool'],
      ['s', 'ws-capture-tool'],
      ['l', 'ws-listen-tool'],
      ['u', 'ws-use-tool'],
      ['a', 'ws-average-tool'],
    ] as const) {
      await page.locator('body').click({ position: { x: 2, y: 2 } });
      await page.keyboard.press(key);
      await page.getByTestId(testId).waitFor({ timeout: 10000 });
      await page.keyboard.press(key);
      expect(await page.getByTestId(testId).count()).toBe(0);
    }
    await page.keyboard.press('s');
    expect(await page.getByTestId('ws-capture-tool').getAttribute('data-kind')).toBe('sweep');
    await page.keyboard.press('Escape');
    // The tuning flow's stages open their tools here: a measuring stage opens the measure tool.
    await page.getByTestId('ws-recipe-open').click();
    const flow = page.getByTestId('ws-recipe-tool');
    await flow.waitFor({ timeout: 10000 });
    await flow.getByRole('button', { name: 'Open measurement' }).first().click();
    await page.getByTestId('ws-capture-tool').waitFor({ timeout: 10000 });
    expect(await page.getByTestId('ws-capture-run').isEnabled()).toBe(true);
    await page.keyboard.press('Escape');
    // The average tool averages two simulated sweeps into a new record.
    const beforeAverage = Number((await page.getByTestId('ws-library-count').innerText()).split(' ')[0]);
    await page.keyboard.press('a');
    const average = page.getByTestId('ws-average-tool');
    await average.getByRole('checkbox').nth(0).check();
    await average.getByRole('checkbox').nth(1).check();
    await average.getByRole('button', { name: 'Average' }).click();
    await expect
      .poll(async () => Number((await page.getByTestId('ws-library-count').innerText()).split(' ')[0]))
      .toBe(beforeAverage + 1);
    await page.keyboard.press('Escape');

    // German, with a microphone calibration chosen in the AUDIO tab: the switch lays it over the measured curves
    await page.evaluate(() => {
      localStorage.setItem('zuno-language', 'de');
      const calibration = { name: 'Messmikrofon 1', frequencies: [20, 1000, 20000], corrections: [2, 0, -3] };
      localStorage.setItem('zuno-rta-audio-config', JSON.stringify({ micCalibration: calibration }));
    });
    await page.reload();
    await page.getByTestId('rta-tab-workspace').click();
    await page.getByTestId('rta-workspace').waitFor({ timeout: 30000 });
    await page.getByTestId('ws-sim-sweep').click();
    await expect
      .poll(() => page.getByTestId('ws-library-count').innerText())
      .toMatch(/^\d+ Messungen · \d+ Lautsprecher$/);
    expect(await page.getByTestId('ws-sim-all').innerText()).toBe('Sim alle');
    const micCal = page.getByTestId('ws-mic-cal');
    expect(await micCal.isDisabled()).toBe(false);
    expect(await micCal.isChecked()).toBe(true);
    expect(await page.getByTestId('ws-mic-cal-label').innerText()).toBe('Mikrofonkalibrierung · Messmikrofon 1');
    await micCal.uncheck();
    await micCal.check();
    await page.getByTestId('ws-channel-tool').click();
    const kanal = page.getByRole('dialog', { name: /^Kanal \d+$/ });
    await kanal.waitFor();
    // after the reload no amplifier is connected: the editor says so and offers nothing to write
    expect(await kanal.getByTestId('ws-channel-reason').innerText()).toBe(
      'Verbinden Sie einen Verstärker, um seine Ausgänge hier zu bearbeiten.',
    );
    expect(await kanal.getByTestId('ws-channel-delay-ms').isDisabled()).toBe(true);
    await page.keyboard.press('Escape');
    await page.getByTestId('ws-display-open').click();
    expect(await page.getByRole('dialog', { name: 'Anzeigeeinstellungen' }).innerText()).toContain('Linienstärke');
    await page.keyboard.press('Escape');
    expect(errors).toEqual([]);
    await page.close();
  }, 180000);
});
