/**
 * LIVE and HOLD of a parameter page's analyser, with the live curve of the
 * channel drawn over the chart's frequency range.
 */
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { WorkspacePlot } from '@/ui';
import { fractionalOctaveSmooth } from '@/measurement/analysis';
import {
  loadParameterRtaSettings,
  parameterRta,
  saveParameterRtaSettings,
  type LiveCurve,
  type ParameterRtaOptions,
  type ParameterRtaSettings,
  type RtaSmoothing,
} from './parameterRtaModel';
import type { SpatialMeasurementRecord } from './outputSpatialCapture';
import { useChannelRtaOverlay } from './useRtaOverlay';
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
}

export function LiveRtaControls(p: LiveRtaControlsProps) {
  const { t } = useTranslation();
  const [held, setHeld] = useState(false);
  const canHold = p.on && !!p.curve;
  return (
    <div className="zuno-prta__live" data-testid="parameter-rta-live" data-live={p.on ? 'on' : 'off'}>
      <button
        type="button"
        className="zuno-btn"
        data-testid="parameter-rta-live-toggle"
        aria-pressed={p.on}
        disabled={!!p.unavailableReason}
        title={p.unavailableReason ?? t(p.on ? 'parameterRta.live.on' : 'parameterRta.live.off')}
        onClick={() => {
          setHeld(false);
          p.onToggle();
        }}
      >
        {t('parameterRta.live.toggle')}
      </button>
      <button
        type="button"
        className="zuno-btn"
        data-testid="parameter-rta-hold"
        disabled={!canHold}
        title={t(canHold ? 'parameterRta.live.holdHint' : 'parameterRta.live.holdNeedsCurve')}
        onClick={() => setHeld(p.onHold())}
      >
        {t('parameterRta.live.hold')}
      </button>
      {held && (
        <span role="status" data-testid="parameter-rta-held">
          {t('parameterRta.live.held')}
        </span>
      )}
      {p.on && !p.curve && (
        <span role="status" data-testid="parameter-rta-live-waiting">
          {t('parameterRta.live.waiting', { channel: p.channelLabel })}
        </span>
      )}
      {p.on && p.curve && (
        <WorkspacePlot
          view="spl"
          testId="parameter-rta-overlay"
          label={t('parameterRta.live.plot', { channel: p.channelLabel })}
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
}

/**
 * The live analyser of a parameter page's channel: the controller, the
 * overlay feeding it, and the props of LIVE and HOLD for the toolbar.
 */
export function useLiveParameterRta(o: LiveParameterRtaOptions): LiveRtaControlsProps {
  const { t } = useTranslation();
  const { direction, channelIndex, save } = o;
  const saveRef = useLatest(save);
  const controller = useMemo(
    () =>
      parameterRta(
        { ...o, capable: o.connected, micCapable: false },
        {
          settings: () => loadParameterRtaSettings(direction),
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
    controller.update({ ...o, capable: o.connected, micCapable: false });
  });
  const state = useSyncExternalStore(
    useCallback((listener: () => void) => controller.subscribe(listener), [controller]),
    () => controller.current,
  );
  const [settings, setSettings] = useState(() => loadParameterRtaSettings(direction));
  const curve = useChannelRtaOverlay(direction, channelIndex, state.live && o.connected, {
    averagingFrames: settings.averagingFrames,
    offsetDb: settings.offsetDb,
  });
  const shown = useMemo(() => smoothLiveCurve(curve, settings.smoothing), [curve, settings.smoothing]);
  useEffect(() => {
    if (state.live && !o.connected) controller.sourceLost();
    else controller.push(shown);
  }, [controller, shown, state.live, o.connected]);
  return {
    channel: channelIndex,
    channelLabel: o.channelLabel,
    unavailableReason: o.connected ? null : t('parameterRta.live.unavailable'),
    on: state.live,
    onToggle: () => controller.setLive(!state.live),
    curve: state.curve,
    onHold: () => controller.hold(),
    settings,
    onSettings: (patch) => setSettings(saveParameterRtaSettings(direction, { ...settings, ...patch })),
  };
}

function useLatest<T>(value: T): { readonly current: T } {
  const [box] = useState(() => ({ current: value }));
  box.current = value;
  return box;
}
