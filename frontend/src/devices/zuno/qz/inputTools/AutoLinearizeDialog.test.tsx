// @vitest-environment jsdom
/** The AUTO-LINEARIZE INPUT dialog over the simulated amplifier, in German: every exit path closes safely. */
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { InputType } from '@/catalog';
import {
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { actUntil } from '@/devices/zuno/qz/dspEngine/testing/actUntil';
import { createUiTranslator } from '@/i18n';
import { AutoLinearizeDialog, autoEqUnavailableReason } from './AutoLinearizeDialog';
import { refuseCloseDuringCriticalOperation } from '@/platform';

let rig: EngineRig;

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  rig.engine.getState().inputChannels[0].inputType = InputType.Analog;
});

afterEach(async () => {
  cleanup();
  await closeEngineRig(rig);
  vi.useRealTimers();
});

const until = (check: () => boolean, ms = 20000) => actUntil(check, ms, 100);

const state = () => screen.getByTestId('autolin').getAttribute('data-state');

describe('AUTO-LINEARIZE INPUT dialog', () => {
  it('tells why Auto EQ is unavailable', () => {
    expect(autoEqUnavailableReason(rig.engine, 0, true)).toBeNull();
    expect(autoEqUnavailableReason(rig.engine, 0, false)).toBe('app.inputTools.autoLin.reason.unavailable');
    rig.engine.getState().inputChannels[0].inputType = InputType.Digital;
    expect(autoEqUnavailableReason(rig.engine, 0, true)).toBe('app.inputTools.autoLin.reason.digital');
  });

  it('shows a failed capture in German, keeps the speakers muted until the file stopped, then restores', async () => {
    const mutedBefore = rig.engine.getState().generalMuting;
    const onClose = vi.fn();
    // USB audio is held by something else: the capture refuses at once.
    const audio = {
      isActive: async () => true,
      onFft: () => undefined,
      offFft: () => undefined,
      onRms: () => undefined,
      offRms: () => undefined,
    };
    render(
      <I18nextProvider i18n={createUiTranslator('de')}>
        <AutoLinearizeDialog engine={rig.engine} channel={0} audio={audio as never} onClose={onClose} />
      </I18nextProvider>,
    );
    expect(screen.getByRole('dialog').getAttribute('aria-label')).toBe('EINGANG AUTOMATISCH LINEARISIEREN');
    expect(screen.getByTestId('autolin-summary').textContent).toBe('Ziel: Linear · 7 Bänder · 5 s');
    fireEvent.click(screen.getByTestId('autolin-start'));
    await until(() => !!screen.queryByTestId('autolin-error'));
    expect(screen.getByTestId('autolin-error').textContent).toBe(
      'USB Audio wird bereits verwendet. Live-RTA oder SPL-Meter beenden und erneut versuchen.',
    );
    expect(rig.engine.getState().generalMuting).toBe(true);
    // Escape asks to stop the file first; the mute stays.
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(state()).toBe('confirm-stop');
    expect(screen.getByText('Zuerst die Datei mit dem rosa Rauschen stoppen')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(state()).toBe('confirm-stop');
    expect(rig.engine.getState().generalMuting).toBe(true);
    // The window's close is refused too until the amplifier has its own state back.
    let refused = false;
    act(() => void (refused = refuseCloseDuringCriticalOperation()));
    expect(refused).toBe(true);
    expect(screen.getByTestId('autolin-close-refused').textContent).toMatch(/Messung läuft/);
    fireEvent.click(screen.getByTestId('autolin-restore'));
    await until(() => onClose.mock.calls.length > 0);
    expect(rig.engine.getState().generalMuting).toBe(mutedBefore);
    expect(refuseCloseDuringCriticalOperation()).toBe(false);
  });
});
