// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { i18n } from '@/i18n';
import type { FamilyHardwareTests } from '@/sessions';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';
import { HardwareTestCenter } from './HardwareTestCenter';
import { chooseEntry, chooseProfile, safetyBadge } from './hardwareTestModel';

const unregister: Array<() => void> = [];

afterEach(async () => {
  cleanup();
  for (const u of unregister.splice(0)) u();
  vi.useRealTimers();
  await i18n.changeLanguage('en');
});

const profile = (id: string, safety = 'restored', defaultCli?: string) => ({
  id,
  labelKey: `${id} label`,
  descriptionKey: `${id} does things`,
  safety,
  transports: ['serial', 'ble'],
  ...(defaultCli ? { defaultCli } : {}),
});

const entry = (id: string, profiles: FamilyHardwareTests['profiles']): FamilyHardwareTests => ({
  id,
  label: `${id} entry`,
  shortLabel: id,
  summaryKey: `${id} summary`,
  connectionHintKey: `${id} connect hint`,
  safetyPolicyKey: `${id} policy`,
  profiles,
});

const FIRST = entry('first', [
  profile('self-test', 'read-only'),
  profile('stress', 'destructive', 'hw-test --family first --profile stress --port /dev/ttyACM0'),
  profile('odd', 'quirky'),
]);
const SECOND = entry('second', [profile('self-test', 'read-only'), profile('sweep', 'runtime-only')]);

function Where() {
  const location = useLocation();
  return <div data-testid="where">{location.search}</div>;
}

function renderAt(search: string, copyText = vi.fn(async () => undefined)) {
  unregister.push(registerFakeFamily({ serviceTools: { hardwareTests: FIRST } }, DeviceFamily.QZ));
  unregister.push(registerFakeFamily({ serviceTools: { hardwareTests: SECOND } }, DeviceFamily.Dravo));
  render(
    <MemoryRouter initialEntries={[`/debug/hw-test${search}`]}>
      <Routes>
        <Route
          path="/debug/hw-test"
          element={
            <>
              <HardwareTestCenter copyText={copyText} copiedMs={1200} />
              <Where />
            </>
          }
        />
      </Routes>
    </MemoryRouter>,
  );
  return copyText;
}

const chosen = () => document.querySelector('[data-chosen]')?.getAttribute('data-chosen');
const activeCard = () => document.querySelector('.zuno-hwtest__card.is-active')?.getAttribute('data-family');

describe('hardware test center', () => {
  it.each([
    ['', 'first', 'stress'],
    ['?family=xyz', 'first', 'stress'],
    ['?family=second&profile=nope', 'second', 'sweep'],
    ['?family=first&profile=self-test', 'first', 'self-test'],
  ])('the query %j shows %s with %s', (search, family, profileId) => {
    renderAt(search);
    expect(activeCard()).toBe(family);
    expect(chosen()).toBe(profileId);
  });

  it('shows profiles with badges and transports, and the runner panel with every command line', () => {
    renderAt('');
    const profiles = screen.getByText('Profiles').closest('section')!;
    expect(within(profiles).getByText('DESTRUCTIVE').style.color).toBe('rgb(239, 68, 68)');
    expect(within(profiles).getByText('READ ONLY').style.color).toBe('rgb(34, 197, 94)');
    expect(within(profiles).getByText('QUIRKY').style.color).toBe('rgb(251, 191, 36)');
    expect(within(profiles).getAllByText('SERIAL / BLE')).toHaveLength(3);
    const runner = screen.getByText('Runner').closest('section')!;
    expect(within(runner).getByText('first connect hint')).toBeTruthy();
    expect(within(runner).getByText('first policy')).toBeTruthy();
    expect(within(runner).getByText('hw-test --family first --profile stress --port /dev/ttyACM0')).toBeTruthy();
    expect(within(runner).getByText('hw-test --family first --profile odd')).toBeTruthy();
    expect(screen.getByText('This profile runs through the unified headless runner.')).toBeTruthy();
  });

  it('a family card drops the profile from the query; a profile button sets both', () => {
    renderAt('?family=first&profile=odd');
    fireEvent.click(document.querySelector('[data-family="second"]')!);
    expect(screen.getByTestId('where').textContent).toBe('?family=second');
    expect(chosen()).toBe('sweep');
    fireEvent.click(document.querySelector('[data-profile="self-test"]')!);
    expect(screen.getByTestId('where').textContent).toBe('?family=second&profile=self-test');
    expect(chosen()).toBe('self-test');
  });

  it('shows "Copied" for 1200 ms after a copy, and nothing when the clipboard refuses (German)', async () => {
    await i18n.changeLanguage('de');
    vi.useFakeTimers();
    const copyText = renderAt('');
    await act(async () => fireEvent.click(screen.getByLabelText('Befehl kopieren: stress label')));
    expect(copyText).toHaveBeenCalledWith('hw-test --family first --profile stress --port /dev/ttyACM0');
    expect(screen.getByRole('status').textContent).toBe('Kopiert');
    act(() => vi.advanceTimersByTime(1199));
    expect(screen.queryByRole('status')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('status')).toBeNull();
    copyText.mockRejectedValueOnce(new Error('refused'));
    await act(async () => fireEvent.click(screen.getByLabelText('Befehl kopieren: odd label')));
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getByText('ZERSTÖREND')).toBeTruthy();
    // The transports in German.
    expect(screen.getAllByText('SERIELL / BLE')).toHaveLength(3);
  });
});

describe('an embedded profile', () => {
  it("shows the family's panel in place of the headless runner panel", () => {
    const panel = () => <p>embedded suite</p>;
    const withPanel = entry('first', [profile('self-test', 'read-only'), { ...profile('stress'), panel }]);
    unregister.push(registerFakeFamily({ serviceTools: { hardwareTests: withPanel } }, DeviceFamily.QZ));
    render(
      <MemoryRouter initialEntries={['/debug/hw-test']}>
        <HardwareTestCenter />
      </MemoryRouter>,
    );
    expect(chosen()).toBe('stress');
    expect(screen.getByText('embedded suite')).toBeTruthy();
    expect(screen.queryByText('This profile runs through the unified headless runner.')).toBeNull();
  });
});

describe('hardware test choices', () => {
  it('falls back to the first profile when all are self-tests, and to no entry without any', () => {
    const only = entry('x', [profile('self-test', 'read-only')]);
    expect(chooseProfile(only, null)?.id).toBe('self-test');
    expect(chooseEntry([], 'x')).toBeNull();
    expect(safetyBadge('restored')).toMatchObject({ text: 'RESTORE', color: '#fbbf24' });
  });
});
