/**
 * The wizard's optional input EQ and input timing steps. They are offered
 * only where the amplifier's USB audio input can be recorded (the Android
 * app with the amplifier on the USB cable); this page says which input
 * records and how; the measurement itself is the step's own view.
 */
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, NoisePlayBlock, Section, type InputMeasureAvailability, type LoopHandle } from '@/compact';
import type { CalibrationNoiseHost } from '@/sessions';
import type { StepViewProps } from './SetupSteps';
import { qzUsbAudio } from './usbAudio';

const EFFECT_KEYS: Record<string, string> = {
  disabled: 'mobile.wizard.inputMeasure.effectDisabled',
  absent: 'mobile.wizard.inputMeasure.effectAbsent',
  failed: 'mobile.wizard.inputMeasure.effectFailed',
};

export function MeasureStep({
  change,
  step,
  availability,
  onSkip,
  loop,
  loopHost,
  measurement,
}: StepViewProps & {
  step: 'input-eq' | 'input-timing';
  availability: InputMeasureAvailability;
  onSkip(): void;
  /** The page's loop of the step's signal: the pink noise for the input EQ, the sweep for the timing. */
  loop: LoopHandle | null;
  loopHost: CalibrationNoiseHost;
  /** The step's measurement, where the USB audio input can be recorded. */
  measurement?: ReactNode;
}) {
  const { t } = useTranslation();
  const eq = step === 'input-eq';
  const start = qzUsbAudio.lastStart;
  const effect = (v: string | undefined) => (v ? t(EFFECT_KEYS[v] ?? '—') : '—');
  const device = availability.device;
  return (
    <Section title={t(eq ? 'mobile.wizard.inputEq.title' : 'mobile.wizard.inputTiming.title')}>
      <p className="note">
        {t(eq ? 'app.mobile.wizard.inputMeasure.eqIntro' : 'app.mobile.wizard.inputMeasure.timingIntro')}
      </p>
      {device && (
        <p className="note">
          {t('mobile.wizard.inputMeasure.device', { name: device.productName || `#${device.id}` })}
        </p>
      )}
      {start && (
        <p className="note">
          {t('mobile.wizard.inputMeasure.captureSource', {
            source: t(
              start.source === 'unprocessed'
                ? 'mobile.wizard.inputMeasure.sourceUnprocessed'
                : 'mobile.wizard.inputMeasure.sourceVoiceRecognition',
            ),
            agc: effect(start.effects?.agc),
            ns: effect(start.effects?.ns),
            aec: effect(start.effects?.aec),
          })}
        </p>
      )}
      <h3>{t(eq ? 'app.mobile.wizard.inputMeasure.noiseTitle' : 'app.mobile.wizard.inputMeasure.sweepTitle')}</h3>
      <NoisePlayBlock host={loopHost} loop={loop} signal={eq ? 'noise' : 'sweep'} />
      {measurement ?? (
        <p className="note is-warn" role="status">
          {t('mobile.wizard.inputMeasure.notOnPhone')}
        </p>
      )}
      {!measurement && (
        <Button
          onClick={() => {
            change((d) =>
              eq
                ? { ...d, inputLinearization: null, inputDelays: null, inputPhases: null }
                : { ...d, inputDelays: null, inputPhases: null },
            );
            onSkip();
          }}
        >
          {t(eq ? 'wizard.oemLinearization.skip' : 'wizard.inputDelay.skip')}
        </Button>
      )}
    </Section>
  );
}
