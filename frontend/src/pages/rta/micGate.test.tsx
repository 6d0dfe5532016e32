// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import '@/i18n';
import type { RtaDevicePort } from './devicePort';
import { rtaFocus } from './focusStore';
import { RtaPage } from './RtaPage';
import { audioConfigStore } from './useAudioConfig';

// jsdom has no 2D canvas; the graph draws nothing here.
HTMLCanvasElement.prototype.getContext = (() => null) as never;

afterEach(async () => {
  cleanup();
  await act(async () => new Promise((r) => setTimeout(r, 0)));
  rtaFocus.resetForTests();
  audioConfigStore().update({ useZunoMic: false });
});

/** A device with a built-in microphone whose leases are settled by the test. */
function micDevice(withMic = true) {
  const log: string[] = [];
  const pending: { resolve(): void; reject(e: Error): void }[] = [];
  const listeners = new Set<() => void>();
  let generation = 1;
  const device: RtaDevicePort = {
    connected: () => true,
    generation: () => generation,
    subscribe: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    channels: () => [],
    routingSource: () => 0,
  };
  if (withMic)
    device.acquireMic = (channel) => {
      log.push(`acquire ${channel}`);
      const ready = new Promise<void>((resolve, reject) => pending.push({ resolve, reject }));
      ready.catch(() => undefined);
      return { ready, release: () => void log.push('release') };
    };
  const reconnect = () => {
    generation += 1;
    listeners.forEach((l) => l());
  };
  return { device, log, pending, reconnect };
}

const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));
const gateShown = () => !!screen.queryByTestId('zuno-mic-gate');
const analyzerShown = () => {
  const el = screen.queryByTestId('rta-analyzer');
  return !!el && !el.closest('[hidden]');
};

describe('RTA page microphone gate', () => {
  it('without the built-in microphone chosen, or without one on the device, the views appear at once and no lease is taken', async () => {
    for (const [zuno, withMic] of [
      [false, true],
      [true, false],
    ]) {
      audioConfigStore().update({ useZunoMic: zuno });
      const { device, log } = micDevice(withMic);
      render(<RtaPage device={device} />);
      await settle();
      expect([gateShown(), analyzerShown(), log]).toEqual([false, true, []]);
      cleanup();
      await settle();
      rtaFocus.resetForTests();
    }
  });

  it('holds the lease while the views show; AUDIO gives it back, a reconnect closes the gate until the new lease is ready', async () => {
    audioConfigStore().update({ useZunoMic: true });
    const { device, log, pending, reconnect } = micDevice();
    render(<RtaPage device={device} />);
    await settle();
    expect([gateShown(), analyzerShown(), log]).toEqual([true, false, ['acquire 0']]);
    expect(screen.getByTestId('zuno-mic-gate').textContent).toBe('ZUNO MIC — Connecting…');
    await act(async () => pending[0].resolve());
    expect([gateShown(), analyzerShown()]).toEqual([false, true]);

    fireEvent.click(screen.getByTestId('rta-tab-audio'));
    await settle();
    expect(log).toEqual(['acquire 0', 'release']);
    expect(screen.getByTestId('rta-analyzer')).toBeTruthy(); // kept mounted, hidden
    fireEvent.click(screen.getByTestId('rta-tab-workspace'));
    await settle();
    expect([gateShown(), analyzerShown(), log.length]).toEqual([true, false, 3]);
    await act(async () => pending[1].resolve());
    expect(analyzerShown()).toBe(true);

    act(() => reconnect());
    await settle();
    expect([gateShown(), analyzerShown(), log.slice(3)]).toEqual([true, false, ['release', 'acquire 0']]);
    await act(async () => pending[2].resolve());
    expect(analyzerShown()).toBe(true);
  });

  it('a refused lease shows its message and TRY AGAIN takes a new one', async () => {
    audioConfigStore().update({ useZunoMic: true });
    const { device, log, pending } = micDevice();
    render(<RtaPage device={device} />);
    await settle();
    await act(async () => pending[0].reject(new Error('Microphone is busy')));
    expect(screen.getByTestId('zuno-mic-gate').textContent).toContain('Microphone is busy');
    fireEvent.click(screen.getByTestId('zuno-mic-gate-retry'));
    await settle();
    expect(log).toEqual(['acquire 0', 'release', 'acquire 0']);
    await act(async () => pending[1].resolve());
    expect(analyzerShown()).toBe(true);
  });
});
