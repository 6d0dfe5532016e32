// @vitest-environment jsdom
/** The Morvik MCU update page on the simulated amplifier: a refused image, the confirmation, the transfer and the abort. */
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import { MorvikController } from '@/devices/morvik/engine/controller';
import { MorvikDSP } from '@/devices/morvik/engine/morvikDsp';
import { createDemoMorvikConnection } from '@/devices/morvik/sim/demoMorvikConnection';
import { RootFrame } from '@/desktop/RootFrame';
import { setHostBridge } from '@/platform/host/current';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { createHash } from 'node:crypto';
import type { RemoteFirmwareManifest } from '@/firmware';
import MorvikMcuUpdatePage from './MorvikMcuUpdatePage';

const quiet = { debug: () => undefined, info: () => undefined, warn: () => undefined, error: () => undefined };

async function connectedEngine() {
  const demo = createDemoMorvikConnection(0, { random: () => 0 });
  await demo.connectWifi();
  const engine = new MorvikDSP({
    createController: (connection, ssid) => new MorvikController(connection, { ssid, console: quiet }),
  });
  await engine.attachController(demo, 'ZUNO-TEST');
  return { demo, engine };
}

const file = (name: string, length: number) => {
  const bytes = Uint8Array.from({ length }, (_, i) => i & 0xff);
  return Object.assign(new File([bytes], name), { arrayBuffer: async () => bytes.buffer });
};

afterEach(() => {
  cleanup();
  setHostBridge(null);
  vi.restoreAllMocks();
});

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

/** The page in a session window, inside the frame every window has. */
function renderInSessionWindow(engine: Awaited<ReturnType<typeof connectedEngine>>['engine']) {
  const bridge = new FakeHostBridge('session-a-1', {
    'plugin:window|get_all_windows': ['main', 'session-a-1'],
    begin_critical_operation: null,
    end_critical_operation: null,
  });
  setHostBridge(bridge);
  render(
    <MemoryRouter initialEntries={['/update']}>
      <RootFrame>
        <Routes>
          <Route path="/update" element={<MorvikMcuUpdatePage engine={engine} settleMs={300} />} />
          <Route path="*" element={<Where />} />
        </Routes>
      </RootFrame>
    </MemoryRouter>,
  );
  return bridge;
}

const windowEnded = (bridge: FakeHostBridge) =>
  bridge.calls.some((c) => c.command === 'plugin:window|destroy' || c.command === 'plugin:window|close');

