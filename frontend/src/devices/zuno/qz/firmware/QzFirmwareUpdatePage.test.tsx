// @vitest-environment jsdom
/**
 * The update page against the simulated USB amplifier: a whole update from
 * picking the file to the verified result, a refused window close while it
 * flashes, and an interrupted transfer offering recovery.
 */
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import { SimulatedQzUsb } from '@/devices/zuno/qz/sim/simUsb';
import { seededRandom } from '@/devices/zuno/qz/testing/rig';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { setHostBridge } from '@/platform/host/current';
import { QZ_FLASH_TIMING, type QzFlashTiming } from './flashSteps';
import QzFirmwareUpdatePage from './QzFirmwareUpdatePage';

const FAST: QzFlashTiming = {
  ...QZ_FLASH_TIMING,
  magicPauseMs: 5,
  settleMs: 1,
  afterDisconnectMs: 60,
  scanIntervalMs: 20,
  xmodemDeadlineMs: 60,
  rebootWaitMs: 60,
  restoreScanIntervalMs: 20,
  handshakePauseMs: 5,
  keepAliveMs: 50,
  bootCheckIntervalMs: 20,
};

let usb: SimulatedQzUsb;
let bridge: FakeHostBridge;
let written: Map<string, string>;
let criticalOpen = 0;

function image(): File {
  const bytes = Uint8Array.from({ length: 3000 }, (_, i) => (i * 5) & 0xff);
  new DataView(bytes.buffer).setUint32(0, 0x20001000, true);
  new DataView(bytes.buffer).setUint32(4, 0x4001, true);
  // jsdom's File has no arrayBuffer().
  return Object.assign(new File([bytes], 'ZUNO_QZ_26.10.0.dsp'), { arrayBuffer: async () => bytes.buffer });
}

beforeEach(() => {
  for (const level of ['info', 'warn', 'log', 'debug'] as const)
    vi.spyOn(console, level).mockImplementation(() => undefined);
  usb = new SimulatedQzUsb({ random: seededRandom(3), rebootMs: 40 });
  usb.device.slots[0].outputAttenuation[1] = 55;
  written = new Map();
  criticalOpen = 0;
  bridge = new FakeHostBridge('tool-update', {
    fw_backup_write: ({ filename, json }: Record<string, unknown>) => {
      written.set(String(filename), String(json));
      return `/home/u/.local/share/zuno/firmware-backups/${String(filename)}`;
    },
    begin_critical_operation: () => {
      criticalOpen++;
      return null;
    },
    end_critical_operation: () => {
      criticalOpen--;
      return null;
    },
  });
  setHostBridge(bridge);
});

afterEach(() => {
  cleanup();
  usb.dispose();
  setHostBridge(null);
  vi.restoreAllMocks();
});

function renderPage(timing: QzFlashTiming = FAST) {
  return render(
    <MemoryRouter initialEntries={['/update']}>
      <Routes>
        <Route path="/update" element={<QzFirmwareUpdatePage service={usb} timing={timing} />} />
        <Route path="/app" element={<p>app page</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

async function pickAndStart() {
  await screen.findByText('DSP connected');
  fireEvent.change(screen.getByTestId('fw-file'), { target: { files: [image()] } });
  await screen.findByText('Firmware update (.dsp)');
  const flash = screen.getByRole('button', { name: 'FLASH' });
  await waitFor(() => expect((flash as HTMLButtonElement).disabled).toBe(false));
  fireEvent.click(flash);
  fireEvent.click(await screen.findByRole('button', { name: 'START UPDATE' }));
}

describe('QZ firmware update page', () => {
  it('runs a whole update: backup on disk, flash, restore, verified result, run record', async () => {
    // Slow enough at the bootloader entry to ask for a close meanwhile.
    renderPage({ ...FAST, afterDisconnectMs: 500 });
    await pickAndStart();
    await waitFor(() => expect(criticalOpen).toBe(1));
    await waitFor(() => expect(bridge.listenerCount('window:close-requested')).toBe(1));
    // A close request while it flashes is refused with a message.
    act(() => bridge.pushEvent('window:close-requested', {}));
    expect(await screen.findByText(/The window stays open until it has finished/)).toBeTruthy();
    expect(bridge.calls.some((c) => c.command.includes('destroy'))).toBe(false);

    await screen.findByText('Update successful', {}, { timeout: 20000 });
    expect(screen.getByText(/Settings verified/)).toBeTruthy();
    expect(screen.getByText('Settings backup saved at')).toBeTruthy();
    await waitFor(() => expect(criticalOpen).toBe(0));
    const backups = [...written.keys()].filter((k) => k.endsWith('.vuvuzo1'));
    const runs = [...written.keys()].filter((k) => k.startsWith('zuno-fw-run-'));
    expect(backups).toHaveLength(1);
    expect(runs).toHaveLength(1);
    expect(JSON.parse(written.get(runs[0])!).outcome).toBe('success');
    expect(usb.device.slots[0].outputAttenuation[1]).toBe(55);
  }, 30000);

  it('an interrupted transfer shows recovery mode and flashes again from the bootloader', async () => {
    usb.faults = { silentOnBlock: 2 };
    renderPage();
    await pickAndStart();
    await screen.findByText(/The firmware transfer was interrupted/, {}, { timeout: 20000 });
    expect(screen.getByText(/stopped after 1 of 3 blocks/)).toBeTruthy();
    usb.faults = {};
    await screen.findByText('Recovery mode', {}, { timeout: 5000 });
    expect(screen.getByRole('button', { name: 'Retry restore' }).getAttribute('title')).toMatch(/click FLASH first/);
    fireEvent.click(screen.getByRole('button', { name: 'FLASH' }));
    fireEvent.click(await screen.findByRole('button', { name: 'START UPDATE' }));
    await screen.findByText('Update successful', {}, { timeout: 20000 });
    expect(screen.getByText(/not restored yet/)).toBeTruthy();
    const retry = screen.getByRole('button', { name: 'Retry restore' });
    await waitFor(() => expect((retry as HTMLButtonElement).disabled).toBe(false), { timeout: 5000 });
    fireEvent.click(retry);
    await waitFor(() => expect(document.body.textContent).toMatch(/Settings verified|could not|failed/i), {
      timeout: 20000,
    });
    expect(document.body.textContent).toMatch(/Settings verified/);
    expect(usb.device.slots[0].outputAttenuation[1]).toBe(55);
  }, 60000);
});
