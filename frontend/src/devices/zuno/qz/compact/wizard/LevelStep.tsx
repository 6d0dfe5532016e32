/**
 * The compact wizard's LEVELS step: AUTOMATIC runs the input level
 * calibration on every assigned input, MANUAL sets each input's level with a
 * slider beside its live meter, SKIP keeps the levels the amplifier has.
 */
import { useEffect, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, NoisePlayBlock, Section, type LoopHandle } from '@/compact';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import {
  allOk,
  statusName,
  type CalibrationState,
  type InputLevelCalibration,
} from '@/devices/zuno/qz/inputTools/inputLevelCalibration';
import type { CalibrationNoiseHost } from '@/sessions';
import { useFormatFixed } from '@/ui';
import { markNotConnected, type SensitivityMode } from './draft';
import type { StepViewProps } from './SetupSteps';

export const LEVEL_MIN = -12;
export const LEVEL_MAX = 12;
export const CLIP_DB = -1.61;

/** The assigned analog inputs the level step shows (connected = carrying a label). */
export const levelInputs = (props: Pick<StepViewProps, 'draft' | 'ctx'>): number[] =>
  (props.draft.inputLabels ?? []).flatMap((l, i) => (l && i < props.ctx.analogCount ? [i] : []));

/** The calibration holds the inputs idle and not every connected input is OK. */
export const heldNotOk = (s: CalibrationState, channels: readonly number[]) =>
  s.measurementActive && !(s.running || s.preparing || s.restoring) && !allOk(s, channels);

function Meter({ db }: { db: number }) {
  const value = Math.min(0, Math.max(-60, Number.isFinite(db) ? db : -60));
  return (
    <div className={`wiz-meter${value > CLIP_DB ? ' is-clip' : ''}`} aria-hidden="true">
      <div className="wiz-meter-fill" style={{ width: `${((value + 60) / 60) * 100}%` }} />
      <div className="wiz-meter-clip" style={{ left: `${((CLIP_DB + 60) / 60) * 100}%` }} />
    </div>
  );
}

export interface LevelStepProps extends StepViewProps {
  engine: DSP;
  calibration: InputLevelCalibration;
  calState: CalibrationState;
  inputName(i: number): string;
  /** The page's pink-noise loop and what it offers the play block. */
  noise: LoopHandle | null;
  loopHost: CalibrationNoiseHost;
}

