/**
 * The block host: the panel of a recipe stage with its help button, as the
 * hub's guided run and the workspace show it. Panels the owner draws itself
 * (speaker choice, target, microphone check, capture sequence, EQ and
 * crossover plan) come in through `render`; the others are drawn here.
 */
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { HelpButton } from '@/measurement/blockHelp';
import { ImpulseEditor, sourceNodesOf, stagePanelOf, type ImpulseItem, type StagePanel } from '@/measurement';
import { analyzeImpulseTiming } from '@/tuning';
import type {
  RecipeGraph,
  ListenSpeaker,
  MeasurementDevicePort,
  MeasurementRecord,
  WorkspaceStore,
} from '@/measurement';
import { WorkspaceTuningTools } from '../workspace/WorkspaceTuningTools';
import {
  ListenPanel,
  MatchLrPanel,
  StereoCheckPanel,
  MeasurementSourcePanel,
  PolarityCheckPanel,
  PresetFinishPanel,
} from './StagePanels';
import type { LrMatchReview } from './lrMatchView';

export interface StageHostContext {
  store: WorkspaceStore;
  records: readonly MeasurementRecord[];
  connected: boolean;
  device: MeasurementDevicePort | null;
  speakers: readonly ListenSpeaker[];
  /** The stage's settings (the recipe node's config). */
  settings?: Record<string, unknown>;
  graph?: RecipeGraph | null;
  nodeId?: string | null;
  /** The run's polarity check and preset stash, where a run is shown. */
  polarityCheck?: { plan: unknown; result: unknown } | null;
  presetStash?: Record<string, unknown> | null;
  bandBudget?: { eqSolveMaxBands: number; lrMatchReserveBands: number };
  /** The figures of the run's L/R preview, where a run has one. */
  lrReview?: LrMatchReview | null;
  onContinue(): void;
  onPresetFinish?: (action: 'save' | 'restore') => Promise<void>;
  onWriteDelay?: (item: ImpulseItem, delayMs: number) => Promise<void>;
  /** Panels the owner draws itself. */
  render?: Partial<Record<StagePanel, () => ReactNode>>;
}

export interface StageBlockHostProps {
  stageId: string;
  mode: 'hub' | 'workspace';
  context: StageHostContext;
}

/** The newest record with an impulse per output, in output order. */
export function latestImpulsePerOutput(records: readonly MeasurementRecord[]): MeasurementRecord[] {
  const byOutput = new Map<number, MeasurementRecord>();
  for (const r of records)
    if (r.kind === 'sweep' && Array.isArray(r.impulse) && r.impulse.length > 1) byOutput.set(r.channelIndex, r);
  return [...byOutput.entries()].sort((a, b) => a[0] - b[0]).map(([, r]) => r);
}

function Panel({ panel, stageId, context }: { panel: StagePanel | null; stageId: string; context: StageHostContext }) {
  const { t } = useTranslation();
  const own = panel ? context.render?.[panel] : undefined;
  if (own) return <>{own()}</>;
  switch (panel) {
    case 'impulse':
      return (
        <ImpulseEditor
          records={latestImpulsePerOutput(context.records)}
          connected={context.connected}
          onWriteDelay={context.onWriteDelay}
          analyse={analyzeImpulseTiming}
        />
      );
    case 'listen':
      return (
        <ListenPanel
          settings={context.settings ?? {}}
          speakers={context.speakers}
          device={context.connected ? context.device : null}
          onContinue={context.onContinue}
        />
      );
    case 'match-lr':
      return (
        <>
          <MatchLrPanel
            budget={context.bandBudget ?? { eqSolveMaxBands: 20, lrMatchReserveBands: 10 }}
            review={context.lrReview ?? null}
          />
          {context.lrReview?.stereo && <StereoCheckPanel stereo={context.lrReview.stereo} />}
        </>
      );
    case 'polarity-check':
      return <PolarityCheckPanel plan={context.polarityCheck?.plan} result={context.polarityCheck?.result} />;
    case 'preset-finish':
      return <PresetFinishPanel stash={context.presetStash ?? null} onAction={context.onPresetFinish} />;
    case 'use-measurement':
    case 'average-measurement':
      return (
        <MeasurementSourcePanel
          mode={panel === 'use-measurement' ? 'use' : 'average'}
          nodeId={context.nodeId ?? null}
          sourceNodes={context.nodeId ? sourceNodesOf(context.graph ?? null, context.nodeId) : []}
          store={context.store}
          records={context.records}
        />
      );
    case 'phase-tools':
      return <WorkspaceTuningTools store={context.store} stageId={stageId} onContinue={context.onContinue} />;
    default:
      return (
        <p className="zuno-hub-muted" data-testid="stage-no-panel">
          {t('app.rtaSuite.pipeline.panel.noPanel', { stage: stageId })}
        </p>
      );
  }
}

export function StageBlockHost({ stageId, mode, context }: StageBlockHostProps) {
  const { t } = useTranslation();
  const panel = stagePanelOf(stageId);
  return (
    <div className={`zuno-stage-host is-${mode}`} data-testid={`stage-host-${stageId}`} data-panel={panel ?? 'none'}>
      <div className="zuno-stage-host__head">
        <span className="zuno-hub-eyebrow">{t(`rtaSuite.pipeline.stage.${stageId}`, { defaultValue: stageId })}</span>
        <HelpButton stageId={stageId} />
        <HelpButton catalog testId="pipeline-help-catalog" />
      </div>
      <Panel panel={panel} stageId={stageId} context={context} />
    </div>
  );
}
