/**
 * The shell of a guided run: its header (help, write plan, new run), the
 * progress strip, the branch choice, the panel of the current phase, the
 * navigation bar decided by the flow's navigation rules, the error panel and
 * the footer with cancel & restore. Every button calls the flow.
 */
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import {
  edgeLabelKey,
  countProposed,
  currentStageId,
  describeFlowProgress,
  buildMeasurementReport,
  type ReportSolver,
  decideNavigation,
  type CaptureBucket,
  type FlowAction,
  type NavButton,
  type NavFacts,
  progressStrip,
  type StripStep,
  createDraftEditor,
  type DraftEditor,
  stagePanelOf,
  type StagePanel,
  eqBandBudget,
  buildCrossoverGuidance,
  captureRecord,
  outputIndexesOf,
  speakerTopology,
  updateOuterFilter,
  workshopGuidance,
  blockFor,
  splitErrorText,
  LR_MATCH_MAX_FILTERS,
  physicalOutputs,
  setupChecks,
} from '@/measurement';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import type {
  MeasurementRecord,
  EqStrategy,
  DraftSpeaker,
  WorkspaceStore,
  MeasurementDevicePort,
  ImpulseItem,
} from '@/measurement';
import { IDLE_TIMING_SOLVE, postEqView } from '@/measurement';
import { crossoverResponseDb, previewEq, analyzeImpulseTiming, analyzeSpeakerResponse, chainPeakDb } from '@/tuning';
import { ReportSection } from '@/measurement/report/ReportSection';
import { isEndPhase } from '@/measurement/spine/runTypes';
import type { GuidedMeasurementFlowView } from '@/measurement/guided/flow/useGuidedMeasurementFlow';
import { TimingAnalysisDialog } from '@/measurement/dialogs/TimingAnalysisDialog';
import type { RequiredChannel } from '@/measurement/spine/runTypes';
import { MicCheckPanel, type MicCheckPanelProps } from './MicCheckPanel';
import { EqTargetPanel } from './EqTargetPanel';
import { SpeakerPanel } from './SpeakerPanel';
import { CaptureSequencePanel } from './CaptureSequencePanel';
import { WritePlanDialog } from './WritePlanDialog';
import { HelpButton } from '@/measurement/blockHelp';
import { StageBlockHost } from './StageBlockHost';
import { levelOnGrid, lrMatchReview, lrReviewDialogInputs } from './lrMatchView';
import { CrossoverPlanPanel, guidanceOfDraft } from './CrossoverPlanPanel';
import { FilePickButton } from '../FilePickButton';
import { EqBlockPanel, evaluateForDialog, unprotectedAllowed, type EqOps, type EqProposal } from './EqBlockPanel';
import { EqPreviewDialog } from '@/measurement/dialogs/EqPreviewDialog';
import { rtaFocus } from '../focusStore';
import { requestStageTool } from '../workspace/stageToolRequests';
import { isManualWorkspaceStage, ManualStagePanel } from './ManualStagePanel';
import { SetupPanel } from './SetupPanel';
import { CompletionPanel } from './CompletionPanel';
import { PostEqPanel } from './PostEqPanel';
import { StageFocusCard, TimingPanel, TimingRemeasureOffer } from './TimingPanels';
import { i18n } from '@/i18n';

export interface FlowShellProps {
  flow: GuidedMeasurementFlowView;
  vehicleName: string | null;
  eqStrategy: EqStrategy;
  connected: boolean;
  onNewRun(): void;
  /** Opens the tuning-flow editor over the run. */
  onEditFlow?(): void;
  onViewWorkspace(): void;
  /** The workspace's records, for the report. */
  records: readonly MeasurementRecord[];
  /** The signal generator of the microphone check. */
  signal: MicCheckPanelProps['signal'];
  outputDevice: string | null;
  headUnit: boolean;
  /** The amplifier's speakers the run chooses from. */
  speakers: readonly DraftSpeaker[];
  /** The microphone check's level monitor and channels. */
  mic?: Pick<MicCheckPanelProps, 'monitor' | 'inputDevice' | 'micChannel' | 'loopbackChannel' | 'calibrated'>;
  /** The workspace the stage panels read and add to. */
  workspace?: WorkspaceStore;
  /** The amplifier's strict mute port (listen stage). */
  device?: MeasurementDevicePort | null;
  /** Writes an impulse delay to an output (impulse stage). */
  writeDelay?: (item: ImpulseItem, delayMs: number) => Promise<void>;
  /** The run's later stages as the host wired them (crossover plan, EQ solve and write, preset finish). */
  laterStages?: Partial<LaterStageOps>;
  /** Why a later-stage control is disabled when its operation is missing (a text key; "not in this version" by default). */
  missingReasonKey?: string;
}

/** The stages whose panel the block host draws during a run. */
const HOSTED: ReadonlySet<StagePanel> = new Set<StagePanel>([
  'impulse',
  'listen',
  'match-lr',
  'polarity-check',
  'preset-finish',
  'use-measurement',
  'average-measurement',
  'phase-tools',
]);

/**
 * The operations of the run's later stages. The panels call them on the
 * flow controller where it offers them; where it does not, the control is
 * shown disabled with its reason.
 */
export interface LaterStageOps {
  acceptCrossoverPlan(): Promise<void>;
  rerunSurvey(): Promise<void>;
  solveEqualization(options?: { targetToleranceDb?: number; boostStrategy?: string }): Promise<void>;
  applyEqualization(): Promise<void>;
  commitEqualizationEdits(options: {
    draftsByChannelId: Record<string, unknown[]>;
    targetToleranceDb: number;
  }): Promise<boolean | void>;
  applyPresetFinish(action: 'save' | 'restore'): Promise<void>;
  applyCrossover(): Promise<void>;
  freezeAndStartTiming(): Promise<void>;
  solveTiming(): Promise<void>;
  applyTiming(): Promise<void>;
  /** Writes the reviewed L/R match correction with read-back (rolled back when it does not read back). */
  applyLrMatch(): Promise<void>;
  /** Solves the L/R match again from its takes with the operator's tolerance. */
  solveLrMatchAgain(options: { targetToleranceDb?: number }): Promise<void>;
  /** Previews the operator's edits of the L/R correction and closes its review. */
  commitLrMatchEdits(options: {
    draftsByChannelId: Record<string, unknown[]>;
    targetToleranceDb: number;
  }): Promise<boolean | void>;
  /** Whether the run waits for the operator's review of its EQ, timing or L/R-match proposal. */
  reviewOpen(kind: 'eq' | 'timing' | 'lr'): boolean;
  /** Previews the timing solve's fallback proposal (the operator approved it). */
  acceptTimingFallback(): Promise<void>;
  /** Previews the solution with the estimated delays the operator confirmed. */
  confirmTimingEstimate(): Promise<void>;
  /** Measures the channels whose impulse peak was unreliable again, then solves anew. */
  remeasureUnreliableTimingChannels(): Promise<void>;
  /** A new EQ solution from the post-EQ captures (at most three rounds). */
  refineFromPostEq(): Promise<void>;
  /** Skips the re-measure: the survey stands in for it and the EQ is frozen at once. */
  skipPostEqAndStartTiming(): Promise<void>;
  /** Opens and closes the timing analysis; the automatic progression waits while it is open. */
  beginTimingReview(): void;
  completeTimingReview(): void;
  /** Whether the run goes on by itself once the timing analysis is closed. */
  timingReviewResumes(): boolean;
}

