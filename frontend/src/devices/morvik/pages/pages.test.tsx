// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { TEXT_TABLES } from '@/i18n/tables';
import morvikTexts, { MORVIK_TEXT_KEY_GROUPS } from '@/i18n/tables/morvik';
import { CommandLog } from '@/devices/commandLog';
import type { ProgressCallback } from '@/models/semantics';
import { MorvikController } from '../engine/controller';
import { MorvikDSP } from '../engine/morvikDsp';
import { createDemoMorvikConnection } from '../sim/demoMorvikConnection';
import { MorvikUserError } from '../errors';
import type { MorvikPresetStore } from '../plugin/presetStore';
import { abortError } from '../timing';
import { MorvikShell } from './MorvikShell';
import { PresetBar } from './PresetBar';
import { barFraction, tapFrame } from './RtaPane';
import { ledColourName } from './SettingsPage';

// The family's texts are not in the application's tables until the family is wired in.
i18n.addResourceBundle('en', 'translation', morvikTexts.en, true, false);
i18n.addResourceBundle('de', 'translation', morvikTexts.de, true, false);

const quiet = { debug: () => {}, info: () => {}, warn: () => {}, error: () => {} };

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
      options?.onProgress?.({ step: 'readingBack', current: 1, total: 5, labelKey: 'morvik.preset.step.readingBack', labelParams: { pass: 1, passes: 5 } });
      return new Promise<void>((_, reject) => options?.signal?.addEventListener('abort', () => reject(abortError())));
    },
    saveBlockedReason: () => null,
    erase: async () => {},
    export: async () => ({ data: new Uint8Array(1), suggestedName: 'x.bin', mimeType: 'application/octet-stream' }),
    validate: async () => {
      throw new MorvikUserError('x', 'morvik.preset.notValidated');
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
    expect(Object.entries(MORVIK_TEXT_KEY_GROUPS).flatMap(([p, names]) => names.map((n) => `${p}.${n}`)).sort()).toEqual(keys);
    const others = new Set(TEXT_TABLES.flatMap((t) => Object.keys(t.en)));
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

  it('opens on the output page of a simulated amplifier and edits an output', async () => {
    const demo = createDemoMorvikConnection(1, { random: () => 0 });
    await demo.connectWifi();
    const engine = new MorvikDSP({ createController: (c) => new MorvikController(c, { console: quiet, log: new CommandLog() }) });
    await engine.attachController(demo);
    await waitFor(() => expect(engine.getController()!.state.dumpStep).toBe(4));
    render(<MorvikShell engine={engine} />);
    expect(screen.getByText('OUTPUT').getAttribute('aria-current')).toBe('page');
    expect(screen.getAllByText('RCA')).toHaveLength(4); // Kavi 90.3: four amplified outputs
    const phase = screen.getAllByLabelText('180°')[2] as HTMLInputElement;
    fireEvent.click(phase);
    await waitFor(() => expect(demo.device.state.phases[2]).toBe(true));
    fireEvent.click(screen.getByText('SETTINGS'));
    expect(screen.getByText('S/PDIF output')).toBeTruthy();
    engine.detach();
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
