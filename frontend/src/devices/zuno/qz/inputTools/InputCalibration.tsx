/**
 * The input sensitivity step (automatic two-pass calibration, manual sliders
 * or skip) and the input calibration window that the input LEVEL page opens
 * around it. The step speaks to its host through the same hooks as a setup
 * wizard step: NEXT permission, a protected NEXT action, the measurement
 * lock and the title.
 */
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { useCriticalOperationWhile } from '@/firmware';
import { inputMeasureErrorText } from '@/measurement';
import { TestSignalFiles } from '@/measurement/testSignals/TestSignalFiles';
import { muteRestoreNotice, type CalibrationNoiseHost } from '@/sessions';
import { Modal, useFormatFixed } from '@/ui';
import {
  InputLevelCalibration,
  SENSITIVITY_MAX,
  SENSITIVITY_MIN,
  allOk,
  clampPeak,
  connectedChannels,
  isLocked,
  nextAllowed,
  statusName,
  visibleAnalogInputs,
  waitingForNext,
  type CalibrationError,
  type CalibrationState,
  type CalibrationStatusName,
  type LevelVerdict,
} from './inputLevelCalibration';

type Translate = (key: string, values?: Record<string, unknown>) => string;

/** The head unit's test files for the level: the 10-minute pink noise and its 60 s loop. */
const PINK_SIGNALS = ['pink', 'pinkShort'] as const;

/** What the step needs from its host (a wizard page or the calibration window). */

/** The last key segment of each level verdict's message. */
const VERDICT_TEXTS = { CLIP: 'clipped', 'TOO HOT': 'tooHot', 'TOO LOW': 'tooLow' } as const;
export interface SensitivityStepHost {
  config: { inputConfig: { attenuations: number[] } | null };
  update(patch: { inputConfig: { attenuations: number[] } }): void;
  onSkip(): void;
  onSkipStage?(): void;
  setCanGoNext(allowed: boolean): void;
  setNextAction(action: (() => Promise<boolean> | boolean) | null): void;
  setTitle(title: readonly [string, string] | null): void;
  setMeasurementLocked(locked: boolean): void;
  setShowBack?(shown: boolean): void;
}

export interface SensitivityStepProps extends SensitivityStepHost {
  engine: DSP;
  /** The wizard's input labels (NotConnected or "—" leave an input out). */
  labels?: readonly (string | null | undefined)[];
  /** Clears the labels of inputs that carried no signal (MARK … NOT CONNECTED). */
  onMarkNotConnected?(channels: number[]): void;
  skipDescKey?: string;
  nextLabel?: string;
  /** The analog input type to measure with (1 high-level, 0 RCA). */
  analogType?: number;
  /** The host's noise play block, shown in the automatic calibration. */
  signalBlock?: ReactNode;
  /** The host's note on the speaker mute under the play block, by the calibration's state. */
  muteNote?(state: CalibrationState): ReactNode;
}

const VERDICT_KEYS: Record<LevelVerdict, string> = {
  'NO SIGNAL': 'wizard.sensitivity.level.noSignal',
  CLIP: 'wizard.sensitivity.level.clip',
  'TOO HOT': 'wizard.sensitivity.level.tooHot',
  'TOO LOW': 'wizard.sensitivity.level.tooLow',
  OK: 'wizard.sensitivity.level.ok',
};

const STATUS_KEYS: Record<CalibrationStatusName, string> = {
  restoring: 'wizard.sensitivity.status.restoring',
  preparing: 'wizard.sensitivity.status.preparing',
  pass1: 'wizard.sensitivity.status.pass1',
  adjusting: 'wizard.sensitivity.status.adjusting',
  pass2: 'wizard.sensitivity.status.pass2',
  correcting: 'wizard.sensitivity.status.correcting',
  measuring: 'app.wizard.sensitivity.status.measuring',
  awaitingNext: 'wizard.sensitivity.status.awaitingNext',
  complete: 'wizard.sensitivity.status.complete',
  idle: 'wizard.sensitivity.status.idle',
};

/** The detail of a calibration failure in the user's language. */
export function calibrationDetailText(error: CalibrationError, t: Translate): string {
  const message = error.detail ?? '';
  const slot = /expected (\d+)/.exec(message)?.[1];
  if (/Device preset changed/i.test(message)) return t('app.inputCal.detail.presetChanged', { slot: slot ?? '?' });
  if (/Active preset verification/i.test(message)) return t('app.inputCal.detail.presetCheck');
  if (/readback did not match/i.test(message)) return t('app.inputCal.detail.readback');
  if (/snapshot is unavailable/i.test(message)) return t('app.inputCal.detail.noSnapshot');
  if (error.failure) return inputMeasureErrorText(error.failure, t);
  return message;
}