/** A flow with the later stages its host wired (the guided stages object), where it has them. */
type FlowWithStages = Pick<GuidedMeasurementFlowView, 'controller'> & { laterStages?: Partial<LaterStageOps> };

/** Operation `name` of the run's later stages, else of the controller, bound; undefined when neither has it. */
export function laterOp<K extends keyof LaterStageOps>(flow: FlowWithStages, name: K): LaterStageOps[K] | undefined {
  for (const owner of [flow.laterStages, flow.controller] as unknown[]) {
    const op = (owner as Partial<LaterStageOps> | undefined)?.[name];
    if (typeof op === 'function') return op.bind(owner) as LaterStageOps[K];
  }
  return undefined;
}

/** Navigation actions carried out by a later-stage operation. */
const ACTION_OPS: Partial<Record<FlowAction, keyof LaterStageOps>> = {
  'accept-crossover': 'acceptCrossoverPlan',
  'rerun-survey': 'rerunSurvey',
  'apply-crossover': 'applyCrossover',
  'solve-eq': 'solveEqualization',
  'apply-eq': 'applyEqualization',
  'freeze-eq': 'freezeAndStartTiming',
  'refine-eq': 'refineFromPostEq',
  'skip-post-eq': 'skipPostEqAndStartTiming',
  'solve-timing': 'solveTiming',
  'apply-timing': 'applyTiming',
  'apply-lr-match': 'applyLrMatch',
  'accept-timing-fallback': 'acceptTimingFallback',
  'preset-save': 'applyPresetFinish',
  'preset-restore': 'applyPresetFinish',
};

const presetFinishOf = (flow: FlowWithStages) => laterOp(flow, 'applyPresetFinish');

/** Subwoofers are timed by phase overlap with the front, the other speakers by their impulse arrival. */
export const withTimingMethods = (channels: readonly RequiredChannel[]): RequiredChannel[] =>
  channels.map((c) => ({ ...c, timingMethod: c.role === 'subwoofer' ? 'phase-overlap' : 'ir-arrival' }));

/** The draft editor of a run shown in the shell; its speaker choices keep the hub's timing methods. */
export function shellDraftEditor(
  flow: Pick<GuidedMeasurementFlowView, 'controller'>,
  speakers: () => readonly DraftSpeaker[],
  setError: (key: string | null) => void,
): DraftEditor {
  return createDraftEditor({
    run: () => flow.controller.getState().run!,
    send: (type, payload) =>
      flow.controller.send(
        type,
        Array.isArray(payload.requiredChannels)
          ? { ...payload, requiredChannels: withTimingMethods(payload.requiredChannels as RequiredChannel[]) }
          : payload,
      ),
    speakers,
    setError,
  });
}

/** The flow operations this shell can carry out today; the others are shown disabled with the reason. */
const CARRIED_OUT: ReadonlySet<FlowAction> = new Set<FlowAction>([
  'retreat',
  'complete-stage',
  'complete-report',
  'start-measurement',
  'run-capture',
  'pause-capture',
  'view-workspace',
  'open-timing-analysis',
  'open-eq-preview',
  'review-eq',
  'rerun-post-eq',
]);

const bucketOf = (phase: string, stage: string | null = null): CaptureBucket | null =>
  phase === 'pre-eq-spatial-capture'
    ? 'preEq'
    : phase === 'post-eq-spatial-capture'
      ? 'postEq'
      : phase === 'timing-capture'
        ? 'timing'
        : phase === 'verifying' && (stage === 'verify-sweep' || stage === 'verify-spatial')
          ? 'verification'
          : null;

/**
 * Whether the run's crossover plan is settled: accepted, or its stage passed
 * without one (a set of speakers with no transitions has nothing to plan).
 */
export function crossoverPlanSettled(run: MeasurementRun): boolean {
  if (run.crossover.plan !== null) return true;
  const pipeline = run.pipeline;
  return !!pipeline && pipeline.stages.slice(0, pipeline.cursor).some((s) => s.id === 'crossover-plan');
}

export function navFactsOf(
  run: MeasurementRun,
  flow: Pick<GuidedMeasurementFlowView, 'busy' | 'measurementTaskBusy'> &
    Partial<Pick<GuidedMeasurementFlowView, 'timingSolve'>> & { laterStages?: Partial<LaterStageOps> },
  eqStrategy: EqStrategy,
  connected: boolean,
): NavFacts {
  const stage = currentStageId(run.pipeline);
  const phase = run.phase;
  const bucket = bucketOf(phase, stage);
  // the verification's L/R and polarity takes are captures of their own
  const ownCapture = phase === 'verifying' && (stage === 'match-lr' || stage === 'polarity-check');
  return {
    archive: false,
    pendingChoice: !!run.pipeline?.pendingChoice,
    phase,
    stage,
    previousStage: run.pipeline && run.pipeline.cursor > 0 ? run.pipeline.stages[run.pipeline.cursor - 1]?.id : null,
    safetyShown: (phase === 'draft' || phase === 'capability-check') && (stage === null || stage === 'safety'),
    recipeBlocked: setupChecks(run, i18n.language).errors.length > 0,
    checking: phase === 'capability-check',
    capturing: flow.measurementTaskBusy && (!!bucket || ownCapture),
    seriesRunning: flow.busy && (!!bucket || ownCapture),
    seriesPaused: false,
    pauseRequested: false,
    refining: false,
    freezing: false,
    canRetreat: !!run.pipeline && run.pipeline.cursor > 0,
    bucket,
    eqStrategy,
    planAccepted: crossoverPlanSettled(run),
    crossoverBlocksSolve: false,
    eqPreview: run.eq.preview !== null,
    eqReviewRequired: run.phase === 'eq-preview' && flow.laterStages?.reviewOpen?.('eq') === true,
    applying: phase === 'eq-applying' || phase === 'timing-applying',
    refineAvailable: phase === 'post-eq-spatial-ready' && (postEqView(run)?.refineAvailable ?? false),
    timingFallback: !!flow.timingSolve?.fallback,
    timingSolution: run.timing.solution !== null,
    polarityResult: run.polarityCheck.result !== null,
    lrPreview: run.lrMatch.preview !== null,
    lrReviewRequired:
      phase === 'verifying' && run.lrMatch.preview !== null && flow.laterStages?.reviewOpen?.('lr') === true,
    connected,
  };
}

