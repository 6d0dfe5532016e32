/**
 * The measurement hub of the RTA page's TUNING tab ("Tuning desk"): the
 * selected vehicle, the active workflow and the connected DSP, the last runs
 * of this computer and "New run"; once a run exists, the flow shell that
 * leads through it. Leaving the hub mid-run cancels the run and puts the
 * outputs back; a restore that fails stays on screen after the page.
 */
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError, makeError } from '@/i18n/errors';
import type { RtaAudioConfig } from '@/tuning';
import { useEndpoint } from '@/sessions';
import {
  comparisonSnapshot,
  comparisonStore,
  type ComparisonSnapshot,
  type WorkflowLibrary,
  type WorkflowLibraryView,
  captureDspOf,
  type CaptureDsp,
  loadLastRuns,
  rememberRun,
  type LastRun,
  runSettingsToVehicleProfile,
  vehicleCardCounts,
  vehicleProfileToRunSettings,
  learnPlanGuidance,
  vehicleTags,
  type VehicleProfile,
  type VehicleProfileStore,
  impulseDelayWriter,
  hostSignalService,
} from '@/measurement';
import type { RequiredChannel } from '@/measurement/spine/runTypes';
import { isEndPhase } from '@/measurement/spine/runTypes';
import { builtinRecipes, type WorkspaceStore, type CaptureServices } from '@/measurement';
import { useGuidedMeasurementFlow } from '@/measurement/guided/flow/useGuidedMeasurementFlow';
import type { SimSpeaker } from '@/measurement/workspace/simulatedCar';
import { rtaFocus } from '../focusStore';
import { sharedWorkflowLibrary } from '../sharedWorkflowLibrary';
import { rtaWorkspaceStore } from '../workspaceMeasurements';
import { useOutputSpeakers } from '../workspace/useOutputSpeakers';
import { FlowShell, shellDraftEditor } from './FlowShell';
import { tuningPortOf, type PresetSaver, type TuningWritePort } from '@/tuning';
import type { EqStageSolver, GuidedWritePort } from '@/measurement';
import { createHubStages, type HubStages } from './hubStages';
import type { MicCheckPanelProps } from './MicCheckPanel';
import { VehicleEditor } from './VehicleEditor';
import { Modal } from '@/ui';
import { PipelineEditor } from '../pipeline/PipelineEditor';
import { hubVehicleStore } from './VehicleProfilePage';
import { HelpButton } from '@/measurement/blockHelp';
import './hub.css';

export interface MeasurementHubProps {
  audioConfig?: RtaAudioConfig | null;
  store?: WorkspaceStore;
  vehicles?: VehicleProfileStore;
  library?: WorkflowLibrary;
  /** The amplifier's capture port (default: the endpoint family's). */
  captureDevice?: CaptureDsp | null;
  captureServices?: CaptureServices;
  /** The outputs to measure (default: the connected amplifier's). */
  outputs?: { speakers: SimSpeaker[]; outputCount: number };
  /** The signal generator of the microphone check (default: the host's). */
  signal?: MicCheckPanelProps['signal'];
  onViewWorkspace?(): void;
  now?: () => Date;
  /** The microphone check's level monitor (default: the host's shared monitor). */
  micMonitor?: MicCheckPanelProps['monitor'];
  /** The amplifier's tuning port for the run's writes (default: the endpoint family's). */
  tuningPort?: (TuningWritePort & PresetSaver) | null;
  /** The amplifier as the guided writes reach it (default: built from the tuning and capture ports). */
  writePort?: GuidedWritePort;
  /** The EQ stage solver (default: the tuning layer's). */
  solveEq?: EqStageSolver;
}

const isSub = (type: string | null) => !!type && /^sub/i.test(type);

