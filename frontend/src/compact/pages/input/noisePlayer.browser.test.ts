/**
 * The pink noise of the input calibration played from the page through web
 * audio, in Chromium at a phone's size on the demo QZ Grand: PLAY NOISE mutes
 * the amplifier and starts a looping buffer, STOP NOISE stops it; the mute
 * goes back only once the demo head unit's tail has left the amplifier's
 * inputs; without an audio context the block says the device cannot play; a
 * refused mute starts no sound.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageInChromium } from '@/testing';
import { goTo, openCompactDemo } from '../compactWalk.testutil';

const rig = builtPageInChromium({
  viewport: { width: 390, height: 844 },
  locale: 'en-US',
  hasTouch: true,
  isMobile: true,
});
const POLL = { timeout: 15000 };

const TEXTS = {
  en: {
    heading: 'INPUT TUNING',
    open: 'CALIBRATION',
    play: 'PLAY NOISE',
    stop: 'STOP NOISE',
    playing: 'Playing in a loop',
    unsupported: 'This device cannot play sound in the app.',
    mutedNoise:
      'The speakers are muted while the noise plays; they come back once it has stopped and faded from the inputs.',
    notMuted: 'The noise did not start: the speakers of the amplifier could not be muted first.',
  },
  de: {
    heading: 'EINGANGS-TUNING',
    open: 'KALIBRIERUNG',
    play: 'RAUSCHEN ABSPIELEN',
    stop: 'RAUSCHEN STOPPEN',
    playing: 'Läuft in Schleife',
    unsupported: 'Dieses Gerät kann in der App keinen Ton abspielen.',
    mutedNoise:
      'Die Lautsprecher sind stummgeschaltet, solange das Rauschen läuft; sie kommen zurück, sobald es gestoppt und an den Eingängen abgeklungen ist.',
    notMuted:
      'Das Rauschen wurde nicht gestartet: Die Lautsprecher des Verstärkers ließen sich vorher nicht stummschalten.',
  },
};

/** Counts the page's looping buffer sources that start and stop. */
async function watchAudio(page: Page) {
  await page.evaluate(() => {
    const w = window as unknown as { loops: { started: number; stopped: number; length: number; channels: number } };
    w.loops = { started: 0, stopped: 0, length: 0, channels: 0 };
    const proto = AudioBufferSourceNode.prototype;
    const start = proto.start;
    const stop = proto.stop;
    proto.start = function (this: AudioBufferSourceNode, ...args: Parameters<typeof start>) {
      if (this.loop) {
        w.loops.started++;
        w.loops.length = this.buffer?.length ?? 0;
        w.loops.channels = this.buffer?.numberOfChannels ?? 0;
      }
      return start.apply(this, args);
    };
    proto.stop = function (this: AudioBufferSourceNode, ...args: Parameters<typeof stop>) {
      if (this.loop) w.loops.stopped++;
      return stop.apply(this, args);
    };
  });
  return () =>
    page.evaluate(
      () =>
        (window as unknown as { loops: { started: number; stopped: number; length: number; channels: number } }).loops,
    );
}

