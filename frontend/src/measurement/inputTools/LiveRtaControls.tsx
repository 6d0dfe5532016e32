/**
 * LIVE, HOLD and the spatial capture of a parameter page's analyser with the
 * source and the capture length, and the live curve of the channel drawn
 * over the chart's frequency range.
 */
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { WorkspacePlot } from '@/ui';
import { describeError } from '@/i18n/errors';
import { fractionalOctaveSmooth } from '@/measurement/analysis';
import {
  CAPTURE_SECONDS_CHOICES,
  loadParameterRtaSettings,
  parameterRta,
  rtaSourcePreference,
  saveParameterRtaSettings,
  type LiveCurve,
  type ParameterRtaOptions,
  type ParameterRtaSettings,
  type ParameterRtaState,
  type RtaSmoothing,
} from './parameterRtaModel';
import type { SpatialMeasurementRecord } from './outputSpatialCapture';
import type { HostFftPort, MicCorrection, MicLeasePort } from './hostFftOverlay';
import { useChannelRtaOverlay, useLatest, useMicRtaOverlay } from './useRtaOverlay';
import { channelColor } from './tuningDisplay';

export interface LiveRtaControlsProps {
  channel: number;
  channelLabel: string;
  /** Why the live RTA cannot run here, or null. */
  unavailableReason: string | null;
  on: boolean;
  onToggle(): void;
  curve: LiveCurve | null;
  /** Saves the current curve; false when there was none. */
  onHold(): boolean;
  settings: ParameterRtaSettings;
  onSettings(patch: Partial<ParameterRtaSettings>): void;
  /** Whether the built-in microphone can be chosen as source (outputs only). */
  micCapable: boolean;
  /** Why the live curve could not start, or null. */
  error: string | null;
  spatial: ParameterRtaState['spatial'];
  onSpatialStart(): void;
  onSpatialCancel(): void;
}

export function LiveRtaControls(p: LiveRtaControlsProps) {
  const { t } = useTranslation();
  const [held, setHeld] = useState(false);
  const canHold = p.on && !!p.curve;
  const spatialRunning = p.spatial.status === 'running';
  const percent = Math.round(p.spatial.progress * 100);
  return (
    <div className="zuno-prta__live" data-testid="parameter-rta-live" data-live={p.on ? 'on' : 'off'}>
      <button
        type="button"
        className="zuno-btn"
        data-testid="parameter-rta-live-toggle"
        aria-pressed={p.on}
        disabled={!!p.unavailableReason}
        title={p.unavailableReason ?? t(p.on ? 'app.parameterRta.live.on' : 'app.parameterRta.live.off')}
        onClick={() => {
          setHeld(false);
          p.onToggle();
        }}
      >
        {t('parameterRta.toggleLive')}
      </button>
      <button
        type="button"
        className="zuno-btn"
        data-testid="parameter-rta-hold"
        disabled={!canHold}
        title={t(canHold ? 'app.parameterRta.live.holdHint' : 'app.parameterRta.live.holdNeedsCurve')}
        onClick={() => setHeld(p.onHold())}
      >
        {t('parameterRta.hold')}
      </button>
      {p.micCapable && (
        <label className="zuno-prta__setting">
          {t('parameterRta.liveSource')}{' '}
          <select
            data-testid="parameter-rta-source"
            value={p.settings.source}
            disabled={spatialRunning}
            onChange={(e) => p.onSettings({ source: e.target.value === 'mic' ? 'mic' : 'channel' })}
          >
            <option value="channel">{t('app.parameterRta.live.sourceChannel')}</option>
            <option value="mic">{t('parameterRta.sourceMic')}</option>
          </select>
        </label>
      )}
      <label className="zuno-prta__setting">
        {t('parameterRta.spatialCapture')}{' '}
        <select
          data-testid="parameter-rta-capture-seconds"
          value={p.settings.captureSeconds}
          disabled={spatialRunning}
          onChange={(e) => p.onSettings({ captureSeconds: Number(e.target.value) })}
        >
          {CAPTURE_SECONDS_CHOICES.map((n) => (
            <option key={n} value={n}>
              {t('app.parameterRta.live.seconds', { count: n })}
            </option>
          ))}
        </select>
      </label>
      {spatialRunning ? (
        <>
          <progress
            data-testid="parameter-rta-spatial-progress"
            max={1}
            value={p.spatial.progress}
            aria-label={t('parameterRta.captureProgress', { percent })}
          />
          <span role="status">{t('parameterRta.captureProgress', { percent })}</span>
          <button
            type="button"
            className="zuno-btn"
            data-testid="parameter-rta-spatial-cancel"
            onClick={p.onSpatialCancel}
          >
            {t('app.parameterRta.live.spatialCancel')}
          </button>
        </>
      ) : (
        <button
          type="button"
          className="zuno-btn"
          data-testid="parameter-rta-spatial"
          disabled={!!p.unavailableReason}
          title={p.unavailableReason ?? t('app.parameterRta.live.spatialHint', { seconds: p.settings.captureSeconds })}
          onClick={() => {
            setHeld(false);
            p.onSpatialStart();
          }}
        >
          {t('app.parameterRta.live.spatial')}
        </button>
      )}
      {p.spatial.status === 'done' && (
        <span role="status" data-testid="parameter-rta-spatial-done">
          {t('app.parameterRta.live.spatialDone')}
        </span>
      )}
      {p.spatial.status === 'error' && p.spatial.error && (
        <span role="alert" className="zuno-prta__error" data-testid="parameter-rta-spatial-error">
          {t(p.spatial.error)}
        </span>
      )}
      {p.error && (
        <span role="alert" className="zuno-prta__error" data-testid="parameter-rta-live-error">
          {p.error}
        </span>
      )}
      {held && (
        <span role="status" data-testid="parameter-rta-held">
          {t('app.parameterRta.live.held')}
        </span>
      )}
      {p.on && !p.curve && (
        <span role="status" data-testid="parameter-rta-live-waiting">
          {t('app.parameterRta.live.waiting', { channel: p.channelLabel })}
        </span>
      )}
      {p.on && p.curve && (
        <WorkspacePlot
          view="spl"
          testId="parameter-rta-overlay"
          label={t('app.parameterRta.live.plot', { channel: p.channelLabel })}
          height={140}
          traces={[
            {
              id: 'live',
              label: p.channelLabel,
              color: channelColor(p.channel),
              freq: p.curve.frequencies,
              values: p.curve.magnitudes,
            },
          ]}
          axes={{ xMin: 20, xMax: 20000, xLog: true, yMin: -30, yMax: 15, yStep: 10 }}
        />
      )}
    </div>
  );
}

