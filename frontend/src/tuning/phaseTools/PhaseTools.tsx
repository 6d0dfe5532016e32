/**
 * The crossover and phase tools of a page: a button that opens them over
 * the page, the mode switch, and the trial writes the tools hand over —
 * written to the amplifier, read back, and undone on request (also after
 * the tools were closed: the button says how many outputs hold a trial).
 */
import { type ReactNode, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import type { DeviceBinding, WorkspaceStore } from '@/measurement';
import { type MeasurementDevicePort, readOutputEqSnapshot } from '@/measurement';
import { Modal, formatFixed } from '@/ui';
import type { ProcessingReadback } from '../readback';
import type { TuningWritePort } from '../writePort';
import { EqStagePanel } from './EqStagePanel';
import { FindCrossoverPanel } from './FindCrossoverPanel';
import { ManualAlignPanel } from './ManualAlignPanel';
import { PhaseCalcPanel } from './PhaseCalcPanel';
import { type CurrentSpeaker, defaultPair } from './manualAlign';
import { xoPlanOf } from './records';
import { createPhaseTrials, type PhaseTrials, type TrialReadback, trialFailureText } from './phaseTrials';
import './phaseTools.css';

type Obj = Record<string, unknown>;
export type PhaseToolMode = 'calc' | 'crossover' | 'manual' | 'plan';
const MODES: readonly PhaseToolMode[] = ['calc', 'crossover', 'manual', 'plan'];
const MODE_LABEL: Record<PhaseToolMode, string> = {
  calc: 'rtaWorkspace.phase.mode.calc',
  crossover: 'rtaWorkspace.phase.mode.crossover',
  manual: 'rtaWorkspace.phase.mode.manual',
  plan: 'app.rtaWorkspace.phase.modePlan',
};

/** The mode to show: the stored one when it is offered here, else manual alignment. */
const shownMode = (wanted: unknown, withPlan: boolean): PhaseToolMode =>
  wanted === 'calc' || wanted === 'crossover' || (wanted === 'plan' && withPlan) ? wanted : 'manual';

/** The mode a pipeline stage opens. */
export function modeForStage(stage: string): PhaseToolMode | null {
  if (stage === 'phase' || stage === 'sub-phase') return 'calc';
  if (stage === 'find-crossover') return 'crossover';
  if (stage === 'manual-phase') return 'manual';
  if (stage === 'crossover-plan') return 'plan';
  return null;
}

export interface PhaseToolsProps {
  store: WorkspaceStore;
  /** The connected amplifier's tuning port (null without one). */
  port: TuningWritePort | null;
  speakers: readonly CurrentSpeaker[] | null;
  binding: DeviceBinding | null;
  captureActive: boolean;
  /** The amplifier's strict read-back port (EQ slots), when it has one. */
  eqDevice?: MeasurementDevicePort | null;
  /** The workspace's target curve for the EQ stage. */
  targetCurveId?: string | null;
  /** The trials (tests); by default one set per mounted page. */
  trials?: PhaseTrials;
  /** The crossover-plan panel the page offers as a fourth mode (none without it). */
  planPanel?: ReactNode;
  /**
   * A tool asked for from outside (the page's tool keys): each new `seq`
   * toggles it — opens the tool (the phase tools in `mode`), or closes it
   * when it is already open so.
   */
  request?: ToolRequest | null;
}

export interface ToolRequest {
  tool: 'phase' | 'eq';
  mode?: 'manual' | 'crossover' | 'calc' | 'plan';
  seq: number;
  /** Opens the tool (never closes it), as a pipeline stage does. */
  open?: boolean;
  /** The members were chosen by the asker (a stage's records): no automatic pair. */
  keepMembers?: boolean;
  /** The EQ stage's target curve, when the request brings its own. */
  targetCurveId?: string;
}

interface Status {
  kind: 'applied' | 'undone' | 'error';
  text: string;
  readback?: string[];
}

interface ToolTrialsOptions {
  port: TuningWritePort | null;
  eqDevice: MeasurementDevicePort | null;
  trials?: PhaseTrials;
}

/** The trials of the tools, their read-back lines, and the status and undo they show. */
function useToolTrials({ port, eqDevice, trials: given }: ToolTrialsOptions) {
  const { t, i18n } = useTranslation();
  const portRef = useRef(port);
  portRef.current = port;
  const deviceRef = useRef(eqDevice);
  deviceRef.current = eqDevice;
  const trials = useMemo(
    () =>
      given ??
      createPhaseTrials(
        () => portRef.current,
        undefined,
        () => {
          const device = deviceRef.current;
          const slot = portRef.current?.deviceState()?.selectedPreset;
          return device && typeof slot === 'number' ? (ch) => readOutputEqSnapshot(device, ch, slot) : null;
        },
      ),
    [given],
  );
  const active = useSyncExternalStore(
    (l) => trials.registry.subscribeTrials(l),
    () => trials.registry.listTrials(),
  ).filter((e) => e.ownerId === 'phase-tools').length;
  const [status, setStatus] = useState<Status | null>(null);
  const [undoing, setUndoing] = useState(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  const num = (v: number, d: number) => formatFixed(v, d, i18n.language);
  const sideText = (r: ProcessingReadback) =>
    t('app.rtaWorkspace.phase.readbackSide', {
      channel: r.channelIndex + 1,
      ms: num((r.delaySamples * 1000) / 96000, 3),
      polarity: r.polarityInverted ? '180°' : '0°',
      gain: num(r.outputLevelDb, 1),
    });
  const linesOf = (read: TrialReadback) => [
    ...[...read.processing.values()].filter((r) => !read.eq.has(r.channelIndex)).map(sideText),
    ...[...read.eq.values()].map((e) =>
      t('app.rtaWorkspace.eqStage.readbackEq', {
        channel: e.channelIndex + 1,
        count: e.eqsBypass ? 0 : e.slots.filter((x) => x.active).length,
      }),
    ),
  ];
  const applyTrial = (label: string) => async (channels: Obj[]) => {
    const read = await trials.apply(channels as never, label);
    if (alive.current)
      setStatus({ kind: 'applied', text: t('app.rtaWorkspace.phase.applied'), readback: linesOf(read) });
  };
  const undo = async () => {
    setUndoing(true);
    try {
      const read = await trials.undo();
      if (alive.current)
        setStatus({ kind: 'undone', text: t('app.rtaWorkspace.phase.undone'), readback: linesOf(read) });
    } catch (e) {
      if (alive.current) setStatus({ kind: 'error', text: trialFailureText(null, e, i18n) });
    } finally {
      if (alive.current) setUndoing(false);
    }
  };
  const footer = (
    <div className="phase-tools__footer">
      {status && (
        <div
          className={`phase-tools__status phase-tools__status--${status.kind}`}
          role={status.kind === 'error' ? 'alert' : 'status'}
          data-testid="phase-status"
        >
          {status.text}
          {status.readback?.map((line) => (
            <div key={line}>{line}</div>
          ))}
        </div>
      )}
      <button type="button" disabled={active === 0 || undoing} data-testid="phase-undo" onClick={() => void undo()}>
        {t('app.rtaWorkspace.phase.undo')}
      </button>
    </div>
  );
  return { active, applyTrial, setStatus, footer };
}

export interface PhaseToolModesProps {
  store: WorkspaceStore;
  speakers: readonly CurrentSpeaker[] | null;
  binding: DeviceBinding | null;
  connected: boolean;
  captureActive: boolean;
  /** The pipeline stage whose block phase calc runs. */
  stageId?: string;
  applyTrial(label: string): (channels: Obj[]) => Promise<void>;
  planPanel?: ReactNode;
}

/** The mode switch (phase calc, find crossover, manual alignment) and the panel of the current mode. */
export function PhaseToolModes({
  store,
  speakers,
  binding,
  connected,
  captureActive,
  stageId,
  applyTrial,
  planPanel,
}: PhaseToolModesProps) {
  const { t } = useTranslation();
  const ws = useSyncExternalStore(store.subscribe, store.getState).workspace;
  const mode = shownMode(ws.phaseAlign.mode, !!planPanel);
  const plan = xoPlanOf(ws.phaseAlign);
  return (
    <>
      <div className="phase-tools__modes" role="radiogroup" aria-label={t('rtaWorkspace.phase.modeLabel')}>
        {MODES.filter((m) => m !== 'plan' || planPanel).map((m) => (
          <button
            key={m}
            type="button"
            role="radio"
            aria-checked={m === mode}
            data-testid={`phase-mode-${m}`}
            onClick={() => store.mergePhaseAlign({ mode: m })}
          >
            {t(MODE_LABEL[m])}
          </button>
        ))}
      </div>
      {mode === 'plan' ? (
        planPanel
      ) : mode === 'calc' ? (
        <PhaseCalcPanel
          records={ws.records}
          plotted={ws.plotted}
          speakers={speakers}
          stageId={stageId}
          config={plan ? { transitionGuidance: plan.transitionGuidance } : undefined}
        />
      ) : mode === 'crossover' ? (
        <FindCrossoverPanel
          records={ws.records}
          phaseAlign={ws.phaseAlign}
          onPatch={(f) => store.mergePhaseAlign(f)}
          onSearchPatch={(f) => store.mergeCrossoverSearch(f)}
          connected={connected}
          captureActive={captureActive}
          currentSpeakers={speakers}
          currentDeviceBinding={binding}
          onApplySolution={applyTrial(t('rtaWorkspace.phase.mode.crossover'))}
        />
      ) : (
        <ManualAlignPanel
          records={ws.records}
          phaseAlign={ws.phaseAlign}
          onPatch={(f) => store.mergePhaseAlign(f)}
          onOffset={(id, ms) => store.setPhaseAlignOffset(id, ms)}
          onInvert={(id, v) => store.setPhaseAlignInvert(id, v)}
          onGain={(id, db) => store.setPhaseAlignGain(id, db)}
          connected={connected}
          captureActive={captureActive}
          currentSpeakers={speakers}
          currentDeviceBinding={binding}
          onApplyPair={applyTrial(t('rtaWorkspace.phase.mode.manual'))}
        />
      )}
    </>
  );
}

/** The default pair as a patch, when it differs from the workspace's. */
function pairPatch(ws: ReturnType<WorkspaceStore['getState']>['workspace']): Obj | null {
  const pair = defaultPair(ws.records, ws.phaseAlign, ws.plotted);
  const pa = ws.phaseAlign;
  const same = JSON.stringify(pair.memberIds) === JSON.stringify(pa.memberIds) && pair.referenceId === pa.referenceId;
  return same ? null : pair;
}

export function PhaseTools({
  store,
  port,
  speakers,
  binding,
  captureActive,
  eqDevice = null,
  targetCurveId = null,
  trials: given,
  planPanel,
  request = null,
}: PhaseToolsProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState<'phase' | 'eq' | null>(null);
  const [requestedTarget, setRequestedTarget] = useState<string | null>(null);
  const openRef = useRef(open);
  openRef.current = open;
  const { active, applyTrial, setStatus, footer } = useToolTrials({ port, eqDevice, trials: given });
  const ws = useSyncExternalStore(store.subscribe, store.getState).workspace;

  const openTools = (tool: 'phase' | 'eq', keepMembers = false) => {
    setStatus(null);
    setOpen(tool);
    if (tool === 'eq' || keepMembers) return;
    const patch = pairPatch(store.getState().workspace);
    if (patch) store.mergePhaseAlign(patch);
  };

  const seq = request?.seq;
  useEffect(() => {
    if (!request) return;
    const { tool, mode } = request;
    const shown = shownMode(store.getState().workspace.phaseAlign.mode, !!planPanel);
    setRequestedTarget(request.targetCurveId ?? null);
    if (!request.open && openRef.current === tool && (tool === 'eq' || !mode || shown === mode)) {
      setOpen(null);
      return;
    }
    if (mode) store.mergePhaseAlign({ mode });
    openTools(tool, request.keepMembers === true);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- each request once, by its number
  }, [seq]);

  const connected = !!port?.deviceState()?.connected;
  return (
    <>
      <button
        type="button"
        className="phase-tools__open"
        data-testid="ws-eq-stage"
        onClick={() => {
          setRequestedTarget(null);
          openTools('eq');
        }}
      >
        {t('app.rtaWorkspace.eqStage.open')}
      </button>
      <button
        type="button"
        className="phase-tools__open"
        data-testid="ws-phase-tools"
        onClick={() => openTools('phase')}
      >
        {t('app.rtaWorkspace.phase.open')}
        {active > 0 && (
          <span className="phase-tools__badge" data-testid="ws-phase-trials">
            {' '}
            · {t('app.rtaWorkspace.phase.trialActive', { count: active })}
          </span>
        )}
      </button>
      {open && (
        <Modal
          title={open === 'eq' ? t('rtaWorkspace.eq.title') : t('rtaWorkspace.phase.title')}
          closeLabel={t('button.close')}
          onClose={() => setOpen(null)}
          className="phase-tools"
          footer={footer}
        >
          {!port && <p className="phase-tools__warning">{t('app.rtaWorkspace.phase.noPort')}</p>}
          {open === 'eq' ? (
            <EqStagePanel
              records={ws.records}
              plotted={ws.plotted}
              targetCurveId={requestedTarget ?? targetCurveId}
              speakers={speakers}
              connected={connected}
              captureActive={captureActive}
              onApplyEq={applyTrial(t('rtaWorkspace.eq.title'))}
            />
          ) : (
            <PhaseToolModes
              store={store}
              speakers={speakers}
              binding={binding}
              connected={connected}
              captureActive={captureActive}
              applyTrial={applyTrial}
              planPanel={planPanel}
            />
          )}
        </Modal>
      )}
    </>
  );
}

export interface PhaseBlockPanelProps extends Omit<PhaseToolsProps, 'targetCurveId'> {
  /** The pipeline's phase stage ("phase", "sub-phase", "find-crossover" or "manual-phase"). */
  stageId: string;
  /** Continues the pipeline, when it offers to. */
  onContinue?: () => void;
}

/**
 * The panel the pipeline shows for its phase stages: the tools inline, on
 * the default pair, in the stage's own mode the first time the stage is
 * shown, with the pipeline's continue button.
 */
export function PhaseBlockPanel({ stageId, onContinue, ...p }: PhaseBlockPanelProps) {
  const { t } = useTranslation();
  const { applyTrial, footer } = useToolTrials({ port: p.port, eqDevice: p.eqDevice ?? null, trials: p.trials });
  const ws = useSyncExternalStore(p.store.subscribe, p.store.getState).workspace;
  const seen = useRef<string | null>(null);
  useEffect(() => {
    const patch: Obj = { ...(pairPatch(p.store.getState().workspace) ?? {}) };
    if (seen.current !== stageId) {
      seen.current = stageId;
      const mode = modeForStage(stageId);
      if (mode && ws.phaseAlign.mode !== mode) patch.mode = mode;
    }
    if (Object.keys(patch).length) p.store.mergePhaseAlign(patch);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ws.records, ws.plotted, ws.phaseAlign.memberIds, ws.phaseAlign.referenceId, stageId]);
  const mode = shownMode(ws.phaseAlign.mode, !!p.planPanel);
  const connected = !!p.port?.deviceState()?.connected;
  return (
    <div className="phase-tools phase-tools--block" data-testid="phase-block-panel" data-mode={mode}>
      {!p.port && <p className="phase-tools__warning">{t('app.rtaWorkspace.phase.noPort')}</p>}
      <PhaseToolModes
        store={p.store}
        speakers={p.speakers}
        binding={p.binding}
        connected={connected}
        captureActive={p.captureActive}
        stageId={stageId}
        applyTrial={applyTrial}
        planPanel={p.planPanel}
      />
      {footer}
      {onContinue && (
        <button type="button" data-testid="pipeline-phase-continue" onClick={onContinue}>
          {t('app.rtaWorkspace.phase.continue')}
        </button>
      )}
    </div>
  );
}
