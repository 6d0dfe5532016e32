// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { refuseCloseDuringCriticalOperation } from '@/platform';
import { closeEngineRig, openEngineRig, type EngineRig } from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { rigLiveLink } from '@/devices/zuno/qz/service/testing/stressRig';
import FactoryTestPage from './FactoryTestPage';
import type { FactoryIo } from './fixture';

let rig: EngineRig;
const ampIo: FactoryIo = {
  listSerialDevices: async () => [{ id: '/dev/ttyACM0', name: 'ZUNO QZ', vid: 0x1d50, pid: 0x0094 }],
  guessFamily: () => null,
  connectPort: async () => undefined,
  disconnect: async () => undefined,
  ble: null,
};
const quickWait = (_ms: number, signal: AbortSignal) =>
  new Promise<void>((resolve, reject) => (signal.aborted ? reject(new Error('aborted')) : setTimeout(resolve, 1)));

beforeEach(async () => {
  for (const level of ['log', 'warn', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
  rig = await openEngineRig();
  await rigLiveLink(rig).open();
});

afterEach(async () => {
  cleanup();
  await closeEngineRig(rig);
  vi.restoreAllMocks();
  await i18n.changeLanguage('en');
});

const subtitle = () => document.querySelector('section > p')!.textContent;
const verdict = () => screen.getByRole('status').getAttribute('data-verdict');
const statuses = () => [...document.querySelectorAll('li[data-step]')].map((li) => li.getAttribute('data-status'));

describe('factory test fixture page', () => {
  it('takes a unit through the standalone suite to PASS, asking for the serial number', async () => {
    render(<FactoryTestPage engine={rig.engine} io={ampIo} wait={quickWait} />);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('FACTORY TEST FIXTURE');
    const card = screen.getByRole('button', { name: /STANDALONE/ });
    expect(card.textContent).toContain('Single QZ amp. Auto-scan, run tests, factory reset.');
    expect(card.textContent).toContain('4 steps');
    fireEvent.click(card);
    expect(subtitle()).toBe('STANDALONE  ·  Unit #0');
    expect(screen.getByRole('status').textContent).toContain('Ready — click ▶ START to begin');
    expect((screen.getByRole('button', { name: 'CANCEL' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: '▶ START' }));
    expect(refuseCloseDuringCriticalOperation()).toBe(true);
    expect((screen.getByRole('button', { name: '← SUITES' }) as HTMLButtonElement).disabled).toBe(true);
    const dialog = await screen.findByRole('dialog', {}, { timeout: 30_000 });
    expect(within(dialog).getByText('INPUT REQUIRED')).toBeTruthy();
    expect(verdict()).toBe('running');
    expect(screen.getByRole('status').textContent).toContain('Waiting for input: Write CMPA Mfg Data');
    const submit = within(dialog).getByRole('button', { name: 'SUBMIT' }) as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    fireEvent.change(within(dialog).getByRole('textbox'), { target: { value: '4711' } });
    fireEvent.click(submit);
    await waitFor(() => expect(verdict()).toBe('passed'), { timeout: 30_000 });
    expect(screen.getByRole('status').textContent).toContain('all 4 steps complete');
    expect(statuses()).toEqual(['passed', 'passed', 'passed', 'passed']);
    expect(rig.sim.global.serialNumber).toBe(4711);
    // The window's critical operation ends with the render that shows the verdict.
    await waitFor(() => expect(refuseCloseDuringCriticalOperation()).toBe(false));
    expect(screen.getByRole('button', { name: '▶ NEXT UNIT' })).toBeTruthy();
    expect(subtitle()).toBe('STANDALONE  ·  Unit #1');
  }, 60_000);

  it('cancels at the serial prompt in German and shows where it stopped', async () => {
    await i18n.changeLanguage('de');
    render(<FactoryTestPage engine={rig.engine} io={ampIo} wait={quickWait} />);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('FERTIGUNGSPRÜFPLATZ');
    fireEvent.click(screen.getByRole('button', { name: /EINZELGERÄT/ }));
    fireEvent.click(screen.getByRole('button', { name: '▶ START' }));
    const dialog = await screen.findByRole('dialog', {}, { timeout: 30_000 });
    expect(within(dialog).getByText('EINGABE ERFORDERLICH')).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'ABBRECHEN' })[0]);
    await waitFor(() => expect(verdict()).toBe('failed'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('status').textContent).toContain('FEHLER');
    expect(screen.getByRole('status').textContent).toContain(
      'hängen geblieben bei „CMPA-Fertigungsdaten schreiben“: Abgebrochen',
    );
    expect(statuses()).toEqual(['passed', 'passed', 'failed', 'pending']);
    expect(screen.getByRole('button', { name: 'Fehler + Protokoll kopieren' })).toBeTruthy();
    expect(screen.getByRole('button', { name: '▶ NÄCHSTES GERÄT' })).toBeTruthy();
  }, 60_000);

  it('asks for the first slave of an A2B chain and fails the unit when the operator answers NO', async () => {
    render(<FactoryTestPage engine={rig.engine} io={ampIo} wait={quickWait} />);
    expect(screen.getAllByRole('button', { name: /step/ }).map((b) => b.getAttribute('data-suite'))).toEqual([
      'standalone',
      'a2b',
      'bt-diag',
    ]);
    const card = screen.getByRole('button', { name: /A2B CHAIN/ });
    expect(card.textContent).toContain('5 steps');
    fireEvent.click(card);
    fireEvent.click(screen.getByRole('button', { name: '▶ START' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText(/^Plug the FIRST slave amp via USB/)).toBeTruthy();
    expect(screen.getByRole('status').textContent).toContain('Waiting for input: Configure A2B Slaves');
    fireEvent.click(within(dialog).getByRole('button', { name: 'NO / CANCEL' }));
    await waitFor(() => expect(verdict()).toBe('failed'));
    expect(screen.getByRole('status').textContent).toContain(
      'stuck at "Configure A2B Slaves": A2B suite needs at least one slave',
    );
    expect(statuses()).toEqual(['failed', 'pending', 'pending', 'pending', 'pending']);
  });
});
