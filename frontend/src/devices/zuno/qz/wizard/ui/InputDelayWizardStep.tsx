/**
 * The wizard's INPUT TIME step: measures the arrival-time differences of the
 * connected analog inputs while the head unit plays the timing sweep, shows
 * each input's delay, residual error and polarity, and stores the delays and
 * phases for the final write. Leaving the step or closing the wizard while it
 * measures stops the measurement, which writes the amplifier's delays back.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { connectedChannels } from '@/devices/zuno/qz/inputTools/inputLevelCalibration';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import { hostSignalService } from '@/measurement';
import { TestSignalFiles } from '@/measurement/testSignals/TestSignalFiles';
import { stopHostAudioMonitor } from '@/tuning';
import { SignalServiceUnavailableError, type SignalService } from '@/platform';
import { DEVICE_RATE, wizardErrorText } from '../inputDelay';
import {
  measureInputDelays,
  resultFromStored,
  type DelayProgress,
  type DelaySignal,
  type InputDelayResult,
} from '../inputDelayRun';
import { CloseRefusedNotice, guardedRun, RunActions, RunProgress } from './RunControls';
import type { StepProps } from './stepContext';
import { formatFixed } from '@/ui';

/** The head unit plays the OEM timing sweep program while the inputs are measured. */
const TIMING_SWEEP = ['sweep'] as const;

type RunState = 'idle' | 'running' | 'cancelled' | 'failed' | 'complete';

const isCancel = (e: unknown) =>
  (e instanceof Error && e.name === 'AbortError') || (e instanceof Error && /cancel/i.test(e.message));

export interface InputDelayStepProps extends StepProps {
  /** The capture service; the desktop application's signal service unless given. */
  signal?: DelaySignal;
}

export function InputDelayWizardStep(props: InputDelayStepProps) {
  const engine = useQzEngine() as DSP | null;
  if (!engine) return null;
  return <InputDelayStepView {...props} engine={engine} />;
}

