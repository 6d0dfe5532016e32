// @vitest-environment jsdom
/** The Morvik MCU update page on the simulated amplifier: a refused image, the confirmation, the transfer and the abort. */
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import { MorvikController } from '@/devices/morvik/engine/controller';
import { MorvikDSP } from '@/devices/morvik/engine/morvikDsp';
import { createDemoMorvikConnection } from '@/devices/morvik/sim/demoMorvikConnection';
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
  vi.restoreAllMocks();
});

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
    fireEvent.click(screen.getAllByRole('button', { name: 'Flash' }).at(-1)!);
    await screen.findByText(/Image transferred/, {}, { timeout: 15000 });

    // A second, longer transfer is aborted while it runs.
    fireEvent.change(screen.getByTestId('morvik-fw-file'), { target: { files: [file('big.bin', 16 * 128)] } });
    await screen.findByText('big.bin · 2048 B · 16 × 128 B');
    fireEvent.click(screen.getByRole('button', { name: 'Flash' }));
    fireEvent.click(screen.getAllByRole('button', { name: 'Flash' }).at(-1)!);
    fireEvent.click(await screen.findByRole('button', { name: 'Abort' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toMatch(/aborted by the operator/), {
      timeout: 15000,
    });
  }, 30000);
});