/** The chosen smoothing over the analyser's curve ("none" keeps its native resolution). */
export function smoothLiveCurve(curve: LiveCurve | null, smoothing: RtaSmoothing): LiveCurve | null {
  if (!curve || smoothing === 'none') return curve;
  return { ...curve, magnitudes: fractionalOctaveSmooth(curve.frequencies, curve.magnitudes, smoothing) };
}

export interface LiveParameterRtaOptions extends Omit<ParameterRtaOptions, 'capable' | 'micCapable'> {
  /** Whether the amplifier is connected, so its analyser can run. */
  connected: boolean;
  /** Adds a saved curve to the measurement store. */
  save(record: SpatialMeasurementRecord): void;
  /** The computer's capture of the USB audio return, when the desktop application's audio is there. */
  host?: HostFftPort | null;
  /** The built-in microphone (outputs of amplifiers that have one). */
  mic?: MicLeasePort | null;
  /** The built-in microphone's corrections. */
  micCorrection?: MicCorrection | null;
}

/**
 * The live analyser of a parameter page's channel: the controller, the
 * overlay feeding it, and the props of LIVE and HOLD for the toolbar.
 */
export function useLiveParameterRta(o: LiveParameterRtaOptions): LiveRtaControlsProps {
  const { t } = useTranslation();
  const { direction, channelIndex, save, host = null, mic = null, micCorrection = null } = o;
  const micCapable = direction === 'out' && !!mic && !!host;
  const saveRef = useLatest(save);
  const micRef = useLatest(micCapable);
  const controller = useMemo(
    () =>
      parameterRta(
        { ...o, capable: o.connected, micCapable },
        {
          settings: () => {
            const stored = loadParameterRtaSettings(direction);
            return micRef.current ? stored : { ...stored, source: 'channel' };
          },
          save: (record) => saveRef.current(record),
          names: {
            spatial: (v) => t('parameterRta.savedSpatialName', v),
            hold: (v) => t('parameterRta.savedHoldName', v),
          },
        },
      ),
    // One controller per page direction; the context follows through update().
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [t, direction],
  );
  useEffect(() => () => controller.dispose(), [controller]);
  useEffect(() => {
    controller.update({ ...o, capable: o.connected, micCapable });
  });
  const state = useSyncExternalStore(
    useCallback((listener: () => void) => controller.subscribe(listener), [controller]),
    () => controller.current,
  );
  const [settings, setSettings] = useState(() => loadParameterRtaSettings(direction));
  const [error, setError] = useState<string | null>(null);
  const onError = useCallback(
    (e: unknown) => setError(t('app.parameterRta.live.sourceFailed', { error: describeError(e) })),
    [t],
  );
  const useMic = micCapable && settings.source === 'mic';
  const usb = rtaSourcePreference().effective === 'usb';
  const running = state.live && o.connected;
  useEffect(() => setError(null), [running, useMic, usb, channelIndex]);
  // Every source is smoothed below with the chosen smoothing, so the host FFT is processed unsmoothed.
  const channelCurve = useChannelRtaOverlay(direction, channelIndex, running && !useMic, {
    averagingFrames: settings.averagingFrames,
    offsetDb: settings.offsetDb,
    smoothing: 'none',
    source: usb ? 'usb' : 'serial',
    host,
    onError,
  });
  const micCurve = useMicRtaOverlay(channelIndex, running && useMic, {
    mic,
    host,
    correction: micCorrection,
    offsetDb: settings.offsetDb,
    averagingFrames: settings.averagingFrames,
    onError,
  });
  const curve = useMic ? micCurve : channelCurve;
  const shown = useMemo(() => smoothLiveCurve(curve, settings.smoothing), [curve, settings.smoothing]);
  useEffect(() => {
    if (state.live && !o.connected) controller.sourceLost();
    else controller.push(shown);
  }, [controller, shown, state.live, o.connected]);
  const unavailableReason = !o.connected
    ? t('app.parameterRta.live.unavailable')
    : useMic || !usb || host
      ? null
      : t('app.parameterRta.live.usbUnavailable');
  return {
    channel: channelIndex,
    channelLabel: o.channelLabel,
    unavailableReason,
    on: state.live,
    onToggle: () => controller.setLive(!state.live),
    curve: state.curve,
    onHold: () => controller.hold(),
    settings,
    onSettings: (patch) => setSettings(saveParameterRtaSettings(direction, { ...settings, ...patch })),
    micCapable,
    error,
    spatial: state.spatial,
    onSpatialStart: () => controller.startSpatial(),
    onSpatialCancel: () => controller.cancelSpatial(),
  };
}
