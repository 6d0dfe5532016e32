// @vitest-environment jsdom
/** The firmware update route: the Android-only notice elsewhere, the family's USB update page inside the Android shell. */
import { cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import { registerFamilyPlugin, unregisterFamilyPlugin } from '@/sessions';
import { createFakeNative } from '@/compact/native/fakeRegistry';
import { installNativeRegistry } from '@/compact/native/plugins';
import { McuUpdatePage } from './McuUpdatePage';

afterEach(async () => {
  cleanup();
  installNativeRegistry();
  unregisterFamilyPlugin(DeviceFamily.QZ);
  await i18n.changeLanguage('en');
});

const renderRoute = () =>
  render(
    <MemoryRouter initialEntries={['/mcu-update?from=launcher']}>
      <Routes>
        <Route path="/mcu-update" element={<McuUpdatePage />} />
      </Routes>
    </MemoryRouter>,
  );

function registerUsbUpdateFamily() {
  registerFamilyPlugin({
    key: DeviceFamily.QZ,
    descriptor: getFamilyDescriptor(DeviceFamily.QZ),
    engine: { current: () => null, connectionEvents: [], capabilityEvents: [], semantics: {} },
    connection: { createController: () => null },
    compact: { pages: { usbFirmwareUpdate: async () => ({ default: () => <p>family usb update page</p> }) } },
  } as unknown as Parameters<typeof registerFamilyPlugin>[0]);
}

describe('the firmware update route', () => {
  it.each([
    [
      'en',
      'Firmware update on mobile is supported on Android only. This build is running on a desktop window or web browser.',
    ],
    [
      'de',
      'Das Firmware-Update auf Mobilgeräten gibt es nur unter Android. Diese Version läuft auf einem Desktop-Fenster oder Webbrowser.',
    ],
  ])('outside Android shows only its notice and the way back (%s)', async (language, text) => {
    await i18n.changeLanguage(language);
    registerUsbUpdateFamily();
    renderRoute();
    expect(screen.getByRole('status').textContent).toContain(text);
    expect(screen.getByRole('button', { name: language === 'en' ? 'BACK' : 'ZURÜCK' })).toBeTruthy();
    expect(screen.queryByText('family usb update page')).toBeNull();
  });

  it('inside the Android shell opens the page of the family that flashes over USB', async () => {
    installNativeRegistry(createFakeNative('android').registry);
    registerUsbUpdateFamily();
    renderRoute();
    expect(await screen.findByText('family usb update page')).toBeTruthy();
  });

  it('inside the Android shell without such a family says the feature is not available', () => {
    installNativeRegistry(createFakeNative('android').registry);
    renderRoute();
    expect(screen.getByRole('status').textContent).not.toMatch(/Android only/);
  });
});
