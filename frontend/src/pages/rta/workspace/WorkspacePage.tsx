/**
 * The workspace page: the measurement bench of the RTA page's WORKSPACE tab.
 * The record library of the measurement workspace, the live analyser whose
 * graph draws the plotted measurements with the chosen target curve, a sweep
 * into the workspace, simulated measurements of a three-way car (development
 * builds, dev mode and the demo amplifier) and the focused record's details.
 * Its measurements hold the measurement resources as "rta-workspace".
 */
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { useGuiDevMode } from '@/firmware';
import { describeError } from '@/i18n/errors';
import type { SignalService } from '@/platform';
import type { RtaAudioConfig } from '@/tuning';
import { createPhaseTrials, targetCurveOptions, SweepRunner, tuningPortOf, type ToolRequest } from '@/tuning';
import { useEndpoint, getSession } from '@/sessions';
import {
  hostSignalService,
  acquireMeasurementResources,
  type MeasurementResourceLease,
  sweepRecord,
  captureDspOf,
  type CaptureDsp,
  workspacePlotTraces,
  readOutputEqSnapshot,
  subscribeOffFrameSeries,
  offFrameSeriesVersion,
} from '@/measurement';
import type { ChannelState, MeasurementRecord, WorkspaceStore, CaptureRunnerDeps, WorkspaceView } from '@/measurement';
import { simulatedSweep, simulatedWedeln, type SimSpeaker } from '@/measurement/workspace/simulatedCar';
import { useCaptureRunner } from '@/measurement/guided/capture/useCaptureRunner';
import { SpatialLiveSpectrum, LiveSpectrumDialog } from '@/measurement/workspace/LiveSpectrumPlot';
import { useLiveCaptureView } from './useLiveCaptureView';
import { rtaFocus } from '../focusStore';
import { useOutputSpeakers } from './useOutputSpeakers';
import { WorkspaceImpulseAlignment } from '../hub/WorkspaceImpulseAlignment';
import { WorkspaceTuningTools } from './WorkspaceTuningTools';
import { FilterEditor, withDraft, type FilterDraft } from './FilterEditor';
import { DisplaySettings, displayLineWidth } from './DisplaySettings';
import { TimeViewPlot } from './TimeViewPlot';
import { CurveViewPlot } from './CurveViewPlot';
import { DecayPlot } from './DecayPlot';
import { InteropDialog } from './InteropDialog';
import { CaptureTool, ListenTool, RecipeTool, SourceTool } from './WorkspaceToolPanels';
import {
  impulseOpenPatch,
  stageToolPlan,
  WORKSPACE_TOOLS,
  type StageToolOpen,
  type WorkspaceToolId,
} from './workspaceTools';
import { subscribeStageToolRequests, takeStageToolRequest } from './stageToolRequests';
import { sharedWorkflowLibrary } from '../sharedWorkflowLibrary';
import { ChannelEditor } from './ChannelEditor';
import { GroupTrialBadge, TrialSummary, useTrialChannels } from './WorkspaceTrials';
import { micCalibrationView, selectedCalibration } from './micCalView';
import { MicCalToggle } from './MicCalToggle';
import { DECAY_RENDERS, decayRenderOf, decaySource } from './decayView';
import type { RtaDevicePort } from '../devicePort';
import { RtaAnalyzer } from '../RtaAnalyzer';
import { rtaWorkspaceStore, workspaceTraces } from '../workspaceMeasurements';
import {
  CABIN_BODY_STYLES,
  CABIN_REFERENCE_COLOUR,
  CABIN_REFERENCE_LINE,
  DRAWN_VIEWS,
  isDecayView,
  isTimeView,
  recoloured,
  viewUnavailableReason,
  coherenceBands,
  coherenceThreshold,
  VIEW_KEYS,
  cabinReference,
  displayedTraces,
  graphTarget,
  graphViewOf,
  isPageShortcut,
  toolForKey,
  libraryView,
  recordBadges,
  libraryOptionCount,
  libraryRows,
  visibleRows,
  NO_LIBRARY_FILTERS,
  LIBRARY_SORTS,
  type LibraryFilters,
  type LibrarySort,
  unfilteredTraces,
  viewForKey,
} from './workspaceView';
import './workspace.css';
import { formatFixed, paletteColors, PALETTE_IDS } from '@/ui';
import { outputLabelFor } from '@/dsp';

export const WORKSPACE_OWNER = 'rta-workspace';
/** The tools of this page a key opens and closes: the filter editor, the impulse alignment, the details and the channel editor. */
const PAGE_TOOLS: Readonly<Record<string, 'filters' | 'impulse' | 'details' | 'channel'>> = Object.freeze({
  filters: 'filters',
  impulse: 'impulse',
  inspect: 'details',
  channel: 'channel',
});
/** The tuning tools a key opens and closes: the EQ stage, and the phase tools in one of their modes. */
const TUNING_TOOLS: Readonly<Record<string, Omit<ToolRequest, 'seq'>>> = Object.freeze({
  eq: { tool: 'eq' },
  'crossover-plan': { tool: 'phase', mode: 'plan' },
  phase: { tool: 'phase', mode: 'calc' },
  'find-crossover': { tool: 'phase', mode: 'crossover' },
  'manual-phase': { tool: 'phase', mode: 'manual' },
});
/** The tools that open over the page: measuring, listening, using and averaging measurements, the workflow. */
type OverlayTool = 'capture' | 'listen' | 'use' | 'average' | 'recipe';
interface OpenOverlay {
  tool: OverlayTool;
  kind?: 'sweep' | 'wedeln';
  /** The stage's speaker filter, settings and node, when a stage opened the tool. */
  speakerFilter?: unknown;
  settings?: Record<string, unknown>;
  nodeId?: string | null;
}
const OVERLAY_TOOLS: Readonly<Record<string, OpenOverlay>> = Object.freeze({
  spatial: { tool: 'capture', kind: 'wedeln' },
  sweep: { tool: 'capture', kind: 'sweep' },
  listen: { tool: 'listen' },
  'use-measurement': { tool: 'use' },
  'average-measurement': { tool: 'average' },
});
/** The tools a pipeline stage can open on this page. */
const STAGE_TOOLS: readonly WorkspaceToolId[] = WORKSPACE_TOOLS.filter((tool) => tool !== 'channel');
const SMOOTHING_CHOICES = ['off', '1/48', '1/24', '1/12', '1/6', '1/3', '1/1', 'fdw'];

export interface WorkspacePageProps {
  mode?: 'input' | 'output';
  device?: RtaDevicePort | null;
  audioConfig?: RtaAudioConfig | null;
  store?: WorkspaceStore;
  signal?: SignalService;
  acquire?: (owner: string) => MeasurementResourceLease;
  /** Offers simulated measurements regardless of build, dev mode and device (tests). */
  simulation?: boolean;
  /** The amplifier's capture port (default: the endpoint family's); null measures through the computer only. */
  captureDevice?: CaptureDsp | null;
  captureServices?: CaptureRunnerDeps['services'];
}

function useSimulationAllowed(forced: boolean | undefined): boolean {
  const devMode = useGuiDevMode();
  const endpoint = useEndpoint();
  if (forced !== undefined) return forced;
  return import.meta.env.DEV || devMode || getSession(endpoint.sessionId)?.transport === 'demo';
}