function StripStepView({ step, focus }: { step: StripStep; focus: boolean }) {
  const { t } = useTranslation();
  const done = step.entry.status === 'complete';
  return (
    <li
      className={`zuno-hub-step is-${step.entry.status}${focus ? ' is-focus' : ''}`}
      data-testid={`progress-step-${step.index}`}
    >
      <span className="zuno-hub-step__num">{done ? '✓' : step.index + 1}</span>
      <span>{step.labelKey ? t(step.labelKey, { defaultValue: step.label }) : step.label}</span>
      {step.units && <span className="zuno-hub-step__units">{step.units}</span>}
    </li>
  );
}

function ProgressStrip({ run }: { run: MeasurementRun }) {
  const { t } = useTranslation();
  const strip = useMemo(() => progressStrip(describeFlowProgress(run).stages), [run]);
  const [open, setOpen] = useState<'earlier' | 'later' | null>(null);
  const overflow = (which: 'earlier' | 'later', list: StripStep[]) =>
    list.length > 0 && (
      <div className="zuno-hub-overflow">
        <button
          type="button"
          aria-label={t(
            which === 'earlier' ? 'rtaSuite.guided.progressEarlierAria' : 'rtaSuite.guided.progressLaterAria',
          )}
          aria-expanded={open === which}
          onClick={() => setOpen(open === which ? null : which)}
        >
          …
        </button>
        {open === which && (
          <ol className="zuno-hub-overflow__list">
            {list.map((s) => (
              <StripStepView key={s.entry.id} step={s} focus={false} />
            ))}
          </ol>
        )}
      </div>
    );
  return (
    <section
      className="zuno-hub-progress"
      data-testid="measurement-progress"
      aria-label={t('rtaSuite.guided.progress')}
    >
      {overflow('earlier', strip.earlier)}
      <ol>
        {strip.shown.map((s) => (
          <StripStepView key={s.entry.id} step={s} focus={s.index === strip.focus} />
        ))}
      </ol>
      {overflow('later', strip.later)}
      <span
        className="zuno-hub-progress__pos"
        aria-label={t('rtaSuite.guided.progressCountAria', {
          current: strip.focus + 1,
          total: strip.earlier.length + strip.shown.length + strip.later.length,
        })}
      >
        {strip.position}
      </span>
      <div className="zuno-hub-progress__bar">
        <div style={{ width: `${Math.round(strip.fill * 100)}%` }} />
      </div>
    </section>
  );
}

function ChoiceCard({ run, onChoose }: { run: MeasurementRun; onChoose(p: Record<string, unknown>): void }) {
  const { t } = useTranslation();
  const choice = run.pipeline?.pendingChoice;
  if (!choice) return null;
  const stage = choice.stageId ? t(`rtaSuite.pipeline.stage.${choice.stageId}`, { defaultValue: choice.stageId }) : '';
  return (
    <section className="zuno-hub-card" data-testid="pipeline-choice">
      <h3>
        {choice.kind === 'xor' && choice.options.length === 2
          ? t('app.rtaSuite.hub.choice.fork', { stage })
          : t(choice.label, { ...(choice.labelParams ?? {}), defaultValue: choice.label })}
      </h3>
      <p>{t(choice.kind === 'loop' ? 'rtaSuite.guided.loopHint' : 'rtaSuite.guided.choiceHint')}</p>
      {choice.options.map((o) => (
        <button
          key={o.edgeId}
          type="button"
          onClick={() => onChoose({ nodeId: choice.nodeId, edgeId: o.edgeId, choiceKey: choice.choiceKey ?? null })}
        >
          {t(edgeLabelKey(o.label), { defaultValue: o.label })}
        </button>
      ))}
    </section>
  );
}

/** The EQ solver's evaluation and the crossover magnitude, for the report's computed after-curves. */
export const REPORT_SOLVER: ReportSolver = {
  previewEq,
  crossoverDb: (freq, c) => crossoverResponseDb(freq, c as Parameters<typeof crossoverResponseDb>[1]),
};

function RunReport({
  run,
  records,
  recipe,
}: {
  run: MeasurementRun;
  records: readonly MeasurementRecord[];
  recipe: string;
}) {
  const { t } = useTranslation();
  const report = useMemo(() => buildMeasurementReport(run, records, undefined, REPORT_SOLVER), [run, records]);
  if (!report) return null;
  const strategy = typeof run.draft.eqStrategy === 'string' ? run.draft.eqStrategy : 'driver';
  return (
    <ReportSection
      report={report}
      meta={{
        curve: typeof run.draft.targetCurveId === 'string' ? run.draft.targetCurveId : '—',
        strategy: t(strategy === 'flank' ? 'rtaSuite.vehicle.eqFlank' : 'rtaSuite.vehicle.eqDriver'),
        recipe,
      }}
    />
  );
}

