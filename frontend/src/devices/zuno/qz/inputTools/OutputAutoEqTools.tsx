/**
 * The moving measurement and OUTPUT AUTO EQ of the selected output on the
 * QZ OUTPUT › PARAMETER page: the toolbar runs the 30-second capture (a
 * change of output, connection or preset cancels it, so does leaving the
 * page), and AUTO EQ opens on the latest measurement of this output.
 */
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { DeviceRole } from '@/catalog';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { QzEngineEventName } from '@/devices/zuno/qz/dspEngine/events';
import { qzMeasurementPort } from '@/devices/zuno/qz/measurement/qzMeasurementPort';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import { ParameterRtaToolbar, useLiveParameterRta } from '@/measurement/inputTools/ParameterRtaToolbar';
import { OutputSpatialCaptureController } from '@/measurement';
import { useCriticalOperationWhile } from '@/firmware';
import { guardedRun } from './criticalRun';
import { getHostBridge } from '@/platform';
import { useEngineEvents } from '@/sessions';
import {
  OutputAutoEqDialog,
  applyOutputAutoEq,
  loadOutputAutoEq,
  measurementServices,
  type AutoEqMeasurement,
  type Measurement,
} from '@/tuning';
import {
  mirrorOutputEq,
  qzConnectionKey,
  qzOutputSignature,
  qzParameterRtaContext,
  qzSpatialCaptureDeps,
  qzSpatialOutput,
} from './outputAutoEq';
import { parameterCurves, tagged, useParameterRtaStore } from '@/editors';
import { qzHostFftPort, qzMicPort, ZUNO_MIC_CORRECTION } from './liveRtaPorts';

const ENGINE_EVENTS: readonly QzEngineEventName[] = [
  'connected',
  'stateLoaded',
  'selectedPreset',
  'slotLoading',
  'outputEQBand',
  'outputEqsBypass',
];

/** The latest moving measurement of this output in this DSP and preset. */
function latestSpatial(all: readonly Measurement[], channel: number, contextKey: string): Measurement | null {
  const found = parameterCurves(all, 'out', contextKey).filter(
    (m) => tagged(m, 'parameter-rta:spatial') && m.config.channel === channel,
  );
  return found.length ? found[found.length - 1] : null;
}

export interface OutputAutoEqToolsProps {
  channel: number;
  /** Whether the desktop application's audio is there; without it nothing is started. */
  hostAudio?: boolean;
  /** What a run needs on this amplifier (the host's capture and the window's store unless replaced). */
  captureDeps?: typeof qzSpatialCaptureDeps;
  /** Told when a run or a write that stopped the live monitors has ended, so they can start again. */
  onAudioReleased?(): void;
}

