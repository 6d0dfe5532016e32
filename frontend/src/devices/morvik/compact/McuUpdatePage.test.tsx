// @vitest-environment jsdom
/** The compact Morvik MCU update on the simulated amplifier: its steps, the password, the flash lock and the restart. */
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import { flashLockCount } from '@/compact';
import { MorvikController } from '../engine/controller';
import { MorvikDSP } from '../engine/morvikDsp';
import { createDemoMorvikConnection } from '../sim/demoMorvikConnection';
import { McuUpdate } from './McuUpdatePage';

const quiet = { debug: () => undefined, info: () => undefined, warn: () => undefined, error: () => undefined };

async function connectedEngine() {
  const demo = createDemoMorvikConnection(0, { random: () => 0 });
  await demo.connectWifi();
  const engine = new MorvikDSP({
    createController: (connection, ssid) => new MorvikController(connection, { ssid, console: quiet }),
  });
  await engine.attachController(demo, 'ZUNO-TEST');
  return engine;
}

const file = (name: string, length: number) => {
  const bytes = Uint8Array.from({ length }, (_, i) => i & 0xff);
  return Object.assign(new File([bytes], name), { arrayBuffer: async () => bytes.buffer });
};

const current = () => document.querySelector('[aria-current="step"]')?.textContent;

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('compact Morvik MCU update', () => {
  it('walks its seven steps, asks for the password (wrong from the sixth digit), holds the flash lock exactly while it transfers', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const engine = await connectedEngine();
    const locks: number[] = [];
    const stop = flashLockCount.subscribe(() => locks.push(flashLockCount.get()));
    render(
      <MemoryRouter>
        <McuUpdate engine={engine} settleMs={10} />
      </MemoryRouter>,
    );
    expect(screen.getAllByRole('listitem')).toHaveLength(7);
    expect(current()).toBe('2. Select the firmware image');
    screen.getByText('The update can bring', { exact: false });
    screen.getByRole('button', { name: 'Open the part memories' });

    // A partial chunk is refused: the check step is current and says why.
    fireEvent.change(screen.getByTestId('morvik-mcu-file'), { target: { files: [file('x.bin', 385)] } });
    expect((await screen.findByRole('alert')).textContent).toMatch(/1 B left over/);
    expect(current()).toBe('3. Check the image');

    fireEvent.change(screen.getByTestId('morvik-mcu-file'), { target: { files: [file('mcu.bin', 384)] } });
    await screen.findByText('mcu.bin · 384 B · 3 × 128 B');
    expect(current()).toBe('6. Upgrading Mcu');
    fireEvent.click(screen.getByRole('button', { name: '6. Upgrading Mcu' }));
    const ask = screen.getByRole('alertdialog', { name: 'Update the MCU firmware?' });
    within(ask).getByText(/mcu\.bin is written into the amplifier now/);
    const ok = within(ask).getByRole('button', { name: 'OK' }) as HTMLButtonElement;
    const field = within(ask).getByLabelText('Enter the MCU update password to start.');
    for (const [entry, wrong, enabled] of [
      ['58031', false, false],
      ['580318', true, false],
      ['580317', false, true],
    ] as const) {
      fireEvent.change(field, { target: { value: entry } });
      expect(within(ask).queryByText('Wrong password.') !== null).toBe(wrong);
      expect(ok.disabled).toBe(!enabled);
    }
    expect(locks).toEqual([]);
    fireEvent.click(ok);
    await screen.findByText('Please wait…');
    await waitFor(() => expect(current()).toBe('7. Image transferred, the amplifier restarts'), { timeout: 15000 });
    screen.getByText(/The amplifier now restarts/);
    // The lock was taken once for the transfer and given back at its end, with the render that shows it.
    await waitFor(() => expect(locks).toEqual([1, 0]));
    stop();
    expect(screen.queryByText('Please wait…')).toBeNull();
  }, 30000);
});
