/**
 * The amplifier's analyser over the compact EQ graph: RTA on and off, HOLD,
 * the settings sheet (smoothing, time average, display offset, the stored
 * curves), the live and stored curves drawn into the graph and, for outputs,
 * the overlay's level. The analyser is routed to the channel's pair while the
 * curve runs; the last user gives the route back.
 */
import { Settings } from 'lucide-react';
import './eqExtras.css';
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, PillGroup, Section } from '@/compact/controls/buttons';
import { CompactModal } from '@/compact/controls/Modal';
import { useFlashLockHeld } from '@/compact/frame/flashLock';
import { useCompactUi } from '@/compact/state/uiStore';
import { parameterCurves, useParameterRtaStore } from '@/editors';
import { describeError } from '@/i18n/errors';
import {
  AVERAGING_FRAME_CHOICES,
  CurveNameInput,
  analyserRoute,
  loadParameterRtaSettings,
  parameterRta,
  rtaSourcePreference,
  runChannelOverlay,
  saveParameterRtaSettings,
  smoothLiveCurve,
  SMOOTHING_CHOICES,
  stepOffset,
  type LiveCurve,
  type ParameterRtaController,
  type ParameterRtaSettings,
  type RtaSmoothing,
} from '@/measurement';
import { findFamilyPlugin, listEndpoints, setActiveEndpoint, useEndpoint } from '@/sessions';
import { useFormatFixed } from '@/ui';
import { graphPath } from '../logic/eq';
import { eqRtaAvailability, normaliseOverlay, overlayLevel, type EqRtaAvailability } from '../logic/eqTraces';
import { Slider } from '../shared/controls';
import { useLiveModel } from '../shared/hooks';
import { hasBandStream, holdRtaRoute } from '../rta/firmwareRtaTap';

export const LIVE_RTA_COLOR = '#ffd24a';

type Legs = { hpHz: number | null; lpHz: number | null };

export interface EqRta {
  kind: 'in' | 'out';
  channelLabel: string;
  availability: EqRtaAvailability;
  controller: ParameterRtaController;
  settings: ParameterRtaSettings;
  setSettings(patch: Partial<ParameterRtaSettings>): void;
  error: string | null;
  /** The last frame's band levels as the amplifier sent them. */
  levels: { current: readonly number[] | null };
  curves: ReadonlyArray<{ id: number; name: string; color: string; visible: boolean; freq: number[]; db: number[] }>;
  toggleCurve(id: number): void;
  renameCurve(id: number, name: string): void;
  removeCurve(id: number): void;
}

