// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createUiTranslator } from '@/i18n';
import type { CalibrationNoiseHost } from '@/sessions';
import type { LoopBackend } from '@/compact/native/testSignalPlayer';
import { NoisePlayBlock } from './NoisePlayBlock';

afterEach(cleanup);

function mount(language: 'en' | 'de', mute: () => Promise<void>) {
  const backend = { start: vi.fn(() => Promise.resolve()), stop: vi.fn(() => undefined) } satisfies LoopBackend;
  const host = {
    mode: 'automatic',
    muteSpeakers: vi.fn(mute),
    releaseSpeakers: vi.fn(() => Promise.resolve()),
    setStopper: vi.fn(),
  } satisfies CalibrationNoiseHost;
  render(
    <I18nextProvider i18n={createUiTranslator(language)}>
      <NoisePlayBlock host={host} backend={backend} />
    </I18nextProvider>,
  );
  return { backend, host };
}

describe('noise play block', () => {
  it.each([
    ['en', 'The noise did not start: the speakers of the amplifier could not be muted first.'],
    [
      'de',
      'Das Rauschen wurde nicht gestartet: Die Lautsprecher des Verstärkers ließen sich vorher nicht stummschalten.',
    ],
  ] as const)(
    'refuses the noise when the speakers cannot be muted and hands the mute back (%s)',
    async (lang, text) => {
      const { backend, host } = mount(lang, () => Promise.reject(new Error('no answer')));
      await act(async () => {
        fireEvent.click(screen.getByTestId('noise-play-toggle'));
        await new Promise((r) => setTimeout(r, 0));
      });
      expect(screen.getByTestId('noise-notice').textContent).toBe(text);
      expect(backend.start).not.toHaveBeenCalled();
      expect(host.releaseSpeakers).toHaveBeenCalledTimes(1);
    },
  );

  it('mutes before the sound and gives the mute back after stop and drain', async () => {
    vi.useFakeTimers();
    try {
      const { backend, host } = mount('en', () => Promise.resolve());
      await act(async () => {
        fireEvent.click(screen.getByTestId('noise-play-toggle'));
        await vi.advanceTimersByTimeAsync(0);
      });
      expect(host.muteSpeakers).toHaveBeenCalledTimes(1);
      expect(backend.start).toHaveBeenCalledTimes(1);
      expect(screen.getByTestId('noise-play-toggle').textContent).toBe('STOP NOISE');
      await act(async () => {
        fireEvent.click(screen.getByTestId('noise-play-toggle'));
        await vi.advanceTimersByTimeAsync(400);
      });
      expect(backend.stop).toHaveBeenCalled();
      expect(host.releaseSpeakers).not.toHaveBeenCalled();
      await act(() => vi.advanceTimersByTimeAsync(200));
      expect(host.releaseSpeakers).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