/** One calibration per component, disposed (restored) on unmount. */
export function useInputLevelCalibration(engine: DSP, count: number, initial: readonly number[]) {
  const [cal] = useState(() => new InputLevelCalibration(engine, count, initial));
  useEffect(() => () => void cal.dispose(), [cal]);
  const state = useSyncExternalStore(cal.subscribe, cal.getSnapshot);
  return [cal, state] as const;
}

function LevelColumn({
  index,
  name,
  peak,
  clip,
  text,
  value,
  disabled,
  onChange,
}: {
  index: number;
  name: string;
  peak: number;
  clip: boolean;
  text: string;
  value: number;
  disabled: boolean;
  onChange(v: number): void;
}) {
  const fixed = useFormatFixed();
  return (
    <div className="zuno-inputcal__col" data-testid={`inputcal-col-${index}`}>
      <span className={`zuno-inputcal__clip${clip ? ' is-lit' : ''}`} data-testid={`inputcal-clip-${index}`} />
      <div className="zuno-inputcal__bar">
        <div style={{ height: `${((clampPeak(peak) + 60) / 60) * 100}%` }} />
      </div>
      <strong>{name}</strong>
      <span data-testid={`inputcal-status-${index}`}>{text}</span>
      <span data-testid={`inputcal-value-${index}`}>
        {value > 0 ? '+' : ''}
        {fixed(value, 0)} dB
      </span>
      <input
        type="range"
        min={SENSITIVITY_MIN}
        max={SENSITIVITY_MAX}
        step={1}
        value={value}
        disabled={disabled}
        aria-label={name}
        data-testid={`inputcal-slider-${index}`}
        onChange={(e) => onChange(Number(e.target.value))}
      />
    </div>
  );
}

type View = 'choose' | 'calibration' | 'manual';

/** The second part of the step's title for each view. */
const VIEW_TITLE_KEYS: Record<View, string> = {
  choose: 'wizard.sensitivity.titleSetup',
  calibration: 'wizard.sensitivity.titleLevel',
  manual: 'wizard.sensitivity.titleManual',
};

