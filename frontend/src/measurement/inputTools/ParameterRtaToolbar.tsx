/**
 * The RTA toolbar of a parameter page: the cog of the settings panel, the
 * live RTA with HOLD and, on the output page, the play/stop button of the
 * 30-second moving capture with its countdown and status, the progress while
 * it runs, and the AUTO EQ button the stored measurement enables.
 */
import { useCallback, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import './parameterRta.css';
import { SPATIAL_CAPTURE_SECONDS } from './outputSignature';
import { countdownText, spatialSummary, type SpatialCaptureState } from './outputSpatialCapture';
import { ParameterRtaPanel, type ParameterRtaPanelProps } from './ParameterRtaPanel';
import { LiveRtaControls, type LiveRtaControlsProps } from './LiveRtaControls';
import type { ParameterRtaDirection } from './parameterRtaModel';

export { useLiveParameterRta } from './LiveRtaControls';
export type { HostFftPort, MicLeasePort } from './hostFftOverlay';

export interface ParameterRtaCapture {
  state: SpatialCaptureState<unknown>;
  /** Whether a moving measurement can run here (microphone and the desktop application's audio). */
  capable: boolean;
  onStart(): void;
  onCancel(): void;
  /** The AUTO EQ button: enabled with a usable measurement, else disabled with the reason. */
  autoEq: { enabled: boolean; reason: string | null; onOpen(): void };
}

export interface ParameterRtaToolbarProps {
  direction: ParameterRtaDirection;
  /** The moving measurement and AUTO EQ (output page only). */
  capture?: ParameterRtaCapture;
  /** The floating panel's channel and stored curves. */
  panel: Pick<ParameterRtaPanelProps, 'channelLabel' | 'curves' | 'onToggleCurve' | 'onRenameCurve' | 'onRemoveCurve'>;
  /** The live RTA of the channel with HOLD. */
  live?: LiveRtaControlsProps;
  /** Why this channel has no RTA (shown instead of the controls), or null. */
  unavailableReason?: string | null;
}

export function ParameterRtaToolbar({ direction, capture, panel, live, unavailableReason }: ParameterRtaToolbarProps) {
  const { t } = useTranslation();
  const cog = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const closePanel = useCallback(() => setOpen(false), []);
  const running = capture ? spatialSummary(capture.state).running : false;
  if (unavailableReason)
    return (
      <div className="zuno-prta" data-testid="parameter-rta-toolbar" data-status="unavailable">
        <p className="zuno-prta__reason" role="status" data-testid="parameter-rta-unavailable">
          {unavailableReason}
        </p>
      </div>
    );
  return (
    <div
      className="zuno-prta"
      role="group"
      aria-label={t('app.parameterRta.toolbar.label')}
      data-testid="parameter-rta-toolbar"
      data-status={capture?.state.status ?? 'idle'}
    >
      <button
        ref={cog}
        type="button"
        className="zuno-btn zuno-prta__cog"
        data-testid="parameter-rta-cog"
        aria-expanded={open}
        aria-label={t('parameterRta.openSettings')}
        title={t('parameterRta.openSettings')}
        onClick={() => setOpen((o) => !o)}
      >
        ⚙
      </button>
      {capture && <CaptureControls {...capture} />}
      {live && <LiveRtaControls {...live} />}
      {open && (
        <ParameterRtaPanel
          {...panel}
          direction={direction}
          spatial={capture}
          settings={live ? { value: live.settings, onChange: live.onSettings, disabled: running } : undefined}
          opener={cog}
          onClose={closePanel}
        />
      )}
    </div>
  );
}

/** The moving measurement's play/stop, countdown, status and progress, and AUTO EQ. */
function CaptureControls({ state, capable, onStart, onCancel, autoEq }: ParameterRtaCapture) {
  const { t } = useTranslation();
  const summary = spatialSummary(state);
  let tag: string;
  let status: string;
  if (!capable) {
    tag = t('app.parameterRta.toolbar.noCapture');
    status = t('app.parameterRta.toolbar.noCaptureText');
  } else if (summary.waitingForSignal) {
    tag = t('parameterRta.waitShort');
    status = t('parameterRta.waitingForSignal');
  } else if (summary.running) {
    tag = countdownText(summary.remainingSeconds);
    status = t('app.parameterRta.toolbar.running', {
      seconds: Math.ceil(SPATIAL_CAPTURE_SECONDS - summary.remainingSeconds),
      frames: summary.frames,
    });
  } else if (state.status === 'error') {
    tag = t('parameterRta.errorShort');
    status = state.error ?? '';
  } else if (state.status === 'success') {
    tag = t('parameterRta.readyShort');
    status = t('parameterRta.outputCaptureReady');
  } else {
    tag = countdownText(SPATIAL_CAPTURE_SECONDS);
    status = t('app.parameterRta.toolbar.idle', { seconds: SPATIAL_CAPTURE_SECONDS });
  }
  return (
    <>
      <button
        type="button"
        className="zuno-btn zuno-prta__move"
        data-testid="parameter-rta-move"
        disabled={!capable || state.status === 'cancelling'}
        aria-label={summary.running ? t('app.parameterRta.toolbar.stop') : t('app.parameterRta.toolbar.start')}
        title={capable ? undefined : t('app.parameterRta.toolbar.noCaptureText')}
        onClick={summary.running ? onCancel : onStart}
      >
        {summary.running ? '■' : '▶'}
      </button>
      <span className="zuno-prta__tag" data-testid="parameter-rta-tag">
        {tag}
      </span>
      <span
        className={`zuno-prta__status${state.status === 'error' ? ' zuno-failure' : ''}`}
        role={state.status === 'error' ? 'alert' : 'status'}
        data-testid="parameter-rta-status"
      >
        {status}
      </span>
      {summary.running && (
        <progress
          className="zuno-prta__progress"
          max={1}
          value={summary.progress}
          data-testid="parameter-rta-progress"
        />
      )}
      <button
        type="button"
        className="zuno-btn zuno-prta__autoeq"
        data-testid="parameter-rta-autoeq"
        disabled={!autoEq.enabled || summary.running}
        title={autoEq.reason ?? undefined}
        onClick={autoEq.onOpen}
      >
        {t('parameterRta.autoEq')}
      </button>
      {capable && !summary.running && <p className="zuno-prta__hint">{t('parameterRta.spatialCaptureHint')}</p>}
      {!autoEq.enabled && autoEq.reason && capable && (
        <p className="zuno-prta__reason" data-testid="parameter-rta-autoeq-reason">
          {autoEq.reason}
        </p>
      )}
    </>
  );
}
