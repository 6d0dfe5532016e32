// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import '@/i18n';
import { CONFIRMED, PendingWrite, type ChannelGainModel, type ChannelScope, type LevelRange } from '@/models/semantics';
import { createStandbyAudioService, type AudioService, type FftData } from '@/platform/audio';
import { createStandbySignalService } from '@/platform/signal';
import {
  acquireMeasurementResources,
  currentMeasurementOwner,
  resetMeasurementResourcesForTests,
} from '@/measurement/host/measurementResources';
import { LevelPanel } from './LevelPanel';
import { RtaAnalyzer } from './RtaAnalyzer';

// jsdom has no 2D canvas; the graph draws nothing here.
HTMLCanvasElement.prototype.getContext = (() => null) as never;

afterEach(() => {
  cleanup();
  resetMeasurementResourcesForTests();
});

function fakeGain(initial: Record<number, number>): ChannelGainModel & { writes: [number, number][] } {
  const db = { ...initial };
  const listeners = new Set<() => void>();
  const range: LevelRange = { minDb: -60, maxDb: 12, stepDb: 0.5 };
  return {
    writes: [],
    supports: () => true,
    getRange: () => range,
    getDb: (s: ChannelScope) => db[s.channel] ?? 0,
    setDb(s: ChannelScope, v: number) {
      db[s.channel] = v;
      this.writes.push([s.channel, v]);
      listeners.forEach((l) => l());
      return PendingWrite.settled(CONFIRMED);
    },
    getMute: () => false,
    setMute: () => PendingWrite.settled(CONFIRMED),
    subscribe: () => () => undefined,
    subscribeAny: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
}

describe('level panel', () => {
  it('a typed level is clamped to the fader range; text that is not a number changes nothing; Shift+Up stops at the top', () => {
    const gain = fakeGain({ 0: 11, 1: -3 });
    render(
      <LevelPanel
        channels={[
          { index: 0, label: 'A', enabled: true },
          { index: 1, label: 'B', enabled: true },
        ]}
        gainKind="per-input"
        meterKind="input"
        title="LEVELS"
        gain={gain}
      />,
    );
    fireEvent.click(screen.getByText('-3.0'));
    const field = screen.getByRole('textbox', { name: 'Channel 2 level in dB' });
    fireEvent.change(field, { target: { value: 'abc' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(gain.writes).toEqual([]);
    fireEvent.click(screen.getByText('-3.0'));
    fireEvent.change(screen.getByRole('textbox', { name: 'Channel 2 level in dB' }), { target: { value: '100' } });
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Channel 2 level in dB' }), { key: 'Enter' });
    expect(gain.writes).toEqual([[1, 12]]);
    fireEvent.keyDown(screen.getByText('11.0').closest('.zuno-level-row')!, { key: 'ArrowUp', shiftKey: true });
    expect(gain.writes.at(-1)).toEqual([0, 12]);
  });
});

describe('analyzer panel', () => {
  it('shows a computer-input spectrum, stops cleanly and frees the lease', async () => {
    let push: ((f: FftData) => void) | null = null;
    const audio: AudioService = {
      ...createStandbyAudioService(),
      listDevices: async () => [{ name: 'Mic' }],
      isActive: async () => true,
      onFft: (h) => void (push = h),
      offFft: () => void (push = null),
    };
    render(
      <RtaAnalyzer
        audio={audio}
        signal={createStandbySignalService()}
        acquire={acquireMeasurementResources}
        audioConfig={null}
        watchdogMs={10_000}
      />,
    );
    await act(async () => fireEvent.click(screen.getByTestId('rta-start')));
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(currentMeasurementOwner()).toBe('analyzer');
    const frequencies = Array.from({ length: 48 }, (_, i) => 1000 * 2 ** ((i - 24) / 24));
    await act(async () =>
      push!({
        left: frequencies.map(() => -40),
        right: [],
        sample_rate: 48000,
        bin_count: 48,
        frequencies,
        spectrum_domain: 'fractional-octave-band-level',
      }),
    );
    const bands = JSON.parse(screen.getByTestId('rta-bands').dataset.bands!);
    expect(bands.l.length).toBeGreaterThan(3);
    await act(async () => fireEvent.click(screen.getByTestId('rta-start')));
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(currentMeasurementOwner()).toBeNull();
    expect(push).toBeNull();
  });

  it('no input device: a clear message and nothing held', async () => {
    render(
      <RtaAnalyzer
        audio={createStandbyAudioService()}
        signal={createStandbySignalService()}
        acquire={acquireMeasurementResources}
      />,
    );
    await act(async () => fireEvent.click(screen.getByTestId('rta-start')));
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(screen.getByTestId('rta-analyzer-error').textContent).toContain('No audio input device found');
    expect(screen.getByTestId('rta-start').textContent).toBe('START');
    expect(currentMeasurementOwner()).toBeNull();
  });
});
