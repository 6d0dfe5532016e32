/**
 * The workspace page: the measurement bench of the RTA page's WORKSPACE tab.
 * The record library of the measurement workspace, the live analyser whose
 * graph draws the plotted measurements with the chosen target curve, a sweep
 * into the workspace, simulated measurements of a three-way car (development
 * builds, dev mode and the demo amplifier) and the focused record's details.
 * Its measurements hold the measurement resources as "rta-workspace".
 */
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { useGuiDevMode } from '@/firmware';
import { describeError } from '@/i18n/errors';
import type { SignalService } from '@/platform';
import type { RtaAudioConfig } from '@/tuning';
import { targetCurveOptions, SweepRunner } from '@/tuning';
import { useEndpoint, getSession } from '@/sessions';
import {
  hostSignalService,
  acquireMeasurementResources,
  type MeasurementResourceLease,
  sweepRecord,
  captureDspOf,
  type CaptureDsp,
  workspacePlotTraces,
  subscribeOffFrameSeries,
  offFrameSeriesVersion,
} from '@/measurement';
import { supportsView } from '@/measurement';
import type { MeasurementRecord, WorkspaceStore, CaptureRunnerDeps, WorkspaceView } from '@/measurement';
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
import type { RtaDevicePort } from '../devicePort';
import { RtaAnalyzer } from '../RtaAnalyzer';
import { rtaWorkspaceStore, workspaceTraces } from '../workspaceMeasurements';
import {
  CABIN_BODY_STYLES,
  CABIN_REFERENCE_COLOUR,
  CABIN_REFERENCE_LINE,
  DRAWN_VIEWS,
  isTimeView,
  VIEW_KEYS,
  cabinReference,
  displayedTraces,
  graphTarget,
  graphViewOf,
  isPageShortcut,
  toolForKey,
  libraryView,
  recordBadges,
  unfilteredTraces,
  viewForKey,
} from './workspaceView';
import './workspace.css';
import { formatFixed } from '@/ui';