describe('Morvik MCU update page', () => {
  it('refuses a partial chunk, confirms three chunks, transfers them, and can abort a transfer', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const { engine } = await connectedEngine();
    render(
      <MemoryRouter>
        <MorvikMcuUpdatePage engine={engine} settleMs={10} />
      </MemoryRouter>,
    );
    await screen.findByText(/connected · MCU 62 \(6\.2\.0\)/);
    fireEvent.change(screen.getByTestId('morvik-fw-file'), { target: { files: [file('x.bin', 385)] } });
    expect((await screen.findByRole('alert')).textContent).toMatch(/1 B left over/);

    fireEvent.change(screen.getByTestId('morvik-fw-file'), { target: { files: [file('mcu.bin', 384)] } });
    await screen.findByText('mcu.bin · 384 B · 3 × 128 B');
    fireEvent.click(screen.getByRole('button', { name: 'Flash' }));
    expect(
      screen.getByText(/\(384 B, 3 chunks\) will be written to the amp's MCU, replacing firmware 62/),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'FLASH NOW' }));
    await screen.findByText(/Image transferred/, {}, { timeout: 15000 });

    // A second, longer transfer is aborted while it runs.
    fireEvent.change(screen.getByTestId('morvik-fw-file'), { target: { files: [file('big.bin', 16 * 128)] } });
    await screen.findByText('big.bin · 2048 B · 16 × 128 B');
    fireEvent.click(screen.getByRole('button', { name: 'Flash' }));
    fireEvent.click(screen.getByRole('button', { name: 'FLASH NOW' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Abort' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toMatch(/aborted by the operator/), {
      timeout: 15000,
    });
  }, 30000);

  it('refuses every window close while it flashes, says why, and finishes the transfer', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const { engine } = await connectedEngine();
    const bridge = renderInSessionWindow(engine);
    await screen.findByText(/connected · MCU 62/);
    fireEvent.change(screen.getByTestId('morvik-fw-file'), { target: { files: [file('mcu.bin', 384)] } });
    await screen.findByText(/mcu\.bin · 384 B/);
    fireEvent.click(screen.getByRole('button', { name: 'Flash' }));
    fireEvent.click(screen.getByRole('button', { name: 'FLASH NOW' }));
    await screen.findByRole('button', { name: 'Abort' });
    await waitFor(() => expect(bridge.listenerCount('window:close-requested')).toBeGreaterThan(0));
    act(() => bridge.pushEvent('window:close-requested', {}));
    act(() => bridge.pushEvent('window:close-requested', {}));
    expect(await screen.findByText(/The window stays open until it has finished/)).toBeTruthy();
    await screen.findByText(/Image transferred/, {}, { timeout: 15000 });
    expect(windowEnded(bridge)).toBe(false);
  }, 30000);

  it('BACK in a session window goes to the device pages and keeps the window', async () => {
    const { engine } = await connectedEngine();
    const bridge = renderInSessionWindow(engine);
    await screen.findByText(/connected · MCU 62/);
    fireEvent.click(screen.getByRole('button', { name: 'BACK' }));
    expect((await screen.findByTestId('where')).textContent).toBe('/app');
    expect(windowEnded(bridge)).toBe(false);
  });

  it('checks an image before FLASH: its SHA-256 shown, the release list consulted, a claimed release that differs and an oversize image refused', async () => {
    const { engine } = await connectedEngine();
    const listed = Uint8Array.from({ length: 2048 }, (_, i) => (i * 7) & 0xff);
    const sha = (bytes: Uint8Array) => createHash('sha256').update(bytes).digest('hex');
    const list: RemoteFirmwareManifest = {
      schemaVersion: 1,
      models: {
        MORVIK_S2: { channels: { stable: [{ version: '6.3.0', firmware: { url: 'x.bin', sha256: sha(listed) } }] } },
      },
    };
    render(
      <MemoryRouter>
        <MorvikMcuUpdatePage engine={engine} settleMs={10} releaseList={async () => list} />
      </MemoryRouter>,
    );
    await screen.findByText(/connected · MCU 62/);
    const pick = (name: string, bytes: Uint8Array<ArrayBuffer>) =>
      fireEvent.change(screen.getByTestId('morvik-fw-file'), {
        target: { files: [Object.assign(new File([bytes], name), { arrayBuffer: async () => bytes.buffer })] },
      });

    // 20,480 random bytes: shown with their hash, and the confirmation warns that the list does not know them.
    const random = Uint8Array.from({ length: 20480 }, (_, i) => (i * 2654435761) >>> 24);
    pick('random.bin', random);
    expect((await screen.findByTestId('morvik-fw-sha256')).textContent).toBe(`SHA-256: ${sha(random)}`);
    expect(screen.getByText('Not in the release list.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Flash' }));
    expect(screen.getByText(/This image is not in the release list/)).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'CANCEL' }).at(-1)!);

    // A file that claims the listed release but is another image never becomes the chosen one.
    pick('ZUNO_MORVIK_S2_v6.3.0.bin', random);
    expect((await screen.findByRole('alert')).textContent).toMatch(
      new RegExp(`claims release v6\\.3\\.0 but differs from it \\(expected SHA-256 ${sha(listed)}\\)`),
    );
    expect(screen.getByText('none selected')).toBeTruthy();

    // The listed image itself.
    pick('mcu.bin', listed);
    expect(await screen.findByText('Matches release v6.3.0 (stable) of the release list.')).toBeTruthy();

    // More chunks than two bytes can number.
    pick('huge.bin', new Uint8Array(65537 * 128));
    expect((await screen.findByRole('alert')).textContent).toMatch(/more than the 8388608 B/);
  }, 30000);
});
