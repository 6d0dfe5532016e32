// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { closeEngineRig, openEngineRig, type EngineRig } from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { rigLiveLink } from '@/devices/zuno/qz/service/testing/stressRig';
import { ProtocolSuitePage } from './ProtocolSuitePage';

let rig: EngineRig;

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

const status = () => document.querySelector('header [data-status]')!.getAttribute('data-status');

describe('protocol test suite page', () => {
  it('runs the non-destructive tests to PASSED and asks before the destructive ones', async () => {
    render(<ProtocolSuitePage engine={rig.engine} />);
    expect(screen.getByText(/Amplifier under test: .+/)).toBeTruthy();
    const start = screen.getByRole('button', { name: 'START PROTOCOL TESTS' }) as HTMLButtonElement;
    fireEvent.click(screen.getByLabelText('All 68 tests'));
    expect(screen.getByText(/DSP Reset Recovery: re-initialises the DSP/)).toBeTruthy();
    expect(start.disabled).toBe(true);
    fireEvent.click(screen.getByLabelText('59 of 68 tests without destructive ones'));
    expect(start.disabled).toBe(false);
    fireEvent.click(start);
    await waitFor(() => expect(status()).toBe('passed'), { timeout: 30_000 });
    expect(document.querySelectorAll('[data-node="Master"] tr[data-test]')).toHaveLength(59);
    expect(document.querySelectorAll('tr[data-passed="false"]')).toHaveLength(0);
    expect(screen.getByText('All 59 tests passed.')).toBeTruthy();
  }, 40_000);

  it('cancels in German and says how far it came', async () => {
    await i18n.changeLanguage('de');
    render(<ProtocolSuitePage engine={rig.engine} />);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toContain('QZ-Protokoll-Testreihe');
    fireEvent.click(screen.getByRole('button', { name: 'PROTOKOLLTESTS STARTEN' }));
    await waitFor(() => expect(document.querySelectorAll('tr[data-test]').length).toBeGreaterThan(0));
    fireEvent.click(screen.getByRole('button', { name: 'ABBRECHEN' }));
    await waitFor(() => expect(status()).toBe('cancelled'), { timeout: 20_000 });
    expect(screen.getByRole('alert').textContent).toMatch(/abgebrochen nach|nach \d+ von 59 Tests abgebrochen/);
  }, 30_000);
});