const fmt = (lang: string, v: number, digits: number) => formatFixed(v, digits, lang);

export function WorkspacePage({
  mode = 'output',
  device = null,
  audioConfig = null,
  store = rtaWorkspaceStore(),
  signal = hostSignalService(),
  acquire = acquireMeasurementResources,
  simulation,
  captureDevice,
  captureServices,
}: WorkspacePageProps) {
  const { t, i18n } = useTranslation();
  const state = useSyncExternalStore(store.subscribe, store.getState);
  const ws = state.workspace;
  // while the filter editor holds a draft, the plot shows its record with the draft as its filter set
  const [filterDraft, setFilterDraft] = useState<FilterDraft | null>(null);
  const [filtersOpen, setFiltersOpen] = useState(false);
  const [impulseOpen, setImpulseOpen] = useState(false);
  const [detailsOpen, setDetailsOpen] = useState(true);
  const [overlay, setOverlay] = useState<OpenOverlay | null>(null);
  const shownWs = useMemo(
    () => (filterDraft ? { ...ws, records: withDraft(ws.records, filterDraft) } : ws),
    [ws, filterDraft],
  );
  // Series smoothed in the solver worker re-render the plot when they arrive.
  const seriesArrived = useSyncExternalStore(subscribeOffFrameSeries, offFrameSeriesVersion);
  // the selected microphone calibration on the measured curves, while the display has it on
  const micCal = useMemo(() => micCalibrationView(audioConfig, ws.display), [audioConfig, ws.display]);
  const traces = useMemo(
    () =>
      displayedTraces(
        recoloured(workspaceTraces(shownWs), shownWs.records, shownWs.display),
        shownWs.records,
        shownWs.display,
        micCal,
      ),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the arrival is what changed
    [shownWs, seriesArrived, micCal],
  );
  const cabin = useMemo(() => {
    const first = traces.measurements.find((m) => m.visible && m.data.frequencyResponse);
    const response = first?.data.frequencyResponse;
    const values = response ? cabinReference(ws.display.cabinBodyStyle, response.freq, response.magnitude) : null;
    return values && response
      ? {
          id: 'cabin-reference',
          color: CABIN_REFERENCE_COLOUR,
          visible: true,
          ...CABIN_REFERENCE_LINE,
          dash: [...CABIN_REFERENCE_LINE.dash],
          data: { frequencyResponse: { freq: response.freq, magnitude: values } },
        }
      : null;
  }, [traces, ws.display.cabinBodyStyle]);
  const lineWidth = displayLineWidth(ws.display);
  // low coherence of the focused (else the first) plotted record, shaded in the magnitude view
  const coherence = useMemo(() => {
    if (ws.display.showCoherence === false) return [];
    const shown = ws.plotted.map((id) => ws.records.find((r) => r.id === id)).filter((r) => !!r);
    const source = shown.find((r) => r.id === ws.focusedId) ?? shown[0] ?? null;
    return coherenceBands(source, coherenceThreshold(ws.display));
  }, [ws.records, ws.plotted, ws.focusedId, ws.display]);
  // every measurement's own curve at the display's line width; dashed overlays keep theirs
  const drawn = useMemo(
    () => traces.measurements.map((m) => (m.dash ? m : { ...m, width: lineWidth })),
    [traces, lineWidth],
  );
  const [displayOpen, setDisplayOpen] = useState(false);
  const [interopOpen, setInteropOpen] = useState(false);
  const [toolRequest, setToolRequest] = useState<ToolRequest | null>(null);
  const colourOf = useMemo(() => {
    const colours = new Map(traces.measurements.map((m) => [m.id, m.color]));
    return (id: string) => colours.get(id) ?? '';
  }, [traces]);
  const view = ws.display.view;
  const decayRender = decayRenderOf(ws.display);
  const decayRecord = isDecayView(view) ? decaySource(shownWs.records, ws.plotted, ws.focusedId, view) : null;
  const rawLabel = t('rtaWorkspace.graph.rawTrace');
  const unfiltered = useMemo(
    () => unfilteredTraces(traces, shownWs.records, ws.display, rawLabel, micCal),
    [traces, shownWs.records, ws.display, rawLabel, micCal],
  );
  // the plotted records the current view has no data for, named under the graph
  const skipped = useMemo(
    () =>
      workspacePlotTraces(shownWs.records, ws.plotted, {
        view: VIEW_KEYS.find(([v]) => v === ws.display.view)?.[0] ?? 'spl',
        series: {},
        colourOf: () => '',
        rawLabel: '',
      }).skipped.map((r) => String(r.name ?? r.id)),
    [shownWs.records, ws.plotted, ws.display.view],
  );
  const target = useMemo(
    () => graphTarget(ws.display.targetCurveId, traces.measurements, traces.primaryMeasurementId),
    [ws.display.targetCurveId, traces],
  );
  const { speakers } = useOutputSpeakers();
  const simulationAllowed = useSimulationAllowed(simulation);
  const endpoint = useEndpoint();
  const captureDsp = useMemo(
    () => (captureDevice === undefined ? captureDspOf(endpoint.family, endpoint.engine) : captureDevice),
    [captureDevice, endpoint.family, endpoint.engine],
  );
  // the filter editor's trials on the amplifier, owned by this page
  const tuningPort = useMemo(() => tuningPortOf(endpoint.family, endpoint.engine), [endpoint.family, endpoint.engine]);
  const portRef = useRef(tuningPort);
  portRef.current = tuningPort;
  const deviceRef = useRef(captureDsp);
  deviceRef.current = captureDsp;
  const trials = useMemo(
    () =>
      createPhaseTrials(
        () => portRef.current,
        undefined,
        () => {
          const device = deviceRef.current?.device;
          const slot = portRef.current?.deviceState()?.selectedPreset;
          return device && typeof slot === 'number' ? (ch) => readOutputEqSnapshot(device, ch, slot) : null;
        },
        WORKSPACE_OWNER,
      ),
    [],
  );
  // outputs holding a trial of this page's registry: badges on their groups, a warning in the channel editor
  const trialChannels = useTrialChannels(tuningPort ? trials : null);
  const [channelOpen, setChannelOpen] = useState(false);
  const [channelIndex, setChannelIndex] = useState<number | null>(null);
  const capture = useCaptureRunner({
    workspace: store,
    audioConfig: () => ({ ...(audioConfig ?? {}) }),
    speakers: () =>
      speakers.map((sp) => ({ channelIndex: sp.outputIndex, label: sp.label, speakerType: sp.speakerType })),
    dspApi: () => captureDsp,
    services: captureServices,
  });
  const [large, setLarge] = useState(false);
  const liveView = useLiveCaptureView(capture);
  // Outputs the capture could not put back stay on screen after this page too.
  useEffect(() => {
    if (capture.restoreFailure) rtaFocus.recordRestoreError('workspace-capture', new Error(capture.restoreFailure));
  }, [capture.restoreFailure]);
  const [query, setQuery] = useState('');
  const [libraryFilters, setLibraryFilters] = useState<LibraryFilters>(NO_LIBRARY_FILTERS);
  const [librarySort, setLibrarySort] = useState<LibrarySort>('newest');
  const [collapsed, setCollapsed] = useState<ReadonlySet<number>>(() => new Set());
  const library = useMemo(
    () =>
      libraryView(ws.records, query, {
        filters: libraryFilters,
        sort: librarySort,
        translatedLabel: (r) => (typeof r.speakerType === 'string' ? outputLabelFor(r.speakerType, (k) => t(k)) : ''),
      }),
    [ws.records, query, libraryFilters, librarySort, t],
  );
  const optionCount = libraryOptionCount(libraryFilters, librarySort);
  const filtering = query.trim() !== '' || optionCount - (librarySort !== 'newest' ? 1 : 0) > 0;
  const rows = useMemo(() => libraryRows(library.groups, collapsed), [library.groups, collapsed]);
  const list = useRef<HTMLDivElement>(null);
  const [scroll, setScroll] = useState({ top: 0, height: 0 });
  useEffect(() => {
    const el = list.current;
    if (!el || typeof ResizeObserver !== 'function') return;
    const ro = new ResizeObserver(() => setScroll((s) => ({ ...s, height: el.clientHeight })));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  // before the list is laid out (and without layout), a screenful is drawn
  const drawnRows = visibleRows(rows, scroll.top, scroll.height || 600);
  const captureIndex = typeof ws.capture.channelIndex === 'number' ? ws.capture.channelIndex : null;
  const speaker = speakers.find((s) => s.outputIndex === captureIndex) ?? speakers[0];
  const [capturing, setCapturing] = useState(false);
  const [progress, setProgress] = useState(0);
  const [notice, setNotice] = useState<{ kind: 'error' | 'info'; text: string } | null>(null);
  const runner = useRef<{ runner: SweepRunner; cancelled: boolean } | null>(null);
  const focused = ws.records.find((r) => r.id === ws.focusedId) ?? null;

  // Leaving the page cancels a running sweep; its lease is released when the run ends.
  useEffect(
    () => () => {
      const current = runner.current;
      if (current) {
        current.cancelled = true;
        void current.runner.cancel().catch((e) => console.warn('[Workspace] sweep cancel failed on leaving:', e));
      }
    },
    [],
  );

  // opening the impulse tool without members makes every record with an impulse a member
  const withImpulseMembers = useCallback(() => {
    const patch = impulseOpenPatch(store.getState().workspace);
    if (patch) store.mergeAlignment(patch);
  }, [store]);
  // A tool's key toggles that tool, keys 1 … 9 switch to the n-th view a plotted record supports
  // (not while typing, not with Ctrl, Cmd or Alt); while a measurement holds the amplifier no tool switches.
  const deviceBusy = capturing || capture.busy;
  const keyState = useRef({ deviceBusy, busyText: t('rtaWorkspace.capture.deviceBusy') });
  keyState.current = { deviceBusy, busyText: t('rtaWorkspace.capture.deviceBusy') };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isPageShortcut(e)) return;
      const tool = toolForKey(e.key);
      const toggle = tool ? PAGE_TOOLS[tool] : undefined;
      const tuning = tool ? TUNING_TOOLS[tool] : undefined;
      const over = tool ? OVERLAY_TOOLS[tool] : undefined;
      if (over) {
        if (keyState.current.deviceBusy) {
          setNotice({ kind: 'error', text: keyState.current.busyText });
          return;
        }
        // a tool opened by its key measures every output: a stage's speaker filter is gone
        setOverlay((open) => (open && open.tool === over.tool && open.kind === over.kind ? null : { ...over }));
        return;
      }
      if (tuning) {
        if (keyState.current.deviceBusy) {
          setNotice({ kind: 'error', text: keyState.current.busyText });
          return;
        }
        setToolRequest((last) => ({ ...tuning, seq: (last?.seq ?? 0) + 1 }));
        return;
      }
      if (toggle) {
        if (keyState.current.deviceBusy) {
          setNotice({ kind: 'error', text: keyState.current.busyText });
          return;
        }
        if (toggle === 'filters') {
          setFiltersOpen((open) => {
            if (open) setFilterDraft(null);
            return !open;
          });
        } else if (toggle === 'impulse')
          setImpulseOpen((open) => {
            if (!open) withImpulseMembers();
            return !open;
          });
        else if (toggle === 'channel') setChannelOpen((open) => !open);
        else setDetailsOpen((open) => !open);
        return;
      }
      const { records, plotted: shown } = store.getState().workspace;
      const next = viewForKey(e.key, records, shown);
      if (next) store.setView(next);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [store, withImpulseMembers]);

  const workflows = sharedWorkflowLibrary();
  // the settings of the active workflow's eq-target block: the EQ tool's target unless its stage brings one
  const eqTargetConfigOf = () =>
    (workflows.view().active.recipe.graph?.nodes.find((n) => n.stageId === 'eq-target')?.config as
      Record<string, unknown> | undefined) ?? null;
  // A pipeline stage opens its tool here: its records plotted and focused, its settings handed to the tool.
  const openForStage = (open: StageToolOpen) => {
    if (keyState.current.deviceBusy) {
      setNotice({ kind: 'error', text: keyState.current.busyText });
      return;
    }
    const plan = stageToolPlan(open, {
      available: STAGE_TOOLS,
      eqTargetConfig: eqTargetConfigOf(),
      phaseMode: store.getState().workspace.phaseAlign.mode,
    });
    if (!plan) return;
    setNotice(null);
    const known = new Set(store.getState().workspace.records.map((r) => r.id));
    const ids = (plan.plotted ?? []).filter((id) => known.has(id));
    if (ids.length) {
      store.setPlotted(ids);
      store.focus(ids[0]);
    }
    if (plan.capture) store.mergeCapture(plan.capture);
    if (plan.alignment) store.mergeAlignment(plan.alignment);
    if (plan.phaseAlign) store.mergePhaseAlign(plan.phaseAlign);
    if (plan.crossoverSearch) store.mergeCrossoverSearch(plan.crossoverSearch);
    setOverlay(null);
    const seq = (last: ToolRequest | null) => (last?.seq ?? 0) + 1;
    switch (plan.tool) {
      case 'spatial':
      case 'sweep':
        setOverlay({
          tool: 'capture',
          kind: plan.tool === 'spatial' ? 'wedeln' : 'sweep',
          speakerFilter: plan.speakerFilter,
        });
        return;
      case 'listen':
        setOverlay({ tool: 'listen', settings: open.config ?? {}, nodeId: plan.nodeId });
        return;
      case 'use-measurement':
      case 'average-measurement':
        setOverlay({ tool: plan.tool === 'use-measurement' ? 'use' : 'average', nodeId: plan.nodeId });
        return;
      case 'impulse': {
        if (!plan.alignment) {
          withImpulseMembers();
        }
        setImpulseOpen(true);
        return;
      }
      case 'filters':
        setFiltersOpen(true);
        return;
      case 'inspect':
        setDetailsOpen(true);
        return;
      case 'eq':
        setToolRequest((last) => ({
          tool: 'eq',
          open: true,
          seq: seq(last),
          ...(plan.eq?.targetCurveId ? { targetCurveId: plan.eq.targetCurveId } : {}),
        }));
        return;
      default: {
        const mode = plan.tool === 'crossover-plan' ? 'plan' : (plan.phaseAlign?.mode as ToolRequest['mode']);
        const keepMembers = Array.isArray(plan.phaseAlign?.memberIds);
        setToolRequest((last) => ({
          tool: 'phase',
          open: true,
          keepMembers,
          seq: seq(last),
          ...(mode ? { mode } : {}),
        }));
      }
    }
  };
  const openForStageRef = useRef(openForStage);
  openForStageRef.current = openForStage;
  // a stage asked for from the guided run, also one asked for before this page was shown
  useEffect(() => {
    const take = () => {
      const request = takeStageToolRequest();
      if (request) openForStageRef.current(request);
    };
    take();
    return subscribeStageToolRequests(take);
  }, []);

  const existing = (index: number) => ws.records.filter((r) => r.channelIndex === index).length;
  const simulate = (kind: 'sweep' | 'wedeln', list: readonly SimSpeaker[]) => {
    const counts = new Map<number, number>();
    // One press is one simulated run: every record shares its clock and run id.
    const now = Date.now();
    for (const s of list) {
      const before = (counts.get(s.outputIndex) ?? existing(s.outputIndex)) as number;
      counts.set(s.outputIndex, before + 1);
      const make = kind === 'sweep' ? simulatedSweep : simulatedWedeln;
      store.addRecord(make(s, { existing: before, now }) as Partial<MeasurementRecord>);
    }
    if (list.length > 1) store.setDisplay({ timeOrigin: 'absolute' });
    setNotice(null);
  };

  // a sweep through the computer alone, of the chosen output (else the capture's)
  const sweep = async (target: SimSpeaker | undefined = speaker) => {
    let lease: MeasurementResourceLease;
    try {
      lease = acquire(WORKSPACE_OWNER);
    } catch (e) {
      setNotice({ kind: 'error', text: t('app.rtaWorkspace.capture.failed', { error: describeError(e) }) });
      return;
    }
    const current = { runner: new SweepRunner(signal), cancelled: false };
    runner.current = current;
    current.runner.onProgress((p) => setProgress(p.progress > 1 ? p.progress : p.progress * 100));
    setCapturing(true);
    setProgress(0);
    setNotice(null);
    const capture = ws.capture;
    const label = target?.label ?? t('app.rtaWorkspace.capture.systemLabel');
    try {
      await lease.ready;
      const run = await lease.track(() =>
        current.runner.runSweep({
          startFreq: Number(capture.startFreq) || 20,
          endFreq: Number(capture.endFreq) || 20000,
          lengthSamples: Number(capture.lengthSamples) || 524288,
          levelDbfs: Number(capture.levelDbfs) || -12,
          averages: Number(capture.averages) || 1,
          inputDevice: audioConfig?.inputDevice || null,
          outputDevice: audioConfig?.outputDevice || null,
          micChannels: audioConfig && audioConfig.micChannel >= 0 ? [audioConfig.micChannel] : null,
        }),
      );
      store.addRecord(
        sweepRecord(
          { ...run.data },
          {
            channelIndex: target?.outputIndex ?? 0,
            speakerLabel: label,
            speakerType: target?.speakerType ?? null,
            capturedAt: new Date().toISOString(),
          },
        ) as Partial<MeasurementRecord>,
      );
    } catch (e) {
      setNotice(
        current.cancelled
          ? { kind: 'info', text: t('app.rtaWorkspace.capture.cancelled') }
          : { kind: 'error', text: t('app.rtaWorkspace.capture.failed', { error: describeError(e) }) },
      );
    } finally {
      await lease.finish().catch((e) => console.warn('[Workspace] measurement resources not released:', e));
      if (runner.current === current) runner.current = null;
      setCapturing(false);
    }
  };

  const cancel = () => {
    const current = runner.current;
    if (!current) return;
    current.cancelled = true;
    void current.runner.cancel().catch((e) => setNotice({ kind: 'error', text: describeError(e) }));
  };

  // the capture tool measures through the amplifier's capture port, else a sweep through the computer alone
  const measure = captureDsp
    ? (channelIndex: number, kind: 'sweep' | 'wedeln') =>
        void capture.runCapture({ channelIndex, kind, soloTarget: ws.capture.soloTarget !== false })
    : (channelIndex: number, kind: 'sweep' | 'wedeln') =>
        kind === 'sweep' ? void sweep(speakers.find((s) => s.outputIndex === channelIndex)) : undefined;
  const canMeasure = (kind: 'sweep' | 'wedeln') => !!captureDsp || kind === 'sweep';
  const toggleOverlay = (next: OpenOverlay) => {
    if (deviceBusy) {
      setNotice({ kind: 'error', text: t('rtaWorkspace.capture.deviceBusy') });
      return;
    }
    setOverlay((open) => (open && open.tool === next.tool ? null : next));
  };
  const plotted = new Set(ws.plotted);
  const lang = i18n.language;
  return (
    <div className="zuno-ws" data-testid="rta-workspace">
      <aside className="zuno-ws__library" data-testid="ws-library">
        <header>
          <strong data-testid="ws-library-count">
            {filtering
              ? t('rtaWorkspace.library.countFiltered', { shown: library.shown, total: library.total })
              : t('rtaWorkspace.library.count', { total: library.total, groups: library.groups.length })}
          </strong>
          <div className="zuno-ws__row">
            <input
              type="search"
              value={query}
              placeholder={t('rtaWorkspace.library.search')}
              aria-label={t('rtaWorkspace.library.search')}
              onChange={(e) => setQuery(e.target.value)}
            />
            {query && (
              <button type="button" data-testid="ws-library-clear" onClick={() => setQuery('')}>
                {t('rtaWorkspace.library.clearSearch')}
              </button>
            )}
          </div>
          <details className="zuno-ws__options" data-testid="ws-library-options">
            <summary>
              {t('rtaWorkspace.library.filterMenu')}
              {optionCount > 0 && (
                <span className="zuno-ws__badge" data-testid="ws-library-options-count">
                  {optionCount}
                </span>
              )}
            </summary>
            <span>{t('rtaWorkspace.library.showMeasurements')}</span>
            {(
              [
                ['sweep', 'onlySweep'],
                ['wedeln', 'onlyWedeln'],
              ] as const
            ).map(([kind, key]) => (
              <label key={kind} title={t(`rtaWorkspace.library.${key}Hint`)}>
                <input
                  type="checkbox"
                  data-testid={`ws-library-${key}`}
                  checked={libraryFilters.kind === kind}
                  onChange={(e) => setLibraryFilters((f) => ({ ...f, kind: e.target.checked ? kind : 'all' }))}
                />
                {t(`rtaWorkspace.library.${key}`)}
              </label>
            ))}
            {(
              [
                ['withFilters', 'onlyFiltered'],
                ['fromMeasurement', 'onlyMeasurement'],
              ] as const
            ).map(([field, key]) => (
              <label key={field} title={t(`rtaWorkspace.library.${key}Hint`)}>
                <input
                  type="checkbox"
                  data-testid={`ws-library-${key}`}
                  checked={libraryFilters[field]}
                  onChange={(e) => setLibraryFilters((f) => ({ ...f, [field]: e.target.checked }))}
                />
                {t(`rtaWorkspace.library.${key}`)}
              </label>
            ))}
            <label>
              {t('rtaWorkspace.library.sort')}
              <select
                data-testid="ws-library-sort"
                value={librarySort}
                onChange={(e) => setLibrarySort(e.target.value as LibrarySort)}
              >
                {LIBRARY_SORTS.map((sort) => (
                  <option key={sort} value={sort}>
                    {t(`rtaWorkspace.library.sort${sort[0].toUpperCase()}${sort.slice(1)}`)}
                  </option>
                ))}
              </select>
            </label>
            <button
              type="button"
              data-testid="ws-library-reset"
              disabled={optionCount === 0}
              onClick={() => {
                setLibraryFilters(NO_LIBRARY_FILTERS);
                setLibrarySort('newest');
              }}
            >
              {t('rtaWorkspace.library.resetFilters')}
            </button>
          </details>
          <div className="zuno-ws__row">
            <button
              type="button"
              onClick={() => store.setPlotted(library.groups.flatMap((g) => g.records.map((r) => r.id)))}
            >
              {t('rtaWorkspace.library.all')}
            </button>
            <button type="button" onClick={() => store.setPlotted([])}>
              {t('rtaWorkspace.library.none')}
            </button>
            <span className="zuno-ws__count" data-testid="ws-plotted-count">
              {t('rtaWorkspace.top.plotted', { count: ws.plotted.length, n: fmt(lang, ws.plotted.length, 0) })}
            </span>
          </div>
          <TrialSummary
            trials={tuningPort ? trials : null}
            channels={trialChannels}
            connected={!!tuningPort?.deviceState()?.connected}
            deviceBusy={deviceBusy}
          />
        </header>
        {library.total === 0 && (
          <div className="zuno-ws__empty" data-testid="ws-library-empty">
            <p>{t('rtaWorkspace.library.empty')}</p>
            {captureDsp ? (
              <button
                type="button"
                data-testid="ws-library-capture"
                disabled={deviceBusy}
                onClick={() => void capture.runCapture({ channelIndex: speaker?.outputIndex ?? 0, kind: 'sweep' })}
              >
                {t('rtaWorkspace.capture.sweep')}
              </button>
            ) : (
              <button type="button" data-testid="ws-library-capture" disabled={deviceBusy} onClick={() => void sweep()}>
                {t('rtaWorkspace.capture.sweep')}
              </button>
            )}
          </div>
        )}
        {library.total > 0 && library.shown === 0 && (
          <p className="zuno-ws__empty" data-testid="ws-library-nomatch">
            {t('rtaWorkspace.library.noMatch')}
          </p>
        )}
        <div
          ref={list}
          className="zuno-ws__list"
          data-testid="ws-library-list"
          onScroll={(e) => {
            const el = e.currentTarget;
            setScroll({ top: el.scrollTop, height: el.clientHeight });
          }}
        >
          <div style={{ position: 'relative', height: rows.reduce((h, r) => h + r.height, 0) }}>
            {drawnRows.map((row) => {
              const style = { position: 'absolute' as const, top: row.top, height: row.height, left: 0, right: 0 };
              if (row.kind === 'group') {
                const group = row.group;
                const ids = group.records.map((r) => r.id);
                const allShown = ids.every((id) => plotted.has(id));
                const open = !collapsed.has(group.index);
                return (
                  <div
                    key={row.key}
                    style={style}
                    className="zuno-ws__group-head"
                    data-testid={`ws-group-${group.index}`}
                  >
                    <button
                      type="button"
                      className="zuno-ws__collapse"
                      aria-expanded={open}
                      aria-label={t('app.rtaWorkspace.library.group', { n: group.index + 1, label: group.label })}
                      data-testid={`ws-group-${group.index}-toggle`}
                      onClick={() =>
                        setCollapsed((c) => {
                          const next = new Set(c);
                          if (open) next.add(group.index);
                          else next.delete(group.index);
                          return next;
                        })
                      }
                    >
                      {open ? '▾' : '▸'}
                    </button>
                    <span className="zuno-ws__swatch" style={{ background: colourOf(group.records[0].id) }} />
                    <span>{t('app.rtaWorkspace.library.group', { n: group.index + 1, label: group.label })}</span>
                    {trialChannels.includes(group.index) && <GroupTrialBadge index={group.index} />}
                    <span className="zuno-ws__count">{group.records.length}</span>
                    <button
                      type="button"
                      title={t('rtaWorkspace.library.plotGroup')}
                      aria-label={t('rtaWorkspace.library.plotGroup')}
                      aria-pressed={allShown}
                      onClick={() =>
                        store.setPlotted(
                          allShown ? ws.plotted.filter((id) => !ids.includes(id)) : [...ws.plotted, ...ids],
                        )
                      }
                    >
                      {allShown ? '◉' : '○'}
                    </button>
                  </div>
                );
              }
              const r = row.record;
              return (
                <div
                  key={row.key}
                  style={style}
                  data-testid={`ws-record-${r.id}`}
                  className={`zuno-ws__record${r.id === ws.focusedId ? ' is-focused' : ''}`}
                  onClick={() => store.focus(r.id)}
                  onDoubleClick={() => {
                    store.setPlotted([r.id]);
                    store.focus(r.id);
                  }}
                >
                  <input
                    type="checkbox"
                    checked={plotted.has(r.id)}
                    aria-label={String(r.name)}
                    onClick={(e) => e.stopPropagation()}
                    onChange={() => store.togglePlotted(r.id)}
                  />
                  <span className="zuno-ws__swatch" style={{ background: colourOf(r.id) }} />
                  <span className="zuno-ws__name">
                    {String(r.name)}
                    <small>
                      {r.kind === 'wedeln'
                        ? t('app.rtaWorkspace.inspector.kindWedeln')
                        : t('app.rtaWorkspace.inspector.kindSweep')}
                      {typeof r.capturedAt === 'string' && ` · ${new Date(r.capturedAt).toLocaleString(lang)}`}
                    </small>
                  </span>
                  {recordBadges(r).map((b) => (
                    <span key={b} className="zuno-ws__badge">
                      {b}
                    </span>
                  ))}
                </div>
              );
            })}
          </div>
        </div>
      </aside>
      <section className="zuno-ws__main">
        <div className="zuno-ws__toolbar">
          <label>
            {t('app.rtaLive.analyzer.output')}
            <select
              data-testid="ws-output"
              value={speaker?.outputIndex ?? ''}
              disabled={capturing}
              onChange={(e) => store.mergeCapture({ channelIndex: Number(e.target.value) })}
            >
              {speakers.map((s) => (
                <option key={s.outputIndex} value={s.outputIndex}>
                  {s.label}
                </option>
              ))}
            </select>
          </label>
          {capturing || capture.busy ? (
            <>
              <span data-testid="ws-sweep-progress" role="status">
                {t('app.rtaWorkspace.capture.running', {
                  percent: fmt(lang, Math.min(100, capture.busy ? capture.progress.progress * 100 : progress), 0),
                })}
              </span>
              <button
                type="button"
                data-testid="ws-sweep-cancel"
                onClick={capture.busy ? () => void capture.cancel() : cancel}
              >
                {t('rtaWorkspace.capture.cancel')}
              </button>
            </>
          ) : captureDsp ? (
            <>
              <button
                type="button"
                data-testid="ws-sweep"
                onClick={() => void capture.runCapture({ channelIndex: speaker?.outputIndex ?? 0, kind: 'sweep' })}
              >
                {t('rtaWorkspace.capture.sweep')}
              </button>
              <button
                type="button"
                data-testid="ws-spatial"
                onClick={() => void capture.runCapture({ channelIndex: speaker?.outputIndex ?? 0, kind: 'wedeln' })}
              >
                {t('rtaWorkspace.capture.wedeln')}
              </button>
            </>
          ) : (
            <button type="button" data-testid="ws-sweep" onClick={() => void sweep()}>
              {t('rtaWorkspace.capture.sweep')}
            </button>
          )}
          {simulationAllowed && speaker && (
            <span className="zuno-ws__sim" title={t('app.rtaWorkspace.dev.hint')}>
              <small>{t('rtaWorkspace.dev.label')}</small>
              <button
                type="button"
                data-testid="ws-sim-sweep"
                title={t('rtaWorkspace.dev.sweepHint')}
                onClick={() => simulate('sweep', [speaker])}
              >
                {t('rtaWorkspace.dev.sweep')}
              </button>
              <button
                type="button"
                data-testid="ws-sim-wedeln"
                title={t('rtaWorkspace.dev.sweepHint')}
                onClick={() => simulate('wedeln', [speaker])}
              >
                {t('rtaWorkspace.dev.wedeln')}
              </button>
              <button
                type="button"
                data-testid="ws-sim-all"
                title={t('rtaWorkspace.dev.allHint')}
                onClick={() => simulate('sweep', speakers)}
              >
                {t('rtaWorkspace.dev.all')}
              </button>
            </span>
          )}
          <button
            type="button"
            data-testid="ws-filters-tool"
            aria-pressed={filtersOpen}
            onClick={() => {
              // closing the editor drops an unsaved draft
              if (filtersOpen) setFilterDraft(null);
              setFiltersOpen(!filtersOpen);
            }}
          >
            {t('rtaWorkspace.tools.filters')}
          </button>
          {(
            [
              ['capture', 'rtaWorkspace.tools.capture', { tool: 'capture', kind: 'wedeln' }],
              ['listen', 'rtaWorkspace.tools.listen', { tool: 'listen' }],
              ['use', 'rtaSuite.pipeline.stage.use-measurement', { tool: 'use' }],
              ['average', 'rtaSuite.pipeline.stage.average-measurement', { tool: 'average' }],
              ['recipe', 'rtaWorkspace.tools.recipe', { tool: 'recipe' }],
            ] as const
          ).map(([id, label, next]) => (
            <button
              key={id}
              type="button"
              data-testid={`ws-${id}-open`}
              aria-pressed={overlay?.tool === id}
              disabled={deviceBusy && overlay?.tool !== id}
              title={deviceBusy ? t('rtaWorkspace.capture.deviceBusy') : undefined}
              onClick={() => toggleOverlay({ ...next })}
            >
              {t(label)}
            </button>
          ))}
          {overlay?.tool === 'capture' && (
            <CaptureTool
              kind={overlay.kind ?? 'wedeln'}
              store={store}
              speakers={speakers}
              speakerFilter={overlay.speakerFilter}
              deviceBusy={deviceBusy}
              measure={canMeasure(overlay.kind ?? 'wedeln') ? measure : null}
              onKind={(kind) => setOverlay({ ...overlay, kind })}
              onClose={() => setOverlay(null)}
            />
          )}
          {overlay?.tool === 'listen' && (
            <ListenTool
              settings={overlay.settings ?? {}}
              speakers={speakers}
              device={tuningPort?.deviceState()?.connected ? (captureDsp?.device ?? null) : null}
              deviceBusy={deviceBusy}
              onClose={() => setOverlay(null)}
            />
          )}
          {(overlay?.tool === 'use' || overlay?.tool === 'average') && (
            <SourceTool
              mode={overlay.tool}
              store={store}
              nodeId={overlay.nodeId ?? null}
              graph={workflows.view().active.recipe.graph}
              onClose={() => setOverlay(null)}
            />
          )}
          {overlay?.tool === 'recipe' && (
            <RecipeTool
              store={store}
              library={workflows}
              available={STAGE_TOOLS}
              deviceBusy={deviceBusy}
              onOpen={openForStage}
              onClose={() => setOverlay(null)}
            />
          )}
          <button type="button" data-testid="ws-display-open" onClick={() => setDisplayOpen(true)}>
            {t('app.rtaWorkspace.display.open')}
          </button>
          {displayOpen && (
            <DisplaySettings
              store={store}
              calibration={selectedCalibration(audioConfig)}
              onClose={() => setDisplayOpen(false)}
            />
          )}
          <button type="button" data-testid="ws-interop-open" onClick={() => setInteropOpen(true)}>
            {t('app.rtaWorkspace.interop.open')}
          </button>
          {interopOpen && (
            <InteropDialog
              store={store}
              focused={focused}
              display={ws.display}
              micCal={micCal}
              onFilterDraft={(recordId, filters) => {
                setFilterDraft({ recordId, filters });
                setFiltersOpen(true);
              }}
              onClose={() => setInteropOpen(false)}
            />
          )}
          <button
            type="button"
            data-testid="ws-channel-tool"
            aria-pressed={channelOpen}
            disabled={deviceBusy && !channelOpen}
            title={deviceBusy ? t('rtaWorkspace.capture.deviceBusy') : undefined}
            onClick={() => setChannelOpen(!channelOpen)}
          >
            {t('rtaWorkspace.tools.channel')}
          </button>
          {channelOpen && (
            <ChannelEditor
              port={tuningPort}
              speakers={speakers}
              channel={channelIndex ?? focused?.channelIndex ?? speaker?.outputIndex ?? 0}
              onChannel={setChannelIndex}
              trialChannels={trialChannels}
              deviceBusy={deviceBusy}
              onClose={() => setChannelOpen(false)}
            />
          )}
          <WorkspaceTuningTools store={store} captureActive={capture.busy || capturing} request={toolRequest} />
          <WorkspaceImpulseAlignment
            store={store}
            open={impulseOpen}
            onOpenChange={(open) => {
              if (open) {
                withImpulseMembers();
              }
              setImpulseOpen(open);
            }}
            deviceBusy={deviceBusy}
          />
          <button
            type="button"
            data-testid="ws-details-tool"
            aria-pressed={detailsOpen}
            onClick={() => setDetailsOpen(!detailsOpen)}
          >
            {t('rtaWorkspace.tools.inspect')}
          </button>
          <label title={t('rtaWorkspace.settings.smoothingHint')}>
            {t('rtaWorkspace.toolbar.smoothing')}
            <select
              data-testid="ws-smoothing"
              value={String(ws.display.smoothing ?? 'off')}
              onChange={(e) => store.setDisplay({ smoothing: e.target.value })}
            >
              {SMOOTHING_CHOICES.map((id) => (
                <option key={id} value={id}>
                  {t(`rtaWorkspace.smoothing.${id === 'off' || id === 'fdw' ? id : `f${id.split('/')[1]}`}`)}
                </option>
              ))}
            </select>
          </label>
          <label>
            {t('rtaWorkspace.cabin.title')}
            <select
              data-testid="ws-cabin"
              value={String(ws.display.cabinBodyStyle ?? '')}
              onChange={(e) => store.setDisplay({ cabinBodyStyle: e.target.value })}
            >
              <option value="">{t('rtaWorkspace.cabin.off')}</option>
              {Object.entries(CABIN_BODY_STYLES).map(([id, body]) => (
                <option key={id} value={id}>
                  {t(`rtaWorkspace.cabin.${id}`)} (+{fmt(lang, body.gain20, 1)} dB @ 20 Hz)
                </option>
              ))}
            </select>
          </label>
          <label title={t('rtaWorkspace.settings.targetHint')}>
            {t('rtaWorkspace.settings.target')}
            <select
              data-testid="ws-target"
              value={String(ws.display.targetCurveId ?? 'off')}
              onChange={(e) => store.setDisplay({ targetCurveId: e.target.value })}
            >
              {targetCurveOptions().map((o) => (
                <option key={o.value} value={o.value}>
                  {o.custom ? '★ ' : ''}
                  {o.value === 'off' ? t('rtaWorkspace.settings.targetOff') : o.labelKey ? t(o.labelKey) : o.label}
                </option>
              ))}
            </select>
          </label>
          <label>
            <input
              type="checkbox"
              data-testid="ws-show-filters"
              checked={ws.display.showFilters !== false}
              onChange={(e) => store.setDisplay({ showFilters: e.target.checked })}
            />
            {t('rtaWorkspace.toolbar.filters')}
          </label>
          <label title={ws.display.showFilters === false ? t('app.rtaWorkspace.settings.rawNeedsFilters') : undefined}>
            <input
              type="checkbox"
              data-testid="ws-show-unfiltered"
              checked={ws.display.showUnfiltered !== false}
              disabled={ws.display.showFilters === false}
              onChange={(e) => store.setDisplay({ showUnfiltered: e.target.checked })}
            />
            {t('app.rtaWorkspace.settings.rawCurve')}
          </label>
          <MicCalToggle
            store={store}
            display={ws.display}
            calibration={selectedCalibration(audioConfig)}
            testId="ws-mic-cal"
          />
        </div>
        {capture.error && (
          <div role="alert" className="zuno-rta-alert" data-testid="ws-capture-error">
            {t('app.rtaWorkspace.capture.failed', { error: capture.error })}
          </div>
        )}
        {capture.restoreFailure && (
          <div role="alert" className="zuno-rta-alert" data-testid="ws-capture-restore">
            {capture.restoreFailure}
          </div>
        )}
        {liveView && <SpatialLiveSpectrum {...liveView} onOpenLarge={() => setLarge(true)} />}
        {liveView && large && <LiveSpectrumDialog {...liveView} onClose={() => setLarge(false)} />}
        {notice && (
          <div
            role={notice.kind === 'error' ? 'alert' : 'status'}
            className={notice.kind === 'error' ? 'zuno-rta-alert' : 'zuno-rta-status'}
            data-testid="ws-notice"
          >
            {notice.text}
          </div>
        )}
        {filtersOpen && (
          <FilterEditor
            record={focused}
            store={store}
            draft={filterDraft}
            onDraft={setFilterDraft}
            lang={lang}
            trials={tuningPort ? trials : null}
            connected={!!tuningPort?.deviceState()?.connected}
            deviceBusy={deviceBusy}
          />
        )}
        <div className="zuno-ws__row">
          <label className="zuno-ws__view">
            {t('app.rtaWorkspace.view.label')}
            <select
              data-testid="ws-view"
              value={String(view)}
              onChange={(e) => store.setView(e.target.value as WorkspaceView)}
            >
              {DRAWN_VIEWS.map((v) => {
                const reason = viewUnavailableReason(v, ws.records, ws.plotted);
                return (
                  <option key={v} value={v} disabled={reason !== null} title={reason ? t(reason) : undefined}>
                    {`${t(`rtaWorkspace.view.${v}`)}${reason ? ` — ${t(reason)}` : ''}`}
                  </option>
                );
              })}
            </select>
          </label>
          {isDecayView(view) && (
            <label title={t(`rtaWorkspace.decayRender.${decayRender}Hint`)}>
              {t('rtaWorkspace.decayRender.label')}
              <select
                data-testid="ws-decay-render"
                value={decayRender}
                onChange={(e) => store.setDisplay({ decayRender: e.target.value })}
              >
                {DECAY_RENDERS.map((r) => (
                  <option key={r} value={r}>
                    {t(`rtaWorkspace.decayRender.${r}`)}
                  </option>
                ))}
              </select>
            </label>
          )}
        </div>
        {isTimeView(view) && (
          <TimeViewPlot
            view={view}
            records={shownWs.records}
            plotted={ws.plotted}
            display={ws.display}
            store={store}
            colourOf={colourOf}
            lineWidth={lineWidth}
          />
        )}
        {(view === 'distortion' || (isDecayView(view) && decayRender === 'overlay')) && (
          <CurveViewPlot
            view={view}
            records={shownWs.records}
            plotted={ws.plotted}
            display={ws.display}
            store={store}
            colourOf={colourOf}
            lineWidth={lineWidth}
          />
        )}
        {isDecayView(view) && decayRender !== 'overlay' && decayRecord && (
          <DecayPlot
            view={view}
            render={decayRender}
            record={decayRecord}
            display={ws.display}
            store={store}
            colour={colourOf(decayRecord.id) || '#ff8451'}
            lineWidth={lineWidth}
          />
        )}
        {isDecayView(view) && decayRender !== 'overlay' && !decayRecord && (
          <p className="zuno-rta-status" data-testid="ws-decay-empty">
            {t('app.rtaWorkspace.view.needsImpulse')}
          </p>
        )}
        <RtaAnalyzer
          mode={mode}
          device={device}
          audioConfig={audioConfig}
          measurements={[...drawn, ...unfiltered, ...(cabin ? [cabin] : [])]}
          showGrid={ws.display.grid !== false}
          bands={coherence}
          primaryMeasurementId={traces.primaryMeasurementId}
          targetCurve={target}
          view={graphViewOf(ws.display.view)}
          onViewChange={(mode) => store.setView(VIEW_KEYS.find(([, g]) => g === mode)?.[0] ?? 'spl')}
        />
        {ws.display.legend !== false && (
          <ul className="zuno-ws__legend" data-testid="ws-legend">
            {drawn
              .filter((m) => m.visible)
              .map((m) => (
                <li key={m.id}>
                  <span className="zuno-ws__swatch" style={{ background: m.color }} />
                  {String(ws.records.find((r) => r.id === m.id)?.name ?? m.id)}
                </li>
              ))}
          </ul>
        )}
        {skipped.length > 0 && (
          <p className="zuno-rta-status" data-testid="ws-skipped">
            {t('rtaWorkspace.graph.skipped', { names: skipped.join(', ') })}
          </p>
        )}
        {detailsOpen && (
          <Inspector
            record={focused}
            store={store}
            lang={lang}
            palette={typeof ws.display.palette === 'string' ? ws.display.palette : 'spectrum'}
          />
        )}
      </section>
    </div>
  );
}