/** The channel's analyser overlay: its controller, settings, stored curves and the live run. */
export function useEqRta(kind: 'in' | 'out', channel: number, channelLabel: string): EqRta {
  const { t } = useTranslation();
  const endpoint = useEndpoint();
  const { connection } = useCompactUi();
  const connected = connection === 'connected';
  const rta = useLiveModel('createRtaModel');
  const engine = endpoint.engine;
  const keys = engine ? (findFamilyPlugin(endpoint.family)?.measurement?.parameterRtaKeys?.(engine) ?? null) : null;
  const context = keys?.context ?? `endpoint:${endpoint.endpointId}`;
  const connectionKey = keys?.connection ?? (connected ? 'connected' : 'offline');
  const availability = eqRtaAvailability({
    connected,
    hasRta: !!rta && rta.available() && hasBandStream(engine),
    source: rtaSourcePreference().effective,
    kind,
    channel,
    slave: endpoint.role === 'slave',
  });
  const { store, all } = useParameterRtaStore();
  const [settings, setStored] = useState(() => ({ ...loadParameterRtaSettings(kind), source: 'channel' as const }));
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const options = {
    direction: kind,
    channelIndex: channel,
    channelLabel,
    capable: availability === 'ready',
    micCapable: false,
    connectionKey,
    contextKey: context,
  };
  const controller = useMemo(
    () =>
      parameterRta(options, {
        settings: () => settingsRef.current,
        save: (record) => void store.add(record),
        names: {
          spatial: (v) => t('parameterRta.savedSpatialName', v),
          hold: (v) => t('parameterRta.savedHoldName', v),
        },
      }),
    // One controller per direction; the channel and the context follow through update().
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [kind, store, t],
  );
  useEffect(() => () => controller.dispose(), [controller]);
  useEffect(() => controller.update(options));
  const live = useSyncExternalStore(
    useCallback((l: () => void) => controller.subscribe(l), [controller]),
    () => controller.current.live,
  );
  const [error, setError] = useState<string | null>(null);
  const levels = useRef<readonly number[] | null>(null);
  const running = live && availability === 'ready';
  useEffect(() => {
    setError(null);
    levels.current = null;
    if (!running || !rta || !hasBandStream(engine)) return undefined;
    const share = holdRtaRoute(rta, analyserRoute(kind, channel));
    share.ready.catch((e: unknown) => setError(t('app.parameterRta.live.sourceFailed', { error: describeError(e) })));
    const { averagingFrames, offsetDb, smoothing } = settings;
    const stop = runChannelOverlay(
      { setRouting: () => share.ready },
      engine,
      kind,
      channel,
      (curve: LiveCurve | null) => controller.push(smoothLiveCurve(curve, smoothing)),
      {
        averagingFrames,
        // Outputs are placed by their passband when drawn; inputs carry the offset themselves.
        offsetDb: kind === 'in' ? offsetDb : 0,
        onLevels: (l) => (levels.current = [...l]),
      },
    );
    return () => {
      stop();
      share.release();
      controller.push(null);
    };
  }, [running, rta, engine, kind, channel, settings, controller, t]);
  useEffect(() => {
    if (live && availability !== 'ready') controller.setLive(false);
  }, [live, availability, controller]);

  const curves = parameterCurves(all, kind, context).map((m) => ({
    id: m.id,
    name: m.name,
    color: m.color,
    visible: m.visible,
    freq: m.data.frequencyResponse.freq,
    db: m.data.frequencyResponse.magnitude,
  }));
  return {
    kind,
    channelLabel,
    availability,
    controller,
    settings,
    setSettings: (patch) => {
      const next = saveParameterRtaSettings(kind, { ...settingsRef.current, ...patch, source: 'channel' });
      setStored({ ...next, source: 'channel' });
    },
    error,
    levels: levels,
    curves,
    toggleCurve: (id) => store.toggleVisibility(id),
    renameCurve: (id, name) => store.rename(id, name),
    removeCurve: (id) => store.remove(id),
  };
}

/** Why the analyser cannot overlay the channel, as a text key; null when it can. */
const reasonKey = (a: EqRtaAvailability): string | null =>
  ({
    ready: null,
    'not-connected': 'app.parameterRta.live.unavailable',
    'no-rta': 'mobile.rta.unsupported',
    'usb-source': 'app.mobile.eqRta.usbSource',
    'input-range': 'mobile.inputTuning.rtaAnalogOnly',
    slave: 'app.mobile.eqRta.slave',
  })[a];

function useLiveState(controller: ParameterRtaController) {
  return useSyncExternalStore(
    useCallback((l: () => void) => controller.subscribe(l), [controller]),
    () => controller.current,
  );
}

