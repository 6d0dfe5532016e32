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
import { connectedChannels } from '@/devices/zuno/qz/inputTools/inputLevelCalibration';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import { TestSignalFiles } from '@/measurement/testSignals/TestSignalFiles';
import type { CaptureAudio, captureInputSpectrum } from '@/measurement';
import { HostAudioService } from '@/platform';
import { deferredRestoreText, useDeferredInputRestore } from '@/sessions';
import { getHostBridge } from '@/platform/host/current';
import { stopHostAudioMonitor } from '@/tuning';
import {
  channelsFromDraft,
  LINK_TOLERANCE_DB,
  loadInputEqSettings,
  measureInputEq,
  normalizeBands,
  pendingChannel,
  saveInputEqSettings,
  type ChannelEqState,
  type ChannelLink,
  type EqProgress,
  type EqStage,
  type EqText,
  type InputEqSettings,
  type LiveEqCurve,
} from '../inputEqRun';
import type { EqBandDraft } from '../steps';
import { InputEqBandEditor } from './InputEqBandEditor';
import { InputEqGraph } from './InputEqGraph';
import { CloseRefusedNotice, guardedRun, RunActions, RunProgress } from './RunControls';
import type { StepProps } from './stepContext';
import { formatGrouped } from '@/ui';
import { signalTypeLabel } from '@/devices/zuno/qz/semantics/channels';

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

