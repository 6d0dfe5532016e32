// @vitest-environment jsdom
/** The input calibration window over the simulated amplifier, in German: the run, the locked close and APPLY. */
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
import { CMD_GET, GetCmd } from '@/devices/zuno/qz/protocol/constants';
import { createUiTranslator } from '@/i18n';
import { InputCalibrationDialog } from './InputCalibration';
import { refuseCloseDuringCriticalOperation } from '@/platform';
import { muteRestoreNotice, type CalibrationNoiseHost } from '@/sessions';

let rig: EngineRig;
let meterTimer: ReturnType<typeof setInterval>;

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  const inputs = rig.engine.getState().inputChannels;
  inputs.forEach((c, i) => (c.inputType = i < 2 ? InputType.Analog : InputType.Digital));
  // The head unit: −3 dBFS on input 1 and −6 dBFS on input 2 at 0 dB; the meters follow the attenuation held.
  meterTimer = setInterval(() => {
    const codes = rig.sim.slots[rig.sim.global.activeSlot].inputAttenuation;
    rig.engine.emit('inputMeters', { values: [-3 + 32 - codes[0], -6 + 32 - codes[1]] });
  }, 100);
});

afterEach(async () => {
  clearInterval(meterTimer);
  cleanup();
  await closeEngineRig(rig);
  vi.useRealTimers();
});

const until = (check: () => boolean, ms = 60000) => actUntil(check, ms);

