// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { defaultAudioConfig, type RtaAudioConfig } from '@/tuning';
import { acquireMeasurementResources, resetMeasurementResourcesForTests } from '@/measurement';
import { RtaAudioConfigPanel } from './RtaAudioConfigPanel';
import type { AudioConfigHook } from './useAudioConfig';

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

function hook(initial: Partial<RtaAudioConfig>) {
  const state = { config: { ...defaultAudioConfig(), ...initial } };
  const value = (): AudioConfigHook => ({
    config: state.config,
    setConfig: (patch) => {
      state.config = { ...state.config, ...patch };
      rerender();
    },
    inputDevices: [{ name: 'Interface', id: 'x', channels: 3 }],
    outputDevices: [],
    devicesLoading: false,
    devicesError: null,
    refreshDevices: () => undefined,
  });
  const view = render(<RtaAudioConfigPanel audioConfig={value()} />);
  function rerender() {
    view.rerender(<RtaAudioConfigPanel audioConfig={value()} />);
  }
  return state;
}

const choose = (testId: string, name: string, text: string) =>
  act(async () => {
    // jsdom's File has no text(); the panel needs only the name and the text.
    fireEvent.change(screen.getByTestId(testId), { target: { files: [{ name, text: async () => text }] } });
  });

const GOOD = '20 1.5\n1000 0\n20000 -2.5\n';
const KEPT = { name: 'kept', frequencies: [100, 1000], corrections: [1, 0] };

describe('audio configuration: microphone calibrations', () => {
  it('one calibration row per channel of the input device; a file loads into that channel only', async () => {
    const state = hook({ inputDevice: 'Interface', micCalibrations: { '0': KEPT } });
    expect(screen.getAllByTestId(/^rta-config-cal-\d$/)).toHaveLength(3);
    expect(screen.getByTestId('rta-config-cal-0').textContent).toContain('Replace');
    expect(screen.getByTestId('rta-config-cal-2').textContent).toContain('Load mic cal');

    await choose('rta-config-cal-2-file', 'umik 90deg.txt', GOOD);
    await waitFor(() => expect(state.config.micCalibrations['2']).toBeDefined());
    expect(state.config.micCalibrations['2'].frequencies).toEqual([20, 1000, 20000]);
    expect(state.config.micCalibrations['2'].name).toBe('umik 90deg · 90°');
    expect(state.config.micCalibrations['0']).toEqual(KEPT);
    expect(state.config.micCalibration).toBeNull();
    expect(screen.getByTestId('rta-config-cal-2').textContent).toContain('3 points');

    fireEvent.click(screen.getByTestId('rta-config-cal-0').querySelector('button[aria-label]')!);
    expect(Object.keys(state.config.micCalibrations)).toEqual(['2']);
  });

  it.each([
    [
      'en',
      'no points',
      'header only\n',
      '"empty.txt" is not a usable calibration file: the file holds no frequency/correction pairs',
    ],
    [
      'de',
      'no points',
      'header only\n',
      '„empty.txt“ ist keine verwendbare Kalibrierdatei: die Datei enthält keine Frequenz-/Korrekturpaare',
    ],
    [
      'en',
      'binary',
      '\u0000\u0001\u0002garbage',
      '"empty.txt" is not a usable calibration file: the file holds no frequency/correction pairs',
    ],
    [
      'de',
      'binary',
      '\u0000\u0001\u0002garbage',
      '„empty.txt“ ist keine verwendbare Kalibrierdatei: die Datei enthält keine Frequenz-/Korrekturpaare',
    ],
  ])('a bad file (%s, %s) is refused with a message and keeps the stored curve', async (lang, _case, text, message) => {
    await i18n.changeLanguage(lang);
    const state = hook({ micCalibration: KEPT, micCalibrations: { '1': KEPT } });
    await choose('rta-config-global-cal-file', 'empty.txt', text);
    await choose('rta-config-cal-1-file', 'empty.txt', text);
    await waitFor(() => expect(screen.getByTestId('rta-config-cal-1-error').textContent).toContain(message));
    expect(screen.getByTestId('rta-config-global-cal-error').textContent).toContain(message);
    expect(state.config.micCalibration).toEqual(KEPT);
    expect(state.config.micCalibrations).toEqual({ '1': KEPT });
  });

  it('with the built-in microphone only its own curve is named; no file buttons', () => {
    hook({ useZunoMic: true, micCalibrations: { '0': KEPT } });
    expect(screen.getByTestId('rta-config-zuno-mic-curve').textContent).toContain('ZUNO Mic K2');
    expect(screen.queryByTestId('rta-config-cal-0')).toBeNull();
    expect(screen.queryByTestId('rta-config-global-cal')).toBeNull();
  });
});

describe('audio configuration: the acoustic calibrator', () => {
  it('Listen while the analyser holds the audio input says so, in English and German, instead of "not available"', async () => {
    acquireMeasurementResources('analyzer');
    try {
      for (const [language, text] of [
        ['en', 'The analyser is using the audio input. Stop it, then listen to the calibrator.'],
        ['de', 'Der Analysator nutzt den Audioeingang. Stoppen Sie ihn und hören Sie dann den Kalibrator ab.'],
      ] as const) {
        await act(async () => void (await i18n.changeLanguage(language)));
        hook({});
        await act(async () => fireEvent.click(screen.getByTestId('rta-spl-listen')));
        await waitFor(() =>
          expect(screen.getByTestId('rta-spl').querySelector('[role="alert"]')?.textContent).toBe(text),
        );
        cleanup();
      }
    } finally {
      resetMeasurementResourcesForTests();
    }
  });
});
