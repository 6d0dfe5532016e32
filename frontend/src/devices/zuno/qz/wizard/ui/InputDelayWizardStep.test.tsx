// @vitest-environment jsdom
/**
 * The INPUT TIME step over the simulated amplifier: a run that stores the
 * delays and phases and opens NEXT, a wizard closed during the run, and a
 * stored result shown in German.
 */
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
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
import { refuseCloseDuringCriticalOperation } from '@/platform';
import { fakeCapture } from '../testing/delayCapture';
import { stepProps } from '../testing/stepFixtures';
import { InputDelayStepView } from './InputDelayWizardStep';

let rig: EngineRig;
const before = [5, 7, 9, 11, 0, 0, 0, 0, 0, 0];

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  rig.engine.getState().inputChannels.forEach((c, i) => (c.inputType = i < 4 ? InputType.Analog : InputType.Digital));
  rig.sim.activeSlot().inputDelay.splice(0, 10, ...before);
});

afterEach(async () => {
  cleanup();
  await closeEngineRig(rig);
  vi.useRealTimers();
});

const until = (check: () => boolean, ms = 120000) => actUntil(check, ms);

describe('wizard INPUT TIME step', () => {
  it('measures, stores delays and phases, opens NEXT and leaves the amplifier delays as they were', async () => {
    const fake = fakeCapture(rig, { arrival: [0, 24, -10, 0], inverted: [2] });
    const { props, calls, config } = stepProps({});
    render(
      <I18nextProvider i18n={createUiTranslator('en')}>
        <InputDelayStepView {...props} engine={rig.engine} signal={fake.signal} />
      </I18nextProvider>,
    );
    expect(calls.next.at(-1)).toBe(false);
    // The head unit's timing sweep program is offered for download next to the measurement.
    expect(screen.getByTestId('test-signal-sweep')).toBeTruthy();
    expect(screen.queryByTestId('test-signal-pink')).toBeNull();
    fireEvent.click(screen.getByText('MEASURE INPUT TIME'));
    await until(() => calls.locked.at(-1) === true);
    expect(calls.back.at(-1)).toBe(false);
    expect(screen.getByTestId('wizard-input-delay-stop')).toBeTruthy();
    await until(() => calls.next.at(-1) === true);
    expect(config().inputDelays).toEqual({ 0: 48, 1: 0, 2: 68 });
    expect(config().inputPhases).toEqual({ 0: 0, 1: 0, 2: 180 });
    expect(calls.locked.at(-1)).toBe(false);
    expect(calls.back.at(-1)).toBe(true);
    expect(screen.getByTestId('wizard-input-delay-0').textContent).toContain('DSP input delay: 48 samples / 0.50 ms');
    expect(screen.getByTestId('wizard-input-delay-2').textContent).toContain('Inverted polarity detected');
    expect(screen.getAllByText(/^Verified/)).toHaveLength(3);
    expect(screen.getByTestId('wizard-input-delay-0').textContent).toContain('Reference');
    expect(screen.getByText('MEASURE AGAIN')).toBeTruthy();
    expect([...rig.sim.activeSlot().inputDelay]).toEqual(before);
    expect(rig.engine.outputsHeldForMeasurement).toBe(false);
  });

  it('a wizard closed during the measurement stops the sweep and writes the old delays back', async () => {
    const fake = fakeCapture(rig, { arrival: [0, 0, 0, 0] });
    const { props, config } = stepProps({});
    const view = render(
      <I18nextProvider i18n={createUiTranslator('en')}>
        <InputDelayStepView {...props} engine={rig.engine} signal={fake.signal} />
      </I18nextProvider>,
    );
    fireEvent.click(screen.getByText('MEASURE INPUT TIME'));
    await until(() => fake.seen.length === 1);
    expect(rig.engine.outputsHeldForMeasurement).toBe(true);
    // Closing the window is refused while the amplifier is in its measurement state.
    expect(refuseCloseDuringCriticalOperation()).toBe(true);
    await until(() => screen.queryByTestId('wizard-close-refused') !== null);
    view.unmount();
    await until(() => !rig.engine.outputsHeldForMeasurement);
    expect(fake.cancelled).toHaveLength(1);
    await until(() => rig.sim.activeSlot().inputDelay.slice(0, 4).join() === before.slice(0, 4).join());
    await until(() => !refuseCloseDuringCriticalOperation());
    expect(config().inputDelays).toBeNull();
  });

  it('shows a stored result as complete in German; SKIP clears it', async () => {
    const fake = fakeCapture(rig, { arrival: [0, 0, 0, 0] });
    const { props, calls, config } = stepProps({ inputDelays: { 0: 96, 1: 0 }, inputPhases: { 0: 0, 1: 180 } });
    render(
      <I18nextProvider i18n={createUiTranslator('de')}>
        <InputDelayStepView {...props} engine={rig.engine} signal={fake.signal} />
      </I18nextProvider>,
    );
    expect(calls.next.at(-1)).toBe(true);
    expect(screen.getByTestId('wizard-input-delay-0').textContent).toContain(
      'DSP-Eingangsverzögerung: 96 Samples / 1,00 ms',
    );
    expect(screen.getByTestId('wizard-input-delay-1').textContent).toContain('Vertauschte Polarität');
    fireEvent.click(screen.getByText('EINGANGSZEIT ÜBERSPRINGEN'));
    expect(calls.skipped).toBe(1);
    expect(config().inputDelays).toBeNull();
    expect(config().inputPhases).toBeNull();
    expect(fake.seen).toHaveLength(0);
  });
});
