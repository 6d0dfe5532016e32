/**
 * The live analyzer panel: the fractional-octave spectrum of the built-in
 * microphone, an amplifier channel, or the computer's own input, optionally
 * with white or pink noise from the computer.
 */
import { memo, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import type { AudioService, FftData, RmsData, OutputDeviceInfo, SignalService } from '@/platform';
import { sharedAudioService } from '@/platform';
import type { AudioConfigStore, RtaAudioConfig } from '@/tuning';
import { hostSignalService, acquireMeasurementResources, type MeasurementResourceLease } from '@/measurement';
import {
  AVERAGING,
  MEASUREMENT_LEVELS,
  RESOLUTIONS,
  analyzeFrame,
  correctChannel,
  micLevelHint,
  upperMedian,
  type GraphRecord,
  type PowerAverage,
} from './analyzerFrame';
import { AnalyzerRun, startFailure, type SignalSource } from './analyzerRun';
import { rtaFocus } from './focusStore';
import { BUILT_IN_MIC, COMPUTER_INPUT, type RtaChannelEntry, type RtaDevicePort } from './devicePort';
import { diagnoseMicSignalPath, type Diagnosis } from './diagnosis';
import type { ViewMode } from './graphMath';
import { RtaGraph, type GraphMeasurement, type RtaGraphProps } from './RtaGraph';
import { audioConfigStore } from './useAudioConfig';
import { drawableViews } from './workspaceMeasurements';
// Its styles: it shows on other pages too, without the RTA page that imports them as well.
import './rta.css';

export interface RtaAnalyzerProps {
  mode?: 'input' | 'output';
  measurements?: GraphMeasurement[];
  primaryMeasurementId?: string | null;
  /** The target curve drawn over the measurements (placed on them by the caller). */
  targetCurve?: { freq: number[]; magnitude: number[] } | null;
  device?: RtaDevicePort | null;
  /**
   * The measurement audio configuration: the computer input entry uses its
   * input device and mic channel, and OUTPUT is its output device for test
   * signals (a choice here is stored there, so the AUDIO page shows it too).
   */
  audioConfig?: RtaAudioConfig | null;
  configStore?: AudioConfigStore;
  audio?: AudioService;
  signal?: SignalService;
  acquire?: (owner: string) => MeasurementResourceLease;
  /** Interval of the capture watchdog (a stream that stops, e.g. an unplugged device, ends the run). */
  watchdogMs?: number;
  /** The graph view, when the caller keeps it (else the panel keeps its own). */
  view?: ViewMode;
  onViewChange?: (view: ViewMode) => void;
  /** Whether the graph draws its grid (default yes). */
  showGrid?: boolean;
  /** Frequency ranges the graph shades in its magnitude view. */
  bands?: ReadonlyArray<{ from: number; to: number; color?: string }>;
}

/** The restore-error id of outputs the analyser could not unmute. */
export const ANALYZER_UNMUTE = 'analyzer-output-mutes';
const SOURCES: SignalSource[] = ['external', 'usb_white', 'usb_pink'];
const VIEWS: ViewMode[] = ['freq', 'phase', 'impulse', 'gd'];
const noDevice = { subscribe: () => () => undefined, snapshot: () => 0 };

/**
 * The newest graph record, kept outside the panel's state: a spectrum frame
 * re-renders the graph that shows it, not the settings bar around it.
 */
interface RecordStore {
  get(): GraphRecord | null;
  set(record: GraphRecord | null): void;
  subscribe(listener: () => void): () => void;
}

function recordStore(): RecordStore {
  let value: GraphRecord | null = null;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set(record) {
      if (record === value) return;
      value = record;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

const useRecord = (store: RecordStore) => useSyncExternalStore(store.subscribe, store.get);

/** The spectrum graph of the newest record. */
const LiveGraph = memo(function LiveGraph({
  store,
  ...graph
}: Omit<RtaGraphProps, 'fftData'> & { store: RecordStore }) {
  return <RtaGraph fftData={useRecord(store)} {...graph} />;
});

/** The newest record's bands as data, for tests that read what the graph shows. */
const RecordBands = memo(function RecordBands({ store }: { store: RecordStore }) {
  const record = useRecord(store);
  return (
    <div
      hidden
      data-testid="rta-bands"
      data-bands={record ? JSON.stringify({ f: record.frequencies, l: record.left }) : ''}
    />
  );
});

export function RtaAnalyzer({
  mode = 'input',
  measurements = [],
  primaryMeasurementId = null,
  targetCurve = null,
  device = null,
  audioConfig = null,
  configStore = audioConfigStore(),
  audio = sharedAudioService(),
  signal = hostSignalService(),
  acquire = acquireMeasurementResources,
  watchdogMs = 1000,
  view,
  onViewChange,
  showGrid = true,
  bands,
}: RtaAnalyzerProps) {
  const { t } = useTranslation();
  const deviceVersion = useSyncExternalStore(
    device ? device.subscribe : noDevice.subscribe,
    device ? () => `${device.connected()}:${device.generation()}` : () => 'none',
  );
  const connected = device?.connected() ?? false;
  const inputDevice = audioConfig?.inputDevice ?? '';
  const computerChannel = audioConfig && audioConfig.micChannel >= 0 ? audioConfig.micChannel : null;
  const channels: RtaChannelEntry[] = useMemo(() => {
    const list = device && connected ? device.channels(mode) : [];
    return [
      ...list,
      {
        label: t('app.rtaLive.analyzer.pcInput', { device: inputDevice || t('app.rtaLive.analyzer.systemDefault') }),
        value: COMPUTER_INPUT,
      },
    ];
  }, [device, connected, mode, inputDevice, deviceVersion, t]); // eslint-disable-line react-hooks/exhaustive-deps

  const [chosen, setChosen] = useState<number | null>(0);
  const channel = correctChannel(channels, chosen);
  const [source, setSource] = useState<SignalSource>('external');
  const [resolution, setResolution] = useState<string>('1/6');
  const [averaging, setAveraging] = useState<number>(0.2);
  const [level, setLevel] = useState<number>(-12);
  const [ownOutput, setOwnOutput] = useState('');
  const outputDevice = audioConfig ? audioConfig.outputDevice : ownOutput;
  const setOutputDevice = (name: string) =>
    audioConfig ? void configStore.update({ outputDevice: name }) : setOwnOutput(name);
  const [outputs, setOutputs] = useState<OutputDeviceInfo[]>([]);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [releaseError, setReleaseError] = useState<string | null>(null);
  const [records] = useState(recordStore);
  const [diagnosis, setDiagnosis] = useState<Diagnosis | null>(null);
  const [micLevel, setMicLevel] = useState<number | null>(null);
  const [ownView, setOwnView] = useState<ViewMode>('freq');
  const chosenView = view ?? ownView;
  const setChosenView = (next: ViewMode) => (onViewChange ? onViewChange(next) : setOwnView(next));
  const views = useMemo(() => drawableViews(measurements), [measurements]);
  const viewMode = views.has(chosenView) ? chosenView : 'freq';
  const average = useRef<PowerAverage>(null);
  const settings = useRef({ resolution, averaging, channel, computerChannel });
  settings.current = { resolution, averaging, channel, computerChannel };

  useEffect(() => {
    signal.listOutputDevices().then(
      (list) => {
        console.info(
          '[Analyzer] Output devices:',
          list.map((d) => d.name),
        );
        setOutputs(list);
      },
      (e) => console.warn('[Analyzer] Failed to list output devices:', e),
    );
  }, [signal]);

  const onFrame = useCallback(
    (frame: FftData) => {
      if (!frame?.left || !frame.sample_rate) return;
      const s = settings.current;
      const result = analyzeFrame(frame, average.current, {
        combineSides: s.channel !== BUILT_IN_MIC && s.channel !== COMPUTER_INPUT,
        channel: s.channel === COMPUTER_INPUT ? s.computerChannel : null,
        averaging: s.averaging,
        resolution: s.resolution,
      });
      average.current = result.average;
      if (result.record) records.set(result.record);
    },
    [records],
  );

  // The run: started when running turns on and again when what it depends on changes.
  useEffect(() => {
    if (!running) return undefined;
    const run = new AnalyzerRun(
      { mode, channel, source, levelDbfs: level, outputDevice, inputDevice },
      {
        audio,
        signal,
        acquire,
        device,
        onFrame,
        // Outputs left muted: told on the page and kept where every screen shows it.
        onReleaseError: (e) => {
          rtaFocus.recordRestoreError(ANALYZER_UNMUTE, e);
          setReleaseError(describeError(e));
        },
      },
    );
    const fail = (e: unknown) => {
      if (!run.current) return;
      console.warn('[Analyzer] Failed to start analyzer:', e);
      setError(describeError(startFailure(e)));
      setRunning(false);
      void run.stop();
    };
    setError(null);
    const started = run.start().catch(fail);
    const watchdog = setInterval(() => {
      void started.then(async () => {
        if (!run.current) return;
        const alive = await audio.isActive().catch(() => false);
        if (!alive && run.current) {
          setError(describeError({ i18nKey: 'app.rtaLive.analyzer.deviceLost' }));
          setRunning(false);
        }
      });
    }, watchdogMs);
    const onUnload = () => void run.stop();
    globalThis.addEventListener?.('beforeunload', onUnload);
    return () => {
      clearInterval(watchdog);
      globalThis.removeEventListener?.('beforeunload', onUnload);
      void run
        .stop()
        .then(() => started)
        .then(() => run.stop());
    };
  }, [
    running,
    mode,
    channel,
    source,
    level,
    outputDevice,
    inputDevice,
    deviceVersion,
    device,
    audio,
    signal,
    acquire,
    watchdogMs,
    onFrame,
  ]);

  // Microphone monitoring and the signal-path diagnosis (built-in microphone only).
  const monitoringMic = running && channel === BUILT_IN_MIC && !!device?.diagnosisEngine;
  useEffect(() => {
    if (!monitoringMic || !device?.diagnosisEngine) {
      setDiagnosis(null);
      setMicLevel(null);
      return undefined;
    }
    let live = true;
    let diagnosing = false;
    let last: Diagnosis | null = null;
    const levels: number[] = [];
    let shownAt = 0;
    const onRms = (data: RmsData) => {
      if (!Number.isFinite(data.left)) return;
      levels.push(data.left);
      if (levels.length > 12) levels.shift();
      const now = Date.now();
      if (now - shownAt >= 250) {
        shownAt = now;
        setMicLevel(data.left);
      }
    };
    audio.onRms(onRms);
    const diagnose = () => {
      if (diagnosing) return;
      diagnosing = true;
      diagnoseMicSignalPath(device.diagnosisEngine!(), { audio })
        .then((r) => {
          if (!live) return;
          last = r;
          setDiagnosis(r);
        })
        .catch((e) => console.warn('[Analyzer] Diagnostics failed:', e))
        .finally(() => (diagnosing = false));
    };
    const first = setTimeout(diagnose, 1500);
    const every = setInterval(() => {
      if (diagnosing || !last) return;
      const median = upperMedian(levels);
      if (!last.healthy || (median !== null && median < -93)) diagnose();
    }, 4000);
    return () => {
      live = false;
      clearTimeout(first);
      clearInterval(every);
      audio.offRms(onRms);
    };
  }, [monitoringMic, device, audio]);

  const toggle = () => {
    if (!running && channel === null) return;
    if (!running) {
      // A new run draws only what it hears: a silent channel shows no trace, not the last run's.
      average.current = null;
      records.set(null);
    }
    setRunning((r) => !r);
  };
  const hint = micLevelHint(micLevel);
  const unhealthy =
    diagnosis && !diagnosis.healthy ? diagnosis.stages.filter((s) => s.status === 'fail' || s.status === 'warn') : [];
  const text = (x: { key: string; params?: Record<string, unknown> }) =>
    t(
      x.key,
      Object.fromEntries(
        Object.entries(x.params ?? {}).map(([k, v]) => [
          k,
          typeof v === 'object' && v && 'key' in v ? t((v as { key: string }).key) : v,
        ]),
      ),
    );

  return (
    <div className="zuno-rta-analyzer" data-testid="rta-analyzer">
      {releaseError && (
        <div role="alert" className="zuno-rta-alert" data-testid="rta-analyzer-unmute-error">
          {releaseError}
          <button type="button" onClick={() => setReleaseError(null)}>
            {t('rtaFocus.dismiss')}
          </button>
        </div>
      )}
      {error && (
        <div role="alert" className="zuno-rta-alert" data-testid="rta-analyzer-error">
          {t('app.rtaLive.analyzer.startFailed', { error })}
        </div>
      )}
      {unhealthy.length > 0 && (
        <div role="alert" className="zuno-rta-alert">
          <strong>{t('app.rtaLive.analyzer.diagnosisTitle')}</strong>
          {unhealthy.map((s) => (
            <div key={s.key}>
              {s.status === 'fail' ? '✕' : '⚠'} {text(s.label)}: {text(s.detail)}
              {s.hint ? ` — ${text(s.hint)}` : ''}
            </div>
          ))}
        </div>
      )}
      {running && channel === BUILT_IN_MIC && (
        <div className="zuno-rta-status">
          {diagnosis?.healthy ? t('app.rtaLive.analyzer.pathOk') : t('app.rtaLive.analyzer.pathChecking')}
          {micLevel !== null && ` · ${t('app.rtaLive.analyzer.micLine', { level: String(Math.round(micLevel)) })}`}
          {hint && ` ${t(`app.rtaLive.analyzer.${hint}`)}`}
        </div>
      )}
      <LiveGraph
        store={records}
        showLeft
        showRight={false}
        measurements={measurements}
        primaryMeasurementId={primaryMeasurementId}
        targetCurve={targetCurve}
        viewMode={viewMode}
        showGrid={showGrid}
        bands={bands}
        mode="line"
        resolution={resolution}
      />
      <div className="zuno-rta-bar">
        <button
          type="button"
          data-testid="rta-start"
          className={running ? 'is-active' : undefined}
          disabled={!running && channel === null}
          onClick={toggle}
        >
          {running ? t('app.rtaLive.analyzer.stop') : t('app.rtaLive.analyzer.start')}
        </button>
        <label>
          {mode === 'output' ? t('app.rtaLive.analyzer.output') : t('app.rtaLive.analyzer.input')}
          <select
            data-testid="rta-channel"
            value={channel ?? ''}
            disabled={running || channel === null}
            onChange={(e) => {
              setChosen(Number.parseInt(e.target.value, 10));
              average.current = null;
              records.set(null);
            }}
          >
            {channels.map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('app.rtaLive.analyzer.signal')}
          <select
            data-testid="rta-source"
            value={source}
            disabled={running}
            onChange={(e) => setSource(e.target.value as SignalSource)}
          >
            {SOURCES.map((s) => (
              <option key={s} value={s}>
                {t(`app.rtaLive.analyzer.source.${s}`)}
              </option>
            ))}
          </select>
        </label>
        {source !== 'external' && (
          <>
            <label>
              {t('app.rtaLive.analyzer.output')}
              <select
                data-testid="rta-output"
                value={outputDevice}
                disabled={running}
                onChange={(e) => setOutputDevice(e.target.value)}
              >
                <option value="">{t('app.rtaLive.analyzer.systemDefault')}</option>
                {outputs.map((o) => (
                  <option key={o.name} value={o.name}>
                    {o.name}
                  </option>
                ))}
              </select>
            </label>
            <label>
              {t('app.rtaLive.analyzer.level')}
              <select value={level} disabled={running} onChange={(e) => setLevel(Number(e.target.value))}>
                {MEASUREMENT_LEVELS.map((l) => (
                  <option key={l} value={l}>
                    {t('app.rtaLive.analyzer.levelEntry', { level: l })}
                  </option>
                ))}
              </select>
            </label>
          </>
        )}
        <label title={views.size < VIEWS.length ? t('app.rtaLive.graph.viewNeedsData') : undefined}>
          {t('app.rtaLive.graph.viewLabel')}
          <select data-testid="rta-view" value={viewMode} onChange={(e) => setChosenView(e.target.value as ViewMode)}>
            {VIEWS.map((v) => (
              <option key={v} value={v} disabled={!views.has(v)}>
                {t(`app.rtaLive.graph.view.${v}`)}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('app.rtaLive.analyzer.res')}
          <select data-testid="rta-resolution" value={resolution} onChange={(e) => setResolution(e.target.value)}>
            {RESOLUTIONS.map((r) => (
              <option key={r} value={r}>
                {t('app.rtaLive.analyzer.resEntry', { n: r.slice(2) })}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t('app.rtaLive.analyzer.avg')}
          <select value={averaging} onChange={(e) => setAveraging(Number(e.target.value))}>
            {AVERAGING.map((a) => (
              <option key={a.key} value={a.factor}>
                {t(`app.rtaLive.analyzer.avg.${a.key}`)}
              </option>
            ))}
          </select>
        </label>
      </div>
      <RecordBands store={records} />
    </div>
  );
}