/** The crossover plan of the run: guidance and settings live in the run's draft; locking it is the flow's. */
function HubCrossoverPlan({
  flow,
  records,
  speakers,
  editor,
  onViewCurves,
}: {
  flow: GuidedMeasurementFlowView & FlowWithStages;
  records: readonly MeasurementRecord[];
  speakers: readonly DraftSpeaker[];
  editor: DraftEditor;
  onViewCurves(): void;
}) {
  const run = flow.run!;
  const draft = run.draft as Record<string, unknown>;
  const crossover = (draft.crossover as Record<string, unknown> | undefined) ?? {};
  const chosen = useMemo(() => {
    const outputs = new Set(run.requiredChannels.flatMap((c) => outputIndexesOf(c)));
    return speakers.filter((s) => outputs.size === 0 || outputs.has(s.channelIndex));
  }, [run.requiredChannels, speakers]);
  const sizes = (draft.driverSizesByChannel as Record<number, string> | undefined) ?? {};
  const guidanceSpeakers = chosen.map((s) => ({ ...s, driverSizeId: sizes[s.channelIndex] ?? null }));
  const { transitions } = useMemo(() => speakerTopology(guidanceSpeakers), [guidanceSpeakers]);
  const workshopArgs = {
    transitions,
    speakers: guidanceSpeakers,
    mountingByRole: (draft.mountingByRole as Record<string, string> | undefined) ?? {},
    preferDeepMidrange: (draft.workshop as { preferDeepMidrange?: boolean } | undefined)?.preferDeepMidrange,
  };
  const workshop = workshopGuidance(workshopArgs);
  const recordsById = Object.fromEntries(
    run.requiredChannels.map((c) => [c.id, captureRecord(run, 'preEq', c.id, { records })]),
  );
  const setCrossover = (patch: Record<string, unknown>) =>
    editor.updateLiveDraft({ crossover: { ...crossover, ...patch } });
  const accept = laterOp(flow, 'acceptCrossoverPlan');
  const rerun = laterOp(flow, 'rerunSurvey');
  const workshopFields = (draft.workshop as Record<string, unknown> | undefined) ?? {};
  return (
    <CrossoverPlanPanel
      transitions={transitions}
      guidance={guidanceOfDraft(crossover)}
      workshop={workshop.transitionGuidance}
      notes={workshop.notes}
      learned={(draft.learnedCrossoverDecisions as Record<string, unknown> | undefined) ?? {}}
      recordsById={recordsById}
      usableOf={(record, type) => {
        const freq = record.freq as number[] | undefined;
        const mag = record.magnitude as number[] | undefined;
        return freq && mag ? (analyzeSpeakerResponse(mag, freq, type)?.usableRange ?? null) : null;
      }}
      accepted={run.crossover.plan !== null}
      crossover={crossover}
      eqStrategy={draft.eqStrategy === 'flank' ? 'flank' : 'driver'}
      subTimingLast={workshopFields.subTimingLast !== false}
      channels={chosen.map((s) => s.channelIndex)}
      outputLabel={(ch) => chosen.find((s) => s.channelIndex === ch)?.label ?? `OUT ${ch + 1}`}
      busy={flow.busy}
      onGuidance={(keys, entry) =>
        setCrossover({
          transitionGuidance: {
            ...guidanceOfDraft(crossover),
            ...Object.fromEntries(keys.map((k) => [k, { ...entry }])),
          },
        })
      }
      onApplyWorkshop={() =>
        setCrossover({ transitionGuidance: buildCrossoverGuidance({ ...workshopArgs }).transitionGuidance })
      }
      onAccept={accept ? () => void accept() : undefined}
      onRerunSurvey={rerun ? () => void rerun() : undefined}
      onViewCurves={() => {
        rtaFocus.selectView('workspace');
        onViewCurves();
      }}
      onSettings={setCrossover}
      onEqStrategy={(eqStrategy) => editor.updateLiveDraft({ workshop: { ...workshopFields, eqStrategy } })}
      onSubTimingLast={(on) => editor.updateLiveDraft({ workshop: { ...workshopFields, subTimingLast: on } })}
      onOuterFilter={(ch, side, change) => {
        const speaker = chosen.find((s) => s.channelIndex === ch);
        if (speaker)
          setCrossover({
            outerFilters: updateOuterFilter(
              crossover.outerFilters as Record<string, Record<string, unknown>> | undefined,
              speaker,
              side,
              change,
            ),
          });
      }}
    />
  );
}

/** The tolerance an EQ proposal was solved for, in dB RMS, else null. */
function toleranceOf(preview: Record<string, unknown> | null): number | null {
  const diagnostics = preview?.diagnostics as { targetToleranceDb?: unknown } | undefined;
  const db = diagnostics?.targetToleranceDb;
  return typeof db === 'number' && Number.isFinite(db) ? db : null;
}

/** The EQ stage of the run: the flow solves and writes; the panel shows the proposal and opens its review. */
function HubEqPanel({
  flow,
  records,
  connected,
}: {
  flow: GuidedMeasurementFlowView & FlowWithStages;
  records: readonly MeasurementRecord[];
  connected: boolean;
}) {
  const run = flow.run!;
  const solve = laterOp(flow, 'solveEqualization');
  const apply = laterOp(flow, 'applyEqualization');
  const commit = laterOp(flow, 'commitEqualizationEdits');
  const channels = run.requiredChannels.map((c) => ({
    id: c.id,
    label: c.label,
    record: captureRecord(run, 'preEq', c.id, { records }),
  }));
  const ops: EqOps | null =
    solve && apply
      ? {
          issues: () =>
            blockFor('eq')?.validate({
              measurements: channels.map((c) => c.record).filter(Boolean),
              settings: { allowDeclaredUnprotected: unprotectedAllowed(channels.map((c) => c.record ?? {})) },
            }) ?? [],
          solve: async (options) => {
            await solve(options);
            return (flow.controller.getState().run?.eq.preview as EqProposal | null) ?? null;
          },
          apply: () => apply(),
        }
      : null;
  return (
    <EqBlockPanel
      ops={ops}
      connected={connected}
      channels={channels}
      proposal={(run.eq.preview as EqProposal | null) ?? null}
      acceptEdits={commit}
      reviewOpen={() => flow.run?.phase === 'eq-preview' && flow.laterStages?.reviewOpen?.('eq') === true}
      eqMethod={run.draft.eqStrategy === 'flank' ? 'flank' : 'driver'}
      toleranceDb={toleranceOf(run.eq.preview)}
      writing={run.phase === 'eq-applying'}
    />
  );
}

