// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { memoryKeyValueStorage } from '@/platform';
import { registerDeferredInputRestore } from '@/sessions';
import { createCompactPreferences } from '@/compact/state/preferences';
import { createCompactUiStore, installCompactUiStore, type CompactUiStore } from '@/compact/state/uiStore';
import { HeadBanners } from './HeadBanners';

/** A device engine with events and the readings the banners take. */
class FakeEngine {
  peers: string[] | null = null;
  serial = 7;
  firmware = '26.9.2';
  connected = true;
  private listeners = new Map<string, Set<(p?: unknown) => void>>();
  on(event: string, listener: (p?: unknown) => void) {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set());
    this.listeners.get(event)!.add(listener);
    return () => void this.listeners.get(event)?.delete(listener);
  }
  emit(event: string, payload?: unknown) {
    for (const l of [...(this.listeners.get(event) ?? [])]) l(payload);
  }
  getState() {
    return { serialNumber: this.serial, selectedPreset: 0, connected: this.connected };
  }
}

const engine = new FakeEngine();
const check = vi.fn(async () => ({ channel: 'stable', version: '26.10.1' }));
const plugin = {
  key: 99,
  descriptor: { slug: 'fake' },
  engine: {},
  compact: {
    liveEvents: ['hostClients'],
    peerHosts: (e: FakeEngine) => e.peers,
    firmwareNotice: { deviceKey: (e: FakeEngine) => `${e.serial}:${e.firmware}`, check },
  },
};

vi.mock('../familyOf', () => ({
  pluginOfSlug: (slug: string | null) => (slug === 'fake' ? plugin : undefined),
  useConnectedEndpoints: () => [],
}));
vi.mock('@/sessions/familyHooks', () => ({
  useEndpoint: () => ({ engine, family: 99, displayName: 'Fake' }),
  useFamilyEngine: () => engine,
}));

let store: CompactUiStore;

beforeEach(() => {
  store = createCompactUiStore(createCompactPreferences({ storage: () => memoryKeyValueStorage() }));
  installCompactUiStore(store);
  store.setFamily('fake');
  store.setConnection('connected');
});

afterEach(() => {
  cleanup();
  installCompactUiStore(null);
});

function show(language = 'en', path = '/home') {
  return render(
    <I18nextProvider i18n={createUiTranslator(language)}>
      <MemoryRouter initialEntries={[path]}>
        <HeadBanners hideMaster={false} />
      </MemoryRouter>
    </I18nextProvider>,
  );
}

describe('compact head banners', () => {
  it('shows another tuner briefly, expands on tap, and goes when it leaves', () => {
    show();
    expect(screen.queryByText(/Another tuner/)).toBeNull();
    act(() => {
      engine.peers = ['PC tuner'];
      engine.emit('hostClients');
    });
    fireEvent.click(screen.getByRole('button', { name: /Another tuner is connected/ }));
    expect(screen.getByRole('button', { name: /PC tuner is connected to this amplifier/ })).toBeTruthy();
    act(() => {
      engine.peers = null;
      engine.emit('hostClients');
    });
    expect(screen.queryByText(/PC tuner/)).toBeNull();
  });

  it('offers RESTORE NOW for a pending input restore and retries it', async () => {
    const retry = vi.fn(async () => undefined);
    const hold = vi.fn();
    act(() => void registerDeferredInputRestore({ engine: engine as never, hold, slot: 0, retry }));
    show('de');
    const button = screen.getByRole('button', { name: 'JETZT WIEDERHERSTELLEN' });
    fireEvent.click(button);
    await waitFor(() => expect(retry).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'JETZT WIEDERHERSTELLEN' })).toBeNull());
    expect(hold).toHaveBeenCalledTimes(1);
  });

  it('tells of a firmware kept ready on a real link only, and hides it for this device key on ×', async () => {
    store.setLink('demo');
    const { unmount } = show();
    await Promise.resolve();
    expect(check).not.toHaveBeenCalled();
    unmount();
    act(() => store.setLink('ble'));
    show();
    await screen.findByText('Firmware update ready');
    expect(screen.getByText(/stable v26\.10\.1 is downloaded/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByText('Firmware update ready')).toBeNull();
    cleanup();
    show('en', '/wizard');
    act(() => {
      engine.firmware = '26.9.3';
      engine.emit('stateLoaded');
    });
    expect(screen.queryByText('Firmware update ready')).toBeNull();
    cleanup();
    show();
    await screen.findByText('Firmware update ready');
    expect(check).toHaveBeenCalledTimes(2);
  });
});