export function OutputAutoEqTools({
  channel,
  hostAudio = getHostBridge() !== null,
  captureDeps = qzSpatialCaptureDeps,
  onAudioReleased,
}: OutputAutoEqToolsProps) {
  const { t } = useTranslation();
  const engine = useQzEngine() as DSP | null;
  useEngineEvents(engine, ENGINE_EVENTS);
  const controller = useMemo(() => new OutputSpatialCaptureController<Measurement>(), []);
  const subscribe = useCallback((listener: () => void) => controller.subscribe(listener), [controller]);
  const state = useSyncExternalStore(subscribe, () => controller.current);
  const port = useMemo(() => (engine ? qzMeasurementPort(engine) : null), [engine]);
  const { store, all } = useParameterRtaStore();
  const [used, setUsed] = useState<ReadonlySet<number>>(new Set());
  const [dialog, setDialog] = useState<{
    measurement: Measurement;
    load: () => ReturnType<typeof loadOutputAutoEq>;
  } | null>(null);

  const connected = !!engine?.connected;
  const capable =
    hostAudio &&
    connected &&
    !!engine &&
    !engine.isBle &&
    engine.getState().role !== DeviceRole.Slave &&
    qzSpatialOutput(engine, channel) !== null;
  const contextKey = engine && connected ? qzParameterRtaContext(engine) : '';
  const routeKey = engine ? `${channel}:${qzConnectionKey(engine)}:${contextKey}` : '';

  useEffect(() => {
    void controller.follow(routeKey, capable);
  }, [controller, routeKey, capable]);
  const label = engine?.getOutputChannel(channel)?.label || `CH ${channel + 1}`;
  const host = useMemo(() => (hostAudio ? qzHostFftPort() : null), [hostAudio]);
  const mic = useMemo(() => (hostAudio && engine ? qzMicPort(engine) : null), [hostAudio, engine]);
  const live = useLiveParameterRta({
    direction: 'out',
    channelIndex: channel,
    channelLabel: t('parameterRta.outputAutoEqOutput', { number: channel + 1, label }),
    connected,
    connectionKey: engine ? qzConnectionKey(engine) : '',
    contextKey,
    save: (record) => void store.add(record),
    host,
    mic,
    micCorrection: ZUNO_MIC_CORRECTION,
  });
  useEffect(() => () => void controller.cancel(), [controller]);
  const running = state.status === 'preparing' || state.status === 'capturing' || state.status === 'cancelling';
  const [writing, setWriting] = useState(false);
  // The output stays soloed during a capture and all outputs muted during a write: closing the
  // window would disconnect the amplifier in that state, so it is refused until the run has ended.
  const closeRefused = useCriticalOperationWhile(running || writing, t('app.wizard.measurement.closeRefused'));
  const wasRunning = useRef(false);
  useEffect(() => {
    if (wasRunning.current && !running) onAudioReleased?.();
    wasRunning.current = running;
  }, [running, onAudioReleased]);

  if (!engine || !port || engine.isBle) return null;
  const curves = contextKey ? parameterCurves(all, 'out', contextKey) : [];
  const latest = contextKey ? latestSpatial(all, channel, contextKey) : null;
  const usable = !!latest && !used.has(latest.id);

  const start = () => controller.start(routeKey, captureDeps(engine, channel, port));
  const open = () => {
    if (!latest) return;
    const measurement = latest;
    setDialog({
      measurement,
      load: () =>
        loadOutputAutoEq({
          device: port,
          measurement: measurement as unknown as AutoEqMeasurement,
          channel,
          contextKey,
          output: qzSpatialOutput(engine, channel),
        }),
    });
  };
  const markUsed = (id: number) => setUsed((prev) => new Set(prev).add(id));

  return (
    <>
      <ParameterRtaToolbar
        direction="out"
        capture={{
          state,
          capable,
          onStart: start,
          onCancel: () => void controller.cancel(),
          autoEq: {
            enabled: capable && usable,
            reason: usable ? null : t('parameterRta.outputAutoEqNeedsMeasurement'),
            onOpen: open,
          },
        }}
        live={live}
        panel={{
          channelLabel: t('parameterRta.outputAutoEqOutput', { number: channel + 1, label }),
          curves: curves.map((m) => ({ id: m.id, name: m.name, color: m.color, visible: m.visible })),
          onToggleCurve: (id) => store.toggleVisibility(id),
          onRenameCurve: (id, name) => store.rename(id, name),
          onRemoveCurve: (id) => store.remove(id),
        }}
      />
      {closeRefused && (
        <p className="zuno-notice" role="alert" data-testid="output-autoeq-window-close-refused">
          {t('app.wizard.measurement.closeRefused')}
        </p>
      )}
      {dialog && (
        <OutputAutoEqDialog
          measurementName={dialog.measurement.name}
          channel={channel}
          channelLabel={t('parameterRta.outputAutoEqOutput', { number: channel + 1, label })}
          load={dialog.load}
          apply={(loaded) => {
            setWriting(true);
            return guardedRun(() =>
              applyOutputAutoEq({
                device: port,
                loaded,
                currentSignature: qzOutputSignature(engine, channel),
                releasePassiveMonitors: () => measurementServices().stopSharedMonitor(),
                mirror: (snapshot) => mirrorOutputEq(engine, channel, snapshot),
              }),
            ).finally(() => setWriting(false));
          }}
          onApplied={() => {
            markUsed(dialog.measurement.id);
            controller.reset();
          }}
          onInvalid={() => markUsed(dialog.measurement.id)}
          onClose={() => {
            setDialog(null);
            onAudioReleased?.();
          }}
        />
      )}
    </>
  );
}
