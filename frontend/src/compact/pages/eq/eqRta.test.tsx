// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { parameterRta, type ParameterRtaSettings } from '@/measurement';
import type { EqRtaAvailability } from '../logic/eqTraces';
import { EqRtaControls, EqRtaSheet, type EqRta } from './EqRta';

const DEFAULT_PARAMETER_RTA_SETTINGS: ParameterRtaSettings = {
  source: 'channel',
  smoothing: '1/3',
  averagingFrames: 8,
  offsetDb: 0,
  captureSeconds: 30,
};
const switchTo = vi.fn();
const endpoints = [
  { endpointId: 'm', sessionId: 's', role: 'master' },
  { endpointId: 'x', sessionId: 's', role: 'slave' },
];
vi.mock('@/sessions', async (original) => ({
  ...(await original<typeof import('@/sessions')>()),
  useEndpoint: () => endpoints[1],
  listEndpoints: () => endpoints,
  setActiveEndpoint: (id: string) => switchTo(id),
}));
const flashLock = { held: false };
vi.mock('@/compact/frame/flashLock', () => ({ useFlashLockHeld: () => flashLock.held }));

afterEach(() => {
  cleanup();
  switchTo.mockReset();
  flashLock.held = false;
});

function fakeRta(availability: EqRtaAvailability, patch: Partial<EqRta> = {}): EqRta {
  const controller = parameterRta(
    {
      direction: 'out',
      channelIndex: 0,
      channelLabel: 'CH 1',
      capable: true,
      micCapable: false,
      connectionKey: 'c',
      contextKey: 'k',
    },
    {
      settings: () => ({ ...DEFAULT_PARAMETER_RTA_SETTINGS }),
      save: () => undefined,
      names: { spatial: () => '', hold: () => '' },
    },
  );
  return {
    kind: 'out',
    channelLabel: 'CH 1',
    availability,
    controller,
    settings: { ...DEFAULT_PARAMETER_RTA_SETTINGS },
    setSettings: vi.fn(),
    error: null,
    levels: { current: null },
    curves: [],
    toggleCurve: vi.fn(),
    renameCurve: vi.fn(),
    removeCurve: vi.fn(),
    ...patch,
  };
}

const wrap = (node: React.ReactNode, language = 'en') => (
  <I18nextProvider i18n={createUiTranslator(language)}>{node}</I18nextProvider>
);

describe('compact EQ RTA controls and sheet', () => {
  it('closes the sheet by itself when the RTA becomes unavailable', () => {
    const onClose = vi.fn();
    const { rerender } = render(wrap(<EqRtaSheet rta={fakeRta('ready')} onClose={onClose} />));
    expect(screen.getByRole('dialog', { name: 'RTA settings for CH 1' })).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    rerender(wrap(<EqRtaSheet rta={fakeRta('not-connected')} onClose={onClose} />));
    expect(onClose).toHaveBeenCalled();
  });

  it('rounds the display offset to 0.5 dB and steps it by 1 dB', () => {
    const rta = fakeRta('ready', { settings: { ...DEFAULT_PARAMETER_RTA_SETTINGS, offsetDb: 2.3 } });
    render(wrap(<EqRtaSheet rta={rta} onClose={() => undefined} />, 'de'));
    fireEvent.click(screen.getByRole('button', { name: 'Anzeigeversatz +1 dB' }));
    fireEvent.click(screen.getByRole('button', { name: 'Anzeigeversatz auf 0 dB' }));
    expect(vi.mocked(rta.setSettings).mock.calls).toEqual([[{ offsetDb: 3.5 }], [{ offsetDb: 0 }]]);
  });

  it.each([
    ['en', false, "The slave's RTA cannot be read through the A2B chain", 'SWITCH TO MASTER', true],
    ['de', true, 'Das RTA des Slaves lässt sich nicht über die A2B-Kette lesen', 'ZUM MASTER WECHSELN', false],
  ] as const)('explains an A2B slave on a tap (%s, flash lock %s)', (language, locked, text, button, switches) => {
    flashLock.held = locked;
    const rta = fakeRta('slave');
    render(wrap(<EqRtaControls rta={rta} onSettings={() => undefined} />, language));
    fireEvent.click(screen.getByTestId('eq-rta-toggle'));
    expect(rta.controller.current.live).toBe(false);
    expect(screen.getByRole('dialog').textContent).toContain(text);
    const toMaster = screen.getByRole('button', { name: button }) as HTMLButtonElement;
    expect(toMaster.disabled).toBe(locked);
    fireEvent.click(toMaster);
    expect(switchTo).toHaveBeenCalledTimes(switches ? 1 : 0);
    if (switches) expect(switchTo).toHaveBeenCalledWith('m');
  });
});
