// @vitest-environment jsdom
/**
 * The wizard's measurement steps behind the USB audio check: not offered in
 * this build (the check answers "platform"); with the fake Android plug-ins
 * offered, and the TIME step measures from synthetic PCM on the simulated
 * amplifier, in English and German.
 */
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import {
  installNativeRegistry,
  UsbAudioStream,
  watchInputMeasurement,
  type FakeNative,
  type InputMeasureAvailability,
  type PcmBlock,
} from '@/compact';
import { oemSweep } from '@/measurement';
import {
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { mobileWizardSteps } from './draft';
import { analogDraft, fakeUsbAudio, manualLoopHost, measureCtx } from './testing/measureSteps';
import { MeasureStep } from './MeasureStep';
import { TimingStep } from './TimingStep';
import { WizardInputTimingMeasurement } from './inputTiming';
import { QZ_USB_AUDIO_NAMES } from './usbAudio';

const RATE = 48000;
const SWEEP = oemSweep(RATE);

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

async function availability(): Promise<InputMeasureAvailability> {
  let last: InputMeasureAvailability | null = null;
  const stop = watchInputMeasurement(stream, { usbLink: true, nameHints: QZ_USB_AUDIO_NAMES }, (a) => (last = a));
  // Settled once the check of the inputs has answered.
  await waitFor(() => expect(last).not.toBeNull());
  await waitFor(() => expect((last as InputMeasureAvailability).reason).not.toBe('checking'));
  stop();
  return last!;
}

describe('the wizard’s input measurement steps', () => {
  it('are not offered in this build, and are offered with the Android USB audio plug-in', async () => {
    const d = draftWith(['FullRangeL', 'FullRangeR']);
    const here = await availability();
    expect(here).toMatchObject({ available: false, reason: 'platform' });
    expect(mobileWizardSteps(d, here.available)).not.toContain('input-timing');
    expect(mobileWizardSteps(d, here.available)).not.toContain('input-eq');

    installNativeRegistry(fake.registry);
    const android = await availability();
    expect(android).toMatchObject({ available: true, match: 'name' });
    expect(mobileWizardSteps(d, android.available)).toEqual(expect.arrayContaining(['input-eq', 'input-timing']));
  });

  describe('the TIME step on the simulated amplifier', () => {
    let rig: EngineRig;
    beforeEach(async () => {
      vi.useFakeTimers();
      rig = await openEngineRig();
      await attachAndSettle(rig);
      installNativeRegistry(fake.registry);
      // The head unit's sweep reaches input 1 twelve samples after input 0; each capture starts the program.
      const arrival = [0, 12];
      const addSink = stream.addSink.bind(stream);
      stream.addSink = (sink: (block: PcmBlock) => void) => {
        addSink(sink);
        const [, left, right] = rig.sim.global.rtaRouting;
        const delays = [...rig.sim.activeSlot().inputDelay];
        const shift = (input: number) => RATE + (arrival[input] ?? 0) + delays[input] / 2;
        queueMicrotask(() => {
          for (let from = 0; from < 18 * RATE; from += RATE) {
            const pcm = new Float32Array(RATE * 2);
            for (let i = 0; i < RATE; i++) {
              const a = from + i - shift(left);
              const b = from + i - shift(right);
              pcm[2 * i] = a >= 0 && a < SWEEP.length ? SWEEP[a] : 0;
              pcm[2 * i + 1] = b >= 0 && b < SWEEP.length ? SWEEP[b] : 0;
            }
            fake.emit('pcm', { data: Buffer.from(pcm.buffer).toString('base64'), channels: 2, seq: from / RATE });
          }
        });
      };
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
      ['en', 'MEASURE INPUT TIME', 'Verified · Reference', 'DSP input delay: 24 samples / 0.25 ms'],
      ['de', 'EINGANGSZEIT MESSEN', 'Geprüft · Referenz', 'DSP-Eingangsverzögerung: 24 Samples / 0,25 ms'],
    ])(
      'measures and fills the draft (%s)',
      async (language, measure, reference, delay) => {
        await i18n.changeLanguage(language);
        let draft = draftWith(['FullRangeL', 'FullRangeR']);
        const timing = new WizardInputTimingMeasurement(stream, (d) => {
          draft = { ...draft, inputDelays: d?.delays ?? null, inputPhases: d?.phases ?? null };
        });
        render(
          <MeasureStep
            draft={draft}
            ctx={ctx}
            change={() => undefined}
            step="input-timing"
            availability={{ available: true, reason: null, device: fake.usbAudioInputs[0], match: 'name' }}
            onSkip={() => undefined}
            loop={null}
            loopHost={manualLoopHost}
            measurement={
              <TimingStep
                draft={draft}
                ctx={ctx}
                change={() => undefined}
                timing={timing}
                engine={rig.engine}
                inputName={(i) => `IN ${i + 1}`}
                inputPhaseSupported
                onSkip={() => undefined}
              />
            }
          />,
        );
        expect(screen.getByText(/ZUNO QZ Grand/)).toBeTruthy();
        fireEvent.click(screen.getByRole('button', { name: measure }));
        await until(() => screen.queryByText(delay));
        expect(screen.getByTestId('timing-input-0').textContent).toContain(reference);
        expect(draft.inputDelays).toEqual({ 0: 24, 1: 0 });
        expect(draft.inputPhases).toEqual({ 0: 0, 1: 0 });
        expect(document.body.textContent).not.toMatch(
          language === 'de' ? /Waiting|Verified|MEASURE/ : /Wartet|Geprüft/,
        );
      },
      120_000,
    );
  });
});
