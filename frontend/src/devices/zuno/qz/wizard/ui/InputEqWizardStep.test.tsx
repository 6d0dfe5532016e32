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
import type { captureInputSpectrum } from '@/measurement';
import { createUiTranslator } from '@/i18n';
import { headUnitSpectrum, stepProps } from '../testing/stepFixtures';
import { retryDeferredInputRestore } from '@/sessions';
import { refuseCloseDuringCriticalOperation } from '@/platform';
import type { FftData } from '@/platform';
import { InputEqStepView } from './InputEqWizardStep';
import type { EqBandDraft, WizardConfig } from '../steps';

HTMLCanvasElement.prototype.getContext = (() => null) as never;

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

/** An audio service whose spectra never arrive; the scripted capture stands in for it. */
/** The bands the step put into the draft for one input. */
const bandsOf = (config: WizardConfig, channel: number): EqBandDraft[] => {
  const entry = config.inputLinearization?.[channel];
  return Array.isArray(entry) ? entry : (entry?.bands ?? []);
};

const quietAudio = { onFft: () => undefined, offFft: () => undefined } as never;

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
        <InputEqStepView {...props} engine={rig.engine} audio={quietAudio} capture={fake.capture} />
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
    for (const ch of [0, 1, 2]) expect(screen.getByTestId(`wizard-input-eq-${ch}`).textContent).toContain('Verified');
    expect(screen.getByTestId('wizard-input-eq-0').textContent).toContain('Linked L/R');
    expect(screen.getByTestId('wizard-input-eq-0').textContent).toMatch(/Flatness: \d+\.\d dB → \d+\.\d dB/);
    // The selected input's graph shows the measurement, the preview, the expected and the verified response.
    for (const curve of ['measured', 'preview', 'expected', 'verified', 'target', 'passband'])
      expect(screen.getByTestId(`wizard-input-eq-curve-${curve}`)).toBeTruthy();
    expect(screen.queryByTestId('wizard-input-eq-curve-live')).toBeNull();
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
        <InputEqStepView {...props} engine={rig.engine} audio={quietAudio} capture={fake.capture} />
      </I18nextProvider>,
    );
    fireEvent.click(screen.getByText('START MEASUREMENT'));
    await until(() => fake.seen.length === 1);
    expect(rig.engine.outputsHeldForMeasurement).toBe(true);
    expect(rig.sim.activeSlot().inputEqBypass.slice(0, 3)).toEqual([1, 1, 1]);
    // The window's close is refused, twice, and the step says why.
    expect(refuseCloseDuringCriticalOperation()).toBe(true);
    expect(refuseCloseDuringCriticalOperation()).toBe(true);
    await until(() => screen.queryByTestId('wizard-close-refused') !== null);
    expect(screen.getByTestId('wizard-close-refused').textContent).toContain('The window stays open');
    view.unmount();
    await until(() => !rig.engine.outputsHeldForMeasurement);
    await until(() => !refuseCloseDuringCriticalOperation());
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
    expect(screen.getByTestId('wizard-input-eq-0').textContent).toContain('2.000 Hz -4,5 dB');
    // The harness label "FullRangeL" is named in German, not as the catalogue writes it.
    expect(screen.getByTestId('wizard-input-eq-0').textContent).toContain('Breitband L');
    expect(screen.getByTestId('wizard-input-eq-0').textContent).not.toContain('FullRange');
    expect((screen.getByLabelText('Verstärkung von Band 1') as HTMLInputElement).value).toBe('-4,5');
    const start = screen.getByTestId('wizard-input-eq-measure') as HTMLButtonElement;
    expect(start.disabled).toBe(true);
    expect(screen.getByText('Die Eingangs-EQ-Messung braucht die Audioaufnahme der Desktop-Anwendung.')).toBeTruthy();
    fireEvent.click(screen.getByText('EINGANGS-EQ ÜBERSPRINGEN'));
    expect(calls.skipped).toBe(1);
    expect(config().inputLinearization).toBeNull();
  });

  it('edits bands by hand on the 0 dB reference, with AUTO and FLAT, and commits every measured input', async () => {
    const { props, calls, config } = stepProps({});
    render(
      <I18nextProvider i18n={createUiTranslator('en')}>
        <InputEqStepView {...props} engine={rig.engine} audio={quietAudio} />
      </I18nextProvider>,
    );
    expect(screen.getByTestId('wizard-input-eq-curve-measured').textContent).toContain('0 dB reference');
    expect((screen.getByTestId('wizard-input-eq-auto') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByTestId('wizard-input-eq-select-1'));
    const gain = screen.getByLabelText('Gain of band 3') as HTMLInputElement;
    fireEvent.change(gain, { target: { value: '-3,04' } });
    fireEvent.blur(gain);
    expect(bandsOf(config(), 1)[2]).toEqual({ freq: 125, gain: -3, q: 1, mode: 'Parametric' });
    expect(Object.keys(config().inputLinearization ?? {})).toEqual(['0', '1', '2']);
    expect(calls.next.at(-1)).toBe(true);
    expect(screen.getByTestId('wizard-input-eq-1').textContent).toContain('Manual');
    // A cleared frequency takes 1 kHz, text that is no number changes nothing, a value out of range is clamped.
    const freq = screen.getByLabelText('Frequency of band 3') as HTMLInputElement;
    fireEvent.change(freq, { target: { value: '' } });
    fireEvent.keyDown(freq, { key: 'Enter' });
    expect(bandsOf(config(), 1)[2].freq).toBe(1000);
    const q = screen.getByLabelText('Q of band 3') as HTMLInputElement;
    fireEvent.change(q, { target: { value: 'abc' } });
    fireEvent.blur(q);
    expect(bandsOf(config(), 1)[2].q).toBe(1);
    fireEvent.change(q, { target: { value: '40' } });
    fireEvent.blur(q);
    expect(bandsOf(config(), 1)[2].q).toBe(15);
    fireEvent.click(screen.getByTestId('wizard-input-eq-flat'));
    expect(bandsOf(config(), 1).every((b) => b.gain === 0)).toBe(true);
    expect(bandsOf(config(), 1)[2].freq).toBe(1000);
  });

  it('draws the captured pair live, and AUTO brings the measured bands back after an edit', async () => {
    const handlers = new Set<(d: FftData) => void>();
    const audio = {
      onFft: (h: (d: FftData) => void) => handlers.add(h),
      offFft: (h: (d: FftData) => void) => handlers.delete(h),
    };
    let release: () => void = () => undefined;
    let captures = 0;
    const capture = (() =>
      new Promise((resolve) => {
        captures++;
        release = () => resolve({ left: headUnitSpectrum(), right: headUnitSpectrum() });
      })) as unknown as typeof captureInputSpectrum;
    const { props, config } = stepProps({ inputLabels: ['FullRangeL', 'FullRangeR'] });
    render(
      <I18nextProvider i18n={createUiTranslator('en')}>
        <InputEqStepView {...props} engine={rig.engine} audio={audio as never} capture={capture} />
      </I18nextProvider>,
    );
    fireEvent.click(screen.getByText('START MEASUREMENT'));
    await until(() => handlers.size === 1);
    const levels = Array.from({ length: 513 }, () => -40);
    handlers.forEach((h) => h({ left: levels, right: levels, sample_rate: 48000, bin_count: 513 }));
    await until(() => screen.queryByTestId('wizard-input-eq-curve-live') !== null);
    expect(screen.getByTestId('wizard-input-eq-curve-live').textContent).toBe(' Live (measurement)');
    expect((screen.getByLabelText('Gain of band 1') as HTMLInputElement).disabled).toBe(true);
    release();
    await until(() => captures === 2);
    release();
    await until(() => config().inputLinearization !== null);
    expect(screen.queryByTestId('wizard-input-eq-curve-live')).toBeNull();
    const measured = bandsOf(config(), 0);
    const gain = screen.getByLabelText('Gain of band 1') as HTMLInputElement;
    fireEvent.change(gain, { target: { value: '9' } });
    fireEvent.blur(gain);
    expect(bandsOf(config(), 0)[0].gain).toBe(9);
    fireEvent.click(screen.getByTestId('wizard-input-eq-auto'));
    expect(bandsOf(config(), 0)).toEqual(measured);
  });

  it('stays locked after a failed restore until the deferred restore lands, then unlocks', async () => {
    const before = rig.sim.activeSlot().inputEqBypass.slice(0, 3);
    const capture = (() => {
      rig.engine.getState().selectedPreset = 3;
      return Promise.resolve({ left: headUnitSpectrum(), right: headUnitSpectrum() });
    }) as unknown as typeof captureInputSpectrum;
    const { props, calls } = stepProps({});
    render(
      <I18nextProvider i18n={createUiTranslator('de')}>
        <InputEqStepView {...props} engine={rig.engine} audio={quietAudio} capture={capture} />
      </I18nextProvider>,
    );
    fireEvent.click(screen.getByText('MESSUNG STARTEN'));
    await until(() => screen.queryByTestId('wizard-input-eq-deferred') !== null);
    expect(screen.getByText(/Der vorübergehende Gerätezustand konnte nicht zurückgesetzt werden/)).toBeTruthy();
    expect(calls.locked.at(-1)).toBe(true);
    expect(calls.next.at(-1)).toBe(false);
    expect((screen.getByTestId('wizard-input-eq-skip') as HTMLButtonElement).disabled).toBe(true);
    expect(rig.engine.outputsHeldForMeasurement).toBe(true);
    expect(rig.sim.activeSlot().inputEqBypass.slice(0, 3)).not.toEqual(before);
    rig.engine.getState().selectedPreset = 0;
    await retryDeferredInputRestore(rig.engine as never);
    await until(() => calls.locked.at(-1) === false);
    expect(screen.queryByTestId('wizard-input-eq-deferred')).toBeNull();
    expect(rig.sim.activeSlot().inputEqBypass.slice(0, 3)).toEqual(before);
    expect(rig.engine.outputsHeldForMeasurement).toBe(false);
    expect((screen.getByTestId('wizard-input-eq-skip') as HTMLButtonElement).disabled).toBe(false);
  });
});
