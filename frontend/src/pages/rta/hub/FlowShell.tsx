/**
 * The shell of a guided run: its header (help, write plan, new run), the
 * progress strip, the branch choice, the panel of the current phase, the
 * navigation bar decided by the flow's navigation rules, the error panel and
 * the footer with cancel & restore. Every button calls the flow.
 */
import { useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import { countProposed, currentStageId, describeFlowProgress } from '@/measurement/spine/pipeline';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import type { MeasurementRecord } from '@/measurement/spine/workspace';
import { buildMeasurementReport, type ReportSolver } from '@/measurement/report/report';
import { crossoverResponseDb, previewEq } from '@/tuning';
import { ReportSection } from '@/measurement/report/ReportSection';
import { isEndPhase } from '@/measurement/spine/runTypes';
import type { GuidedMeasurementFlowView } from '@/measurement/guided/flow/useGuidedMeasurementFlow';
import {
  decideNavigation,
  type CaptureBucket,
  type FlowAction,
  type NavButton,
  type NavFacts,
} from '@/measurement/hub/flowNavigation';
import { progressStrip, type StripStep } from '@/measurement/hub/progressStrip';
import type { EqStrategy } from '@/measurement/hub/vehicleProfiles';
import { TimingAnalysisDialog } from '@/measurement/dialogs/TimingAnalysisDialog';
import { createDraftEditor, type DraftEditor } from '@/measurement/guided/steps';
import type { DraftSpeaker } from '@/measurement/guided/rules';
import type { RequiredChannel } from '@/measurement/spine/runTypes';
import { MicCheckPanel, type MicCheckPanelProps } from './MicCheckPanel';
import { EqTargetPanel } from './EqTargetPanel';
import { SpeakerPanel } from './SpeakerPanel';
import { CaptureSequencePanel } from './CaptureSequencePanel';
import { WritePlanDialog } from './WritePlanDialog';
import { HelpButton } from '@/measurement/blockHelp';
import { stagePanelOf, type StagePanel } from '@/measurement/hub';
import { eqBandBudget } from '@/measurement/guided/rules';
import type { WorkspaceStore } from '@/measurement/spine/workspace';
import type { MeasurementDevicePort } from '@/measurement/spine/safety';
import type { ImpulseItem } from '@/measurement/hub';
import { StageBlockHost } from './StageBlockHost';

export interface FlowShellProps {
  flow: GuidedMeasurementFlowView;
  vehicleName: string | null;
  eqStrategy: EqStrategy;
  connected: boolean;
  onNewRun(): void;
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

/** The controller's preset-finish operation, where the flow offers one. */
function presetFinishOf(flow: Pick<GuidedMeasurementFlowView, 'controller'>) {
  const op = (flow.controller as unknown as { applyPresetFinish?: (action: 'save' | 'restore') => Promise<void> })
    .applyPresetFinish;
  return typeof op === 'function' ? (action: 'save' | 'restore') => op.call(flow.controller, action) : undefined;
}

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
]);

const bucketOf = (phase: string): CaptureBucket | null =>
  phase === 'pre-eq-spatial-capture' ? 'preEq' : phase === 'post-eq-spatial-capture' ? 'postEq' : null;