export function requiredChannelsOf(speakers: readonly SimSpeaker[]): RequiredChannel[] {
  // A subwoofer is timed by phase overlap with the front; the others by their impulse arrival.
  return speakers.map((s) =>
    isSub(s.speakerType)
      ? { id: `out-${s.outputIndex + 1}`, label: s.label, role: 'subwoofer', timingMethod: 'phase-overlap' }
      : { id: `out-${s.outputIndex + 1}`, label: s.label, role: 'speaker', timingMethod: 'ir-arrival' },
  );
}

/** The later stages; refused with the step's reason where the amplifier takes no guided writes. */
function stagesOf(stages: HubStages | null, reasonKey: string): HubStages {
  if (!stages) throw makeError(reasonKey);
  return stages;
}

/** The stages' preset port; refused where the amplifier takes no guided writes. */
const presetsOf = (stages: HubStages | null) => stagesOf(stages, 'app.rtaSuite.guided.error.presetUnsupported').presets;

function useLibraryView(library: WorkflowLibrary): WorkflowLibraryView {
  const [view, setView] = useState(() => library.view());
  useEffect(() => library.subscribe(setView), [library]);
  return view;
}

export function MeasurementHub({
  audioConfig = null,
  store = rtaWorkspaceStore(),
  vehicles = hubVehicleStore(),
  library = sharedWorkflowLibrary(),
  captureDevice,
  captureServices,
  outputs,
  signal = hostSignalService(),
  onViewWorkspace,
  now = () => new Date(),
  micMonitor,
  tuningPort: givenTuningPort,
  writePort,
  solveEq,
}: MeasurementHubProps) {
  const { t, i18n } = useTranslation();
  const endpoint = useEndpoint();
  const own = useOutputSpeakers();
  const { speakers, outputCount } = outputs ?? own;
  const dsp = useMemo(
    () => (captureDevice === undefined ? captureDspOf(endpoint.family, endpoint.engine) : captureDevice),
    [captureDevice, endpoint.family, endpoint.engine],
  );
  const stagesRef = useRef<HubStages | null>(null);
  const flow = useGuidedMeasurementFlow({
    audioConfig: { ...(audioConfig ?? {}) },
    workspace: store,
    dsp: () => dsp,
    speakers: () =>
      speakers.map((s) => ({ channelIndex: s.outputIndex, label: s.label, speakerType: s.speakerType ?? undefined })),
    services: captureServices,
    stages: {
      nextAction: (r) => stagesRef.current?.later.nextAction(r) ?? null,
      restoreTrials: async () => stagesRef.current?.writes.restoreTrials(),
      // an opened archive shows its own workspace
      loadWorkspace: (id, workspace) => store.loadWorkspace(id, workspace),
      evaluateVerification: (r, set) => stagesRef.current?.evaluateVerification(r, set) ?? {},
      validatePostEq: (r, channel, record) => stagesRef.current?.validatePostEq(r, channel, record) ?? null,
      refinement: {
        analyse: (set, solution, options) => stagesRef.current?.refinement.analyse(set, solution, options) ?? null,
        solve: async (set, options) => (await stagesRef.current?.refinement.solve(set, options)) ?? null,
        combineWithFrozenEq: (solution) => stagesRef.current?.refinement.combineWithFrozenEq(solution) ?? solution,
      },
      applyTiming: async () => stagesRef.current?.writes.applyTiming(),
      // read when called: the stages are made from the controller this hook creates
      presets: {
        stash: (r, states, config) => presetsOf(stagesRef.current).stash(r, states, config),
        finish: (r, action, stash) => presetsOf(stagesRef.current).finish(r, action, stash),
      },
      dropTrials: (r) => stagesRef.current?.dropTrials(r),
      polarityCheck: {
        plan: (r) =>
          stagesOf(stagesRef.current, 'app.rtaSuite.guided.error.polarityCheckUnsupported').polarityCheck.plan(r),
        resolve: (r, takes) =>
          stagesOf(stagesRef.current, 'app.rtaSuite.guided.error.polarityCheckUnsupported').polarityCheck.resolve(
            r,
            takes,
          ),
      },
      solveLrMatch: (r, halves, options) =>
        stagesOf(stagesRef.current, 'app.rtaSuite.guided.error.lrMatchUnsupported').solveLrMatch(r, halves, options),
      beginLrMatchReview: () => stagesRef.current?.later.beginLrMatchReview(),
      resetLrMatchReview: () => stagesRef.current?.later.resetLrMatchReview(),
    },
  });
  const tuningPort = useMemo(
    () => (givenTuningPort === undefined ? tuningPortOf(endpoint.family, endpoint.engine) : givenTuningPort),
    [givenTuningPort, endpoint.family, endpoint.engine],
  );
  const writeDelay = useMemo(() => impulseDelayWriter(tuningPort), [tuningPort]);
  const draftSpeakers = useMemo(
    () =>
      speakers.map((s) => ({
        channelIndex: s.outputIndex,
        label: s.label,
        speakerType: s.speakerType ?? '',
      })),
    [speakers],
  );
  const liveSpeakers = useRef(draftSpeakers);
  liveSpeakers.current = draftSpeakers;
  const stages = useMemo(
    () =>
      createHubStages({
        flow: flow.controller,
        runner: flow.capture.runner,
        dsp,
        tuning: tuningPort,
        speakers: () => liveSpeakers.current,
        records: () => store.getState().workspace.records as unknown as Record<string, unknown>[],
        writePort,
        solveEq,
        // a locked plan teaches the car the run is bound to
        storeGuidance: (guidance) => {
          const id = flow.controller.getState().run?.draft.vehicleProfileId;
          const car = typeof id === 'string' ? vehicles.getVehicleProfile(id) : null;
          if (car) vehicles.saveVehicleProfile(learnPlanGuidance(car, guidance));
        },
        // a guided solve leaves each channel's proposed filters on the record it was solved from
        storeFilterSet: (recordId, filterSet) => store.setFilterSet(recordId, filterSet),
      }),
    [flow.controller, flow.capture.runner, dsp, tuningPort, store, writePort, solveEq, vehicles],
  );
  stagesRef.current = stages;
  const vehicleState = useSyncExternalStore(vehicles.subscribe, vehicles.getState);
  const vehicle = vehicleState.profiles.find((p) => p.id === vehicleState.activeProfileId) ?? null;
  const workflows = useLibraryView(library);
  const records = useSyncExternalStore(store.subscribe, store.getState).workspace.records;
  const [tab, setTab] = useState<'desk' | 'vehicle'>('desk');
  const [editing, setEditing] = useState<VehicleProfile | null>(null);
  const [showRun, setShowRun] = useState(false);
  const [lastRuns, setLastRuns] = useState<LastRun[]>(() => loadLastRuns());
  const [error, setError] = useState<string | null>(null);
  const [editingFlow, setEditingFlow] = useState(false);
  const compare = useMemo(() => {
    try {
      return typeof localStorage === 'undefined' ? null : comparisonStore(localStorage);
    } catch {
      return null;
    }
  }, []);
  const [snapshots, setSnapshots] = useState<ComparisonSnapshot[]>(() => compare?.list() ?? []);
  const connected = outputCount > 0;
  const run = flow.run;

  // A run that ended joins the last runs of this computer.
  const remembered = useRef<string | null>(null);
  useEffect(() => {
    if (!run || !isEndPhase(run.phase) || remembered.current === run.runId) return;
    remembered.current = run.runId;
    const snapshot = comparisonSnapshot(run, now().toISOString());
    setLastRuns(rememberRun({ ...snapshot, runId: run.runId, workflowName: run.pipeline?.label ?? null }));
    compare?.save(snapshot);
    setSnapshots(compare?.list() ?? []);
    // A finished run teaches its car: target, level, durations and crossover decisions, and the run itself.
    const owner =
      typeof run.draft.vehicleProfileId === 'string' ? vehicles.getVehicleProfile(run.draft.vehicleProfileId) : null;
    if (owner && run.phase === 'complete') {
      vehicles.saveVehicleProfile(runSettingsToVehicleProfile(owner, run.draft, {}, (k) => t(k)));
      vehicles.addVehicleMeasurementRef(owner.id, {
        runId: run.runId,
        savedAt: snapshot.at,
        phase: run.phase,
        label: run.pipeline?.label ?? null,
      });
    }
  }, [run, now, compare, vehicles, t]);

  // A run still being set up follows the changes of the car it is bound to.
  const boundCar = useRef(vehicle);
  useEffect(() => {
    const previous = boundCar.current;
    boundCar.current = vehicle;
    const r = flow.controller.getState().run;
    if (!r || r.phase !== 'draft' || !vehicle || !previous || previous === vehicle) return;
    if (previous.id !== vehicle.id || r.draft.vehicleProfileId !== vehicle.id) return;
    const settings = vehicleProfileToRunSettings(vehicle);
    const crossover = { ...((r.draft.crossover as object | undefined) ?? {}), ...(settings.crossover as object) };
    try {
      shellDraftEditor(
        flow,
        () => liveSpeakers.current,
        () => undefined,
      ).updateDraft({ ...settings, crossover });
    } catch (e) {
      setError(describeError(e));
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a change of the car rebinds
  }, [vehicle]);

  // Leaving the hub mid-run: cancel, put the outputs back, and keep a failed restore on screen.
  const live = useRef(flow);
  live.current = flow;
  useEffect(
    () => () => {
      const current = live.current;
      const r = current.run;
      if (!r || isEndPhase(r.phase)) return;
      void current.cancelRun().then(
        () => {
          const after = current.controller.getState();
          if (after.run?.phase === 'failed' && after.run.restore && !after.run.restore.receipt)
            rtaFocus.recordRestoreError('measurement-hub', new Error(after.error ?? 'restore failed'));
        },
        (e) => rtaFocus.recordRestoreError('measurement-hub', e),
      );
    },
    [],
  );

  const openVehicle = () => {
    setEditing(vehicle);
    setTab('vehicle');
  };
  const newRun = async () => {
    setError(null);
    if (!connected) return;
    if (!vehicle) {
      openVehicle();
      return;
    }
    try {
      const draft = {
        ...vehicleProfileToRunSettings(vehicle),
        pipeline: workflows.active.recipe,
        eqStrategy: vehicle.workshop.eqStrategy,
      };
      const channels = requiredChannelsOf(speakers);
      if (run && !isEndPhase(run.phase)) await flow.startNew(channels, draft);
      else flow.createFreshRun(channels, draft);
      setShowRun(true);
    } catch (e) {
      setError(describeError(e));
    }
  };

  const flowEditor = editingFlow && (
    <Modal
      title={t('rtaSuite.pipeline.editor.title')}
      closeLabel={t('app.rtaSuite.pipeline.editor.close')}
      className="pipe-modal"
      onClose={() => setEditingFlow(false)}
    >
      <PipelineEditor
        library={library}
        disabled={!!run && !isEndPhase(run.phase)}
        snapshots={snapshots}
        onClearSnapshots={() => {
          compare?.clear();
          setSnapshots([]);
        }}
      />
    </Modal>
  );

  if (run && showRun)
    return (
      <div className="zuno-hub" data-testid="measurement-hub">
        <button type="button" className="zuno-hub-link" data-testid="hub-to-desk" onClick={() => setShowRun(false)}>
          ← {t('app.rtaSuite.hub.shell.desk')}
        </button>
        <FlowShell
          flow={flow}
          vehicleName={vehicle?.name ?? null}
          eqStrategy={vehicle?.workshop.eqStrategy ?? 'driver'}
          connected={connected}
          onNewRun={() => void newRun()}
          onEditFlow={() => setEditingFlow(true)}
          onViewWorkspace={() => onViewWorkspace?.()}
          records={records}
          signal={signal}
          outputDevice={typeof audioConfig?.outputDevice === 'string' ? audioConfig.outputDevice : null}
          headUnit={audioConfig?.sourceMode === 'headUnit'}
          speakers={draftSpeakers}
          workspace={store}
          device={dsp?.device ?? null}
          writeDelay={writeDelay}
          laterStages={stages?.later}
          missingReasonKey={stages ? undefined : 'app.rtaSuite.hub.nav.noWrites'}
          mic={{
            inputDevice: typeof audioConfig?.inputDevice === 'string' ? audioConfig.inputDevice : null,
            micChannel: typeof audioConfig?.micChannel === 'number' ? audioConfig.micChannel : 0,
            loopbackChannel: typeof audioConfig?.loopbackChannel === 'number' ? audioConfig.loopbackChannel : null,
            calibrated: !!audioConfig?.micCalibration || Object.keys(audioConfig?.micCalibrations ?? {}).length > 0,
            monitor: micMonitor,
          }}
        />
        {flowEditor}
      </div>
    );

  const counts = vehicle ? vehicleCardCounts(vehicle, vehicleState.profiles.length) : null;
  const dateFormat = new Intl.DateTimeFormat(i18n.language, {
    day: '2-digit',
    month: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
  });
  const active = workflows.active;
  const workflowName = (w: typeof active) => (w.nameKey ? t(w.nameKey, { defaultValue: w.name }) : w.name);
  /** A last run's workflow: a built-in one under its name in the UI language, else the name it was stored with. */
  const lastRunName = (r: LastRun) => {
    const builtin = builtinRecipes().find((b) => b.recipeId === r.recipeId);
    return builtin?.nameKey && (!r.workflowName || r.workflowName === builtin.name)
      ? t(builtin.nameKey, { defaultValue: builtin.name })
      : (r.workflowName ?? r.recipeId);
  };
  return (
    <div className="zuno-hub" data-testid="measurement-hub">
      <header className="zuno-hub__head">
        <h2>{t('rtaSuite.hub.title')}</h2>
        <HelpButton catalog />
        <nav role="tablist" className="zuno-hub-tabs">
          {(['desk', 'vehicle'] as const).map((id) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              data-testid={`hub-tab-${id}`}
              onClick={() => (id === 'vehicle' ? openVehicle() : setTab('desk'))}
            >
              {t(`rtaSuite.hub.${id}`)}
            </button>
          ))}
        </nav>
        <label>
          {t('app.rtaSuite.hub.flowSelect')}
          <select data-testid="hub-flow-select" value={active.id} onChange={(e) => library.select(e.target.value)}>
            {workflows.workflows.map((w) => (
              <option key={w.id} value={w.id}>
                {workflowName(w)}
              </option>
            ))}
          </select>
        </label>
        <div className="zuno-hub__new">
          {run && !showRun && (
            <button type="button" data-testid="hub-open-run" onClick={() => setShowRun(true)}>
              {t('rtaSuite.guided.title')}
            </button>
          )}
          <button
            type="button"
            className="is-primary"
            data-testid="hub-new-run"
            disabled={!connected}
            onClick={() => void newRun()}
          >
            {t('rtaSuite.hub.newRun')}
          </button>
          {!connected ? (
            <small>{t('app.rtaSuite.hub.needDsp')}</small>
          ) : (
            !vehicle && <small>{t('rtaSuite.hub.needCar')}</small>
          )}
        </div>
      </header>
      {error && (
        <p role="alert" className="zuno-hub-error">
          {error}
        </p>
      )}
      {tab === 'vehicle' ? (
        <VehicleEditor
          key={editing?.id ?? 'new'}
          store={vehicles}
          editing={editing}
          speakers={speakers.map((s) => ({
            outputIndexes: [s.outputIndex],
            speakerType: s.speakerType ?? '',
            label: s.label,
          }))}
          connected={connected}
          newId={() => `vehicle-${now().getTime()}-${Math.floor(Math.random() * 1e6)}`}
          onSaved={() => setTab('desk')}
          onDeleted={() => setTab('desk')}
        />
      ) : (
        <div className="zuno-hub-cards">
          <section className="zuno-hub-card" data-testid="hub-vehicle-card">
            <h3>{t('rtaSuite.hub.car')}</h3>
            {vehicle && counts ? (
              <>
                <p className="zuno-hub-strong">{vehicle.name}</p>
                <p className="zuno-hub-muted">{t('app.rtaSuite.hub.vehicle.counts', { ...counts })}</p>
                <p>
                  {vehicleTags(vehicle).map((k) => (
                    <span key={k} className="zuno-hub-tag">
                      {t(k)}
                    </span>
                  ))}
                </p>
                {vehicleState.profiles.length > 1 && (
                  <select
                    aria-label={t('app.rtaSuite.hub.vehicle.switch')}
                    value={vehicle.id}
                    onChange={(e) => vehicles.setActiveVehicleProfile(e.target.value)}
                  >
                    {vehicleState.profiles.map((p) => (
                      <option key={p.id} value={p.id}>
                        {p.name}
                      </option>
                    ))}
                  </select>
                )}
              </>
            ) : (
              <>
                <p className="zuno-hub-strong">{t('rtaSuite.hub.noCar')}</p>
                <p className="zuno-hub-muted">{t('rtaSuite.hub.noCarHint')}</p>
              </>
            )}
            <div>
              {vehicle && (
                <button type="button" onClick={openVehicle}>
                  {t('rtaSuite.hub.editCar')}
                </button>
              )}
              <button
                type="button"
                data-testid="hub-new-car"
                onClick={() => {
                  setEditing(null);
                  setTab('vehicle');
                }}
              >
                {t('rtaSuite.hub.newCar')}
              </button>
            </div>
          </section>
          <section className="zuno-hub-card" data-testid="hub-flow-card">
            <h3>{t('app.rtaSuite.hub.flowCard.title')}</h3>
            <p className="zuno-hub-strong">{workflowName(active)}</p>
            {active.summaryKey && (
              <p className="zuno-hub-muted">{t(active.summaryKey, { defaultValue: active.summary })}</p>
            )}
            <p>{t('rtaSuite.hub.flowStages', { n: active.recipe.stages.length })}</p>
            <button type="button" data-testid="hub-edit-flow" onClick={() => setEditingFlow(true)}>
              {t('app.rtaSuite.pipeline.editor.open')}
            </button>
            <p>
              {active.recipe.stages.map((s, i) => (
                <span key={`${s}-${i}`} className="zuno-hub-tag">
                  {t(`rtaSuite.pipeline.stage.${s}`, { defaultValue: s })}
                </span>
              ))}
            </p>
          </section>
          <section className="zuno-hub-card" data-testid="hub-dsp-card">
            <h3>{t('rtaSuite.hub.dsp')}</h3>
            <p>{connected ? t('rtaSuite.hub.connected', { n: outputCount }) : t('rtaSuite.hub.disconnected')}</p>
          </section>
          <section className="zuno-hub-card" data-testid="hub-last-runs">
            <h3>
              {t('rtaSuite.hub.recent')} <small>{t('rtaSuite.hub.recentHint')}</small>
            </h3>
            {lastRuns.length === 0 ? (
              <p className="zuno-hub-muted">{t('rtaSuite.hub.noRecent')}</p>
            ) : (
              <ul>
                {lastRuns.map((r) => (
                  <li key={r.runId}>
                    {lastRunName(r)} · {dateFormat.format(new Date(r.at))} ·{' '}
                    {t('rtaSuite.hub.flowStages', { n: r.stages.length })} ·{' '}
                    {t(`app.rtaSuite.hub.lastRuns.phase.${r.phase}`, { defaultValue: r.phase })}
                  </li>
                ))}
              </ul>
            )}
          </section>
        </div>
      )}
      {flowEditor}
    </div>
  );
}