describe('calibration noise player at 390 × 844', () => {
  it.each(['en', 'de'] as const)(
    'plays and stops the pink noise, says when it cannot play (%s)',
    async (lang) => {
      // The demo head unit keeps sounding 1.5 s after the app stopped the noise.
      await inCalibration(lang, { qzRadioTailMs: 1500 }, async (page, x) => {
        const block = page.getByTestId('noise-play');
        await block.waitFor(POLL);
        const box = (await block.boundingBox())!;
        expect(box.x + box.width).toBeLessThanOrEqual(391);
        const loops = await watchAudio(page);

        const toggle = page.getByTestId('noise-play-toggle');
        await toggle.tap();
        await expect.poll(() => toggle.textContent(), POLL).toBe(x.stop);
        await page.getByTestId('noise-playing').getByText(x.playing).waitFor(POLL);
        // 30 s of noise at 48 kHz, on both channels, looping.
        expect(await loops()).toEqual({ started: 1, stopped: 0, length: 30 * 48000, channels: 2 });

        const note = page.getByTestId('inputcal-mute-note');
        await note.getByText(x.mutedNoise).waitFor(POLL);
        // The amplifier's inputs carry the head unit's noise.
        await expect.poll(async () => loud(await inputLevels(page)), POLL).toBe(true);

        await toggle.tap();
        const stopped = Date.now();
        await expect.poll(() => toggle.textContent(), POLL).toBe(x.play);
        expect((await loops()).stopped).toBe(1);
        expect(await page.getByTestId('noise-playing').count()).toBe(0);
        // Still muted while the tail sounds on the inputs; the mute goes back once they are quiet.
        await page.waitForTimeout(Math.max(0, stopped + 1200 - Date.now()));
        expect(await note.count()).toBe(1);
        await expect.poll(() => note.count(), POLL).toBe(0);
        expect(Date.now() - stopped).toBeGreaterThanOrEqual(1500);
        expect(await page.getByTestId('noise-drain-timeout').count()).toBe(0);
        await expect.poll(async () => silent(await inputLevels(page)), POLL).toBe(true);

        // Without web audio the block says so and nothing sounds.
        await page.evaluate(() => {
          (window as unknown as { AudioContext?: unknown }).AudioContext = undefined;
        });
        await toggle.tap();
        await page.getByTestId('noise-notice').getByText(x.unsupported).waitFor(POLL);
        expect((await loops()).started).toBe(1);
        expect(await toggle.textContent()).toBe(x.play);
      });
    },
    120000,
  );

  it.each(['en', 'de'] as const)(
    'starts no sound when the amplifier refuses the mute (%s)',
    async (lang) => {
      await inCalibration(lang, { qzRefuseMute: 1 }, async (page, x) => {
        const loops = await watchAudio(page);
        const toggle = page.getByTestId('noise-play-toggle');
        await toggle.tap();
        await page.getByTestId('noise-notice').getByText(x.notMuted).waitFor(POLL);
        expect(await toggle.textContent()).toBe(x.play);
        expect((await loops()).started).toBe(0);
        expect(await page.getByTestId('inputcal-mute-note').count()).toBe(0);

        // The amplifier takes the next mute: now the noise plays.
        await toggle.tap();
        await expect.poll(() => toggle.textContent(), POLL).toBe(x.stop);
        expect((await loops()).started).toBe(1);
        expect(await page.getByTestId('noise-notice').count()).toBe(0);
        await toggle.tap();
        await expect.poll(() => toggle.textContent(), POLL).toBe(x.play);
      });
    },
    120000,
  );
});

/**
 * The automatic input calibration on the demo QZ Grand with the simulator
 * options, in a tab of its own: `walk` runs inside; CANCEL closes it, and the
 * page must raise no error.
 */
async function inCalibration(
  lang: 'en' | 'de',
  fixture: Record<string, unknown>,
  walk: (page: Page, x: (typeof TEXTS)['en']) => Promise<void>,
) {
  const x = TEXTS[lang];
  const { page, errors } = await openCompactDemo(rig, lang, undefined, { fixture });
  try {
    await goTo(page, '/input-tuning');
    await page.getByRole('heading', { name: x.heading }).waitFor(POLL);
    await page.getByRole('button', { name: x.open, exact: true }).tap();
    await page.getByTestId('inputcal-dialog').waitFor(POLL);
    await page.getByTestId('inputcal-choose-calibration').tap();
    await walk(page, x);
    await page.getByTestId('inputcal-cancel').tap();
    await expect.poll(() => page.getByTestId('inputcal-dialog').count(), POLL).toBe(0);
    expect(errors).toEqual([]);
  } finally {
    await page.close();
  }
}

/** The levels of IN 1 and IN 2 as the input page's "All inputs" rows show them (−∞ as -Infinity). */
async function inputLevels(page: Page): Promise<number[]> {
  const labels = await page.locator('.input-row .level-bar-label').allTextContents();
  return labels.slice(0, 2).map((text) => (text === '−∞' ? -Infinity : Number(text.replace(',', '.'))));
}
const loud = (levels: number[]) => levels.length === 2 && levels.every((db) => db > -45);
const silent = (levels: number[]) => levels.length === 2 && levels.every((db) => db === -Infinity);