export function navFactsOf(
  run: MeasurementRun,
  flow: Pick<GuidedMeasurementFlowView, 'busy' | 'measurementTaskBusy'>,
  eqStrategy: EqStrategy,
  connected: boolean,
): NavFacts {
  const stage = currentStageId(run.pipeline);
  const phase = run.phase;
  const bucket = bucketOf(phase);
  return {
    archive: false,
    pendingChoice: !!run.pipeline?.pendingChoice,
    phase,
    stage,
    previousStage: run.pipeline && run.pipeline.cursor > 0 ? run.pipeline.stages[run.pipeline.cursor - 1]?.id : null,
    safetyShown: (phase === 'draft' || phase === 'capability-check') && (stage === null || stage === 'safety'),
    recipeBlocked: false,
    checking: phase === 'capability-check',
    capturing: flow.measurementTaskBusy && !!bucket,
    seriesRunning: flow.busy && !!bucket,
    seriesPaused: false,
    pauseRequested: false,
    refining: false,
    freezing: false,
    canRetreat: !!run.pipeline && run.pipeline.cursor > 0,
    bucket,
    eqStrategy,
    planAccepted: run.crossover.plan !== null,
    crossoverBlocksSolve: false,
    eqPreview: run.eq.preview !== null,
    eqReviewRequired: false,
    applying: phase === 'eq-applying' || phase === 'timing-applying',
    refineAvailable: false,
    timingFallback: false,
    timingSolution: run.timing.solution !== null,
    polarityResult: false,
    lrPreview: run.lrMatch.preview !== null,
    lrReviewRequired: false,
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
          aria-label={t(`rtaSuite.hub.progress.${which}`)}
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
      aria-label={t('rtaSuite.hub.progress.label')}
    >
      {overflow('earlier', strip.earlier)}
      <ol>
        {strip.shown.map((s) => (
          <StripStepView key={s.entry.id} step={s} focus={s.index === strip.focus} />
        ))}
      </ol>
      {overflow('later', strip.later)}
      <span className="zuno-hub-progress__pos">{strip.position}</span>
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
          ? t('rtaSuite.hub.choice.fork', { stage })
          : t(choice.label, { ...(choice.labelParams ?? {}), defaultValue: choice.label })}
      </h3>
      <p>{t(choice.kind === 'loop' ? 'rtaSuite.hub.choice.hintLoop' : 'rtaSuite.hub.choice.hintFork')}</p>
      {choice.options.map((o) => (
        <button
          key={o.edgeId}
          type="button"
          onClick={() => onChoose({ nodeId: choice.nodeId, edgeId: o.edgeId, choiceKey: choice.choiceKey ?? null })}
        >
          {t(o.label, { defaultValue: o.label })}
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
        strategy: t(`rtaSuite.hub.vehicle.tag.${strategy === 'flank' ? 'flankEq' : 'driverEq'}`),
        recipe,
      }}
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
  flow: GuidedMeasurementFlowView;
  vehicleName: string | null;
  records: readonly MeasurementRecord[];
  mic: Omit<MicCheckPanelProps, 'run'>;
  speakers: readonly DraftSpeaker[];
  editor: DraftEditor;
  editorError: string | null;
  host: Pick<FlowShellProps, 'workspace' | 'device' | 'writeDelay' | 'connected'>;
}) {
  const { t } = useTranslation();
  const run = flow.run!;
  const phase = run.phase;
  const stageId = currentStageId(run.pipeline);
  const draft = run.draft as Record<string, unknown>;
  const editable = phase === 'draft' || phase === 'capability-ready';
  const ended = isEndPhase(phase) || phase === 'restoring';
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
  if (currentStageId(run.pipeline) === 'report' || phase === 'complete')
    return (
      <section className="zuno-hub-card" data-testid="hub-report">
        {phase === 'complete' && <p>{t('rtaSuite.hub.done.complete')}</p>}
        <RunReport run={run} records={records} recipe={recipe} />
      </section>
    );
  if (phase === 'draft' || phase === 'capability-check' || phase === 'capability-ready')
    return (
      <section className="zuno-hub-card" data-testid="hub-safety">
        <h3>{t('rtaSuite.hub.safety.title')}</h3>
        {vehicleName && <p>{t('rtaSuite.hub.safety.vehicle', { name: vehicleName })}</p>}
        <p>{t('rtaSuite.hub.safety.channels', { n: run.requiredChannels.length })}</p>
        <p className="zuno-hub-muted">{t('rtaSuite.hub.safety.loopback')}</p>
        <p className="zuno-hub-muted">{t('rtaSuite.hub.safety.checklist')}</p>
      </section>
    );
  const bucket = bucketOf(phase);
  if (bucket === 'preEq' || bucket === 'postEq')
    return (
      <CaptureSequencePanel
        run={run}
        bucket={bucket}
        capture={flow.capture}
        running={flow.busy}
        onSettings={(fields) => editor.updateLiveDraft(fields)}
      />
    );
  if (phase === 'pre-eq-spatial-ready')
    return (
      <section className="zuno-hub-card" data-testid="hub-survey-ready">
        <h3>{t('rtaSuite.hub.ready.title')}</h3>
        <p>{t('rtaSuite.hub.ready.hint')}</p>
      </section>
    );
  const panel = stagePanelOf(stageId);
  if (stageId && panel && HOSTED.has(panel) && !ended && host.workspace) {
    const node = run.pipeline?.graph?.nodes.find((n) => n.stageId === stageId) ?? null;
    return (
      <StageBlockHost
        stageId={stageId}
        mode="hub"
        context={{
          store: host.workspace,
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
          onContinue: () => flow.controller.send('pipeline-stage-completed', { id: stageId }),
          onPresetFinish: presetFinishOf(flow),
          onWriteDelay: host.writeDelay,
        }}
      />
    );
  }
  if (isEndPhase(phase) || phase === 'restoring') {
    const restoreError = run.restore && !run.restore.receipt && phase === 'failed' ? run.restore : null;
    return (
      <section className="zuno-hub-card" data-testid="hub-done">
        {phase === 'restoring' && <p>{t('rtaSuite.hub.done.restoring')}</p>}
        {phase === 'cancelled' && <p>{t('rtaSuite.hub.done.cancelled')}</p>}
        {phase === 'failed' && (
          <p role="alert">
            {t('rtaSuite.hub.done.failed', {
              reason: flow.error ?? describeError(run.lastError ?? t('rtaSuite.hub.error.unknown')),
            })}
          </p>
        )}
        {restoreError && (
          <div role="alert" data-testid="hub-restore-failed">
            <p>{t('rtaSuite.hub.done.restoreFailed', { error: flow.error ?? t('rtaSuite.hub.error.unknown') })}</p>
            <button type="button" onClick={() => void flow.retryRestore()}>
              {t('rtaSuite.hub.done.retryRestore')}
            </button>
          </div>
        )}
      </section>
    );
  }
  return null;
}

