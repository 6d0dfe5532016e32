// @vitest-environment jsdom
/**
 * The compact firmware update page in the window frame it runs in: with the
 * Android plug-ins (the fake registry) and
 * a simulated amplifier on USB the whole update, the flash lock and refused
 * closes while it runs, a cancel in the question and during the transfer,
 * the saved-backup card afterwards, and German.
 */
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { setHostBridge } from '@/platform/host/current';
import { RootFrame } from '@/desktop/RootFrame';
import { createFakeNative, flashLockHeld, installNativeRegistry, type FakeNative } from '@/compact';
import { SimulatedQzUsb } from '@/devices/zuno/qz/sim/simUsb';
import { seededRandom } from '@/devices/zuno/qz/testing/rig';
import type { QzFirmwareSource } from '@/devices/zuno/qz/firmware/latestFirmware';
import { PENDING_BACKUP_KEY } from './mcuUpdateLogic';
import { qzTestImage } from '@/firmware/testing/images';
import { FAST_PHONE_TIMING, phoneUsbRig, type PhoneUsbRig } from './phoneUsbRig';
import QzMcuUpdatePage from './QzMcuUpdatePage';

const FAST = FAST_PHONE_TIMING;

const NO_CATALOGUE: QzFirmwareSource = {
  catalogueConfigured: () => false,
  loadLatestFromCache: async () => null,
  ensureLatestCached: async () => {
    throw new Error('no catalogue');
  },
  latestPublishedVersion: async () => null,
  loadRequired: async () => null,
};

function image(): File {
  const bytes = qzTestImage() as Uint8Array<ArrayBuffer>;
  return Object.assign(new File([bytes], 'ZUNO_QZ_26.10.0.dsp'), { arrayBuffer: async () => bytes.buffer });
}

let usb: SimulatedQzUsb;
let fake: FakeNative;
let rig: PhoneUsbRig;
let bridge: FakeHostBridge;
let criticalOpen = 0;

beforeEach(() => {
  for (const level of ['info', 'warn', 'log', 'debug'] as const)
    vi.spyOn(console, level).mockImplementation(() => undefined);
  usb = new SimulatedQzUsb({ random: seededRandom(3), rebootMs: 40 });
  usb.device.slots[0].outputAttenuation[1] = 55;
  fake = createFakeNative('android');
  rig = phoneUsbRig(usb, fake);
  criticalOpen = 0;
  bridge = new FakeHostBridge('session-mcu-1', {
    begin_critical_operation: () => (criticalOpen++, null),
    end_critical_operation: () => (criticalOpen--, null),
  });
  setHostBridge(bridge);
});

afterEach(async () => {
  cleanup();
  usb.dispose();
  installNativeRegistry();
  setHostBridge(null);
  await i18n.changeLanguage('en');
  vi.restoreAllMocks();
});

/**
 * The port as a slow cable to the bootloader: every write of the transfer takes a few
 * milliseconds, so it can be stopped midway; the backup before it runs at full speed.
 */
const slowTransfer = (service: PhoneUsbRig['service'], ms: number) =>
  new Proxy(service, {
    get(target, prop) {
      if (prop === 'write')
        return async (bytes: Uint8Array) => {
          if (usb.mode === 'bootloader') await new Promise((r) => setTimeout(r, ms));
          return target.write(bytes);
        };
      const value = Reflect.get(target, prop, target) as unknown;
      return typeof value === 'function' ? (value as (...a: unknown[]) => unknown).bind(target) : value;
    },
  });

function renderPage(timing = FAST, service = rig.service) {
  installNativeRegistry(fake.registry);
  return render(
    <MemoryRouter initialEntries={['/mcu-update?from=launcher']}>
      <RootFrame>
        <Routes>
          <Route
            path="/mcu-update"
            element={<QzMcuUpdatePage service={service} timing={timing} firmwareSource={NO_CATALOGUE} />}
          />
          <Route path="/launcher" element={<p>launcher page</p>} />
        </Routes>
      </RootFrame>
    </MemoryRouter>,
  );
}

