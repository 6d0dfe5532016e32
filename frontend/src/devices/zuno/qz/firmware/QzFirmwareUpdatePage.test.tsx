// @vitest-environment jsdom
/**
 * The update page against the simulated USB amplifier, inside the window
 * frame every tool window has: a whole update from picking the file to the
 * verified result, window closes refused while it flashes, a cancel during the
 * check for other tuners, and an interrupted transfer offering recovery.
 */
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import { simulatedFlashTiming, SimulatedQzUsb } from '@/devices/zuno/qz/sim/simUsb';
import { seededRandom } from '@/devices/zuno/qz/testing/rig';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { setHostBridge } from '@/platform/host/current';
import { createHash } from 'node:crypto';
import { RootFrame } from '@/desktop/RootFrame';
import type { RemoteFirmwareManifest } from '@/firmware';
import { QZ_FLASH_TIMING, type QzFlashTiming } from './flashSteps';
import QzFirmwareUpdatePage from './QzFirmwareUpdatePage';

const FAST = simulatedFlashTiming(QZ_FLASH_TIMING);

let usb: SimulatedQzUsb;
let bridge: FakeHostBridge;
let written: Map<string, string>;
let criticalOpen = 0;

function imageBytes(): Uint8Array<ArrayBuffer> {
  const bytes = Uint8Array.from({ length: 3000 }, (_, i) => (i * 5) & 0xff);
  new DataView(bytes.buffer).setUint32(0, 0x20001000, true);
  new DataView(bytes.buffer).setUint32(4, 0x4001, true);
  return bytes;
}

function image(): File {
  const bytes = imageBytes();
  // jsdom's File has no arrayBuffer().
  return Object.assign(new File([bytes], 'ZUNO_QZ_26.10.0.dsp'), { arrayBuffer: async () => bytes.buffer });
}

const sha = (bytes: Uint8Array) => createHash('sha256').update(bytes).digest('hex');

/** A release list that lists v26.10.0 of the QZ Grand with the given image hash. */
const releaseListWith = (hash: string) => async (): Promise<RemoteFirmwareManifest> => ({
  schemaVersion: 1,
  models: { QZ_GRAND: { channels: { stable: [{ version: '26.10.0', firmware: { url: 'fw.dsp', sha256: hash } }] } } },
});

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

function renderPage(timing: QzFlashTiming = FAST, releaseList?: () => Promise<RemoteFirmwareManifest | null>) {
  return render(
    <MemoryRouter initialEntries={['/update']}>
      <RootFrame>
        <Routes>
          <Route
            path="/update"
            element={<QzFirmwareUpdatePage service={usb} timing={timing} releaseList={releaseList} />}
          />
          <Route path="/app" element={<p>app page</p>} />
        </Routes>
      </RootFrame>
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
    await waitFor(() => expect(bridge.listenerCount('window:close-requested')).toBeGreaterThan(0));
    // Close requests while it flashes, a second one too, are refused with a message:
    // the frame's guard neither disconnects nor destroys the window.
    act(() => bridge.pushEvent('window:close-requested', {}));
    expect(await screen.findByText(/The window stays open until it has finished/)).toBeTruthy();
    act(() => bridge.pushEvent('window:close-requested', {}));
    await new Promise((r) => setTimeout(r, 50));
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
    // The run record names the image it wrote.
    expect(JSON.parse(written.get(runs[0])!).imageSha256).toBe(sha(imageBytes()));
    expect(usb.device.slots[0].outputAttenuation[1]).toBe(55);
  }, 30000);

  it('shows a picked image’s SHA-256 and refuses one that claims a listed release but differs from it', async () => {
    renderPage(FAST, releaseListWith('ab'.repeat(32)));
    await screen.findByText('DSP connected');
    fireEvent.change(screen.getByTestId('fw-file'), { target: { files: [image()] } });
    expect((await screen.findByText(/claims release v26\.10\.0 but differs from it/)).textContent).toContain(
      `expected SHA-256 ${'ab'.repeat(32)}`,
    );
    expect(screen.queryByText('Firmware update (.dsp)')).toBeNull();
    cleanup();

    renderPage(FAST, releaseListWith(sha(imageBytes())));
    await screen.findByText('DSP connected');
    fireEvent.change(screen.getByTestId('fw-file'), { target: { files: [image()] } });
    expect((await screen.findByTestId('fw-sha256')).textContent).toBe(`SHA-256: ${sha(imageBytes())}`);
    expect(screen.getByText('Matches release v26.10.0 (stable) of the release list.')).toBeTruthy();
  }, 20000);

  it('a CANCEL during the check for other tuners cancels before anything is written', async () => {
    renderPage();
    await pickAndStart();
    await screen.findByText('Checking for other connected tuners…');
    fireEvent.click(screen.getByRole('button', { name: 'CANCEL' }));
    // Back to idle: FLASH offered again, the amplifier never left its firmware.
    const flash = await screen.findByRole('button', { name: 'FLASH' }, { timeout: 5000 });
    await waitFor(() => expect((flash as HTMLButtonElement).disabled).toBe(false));
    await new Promise((r) => setTimeout(r, 300));
    expect(screen.queryByText('Update successful')).toBeNull();
    expect(usb.mode).toBe('app');
    expect([...written.keys()].filter((k) => k.endsWith('.vuvuzo1'))).toHaveLength(0);
    expect(criticalOpen).toBe(0);
  }, 20000);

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