export const WORKSPACE_OWNER = 'rta-workspace';
/** The tools of this page a key opens and closes: the filter editor, the impulse alignment and the details. */
const PAGE_TOOLS: Readonly<Record<string, 'filters' | 'impulse' | 'details'>> = Object.freeze({
  filters: 'filters',
  impulse: 'impulse',
  inspect: 'details',
});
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
  const shownWs = useMemo(
    () => (filterDraft ? { ...ws, records: withDraft(ws.records, filterDraft) } : ws),
    [ws, filterDraft],
  );
  // Series smoothed in the solver worker re-render the plot when they arrive.
  const seriesArrived = useSyncExternalStore(subscribeOffFrameSeries, offFrameSeriesVersion);
  const traces = useMemo(
    () => displayedTraces(workspaceTraces(shownWs), shownWs.records, shownWs.display),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the arrival is what changed
    [shownWs, seriesArrived],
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
  // every measurement's own curve at the display's line width; dashed overlays keep theirs
  const drawn = useMemo(
    () => traces.measurements.map((m) => (m.dash ? m : { ...m, width: lineWidth })),
    [traces, lineWidth],
  );
  const [displayOpen, setDisplayOpen] = useState(false);
  const colourOf = useMemo(() => {
    const colours = new Map(traces.measurements.map((m) => [m.id, m.color]));
    return (id: string) => colours.get(id) ?? '';
  }, [traces]);
  const plottedRecords = ws.records.filter((r) => ws.plotted.includes(r.id));
  const view = ws.display.view;
  const rawLabel = t('rtaWorkspace.graph.rawTrace');
  const unfiltered = useMemo(
    () => unfilteredTraces(traces, shownWs.records, ws.display, rawLabel),
    [traces, shownWs.records, ws.display, rawLabel],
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
  const library = useMemo(() => libraryView(ws.records, query), [ws.records, query]);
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
        } else if (toggle === 'impulse') setImpulseOpen((open) => !open);
        else setDetailsOpen((open) => !open);
        return;
      }
      const { records, plotted: shown } = store.getState().workspace;
      const next = viewForKey(e.key, records, shown);
      if (next) store.setView(next);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [store]);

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

  const sweep = async () => {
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
    const label = speaker?.label ?? t('app.rtaWorkspace.capture.systemLabel');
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
            channelIndex: speaker?.outputIndex ?? 0,
            speakerLabel: label,
            speakerType: speaker?.speakerType ?? null,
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

  const plotted = new Set(ws.plotted);
  const lang = i18n.language;
  return (
    <div className="zuno-ws" data-testid="rta-workspace">
      <aside className="zuno-ws__library" data-testid="ws-library">
        <header>
          <strong data-testid="ws-library-count">
            {query.trim()
              ? t('app.rtaWorkspace.library.filtered', { shown: library.shown, total: library.total })
              : t('rtaWorkspace.library.count', { total: library.total, groups: library.groups.length })}
          </strong>
          <input
            type="search"
            value={query}
            placeholder={t('rtaWorkspace.library.search')}
            aria-label={t('rtaWorkspace.library.search')}
            onChange={(e) => setQuery(e.target.value)}
          />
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
          </div>
        </header>
        {library.total === 0 && <p className="zuno-ws__empty">{t('app.rtaWorkspace.library.emptyHint')}</p>}
        <ul>
          {library.groups.map((group) => {
            const ids = group.records.map((r) => r.id);
            const allShown = ids.every((id) => plotted.has(id));
            return (
              <li key={group.index} className="zuno-ws__group">
                <div className="zuno-ws__group-head">
                  <span>{t('app.rtaWorkspace.library.group', { n: group.index + 1, label: group.label })}</span>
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
                <ul>
                  {group.records.map((r) => {
                    const trace = traces.measurements.find((m) => m.id === r.id);
                    return (
                      <li
                        key={r.id}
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
                        <span className="zuno-ws__swatch" style={{ background: trace?.color }} />
                        <span className="zuno-ws__name">{String(r.name)}</span>
                        {recordBadges(r).map((b) => (
                          <span key={b} className="zuno-ws__badge">
                            {b}
                          </span>
                        ))}
                      </li>
                    );
                  })}
                </ul>
              </li>
            );
          })}
        </ul>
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
                {t('app.rtaWorkspace.capture.spatial')}
              </button>
            </>
          ) : (
            <button type="button" data-testid="ws-sweep" onClick={() => void sweep()}>
              {t('rtaWorkspace.capture.sweep')}
            </button>
          )}
          {simulationAllowed && speaker && (
            <span className="zuno-ws__sim" title={t('app.rtaWorkspace.dev.hint')}>
              <button type="button" data-testid="ws-sim-sweep" onClick={() => simulate('sweep', [speaker])}>
                {t('app.rtaWorkspace.dev.simSweep')}
              </button>
              <button type="button" data-testid="ws-sim-wedeln" onClick={() => simulate('wedeln', [speaker])}>
                {t('app.rtaWorkspace.dev.simWedeln')}
              </button>
              <button type="button" data-testid="ws-sim-all" onClick={() => simulate('sweep', speakers)}>
                {t('app.rtaWorkspace.dev.simAll')}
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
          <button type="button" data-testid="ws-display-open" onClick={() => setDisplayOpen(true)}>
            {t('app.rtaWorkspace.display.open')}
          </button>
          {displayOpen && <DisplaySettings store={store} onClose={() => setDisplayOpen(false)} />}
          <WorkspaceTuningTools store={store} captureActive={capture.busy || capturing} />
          <WorkspaceImpulseAlignment
            store={store}
            open={impulseOpen}
            onOpenChange={setImpulseOpen}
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
          <label>
            {t('rtaWorkspace.toolbar.smoothing')}
            <select
              data-testid="ws-smoothing"
              value={String(ws.display.smoothing ?? 'off')}
              onChange={(e) => store.setDisplay({ smoothing: e.target.value })}
            >
              {SMOOTHING_CHOICES.map((id) => (
                <option key={id} value={id}>
                  {id === 'off'
                    ? t('app.rtaWorkspace.settings.smoothingOff')
                    : id === 'fdw'
                      ? 'FDW'
                      : t('app.rtaLive.analyzer.resEntry', { n: id.split('/')[1] })}
                </option>
              ))}
            </select>
          </label>
          <label>
            {t('app.rtaWorkspace.cabin.label')}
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
          <label>
            {t('rtaWorkspace.settings.target')}
            <select
              data-testid="ws-target"
              value={String(ws.display.targetCurveId ?? 'off')}
              onChange={(e) => store.setDisplay({ targetCurveId: e.target.value })}
            >
              {targetCurveOptions().map((o) => (
                <option key={o.value} value={o.value}>
                  {o.custom ? '★ ' : ''}
                  {o.labelKey ? t(o.labelKey) : o.label}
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
          <FilterEditor record={focused} store={store} draft={filterDraft} onDraft={setFilterDraft} lang={lang} />
        )}
        <label className="zuno-ws__view">
          {t('app.rtaWorkspace.view.label')}
          <select
            data-testid="ws-view"
            value={String(view)}
            onChange={(e) => store.setView(e.target.value as WorkspaceView)}
          >
            {DRAWN_VIEWS.map((v) => (
              <option key={v} value={v} disabled={!plottedRecords.some((r) => supportsView(r, v))}>
                {t(`rtaWorkspace.view.${v}`)}
              </option>
            ))}
          </select>
        </label>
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
        <RtaAnalyzer
          mode={mode}
          device={device}
          audioConfig={audioConfig}
          measurements={[...drawn, ...unfiltered, ...(cabin ? [cabin] : [])]}
          showGrid={ws.display.grid !== false}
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
        {detailsOpen && <Inspector record={focused} store={store} lang={lang} />}
      </section>
    </div>
  );
}

function Inspector({ record, store, lang }: { record: MeasurementRecord | null; store: WorkspaceStore; lang: string }) {
  const { t } = useTranslation();
  if (!record) return <p className="zuno-ws__inspector">{t('app.rtaWorkspace.inspector.none')}</p>;
  const capture = (record.capture ?? {}) as { simulated?: boolean; distance?: number; arrival?: number };
  const sampleRate = typeof record.sampleRate === 'number' ? record.sampleRate : 48000;
  const facts: string[] = [
    record.kind === 'wedeln' ? t('app.rtaWorkspace.inspector.kindWedeln') : t('app.rtaWorkspace.inspector.kindSweep'),
    t('rtaWorkspace.inspector.bins', { n: fmt(lang, Array.isArray(record.freq) ? record.freq.length : 0, 0) }),
  ];
  if (typeof record.peakLevelDb === 'number')
    facts.push(t('rtaWorkspace.inspector.peak', { db: fmt(lang, record.peakLevelDb, 1) }));
  if (capture.simulated && typeof capture.distance === 'number' && typeof capture.arrival === 'number')
    facts.push(
      t('app.rtaWorkspace.inspector.path', {
        m: fmt(lang, capture.distance, 2),
        ms: fmt(lang, (capture.arrival / sampleRate) * 1000, 2),
      }),
    );
  if (record.kind === 'wedeln')
    facts.push(t('rtaWorkspace.inspector.blocks', { blocks: record.blockCount, positions: record.positions }));
  if (typeof record.capturedAt === 'string')
    facts.push(`${t('app.rtaWorkspace.inspector.captured')} ${new Date(record.capturedAt).toLocaleString(lang)}`);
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
        {String(record.speakerLabel)} · OUT {Number(record.channelIndex) + 1}
      </span>
      <span>{facts.join(' · ')}</span>
      <input
        key={`note-${record.id}`}
        aria-label={t('app.rtaWorkspace.inspector.note')}
        placeholder={t('app.rtaWorkspace.inspector.note')}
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
        {t('app.rtaWorkspace.library.delete')}
      </button>
    </div>
  );
}