/** RTA, the settings button, HOLD while live and the error; on an A2B slave a tap says why not. */
export function EqRtaControls({ rta, onSettings }: { rta: EqRta; onSettings(): void }) {
  const { t } = useTranslation();
  const state = useLiveState(rta.controller);
  const [explain, setExplain] = useState(false);
  const [held, setHeld] = useState(false);
  const flashLocked = useFlashLockHeld();
  const endpoint = useEndpoint();
  const reason = reasonKey(rta.availability);
  const slave = rta.availability === 'slave';
  const master = slave
    ? listEndpoints().find((e) => e.sessionId === endpoint.sessionId && e.role === 'master')
    : undefined;
  useEffect(() => setHeld(false), [state.live]);
  return (
    <div className="eq-rta-controls" role="group" aria-label={t('mobile.rta.title')}>
      <Button
        size="small"
        selected={state.live}
        aria-pressed={state.live}
        aria-disabled={!!reason}
        className={reason ? 'is-disabled' : undefined}
        title={reason ? t(reason) : undefined}
        data-testid="eq-rta-toggle"
        onClick={() => (slave ? setExplain(true) : !reason && rta.controller.setLive(!state.live))}
      >
        {t('app.mobile.eqRta.toggle')}
      </Button>
      <Button
        size="small"
        aria-label={t('app.mobile.eqRta.settings')}
        aria-disabled={!!reason}
        className={reason ? 'is-disabled' : undefined}
        data-testid="eq-rta-settings"
        onClick={() => (slave ? setExplain(true) : !reason && onSettings())}
      >
        <Settings size={16} aria-hidden />
      </Button>
      {state.live && (
        <Button
          size="small"
          disabled={!state.curve}
          title={t(state.curve ? 'app.parameterRta.live.holdHint' : 'app.parameterRta.live.holdNeedsCurve')}
          onClick={() => setHeld(rta.controller.hold())}
        >
          {t('parameterRta.hold')}
        </Button>
      )}
      {reason && !slave && <span className="note">{t(reason)}</span>}
      {state.live && !state.curve && !rta.error && (
        <span className="note" role="status">
          {t('app.parameterRta.live.waiting', { channel: rta.channelLabel })}
        </span>
      )}
      {held && (
        <span className="note" role="status">
          {t('app.parameterRta.live.held')}
        </span>
      )}
      {rta.error && (
        <span className="write-failure" role="alert">
          {rta.error}
        </span>
      )}
      {explain && (
        <CompactModal
          title={t('mobile.rta.title')}
          onClose={() => setExplain(false)}
          actions={
            <>
              <Button
                disabled={flashLocked || !master}
                onClick={() => {
                  setExplain(false);
                  if (master) setActiveEndpoint(master.endpointId);
                }}
              >
                {t('mobile.rta.toMaster')}
              </Button>
              <Button variant="primary" onClick={() => setExplain(false)}>
                {t('mobile.common.close')}
              </Button>
            </>
          }
        >
          <p>{t('app.mobile.eqRta.slave')}</p>
          <p className="note">{t('mobile.rta.chainSlaveDirect')}</p>
        </CompactModal>
      )}
    </div>
  );
}

/** The live curve and the visible stored curves inside the graph's SVG. */
export function EqRtaLayer({
  rta,
  legs,
  range,
  log,
}: {
  rta: EqRta;
  legs: Legs;
  range: { min: number; max: number };
  log: boolean;
}) {
  const state = useLiveState(rta.controller);
  const place = (freq: readonly number[], db: readonly number[], target: number) =>
    rta.kind === 'out' ? normaliseOverlay(freq, db, legs, target, range) : db;
  return (
    <g className="eq-rta-layer">
      {rta.curves
        .filter((c) => c.visible && c.freq.length > 1)
        .map((c) => (
          <path
            key={c.id}
            className="rta-stored"
            data-curve={c.id}
            d={graphPath(c.freq, place(c.freq, c.db, 0), range.min, range.max, log)}
            stroke={c.color}
            vectorEffect="non-scaling-stroke"
          />
        ))}
      {state.live && state.curve && (
        <path
          className="rta-live"
          data-testid="eq-rta-live"
          d={graphPath(
            state.curve.frequencies,
            place(state.curve.frequencies, state.curve.magnitudes, rta.settings.offsetDb),
            range.min,
            range.max,
            log,
          )}
          stroke={LIVE_RTA_COLOR}
          vectorEffect="non-scaling-stroke"
        />
      )}
    </g>
  );
}

/** "Overlay … dBFS · passband on 0 dB" under an output's graph while the live curve runs. */
export function EqRtaLevel({ rta, legs }: { rta: EqRta; legs: Legs }) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const state = useLiveState(rta.controller);
  const levels = rta.levels.current;
  if (rta.kind !== 'out' || !state.live || !state.curve || !levels) return null;
  const level = overlayLevel(state.curve.frequencies, levels, legs);
  if (level === null) return null;
  return (
    <p className="note rta-level" data-testid="eq-rta-level">
      {t('mobile.eq.rtaOverlayLevel', { level: fmt(level, 0) })}
    </p>
  );
}