function PhasePanel({
  flow,
  vehicleName,
  records,
  mic,
  speakers,
  editor,
  editorError,
  host,
}: {
  flow: GuidedMeasurementFlowView & FlowWithStages;
  vehicleName: string | null;
  records: readonly MeasurementRecord[];
  mic: Omit<MicCheckPanelProps, 'run'>;
  speakers: readonly DraftSpeaker[];
  editor: DraftEditor;
  editorError: string | null;
  host: Pick<FlowShellProps, 'workspace' | 'device' | 'writeDelay' | 'connected'> & {
    onViewCurves(): void;
    onTimingAnalysis(): void;
  };
}) {
  const { t } = useTranslation();
  const run = flow.run!;
  const phase = run.phase;
  const stageId = currentStageId(run.pipeline);
  const draft = run.draft as Record<string, unknown>;
  const editable = phase === 'draft' || phase === 'capability-ready';
  const ended = isEndPhase(phase) || phase === 'restoring';
  const lrReview = useMemo(() => lrMatchReview(run.lrMatch, speakers), [run.lrMatch, speakers]);
  if (stageId === 'mic-check' && !ended)
    return <MicCheckPanel run={run} {...mic} onLevel={(levelDbfs) => editor.updateLiveDraft({ levelDbfs })} />;
  if (stageId === 'speakers' && editable)
    return (
      <SpeakerPanel
        speakers={speakers}
        draft={draft}
        error={editorError}
        onSelect={(s, on) => editor.updateSpeakerSelection(s, on)}
        onGroup={(type, on) => editor.updateSubGrouping(type, on)}
      />
    );
  if (stageId === 'eq-target' && editable)
    return (
      <EqTargetPanel
        targetId={typeof draft.targetCurveId === 'string' ? draft.targetCurveId : 'zuno'}
        replacedLegacy={typeof draft.targetCurveReplacedFrom === 'string' ? draft.targetCurveReplacedFrom : null}
        eqMethod={draft.eqStrategy === 'flank' ? 'flank' : 'driver'}
        onTarget={(change) => editor.updateDraft({ ...change })}
        onEqMethod={(eqStrategy) =>
          editor.updateDraft({ eqStrategy, workshop: { ...((draft.workshop as object) ?? {}), eqStrategy } })
        }
      />
    );
  const recipe = run.pipeline
    ? t(`rtaSuite.pipeline.preset.${run.pipeline.recipeId}`, { defaultValue: run.pipeline.label })
    : '—';
  const hosted = (id: string) => {
    const node = run.pipeline?.graph?.nodes.find((n) => n.stageId === id) ?? null;
    return (
      <StageBlockHost
        stageId={id}
        mode="hub"
        context={{
          store: host.workspace!,
          records,
          connected: host.connected,
          device: host.device ?? null,
          speakers: speakers.map((s) => ({ channelIndex: s.channelIndex, speakerType: s.speakerType })),
          settings: (node?.config as Record<string, unknown> | undefined) ?? {},
          graph: run.pipeline?.graph ?? null,
          nodeId: node?.id ?? null,
          polarityCheck: run.polarityCheck,
          presetStash: run.presetStash,
          bandBudget: eqBandBudget(run),
          lrReview,
          onContinue: () => flow.controller.send('pipeline-stage-completed', { id }),
          onPresetFinish: presetFinishOf(flow),
          onWriteDelay: host.writeDelay,
        }}
      />
    );
  };
  // a run that failed or was cancelled at its report stage tells that (and a failed restore), not its report
  if ((stageId === 'report' && !ended) || phase === 'complete')
    return (
      <section className="zuno-hub-card" data-testid="hub-report">
        {phase === 'complete' && <p>{t('app.rtaSuite.hub.done.complete')}</p>}
        {phase === 'complete' && (
          <CompletionPanel
            run={run}
            outputLabel={(output) => speakers.find((s) => s.channelIndex === output)?.label ?? null}
            busy={flow.busy || flow.measurementTaskBusy}
            onRerun={(step) => void flow.rerunStep(step)}
            onViewPeaks={host.onTimingAnalysis}
            onViewWorkspace={host.onViewCurves}
          />
        )}
        {/* a complete run at its preset finish: keep the result in a slot or put the old preset back */}
        {phase === 'complete' && stageId === 'preset-finish' && !run.presetFinish && host.workspace && hosted(stageId)}
        <RunReport run={run} records={records} recipe={recipe} />
      </section>
    );
  if (phase === 'draft' || phase === 'capability-check' || phase === 'capability-ready')
    return <SetupPanel run={run} vehicleName={vehicleName} headUnit={mic.headUnit} />;
  const bucket = bucketOf(phase, stageId);
  if (bucket === 'preEq' || bucket === 'postEq' || bucket === 'timing' || bucket === 'verification')
    return (
      <CaptureSequencePanel
        run={run}
        bucket={bucket}
        capture={flow.capture}
        running={flow.busy}
        onSettings={(fields) => editor.updateLiveDraft(fields)}
      />
    );
  const planPhase = phase === 'pre-eq-spatial-ready' || phase === 'crossover-plan-ready';
  if (planPhase && !crossoverPlanSettled(run))
    return (
      <section data-testid="hub-survey-ready">
        {phase === 'pre-eq-spatial-ready' && (
          <div className="zuno-hub-card">
            <h3>{t('app.rtaSuite.hub.ready.title')}</h3>
            <p>{t('app.rtaSuite.hub.ready.hint')}</p>
          </div>
        )}
        <HubCrossoverPlan
          flow={flow}
          records={records}
          speakers={speakers}
          editor={editor}
          onViewCurves={host.onViewCurves}
        />
      </section>
    );
  // a stage set by hand in the workspace: the card that opens its tool there
  if (!ended && isManualWorkspaceStage(stageId, stagePanelOf(stageId) !== null))
    return <ManualStagePanel stageId={stageId} onOpen={host.onViewCurves} headUnit={mic.headUnit} />;
  const eqPhase =
    (draft.eqStrategy !== 'flank' && phase === 'pre-eq-spatial-ready') ||
    phase === 'crossover-plan-ready' ||
    phase === 'eq-preview' ||
    phase === 'eq-applying';
  if (eqPhase) return <HubEqPanel flow={flow} records={records} connected={host.connected} />;
  const panel = stagePanelOf(stageId);
  if (stageId && panel && HOSTED.has(panel) && !ended && host.workspace) return hosted(stageId);
  if (phase === 'post-eq-spatial-ready')
    return (
      <PostEqPanel
        run={run}
        busy={flow.busy || flow.measurementTaskBusy}
        onRefine={laterOp(flow, 'refineFromPostEq')}
      />
    );
  if (phase === 'timing-ready' || phase === 'timing-preview' || phase === 'timing-applying')
    return (
      <TimingPanel
        run={run}
        outputLabel={(output) => speakers.find((s) => s.channelIndex === output)?.label ?? null}
        proposals={flow.timingSolve}
        onConfirmEstimate={laterOp(flow, 'confirmTimingEstimate')}
      />
    );
  if (isEndPhase(phase) || phase === 'restoring') {
    const restoreError = run.restore && !run.restore.receipt && phase === 'failed' ? run.restore : null;
    return (
      <section className="zuno-hub-card" data-testid="hub-done">
        {phase === 'restoring' && <p>{t('rtaSuite.guided.done.restoring')}</p>}
        {phase === 'cancelled' && <p>{t('rtaSuite.guided.done.cancelled')}</p>}
        {phase === 'failed' && (
          <p role="alert">
            {t('rtaSuite.guided.done.failed', {
              reason: flow.error ?? describeError(run.lastError ?? t('rtaSuite.guided.done.unknownError')),
            })}
          </p>
        )}
        {restoreError && (
          <div role="alert" data-testid="hub-restore-failed">
            <p>
              {t('app.rtaSuite.hub.done.restoreFailed', {
                error: flow.error ?? t('rtaSuite.guided.done.unknownError'),
              })}
            </p>
            <p>{t('rtaSuite.guided.done.restoreFailedHint')}</p>
            <button type="button" onClick={() => void flow.retryRestore()}>
              {t('rtaSuite.guided.done.retryRestore')}
            </button>
          </div>
        )}
      </section>
    );
  }
  return null;
}