/** The progress texts of the stages of a run. */
const STAGE_KEYS: Record<EqStage, string> = {
  preparing: 'wizard.oemLinearization.stage.preparing',
  running: 'app.wizard.oemLinearization.stage.running',
  restoring: 'wizard.oemLinearization.stage.restoring',
};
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
  const [selected, setSelected] = useState<number | null>(null);
  const [live, setLive] = useState<LiveEqCurve | null>(null);
  // A restore that failed waits for the amplifier's next connection; the step stays locked until it lands.
  const [deferred, setDeferred] = useState(false);
  const deferredView = useDeferredInputRestore(engine as never);
  const abort = useRef<AbortController | null>(null);
  const running = state === 'running';
  const current = rows.find((r) => r.channel === selected) ?? rows[0] ?? null;
  const reason = !audio
    ? t('app.wizard.oemLinearization.noHost')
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
  useEffect(() => {
    if (!deferred || deferredView) return;
    console.info('[OEM input linearization] the deferred input restore settled; the step is unlocked');
    setDeferred(false);
    setRestoreError(null);
  }, [deferred, deferredView]);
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
      const result = await guardedRun(() =>
        measureInputEq({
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
          onLive: setLive,
          capture: props.capture,
        }),
      );
      if (result.restoreError)
        setRestoreError(t('wizard.oemLinearization.restoreError', { error: text(result.restoreError) }));
      setDeferred(result.restoreDeferred);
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
      setLive(null);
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

  /** A hand edit of one input: the other inputs keep their bands and every measured input goes into the draft. */
  const editBands = (channel: number, bands: EqBandDraft[]) => {
    const next = rows.map((r) =>
      r.channel === channel ? { ...r, bands, status: 'manual' as const, error: null, warning: null } : r,
    );
    setRows(next);
    update({
      inputLinearization: Object.fromEntries(
        next.map((r) => [r.channel, r.bands.length ? r.bands : normalizeBands([])]),
      ),
    });
    setHasDraft(true);
    setError(null);
    setState('complete');
  };

  const skip = () => {
    update({ inputLinearization: null });
    setHasDraft(false);
    onSkip();
  };

  const num = (v: number, digits: number) => formatGrouped(v, digits, i18n.language);
  const statusText = (s: ChannelEqState) => t(`wizard.oemLinearization.channelStatus.${s.status}`);
  const nameOf = (channel: number) => {
    const label = labels[channel];
    return label
      ? (signalTypeLabel(label, t) ?? label)
      : t('wizard.oemLinearization.channel', { channel: channel + 1 });
  };
  const editorBands = current?.bands.length ? current.bands : normalizeBands([]);
  // The running capture's curve of the selected input, when its pair is the one being captured.
  const liveCurve =
    live && current && (current.channel & ~1) === live.base
      ? {
          frequencies: live.spectrum.frequencies,
          levels: current.channel === live.base ? live.spectrum.left : live.spectrum.right,
        }
      : null;

  return (
    <div className="zuno-wizard-delay" data-testid="wizard-input-eq">
      <p className="zuno-wizard-delay__intro">{t('wizard.oemLinearization.intro')}</p>
      <p className="zuno-wizard-delay__intro">{t('wizard.oemLinearization.safety')}</p>
      <h4>{t('wizard.oemLinearization.signalTitle')}</h4>
      <p className="zuno-wizard-delay__hint">{t('wizard.oemLinearization.signalHint')}</p>
      {!running && <TestSignalFiles only={PINK_NOISE} />}
      <div className="zuno-wizard-delay__actions">
        <label title={t('wizard.oemLinearization.options.durationHint')}>
          {t('wizard.oemLinearization.options.duration')}{' '}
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
                {t('app.wizard.oemLinearization.seconds', { seconds: s })}
              </option>
            ))}
          </select>
        </label>
        <label title={t('wizard.oemLinearization.options.linkHint', { limit: num(LINK_TOLERANCE_DB, 1) })}>
          {t('wizard.oemLinearization.options.link')}{' '}
          <select
            data-testid="wizard-input-eq-link"
            value={settings.channelLink}
            disabled={running}
            onChange={(e) => changeSettings({ channelLink: e.target.value as ChannelLink })}
          >
            {(
              [
                ['auto', 'wizard.oemLinearization.options.linkAuto'],
                ['linked', 'wizard.oemLinearization.options.linkLinked'],
                ['separate', 'wizard.oemLinearization.options.linkSeparate'],
              ] as const
            ).map(([m, labelKey]) => (
              <option key={m} value={m}>
                {t(labelKey)}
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
            <button
              type="button"
              className="zuno-btn zuno-wizard-eq__pick"
              data-testid={`wizard-input-eq-select-${row.channel}`}
              aria-pressed={current?.channel === row.channel}
              onClick={() => setSelected(row.channel)}
            >
              {nameOf(row.channel)}
            </button>
            <span className="zuno-wizard-delay__status">
              {statusText(row)}
              {row.linked ? ` · ${t('app.wizard.oemLinearization.linked')}` : ''}
            </span>
            {row.beforeDb !== null && (
              <span>
                {t('app.wizard.oemLinearization.flatness', {
                  before: num(row.beforeDb, 1),
                  after: row.afterDb === null ? '—' : num(row.afterDb, 1),
                })}
              </span>
            )}
            {row.bands.some((b) => Math.abs(b.gain) > 0.05) && (
              <span className="zuno-wizard-eq__summary">
                {row.bands
                  .filter((b) => Math.abs(b.gain) > 0.05)
                  .map((b) => `${num(b.freq, 0)} Hz ${num(b.gain, 1)} dB`)
                  .join(' · ')}
              </span>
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
      {current && (
        <section className="zuno-wizard-eq__detail" aria-label={nameOf(current.channel)}>
          <InputEqGraph
            label={t('app.wizard.oemLinearization.graph.title', { input: nameOf(current.channel) })}
            measured={
              current.preview ? { frequencies: current.preview.frequencies, levels: current.preview.measured } : null
            }
            verification={current.verification}
            live={liveCurve}
            livePhase={live ? t(`app.wizard.oemLinearization.graph.phase.${live.phase}`) : null}
            displayOffsetDb={live?.spectrum.displayOffsetDb ?? 0}
            target={current.preview?.target ?? null}
            passband={current.passband}
            bands={editorBands}
          />
          <InputEqBandEditor
            bands={editorBands}
            autoBands={current.autoBands}
            disabled={running || deferred}
            onChange={(bands) => editBands(current.channel, bands)}
          />
        </section>
      )}
      <CloseRefusedNotice running={running} />
      {running && (
        <RunProgress
          percent={progress?.percent ?? 0}
          label={t(STAGE_KEYS[progress?.stage ?? 'preparing'], {
            pair: (progress?.pair ?? 0) + 1,
          })}
        />
      )}
      {reason && <p role="note">{reason}</p>}
      {state === 'cancelled' && <p role="status">{t('wizard.oemLinearization.stage.cancelled')}</p>}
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
      {deferred && deferredView && (
        <p role="status" data-testid="wizard-input-eq-deferred">
          {deferredRestoreText(deferredView, (k, v) => t(k, v ?? {}))}
        </p>
      )}
      <RunActions
        testId="wizard-input-eq"
        running={running}
        measureLabel={state === 'idle' ? t('wizard.oemLinearization.start') : t('wizard.oemLinearization.runAgain')}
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
