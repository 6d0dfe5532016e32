/** The level panel of one channel: level, RMS bar, relative rotary dial, numeric entry, mute and phase. */
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { RotaryDial } from '@/compact/controls/RotaryDial';
import { Button } from '@/compact/controls/buttons';
import type { ChannelGainModel, ChannelScope, MeterModel, PhaseModel } from '@/models';
import { useScopedModelChanges } from '@/sessions';
import type { WriteRefusals } from '@/sessions';
import { useFormatFixed } from '@/ui';
import { levelLimits } from '../logic/channels';
import { snapToStep } from '../logic/values';
import { LevelBar } from './controls';
import { NumericEntry } from './NumericEntry';

export interface LevelPanelProps {
  gain: ChannelGainModel;
  phase: PhaseModel | null;
  meters: MeterModel | null;
  scope: ChannelScope;
  title: ReactNode;
  entryTitle: string;
  nudges(step: number): number[];
  refusals: WriteRefusals;
  /** Controls disabled because the firmware lacks them. */
  lacks?: { level?: boolean; mute?: boolean; phase?: boolean };
  /** Flips the phase (the output page flips a whole delay group). */
  onPhase?(inverted: boolean): void;
  /** "−" and "+" buttons beside the dial. */
  stepButtons?: boolean;
  notes?: ReactNode;
  extraButtons?: ReactNode;
}

export function LevelPanel(props: LevelPanelProps) {
  const { gain, phase, meters, scope, refusals, lacks = {} } = props;
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  useScopedModelChanges<ChannelScope>(gain, scope);
  useScopedModelChanges<ChannelScope>(phase, scope);
  const range = levelLimits(gain.getRange(scope));
  const db = gain.getDb(scope);
  const muted = gain.getMute(scope);
  const hasPhase = !!phase?.supports(scope);
  const inverted = hasPhase && phase!.isInverted(scope);
  const setDb = (value: number) =>
    refusals.track('level', gain.setDb(scope, snapToStep(value, range.minDb, range.maxDb, range.stepDb)));
  const signed = (v: number) => `${v > 0 ? '+' : ''}${fmt(v, 1)}`;
  const failures = ['level', 'mute', 'phase']
    .map((c) =>
      refusals.textOf(
        c,
        t(c === 'level' ? 'mobile.tuning.level' : c === 'mute' ? 'mobile.common.mute' : 'mobile.tuning.phase'),
      ),
    )
    .filter((x): x is string => !!x);
  return (
    <div className="level-panel">
      <div className="panel-head">
        <span className="panel-title">{props.title}</span>
        <span className="level-value">{signed(db)} dB</span>
        {muted && (
          <span className="badge is-muted">
            {t(scope.kind === 'per-input' ? 'mobile.inputTuning.markMuted' : 'mobile.output.markMuted')}
          </span>
        )}
      </div>
      {props.notes}
      <div className="rms-row">
        <span className="rms-label">{t('mobile.tuning.rms')}</span>
        <LevelBar meters={meters} kind={scope.kind === 'per-input' ? 'input' : 'output'} channel={scope.channel} />
      </div>
      <div className="dial-row">
        {props.stepButtons && (
          <Button size="small" disabled={lacks.level || db <= range.minDb} onClick={() => setDb(db - range.stepDb)}>
            −{fmt(range.stepDb, 1)}
          </Button>
        )}
        <RotaryDial
          value={db}
          min={range.minDb}
          max={range.maxDb}
          step={range.stepDb}
          relative
          disabled={lacks.level}
          format={(v) => `${signed(v)} dB`}
          label={props.entryTitle}
          onChange={setDb}
        />
        {props.stepButtons && (
          <Button size="small" disabled={lacks.level || db >= range.maxDb} onClick={() => setDb(db + range.stepDb)}>
            +{fmt(range.stepDb, 1)}
          </Button>
        )}
      </div>
      <NumericEntry
        value={db}
        min={range.minDb}
        max={range.maxDb}
        step={range.stepDb}
        decimals={1}
        unit="dB"
        signed
        nudges={props.nudges(range.stepDb)}
        title={props.entryTitle}
        disabled={lacks.level}
        onCommit={setDb}
      />
      <div className="button-row">
        <Button
          variant={muted ? 'danger' : 'default'}
          selected={muted}
          disabled={lacks.mute}
          onClick={() => refusals.track('mute', gain.setMute(scope, !muted))}
        >
          {muted ? t('mobile.output.unmuteChannel') : t('mobile.output.muteChannel')}
        </Button>
        {hasPhase && (
          <Button
            selected={inverted}
            disabled={lacks.phase}
            onClick={() =>
              props.onPhase ? props.onPhase(!inverted) : refusals.track('phase', phase!.setInverted(scope, !inverted))
            }
          >
            {t('mobile.tuning.phase')}
          </Button>
        )}
        {props.extraButtons}
      </div>
      {failures.map((text) => (
        <p key={text} className="write-failure" role="alert">
          {text}
        </p>
      ))}
    </div>
  );
}
