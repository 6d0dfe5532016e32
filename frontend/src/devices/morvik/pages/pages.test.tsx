// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { registerFamilyPlugin, unregisterFamilyPlugin } from '@/sessions';
import { DeviceFamily } from '@/catalog';
import { morvikPlugin } from '../plugin/plugin';
import { morvikEngine } from '../engine/morvikDsp';
import { MorvikRoutes } from './MorvikRoutes';
import { resolveMorvikShortcut } from './shortcuts';
import { rewImportPlan } from './RewPaste';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { TEXT_TABLES } from '@/i18n/tables';
import morvikTexts, { MORVIK_TEXT_KEY_GROUPS } from '@/i18n/tables/morvik';
import type { ProgressCallback } from '@/models';
import { createDemoMorvikConnection } from '../sim/demoMorvikConnection';
import { MorvikUserError } from '../errors';
import { MorvikParam } from '../protocol/params';
import { MorvikRetryExhaustedError } from '../transport/transport';
import type { MorvikPresetStore } from '../plugin/presetStore';
import { abortError } from '../timing';
import { PresetBar } from './PresetBar';
import { barFraction, RtaPane, tapFrame } from './RtaPane';
import { ledColourName } from './SettingsPage';

afterEach(async () => {
  cleanup();
  await act(() => i18n.changeLanguage('en'));
});

/** A store whose save runs until it is cancelled. */
function slowStore(): MorvikPresetStore & { saves: number } {
  const store = {
    saves: 0,
    capabilities: { erase: true, export: true, import: true, emptySlots: false },
    list: () => [
      { index: 0, filled: true, active: true, label: 'A' },
      { index: 1, filled: true, active: false, label: 'B' },
    ],
    activeSlot: () => 0,
    select: async () => {},
    save: (_slot: number, options?: { onProgress?: ProgressCallback; signal?: AbortSignal }) => {
      store.saves++;
      options?.onProgress?.({
        step: 'readingBack',
        current: 1,
        total: 5,
        labelKey: 'morvik.preset.step.readingBack',
        labelParams: { pass: 1, passes: 5 },
      });
      return new Promise<void>((_, reject) => options?.signal?.addEventListener('abort', () => reject(abortError())));
    },
    saveBlockedReason: () => null,
    erase: async () => {},
    export: async () => ({ data: new Uint8Array(1), suggestedName: 'x.bin', mimeType: 'application/octet-stream' }),
    validate: async () => {
      throw new MorvikUserError('app.morvik.preset.notValidated', {}, 'x');
    },
    import: async () => {},
    subscribe: () => () => {},
  };
  return store as unknown as MorvikPresetStore & { saves: number };
}

describe('Morvik texts', () => {
  it('carry the same keys in both languages, listed by the key groups, and clash with no other table', () => {
    const keys = Object.keys(morvikTexts.en).sort();
    expect(Object.keys(morvikTexts.de).sort()).toEqual(keys);
    expect(
      Object.entries(MORVIK_TEXT_KEY_GROUPS)
        .flatMap(([p, names]) => names.map((n) => `${p}.${n}`))
        .sort(),
    ).toEqual(keys);
    expect(TEXT_TABLES).toContain(morvikTexts);
    const others = new Set(TEXT_TABLES.filter((t) => t !== morvikTexts).flatMap((t) => Object.keys(t.en)));
    expect(keys.filter((k) => others.has(k))).toEqual([]);
    for (const k of keys) expect(morvikTexts.de[k as keyof typeof morvikTexts.de]).not.toBe('');
  });
});

