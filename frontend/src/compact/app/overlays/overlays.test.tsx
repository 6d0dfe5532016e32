// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { memoryKeyValueStorage } from '@/platform';
import { dispatchBack } from '@/compact/frame/backHandlers';
import { createCompactPreferences } from '@/compact/state/preferences';
import { createCompactUiStore, installCompactUiStore, type CompactUiStore } from '@/compact/state/uiStore';
import { installCompactTransport } from '@/compact/transport/compactTransport';
import { CompactTransport, type TransportDeps } from '@/compact/transport/transport';
import { Overlays } from './Overlays';

const i18n = createUiTranslator('en');

function Where() {
  return <div data-testid="where">{useLocation().pathname}</div>;
}

let store: CompactUiStore;
let transport: CompactTransport;

beforeEach(() => {
  store = createCompactUiStore(createCompactPreferences({ storage: () => memoryKeyValueStorage() }));
  installCompactUiStore(store);
  transport = new CompactTransport({ store } as unknown as TransportDeps);
  vi.spyOn(transport, 'disconnect').mockImplementation(async () => store.setConnection('disconnected'));
  installCompactTransport(transport);
});

afterEach(() => {
  cleanup();
  installCompactUiStore(null);
  installCompactTransport(null);
});

function show(path: string) {
  return render(
    <I18nextProvider i18n={i18n}>
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route path="*" element={<Where />} />
        </Routes>
        <Overlays />
      </MemoryRouter>
    </I18nextProvider>,
  );
}

describe('compact overlays', () => {
  it('shows the reconnecting card with the hint of the link; cancel disconnects and goes to the launcher', async () => {
    show('/home');
    act(() => {
      store.setLink('ble');
      store.setConnection('reconnecting');
    });
    expect(screen.getByText(/Bluetooth link dropped/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'CANCEL' }));
    await waitFor(() => expect(screen.getByTestId('where').textContent).toBe('/launcher'));
    expect(transport.disconnect).toHaveBeenCalled();
  });

  it('shows a lost connection with its reason except on the start pages; BACK TO START clears it', async () => {
    show('/output-setting');
    act(() => store.setConnectionLost({ reason: 'engine', link: 'usb' }));
    expect(screen.getByText('The amplifier stopped answering.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'BACK TO START' }));
    await waitFor(() => expect(screen.getByTestId('where').textContent).toBe('/launcher'));
    expect(store.get().connectionLost).toBeNull();
    act(() => store.setConnectionLost({ reason: 'link', link: 'usb' }));
    expect(screen.queryByText('The link could not be restored in time.')).toBeNull();
  });

  it('asks the firmware-floor question, consumes the back button while open, and answers cancel', async () => {
    show('/launcher');
    let answer: string | null = null;
    act(() => {
      void transport.floor
        .post({
          firmware: '26.1.0',
          minimum: '26.9.2',
          reason: 'floor',
          required: '26.9.2',
          model: null,
          link: 'ble',
          missing: ['amp.inputPhase'],
          slaves: [],
        })
        .then((a) => (answer = a));
    });
    expect(
      screen.getByText('This amplifier runs firmware 26.1.0. This app supports firmware 26.9.2 and newer.'),
    ).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Continue anyway' })).toBeNull();
    expect(await dispatchBack()).toBe(true);
    expect(answer).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'CANCEL' }));
    await waitFor(() => expect(answer).toBe('cancel'));
  });
});
