/**
 * The phase calc mode of the phase tools: runs the stage's pipeline block
 * (the "phase" block unless the stage has its own) on the shown sweeps and
 * lists the delay and polarity it solves for every channel.
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import { createBlockContext, type BlockIssue, type Speaker } from '@/measurement';
import type { MeasurementRecord } from '@/measurement';
import { TUNING_BLOCKS } from '../pipelineBlocks';
import type { CurrentSpeaker } from './manualAlign';
import { isPhaseCapable } from './records';
import { formatFixed } from '@/ui';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

export interface PhaseCalcPanelProps {
  records: readonly MeasurementRecord[];
  plotted: readonly string[];
  speakers: readonly CurrentSpeaker[] | null;
  stageId?: string;
  config?: Obj;
}

/** The block of a stage (the "phase" block when the stage has none) and its input from the workspace. */
export function phaseCalcBlock(stageId: string | undefined) {
  return TUNING_BLOCKS.find((b) => b.id === stageId && b.solve) ?? TUNING_BLOCKS.find((b) => b.id === 'phase')!;
}

export function phaseCalcInput(
  records: readonly MeasurementRecord[],
  speakers: readonly CurrentSpeaker[],
  config: Obj = {},
): Obj {
  const guidance = isObj(config.transitionGuidance) ? config.transitionGuidance : {};
  return {
    records,
    measurements: records,
    speakers,
    xoPlan: { transitionGuidance: guidance },
    settings: config,
    guidance,
  };
}

export function PhaseCalcPanel({ records, plotted, speakers, stageId, config = {} }: PhaseCalcPanelProps) {
  const { t, i18n } = useTranslation();
  const [result, setResult] = useState<{ channels: Obj[] } | { error: string } | null>(null);
  const shown = records.filter((r) => plotted.includes(r.id) && isPhaseCapable(r));
  const block = phaseCalcBlock(stageId);
  const list: Speaker[] = (speakers ?? []).map((s) => ({ ...s }));
  const context = createBlockContext({ mode: 'workspace', speakers: list });
  const input = phaseCalcInput(shown, speakers ?? [], config);
  const issues: BlockIssue[] = block.validate(input, context);
  const num = (v: number) => formatFixed(v, 2, i18n.language);

  const solve = () => {
    try {
      const timing = block.solve!(input, context);
      const channels = isObj(timing) && timing.ok !== false && Array.isArray(timing.channels) ? timing.channels : null;
      const reason = isObj(timing) && typeof timing.reason === 'string' ? ` (${timing.reason})` : '';
      setResult(
        channels ? { channels: channels as Obj[] } : { error: t('rtaWorkspace.phaseCalc.noSolution') + reason },
      );
    } catch (e) {
      setResult({ error: describeError(e) });
    }
  };
  const labelOf = (ch: number) => speakers?.find((s) => s.channelIndex === ch)?.label || `OUT ${ch + 1}`;

  return (
    <div className="phase-tools__calc" data-testid="phase-calc">
      {issues.length > 0 && (
        <p className="phase-tools__warning" data-testid="phase-calc-issues">
          {issues.map((i) => t(`rtaWorkspace.phaseCalc.issue.${i.code}`, { defaultValue: i.message })).join(' · ')}
        </p>
      )}
      <button type="button" disabled={issues.length > 0} data-testid="phase-calc-solve" onClick={solve}>
        {t('rtaWorkspace.phaseCalc.solve')}
      </button>
      {result && 'error' in result && (
        <p className="phase-tools__error" role="alert" data-testid="phase-calc-error">
          {result.error}
        </p>
      )}
      {result && 'channels' in result && (
        <ul className="phase-tools__calc-list" data-testid="phase-calc-result">
          {result.channels.map((c) => (
            <li key={String(c.channelIndex)}>
              {labelOf(Number(c.channelIndex))}: {num(Number(c.delayMs))} ms
              {c.polarityInverted === true || c.inverted === true ? ` · ${t('rtaWorkspace.phase.inverted')}` : ''}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