describe('input calibration window', () => {
  it('runs in German, refuses to close while the inputs are held, and APPLY writes the values and the old mute', async () => {
    const i18n = createUiTranslator('de');
    const onClose = vi.fn();
    const mutedBefore = rig.engine.getState().generalMuting;
    const before = [...rig.sim.slots[rig.sim.global.activeSlot].inputAttenuation];
    render(
      <I18nextProvider i18n={i18n}>
        <InputCalibrationDialog engine={rig.engine} onClose={onClose} />
      </I18nextProvider>,
    );
    expect(screen.getByText('AUTOMATISCH')).toBeTruthy();
    expect((screen.getByTestId('inputcal-apply') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByTestId('inputcal-choose-calibration'));
    expect(screen.getByTestId('inputcal-run').textContent).toBe('START');
    // The pink-noise files for the head unit, and no other test signal.
    expect(screen.queryByTestId('test-signal-save-pink-wav')).not.toBeNull();
    expect(screen.queryByTestId('test-signal-save-pinkShort-wav')).not.toBeNull();
    expect(screen.queryByTestId('test-signal-save-lr-wav')).toBeNull();
    fireEvent.click(screen.getByTestId('inputcal-run'));
    await until(() => screen.getByTestId('inputcal-status').textContent === 'DURCHGANG 1/2');
    expect(screen.getByTestId('inputcal-run').textContent).toBe('STOPP');
    // A close while measuring is refused with its reason.
    fireEvent.click(screen.getByTestId('inputcal-cancel'));
    expect(screen.getByTestId('inputcal-notice').textContent).toBe(
      'Schließen während der geschützten Kalibrierung nicht möglich',
    );
    await until(() => screen.getByTestId('inputcal-run').textContent === 'NEU STARTEN');
    expect(screen.getByTestId('inputcal-status-0').textContent).toBe('OK');
    expect(screen.getByTestId('inputcal-status-1').textContent).toBe('OK');
    // −15 at −12 → 0 dB; −18 at −12 → +3 dB.
    expect(screen.getByTestId('inputcal-value-0').textContent).toBe('0 dB');
    expect(screen.getByTestId('inputcal-value-1').textContent).toBe('+3 dB');
    expect(rig.engine.getState().generalMuting).toBe(true);
    // A second close is still refused: the temporary input state is held.
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    // So is the window's close, and the window says why.
    let refused = false;
    act(() => void (refused = refuseCloseDuringCriticalOperation()));
    expect(refused).toBe(true);
    expect(screen.getByTestId('inputcal-close-refused').textContent).toMatch(/Messung läuft/);

    fireEvent.click(screen.getByTestId('inputcal-apply'));
    await until(() => onClose.mock.calls.length > 0);
    const after = rig.sim.slots[rig.sim.global.activeSlot].inputAttenuation;
    expect(after.slice(0, 2)).toEqual([32, 29]);
    expect(after.slice(2)).toEqual(before.slice(2));
    expect(rig.sim.slots[rig.sim.global.activeSlot].inputEqBypass.slice(0, 2)).toEqual([0, 0]);
    expect(rig.engine.getState().generalMuting).toBe(mutedBefore);
    expect(refuseCloseDuringCriticalOperation()).toBe(false);
  });

  it('left without CANCEL or APPLY it still puts the mute back, and says so when the amplifier refuses', async () => {
    const i18n = createUiTranslator('de');
    let host: CalibrationNoiseHost | null = null;
    const open = () =>
      render(
        <I18nextProvider i18n={i18n}>
          <InputCalibrationDialog
            engine={rig.engine}
            onClose={() => undefined}
            signal={(h) => {
              host = h;
              return null;
            }}
          />
        </I18nextProvider>,
      );
    // The noise mutes the speakers; the page goes away (a route change) while it holds them.
    const first = open();
    await act(() => host!.muteSpeakers());
    expect(rig.sim.global.masterMute).toBe(1);
    first.unmount();
    await until(() => rig.sim.global.masterMute === 0);
    expect(muteRestoreNotice.get()).toBeNull();

    // Once more, with the amplifier refusing the write that gives the mute back.
    const second = open();
    await act(() => host!.muteSpeakers());
    const refuse = vi.spyOn(rig.engine, 'setGeneralMutingAsync').mockRejectedValue(new Error('no answer'));
    second.unmount();
    await until(() => muteRestoreNotice.get() !== null);
    expect(i18n.t('app.muteRestore.failed', { error: muteRestoreNotice.get()!.error })).toBe(
      'Die Eingangskalibrierung wurde verlassen, und die vorherige Stummschaltung der Lautsprecher ließ sich nicht wiederherstellen (no answer). Prüfen Sie die Stummschaltung, bevor Sie Musik abspielen.',
    );
    refuse.mockRestore();
    muteRestoreNotice.clear();
  });

  it('SKIP closes at once and keeps the sensitivities', async () => {
    const i18n = createUiTranslator('de');
    const onClose = vi.fn();
    const before = [...rig.sim.slots[rig.sim.global.activeSlot].inputAttenuation];
    render(
      <I18nextProvider i18n={i18n}>
        <InputCalibrationDialog engine={rig.engine} onClose={onClose} />
      </I18nextProvider>,
    );
    expect(
      screen.getByText('Die Kalibrierung ohne Messung schließen. Die Eingangsempfindlichkeit bleibt unverändert.'),
    ).toBeTruthy();
    fireEvent.click(screen.getByTestId('inputcal-choose-skip'));
    await until(() => onClose.mock.calls.length > 0);
    expect(rig.sim.slots[rig.sim.global.activeSlot].inputAttenuation).toEqual(before);
  });

  it('MANUAL shows the live meters and APPLY writes the slider values', async () => {
    const i18n = createUiTranslator('de');
    const onClose = vi.fn();
    render(
      <I18nextProvider i18n={i18n}>
        <InputCalibrationDialog engine={rig.engine} onClose={onClose} />
      </I18nextProvider>,
    );
    fireEvent.click(screen.getByTestId('inputcal-choose-manual'));
    expect(screen.getAllByTestId(/^inputcal-col-/)).toHaveLength(2);
    fireEvent.change(screen.getByTestId('inputcal-slider-1'), { target: { value: '-5' } });
    expect(screen.getByTestId('inputcal-value-1').textContent).toBe('-5 dB');
    // The manual view polls the amplifier's input meters while shown, and stops once closed.
    const polls = () =>
      rig.sim.getRequestLog().filter((e) => e.cmdHi === CMD_GET && e.cmdLo === GetCmd.InputRMS).length;
    rig.sim.clearRequestLog();
    await until(() => polls() >= 3);
    fireEvent.click(screen.getByTestId('inputcal-apply'));
    await until(() => onClose.mock.calls.length > 0);
    expect(rig.sim.slots[rig.sim.global.activeSlot].inputAttenuation[1]).toBe(37);
    cleanup();
    const after = polls();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2000);
    });
    expect(polls()).toBe(after);
  });
});