/** What the inspector says of the output's state when the record was captured: delay, polarity, gain, crossover, EQ. */
export function channelStateFacts(
  state: unknown,
  t: (key: string, o?: Record<string, unknown>) => string,
  lang: string,
) {
  const s = (state ?? null) as Partial<ChannelState> | null;
  if (!s || typeof s !== 'object') return null;
  const samples = typeof s.delaySamples === 'number' && !s.delayBypass ? s.delaySamples : 0;
  const filters = [
    s.hpf && !s.hpf.bypass && !s.xoverBypass ? `HP ${formatFixed(s.hpf.freq, 0, lang)} Hz` : null,
    s.lpf && !s.lpf.bypass && !s.xoverBypass ? `LP ${formatFixed(s.lpf.freq, 0, lang)} Hz` : null,
  ].filter((f): f is string => !!f);
  const bands = Array.isArray(s.eqBands) && !s.eqsBypass ? s.eqBands.length : 0;
  return {
    facts: [
      t('rtaWorkspace.inspector.delay', {
        samples: formatFixed(samples, 0, lang),
        ms: formatFixed((samples / DEVICE_RATE) * 1000, 2, lang),
      }),
      t('rtaWorkspace.inspector.polarity', { deg: formatFixed(Number(s.phaseDeg) === 180 ? 180 : 0, 0, lang) }),
      ...(typeof s.gainDb === 'number'
        ? [t('rtaWorkspace.inspector.gain', { db: formatFixed(s.gainDb, 1, lang) })]
        : []),
      filters.length
        ? t('rtaWorkspace.inspector.xover', { filters: filters.join(' · ') })
        : t('rtaWorkspace.inspector.noXover'),
      bands > 0 ? t('rtaWorkspace.inspector.bandsActive', { count: bands }) : t('rtaWorkspace.inspector.flat'),
    ],
    muted: s.muted === true,
  };
}

