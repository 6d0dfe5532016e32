// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { DeviceFamily } from '@/catalog';
import { registerFamilyPlugin, unregisterFamilyPlugin, resetSessionsForTests } from '@/sessions';
import { closeEngineRig, openEngineRig, type EngineRig } from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { qzPlugin } from '@/devices/zuno/qz/plugin/qzPlugin';
import { BackupRestoreIntegrityTest, QzHardwareStressSuite } from './LiveTestPages';
import { rigLiveLink } from './testing/stressRig';

let rig: EngineRig;
const timings = { rebootWaitMs: 10, connectWindowMs: 10_000 };

beforeEach(async () => {
  for (const level of ['log', 'warn', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
  registerFamilyPlugin(qzPlugin);
  rig = await openEngineRig();
  rig.sim.factoryResetSlots = [false, false, false, false];
  await rigLiveLink(rig).open();
});

afterEach(async () => {
  cleanup();
  await closeEngineRig(rig);
  resetSessionsForTests();
  unregisterFamilyPlugin(DeviceFamily.QZ);
  vi.restoreAllMocks();
  await i18n.changeLanguage('en');
});

const step = (id: string) => document.querySelector(`[data-step="${id}"]`) as HTMLElement;

describe('QZ hardware stress suite page', () => {
  it('names the unit, starts only when acknowledged, and a cancel still restores the amplifier', async () => {
    const written: string[] = [];
    render(
      <QzHardwareStressSuite
        link={rigLiveLink(rig)}
        timings={timings}
        protocolSweep={null}
        writeBackup={async (name) => (written.push(name), `/tmp/${name}`)}
      />,
    );
    expect(screen.getByText(/Amplifier under test: .+/)).toBeTruthy();
    const start = screen.getByRole('button', { name: 'START STRESS SUITE' }) as HTMLButtonElement;
    expect(start.disabled).toBe(true);
    expect(screen.getByText('No backup captured yet.')).toBeTruthy();
    expect(screen.getByText('No cases started yet.')).toBeTruthy();
    // Without a protocol sweep the suite runs the preset lifecycle only.
    expect((screen.getByLabelText(/low-level protocol sweep/) as HTMLInputElement).disabled).toBe(true);
    fireEvent.click(screen.getByLabelText(/factory-reset and stress-test/));
    expect(start.disabled).toBe(false);
    fireEvent.click(start);
    const badge = () => document.querySelector('header [data-status]')!.textContent;
    await waitFor(() => expect(badge()).toBe('RUNNING'));
    expect((screen.getByLabelText(/factory-reset and stress-test/) as HTMLInputElement).disabled).toBe(true);
    await waitFor(() => expect(document.querySelector('[data-case="write-four-slots"]')).toBeTruthy(), {
      timeout: 20_000,
    });
    expect(step('suite').textContent).toContain('Preset lifecycle only');
    fireEvent.click(screen.getByRole('button', { name: 'CANCEL' }));
    await waitFor(() => expect(badge()).toBe('CANCELLED'), { timeout: 60_000 });
    expect(screen.getByRole('log').textContent).toContain('Cancel requested; suite will still attempt safety restore');
    expect(screen.getByRole('log').textContent).toContain('Safety restore after failure/cancel succeeded');
    expect(step('compare').getAttribute('data-status')).toBe('passed');
    expect(written).toHaveLength(1);
    expect((screen.getByRole('button', { name: 'EXPORT SAFETY' }) as HTMLButtonElement).disabled).toBe(false);
    expect((screen.getByRole('button', { name: 'EXPORT STRESS' }) as HTMLButtonElement).disabled).toBe(true);
  }, 90_000);
});

describe('backup/restore integrity page', () => {
  it('runs to PASSED in German, with every step passed', async () => {
    await i18n.changeLanguage('de');
    render(<BackupRestoreIntegrityTest link={rigLiveLink(rig)} timings={timings} writeBackup={null} />);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toContain('Sicherung / Wiederherstellung prüfen');
    fireEvent.click(screen.getByLabelText(/auf Werkseinstellungen zurücksetzt/));
    fireEvent.click(screen.getByRole('button', { name: 'LIVE-TEST STARTEN' }));
    await waitFor(() => expect(document.querySelector('header [data-status]')!.textContent).toBe('BESTANDEN'), {
      timeout: 60_000,
    });
    for (const id of ['backup', 'factory', 'restore-connect', 'restore', 'validate-connect', 'validate', 'compare'])
      expect(step(id).getAttribute('data-status')).toBe('passed');
    expect(within(step('compare')).getByText('Datenvergleich')).toBeTruthy();
    // The steps' notes and the log read in German; outside the desktop shell the page says where the safety backup is.
    expect(step('compare').textContent).toContain('Keine Abweichungen in den Daten');
    expect(step('factory').textContent).toContain('Reset angenommen, USB-Verbindung getrennt');
    const log = screen.getByRole('log').textContent ?? '';
    expect(log).toContain('Keine Desktop-Anwendung: die Schutzsicherung bleibt nur in dieser Seite');
    expect(log).toContain('Integritätsprüfung bestanden');
    expect(log).not.toMatch(/Starting|captured|Integrity compare passed/);
    expect((screen.getByRole('button', { name: 'AUSGANGSSICHERUNG EXPORTIEREN' }) as HTMLButtonElement).disabled).toBe(
      false,
    );
  }, 90_000);
});