async function pickFile() {
  await screen.findByText('Amplifier detected over USB — ready to update.', {}, { timeout: 5000 });
  expect(screen.getByTestId('mcu-blocker').textContent).toBe('Pick a firmware file or get the latest first.');
  fireEvent.change(screen.getByLabelText('PICK FILE (.dsp / .btl / .zip)'), { target: { files: [image()] } });
  await screen.findByText(/ZUNO_QZ_26\.10\.0\.dsp/);
  await waitFor(() => expect(screen.queryByTestId('mcu-blocker')).toBeNull());
}

const startButton = () => screen.getByRole('button', { name: 'START UPDATE' });

describe('compact firmware update page', () => {
  it('runs a whole update under the flash lock, refuses closes while it runs, and offers RECONNECT', async () => {
    renderPage({ ...FAST, afterDisconnectMs: 500 });
    await pickFile();
    // The confirmation first; CANCEL there starts nothing.
    fireEvent.click(startButton());
    await screen.findByText('If the update stops: leave the cable plugged in and tap START UPDATE again.');
    fireEvent.click(screen.getByRole('button', { name: 'CANCEL' }));
    expect(usb.events).toEqual([]);

    fireEvent.click(startButton());
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'START UPDATE' }));
    await waitFor(() => expect(flashLockHeld()).toBe(true));
    await waitFor(() => expect(criticalOpen).toBe(1));
    // No back link while it runs; a window close and a second one are refused.
    expect(screen.queryByRole('button', { name: 'Back' })).toBeNull();
    await waitFor(() => expect(bridge.listenerCount('window:close-requested')).toBeGreaterThan(0));
    act(() => bridge.pushEvent('window:close-requested', {}));
    expect(await screen.findByText(/The window stays open until it has finished/)).toBeTruthy();
    act(() => bridge.pushEvent('window:close-requested', {}));
    await new Promise((r) => setTimeout(r, 30));
    expect(bridge.calls.some((c) => /destroy|close/.test(c.command))).toBe(false);

    await screen.findByText(
      'Firmware updated successfully. The device has rebooted into the new firmware.',
      {},
      { timeout: 20000 },
    );
    // Both end with the render that shows the end.
    await waitFor(() => expect([flashLockHeld(), criticalOpen]).toEqual([false, 0]));
    expect(usb.device.slots[0].outputAttenuation[1]).toBe(55);
    expect(fake.preferences.get(PENDING_BACKUP_KEY)).toBeUndefined();
    expect(screen.getByText('100 %')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'RECONNECT' }));
    await screen.findByText('launcher page');
  }, 40000);

  it('STOP during the transfer leaves recovery mode; the saved-backup card then waits for the firmware (German)', async () => {
    await i18n.changeLanguage('de');
    renderPage(FAST, slowTransfer(rig.service, 40));
    await screen.findByText('Verstärker über USB erkannt — bereit zum Update.', {}, { timeout: 5000 });
    fireEvent.change(screen.getByLabelText('DATEI WÄHLEN (.dsp / .btl / .zip)'), { target: { files: [image()] } });
    await screen.findByText(/ZUNO_QZ_26\.10\.0\.dsp/);
    const start = screen.getByRole('button', { name: 'UPDATE STARTEN' });
    await waitFor(() => expect((start as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(start);
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'UPDATE STARTEN' }));
    await screen.findByText('Firmware flashen', {}, { timeout: 10000 });
    expect(usb.flashed).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'STOPP' }));
    await screen.findByText(/Update während des Flashens abgebrochen/, {}, { timeout: 10000 });
    await waitFor(() => expect(flashLockHeld()).toBe(false));
    // The kept backup now shows, and waits until the amplifier runs its firmware again.
    await screen.findByText('Gespeicherte Sicherung');
    await screen.findByText(
      'Verfügbar, sobald der Verstärker wieder seine Firmware ausführt — tippe zuerst auf UPDATE STARTEN.',
      {},
      { timeout: 5000 },
    );
    expect(JSON.parse(fake.preferences.get(PENDING_BACKUP_KEY)!).ampErased).toBe(true);
    expect(document.body.textContent).not.toMatch(/Firmware update|Saved backup|Amplifier \(USB\)/);
  }, 40000);
});
