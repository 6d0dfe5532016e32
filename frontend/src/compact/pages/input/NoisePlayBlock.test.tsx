// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createUiTranslator } from '@/i18n';
import type { CalibrationNoiseHost } from '@/sessions';
import type { LoopBackend } from '@/compact/native/testSignalPlayer';
import type { DrainMeters } from './noiseDrain';
import { NoisePlayBlock, useTestLoops, type LoopHandle } from './NoisePlayBlock';

afterEach(cleanup);

/** Input meters of two inputs whose readings the test pushes. */
function inputMeters() {
  let levels = [-20, -20];
  const listeners = new Set<() => void>();
  const state = { attached: 0 };
  const meters: DrainMeters = {
    availableKinds: ['input'],
    getDb: (scope) => levels[scope.channel],
    attach: () => (state.attached++, () => void state.attached--),
    subscribe: (_scope, l) => (listeners.add(l), () => void listeners.delete(l)),
  };
  const push = (next: number[]) => {
    levels = next;
    listeners.forEach((l) => l());
  };
  return { meters, state, push };
}

function mount(language: 'en' | 'de', mute: () => Promise<void>, meters?: DrainMeters) {
  const backend = { start: vi.fn(() => Promise.resolve()), stop: vi.fn(() => undefined) } satisfies LoopBackend;
  const host = {
    mode: 'automatic',
    muteSpeakers: vi.fn(mute),
    releaseSpeakers: vi.fn(() => Promise.resolve()),
    setStopper: vi.fn(),
    quietInputs: () => [0, 1],
  } satisfies CalibrationNoiseHost;
  const view = render(
    <I18nextProvider i18n={createUiTranslator(language)}>
      <NoisePlayBlock host={host} backend={backend} meters={meters ?? null} />
    </I18nextProvider>,
  );
  return { backend, host, view };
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

  const playThenStop = async () => {
    await act(async () => {
      fireEvent.click(screen.getByTestId('noise-play-toggle'));
      await vi.advanceTimersByTimeAsync(0);
    });
    await act(async () => {
      fireEvent.click(screen.getByTestId('noise-play-toggle'));
      await vi.advanceTimersByTimeAsync(0);
    });
  };

  it('gives the mute back once every input is quiet on two updates in a row', async () => {
    vi.useFakeTimers();
    try {
      const m = inputMeters();
      const { host } = mount('en', () => Promise.resolve(), m.meters);
      await playThenStop();
      await act(() => vi.advanceTimersByTimeAsync(500));
      expect(m.state.attached).toBe(1);
      for (const levels of [
        [-60, -50],
        [-60, -30],
        [-60, -60],
      ]) {
        await act(async () => m.push(levels));
        expect(host.releaseSpeakers).not.toHaveBeenCalled();
      }
      await act(async () => {
        m.push([-70, -Infinity]);
        await vi.advanceTimersByTimeAsync(0);
      });
      expect(host.releaseSpeakers).toHaveBeenCalledTimes(1);
      expect(m.state.attached).toBe(0);
      expect(screen.queryByTestId('noise-drain-timeout')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['en', 'The inputs did not go quiet within 3 s after the signal stopped; the speakers came back anyway.'],
    [
      'de',
      'Die Eingänge wurden innerhalb von 3 s nach dem Stopp des Signals nicht still; die Lautsprecher wurden trotzdem wieder eingeschaltet.',
    ],
  ] as const)(
    'gives the mute back 3 s after the stop when the inputs stay loud, and says so (%s)',
    async (lang, text) => {
      vi.useFakeTimers();
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
      try {
        const m = inputMeters();
        const { host } = mount(lang, () => Promise.resolve(), m.meters);
        await playThenStop();
        await act(async () => {
          for (let t = 0; t < 28; t++) {
            m.push([-20, -20]);
            await vi.advanceTimersByTimeAsync(100);
          }
        });
        expect(host.releaseSpeakers).not.toHaveBeenCalled();
        await act(() => vi.advanceTimersByTimeAsync(200));
        expect(host.releaseSpeakers).toHaveBeenCalledTimes(1);
        expect(screen.getByTestId('noise-drain-timeout').textContent).toBe(text);
        expect(warn).toHaveBeenCalled();
        expect(m.state.attached).toBe(0);
      } finally {
        warn.mockRestore();
        vi.useRealTimers();
      }
    },
  );

  it('leaves the mute alone when the block goes away during the drain', async () => {
    vi.useFakeTimers();
    try {
      const m = inputMeters();
      const { host, backend, view } = mount('en', () => Promise.resolve(), m.meters);
      await playThenStop();
      await act(() => vi.advanceTimersByTimeAsync(700));
      expect(m.state.attached).toBe(1);
      view.unmount();
      await vi.advanceTimersByTimeAsync(5000);
      expect(host.releaseSpeakers).not.toHaveBeenCalled();
      expect(backend.stop).toHaveBeenCalled();
      expect(m.state.attached).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it('the sweep and the noise of one page share the drain: the one that stopped last counts (de)', async () => {
    vi.useFakeTimers();
    try {
      const backend = { start: vi.fn(() => Promise.resolve()), stop: vi.fn(() => undefined) } satisfies LoopBackend;
      const host = {
        mode: 'automatic',
        muteSpeakers: vi.fn(() => Promise.resolve()),
        releaseSpeakers: vi.fn(() => Promise.resolve()),
        setStopper: vi.fn(),
      } satisfies CalibrationNoiseHost;
      let loops: Record<'noise' | 'sweep', LoopHandle> | null = null;
      function Page() {
        loops = useTestLoops(['noise', 'sweep'], () => [0], { backend, meters: null });
        return <NoisePlayBlock host={host} loop={loops?.sweep ?? null} signal="sweep" />;
      }
      render(
        <I18nextProvider i18n={createUiTranslator('de')}>
          <Page />
        </I18nextProvider>,
      );
      const toggle = () => screen.getByTestId('sweep-play-toggle');
      expect(toggle().textContent).toBe('SWEEP ABSPIELEN');
      const noise = loops!.noise.player;
      await act(async () => {
        await noise.play();
        await vi.advanceTimersByTimeAsync(1000);
        await noise.stop();
      });
      await act(async () => {
        fireEvent.click(toggle());
        await vi.advanceTimersByTimeAsync(0);
      });
      expect(toggle().textContent).toBe('SWEEP STOPPEN');
      // One cycle of the sweep program, the noise's 30 s segment: two different loops.
      expect(backend.start.mock.calls.map((c) => (c as unknown as [Float32Array])[0].length)).toEqual([
        30 * 48000,
        23 * 48000,
      ]);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1000);
        fireEvent.click(toggle());
        await vi.advanceTimersByTimeAsync(400);
      });
      // The noise stopped 1.4 s ago, the sweep 0.4 s ago: the sweep's drain counts.
      expect(host.releaseSpeakers).not.toHaveBeenCalled();
      await act(() => vi.advanceTimersByTimeAsync(100));
      expect(host.releaseSpeakers).toHaveBeenCalledTimes(1);
      expect([noise.pendingStop(), loops!.sweep.player.pendingStop()]).toEqual([null, null]);
      expect(await loops!.noise.drain()).toBe('none');
    } finally {
      vi.useRealTimers();
    }
  });

  it('stops the noise when the app is hidden', async () => {
    const { backend } = mount('en', () => Promise.resolve());
    await act(async () => {
      fireEvent.click(screen.getByTestId('noise-play-toggle'));
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(screen.getByTestId('noise-play-toggle').textContent).toBe('STOP NOISE');
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    try {
      await act(async () => {
        document.dispatchEvent(new Event('visibilitychange'));
        await new Promise((r) => setTimeout(r, 0));
      });
      expect(backend.stop).toHaveBeenCalled();
      expect(screen.getByTestId('noise-play-toggle').textContent).toBe('PLAY NOISE');
    } finally {
      visibility.mockRestore();
    }
  });
});