export function InputDelayStepView(props: InputDelayStepProps & { engine: DSP }) {
  const { t, i18n } = useTranslation();
  const { engine, config, update, setTitle, setCanGoNext, setShowBack, setMeasurementLocked, onSkip } = props;
  const signal = useMemo<DelaySignal>(() => props.signal ?? (hostSignalService() as SignalService), [props.signal]);
  const labels = useMemo(
    () => (config.inputLabels ?? []).map((l) => (l == null ? null : String(l))),
    [config.inputLabels],
  );
  const count = engine.visibleAnalogInputCount;
  const channels = useMemo(() => connectedChannels(count, labels), [count, labels]);
  const [result, setResult] = useState<InputDelayResult | null>(() =>
    resultFromStored(config.inputDelays, config.inputPhases),
  );
  const [state, setState] = useState<RunState>(() => (result ? 'complete' : 'idle'));
  const [progress, setProgress] = useState<DelayProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const abort = useRef<AbortController | null>(null);
  const running = state === 'running';

  useEffect(() => {
    setTitle([t('wizard.inputDelay.titleFirst'), t('wizard.inputDelay.titleSecond')]);
  }, [t, setTitle]);
  useEffect(() => {
    setCanGoNext(state === 'complete' && result !== null);
    setShowBack(!running);
    setMeasurementLocked(running);
  }, [state, result, running, setCanGoNext, setShowBack, setMeasurementLocked]);
  // Leaving the step (or the wizard) stops a running measurement; its restore still runs.
  useEffect(
    () => () => {
      abort.current?.abort();
      setMeasurementLocked(false);
    },
    [setMeasurementLocked],
  );

  const message = useCallback(
    (e: unknown) => {
      if (e instanceof SignalServiceUnavailableError) return t('app.wizard.inputDelay.error.noHost');
      const known = wizardErrorText(e);
      return known
        ? t(known.key, known.params)
        : t('app.wizard.inputDelay.error.other', { error: String((e as Error)?.message ?? e) });
    },
    [t],
  );

  const measure = useCallback(async () => {
    if (running) return;
    if (channels.length < 2) {
      setError(t('wizard.inputDelay.needTwoInputs'));
      return;
    }
    const controller = new AbortController();
    abort.current = controller;
    update({ inputDelays: null, inputPhases: null });
    setResult(null);
    setError(null);
    setProgress(null);
    setState('running');
    try {
      const measured = await guardedRun(() =>
        measureInputDelays({
          engine,
          signal,
          channels,
          visibleAnalogInputs: count,
          labels,
          sensitivities: config.inputConfig?.attenuations,
          analogType: config.analogType === 'rca' ? 0 : 1,
          eqDraft: config.inputLinearization,
          releaseLiveAnalysis: stopHostAudioMonitor,
          abort: controller.signal,
          onProgress: setProgress,
        }),
      );
      if (abort.current !== controller) return;
      setResult(measured);
      update({ inputDelays: measured.delays, inputPhases: measured.phases });
      setState('complete');
    } catch (e) {
      if (abort.current !== controller) return;
      if (isCancel(e) || controller.signal.aborted) setState('cancelled');
      else {
        setError(message(e));
        setState('failed');
      }
    } finally {
      if (abort.current === controller) abort.current = null;
      setProgress(null);
    }
  }, [
    running,
    channels,
    count,
    labels,
    engine,
    signal,
    update,
    message,
    t,
    config.inputConfig,
    config.analogType,
    config.inputLinearization,
  ]);

  const skip = () => {
    update({ inputDelays: null, inputPhases: null });
    onSkip();
  };

  const fmtMs = (samples: number) => formatFixed((samples / DEVICE_RATE) * 1000, 2, i18n.language);
  const rows = result?.channels ?? channels.map((channel) => ({ channel, pending: true as const }));

  return (
    <div className="zuno-wizard-delay" data-testid="wizard-input-delay">
      <p className="zuno-wizard-delay__intro">{t('wizard.inputDelay.intro')}</p>
      <p className="zuno-wizard-delay__intro">{t('wizard.inputDelay.safety')}</p>
      <h4>{t('wizard.inputDelay.signalTitle')}</h4>
      <p className="zuno-wizard-delay__hint">{t('wizard.inputDelay.signalHint')}</p>
      {!running && <TestSignalFiles only={TIMING_SWEEP} />}
      <div className="zuno-wizard-delay__cards">
        {rows.map((row) => {
          const label = labels[row.channel] || t('wizard.oemLinearization.channel', { channel: row.channel + 1 });
          const done = 'delaySamples' in row ? row : null;
          return (
            <div
              key={row.channel}
              className="zuno-card zuno-wizard-delay__card"
              data-testid={`wizard-input-delay-${row.channel}`}
            >
              <strong>{label}</strong>
              <span className="zuno-wizard-delay__status">
                {done
                  ? done.verificationWithinTolerance
                    ? t('wizard.inputDelay.verified')
                    : t('wizard.inputDelay.bestEffort')
                  : t('wizard.inputDelay.waiting')}
                {result?.referenceChannel === row.channel ? ` · ${t('app.wizard.inputDelay.reference')}` : ''}
              </span>
              {done && (
                <>
                  <span>
                    {t('wizard.inputDelay.delayValue', {
                      samples: done.delaySamples,
                      ms: fmtMs(done.delaySamples),
                    })}
                  </span>
                  <span>
                    {t('wizard.inputDelay.verifyValue', {
                      samples: done.verificationErrorSamples,
                      ms: fmtMs(done.verificationErrorSamples),
                    })}
                  </span>
                  {done.polarityInverted && (
                    <span className="zuno-wizard-delay__polarity">{t('wizard.inputDelay.polarityCorrected')}</span>
                  )}
                </>
              )}
            </div>
          );
        })}
      </div>
      <CloseRefusedNotice running={running} />
      {running && (
        <RunProgress
          percent={progress?.percent ?? 0}
          label={
            progress
              ? t(`wizard.inputDelay.stage.${progress.stage}`, { channel: (progress.channel ?? 0) + 1 })
              : t('wizard.inputDelay.stage.preparing')
          }
        />
      )}
      {channels.length < 2 && <p role="note">{t('wizard.inputDelay.needTwoInputs')}</p>}
      {state === 'cancelled' && <p role="status">{t('app.wizard.inputDelay.cancelled')}</p>}
      {error && (
        <p className="zuno-wizard-delay__error" role="alert">
          {error}
        </p>
      )}
      <RunActions
        testId="wizard-input-delay"
        running={running}
        measureLabel={state === 'complete' ? t('wizard.inputDelay.runAgain') : t('wizard.inputDelay.start')}
        stopLabel={t('app.wizard.inputDelay.stop')}
        skipLabel={t('wizard.inputDelay.skip')}
        measureBlocked={channels.length < 2 ? t('wizard.inputDelay.needTwoInputs') : null}
        skipDisabled={false}
        onMeasure={() => void measure()}
        onStop={() => abort.current?.abort()}
        onSkip={skip}
      />
    </div>
  );
}
