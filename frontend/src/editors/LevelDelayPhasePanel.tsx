/** Level, delay and phase of one channel, with mute and the delay set-aside toggle. */
import './editors.css';
import { Clock, Volume2, VolumeX } from 'lucide-react';
import { useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { HorizontalFader, clamp, formatCm, formatGain, formatMs, roundToStep, useLocalizeDecimals } from '@/ui';
import { RefusalNotes, type RefusalNote } from './RefusalNotes';

export type { RefusalNote };

export const DEFAULT_MAX_DELAY_SAMPLES = 1300;
export const DEFAULT_SAMPLE_RATE = 96000;

export interface LevelControl {
  value: number;
  min: number;
  max: number;
  step?: number;
  rangeLabels?: readonly [string, string];
  onChange(db: number): void;
  refusal?: RefusalNote | null;
}

export interface PhaseControl {
  supported: boolean;
  inverted: boolean;
  onChange(inverted: boolean): void;
  refusal?: RefusalNote | null;
}

export interface MuteControl {
  muted: boolean;
  onChange?(muted: boolean): void;
  refusal?: RefusalNote | null;
}

export interface DelayToggle {
  /** The delay of this channel is set aside on this page. */
  asideHere: boolean;
  /** Sets the delay aside and writes 0. */
  onSetAside(): void;
  onRestore(): void;
  /** The delay is set aside on another page: the toggle is refused and shows that page's note. */
  elsewhere?: { note: string; onRestore?(): void } | null;
  /** The delay of this channel is marked as left alone. */
  leftAloneNote?: string | null;
}

export interface DelayControl {
  samples: number;
  max?: number;
  rate?: number;
  onChange(samples: number): void;
  toggle?: DelayToggle | null;
  refusal?: RefusalNote | null;
}

export interface LevelDelayPhasePanelProps {
  level: LevelControl;
  phase?: PhaseControl | null;
  mute?: MuteControl | null;
  delay?: DelayControl | null;
  interactionLocked?: boolean;
}

/** The delay moved by 0.01 ms (0.5 ms with Shift) in samples, kept inside 0 … maximum. */
export function nudgeDelay(samples: number, dir: 1 | -1, shift: boolean, rate: number, max: number): number {
  const ms = shift ? 0.5 : 0.01;
  return clamp(Math.round(samples + (dir * ms * rate) / 1000), 0, max);
}

type Row = 'level' | 'delay';

export function LevelDelayPhasePanel({ level, phase, mute, delay, interactionLocked }: LevelDelayPhasePanelProps) {
  const local = useLocalizeDecimals();
  const { t } = useTranslation();
  const [row, setRow] = useState<Row>('level');
  const panel = useRef<HTMLDivElement>(null);
  const locked = !!interactionLocked;
  const levelStep = level.step ?? 1;
  const rate = delay?.rate ?? DEFAULT_SAMPLE_RATE;
  const maxDelay = delay?.max ?? DEFAULT_MAX_DELAY_SAMPLES;

  const moveLevel = (dir: 1 | -1, shift: boolean, from = level.value) =>
    clamp(roundToStep(from + dir * levelStep * (shift ? 6 : 1), levelStep), level.min, level.max);

  const onPanelKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (locked) return;
    if ((e.target as HTMLElement).closest('input, select, textarea')) return;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      const to: Row = e.key === 'ArrowDown' && delay ? 'delay' : 'level';
      setRow(to);
      panel.current?.querySelector<HTMLElement>(`[data-ldp-row="${to}"] [data-hfader]`)?.focus();
      e.preventDefault();
      return;
    }
    if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
    const dir = e.key === 'ArrowRight' ? 1 : -1;
    e.preventDefault();
    if (row === 'delay' && delay) {
      const next = nudgeDelay(delay.samples, dir, e.shiftKey, rate, maxDelay);
      if (next !== delay.samples) delay.onChange(next);
    } else {
      const next = moveLevel(dir, e.shiftKey);
      if (next !== level.value) level.onChange(next);
    }
  };

  const toggle = delay?.toggle;
  const refused = !!toggle?.elsewhere && !toggle.asideHere;

  return (
    <div
      ref={panel}
      className={`zuno-ldp${locked ? ' is-locked' : ''}`}
      data-fader-group=""
      tabIndex={-1}
      onKeyDown={onPanelKey}
    >
      <div className="zuno-ldp__row" data-ldp-row="level">
        <button
          type="button"
          className={`zuno-ldp__mute${mute?.muted ? ' is-muted' : ''}`}
          disabled={locked || !mute?.onChange}
          aria-pressed={mute ? mute.muted : undefined}
          title={mute?.muted ? t('param.unmute') : t('param.mute')}
          onClick={() => mute?.onChange?.(!mute.muted)}
        >
          {mute?.muted ? <VolumeX size={16} aria-hidden /> : <Volume2 size={16} aria-hidden />}
        </button>
        {level.rangeLabels && <span className="zuno-ldp__range">{level.rangeLabels[0]}</span>}
        <HorizontalFader
          value={level.value}
          min={level.min}
          max={level.max}
          step={levelStep}
          keyValue={(key, shift, v) =>
            key === 'ArrowRight' ? moveLevel(1, shift, v) : key === 'ArrowLeft' ? moveLevel(-1, shift, v) : null
          }
          disabled={locked}
          ariaLabel={t('param.level')}
          valueText={`${local(formatGain(level.value))} dB`}
          onFocus={() => setRow('level')}
          onChange={level.onChange}
        />
        {level.rangeLabels && <span className="zuno-ldp__range">{level.rangeLabels[1]}</span>}
        <span className="zuno-ldp__value">{local(formatGain(level.value))} dB</span>
        {phase && (
          <button
            type="button"
            className={`zuno-ldp__phase${phase.inverted ? ' is-inverted' : ''}`}
            disabled={locked || !phase.supported}
            title={phase.supported ? undefined : t('param.phaseUnavailable')}
            aria-pressed={phase.inverted}
            onClick={() => phase.onChange(!phase.inverted)}
          >
            {phase.inverted ? '180°' : '0°'}
          </button>
        )}
      </div>
      <RefusalNotes notes={[mute?.refusal, level.refusal, phase?.refusal]} />
      {delay && (
        <div className="zuno-ldp__row" data-ldp-row="delay">
          {toggle && (
            <button
              type="button"
              className={`zuno-ldp__clock${toggle.asideHere ? ' is-aside' : ''}`}
              disabled={locked || refused}
              title={
                refused ? toggle.elsewhere?.note : toggle.asideHere ? t('param.delayRestore') : t('param.delayZero')
              }
              aria-label={toggle.asideHere ? t('param.delayRestore') : t('param.delayZero')}
              onClick={() => (toggle.asideHere ? toggle.onRestore() : toggle.onSetAside())}
            >
              <Clock size={16} aria-hidden />
            </button>
          )}
          <HorizontalFader
            value={clamp(delay.samples, 0, maxDelay)}
            min={0}
            max={maxDelay}
            step={1}
            keyValue={(key, shift, v) =>
              key === 'ArrowRight'
                ? nudgeDelay(v, 1, shift, rate, maxDelay)
                : key === 'ArrowLeft'
                  ? nudgeDelay(v, -1, shift, rate, maxDelay)
                  : null
            }
            disabled={locked || maxDelay <= 0}
            ariaLabel={t('param.delay')}
            valueText={`${local(formatMs(delay.samples, rate))} ms`}
            onFocus={() => setRow('delay')}
            onChange={delay.onChange}
          />
          <span className="zuno-ldp__value">{local(formatCm(delay.samples, rate))} cm</span>
          <span className="zuno-ldp__value">{local(formatMs(delay.samples, rate))} ms</span>
        </div>
      )}
      {delay && <RefusalNotes notes={[delay.refusal]} />}
      {toggle?.elsewhere && !toggle.asideHere && (
        <p className="zuno-ldp__note">
          {toggle.elsewhere.note}
          {toggle.elsewhere.onRestore && (
            <button
              type="button"
              className="zuno-ldp__note-action"
              disabled={locked}
              onClick={() => toggle.elsewhere?.onRestore?.()}
            >
              {t('param.delayRestore')}
            </button>
          )}
        </p>
      )}
      {toggle?.leftAloneNote && <p className="zuno-ldp__note">{toggle.leftAloneNote}</p>}
    </div>
  );
}

export interface InputLevelDelayPhasePanelProps extends Omit<LevelDelayPhasePanelProps, 'level'> {
  level: Omit<LevelControl, 'min' | 'max' | 'rangeLabels'>;
  /** Delay and phase exist only on analog inputs. */
  analog: boolean;
}

export const INPUT_LEVEL_RANGE = { min: -60, max: 6 } as const;

/** The input variant: level −60 … +6 dB; delay and phase only for analog inputs. */
export function InputLevelDelayPhasePanel({ level, analog, phase, delay, ...rest }: InputLevelDelayPhasePanelProps) {
  return (
    <LevelDelayPhasePanel
      {...rest}
      level={{ ...level, ...INPUT_LEVEL_RANGE, rangeLabels: ['-60 dB', '+6 dB'] }}
      phase={analog ? phase : null}
      delay={analog ? delay : null}
    />
  );
}
