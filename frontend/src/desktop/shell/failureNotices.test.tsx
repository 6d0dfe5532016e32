// @vitest-environment jsdom
/**
 * Failed preset and EQ actions are visible notices in the user's language,
 * also where no page above handles the failure.
 */
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { makeError } from '@/i18n/errors';
import {
  CONFIRMED,
  PendingWrite,
  type DeviceInfoModel,
  type EqChainModel,
  type PresetStoreModel,
  type RoutingModel,
} from '@/models';
import { useEqPanelBinding, EqBandPanel } from '@/editors';
import { EqPage } from '@/pages/EqPage';
import { MixerPage } from '@/pages/MixerPage';
import { closeFakeEndpoint, openFakeEndpoint } from '@/pages/testing/fakeEndpoint';
import { FileManagerPanel } from './FileManagerPanel';
import { PresetMemories } from './PresetMemories';

afterEach(() => {
  cleanup();
  closeFakeEndpoint();
  vi.restoreAllMocks();
});

const refused = () => Promise.reject(new Error('device said no'));

function failingStore(): PresetStoreModel {
  return {
    capabilities: { erase: true, export: false, import: false, emptySlots: false },
    list: () => [0, 1, 2].map((index) => ({ index, filled: true, active: index === 0 })),
    activeSlot: () => 0,
    select: refused,
    save: refused,
    saveBlockedReason: () => null,
    erase: refused,
    export: () => Promise.reject(new Error('unused')),
    validate: () => Promise.reject(new Error('unused')),
    import: () => Promise.reject(new Error('unused')),
    subscribe: () => () => undefined,
  };
}

const deviceInfo: DeviceInfoModel = {
  get: () => ({
    connected: true,
    name: 'Fake',
    brand: '',
    firmware: '1.0',
    serial: '1',
    analogInputs: 2,
    digitalInputs: 0,
    outputs: 4,
    highlights: [],
    slaves: [],
  }),
  subscribe: () => () => undefined,
};

function failingChain(error: unknown, readError?: unknown): EqChainModel {
  const band = { filterType: 'PK', freq: 1000, gainDb: 0, q: 1, slope: 0 };
  return {
    availableScopes: ['per-output'],
    filterTypes: () => [{ id: 'PK', label: 'Peak', hasGain: true, hasQ: true, hasSlope: false }],
    filterCategories: () => [],
    getBandCount: () => 2,
    getBand: () => band,
    defaultBand: () => band,
    getBandGroup: () => null,
    setBand: () => Promise.reject(error),
    getCurve: (_s, freqs) => ({ freqs: [...freqs], magnitudeDb: freqs.map(() => 0) }),
    gainRange: () => ({ minDb: -24, maxDb: 12 }),
    ensureLoaded: () => (readError === undefined ? Promise.resolve() : Promise.reject(readError)),
    subscribe: () => () => undefined,
  } as EqChainModel;
}

function ChannelEq({ chain }: { chain: EqChainModel }) {
  const binding = useEqPanelBinding(chain, null, { kind: 'per-output', channel: 0 });
  return binding && <EqBandPanel {...binding} />;
}

const inGerman = (node: React.ReactNode) =>
  render(<I18nextProvider i18n={createUiTranslator('de')}>{node}</I18nextProvider>);

