/**
 * The floating RTA panel of an output parameter page (not modal): the
 * moving measurement's start or cancel with its progress, and the stored
 * curves with a visibility toggle in their colour, an editable name and a
 * remove button. Escape closes it and gives the focus back to its opener;
 * so does a press outside the panel and the opener.
 */
import { useEffect, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { SPATIAL_CAPTURE_SECONDS } from './outputSignature';
import { spatialSummary, type SpatialCaptureState } from './outputSpatialCapture';

export interface StoredCurve {
  id: number;
  name: string;
  color: string;
  visible: boolean;
}

export interface ParameterRtaPanelProps {
  channelLabel: string;
  state: SpatialCaptureState<unknown>;
  capable: boolean;
  onStart(): void;
  onCancel(): void;
  curves: readonly StoredCurve[];
  onToggleCurve(id: number): void;
  onRenameCurve(id: number, name: string): void;
  onRemoveCurve(id: number): void;
  opener: RefObject<HTMLElement | null>;
  onClose(): void;
}

function CurveName({ curve, onRename }: { curve: StoredCurve; onRename(name: string): void }) {
  const { t } = useTranslation();
  const [text, setText] = useState(curve.name);
  useEffect(() => setText(curve.name), [curve.name]);
  const commit = () => {
    const name = text.trim();
    if (name && name !== curve.name) onRename(name);
    else setText(curve.name);
  };
  return (
    <input
      className="zuno-prta-panel__name"
      aria-label={t('parameterRta.panel.name')}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === 'Enter') commit();
        if (e.key === 'Escape') {
          e.stopPropagation();
          setText(curve.name);
        }
      }}
    />
  );
}

export function ParameterRtaPanel(props: ParameterRtaPanelProps) {
  const { t } = useTranslation();
  const root = useRef<HTMLDivElement>(null);
  const summary = spatialSummary(props.state);
  const { opener, onClose } = props;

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
      aria-label={t('parameterRta.panel.title')}
      data-testid="parameter-rta-panel"
    >
      <header className="zuno-prta-panel__head">
        <strong>{t('parameterRta.panel.title')}</strong> <span>{props.channelLabel}</span>{' '}
        <span className="zuno-prta-panel__domain">{t('parameterRta.panel.domainOutput')}</span>
      </header>
      <section className="zuno-prta-panel__spatial">
        <p className="zuno-prta-panel__label">
          {t('parameterRta.panel.spatialLabel', { seconds: SPATIAL_CAPTURE_SECONDS })}
        </p>
        <button
          type="button"
          className="zuno-btn"
          data-testid="parameter-rta-panel-move"
          disabled={!props.capable || props.state.status === 'cancelling'}
          title={props.capable ? undefined : t('parameterRta.toolbar.noCaptureText')}
          onClick={summary.running ? props.onCancel : props.onStart}
        >
          {summary.running ? t('parameterRta.panel.cancel') : t('parameterRta.panel.move')}
        </button>
        <progress max={1} value={summary.progress} className="zuno-prta__progress" />
        <p className="zuno-prta__hint">{t('parameterRta.spatialCaptureHint')}</p>
      </section>
      <section className="zuno-prta-panel__curves">
        <h4>{t('parameterRta.panel.curves', { count: props.curves.length })}</h4>
        {props.curves.length === 0 ? (
          <p className="zuno-prta__hint" data-testid="parameter-rta-no-curves">
            {t('parameterRta.panel.noCurvesOut')}
          </p>
        ) : (
          <ul data-testid="parameter-rta-curves">
            {props.curves.map((curve) => (
              <li key={curve.id} data-curve={curve.id}>
                <button
                  type="button"
                  className="zuno-prta-panel__swatch"
                  aria-pressed={curve.visible}
                  aria-label={t(curve.visible ? 'parameterRta.panel.hide' : 'parameterRta.panel.show', {
                    name: curve.name,
                  })}
                  style={{ background: curve.visible ? curve.color : 'transparent', borderColor: curve.color }}
                  onClick={() => props.onToggleCurve(curve.id)}
                />
                <CurveName curve={curve} onRename={(name) => props.onRenameCurve(curve.id, name)} />
                <button
                  type="button"
                  className="zuno-btn"
                  aria-label={t('parameterRta.panel.remove', { name: curve.name })}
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