/** The settings sheet: smoothing, time average, display offset, HOLD and the stored curves. */
export function EqRtaSheet({ rta, onClose }: { rta: EqRta; onClose(): void }) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const state = useLiveState(rta.controller);
  const [held, setHeld] = useState(false);
  const ready = rta.availability === 'ready';
  useEffect(() => {
    if (!ready) onClose();
  }, [ready, onClose]);
  const offset = rta.settings.offsetDb;
  const setOffset = (v: number) => rta.setSettings({ offsetDb: stepOffset(v, 0) });
  return (
    <CompactModal
      title={t('app.mobile.eqRta.sheetTitle', { channel: rta.channelLabel })}
      className="eq-rta-sheet"
      onClose={onClose}
      actions={
        <Button variant="primary" onClick={onClose}>
          {t('mobile.common.close')}
        </Button>
      }
    >
      <Section title={t('parameterRta.smoothing')}>
        <PillGroup<RtaSmoothing>
          label={t('parameterRta.smoothing')}
          size="small"
          value={rta.settings.smoothing}
          onChange={(smoothing) => rta.setSettings({ smoothing })}
          options={SMOOTHING_CHOICES.map((s) => ({
            value: s,
            label: s === 'none' ? t('parameterRta.smoothingNative') : s,
          }))}
        />
      </Section>
      <Section title={t('app.mobile.eqRta.average')}>
        <PillGroup<number>
          label={t('app.mobile.eqRta.average')}
          size="small"
          value={rta.settings.averagingFrames}
          onChange={(averagingFrames) => rta.setSettings({ averagingFrames })}
          options={AVERAGING_FRAME_CHOICES.map((n) => ({ value: n, label: String(n) }))}
        />
        <p className="note">{t('parameterRta.frames', { count: rta.settings.averagingFrames })}</p>
      </Section>
      <Section title={t('app.mobile.eqRta.offset')}>
        <div className="field-row eq-rta-offset">
          <Button size="small" aria-label={t('app.mobile.eqRta.offsetDown')} onClick={() => setOffset(offset - 1)}>
            −
          </Button>
          <Slider
            value={offset}
            min={-24}
            max={24}
            step={0.5}
            label={t('app.mobile.eqRta.offset')}
            onChange={(v) => setOffset(v)}
          />
          <Button size="small" aria-label={t('app.mobile.eqRta.offsetUp')} onClick={() => setOffset(offset + 1)}>
            +
          </Button>
          <span className="field-value" data-testid="eq-rta-offset">
            {`${offset > 0 ? '+' : ''}${fmt(offset, 1)} dB`}
          </span>
          <Button size="small" aria-label={t('app.mobile.eqRta.offsetZero')} onClick={() => setOffset(0)}>
            0
          </Button>
        </div>
      </Section>
      <p className="note">{t('parameterRta.electricalHint')}</p>
      <div className="button-row">
        <Button
          disabled={!state.live || !state.curve}
          title={t(
            state.live && state.curve ? 'app.parameterRta.live.holdHint' : 'app.parameterRta.live.holdNeedsCurve',
          )}
          onClick={() => setHeld(rta.controller.hold())}
        >
          {t('parameterRta.hold')}
        </Button>
        {held && (
          <span className="note" role="status">
            {t('app.parameterRta.live.held')}
          </span>
        )}
      </div>
      <Section title={t('app.parameterRta.panel.curves', { count: rta.curves.length })}>
        {rta.curves.length === 0 ? (
          <p className="note">{t('app.mobile.eqRta.noCurves')}</p>
        ) : (
          <ul className="rta-curves">
            {rta.curves.map((c) => (
              <li key={c.id}>
                <button
                  type="button"
                  className={`curve-swatch${c.visible ? ' is-on' : ''}`}
                  style={{ background: c.visible ? c.color : 'transparent', borderColor: c.color }}
                  aria-pressed={c.visible}
                  aria-label={t(c.visible ? 'parameterRta.hideMeasurement' : 'parameterRta.showMeasurement', {
                    name: c.name,
                  })}
                  onClick={() => rta.toggleCurve(c.id)}
                />
                <CurveNameInput
                  name={c.name}
                  className="curve-name"
                  escapeResets={false}
                  onRename={(name) => rta.renameCurve(c.id, name)}
                />
                <button
                  type="button"
                  className="curve-remove"
                  aria-label={t('parameterRta.remove', { name: c.name })}
                  onClick={() => rta.removeCurve(c.id)}
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
        )}
      </Section>
    </CompactModal>
  );
}
