/**
 * The pink noise of the input calibration played from the page through web
 * audio, in Chromium at a phone's size on the demo QZ Grand: PLAY NOISE mutes
 * the amplifier and starts a looping buffer, STOP NOISE stops it and gives the
 * mute back; without an audio context the block says the device cannot play.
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
  },
  de: {
    heading: 'EINGANGS-TUNING',
    open: 'KALIBRIERUNG',
    play: 'RAUSCHEN ABSPIELEN',
    stop: 'RAUSCHEN STOPPEN',
    playing: 'Läuft in Schleife',
    unsupported: 'Dieses Gerät kann in der App keinen Ton abspielen.',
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
      const x = TEXTS[lang];
      const { page, errors } = await openCompactDemo(rig, lang);
      try {
        await goTo(page, '/input-tuning');
        await page.getByRole('heading', { name: x.heading }).waitFor(POLL);
        await page.getByRole('button', { name: x.open, exact: true }).tap();
        await page.getByTestId('inputcal-dialog').waitFor(POLL);
        await page.getByTestId('inputcal-choose-calibration').tap();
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

        await toggle.tap();
        await expect.poll(() => toggle.textContent(), POLL).toBe(x.play);
        expect((await loops()).stopped).toBe(1);
        expect(await page.getByTestId('noise-playing').count()).toBe(0);

        // Without web audio the block says so and nothing sounds.
        await page.evaluate(() => {
          (window as unknown as { AudioContext?: unknown }).AudioContext = undefined;
        });
        await toggle.tap();
        await page.getByTestId('noise-notice').getByText(x.unsupported).waitFor(POLL);
        expect((await loops()).started).toBe(1);
        expect(await toggle.textContent()).toBe(x.play);

        await page.getByTestId('inputcal-cancel').tap();
        await expect.poll(() => page.getByTestId('inputcal-dialog').count(), POLL).toBe(0);
        expect(errors).toEqual([]);
      } finally {
        await page.close();
      }
    },
    120000,
  );
});
