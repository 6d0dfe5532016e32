// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { CONFIRMED, PendingWrite, type ChannelGainModel, type ChannelScope, type LevelRange } from '@/models';
import { createStandbyAudioService, type AudioService, type FftData, createStandbySignalService } from '@/platform';
import { acquireMeasurementResources, currentMeasurementOwner, resetMeasurementResourcesForTests } from '@/measurement';
import { createAudioConfigStore, type AudioConfigStore } from '@/tuning';
import { LevelPanel } from './LevelPanel';
import { ANALYZER_UNMUTE, RtaAnalyzer } from './RtaAnalyzer';
import type { RtaDevicePort } from './devicePort';
import { rtaFocus } from './focusStore';
import { RestoreNotice } from './RestoreNotice';
import { useStoredAudioConfig } from './useAudioConfig';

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

/** A 1/24-octave band frame around 1 kHz, every band at the level. */
function bandFrame(level: number): FftData {
  const frequencies = Array.from({ length: 48 }, (_, i) => 1000 * 2 ** ((i - 24) / 24));
  return {
    left: frequencies.map(() => level),
    right: [],
    sample_rate: 48000,
    bin_count: 48,
    frequencies,
    spectrum_domain: 'fractional-octave-band-level',
  };
}

/** An audio service with one input whose spectrum the test pushes; `subscribed` tells whether anyone listens. */
function spectrumAudio() {
  let listener: ((f: FftData) => void) | null = null;
  const audio: AudioService = {
    ...createStandbyAudioService(),
    listDevices: async () => [{ name: 'Mic' }],
    isActive: async () => true,
    onFft: (h) => void (listener = h),
    offFft: () => void (listener = null),
  };
  return { audio, push: (frame: FftData) => listener!(frame), subscribed: () => listener !== null };
}

describe('analyzer panel', () => {
  it('shows a computer-input spectrum, stops cleanly and frees the lease', async () => {
    const { audio, push, subscribed } = spectrumAudio();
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
    await act(async () => push(bandFrame(-40)));
    const bands = JSON.parse(screen.getByTestId('rta-bands').dataset.bands!);
    expect(bands.l.length).toBeGreaterThan(3);
    await act(async () => fireEvent.click(screen.getByTestId('rta-start')));
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(currentMeasurementOwner()).toBeNull();
    expect(subscribed()).toBe(false);
  });

  it('tells on the panel and after the page when the outputs it muted cannot be unmuted; German too', async () => {
    const { audio } = spectrumAudio();
    const device: RtaDevicePort = {
      connected: () => true,
      generation: () => 1,
      subscribe: () => () => undefined,
      channels: () => [{ label: 'OUT 1', value: 0 }],
      routingSource: () => 1,
      setRtaRouting: async () => undefined,
      snapshotOutputMutes: async () => [false, false],
      silenceAllOutputs: async () => undefined,
      restoreOutputMutes: async () => {
        throw new Error('write refused');
      },
    };
    render(
      <RtaAnalyzer
        mode="output"
        device={device}
        audio={audio}
        signal={createStandbySignalService()}
        acquire={acquireMeasurementResources}
        watchdogMs={10_000}
      />,
    );
    await act(async () => fireEvent.click(screen.getByTestId('rta-start')));
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(currentMeasurementOwner()).toBe('analyzer');
    await act(async () => fireEvent.click(screen.getByTestId('rta-start')));
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(currentMeasurementOwner()).toBeNull();
    expect(screen.getByTestId('rta-analyzer-unmute-error').textContent).toContain(
      'The outputs muted for the analyser could not be unmuted: write refused. Check the mutes on the device.',
    );
    // kept where every screen shows it, in the language current when shown
    expect(rtaFocus.get().restoreErrors.map((e) => e.id)).toContain(ANALYZER_UNMUTE);
    render(<RestoreNotice />);
    await act(async () => void (await i18n.changeLanguage('de')));
    expect(screen.getByTestId('rta-restore-errors').textContent).toContain(
      'Die für den Analysator stummgeschalteten Ausgänge konnten nicht wieder freigegeben werden: write refused.',
    );
    await act(async () => void (await i18n.changeLanguage('en')));
    rtaFocus.dismissRestoreErrors();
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

  function AnalyzerOnStore({ store, audio }: { store: AudioConfigStore; audio: AudioService }) {
    const config = useStoredAudioConfig(store);
    return (
      <RtaAnalyzer
        audio={audio}
        signal={{
          ...createStandbySignalService(),
          listOutputDevices: async () => [{ name: 'Speakers A' }, { name: 'Speakers B' }] as never,
        }}
        acquire={acquireMeasurementResources}
        audioConfig={config}
        configStore={store}
        watchdogMs={10_000}
      />
    );
  }

  it('OUTPUT is the measurement output of the AUDIO settings, both ways, and a new run starts without the last trace', async () => {
    const { audio, push } = spectrumAudio();
    const store = createAudioConfigStore(null);
    store.update({ outputDevice: 'Speakers B' });
    render(<AnalyzerOnStore store={store} audio={audio} />);
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    fireEvent.change(screen.getByTestId('rta-source'), { target: { value: 'usb_pink' } });
    const output = screen.getByTestId('rta-output') as HTMLSelectElement;
    expect(output.value).toBe('Speakers B');
    fireEvent.change(output, { target: { value: 'Speakers A' } });
    expect(store.read().outputDevice).toBe('Speakers A');
    await act(async () => void store.update({ outputDevice: '' }));
    expect((screen.getByTestId('rta-output') as HTMLSelectElement).value).toBe('');

    // A run that heard something, then a run on a silent input: no trace of the first is left.
    fireEvent.change(screen.getByTestId('rta-source'), { target: { value: 'external' } });
    await act(async () => fireEvent.click(screen.getByTestId('rta-start')));
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    await act(async () => push(bandFrame(-40)));
    expect(screen.getByTestId('rta-bands').dataset.bands).not.toBe('');
    await act(async () => fireEvent.click(screen.getByTestId('rta-start')));
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    await act(async () => fireEvent.click(screen.getByTestId('rta-start')));
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(screen.getByTestId('rta-bands').dataset.bands).toBe('');
    await act(async () => fireEvent.click(screen.getByTestId('rta-start')));
  });
});
