// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { BtTab } from './BtTab';

afterEach(() => cleanup());

function fakeEngine(a2dpState: number) {
  const calls: string[] = [];
  const controller = {
    getBTStatus: async () => ({ modulePresent: true, a2dpState, playState: 1, pairingMode: false }),
    getBTTrackInfo: async () => ({
      state: 2,
      position: 65,
      length: 245,
      title: 'Song',
      artist: 'Band',
      album: 'LP',
      infoSeq: 1,
    }),
    btPrev: async () => void calls.push('prev'),
    btPlayPause: async () => void calls.push('playPause'),
    btStop: async () => void calls.push('stop'),
    btNext: async () => void calls.push('next'),
  };
  const engine = {
    runCommandAsync: vi.fn((_label: string, fn: (c: typeof controller) => Promise<unknown>) => fn(controller)),
  };
  return { engine: engine as unknown as DSP, calls };
}

describe('BT tab playback cards', () => {
  it('shows the playing track and sends the controls while A2DP is connected', async () => {
    const { engine, calls } = fakeEngine(4);
    render(<BtTab engine={engine} />);
    await act(async () => undefined);
    const card = screen.getByText('Now Playing').closest('article')!;
    expect(card.textContent).toContain('Song');
    expect(card.textContent).toContain('PAUSED');
    expect(card.textContent).toContain('1:05 / 4:05');
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Next track' })));
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Play or pause' })));
    expect(calls).toEqual(['next', 'playPause']);
  });

  it('without an A2DP link the controls are disabled and say why', async () => {
    const { engine, calls } = fakeEngine(1);
    render(<BtTab engine={engine} />);
    await act(async () => undefined);
    const stop = screen.getByRole('button', { name: 'Stop' }) as HTMLButtonElement;
    expect(stop.disabled).toBe(true);
    expect(stop.title).toContain('Pair a phone over Bluetooth');
    expect(screen.getByText('Now Playing').closest('article')!.textContent).toContain('Pair a phone');
    expect(calls).toEqual([]);
  });
});
