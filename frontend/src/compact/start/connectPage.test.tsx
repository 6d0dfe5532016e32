// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import { setConnectionServiceFactory } from '@/desktop';
import { createUiTranslator } from '@/i18n';
import { CONNECTION_EVENTS, type ConnectionService, type DeviceInfo } from '@/platform';
import { registerFamilyPlugin, unregisterFamilyPlugin, type CompactConnectVariant } from '@/sessions';
import { createFakeNative } from '@/compact/native/fakeRegistry';
import { installNativeRegistry } from '@/compact/native/plugins';
import { createCompactUiStore, installCompactUiStore } from '@/compact/state/uiStore';
import ConnectPage from './ConnectPage';
import { signalBars } from './launcherModel';

vi.mock('@/sessions', async (original) => ({
  ...(await original<typeof import('@/sessions')>()),
  useDeviceInfo: () => null,
}));

const FAMILIES = [DeviceFamily.QZ, DeviceFamily.Dravo, DeviceFamily.Morvik] as const;
const card = (id: string, label: string, chain?: number) => ({
  id,
  family: DeviceFamily.QZ,
  label,
  inputs: 10,
  outputs: 12,
  badge: '',
  badgeColor: '',
  drawing: null,
  connect: {},
  ...(chain ? { chain: { slaves: chain } } : {}),
});

const VARIANT: CompactConnectVariant = {
  families: [
    { slug: 'qz', hintKey: 'app.mobile.morvik.connect.hintQz' },
    { slug: 'dravo', hintKey: 'mobile.connect.usbOnly' },
    { slug: 'morvik', hintKey: 'app.mobile.morvik.connect.hintMorvik' },
  ],
  defaultFamily: 'morvik',
  scanLimitMs: 10_000,
};

/** A connection service whose scan finds the given devices, in that order. */
function fakeService(found: DeviceInfo[]) {
  const listeners = new Set<() => void>();
  const service = {
    startBleScan: vi.fn(async () => listeners.forEach((l) => l())),
    stopBleScan: vi.fn(async () => undefined),
    listDevices: vi.fn(async () => found),
    on: (_e: string, l: () => void) => void listeners.add(l),
    off: (_e: string, l: () => void) => void listeners.delete(l),
  };
  return service;
}

beforeEach(() => {
  for (const family of FAMILIES)
    registerFamilyPlugin({
      key: family,
      descriptor: getFamilyDescriptor(family),
      engine: { current: () => null, connectionEvents: [], capabilityEvents: [], semantics: {} },
      connection: { createController: () => null },
      compact: family === DeviceFamily.Dravo ? { preview: {} } : {},
      ...(family === DeviceFamily.QZ
        ? {
            demo: {
              devices: [card('grand', 'QZ Grand'), card('compact', 'QZ Compact'), card('chain', 'QZ Grand + QZ', 1)],
              createLink: async () => null,
            },
          }
        : {}),
    } as never);
  installCompactUiStore(createCompactUiStore());
});
afterEach(() => {
  cleanup();
  for (const family of FAMILIES) unregisterFamilyPlugin(family);
  installCompactUiStore(null);
  setConnectionServiceFactory(null);
  installNativeRegistry();
  vi.useRealTimers();
});

const show = (variant?: CompactConnectVariant, language = 'en') =>
  render(
    <I18nextProvider i18n={createUiTranslator(language)}>
      <MemoryRouter>
        <ConnectPage variant={variant} />
      </MemoryRouter>
    </I18nextProvider>,
  );

const familyButtons = () =>
  Array.from(document.querySelectorAll('.family-list button')).map((b) => ({
    text: b.textContent,
    selected: b.getAttribute('aria-pressed') ?? b.className.includes('selected'),
  }));

