/**
 * The floating RTA panel of a parameter page (not modal): the live
 * analyser's smoothing, averaging and display offset (kept while a capture
 * runs), on the output page the moving measurement's start or cancel with
 * its progress, and the stored curves with a visibility toggle in their
 * colour, an editable name and a remove button. Escape closes it and gives
 * the focus back to its opener; so does a press outside the panel and the
 * opener.
 */
import { useEffect, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { SPATIAL_CAPTURE_SECONDS } from './outputSignature';
import { spatialSummary, type SpatialCaptureState } from './outputSpatialCapture';
import {
  AVERAGING_FRAME_CHOICES,
  SMOOTHING_CHOICES,
  type ParameterRtaDirection,
  type ParameterRtaSettings,
  type RtaSmoothing,
} from './parameterRtaModel';
import { formatGrouped } from '@/ui';

/** The display offset after a step, in 0.5 dB steps within ±24 dB. */
export const stepOffset = (offsetDb: number, by: number) =>
  Math.max(-24, Math.min(24, Math.round((offsetDb + by) * 2) / 2));

export interface StoredCurve {
  id: number;
  name: string;
  color: string;
  visible: boolean;
}

export interface SpatialControls {
  state: SpatialCaptureState<unknown>;
  capable: boolean;
  onStart(): void;
  onCancel(): void;
}

export interface ParameterRtaPanelProps {
  direction: ParameterRtaDirection;
  channelLabel: string;
  /** The moving measurement (output page only). */
  spatial?: SpatialControls;
  /** The live analyser's settings; disabled while a capture runs. */
  settings?: { value: ParameterRtaSettings; onChange(patch: Partial<ParameterRtaSettings>): void; disabled: boolean };
  curves: readonly StoredCurve[];
  onToggleCurve(id: number): void;
  onRenameCurve(id: number, name: string): void;
  onRemoveCurve(id: number): void;
  opener: RefObject<HTMLElement | null>;
  onClose(): void;
}

/**
 * A stored curve's name as an input: committed trimmed on Enter or when it
 * loses focus, an empty or unchanged entry falls back to the name; Escape
 * puts the name back without closing what holds it, unless `escapeResets` is off.
 */
export function CurveNameInput({
  name,
  className,
  onRename,
  escapeResets = true,
}: {
  name: string;
  className: string;
  onRename(name: string): void;
  escapeResets?: boolean;
}) {
  const { t } = useTranslation();
  const [text, setText] = useState(name);
  useEffect(() => setText(name), [name]);
  const commit = () => {
    const next = text.trim();
    if (next && next !== name) onRename(next);
    else setText(name);
  };
  return (
    <input
      className={className}
      aria-label={t('parameterRta.renameMeasurement')}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === 'Enter') commit();
        if (escapeResets && e.key === 'Escape') {
          e.stopPropagation();
          setText(name);
        }
      }}
    />
  );
}

