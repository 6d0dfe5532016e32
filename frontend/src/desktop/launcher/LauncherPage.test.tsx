// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { DeviceFamily } from '@/catalog';
import { setConnectionServiceFactory } from '@/desktop/connection/serviceAccess';
import { setGuiDevMode } from '@/firmware';
import { FakeWebHidDevice, fakeWebHid } from '@/platform/web/fakeWebHid';
import { webHidDeviceId } from '@/platform';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';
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

describe('the USB-HID grant in a plain browser', () => {
  const FILTERS = [{ vendorId: 0x0525, productId: 0xffff }, { vendorId: 0x0525 }];
  const NO_WEBHID =
    'This browser offers no WebHID, so it cannot reach USB-HID devices. Use a current Chrome or Edge browser, or the desktop application.';
  let unregister: (() => void) | null = null;

  afterEach(() => {
    unregister?.();
    unregister = null;
    setGuiDevMode(false);
    Reflect.deleteProperty(navigator, 'hid');
  });

  /** A family whose USB-HID devices are the granted ones of a fake WebHID; its chooser answers with `pick`. */
  function hidFamily(devMode: boolean, pick: FakeWebHidDevice[] | DOMException | null) {
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    setGuiDevMode(devMode);
    const granted: FakeWebHidDevice[] = [];
    const fake = pick === null ? null : fakeWebHid(granted, pick);
    if (fake) {
      const requestDevice = fake.hid.requestDevice;
      fake.hid.requestDevice = async (options) => {
        const devices = await requestDevice(options);
        granted.push(...(devices as FakeWebHidDevice[]));
        return devices;
      };
      Object.defineProperty(navigator, 'hid', { configurable: true, value: fake.hid });
    }
    const list = vi.fn(async () =>
      granted.map((d) => ({ path: webHidDeviceId(d), product: d.productName, manufacturer: 'JWX', vid: 1, pid: 2 })),
    );
    const identify = vi.fn(async () => ({
      model: 'M1',
      label: 'Maker M1',
      serial: '42',
      hwVersion: '1',
      fwVersion: '1.2.3',
      fwBuild: 7,
      locked: false,
      error: null,
    }));
    unregister = registerFakeFamily(
      {
        launcher: {
          hid: { list, identify, webHidGrant: { filters: FILTERS, label: { key: 'launcher.grantHidDevice' } } },
        },
      },
      DeviceFamily.Quella,
    );
    mount();
    return { requests: fake?.requests ?? [], list, identify };
  }

  const settled = () =>
    waitFor(() => expect(screen.getByText(/No devices found|1 device/)).toBeTruthy(), { timeout: 10000 });

  it('is offered in developer mode only', async () => {
    hidFamily(false, []);
    await settled();
    expect(screen.queryByTestId('launcher-hid-grant')).toBeNull();
  });

  it('without WebHID is disabled with its reason', async () => {
    hidFamily(true, null);
    await settled();
    const grant = screen.getByTestId('launcher-hid-grant') as HTMLButtonElement;
    expect(grant.textContent).toBe('USB-HID device…');
    expect(grant.disabled).toBe(true);
    expect(grant.title).toBe(NO_WEBHID);
    expect(document.getElementById(grant.getAttribute('aria-describedby')!)?.textContent).toBe(NO_WEBHID);
  });

  it.each([
    ['closed without a pick', new DOMException('No device selected.', 'NotFoundError')],
    ['closed with an empty pick', []],
  ])('a chooser %s stays quiet', async (_what, pick) => {
    const { requests, list } = hidFamily(true, pick);
    await settled();
    const grant = screen.getByTestId('launcher-hid-grant') as HTMLButtonElement;
    expect(grant.disabled).toBe(false);
    const listed = list.mock.calls.length;
    fireEvent.click(grant);
    // The chooser opens within the click, with the family's filters.
    expect(requests).toEqual([{ filters: FILTERS }]);
    await act(async () => undefined);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(list.mock.calls.length).toBe(listed);
  });

  it('a refused chooser is shown as an error in the user’s language', async () => {
    hidFamily(true, new DOMException('Must be handling a user gesture to show a permission request.', 'SecurityError'));
    await settled();
    fireEvent.click(screen.getByTestId('launcher-hid-grant'));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'The browser did not give access to the device: Must be handling a user gesture to show a permission request.',
    );
  });

  it('a granted device is listed and identified at once', async () => {
    const device = new FakeWebHidDevice(0x0525, 0xffff, 'Maker DSP');
    const { identify } = hidFamily(true, [device]);
    await settled();
    fireEvent.click(screen.getByTestId('launcher-hid-grant'));
    const row = await screen.findByText('Maker M1', {}, { timeout: 10000 });
    const button = row.closest('button')!;
    expect(button.getAttribute('data-handle')).toBe(webHidDeviceId(device));
    expect(button.disabled).toBe(false);
    expect(identify).toHaveBeenCalledTimes(1);
    expect(button.querySelector('.zuno-launcher__row-sub')?.textContent).toBe('S/N 42  ·  FW 1.2.3 (7)');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