describe('the reduced connect page of a family app', () => {
  it.each([
    ['en', ['ZUNO QZUSB / BLE', 'ZUNO MorvikWiFi · TCP']],
    ['de', ['ZUNO QZUSB / BLE', 'ZUNO MorvikWLAN · TCP']],
  ])('offers its families with their hints, Morvik chosen (%s)', (language, names) => {
    show(VARIANT, language);
    // The preview family (VOLA K6) only in developer mode or while connected.
    expect(familyButtons().map((b) => b.text)).toEqual(names);
    expect(document.querySelector('.family-list button:last-child')?.outerHTML).toMatch(/selected|pressed="true"/);
  });

  it('offers only the single demo amplifiers of QZ, and Bluetooth first', () => {
    show(VARIANT);
    fireEvent.click(screen.getByText('ZUNO QZ'));
    // Without the native USB plug-in Bluetooth is the first real link and is preferred.
    const pills = Array.from(document.querySelectorAll('[role="radio"], .pill, .pills button')).map(
      (b) => b.textContent,
    );
    expect(pills).toContain('BLUETOOTH');
    expect(screen.getByText('Bluetooth devices')).toBeTruthy();
    fireEvent.click(screen.getByText('DEMO'));
    expect(Array.from(document.querySelectorAll('.demo-grid button span')).map((s) => s.textContent)).toEqual([
      'QZ Grand',
      'QZ Compact',
    ]);
  });

  it('lists Bluetooth devices as found, with signal bars, and ends the scan after 10 s', async () => {
    vi.useFakeTimers();
    const found: DeviceInfo[] = [
      { id: 'a', name: 'Far', rssi: -90 } as DeviceInfo,
      { id: 'b', name: 'Near', rssi: -50 } as DeviceInfo,
      { id: 'c', name: 'Mute' } as DeviceInfo,
    ];
    const service = fakeService(found);
    setConnectionServiceFactory(async () => service as unknown as ConnectionService);
    show(VARIANT);
    fireEvent.click(screen.getByText('ZUNO QZ'));
    await act(async () => {
      fireEvent.click(screen.getByText('START SCAN'));
      await vi.advanceTimersByTimeAsync(0);
    });
    const rows = Array.from(document.querySelectorAll('.device-list li'));
    expect(rows.map((r) => r.textContent)).toEqual([' Far · a · -90 dBm', ' Near · b · -50 dBm', ' Mute · c']);
    expect(rows.map((r) => r.querySelector('.signal-bars')?.getAttribute('data-bars'))).toEqual(['1', '4', '0']);
    expect(screen.getByText('STOP SCAN')).toBeTruthy();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(9_999);
    });
    expect(service.stopBleScan).not.toHaveBeenCalled();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(service.stopBleScan).toHaveBeenCalledTimes(1);
    expect(screen.getByText('START SCAN')).toBeTruthy();
    expect(CONNECTION_EVENTS.DEVICE_DISCOVERED).toBeTruthy();
  });

  it('the full page sorts by signal and lets a scan run', async () => {
    vi.useFakeTimers();
    const service = fakeService([
      { id: 'a', name: 'Far', rssi: -90 } as DeviceInfo,
      { id: 'b', name: 'Near', rssi: -50 } as DeviceInfo,
    ]);
    setConnectionServiceFactory(async () => service as unknown as ConnectionService);
    show();
    fireEvent.click(screen.getByText('ZUNO QZ'));
    await act(async () => {
      fireEvent.click(screen.getByText('START SCAN'));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(Array.from(document.querySelectorAll('.device-list li')).map((r) => r.textContent)).toEqual([
      'Near · -50 dBm',
      'Far · -90 dBm',
    ]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(30_000);
    });
    expect(service.stopBleScan).not.toHaveBeenCalled();
  });
});

describe('USB on the connect page', () => {
  const usb = (deviceId: number, productName: string, hasPermission: boolean) => ({
    deviceId,
    vendorId: 0x1209,
    productId: 1,
    productName,
    driver: 'cdc',
    hasPermission,
  });

  it('GRANT asks the permission (a refusal says so) and a detach reads the list again', async () => {
    const native = createFakeNative('android');
    native.usbDevices = [usb(1, 'Amp A', false), usb(2, 'Amp B', true)];
    native.grantOnRequest = false;
    installNativeRegistry(native.registry);
    show(VARIANT);
    fireEvent.click(screen.getByText('ZUNO QZ'));
    fireEvent.click(screen.getByText('USB'));
    await screen.findByText('Amp A · cdc');
    // Only the row without permission offers GRANT, and its device cannot be chosen yet.
    expect(screen.getAllByText('GRANT')).toHaveLength(1);
    expect((screen.getByText('Amp A · cdc').closest('button') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText('GRANT'));
    await screen.findByText('USB permission denied. Tap the device again and accept the prompt.');
    native.grantOnRequest = true;
    fireEvent.click(screen.getByText('GRANT'));
    await waitFor(() => expect(screen.queryByText('GRANT')).toBeNull());
    expect((screen.getByText('Amp A · cdc').closest('button') as HTMLButtonElement).disabled).toBe(false);
    // Amp B is pulled out: the list is read again.
    native.usbDevices = native.usbDevices.filter((d) => d.deviceId !== 2);
    await act(async () => native.emit('detached', { deviceId: 2 }));
    await waitFor(() => expect(screen.queryByText('Amp B · cdc')).toBeNull());
  });

  it.each([
    [undefined, 'USB is not available on this device.'],
    [VARIANT, 'USB works on Android only.'],
  ])('a list that fails on Android (reduced form: %s)', async (variant, text) => {
    const native = createFakeNative('android');
    native.listError = new Error('no host mode');
    installNativeRegistry(native.registry);
    show(variant);
    fireEvent.click(screen.getByText('ZUNO QZ'));
    fireEvent.click(screen.getByText('USB'));
    expect((await screen.findByText(text)).textContent).toBe(text);
  });
});

describe('signal bars', () => {
  it.each([
    [-40, 4],
    [-55, 4],
    [-56, 3],
    [-70, 3],
    [-71, 2],
    [-85, 2],
    [-86, 1],
    [-120, 1],
    [undefined, 0],
    [Number.NaN, 0],
  ])('%s dBm → %s', (rssi, bars) => {
    expect(signalBars(rssi)).toBe(bars);
  });
});