describe('Morvik pages', () => {
  it('shows the verified save’s progress in German and cancels it', async () => {
    await act(() => i18n.changeLanguage('de'));
    const store = slowStore();
    render(<PresetBar store={store} />);
    fireEvent.click(screen.getByText('In A speichern'));
    expect(await screen.findByText('Speicher wird zurückgelesen (Durchgang 1 von 5)…')).toBeTruthy();
    fireEvent.click(screen.getByText('Abbrechen'));
    expect(await screen.findByText('Abgebrochen.')).toBeTruthy();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows a bad import file as a message in the user’s language', async () => {
    render(<PresetBar store={slowStore()} />);
    const input = screen.getByTestId('morvik-import-file') as HTMLInputElement;
    fireEvent.change(input, { target: { files: [new File(['nonsense'], 'p.bin')] } });
    expect(await screen.findByText('Check the preset file before importing it.')).toBeTruthy();
  });

  it('opens on the output page of a simulated amplifier, edits outputs and the S/PDIF mix, and follows the shortcuts', async () => {
    registerFamilyPlugin(morvikPlugin);
    const demo = createDemoMorvikConnection(1, { random: () => 0 });
    await demo.connectWifi();
    await morvikPlugin.connection.session!.attach(demo, 'demo:morvik', { networkName: null });
    try {
      await waitFor(() => expect(morvikEngine.getController()!.state.dumpStep).toBe(4));
      const { container, unmount } = render(
        <MemoryRouter initialEntries={['/morvik/app']}>
          <Routes>
            <Route path="/morvik/*" element={<MorvikRoutes />} />
          </Routes>
        </MemoryRouter>,
      );
      await waitFor(() =>
        expect(container.querySelector('[data-morvik-page]')?.getAttribute('data-morvik-page')).toBe('output'),
      );
      fireEvent.click(screen.getByRole('tab', { name: 'LEVEL' }));
      expect(screen.getAllByText('RCA')).toHaveLength(4); // Kavi 90.3: four amplified outputs
      const mute = screen.getAllByLabelText('Mute')[2] as HTMLInputElement;
      fireEvent.click(mute);
      await waitFor(() => expect(demo.device.state.mutes[2]).toBe(true));
      await act(async () => void fireEvent.keyDown(window, { key: '6', ctrlKey: true }));
      expect(container.querySelector('[data-morvik-page]')?.getAttribute('data-morvik-page')).toBe('settings');
      fireEvent.change(screen.getByLabelText('S/PDIF IN 2'), { target: { value: '40' } });
      await waitFor(() => expect(demo.device.received.some((p) => p.id === 51 && p.payload[1] === 40)).toBe(true));
      unmount();
    } finally {
      await morvikPlugin.connection.session!.detach();
      unregisterFamilyPlugin(DeviceFamily.Morvik);
    }
  });

  it('plays the simulated analyser from the microphone on a dB axis and says in German when no level comes', async () => {
    await act(() => i18n.changeLanguage('de'));
    registerFamilyPlugin(morvikPlugin);
    const demo = createDemoMorvikConnection(1, { random: () => 0 });
    await demo.connectWifi();
    await morvikPlugin.connection.session!.attach(demo, 'demo:morvik', { networkName: null });
    try {
      await waitFor(() => expect(morvikEngine.getController()!.state.dumpStep).toBe(4));
      const { container, unmount } = render(<RtaPane engine={morvikEngine} />);
      const heights = () =>
        [...container.querySelectorAll('.zuno-morvik-rta-bars rect')].map((r) => Number(r.getAttribute('height')));
      expect(screen.getByLabelText('Pegel in dB').textContent).toBe('+60+300-30-60dB');
      fireEvent.click(screen.getByRole('button', { name: 'Start' }));
      await waitFor(() => expect(heights().some((h) => h > 50)).toBe(true), { timeout: 3000 });
      expect(screen.queryByRole('status')).toBeNull();
      // The amplifier stops sending: the bars drop and the pane says why.
      demo.device.stopRta();
      await waitFor(() => expect(screen.getByRole('status').textContent).toMatch(/^Kein Signal/), { timeout: 4000 });
      expect(heights().every((h) => h === 0)).toBe(true);
      fireEvent.click(screen.getByRole('button', { name: 'Pause' }));
      await waitFor(() => expect(screen.queryByRole('status')).toBeNull());
      unmount();
    } finally {
      await morvikPlugin.connection.session!.detach();
      unregisterFamilyPlugin(DeviceFamily.Morvik);
    }
  });

  it('says in the user’s language when a memory recall fails', async () => {
    await act(() => i18n.changeLanguage('de'));
    registerFamilyPlugin(morvikPlugin);
    const demo = createDemoMorvikConnection(0, { random: () => 0 });
    await demo.connectWifi();
    await morvikPlugin.connection.session!.attach(demo, 'demo:morvik', { networkName: null });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    try {
      await waitFor(() => expect(morvikEngine.getController()!.state.dumpStep).toBe(4));
      vi.spyOn(morvikEngine.getController()!, 'recallPreset').mockRejectedValue(
        new MorvikRetryExhaustedError(MorvikParam.ManagerPreset, 5),
      );
      const { unmount } = render(
        <MemoryRouter initialEntries={['/morvik/app']}>
          <Routes>
            <Route path="/morvik/*" element={<MorvikRoutes />} />
          </Routes>
        </MemoryRouter>,
      );
      fireEvent.click(await screen.findByRole('button', { name: 'M2' }));
      expect(
        await screen.findByText(
          'Wechsel zu Preset 2 fehlgeschlagen: Der Verstärker hat nicht geantwortet (ManagerPreset).',
        ),
      ).toBeTruthy();
      unmount();
    } finally {
      warn.mockRestore();
      await morvikPlugin.connection.session!.detach();
      unregisterFamilyPlugin(DeviceFamily.Morvik);
    }
  });

  it.each([
    [
      { key: '3', ctrlKey: true },
      { kind: 'page', page: 'morvik-speaker' },
    ],
    [{ key: 'F8' }, { kind: 'selectOutput', index: 7 }],
    [{ key: 'F9' }, null],
    [{ key: 'ArrowLeft' }, { kind: 'channelNav', dir: -1 }],
    [{ key: 'ArrowLeft', target: 'fader' }, null],
    [{ key: 'ArrowRight', target: 'field' }, null],
  ] as const)('maps the key press %j to %j', (press, action) => {
    const k = {
      ctrlKey: false,
      metaKey: false,
      shiftKey: false,
      altKey: false,
      repeat: false,
      target: 'other' as const,
      ...press,
    };
    expect(resolveMorvikShortcut(k)).toEqual(action);
  });

  it('plans a pasted REW filter list for the output bands', () => {
    const text = [
      'Filter 1: ON PK Fc 100 Hz Gain -3.5 dB Q 2.0',
      'Filter 2: ON LS Fc 80 Hz Gain 20 dB Q 0.7',
      'Filter 3: ON NO Fc 50 Hz',
      'Filter 4: OFF PK Fc 1000 Hz Gain 3 dB Q 1',
    ].join('\n');
    const plan = rewImportPlan(text, 10, { minDb: -12, maxDb: 12 }, { min: 0.1, max: 10 })!;
    expect(plan.bands).toEqual([
      { filterType: 'peaking', freq: 100, gainDb: -3.5, q: 2, slope: 0 },
      { filterType: 'lowShelf', freq: 80, gainDb: 12, q: 0.7, slope: 0 },
    ]);
    expect(plan.skipped).toEqual(['NO']);
    expect(rewImportPlan('hello', 10, { minDb: -12, maxDb: 12 }, { min: 0.1, max: 10 })).toBeNull();
  });

  it.each([
    [[0, 255, 0], 'green'],
    [[255, 50, 0], 'orange'],
    [[0, 0, 0], 'off'],
    [[1, 2, 3], null],
  ] as const)('shows LED colour %j as %s', (rgb, name) => {
    expect(ledColourName([...rgb] as [number, number, number])).toBe(name);
  });

  it('maps RTA taps and bar heights', () => {
    expect(tapFrame(1)).toEqual({ mask: 0x01, flag: 1 });
    expect(tapFrame(16)).toEqual({ mask: 0x80, flag: 2 });
    expect(tapFrame(17)).toBeNull();
    expect([barFraction(-60), barFraction(0), barFraction(90)]).toEqual([0, 0.5, 1]);
  });
});

vi.setConfig({ testTimeout: 20000 });