export function LevelStep({
  draft,
  ctx,
  change,
  engine,
  calibration,
  calState,
  inputName,
  noise,
  loopHost,
}: LevelStepProps) {
  const { t } = useTranslation();
  const format = useFormatFixed();
  const channels = levelInputs({ draft, ctx });
  const hidden = Math.max(0, ctx.analogCount - channels.length);
  const mode = draft.sensitivityMode;
  const busy = calState.running || calState.preparing || calState.restoring;
  const meters = useSyncExternalStore(
    (l) => engine.on('inputMeters', () => l()),
    () => engine.getState().inputMeters,
  );
  useEffect(() => {
    if (mode !== 'manual') return undefined;
    engine.enableInputRMS();
    return () => engine.disableInputRMS();
  }, [engine, mode]);
  // During AUTOMATIC the draft's levels follow the calibration's results.
  const results = calState.levels.map((l) => l.attenuation).join(',');
  useEffect(() => {
    if (mode !== 'automatic') return;
    const values = results.split(',').map(Number);
    change((d) => ({ ...d, attenuations: d.attenuations.map((a, i) => (i < values.length ? values[i] : a)) }));
  }, [mode, results, change]);

  const choose = (next: SensitivityMode) => {
    if (busy || next === mode) return;
    calibration.invalidate();
    if (next === 'automatic') channels.forEach((i) => calibration.setAttenuation(i, draft.attenuations[i] ?? 0));
    change((d) => ({ ...d, sensitivityMode: next }));
  };
  const signed = (v: number) => `${v > 0 ? '+' : ''}${format(v, 0)} dB`;
  const names = (list: number[]) => list.map(inputName).join(', ');

  const outcome = () => {
    if (!calState.testDone) return null;
    const by = (status: string) => channels.filter((i) => calState.levels[i]?.status === status);
    const clipped = by('CLIP');
    const silent = by('NO SIGNAL');
    const hot = by('TOO HOT');
    const low = by('TOO LOW');
    const lines: React.ReactNode[] = [];
    if (clipped.length) lines.push(t('mobile.wizard.calibrationClip', { channels: names(clipped), min: LEVEL_MIN }));
    if (silent.length && silent.length === channels.length)
      lines.push(t('mobile.wizard.calibrationAllSilent', { channels: names(silent) }));
    else if (silent.length)
      lines.push(
        <>
          {t('mobile.wizard.calibrationNoSignal', { channels: names(silent) })}{' '}
          <Button size="small" onClick={() => change((d) => markNotConnected(d, silent))}>
            {t('mobile.wizard.markNotConnected', { channels: names(silent) })}
          </Button>
        </>,
      );
    if (hot.length) lines.push(t('mobile.wizard.calibrationTooHot', { channels: names(hot) }));
    if (low.length) lines.push(t('mobile.wizard.calibrationTooLow', { channels: names(low) }));
    if (!lines.length && calState.inputStateRestored) lines.push(t('mobile.wizard.calibrationDone'));
    return lines.map((line, n) => (
      <p key={n} className="note" role="status">
        {line}
      </p>
    ));
  };
  const status = () => {
    const held = heldNotOk(calState, channels);
    if (held)
      return {
        key: calState.testDone ? 'failedHeld' : calState.retryReady ? 'retryHeld' : 'stoppedHeld',
        danger: true,
      };
    const word = statusName(calState);
    return { key: word === 'complete' && !allOk(calState, channels) ? 'incomplete' : word, danger: false };
  };
  const s = status();

  return (
    <>
      <Section title={t('mobile.wizard.inputSensitivity')}>
        <div className="wiz-chips" role="group">
          {(['automatic', 'manual', 'skip'] as const).map((m) => (
            <Button key={m} size="small" selected={mode === m} disabled={busy} onClick={() => choose(m)}>
              {t(`mobile.wizard.${m}`)}
            </Button>
          ))}
        </div>
        {hidden > 0 && mode !== 'skip' && <p className="note">{t('mobile.wizard.levelHidden', { count: hidden })}</p>}
        {mode === 'automatic' && <p className="note">{t('mobile.wizard.automaticHint')}</p>}
        {mode === 'manual' && <p className="note">{t('mobile.wizard.manualHint')}</p>}
        {mode === 'skip' && <p className="note">{t('mobile.wizard.skipHint')}</p>}
      </Section>
      {(mode === 'automatic' || mode === 'manual') && (
        <Section>
          <NoisePlayBlock host={loopHost} loop={noise} />
        </Section>
      )}
      {mode === 'manual' && (
        <Section>
          {channels.map((i) => (
            <div key={i} className="wiz-level-row" data-input={i}>
              <span className="wiz-level-name">{inputName(i)}</span>
              <input
                type="range"
                min={LEVEL_MIN}
                max={LEVEL_MAX}
                step={1}
                value={draft.attenuations[i] ?? 0}
                aria-label={t('app.mobile.wizard.levelOf', { input: inputName(i) })}
                onChange={(e) => {
                  const v = Number(e.target.value);
                  change((d) => ({ ...d, attenuations: d.attenuations.map((a, k) => (k === i ? v : a)) }));
                }}
              />
              <span className="wiz-level-value">{signed(draft.attenuations[i] ?? 0)}</span>
              <Meter db={meters[i] ?? -60} />
            </div>
          ))}
        </Section>
      )}
      {mode === 'automatic' && (
        <Section title={t('mobile.wizard.calibrationTitle', { count: channels.length })}>
          {channels.length === 0 && <p className="note">{t('mobile.wizard.noAnalogInputs')}</p>}
          {calState.error && (
            <p className="write-failure" role="alert">
              {t(`mobile.wizard.calibrationError.${calState.error.code}`, { detail: calState.error.detail ?? '' })}
            </p>
          )}
          <p className={`note${s.danger ? ' is-warn' : ''}`} data-testid="calibration-status">
            {t(`mobile.wizard.calibrationStatus.${s.key}`)}
          </p>
          {channels.map((i) => {
            const level = calState.levels[i];
            const live = calState.phase === 'ADJUSTING' ? calState.liveAttenuations?.[i] : undefined;
            const value = live ?? level?.attenuation ?? 0;
            const word = level?.status ?? (calState.running ? calState.phase : null);
            const tone =
              level?.status === 'OK' ? ' is-ok' : level?.status && level.status !== 'NO SIGNAL' ? ' is-bad' : '';
            return (
              <div key={i} className="wiz-level-row" data-input={i}>
                <span className="wiz-level-name">{inputName(i)}</span>
                <span className={`wiz-level-word${tone}`}>{word ?? ''}</span>
                <span className={`wiz-level-value${tone}`}>{signed(value)}</span>
                {(calState.running || calState.testDone) && <Meter db={level?.peak ?? -60} />}
                <input
                  type="range"
                  min={LEVEL_MIN}
                  max={LEVEL_MAX}
                  step={1}
                  value={value}
                  disabled={busy}
                  aria-label={t('app.mobile.wizard.levelOf', { input: inputName(i) })}
                  onChange={(e) => calibration.setAttenuation(i, Number(e.target.value))}
                />
              </div>
            );
          })}
          {outcome()}
          <div className="button-row">
            {calState.running || calState.preparing ? (
              <Button variant="danger" onClick={() => calibration.stop()}>
                {t('mobile.wizard.calibrationStop')}
              </Button>
            ) : (
              <Button
                variant="primary"
                disabled={
                  calState.restoring || channels.length === 0 || (calState.measurementActive && !calState.retryReady)
                }
                onClick={() =>
                  void calibration.start({
                    connectedChannels: channels,
                    analogType: draft.analogType === 'rca' ? 0 : 1,
                  })
                }
              >
                {t(calState.testDone ? 'mobile.wizard.calibrationRestart' : 'mobile.wizard.calibrationStart')}
              </Button>
            )}
          </div>
          {calState.measurementActive && !calState.retryReady && !busy && (
            <p className="note">{t('mobile.wizard.calibrationStartLocked')}</p>
          )}
        </Section>
      )}
    </>
  );
}