/** The input sensitivity step: choose, automatic calibration or manual. */
export function SensitivityStep(props: SensitivityStepProps) {
  const { t } = useTranslation();
  const { engine } = props;
  const count = useMemo(() => visibleAnalogInputs(engine), [engine]);
  const initial = useMemo(
    () =>
      props.config.inputConfig?.attenuations ??
      engine
        .getState()
        .inputChannels.slice(0, count)
        .map((c) => c.sensitivity),
    // The step starts from the values it was opened with.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [engine, count],
  );
  const [view, setView] = useState<View>('choose');
  const [cal, state] = useInputLevelCalibration(engine, count, initial);
  const channels = useMemo(() => connectedChannels(count, props.labels), [count, props.labels]);
  const names = (i: number) => {
    const label = engine.getInputChannel(i)?.label;
    return label && label.trim() ? label : `CH ${i + 1}`;
  };

  // Host hooks: title, NEXT, lock.
  const { setTitle, setCanGoNext, setNextAction, setMeasurementLocked, update, setShowBack } = props;
  useEffect(() => {
    setTitle([t('wizard.sensitivity.titleFirst'), t(VIEW_TITLE_KEYS[view])]);
    setShowBack?.(true);
  }, [view, t, setTitle, setShowBack]);
  useEffect(() => {
    if (view === 'choose') setCanGoNext(false);
    else if (view === 'manual') setCanGoNext(true);
    else setCanGoNext(nextAllowed(state, channels));
    setMeasurementLocked(view === 'calibration' && isLocked(state));
  }, [view, state, channels, setCanGoNext, setMeasurementLocked]);
  const waiting = view === 'calibration' && waitingForNext(state);
  // Closing the window would disconnect the amplifier in its calibration state: refused until restored.
  const closeRefused = useCriticalOperationWhile(
    view === 'calibration' && isLocked(state),
    t('app.wizard.measurement.closeRefused'),
  );
  useEffect(() => {
    setNextAction(waiting ? () => cal.restoreBeforeNext(channels) : null);
  }, [waiting, cal, channels, setNextAction]);
  const values = state.levels.map((l) => l.attenuation);
  const valuesKey = values.join(',');
  useEffect(() => {
    update({ inputConfig: { attenuations: valuesKey.split(',').map(Number) } });
  }, [valuesKey, update]);

  // Manual: live meters while shown.
  const [manualValues, setManualValues] = useState<number[]>(() => [...initial]);
  const meters = useSyncExternalStore(
    useCallback((l: () => void) => engine.on('inputMeters', () => l()), [engine]),
    () => engine.getState().inputMeters,
  );
  useEffect(() => {
    if (view !== 'manual') return;
    engine.enableInputRMS();
    return () => engine.disableInputRMS();
  }, [view, engine]);
  useEffect(() => {
    if (view === 'manual') update({ inputConfig: { attenuations: manualValues } });
  }, [view, manualValues, update]);

  if (view === 'choose') {
    const skip = () => (props.onSkipStage ?? props.onSkip)();
    return (
      <div className="zuno-inputcal zuno-inputcal--choose" data-testid="inputcal-choose">
        {(
          [
            ['calibration', 'automatic', () => setView('calibration')],
            ['manual', 'manual', () => setView('manual')],
            ['skip', 'skip', skip],
          ] as const
        ).map(([id, key, go]) => (
          <button key={id} type="button" className="zuno-card" data-testid={`inputcal-choose-${id}`} onClick={go}>
            <strong>{t(`wizard.sensitivity.${key}`)}</strong>
            <span>
              {key === 'skip'
                ? t(props.skipDescKey ?? 'wizard.sensitivity.skipDesc')
                : t(`wizard.sensitivity.${key}Desc`)}
            </span>
          </button>
        ))}
      </div>
    );
  }

  if (view === 'manual') {
    return (
      <div className="zuno-inputcal" data-testid="inputcal-manual">
        <p>{t('wizard.sensitivity.manualInfo')}</p>
        <div className="zuno-inputcal__cols">
          {Array.from({ length: count }, (_, i) => (
            <LevelColumn
              key={i}
              index={i}
              name={names(i)}
              peak={meters[i] ?? -60}
              clip={(meters[i] ?? -60) > -1.61}
              text=""
              value={manualValues[i] ?? 0}
              disabled={false}
              onChange={(v) => setManualValues((old) => old.map((x, k) => (k === i ? v : x)))}
            />
          ))}
        </div>
      </div>
    );
  }

  const running = state.running || state.preparing;
  const measured = (i: number) => channels.includes(i);
  const next = { next: props.nextLabel ?? t('app.wizard.sensitivity.nextLabel') };
  const statusText = (s: CalibrationState) => {
    const ok = allOk(s, channels);
    if (waitingForNext(s) && !ok)
      return t(
        `wizard.sensitivity.status.${s.testDone ? 'awaitingNextInvalid' : s.retryReady ? 'retryHeld' : 'stoppedHeld'}`,
        next,
      );
    const name = statusName(s);
    if (name === 'complete' && !ok) return t('wizard.sensitivity.status.incomplete');
    return t(STATUS_KEYS[name], next);
  };
  const columnText = (i: number) => {
    const status = state.levels[i]?.status;
    if (status) return t(VERDICT_KEYS[status]);
    if (state.running && measured(i) && state.phase) return t(STATUS_KEYS[statusName(state)]);
    return measured(i) ? '' : t('app.wizard.sensitivity.notMeasured');
  };
  const after = state.testDone ? channels.map((i) => ({ i, s: state.levels[i]?.status })) : [];
  const silent = after.filter((c) => c.s === 'NO SIGNAL').map((c) => c.i);
  const list = (ids: number[]) => ids.map(names).join(', ');
  const by = (s: LevelVerdict) => after.filter((c) => c.s === s).map((c) => c.i);
  const messages: string[] = [];
  // Plural texts by count (the _one and _other forms of each verdict's key).
  const verdict = (s: 'CLIP' | 'TOO HOT' | 'TOO LOW', values: Record<string, unknown> = {}) =>
    messages.push(
      t(`wizard.sensitivity.${VERDICT_TEXTS[s]}`, { channels: list(by(s)), count: by(s).length, ...values }),
    );
  if (by('CLIP').length) verdict('CLIP', { limit: SENSITIVITY_MIN });
  if (after.length && silent.length === after.length) messages.push(t('wizard.sensitivity.allSilent'));
  if (by('TOO HOT').length) verdict('TOO HOT');
  if (by('TOO LOW').length) verdict('TOO LOW');
  if (allOk(state, channels) && state.inputStateRestored) messages.push(t('wizard.sensitivity.done'));

  return (
    <div className="zuno-inputcal" data-testid="inputcal-calibration">
      {props.signalBlock}
      {props.muteNote?.(state)}
      <TestSignalFiles only={PINK_SIGNALS} />
      <p>{t('wizard.sensitivity.autoInfo')}</p>
      <div className="zuno-inputcal__cols">
        {Array.from({ length: count }, (_, i) => {
          const level = state.levels[i];
          const live = state.running ? state.liveAttenuations?.[i] : undefined;
          return (
            <LevelColumn
              key={i}
              index={i}
              name={names(i)}
              peak={level.peak}
              clip={(state.running && level.peak > -1.61) || level.status === 'CLIP'}
              text={columnText(i)}
              value={live ?? level.attenuation}
              disabled={running || state.restoring || !measured(i) || !level.status}
              onChange={(v) => cal.setAttenuation(i, v)}
            />
          );
        })}
      </div>
      <p role="status" data-testid="inputcal-status">
        {statusText(state)}
      </p>
      {closeRefused && (
        <p className="zuno-notice" role="alert" data-testid="inputcal-close-refused">
          {t('app.wizard.measurement.closeRefused')}
        </p>
      )}
      {messages.map((m) => (
        <p key={m} className="zuno-notice" data-testid="inputcal-message">
          {m}
        </p>
      ))}
      {silent.length > 0 && silent.length < after.length && (
        <p className="zuno-notice" data-testid="inputcal-message">
          {t('wizard.sensitivity.noSignal', { channels: list(silent) })}{' '}
          {props.onMarkNotConnected && (
            <button type="button" className="zuno-btn" onClick={() => props.onMarkNotConnected?.(silent)}>
              {t('wizard.sensitivity.markNotConnected', { channels: list(silent) })}
            </button>
          )}
        </p>
      )}
      {state.error && (
        <div className="zuno-notice zuno-failure" role="alert" data-testid="inputcal-error">
          {t('app.wizard.sensitivity.error')} {t(`wizard.sensitivity.error.${state.error.code}`, next)}{' '}
          {calibrationDetailText(state.error, t)}
        </div>
      )}
      <button
        type="button"
        className="zuno-btn zuno-btn--primary"
        data-testid="inputcal-run"
        disabled={state.restoring}
        onClick={() =>
          running ? cal.stop() : void cal.start({ connectedChannels: channels, analogType: props.analogType })
        }
      >
        {running
          ? t('wizard.sensitivity.stop')
          : state.testDone
            ? t('wizard.sensitivity.restart')
            : t('wizard.sensitivity.start')}
      </button>
    </div>
  );
}

