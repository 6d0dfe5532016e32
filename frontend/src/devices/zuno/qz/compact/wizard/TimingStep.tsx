/**
 * The wizard's input timing step on the phone: records the head unit's timing
 * sweep from the amplifier's USB audio return, shows the stage and progress
 * while it runs, and per connected input the delay that lines it up with the
 * latest one, the verification error and an inverted polarity.
 */
import { useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Section } from '@/compact';
import { formatFixed } from '@/ui';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { StepViewProps } from './SetupSteps';
import { levelInputs } from './LevelStep';
import type { WizardInputTimingMeasurement } from './inputTiming';

/** The amplifier's input delays count samples at 96 kHz. */
const DEVICE_RATE = 96000;

export function TimingStep({
  draft,
  ctx,
  timing,
  engine,
  inputName,
  inputPhaseSupported,
  onSkip,
}: StepViewProps & {
  timing: WizardInputTimingMeasurement;
  engine: DSP;
  inputName(input: number): string;
  inputPhaseSupported: boolean;
  onSkip(): void;
}) {
  const { t, i18n } = useTranslation();
  const state = useSyncExternalStore(timing.subscribe, timing.getSnapshot);
  const channels = levelInputs({ draft, ctx });
  const running = state.status === 'running';
  const result = state.result;
  const ms = (samples: number) => formatFixed((samples / DEVICE_RATE) * 1000, 2, i18n.language);
  const start = () =>
    void timing.start({
      engine,
      channels,
      visibleAnalogInputs: engine.visibleAnalogInputCount,
      labels: draft.inputLabels ?? [],
      sensitivities: draft.attenuations,
      analogType: draft.analogType === 'rca' ? 'rca' : 'highlevel',
      eqDraft: draft.inputLinearization,
    });
  const message =
    channels.length < 2
      ? t('wizard.inputDelay.needTwoInputs')
      : state.status === 'cancelled'
        ? t('mobile.wizard.inputTiming.cancelled')
        : state.status === 'error'
          ? state.errorKey
            ? t(state.errorKey, state.errorParams)
            : t('app.wizard.inputDelay.error.other', { error: state.error ?? '' })
          : null;
  return (
    <Section>
      <p className="note">{t('mobile.wizard.inputTiming.signalHint')}</p>
      {!inputPhaseSupported && <p className="note is-warn">{t('app.mobile.wizard.inputMeasure.phaseFloor')}</p>}
      {message && (
        <p className={state.status === 'error' ? 'note is-error' : 'note'} role="status" data-testid="timing-message">
          {message}
        </p>
      )}
      {running && state.progress && (
        <div className="bar" data-testid="timing-progress">
          <p className="note">
            {t(`wizard.inputDelay.stage.${state.progress.stage}`, {
              channel: (state.progress.channel ?? 0) + 1,
            })}
          </p>
          <progress max={100} value={state.progress.percent} />
          <span>{state.progress.percent} %</span>
        </div>
      )}
      <div className="row">
        {running ? (
          <Button variant="danger" onClick={() => timing.stop()}>
            {t('app.wizard.inputDelay.stop')}
          </Button>
        ) : (
          <Button disabled={channels.length < 2} onClick={start}>
            {t(result ? 'wizard.inputDelay.runAgain' : 'wizard.inputDelay.start')}
          </Button>
        )}
        <Button
          variant="ghost"
          disabled={running}
          onClick={() => {
            if (timing.skip()) onSkip();
          }}
        >
          {t('wizard.inputDelay.skip')}
        </Button>
      </div>
      {channels.map((channel) => {
        const done = result?.channels.find((c) => c.channel === channel) ?? null;
        return (
          <div key={channel} className="card" data-testid={`timing-input-${channel}`}>
            <strong>{inputName(channel)}</strong>{' '}
            <span>
              {done
                ? t(done.verificationWithinTolerance ? 'wizard.inputDelay.verified' : 'wizard.inputDelay.bestEffort')
                : t('wizard.inputDelay.waiting')}
              {result?.referenceChannel === channel ? ` · ${t('mobile.wizard.inputTiming.reference')}` : ''}
            </span>
            {done && (
              <>
                <p className="note">
                  {t('wizard.inputDelay.delayValue', { samples: done.delaySamples, ms: ms(done.delaySamples) })}
                </p>
                <p className="note">
                  {t('wizard.inputDelay.verifyValue', {
                    samples: done.verificationErrorSamples,
                    ms: ms(done.verificationErrorSamples),
                  })}
                </p>
                {done.polarityInverted && (
                  <p className="note is-warn">
                    {t(
                      inputPhaseSupported
                        ? 'wizard.inputDelay.polarityCorrected'
                        : 'mobile.wizard.inputTiming.polarityNotCorrected',
                    )}
                  </p>
                )}
              </>
            )}
          </div>
        );
      })}
    </Section>
  );
}
