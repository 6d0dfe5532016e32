// @vitest-environment jsdom
/**
 * The INPUT EQ step over the simulated amplifier: a run that stores the bands
 * and opens NEXT, a wizard closed during the capture, and a stored result
 * shown in German.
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
import type { captureInputSpectrum } from '@/measurement/inputTools/inputSpectrumCapture';
import { createUiTranslator } from '@/i18n';
import { headUnitSpectrum, stepProps } from '../testing/stepFixtures';
import { InputEqStepView } from './InputEqWizardStep';

let rig: EngineRig;
const eqOf = () => JSON.stringify(rig.sim.activeSlot().inputEq.slice(0, 4));

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  rig.engine.getState().inputChannels.forEach((c, i) => (c.inputType = i < 4 ? InputType.Analog : InputType.Digital));
});

afterEach(async () => {
  cleanup();
  await closeEngineRig(rig);
  vi.useRealTimers();
});

const until = (check: () => boolean, ms = 120000) => actUntil(check, ms);

/** A capture that answers at once, or (held) only when its abort signal fires. */
function scripted(held = false) {
  const seen: string[][] = [];
  const capture = ((sides: readonly string[], options: { signal?: AbortSignal }) => {
    seen.push([...sides]);
    if (!held) return Promise.resolve({ left: headUnitSpectrum(), right: headUnitSpectrum() });
    return new Promise((_, reject) =>
      options.signal?.addEventListener('abort', () => reject(new Error('capture cancelled'))),
    );
  }) as unknown as typeof captureInputSpectrum;
  return { capture, seen };
}

describe('wizard INPUT EQ step', () => {
  it('measures, stores the bands, opens NEXT and leaves the amplifier EQ as it was', async () => {
    const before = eqOf();
    const fake = scripted();
    const { props, calls, config } = stepProps({});
    render(
      <I18nextProvider i18n={createUiTranslator('en')}>
        <InputEqStepView {...props} engine={rig.engine} audio={{} as never} capture={fake.capture} />
      </I18nextProvider>,
    );
    expect(calls.next.at(-1)).toBe(false);
    expect(screen.getByTestId('test-signal-pink')).toBeTruthy();
    fireEvent.click(screen.getByText('START MEASUREMENT'));
    await until(() => calls.locked.at(-1) === true);
    expect(calls.back.at(-1)).toBe(false);
    await until(() => calls.next.at(-1) === true);
    expect(Object.keys(config().inputLinearization ?? {})).toEqual(['0', '1', '2']);
    expect(fake.seen).toEqual([['left', 'right'], ['left', 'right'], ['left'], ['left']]);
    expect(screen.getAllByText(/^Verified/)).toHaveLength(3);
    expect(screen.getByTestId('wizard-input-eq-0').textContent).toContain('Linked L/R');
    expect(screen.getByTestId('wizard-input-eq-0').textContent).toMatch(/Flatness: \d+\.\d dB → \d+\.\d dB/);
    // Each measured input shows its response and the expected result.
    expect(screen.getByTestId('wizard-input-eq-0').querySelector('[data-testid="autolin-chart"] path')).toBeTruthy();
    expect(screen.getByText('MEASURE AGAIN')).toBeTruthy();
    expect(calls.locked.at(-1)).toBe(false);
    expect(eqOf()).toBe(before);
    expect(rig.engine.outputsHeldForMeasurement).toBe(false);
  });

  it('a wizard closed during the capture stops it and writes the amplifier back', async () => {
    const before = eqOf();
    const fake = scripted(true);
    const { props, config } = stepProps({});
    const view = render(
      <I18nextProvider i18n={createUiTranslator('en')}>
        <InputEqStepView {...props} engine={rig.engine} audio={{} as never} capture={fake.capture} />
      </I18nextProvider>,
    );
    fireEvent.click(screen.getByText('START MEASUREMENT'));
    await until(() => fake.seen.length === 1);
    expect(rig.engine.outputsHeldForMeasurement).toBe(true);
    expect(rig.sim.activeSlot().inputEqBypass.slice(0, 3)).toEqual([1, 1, 1]);
    view.unmount();
    await until(() => !rig.engine.outputsHeldForMeasurement);
    expect(eqOf()).toBe(before);
    expect(rig.sim.activeSlot().inputEqBypass.slice(0, 3)).toEqual([0, 0, 0]);
    expect(config().inputLinearization).toBeNull();
  });

  it('shows a stored result as complete in German; SKIP clears it; no capture means START disabled with the reason', async () => {
    const { props, calls, config } = stepProps({
      inputLinearization: { 0: [{ freq: 2000, gain: -4.5, q: 2 }] },
    });
    render(
      <I18nextProvider i18n={createUiTranslator('de')}>
        <InputEqStepView {...props} engine={rig.engine} audio={null} />
      </I18nextProvider>,
    );
    expect(calls.next.at(-1)).toBe(true);
    expect(screen.getByTestId('wizard-input-eq-0').textContent).toContain('Geprüft');
    expect(screen.getByTestId('wizard-input-eq-0').textContent).toContain('-4,5 dB');
    const start = screen.getByTestId('wizard-input-eq-measure') as HTMLButtonElement;
    expect(start.disabled).toBe(true);
    expect(screen.getByText('Die Eingangs-EQ-Messung braucht die Audioaufnahme der Desktop-Anwendung.')).toBeTruthy();
    fireEvent.click(screen.getByText('EINGANGS-EQ ÜBERSPRINGEN'));
    expect(calls.skipped).toBe(1);
    expect(config().inputLinearization).toBeNull();
  });
});