/** A peak of the timing captures can be corrected while the timing is being decided, and after the run; never in an archive. */
export function peaksEditable(run: MeasurementRun, imported: boolean): boolean {
  return !imported && (run.phase === 'timing-ready' || run.phase === 'timing-preview' || run.phase === 'complete');
}

/** The timing counts as written once it is being applied or verified and a write of it began or landed. */
export function timingWrittenOf(run: MeasurementRun): boolean {
  return (
    (run.phase === 'timing-applying' || run.phase === 'verifying') &&
    (run.timing.transaction !== null || (run.timing.appliedCount ?? 0) > 0)
  );
}

/**
 * What the error panel offers after a final check that failed for good:
 * the manual correction when the newest set allows one, else a new timing
 * measurement; and keeping the result anyway.
 */
export interface OverrideChoice {
  correctable: boolean;
  correct(): Promise<unknown>;
  keep(): Promise<unknown>;
}

function overrideOf(flow: GuidedMeasurementFlowView): OverrideChoice | null {
  if (!flow.verificationOverride) return null;
  const correctable = flow.controller.manualCorrectionAvailable;
  return {
    correctable,
    correct: () => (correctable ? flow.correctVerificationOverride() : flow.rerunStep('timing')),
    keep: () => flow.acceptOperatorOverride(),
  };
}

/** The flow's error: its summary, the details folded away, the override's choices, and Close. */
export function ErrorPanel({
  text,
  override,
  busy,
  onClose,
}: {
  text: string;
  override: OverrideChoice | null;
  busy: boolean;
  onClose(): void;
}) {
  const { t } = useTranslation();
  const [running, setRunning] = useState(false);
  const { summary, details } = splitErrorText(text);
  const run = (work: () => Promise<unknown>) => {
    setRunning(true);
    void work().finally(() => setRunning(false));
  };
  return (
    <section role="alert" className="zuno-hub-card zuno-hub-error" data-testid="hub-error">
      <p data-testid="hub-error-summary">{summary || t('rtaSuite.guided.done.unknownError')}</p>
      {details && (
        <details data-testid="hub-error-details">
          <summary>{t('rtaSuite.guided.done.technicalDetails')}</summary>
          <p>{details}</p>
        </details>
      )}
      {override && (
        <div className="zuno-hub-error__actions">
          <button
            type="button"
            data-testid="hub-override-correct"
            disabled={busy || running}
            onClick={() => run(override.correct)}
          >
            {t(
              override.correctable
                ? 'rtaSuite.guided.done.correctAndRemeasure'
                : 'rtaSuite.guided.done.remeasureTiming',
            )}
          </button>
          <button
            type="button"
            data-testid="hub-override-keep"
            disabled={busy || running}
            onClick={() => run(override.keep)}
          >
            {t('rtaSuite.guided.done.keepAnyway')}
          </button>
          {running && (
            <span role="status" data-testid="hub-override-busy">
              {t('app.rtaSuite.hub.error.overrideBusy')}
            </span>
          )}
        </div>
      )}
      <button type="button" onClick={onClose}>
        {t('rtaSuite.guided.done.close')}
      </button>
    </section>
  );
}