export function ParameterRtaPanel(props: ParameterRtaPanelProps) {
  const { t } = useTranslation();
  const root = useRef<HTMLDivElement>(null);
  const { opener, onClose, spatial, settings } = props;

  useEffect(() => {
    const close = () => {
      onClose();
      opener.current?.focus();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !e.defaultPrevented) close();
    };
    const onPointer = (e: PointerEvent | MouseEvent) => {
      const target = e.target as Node | null;
      if (target && !root.current?.contains(target) && !opener.current?.contains(target)) onClose();
    };
    window.addEventListener('keydown', onKey);
    document.addEventListener('mousedown', onPointer);
    return () => {
      window.removeEventListener('keydown', onKey);
      document.removeEventListener('mousedown', onPointer);
    };
  }, [opener, onClose]);

  return (
    <div
      ref={root}
      className="zuno-prta-panel"
      role="dialog"
      aria-modal="false"
      aria-label={t('parameterRta.panelLabel', { channel: props.channelLabel })}
      data-testid="parameter-rta-panel"
    >
      <header className="zuno-prta-panel__head">
        <strong>{t('app.parameterRta.panel.title')}</strong> <span>{props.channelLabel}</span>{' '}
        <span className="zuno-prta-panel__domain">
          {t(props.direction === 'in' ? 'parameterRta.inputDomain' : 'parameterRta.outputDomain')}
        </span>
      </header>
      {settings && <SettingsSection {...settings} />}
      <p className="zuno-prta__hint" data-testid="parameter-rta-panel-hint">
        {t(props.direction === 'in' ? 'parameterRta.inputAnalysisHint' : 'parameterRta.electricalHint')}
      </p>
      {spatial && <SpatialSection {...spatial} />}
      <section className="zuno-prta-panel__curves">
        <h4>
          {t('parameterRta.measurements')} {t('parameterRta.measurementCount', { count: props.curves.length })}
        </h4>
        {props.curves.length === 0 ? (
          <p className="zuno-prta__hint" data-testid="parameter-rta-no-curves">
            {t(props.direction === 'in' ? 'parameterRta.noInputMeasurements' : 'parameterRta.noOutputMeasurements')}
          </p>
        ) : (
          <ul data-testid="parameter-rta-curves">
            {props.curves.map((curve) => (
              <li key={curve.id} data-curve={curve.id}>
                <button
                  type="button"
                  className="zuno-prta-panel__swatch"
                  aria-pressed={curve.visible}
                  aria-label={t(curve.visible ? 'parameterRta.hideMeasurement' : 'parameterRta.showMeasurement', {
                    name: curve.name,
                  })}
                  style={{ background: curve.visible ? curve.color : 'transparent', borderColor: curve.color }}
                  onClick={() => props.onToggleCurve(curve.id)}
                />
                <CurveNameInput
                  name={curve.name}
                  className="zuno-prta-panel__name"
                  onRename={(name) => props.onRenameCurve(curve.id, name)}
                />
                <button
                  type="button"
                  className="zuno-btn"
                  aria-label={t('parameterRta.remove', { name: curve.name })}
                  onClick={() => props.onRemoveCurve(curve.id)}
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}

function SpatialSection(props: SpatialControls) {
  const { t } = useTranslation();
  const summary = spatialSummary(props.state);
  return (
    <section className="zuno-prta-panel__spatial">
      <p className="zuno-prta-panel__label">
        {t('app.parameterRta.panel.spatialLabel', { seconds: SPATIAL_CAPTURE_SECONDS })}
      </p>
      <button
        type="button"
        className="zuno-btn"
        data-testid="parameter-rta-panel-move"
        disabled={!props.capable || props.state.status === 'cancelling'}
        title={props.capable ? undefined : t('app.parameterRta.toolbar.noCaptureText')}
        onClick={summary.running ? props.onCancel : props.onStart}
      >
        {summary.running ? t('parameterRta.cancel') : t('app.parameterRta.panel.move')}
      </button>
      <progress max={1} value={summary.progress} className="zuno-prta__progress" />
      <p className="zuno-prta__hint">{t('parameterRta.spatialCaptureHint')}</p>
    </section>
  );
}

function SettingsSection({
  value,
  onChange,
  disabled,
}: {
  value: ParameterRtaSettings;
  onChange(patch: Partial<ParameterRtaSettings>): void;
  disabled: boolean;
}) {
  const { t, i18n } = useTranslation();
  const offset = formatGrouped(value.offsetDb, 1, i18n.language);
  return (
    <section className="zuno-prta-panel__settings" data-testid="parameter-rta-settings">
      <label className="zuno-prta__setting">
        {t('parameterRta.smoothing')}{' '}
        <select
          data-testid="parameter-rta-smoothing"
          value={value.smoothing}
          disabled={disabled}
          onChange={(e) => onChange({ smoothing: e.target.value as RtaSmoothing })}
        >
          {SMOOTHING_CHOICES.map((s) => (
            <option key={s} value={s}>
              {s === 'none' ? t('parameterRta.smoothingNative') : s}
            </option>
          ))}
        </select>
      </label>
      <label className="zuno-prta__setting">
        {t('parameterRta.average')}{' '}
        <select
          data-testid="parameter-rta-averaging"
          value={value.averagingFrames}
          disabled={disabled}
          onChange={(e) => onChange({ averagingFrames: Number(e.target.value) })}
        >
          {AVERAGING_FRAME_CHOICES.map((n) => (
            <option key={n} value={n}>
              {t('parameterRta.frames', { count: n })}
            </option>
          ))}
        </select>
      </label>
      <span className="zuno-prta__setting" role="group" aria-label={t('parameterRta.displayOffset')}>
        {t('parameterRta.displayOffset')}{' '}
        <button
          type="button"
          className="zuno-btn"
          data-testid="parameter-rta-offset-down"
          title={t('parameterRta.offsetDown')}
          aria-label={t('parameterRta.offsetDown')}
          disabled={disabled || value.offsetDb <= -24}
          onClick={() => onChange({ offsetDb: stepOffset(value.offsetDb, -1) })}
        >
          −1
        </button>
        <output data-testid="parameter-rta-offset">{offset}</output>
        <button
          type="button"
          className="zuno-btn"
          data-testid="parameter-rta-offset-up"
          title={t('parameterRta.offsetUp')}
          aria-label={t('parameterRta.offsetUp')}
          disabled={disabled || value.offsetDb >= 24}
          onClick={() => onChange({ offsetDb: stepOffset(value.offsetDb, 1) })}
        >
          +1
        </button>
        <button
          type="button"
          className="zuno-btn"
          data-testid="parameter-rta-offset-reset"
          disabled={disabled || value.offsetDb === 0}
          onClick={() => onChange({ offsetDb: 0 })}
        >
          {t('parameterRta.resetOffset')}
        </button>
      </span>
    </section>
  );
}