export function FlowShell({
  flow,
  vehicleName,
  eqStrategy,
  connected,
  onNewRun,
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
}: FlowShellProps) {
  const { t } = useTranslation();
  const run = flow.run!;
  const [editorError, setEditorError] = useState<string | null>(null);
  const live = useRef(speakers);
  live.current = speakers;
  const editor = useMemo(() => shellDraftEditor(flow, () => live.current, setEditorError), [flow]);
  const [plan, setPlan] = useState(false);
  const [timing, setTiming] = useState(false);
  const [moreOpen, setMoreOpen] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const strategy: EqStrategy =
    run.draft.eqStrategy === 'flank' || run.draft.eqStrategy === 'driver' ? run.draft.eqStrategy : eqStrategy;
  const nav = decideNavigation(navFactsOf(run, flow, strategy, connected));

  const send = (type: string, payload: Record<string, unknown> = {}) => {
    try {
      flow.controller.send(type, payload);
    } catch (error) {
      setActionError(describeError(error));
    }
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
        const bucket = bucketOf(run.phase);
        if (bucket === 'preEq' || bucket === 'postEq') void flow.runStageSequence(bucket);
        return;
      }
      case 'pause-capture':
        return flow.requestStageSequencePause();
      case 'view-workspace':
        return onViewWorkspace();
      case 'open-timing-analysis':
        return setTiming(true);
      default:
        return;
    }
  };
  const usable = (b: NavButton) => b.enabled && CARRIED_OUT.has(b.action);
  const reason = (b: NavButton) => (b.enabled && !CARRIED_OUT.has(b.action) ? t('rtaSuite.hub.nav.notYet') : undefined);
  const proposed = countProposed(run.writeIntents);
  const error = actionError ?? (run.phase !== 'failed' && run.phase !== 'cancelled' ? flow.error : null);
  const cancellable = !isEndPhase(run.phase) && run.phase !== 'restoring';

  return (
    <div className="zuno-hub-shell" data-testid="measurement-flow-shell">
      <header className="zuno-hub-shell__head">
        <div>
          <span className="zuno-hub-eyebrow">{t('rtaSuite.hub.shell.eyebrow')}</span>
          <h2>{t('rtaSuite.hub.shell.title')}</h2>
          <p className="zuno-hub-muted">{t('rtaSuite.hub.shell.subtitle')}</p>
        </div>
        <div className="zuno-hub-shell__actions">
          <HelpButton stageId={currentStageId(run.pipeline)} label={t('rtaSuite.pipeline.help.open')} />
          <button type="button" data-testid="hub-write-plan" onClick={() => setPlan(true)}>
            {t('rtaSuite.hub.writePlan.title')}
            {proposed > 0 && <span className="zuno-hub-badge">{proposed}</span>}
          </button>
          <button type="button" data-testid="hub-new-run" disabled={flow.measurementTaskBusy} onClick={onNewRun}>
            {t('rtaSuite.hub.newRun')}
          </button>
        </div>
      </header>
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
        host={{ workspace, device, writeDelay, connected }}
      />
      {error && (
        <section role="alert" className="zuno-hub-card zuno-hub-error" data-testid="hub-error">
          <p>{error || t('rtaSuite.hub.error.unknown')}</p>
          <button type="button" onClick={() => setActionError(null)}>
            {t('rtaSuite.hub.close')}
          </button>
        </section>
      )}
      <nav className="zuno-hub-nav">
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
                {t('rtaSuite.hub.nav.more')}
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
      {nav.next && nav.next.enabled && !CARRIED_OUT.has(nav.next.action) && (
        <p className="zuno-hub-muted" data-testid="hub-not-yet">
          {t('rtaSuite.hub.nav.notYet')}
        </p>
      )}
      <footer className="zuno-hub-footer">
        <span>{t('rtaSuite.hub.footer.protection')}</span>
        {cancellable && (
          <button type="button" data-testid="hub-cancel" onClick={() => void flow.cancelRun()}>
            {t('rtaSuite.hub.footer.cancel')}
          </button>
        )}
      </footer>
      <WritePlanDialog open={plan} intents={run.writeIntents} onClose={() => setPlan(false)} />
      <TimingAnalysisDialog
        open={timing}
        onClose={() => setTiming(false)}
        solution={run.timing.solution}
        timingCaptures={run.captures.timing}
      />
    </div>
  );
}
