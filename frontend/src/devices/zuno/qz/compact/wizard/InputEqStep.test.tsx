// @vitest-environment jsdom
/**
 * The wizard's input EQ step with the fake Android plug-in (whether it is
 * offered is tested with the timing step): it measures the synthetic
 * head-unit noise on the simulated amplifier and shows the result per
 * input, in English and German.
 */
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { installNativeRegistry, type UsbAudioStream, type FakeNative } from '@/compact';
import { memoryKeyValueStorage } from '@/platform';
import {
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { analogDraft, fakeUsbAudio, manualLoopHost, measureCtx } from './testing/measureSteps';
import { InputEqStep } from './InputEqStep';
import { MeasureStep } from './MeasureStep';
import { WizardInputEqMeasurement } from './inputEq';
import { RATE, wireHeadUnitNoise } from './testing/headUnitNoise';

// The plot draws on a canvas jsdom does not have.
HTMLCanvasElement.prototype.getContext = (() => null) as never;

const ctx = measureCtx;
const draftWith = analogDraft;

let fake: FakeNative;
let stream: UsbAudioStream;

beforeEach(() => {
  for (const level of ['info', 'warn', 'log', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => {});
  ({ fake, stream } = fakeUsbAudio(RATE));
});

afterEach(async () => {
  cleanup();
  installNativeRegistry();
  await i18n.changeLanguage('en');
  vi.restoreAllMocks();
});

describe('the input EQ step on the simulated amplifier', () => {
  let rig: EngineRig;
  beforeEach(async () => {
    vi.useFakeTimers();
    rig = await openEngineRig();
    await attachAndSettle(rig);
    installNativeRegistry(fake.registry);
    wireHeadUnitNoise(rig, stream, fake);
  });
  afterEach(async () => {
    cleanup();
    await closeEngineRig(rig);
    vi.useRealTimers();
  });

  async function until(find: () => unknown) {
    for (let t = 0; t < 600_000; t += 200) {
      if (find()) return;
      await act(() => vi.advanceTimersByTimeAsync(200));
    }
    throw new Error('the measurement did not finish');
  }

  it.each([
    [
      'en',
      'START MEASUREMENT',
      'Measured. NEXT takes the input EQ.',
      'IN 1 · Verified',
      /^Flatness: \d+\.\d dB → \d+\.\d dB$/,
    ],
    [
      'de',
      'MESSUNG STARTEN',
      'Gemessen. WEITER übernimmt den Eingangs-EQ.',
      'IN 1 · Geprüft',
      /^Welligkeit: \d+,\d dB → \d+,\d dB$/,
    ],
  ])(
    'measures, shows the result per input and takes it at NEXT (%s)',
    async (language, start, awaiting, tab, flatness) => {
      await i18n.changeLanguage(language);
      let draft = draftWith(['FullRangeL']);
      const storage = memoryKeyValueStorage();
      const eq = new WizardInputEqMeasurement(
        stream,
        (d) => {
          draft = { ...draft, inputLinearization: d };
        },
        { storage, log: { info() {}, error() {} } },
      );
      const view = () => (
        <MeasureStep
          draft={draft}
          ctx={ctx}
          change={() => undefined}
          step="input-eq"
          availability={{ available: true, reason: null, device: fake.usbAudioInputs[0], match: 'name' }}
          onSkip={() => undefined}
          loop={null}
          loopHost={manualLoopHost}
          measurement={
            <InputEqStep
              draft={draft}
              ctx={ctx}
              change={() => undefined}
              eq={eq}
              engine={rig.engine}
              inputName={(i) => `IN ${i + 1}`}
              onSkip={() => undefined}
            />
          }
        />
      );
      const { rerender } = render(view());
      expect(screen.getByText(/ZUNO QZ Grand/)).toBeTruthy();
      // The capture length is saved at once.
      fireEvent.click(screen.getByRole('button', { name: '6 s' }));
      expect(JSON.parse(storage.getItem('zuno-wizard-input-eq-measurement')!)).toEqual({
        captureSeconds: 6,
        channelLink: 'auto',
      });
      fireEvent.click(screen.getByRole('button', { name: start }));
      await until(() => screen.queryByText(awaiting));
      expect(screen.getByTestId('input-eq-tab-0').textContent).toBe(tab);
      expect(screen.getByTestId('input-eq-flatness').textContent).toMatch(flatness);
      expect(draft.inputLinearization).toBeNull();
      // NEXT of the wizard settles the run: the bands become the draft.
      await act(async () => {
        expect(await eq.restoreBeforeNext()).toBe(true);
      });
      rerender(view());
      expect(Object.keys(draft.inputLinearization ?? {})).toEqual(['0']);
      expect(document.body.textContent).not.toMatch(
        language === 'de' ? /Waiting|Verified|MEASURE|Flatness/ : /Wartet|Geprüft|Welligkeit/,
      );
    },
    120_000,
  );
});