/** The calibration window of the input LEVEL page: the sensitivity step with NEXT as APPLY. */
export function InputCalibrationDialog({
  engine,
  sourceLabel,
  note,
  signal,
  onClose,
}: {
  engine: DSP;
  sourceLabel?: string;
  /** A note of the host shown above the step (what the host cannot offer). */
  note?: string;
  /** The host's noise play block for the automatic calibration. */
  signal?: (host: CalibrationNoiseHost) => ReactNode;
  onClose(): void;
}) {
  const { t } = useTranslation();
  const mutedAtOpen = useRef(engine.getState().generalMuting);
  const [inputConfig, setInputConfig] = useState<{ attenuations: number[] } | null>(null);
  const [canNext, setCanNext] = useState(false);
  const [locked, setLocked] = useState(false);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const nextAction = useRef<(() => Promise<boolean> | boolean) | null>(null);
  const closing = useRef(false);
  // The noise: it mutes the speakers first; the mute goes back when it stops unless a calibration holds it.
  const calibrated = useRef(false);
  const noiseStop = useRef<(() => Promise<void>) | null>(null);
  // Whether the noise keeps the speakers muted now (the note under the play block says so).
  const [noiseHolds, setNoiseHolds] = useState(false);
  const noiseHost = useMemo<CalibrationNoiseHost>(
    () => ({
      mode: 'automatic',
      async muteSpeakers() {
        await engine.setGeneralMutingAsync(true);
        setNoiseHolds(true);
      },
      async releaseSpeakers() {
        setNoiseHolds(false);
        if (calibrated.current || closing.current) return;
        if (engine.getState().generalMuting !== mutedAtOpen.current)
          await engine.setGeneralMutingAsync(mutedAtOpen.current);
      },
      setStopper(stop) {
        noiseStop.current = stop;
      },
      // The analog inputs the calibration measures carry the noise.
      quietInputs: () => connectedChannels(visibleAnalogInputs(engine)),
    }),
    [engine],
  );
  const muteNote = (state: CalibrationState) => {
    if (busy || state.running || state.preparing || state.restoring) return null;
    const key =
      calibrated.current || state.measurementActive
        ? 'mobile.inputCal.speakersMuted'
        : noiseHolds
          ? 'mobile.inputCal.speakersMutedNoise'
          : null;
    return (
      key && (
        <p className="zuno-inputcal__note" data-testid="inputcal-mute-note">
          {t(key)}
        </p>
      )
    );
  };
  useEffect(() => {
    if (locked) calibrated.current = true;
  }, [locked]);

  const restoreMuteAndClose = useCallback(async () => {
    if (closing.current) return;
    closing.current = true;
    try {
      await noiseStop.current?.();
      if (engine.getState().generalMuting !== mutedAtOpen.current)
        await engine.setGeneralMutingAsync(mutedAtOpen.current);
      onClose();
    } catch (error) {
      closing.current = false;
      setNotice(t('wizard.shell.restoreMuteFailed', { error: error instanceof Error ? error.message : String(error) }));
    }
  }, [engine, onClose, t]);

  // Left without CANCEL or APPLY (the page went away): the noise stops and the mute from before goes
  // back all the same; when it cannot, the session's notices say so, since this window is gone.
  useEffect(() => {
    // A remount (as the development build rehearses) opens the window again.
    closing.current = false;
    const mutedBefore = mutedAtOpen.current;
    return () => {
      if (closing.current) return;
      closing.current = true;
      void (async () => {
        await noiseStop.current?.();
        if (engine.getState().generalMuting !== mutedBefore) await engine.setGeneralMutingAsync(mutedBefore);
      })().catch((error: unknown) =>
        muteRestoreNotice.set({ error: error instanceof Error ? error.message : String(error) }),
      );
    };
  }, [engine]);

  const cancel = () => {
    if (busy) return;
    if (locked) {
      setNotice(t('wizard.calibrationModal.closeLocked'));
      return;
    }
    void restoreMuteAndClose();
  };

  const apply = async () => {
    if (!canNext || busy) return;
    setBusy(true);
    setNotice(null);
    try {
      const action = nextAction.current;
      if (action && !(await action())) return;
      const values = engine.getState().inputChannels.map((c) => c.sensitivity);
      (inputConfig?.attenuations ?? []).forEach((v, i) => (values[i] = v));
      await engine.setInputSensitivities(values);
      await engine.hwFlush();
      await restoreMuteAndClose();
    } catch (error) {
      setNotice(
        t('wizard.calibrationModal.applyFailed', { error: error instanceof Error ? error.message : String(error) }),
      );
    } finally {
      setBusy(false);
    }
  };

  const noop = useCallback(() => undefined, []);
  const update = useCallback((patch: { inputConfig: { attenuations: number[] } }) => {
    setInputConfig(patch.inputConfig);
  }, []);
  const setNext = useCallback((a: (() => Promise<boolean> | boolean) | null) => {
    nextAction.current = a;
  }, []);

  return (
    <Modal
      kicker={t('app.wizard.calibrationModal.header')}
      title={t('app.wizard.calibrationModal.kicker')}
      closeLabel={t('button.close')}
      onClose={cancel}
      className="zuno-inputcal-modal"
      footer={
        <>
          <button type="button" className="zuno-btn" data-testid="inputcal-cancel" onClick={cancel} disabled={busy}>
            {t('button.cancel')}
          </button>
          <button
            type="button"
            className="zuno-btn zuno-btn--primary"
            data-testid="inputcal-apply"
            disabled={!canNext || busy}
            onClick={() => void apply()}
          >
            {t('app.wizard.calibrationModal.apply')}
          </button>
        </>
      }
    >
      <div data-testid="inputcal-dialog" title={t('app.wizard.calibrationModal.title')}>
        {sourceLabel && <p className="zuno-inputcal__source">{sourceLabel}</p>}
        {note && <p className="zuno-inputcal__note">{note}</p>}
        <SensitivityStep
          engine={engine}
          config={{ inputConfig }}
          update={update}
          onSkip={cancel}
          setCanGoNext={setCanNext}
          setNextAction={setNext}
          setTitle={noop}
          setMeasurementLocked={setLocked}
          skipDescKey="wizard.calibrationModal.skipDesc"
          nextLabel={t('app.wizard.calibrationModal.apply')}
          signalBlock={signal?.(noiseHost)}
          muteNote={signal ? muteNote : undefined}
        />
        {notice && (
          <div className="zuno-notice zuno-failure" role="alert" data-testid="inputcal-notice">
            {notice}
          </div>
        )}
      </div>
    </Modal>
  );
}