export function FlowShell({
  flow: shellFlow,
  vehicleName,
  eqStrategy,
  connected,
  onNewRun,
  onEditFlow,
  onViewWorkspace,
  records,
  signal,
  outputDevice,
  headUnit,
  speakers,
  mic,
  workspace,
  device,
  writeDelay,
  laterStages,
  missingReasonKey = 'app.rtaSuite.hub.nav.notYet',
}: FlowShellProps) {
  const { t } = useTranslation();
  const flow: GuidedMeasurementFlowView & { laterStages?: Partial<LaterStageOps> } = useMemo(
    () => (laterStages ? { ...shellFlow, laterStages } : shellFlow),
    [shellFlow, laterStages],
  );
  const run = flow.run!;
  const [editorError, setEditorError] = useState<string | null>(null);
  const live = useRef(speakers);
  live.current = speakers;
  const editor = useMemo(() => shellDraftEditor(flow, () => live.current, setEditorError), [flow]);
  const [plan, setPlan] = useState(false);
  const [timing, setTiming] = useState(false);
  // the timing analysis holds the automatic progression while it is open
  const openTiming = () => {
    laterOp(flow, 'beginTimingReview')?.();
    setTiming(true);
  };
  const closeTiming = () => {
    setTiming(false);
    laterOp(flow, 'completeTimingReview')?.();
  };
  const timingSolve = flow.timingSolve ?? IDLE_TIMING_SOLVE;
  const [eqReview, setEqReview] = useState(false);
  const [lrReview, setLrReview] = useState(false);
  const [moreOpen, setMoreOpen] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const strategy: EqStrategy =
    run.draft.eqStrategy === 'flank' || run.draft.eqStrategy === 'driver' ? run.draft.eqStrategy : eqStrategy;
  const facts = navFactsOf(run, flow, strategy, connected);
  const nav = decideNavigation(facts);
  // a solved L/R correction opens its review; a new solve in it keeps it open
  const lrSolutionId = (run.lrMatch.preview as { solutionId?: unknown } | null)?.solutionId;
  useEffect(() => {
    if (facts.lrReviewRequired) setLrReview(true);
  }, [facts.lrReviewRequired, lrSolutionId]);
  // the timing analysis names each output by its speaker and pairs mirrored transitions by their types
  const timingSpeakers = useMemo(() => {
    const byOutput: Record<number, { label?: string; speakerType?: string }> = {};
    for (const s of speakers)
      for (const output of s.channelIndexes?.length ? s.channelIndexes : [s.channelIndex])
        byOutput[output] = { label: s.label, speakerType: s.speakerType };
    return byOutput;
  }, [speakers]);
  const lrDialog = useMemo(() => {
    const review = lrMatchReview(run.lrMatch, speakers);
    const typeOf = (id: string) => {
      const channel = run.requiredChannels.find((c) => c.id === id);
      const output = channel ? physicalOutputs(channel)[0] : undefined;
      return speakers.find((s) => s.channelIndex === output)?.speakerType || undefined;
    };
    return lrReviewDialogInputs(run.lrMatch, run.requiredChannels, typeOf, review?.prediction ?? null);
  }, [run.lrMatch, run.requiredChannels, speakers]);

  const send = (type: string, payload: Record<string, unknown> = {}) => {
    try {
      flow.controller.send(type, payload);
    } catch (error) {
      setActionError(describeError(error));
    }
  };
  // the workspace opens on the current stage's tool, with that node's settings
  const viewInWorkspace = () => {
    const stageId = currentStageId(run.pipeline);
    const node = stageId ? (run.pipeline?.graph?.nodes.find((n) => n.stageId === stageId) ?? null) : null;
    if (stageId)
      requestStageTool({
        stageId,
        config: (node?.config as Record<string, unknown> | undefined) ?? {},
        nodeId: node?.id ?? null,
      });
    onViewWorkspace();
  };
  const perform = (b: NavButton) => {
    setMoreOpen(false);
    setActionError(null);
    const stage = currentStageId(run.pipeline);
    switch (b.action) {
      case 'retreat':
        return send('pipeline-stage-retreated');
      case 'complete-stage':
      case 'complete-report':
        return send('pipeline-stage-completed', b.payload ?? { id: stage });
      case 'start-measurement':
        return void flow.startMeasurement();
      case 'run-capture': {
        // the verification's polarity takes and L/R captures are runs of their own
        const own =
          run.phase === 'verifying' && stage === 'polarity-check'
            ? flow.runPolarityCheck
            : run.phase === 'verifying' && stage === 'match-lr'
              ? flow.runMatchLr
              : null;
        if (own) {
          void own().catch((e: unknown) => setActionError(describeError(e)));
          return;
        }
        const bucket = bucketOf(run.phase, stage);
        if (bucket === 'preEq' || bucket === 'postEq' || bucket === 'timing' || bucket === 'verification')
          void flow.runStageSequence(bucket);
        return;
      }
      case 'rerun-post-eq':
        return void flow.rerunStep('post-eq');
      case 'pause-capture':
        return flow.requestStageSequencePause();
      case 'view-workspace':
        return viewInWorkspace();
      case 'open-timing-analysis':
        return openTiming();
      case 'open-eq-preview':
      case 'review-eq':
        // at the L/R match (and the EQ write right after it) the review is the L/R correction's
        return facts.lrPreview && (stage === 'match-lr' || (stage === 'write-eq' && facts.previousStage === 'match-lr'))
          ? setLrReview(true)
          : setEqReview(true);
      default: {
        const name = ACTION_OPS[b.action];
        const op = name ? laterOp(flow, name) : undefined;
        if (!op) return;
        const arg = b.action === 'preset-save' ? 'save' : b.action === 'preset-restore' ? 'restore' : undefined;
        void (op as (a?: unknown) => Promise<unknown>)(arg).catch((e: unknown) => setActionError(describeError(e)));
        return;
      }
    }
  };
  const carried = (action: FlowAction) =>
    CARRIED_OUT.has(action) || (!!ACTION_OPS[action] && !!laterOp(flow, ACTION_OPS[action]!));
  const usable = (b: NavButton) => b.enabled && carried(b.action);
  const reason = (b: NavButton) => (b.enabled && !carried(b.action) ? t(missingReasonKey) : undefined);
  const proposed = countProposed(run.writeIntents);
  const error = actionError ?? (run.phase !== 'failed' && run.phase !== 'cancelled' ? flow.error : null);
  /** An archive export or import; its failure is shown here whatever the run's phase. */
  const archiveAction = async (work: () => Promise<boolean>) => {
    setActionError(null);
    const done = await work();
    const failure = flow.controller.getState().error;
    if (!done && failure) setActionError(failure);
  };
  const cancellable = !isEndPhase(run.phase) && run.phase !== 'restoring';

  return (
    <div
      className="zuno-hub-shell"
      data-testid="measurement-flow-shell"
      data-phase={run.phase}
      data-stage={currentStageId(run.pipeline) ?? undefined}
    >
      <header className="zuno-hub-shell__head">
        <div>
          <span className="zuno-hub-eyebrow">{t('rtaSuite.guided.eyebrow')}</span>
          <h2>{t('rtaSuite.guided.title')}</h2>
          <p className="zuno-hub-muted">{t('rtaSuite.guided.subtitle')}</p>
        </div>
        <div className="zuno-hub-shell__actions">
          <HelpButton stageId={currentStageId(run.pipeline)} label={t('rtaSuite.pipeline.help.open')} />
          <button
            type="button"
            data-testid="hub-write-plan"
            title={t('rtaSuite.writeIntent.openTitle')}
            onClick={() => setPlan(true)}
          >
            {t('rtaSuite.writeIntent.open')}
            {proposed > 0 && <span className="zuno-hub-badge">{proposed}</span>}
          </button>
          {onEditFlow && (
            <button
              type="button"
              data-testid="hub-shell-flow"
              title={t('rtaSuite.guided.editFlow')}
              onClick={onEditFlow}
            >
              {t('rtaSuite.guided.flow')}
            </button>
          )}
          <button
            type="button"
            data-testid="hub-archive-export"
            disabled={flow.measurementTaskBusy}
            title={t(flow.measurementTaskBusy ? 'app.rtaSuite.hub.shell.exportBusy' : 'rtaSuite.guided.exportTitle')}
            onClick={() => void archiveAction(() => flow.exportArchive())}
          >
            {t('rtaSuite.guided.export')}
          </button>
          <FilePickButton
            label={t('rtaSuite.guided.import')}
            accept="application/zip,.zip,.zuno-measurement.zip"
            disabled={flow.measurementTaskBusy}
            title={t(flow.measurementTaskBusy ? 'app.rtaSuite.hub.shell.exportBusy' : 'rtaSuite.guided.importTitle')}
            testId="hub-archive-import"
            fileTestId="hub-archive-file"
            onFile={(file) => void archiveAction(() => flow.importRun(file))}
          />
          <button type="button" data-testid="hub-new-run" disabled={flow.measurementTaskBusy} onClick={onNewRun}>
            {t('rtaSuite.guided.newRun')}
          </button>
        </div>
      </header>
      {flow.importedArchive && (
        <p className="zuno-hub-warning" data-testid="hub-archive-view">
          {t('rtaSuite.guided.archiveView')}
        </p>
      )}
      {flow.archiveProgress && (
        <p role="status" data-testid="hub-archive-progress">
          {t('rtaSuite.guided.archiveBuilding', { path: flow.archiveProgress.text })}
          {flow.archiveProgress.total > 0 && ` ${flow.archiveProgress.current}/${flow.archiveProgress.total}`}
        </p>
      )}
      <ProgressStrip run={run} />
      <ChoiceCard run={run} onChoose={(p) => send('pipeline-branch-chosen', p)} />
      <PhasePanel
        flow={flow}
        vehicleName={vehicleName}
        records={records}
        mic={{ signal, outputDevice, headUnit, ...mic }}
        speakers={speakers}
        editor={editor}
        editorError={editorError}
        host={{
          workspace,
          device,
          writeDelay,
          connected,
          onViewCurves: viewInWorkspace,
          onTimingAnalysis: openTiming,
        }}
      />
      {/* the impulse and phase stages both solve the timing: the offer shows under either panel */}
      <TimingRemeasureOffer
        offer={timingSolve.remeasure}
        solving={timingSolve.solving}
        onRemeasure={laterOp(flow, 'remeasureUnreliableTimingChannels')}
      />
      {(run.phase === 'verifying' || run.phase === 'complete') && <StageFocusCard run={run} />}
      {flow.notice && (
        <p role="status" className="zuno-hub-card" data-testid="hub-notice">
          {flow.notice}
        </p>
      )}
      {error !== null && (
        <ErrorPanel
          text={error}
          override={actionError === null ? overrideOf(flow) : null}
          busy={flow.busy}
          onClose={() => {
            setActionError(null);
            flow.controller.clearError();
          }}
        />
      )}
      <nav className="zuno-hub-nav" aria-label={t('rtaSuite.guided.shell.navAria')}>
        <div>
          {nav.back && (
            <button
              type="button"
              data-testid="hub-back"
              disabled={!nav.back.enabled}
              onClick={() => perform(nav.back!)}
            >
              {t(nav.back.labelKey)}
            </button>
          )}
        </div>
        <p className="zuno-hub-muted" data-testid="hub-hint">
          {nav.hintKey ? t(nav.hintKey) : ''}
        </p>
        <div className="zuno-hub-nav__right">
          {nav.more.length > 0 && (
            <div className="zuno-hub-more">
              <button type="button" aria-expanded={moreOpen} onClick={() => setMoreOpen(!moreOpen)}>
                {t('rtaSuite.guided.shell.more')}
              </button>
              {moreOpen && (
                <ul role="menu">
                  {nav.more.map((m) => (
                    <li key={m.action}>
                      <button
                        type="button"
                        role="menuitem"
                        disabled={!usable(m)}
                        title={reason(m)}
                        onClick={() => perform(m)}
                      >
                        {t(m.labelKey)}
                      </button>
                    </li>
                  ))}
                </ul>
              )}
            </div>
          )}
          {nav.next && (
            <button
              type="button"
              className="is-primary"
              data-testid="hub-next"
              data-action={nav.next.action}
              disabled={!usable(nav.next)}
              title={reason(nav.next)}
              onClick={() => perform(nav.next!)}
            >
              {t(nav.next.labelKey)}
            </button>
          )}
        </div>
      </nav>
      {nav.next && nav.next.enabled && !carried(nav.next.action) && (
        <p className="zuno-hub-muted" data-testid="hub-not-yet">
          {t(missingReasonKey)}
        </p>
      )}
      <footer className="zuno-hub-footer">
        <span>{t('rtaSuite.guided.done.protectionOn')}</span>
        {cancellable && (
          <button type="button" data-testid="hub-cancel" onClick={() => void flow.cancelRun()}>
            {t('rtaSuite.guided.done.cancelRestore')}
          </button>
        )}
      </footer>
      <WritePlanDialog open={plan} intents={run.writeIntents} onClose={() => setPlan(false)} />
      <EqPreviewDialog
        open={eqReview && run.phase === 'eq-preview' && run.eq.preview !== null}
        onClose={() => setEqReview(false)}
        solution={(run.eq.preview as EqProposal | null) ?? null}
        requiredChannels={run.requiredChannels}
        recordsByChannelId={Object.fromEntries(
          run.requiredChannels.map((c) => [c.id, captureRecord(run, 'preEq', c.id, { records })]),
        )}
        evaluate={evaluateForDialog}
        chainPeakDb={chainPeakDb}
        onRegenerate={async (o) => {
          const solve = laterOp(flow, 'solveEqualization');
          if (!solve) throw new Error(t('app.rtaSuite.hub.nav.notYet'));
          await solve(o);
        }}
        onAccept={async (o) => {
          const commit = laterOp(flow, 'commitEqualizationEdits');
          if (!commit) throw new Error(t('app.rtaSuite.hub.nav.notYet'));
          return commit(o);
        }}
      />
      <EqPreviewDialog
        open={lrReview && run.phase === 'verifying' && run.lrMatch.preview !== null && !run.lrMatch.applied}
        onClose={() => setLrReview(false)}
        solution={(run.lrMatch.preview as EqProposal | null) ?? null}
        requiredChannels={lrDialog.channels}
        recordsByChannelId={lrDialog.recordsByChannelId}
        compareByChannelId={lrDialog.compareByChannelId}
        systemSum={lrDialog.systemSum}
        levelOf={levelOnGrid}
        maxFilterCount={LR_MATCH_MAX_FILTERS}
        titleKey="rtaSuite.eqPreview.lrTitle"
        subtitleKey="rtaSuite.eqPreview.lrSubtitle"
        lrReview
        evaluate={evaluateForDialog}
        chainPeakDb={chainPeakDb}
        onRegenerate={async (o) => {
          const solve = laterOp(flow, 'solveLrMatchAgain');
          if (!solve) throw new Error(t(missingReasonKey));
          await solve({ targetToleranceDb: o.targetToleranceDb });
        }}
        onAccept={async (o) => {
          const commit = laterOp(flow, 'commitLrMatchEdits');
          if (!commit) throw new Error(t(missingReasonKey));
          return commit(o);
        }}
      />
      <TimingAnalysisDialog
        open={timing}
        onClose={closeTiming}
        solution={run.timing.solution ?? timingSolve.fallback?.solution ?? timingSolve.failedSolution}
        progress={timingSolve.progress}
        trace={timingSolve.trace}
        solving={timingSolve.solving}
        resumeAutomatic={timing && laterOp(flow, 'timingReviewResumes')?.() === true}
        speakers={timingSpeakers}
        timingCaptures={run.captures.timing}
        polarityCheck={run.polarityCheck}
        analyseImpulse={analyzeImpulseTiming}
        timingWritten={timingWrittenOf(run)}
        onPeakOverride={
          peaksEditable(run, !!flow.importedArchive)
            ? (recordId, peakSample) => {
                try {
                  flow.controller.send('timing-peak-override-updated', {
                    recordId,
                    impulsePeakOverride: peakSample === null ? null : { version: 1, source: 'operator', peakSample },
                  });
                } catch (error) {
                  setActionError(describeError(error));
                }
              }
            : undefined
        }
      />
    </div>
  );
}