/** The amplifier's timing grid (samples per second). */
const DEVICE_RATE = 96000;

function Inspector({
  record,
  store,
  lang,
  palette,
}: {
  record: MeasurementRecord | null;
  store: WorkspaceStore;
  lang: string;
  palette: string;
}) {
  const { t } = useTranslation();
  if (!record) return <p className="zuno-ws__inspector">{t('rtaWorkspace.inspector.noSelection')}</p>;
  const capture = (record.capture ?? {}) as { simulated?: boolean; distance?: number; arrival?: number };
  const sampleRate = typeof record.sampleRate === 'number' ? record.sampleRate : 48000;
  const present = (v: unknown) => Array.isArray(v) && v.length > 0;
  const data = [
    t('rtaWorkspace.inspector.bins', { n: fmt(lang, Array.isArray(record.freq) ? record.freq.length : 0, 0) }),
    ...(present(record.phase) ? ['φ'] : []),
    ...(present(record.impulse) ? ['IR'] : []),
    ...(present(record.loopbackImpulse) ? ['LB'] : []),
  ].join(' ');
  const facts: string[] = [
    `${t('rtaWorkspace.inspector.kind')}: ${
      record.kind === 'wedeln' ? t('app.rtaWorkspace.inspector.kindWedeln') : t('app.rtaWorkspace.inspector.kindSweep')
    }`,
    `${t('rtaWorkspace.inspector.data')}: ${data}`,
  ];
  if (present(record.impulse))
    facts.push(t('rtaWorkspace.inspector.samples', { n: fmt(lang, (record.impulse as unknown[]).length, 0) }));
  if (typeof record.peakLevelDb === 'number')
    facts.push(t('rtaWorkspace.inspector.peak', { db: fmt(lang, record.peakLevelDb, 1) }));
  if (capture.simulated && typeof capture.distance === 'number' && typeof capture.arrival === 'number')
    facts.push(
      t('rtaWorkspace.inspector.simPath', {
        m: fmt(lang, capture.distance, 2),
        ms: fmt(lang, (capture.arrival / sampleRate) * 1000, 2),
      }),
    );
  if (record.kind === 'wedeln') {
    facts.push(t('rtaWorkspace.inspector.blocks', { blocks: fmt(lang, Number(record.blockCount) || 0, 0) }));
    facts.push(t('rtaWorkspace.inspector.positions', { positions: fmt(lang, Number(record.positions) || 1, 0) }));
    if (typeof record.convergenceDb === 'number')
      facts.push(t('rtaWorkspace.inspector.convergence', { db: fmt(lang, record.convergenceDb, 1) }));
  }
  if (typeof record.micCalName === 'string' && record.micCalName)
    facts.push(t('rtaWorkspace.inspector.micCal', { name: record.micCalName }));
  if (record.source === 'measurement') facts.push(t('rtaWorkspace.inspector.fromMeasurement'));
  if (typeof record.measurementStage === 'string' && record.measurementStage)
    facts.push(t('rtaWorkspace.inspector.origin', { stage: record.measurementStage }));
  const channel = channelStateFacts(record.channelState, t, lang);
  const ownColour = typeof record.color === 'string' && record.color ? record.color : '';
  const colours = paletteColors(palette);
  if (typeof record.capturedAt === 'string')
    facts.push(`${t('rtaWorkspace.inspector.when')} ${new Date(record.capturedAt).toLocaleString(lang)}`);
  return (
    <div className="zuno-ws__inspector" data-testid="ws-inspector">
      <input
        key={`name-${record.id}`}
        className="zuno-ws__rename"
        aria-label={t('rtaWorkspace.inspector.name')}
        data-testid="ws-name"
        defaultValue={String(record.name)}
        onBlur={(e) => {
          const name = e.target.value.trim();
          if (name && name !== record.name) store.updateRecord(record.id, { name });
          else e.target.value = String(record.name);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter') e.currentTarget.blur();
        }}
      />
      <span>
        {t('rtaWorkspace.inspector.speaker')}: {String(record.speakerLabel)} · OUT{' '}
        {fmt(lang, Number(record.channelIndex) + 1, 0)}
      </span>
      <span>{facts.join(' · ')}</span>
      {capture.simulated && (
        <span className="zuno-hub-warning" data-testid="ws-inspector-simulated">
          {t('rtaWorkspace.dev.note')}
        </span>
      )}
      <button
        type="button"
        data-testid="ws-isolate"
        onClick={() => {
          store.setPlotted([record.id]);
          store.focus(record.id);
        }}
      >
        {t('rtaWorkspace.inspector.isolate')}
      </button>
      {channel && (
        <span data-testid="ws-inspector-channel">
          {t('rtaWorkspace.inspector.channelState')}: {channel.facts.join(' · ')}
        </span>
      )}
      {channel?.muted && (
        <span className="zuno-hub-warning" data-testid="ws-inspector-muted">
          {t('rtaWorkspace.inspector.wasMuted')}
        </span>
      )}
      <label>
        {t('rtaWorkspace.inspector.color')}
        <select
          data-testid="ws-inspector-color"
          value={colours.includes(ownColour) ? ownColour : ''}
          onChange={(e) => store.updateRecord(record.id, { color: e.target.value || null })}
        >
          <option value="">{t('rtaWorkspace.inspector.autoColor')}</option>
          {colours.map((c, i) => (
            <option key={c} value={c} style={{ color: c }}>
              {`${t(`rtaWorkspace.palette.${PALETTE_IDS.includes(palette as never) ? palette : 'spectrum'}`)} ${i + 1}`}
            </option>
          ))}
        </select>
      </label>
      <input
        key={`note-${record.id}`}
        aria-label={t('rtaWorkspace.inspector.notePlaceholder')}
        placeholder={t('rtaWorkspace.inspector.notePlaceholder')}
        data-testid="ws-note"
        defaultValue={String(record.note ?? '')}
        onBlur={(e) => {
          if (e.target.value !== (record.note ?? '')) store.updateRecord(record.id, { note: e.target.value });
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter') e.currentTarget.blur();
        }}
      />
      <button type="button" data-testid="ws-delete" onClick={() => store.removeRecord(record.id)}>
        {t('rtaWorkspace.inspector.delete')}
      </button>
    </div>
  );
}
