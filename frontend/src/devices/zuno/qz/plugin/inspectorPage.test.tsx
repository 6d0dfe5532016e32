// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { qzSession } from '@/devices/zuno/qz/controller/qzSession';
import { createDemoQZConnection, type DemoQZConnection } from '@/devices/zuno/qz/sim/demoQzConnection';
import { seededRandom } from '@/devices/zuno/qz/testing/rig';
import { RegisterInspector } from '@/pages';
import { resetSessionsForTests, registerFamilyPlugin, unregisterFamilyPlugin } from '@/sessions';
import { DeviceFamily } from '@/catalog';
import { attachQzLink, qzPlugin } from './qzPlugin';

let link: DemoQZConnection | null = null;

afterEach(async () => {
  cleanup();
  qzSession.disconnect();
  await link?.disconnect();
  link = null;
  resetSessionsForTests();
  unregisterFamilyPlugin(DeviceFamily.QZ);
  vi.restoreAllMocks();
});

const row = (id: string) => document.querySelector(`[data-field="${id}"]`) as HTMLElement;

describe('register inspector on a simulated QZ amplifier', () => {
  it('reads the handshake, writes the master volume with read-back and sends a raw frame', async () => {
    for (const level of ['log', 'info', 'warn', 'debug'] as const)
      vi.spyOn(console, level).mockImplementation(() => undefined);
    registerFamilyPlugin(qzPlugin);
    link = createDemoQZConnection('qz_grand', [], { random: seededRandom(5) });
    await link.connectSerial({ portName: 'demo', baudRate: 0 });
    const controller = await attachQzLink(link, 'demo:qz', { kind: 'serial', mode: 'fresh' });
    render(
      <MemoryRouter>
        <RegisterInspector connectUsb={async () => undefined} openDemo={async () => undefined} />
      </MemoryRouter>,
    );
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Inspector — QZ');

    fireEvent.click(within(row('device.handshake')).getByText('READ'));
    await waitFor(() => expect(row('device.handshake').querySelector('pre')!.textContent).toContain('{'));

    const volume = within(row('globals.masterVolume')).getByRole('textbox') as HTMLTextAreaElement;
    fireEvent.change(volume, { target: { value: '100' } });
    fireEvent.click(within(row('globals.masterVolume')).getByText('WRITE'));
    await waitFor(() => expect(volume.value).toBe('100'));
    expect(await controller.getMasterVolume()).toBe(100);

    fireEvent.change(screen.getByLabelText('payload (hex)'), { target: { value: '' } });
    fireEvent.click(screen.getByText('SEND'));
    await waitFor(() => expect(screen.getByLabelText('Raw 0xAA55 command').textContent).toMatch(/← seq=0x/));
    expect(screen.getByLabelText('Raw 0xAA55 command').textContent).toMatch(/\[.+\] → cmd 0x00FF payload \[\]/);
  });

  it('names groups, fields and refusals in German', async () => {
    for (const level of ['log', 'info', 'warn', 'debug'] as const)
      vi.spyOn(console, level).mockImplementation(() => undefined);
    await i18n.changeLanguage('de');
    try {
      registerFamilyPlugin(qzPlugin);
      link = createDemoQZConnection('qz_grand', [], { random: seededRandom(5) });
      await link.connectSerial({ portName: 'demo', baudRate: 0 });
      await attachQzLink(link, 'demo:qz', { kind: 'serial', mode: 'fresh' });
      render(
        <MemoryRouter>
          <RegisterInspector connectUsb={async () => undefined} openDemo={async () => undefined} />
        </MemoryRouter>,
      );
      expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.firstChild?.textContent)).toEqual([
        'Gerät',
        'Globale Werte',
        'Ausgänge',
        'Eingänge',
        'Routing',
        'EQ/Weiche',
        'Roher 0xAA55-Befehl',
      ]);
      const delay = row('outputs.delay');
      expect(within(delay).getByText('Ausgangsverzögerung')).toBeTruthy();
      expect(within(delay).getByText('Verzögerung je Kanal, Samples (uint16)')).toBeTruthy();
      fireEvent.change(within(delay).getByRole('textbox'), { target: { value: '1, 2 x' } });
      fireEvent.click(within(delay).getByText('SCHREIBEN'));
      await waitFor(() =>
        expect(delay.querySelector('.zuno-inspector__error')?.textContent).toBe('Keine gültige Zahl: x'),
      );
    } finally {
      await i18n.changeLanguage('en');
    }
  });
});
