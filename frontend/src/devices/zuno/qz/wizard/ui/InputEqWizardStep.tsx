/**
 * The wizard's INPUT EQ step: while the head unit plays pink noise, measures
 * the connected analog inputs pair by pair, shows each input's correction
 * bands and the flatness before and after, and keeps the accepted bands for
 * the final write. Leaving the step or closing the wizard while it measures
 * stops the measurement, which writes the amplifier's own state back.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { AutoLinChart } from '@/devices/zuno/qz/inputTools/AutoLinearizeDialog';
import { connectedChannels } from '@/devices/zuno/qz/inputTools/inputLevelCalibration';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import { TestSignalFiles } from '@/measurement/testSignals/TestSignalFiles';
import type { CaptureAudio, captureInputSpectrum } from '@/measurement/inputTools/inputSpectrumCapture';
import { HostAudioService } from '@/platform';
import { getHostBridge } from '@/platform/host/current';
import { stopHostAudioMonitor } from '@/tuning/audioMonitor';
import {
  channelsFromDraft,
  loadInputEqSettings,
  measureInputEq,
  pendingChannel,
  saveInputEqSettings,
  type ChannelEqState,
  type ChannelLink,
  type EqProgress,
  type EqText,
  type InputEqSettings,
} from '../inputEqRun';
import { RunActions, RunProgress } from './RunControls';
import type { StepProps } from './stepContext';

/** The head unit plays the OEM pink noise while the inputs are measured. */
const PINK_NOISE = ['pink'] as const;

type RunState = 'idle' | 'running' | 'cancelled' | 'failed' | 'complete';

const browserStorage = () => {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
};

export interface InputEqStepProps extends StepProps {
  /** The capture's audio service; the desktop application's unless given (null: none). */
  audio?: CaptureAudio | null;
  capture?: typeof captureInputSpectrum;
}

export function InputEqWizardStep(props: InputEqStepProps) {
  const engine = useQzEngine() as DSP | null;
  if (!engine) return null;
  return <InputEqStepView {...props} engine={engine} />;
}

