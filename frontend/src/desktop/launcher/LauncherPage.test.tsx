// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { setConnectionServiceFactory } from '@/desktop/connection/serviceAccess';
import { LauncherPage } from './LauncherPage';

const NO_HARDWARE =
  'This browser cannot reach devices: it offers neither Web Serial, WebUSB nor Web Bluetooth. Use a current Chrome or Edge browser, or the desktop application.';
const NEEDS_GRANT = 'This browser lists ports only after you grant them — use “Rescan” to pick a device.';

/** A browser's Web Serial that has granted nothing yet; its chooser is closed without a pick. */
const emptyWebSerial = () =>
  Object.assign(new EventTarget(), {
    getPorts: async () => [],
    requestPort: vi.fn(() => Promise.reject(new DOMException('No port selected by the user.', 'NotFoundError'))),
  });

function mount() {
  return render(
    <I18nextProvider i18n={createUiTranslator('en')}>
      <MemoryRouter initialEntries={['/']}>
        <LauncherPage />
      </MemoryRouter>
    </I18nextProvider>,
  );
}

afterEach(() => {
  cleanup();
  Reflect.deleteProperty(navigator, 'serial');
  setConnectionServiceFactory(null);
  vi.restoreAllMocks();
});

describe('launcher in a plain browser', () => {
  it.each([
    ['without Web Serial, WebUSB and Web Bluetooth the rescan is disabled with its reason', false, true, NO_HARDWARE],
    ['with Web Serial the rescan is the way to grant a port', true, false, NEEDS_GRANT],
  ])('%s', async (_, webSerial, disabled, hint) => {
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const serial = emptyWebSerial();
    if (webSerial) Object.defineProperty(navigator, 'serial', { configurable: true, value: serial });
    mount();
    const rescan = screen.getByTestId('launcher-rescan') as HTMLButtonElement;
    await waitFor(() => expect(screen.getByText('No devices found')).toBeTruthy(), { timeout: 10000 });
    expect(rescan.disabled).toBe(disabled);
    expect(screen.getByText(hint)).toBeTruthy();
    if (disabled) {
      // The reason is on the button itself and in the line it points to.
      expect(rescan.title).toBe(NO_HARDWARE);
      expect(document.getElementById(rescan.getAttribute('aria-describedby')!)?.textContent).toBe(NO_HARDWARE);
      expect(screen.queryByText(/then rescan/)).toBeNull();
    } else {
      expect(rescan.title).toBe('');
      expect(screen.queryByText(NO_HARDWARE)).toBeNull();
      // The chooser opens within the click (the browser needs it), and closing it is no failure.
      fireEvent.click(rescan);
      expect(serial.requestPort).toHaveBeenCalledTimes(1);
      await act(async () => undefined);
      await waitFor(() => expect(rescan.disabled).toBe(false), { timeout: 10000 });
      expect(screen.queryByRole('alert')).toBeNull();
    }
  });
});