describe('failure notices in German', () => {
  it.each([
    ['saving into a slot', 'In einen Preset-Speicher sichern', 'Speichern von Preset 2 fehlgeschlagen: device said no'],
    ['deleting a slot', 'Preset-Speicher löschen', 'Löschen von Preset 2 fehlgeschlagen: device said no'],
  ])('the file manager shows a failure of %s itself', async (_what, button, text) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    openFakeEndpoint({ createPresetStore: failingStore(), createDeviceInfo: deviceInfo });
    inGerman(<FileManagerPanel />);
    fireEvent.click(screen.getByRole('button', { name: button }));
    fireEvent.click(screen.getAllByRole('menuitem')[1]);
    // Deleting asks first.
    const ask = screen.queryByRole('alertdialog');
    if (ask) {
      expect(ask.textContent).toContain('Preset 2 wird aus dem Verstärker gelöscht.');
      fireEvent.click(screen.getByRole('button', { name: 'LÖSCHEN' }));
    }
    expect((await screen.findByRole('alert')).textContent).toBe(`${text}OK`);
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('the preset memories show a failed switch', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    openFakeEndpoint({ createPresetStore: failingStore() });
    inGerman(<PresetMemories />);
    fireEvent.click(screen.getByRole('button', { name: 'M3' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Wechsel zu Preset 3 fehlgeschlagen: device said noOK');
  });

  it.each([
    ['a plain error', new Error('link down'), 'EQ-Band 2 wurde nicht geschrieben: link down'],
    // A keyed error is shown in the language of the page, not in the one it was made in.
    [
      'a keyed error',
      makeError('presetSave.reason.notConnected', {}, {}, createUiTranslator('en')),
      `EQ-Band 2 wurde nicht geschrieben: ${createUiTranslator('de').t('presetSave.reason.notConnected')}`,
    ],
  ])('the EQ page shows a band write that failed with %s', async (_what, error, text) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    openFakeEndpoint({ createEqChain: failingChain(error) });
    inGerman(<EqPage />);
    fireEvent.change(screen.getByRole('spinbutton', { name: 'Pegel (dB) 2' }), { target: { value: '3' } });
    expect((await screen.findByRole('alert')).textContent).toBe(`${text}OK`);
  });

  it.each([
    ['the EQ page', () => <EqPage />],
    ['the channel EQ panel', (chain: EqChainModel) => <ChannelEq chain={chain} />],
  ])('%s shows an EQ that could not be read', async (_where, page) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const chain = failingChain(new Error('unused'), new Error('no answer'));
    openFakeEndpoint({ createEqChain: chain });
    inGerman(page(chain));
    expect((await screen.findByRole('alert')).textContent).toContain('Der EQ konnte nicht gelesen werden: no answer');
  });

  it('the mixer shows a failed reset', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const routing: RoutingModel = {
      shape: 'full-matrix',
      outputCount: 1,
      inputCount: 1,
      getMatrix: () => [[100]],
      isCellLocked: () => false,
      setWeight: () => PendingWrite.settled(CONFIRMED),
      reset: refused,
      subscribe: () => () => undefined,
    };
    openFakeEndpoint({ createRoutingModel: routing });
    inGerman(<MixerPage />);
    fireEvent.click(screen.getByRole('button', { name: 'Matrix zurücksetzen' }));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'Das Routing wurde nicht zurückgesetzt: device said noOK',
    );
  });
});

describe('the file manager says what it did and asks before it erases', () => {
  const store = (calls: string[]): PresetStoreModel => ({
    ...failingStore(),
    save: async (slot: number) => void calls.push(`save ${slot}`),
    erase: async (slot: number) => void calls.push(`erase ${slot}`),
  });

  it.each([
    ['cancelled', 'ABBRECHEN', [], null],
    ['confirmed', 'LÖSCHEN', ['erase 2'], 'Preset 3 gelöscht.OK'],
  ])('a deletion %s', async (_what, answer, erased, notice) => {
    const calls: string[] = [];
    openFakeEndpoint({ createPresetStore: store(calls), createDeviceInfo: deviceInfo });
    inGerman(<FileManagerPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'Preset-Speicher löschen' }));
    fireEvent.click(screen.getAllByRole('menuitem')[2]);
    expect(calls).toEqual([]);
    fireEvent.click(screen.getAllByRole('button', { name: answer }).at(-1)!);
    if (notice) expect((await screen.findByRole('status')).textContent).toBe(notice);
    else expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(calls).toEqual(erased);
  });

  it('a save into a slot says where it went', async () => {
    const calls: string[] = [];
    openFakeEndpoint({ createPresetStore: store(calls), createDeviceInfo: deviceInfo });
    inGerman(<FileManagerPanel />);
    fireEvent.click(screen.getByRole('button', { name: 'In einen Preset-Speicher sichern' }));
    fireEvent.click(screen.getAllByRole('menuitem')[1]);
    expect((await screen.findByRole('status')).textContent).toBe('In Preset 2 gespeichert.OK');
    expect(calls).toEqual(['save 1']);
  });
});