export function InputEqStepView(props: InputEqStepProps & { engine: DSP }) {
  const { t, i18n } = useTranslation();
  const { engine, config, update, setTitle, setCanGoNext, setShowBack, setMeasurementLocked, onSkip } = props;
  const audio = useMemo<CaptureAudio | null>(() => {
    if (props.audio !== undefined) return props.audio;
    const bridge = getHostBridge();
    return bridge ? (new HostAudioService(bridge) as unknown as CaptureAudio) : null;
  }, [props.audio]);
  const labels = useMemo(
    () => (config.inputLabels ?? []).map((l) => (l == null ? null : String(l))),
    [config.inputLabels],
  );
  const count = engine.visibleAnalogInputCount;
  const channels = useMemo(() => connectedChannels(count, labels), [count, labels]);
  const [settings, setSettings] = useState<InputEqSettings>(() => loadInputEqSettings(browserStorage()));
  const [rows, setRows] = useState<ChannelEqState[]>(
    () => channelsFromDraft(config.inputLinearization) ?? channels.map(pendingChannel),
  );
  const [state, setState] = useState<RunState>(() => (config.inputLinearization ? 'complete' : 'idle'));
  // Whether the step holds bands for the final write (the stored draft or this run's result).
  const [hasDraft, setHasDraft] = useState(() => !!config.inputLinearization);
  const [progress, setProgress] = useState<EqProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [restoreError, setRestoreError] = useState<string | null>(null);
  const abort = useRef<AbortController | null>(null);
  const running = state === 'running';
  const reason = !audio
    ? t('wizard.oemLinearization.noHost')
    : channels.length === 0
      ? t('wizard.oemLinearization.noInputs')
      : null;

  useEffect(() => {
    setTitle([t('wizard.oemLinearization.titleFirst'), t('wizard.oemLinearization.titleSecond')]);
  }, [t, setTitle]);
  useEffect(() => {
    setCanGoNext(state === 'complete' && restoreError === null && hasDraft);
    setShowBack(!running && restoreError === null);
    setMeasurementLocked(running || restoreError !== null);
  }, [state, running, restoreError, hasDraft, setCanGoNext, setShowBack, setMeasurementLocked]);
  useEffect(
    () => () => {
      abort.current?.abort();
      setMeasurementLocked(false);
    },
    [setMeasurementLocked],
  );

  const text = useCallback((m: EqText) => t(m.key, m.values), [t]);

  const measure = useCallback(async () => {
    if (running || !audio || channels.length === 0) return;
    if (!engine.connected) {
      setError(t('wizard.oemLinearization.connectError'));
      return;
    }
    const controller = new AbortController();
    abort.current = controller;
    update({ inputLinearization: null });
    setHasDraft(false);
    setRows(channels.map(pendingChannel));
    setError(null);
    setRestoreError(null);
    setProgress(null);
    setState('running');
    try {
      const result = await measureInputEq({
        engine,
        audio,
        channels,
        settings,
        sensitivities: config.inputConfig?.attenuations,
        analogType: config.analogType === 'rca' ? 0 : 1,
        releaseLiveAnalysis: stopHostAudioMonitor,
        abort: controller.signal,
        onProgress: setProgress,
        onChannel: (s) => setRows((prev) => prev.map((r) => (r.channel === s.channel ? s : r))),
        capture: props.capture,
      });
      if (result.restoreError)
        setRestoreError(t('wizard.oemLinearization.restoreError', { error: text(result.restoreError) }));
      if (result.outcome === 'complete') {
        update({ inputLinearization: result.draft });
        setHasDraft(true);
        setState('complete');
      } else if (result.outcome === 'cancelled') setState('cancelled');
      else {
        setError(result.error ? text(result.error) : t('wizard.oemLinearization.incompleteError'));
        setState('failed');
      }
    } finally {
      if (abort.current === controller) abort.current = null;
      setProgress(null);
    }
  }, [
    running,
    audio,
    channels,
    engine,
    settings,
    update,
    t,
    text,
    config.inputConfig,
    config.analogType,
    props.capture,
  ]);

  const changeSettings = (patch: Partial<InputEqSettings>) => {
    const next = { ...settings, ...patch };
    setSettings(next);
    saveInputEqSettings(browserStorage(), next);
  };

  const skip = () => {
    update({ inputLinearization: null });
    setHasDraft(false);
    onSkip();
  };

  const num = (v: number, digits: number) =>
    new Intl.NumberFormat(i18n.language, { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(v);
  const statusText = (s: ChannelEqState) => t(`wizard.oemLinearization.status.${s.status}`);

  return (
    <div className="zuno-wizard-delay" data-testid="wizard-input-eq">
      <p className="zuno-wizard-delay__hint">{t('wizard.oemLinearization.hint')}</p>
      {!running && <TestSignalFiles only={PINK_NOISE} />}
      <div className="zuno-wizard-delay__actions">
        <label>
          {t('wizard.oemLinearization.captureSeconds')}{' '}
          <select
            data-testid="wizard-input-eq-seconds"
            value={settings.captureSeconds}
            disabled={running}
            onChange={(e) =>
              changeSettings({ captureSeconds: Number(e.target.value) as InputEqSettings['captureSeconds'] })
            }
          >
            {[6, 12, 20].map((s) => (
              <option key={s} value={s}>
                {t('wizard.oemLinearization.seconds', { seconds: s })}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('wizard.oemLinearization.link')}{' '}
          <select
            data-testid="wizard-input-eq-link"
            value={settings.channelLink}
            disabled={running}
            onChange={(e) => changeSettings({ channelLink: e.target.value as ChannelLink })}
          >
            {(['auto', 'linked', 'separate'] as const).map((m) => (
              <option key={m} value={m}>
                {t(`wizard.oemLinearization.link.${m}`)}
              </option>
            ))}
          </select>
        </label>
      </div>
      <div className="zuno-wizard-delay__cards">
        {rows.map((row) => (
          <div
            key={row.channel}
            className="zuno-card zuno-wizard-delay__card"
            data-testid={`wizard-input-eq-${row.channel}`}
          >
            <strong>{labels[row.channel] || t('wizard.oemLinearization.channel', { channel: row.channel + 1 })}</strong>
            <span className="zuno-wizard-delay__status">
              {statusText(row)}
              {row.linked ? ` · ${t('wizard.oemLinearization.linked')}` : ''}
            </span>
            {row.preview && <AutoLinChart preview={row.preview} />}
            {row.beforeDb !== null && (
              <span>
                {t('wizard.oemLinearization.flatness', {
                  before: num(row.beforeDb, 1),
                  after: row.afterDb === null ? '—' : num(row.afterDb, 1),
                })}
              </span>
            )}
            {row.bands.some((b) => Math.abs(b.gain) > 0.05) && (
              <table className="zuno-wizard-eq__bands">
                <thead>
                  <tr>
                    <th>{t('wizard.oemLinearization.band.freq')}</th>
                    <th>{t('wizard.oemLinearization.band.gain')}</th>
                    <th>{t('wizard.oemLinearization.band.q')}</th>
                  </tr>
                </thead>
                <tbody>
                  {row.bands.map((b, i) => (
                    <tr key={i}>
                      <td>{num(b.freq, 0)} Hz</td>
                      <td>{num(b.gain, 1)} dB</td>
                      <td>{num(b.q, 1)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
            {row.warning && <span role="note">{text(row.warning)}</span>}
            {row.error && (
              <span className="zuno-wizard-delay__error" role="alert">
                {text(row.error)}
              </span>
            )}
          </div>
        ))}
      </div>
      {running && (
        <RunProgress
          percent={progress?.percent ?? 0}
          label={t(`wizard.oemLinearization.stage.${progress?.stage ?? 'preparing'}`, {
            pair: (progress?.pair ?? 0) + 1,
          })}
        />
      )}
      {reason && <p role="note">{reason}</p>}
      {state === 'cancelled' && <p role="status">{t('wizard.oemLinearization.cancelled')}</p>}
      {error && (
        <p className="zuno-wizard-delay__error" role="alert">
          {error}
        </p>
      )}
      {restoreError && (
        <p className="zuno-wizard-delay__error" role="alert">
          {restoreError}
        </p>
      )}
      <RunActions
        testId="wizard-input-eq"
        running={running}
        measureLabel={state === 'idle' ? t('wizard.oemLinearization.start') : t('wizard.oemLinearization.again')}
        stopLabel={t('wizard.oemLinearization.stop')}
        skipLabel={t('wizard.oemLinearization.skip')}
        measureBlocked={reason ?? (restoreError !== null ? restoreError : null)}
        skipDisabled={restoreError !== null}
        onMeasure={() => void measure()}
        onStop={() => abort.current?.abort()}
        onSkip={skip}
      />
    </div>
  );
}
