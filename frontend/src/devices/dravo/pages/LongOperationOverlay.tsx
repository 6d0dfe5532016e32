/** The busy overlay of long device work: label, bar, percent, time left and a cancel button. */
import { useTranslation } from 'react-i18next';

export interface LongOperationView {
  label: string;
  percent: number;
  etaMs?: number | null;
  onCancel?: () => void;
  cancelling?: boolean;
}

export function formatEta(ms: number): string {
  const s = Math.max(0, Math.round(ms / 1000));
  return s >= 60 ? `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')} min` : `${s} s`;
}

export function LongOperationOverlay({ view }: { view: LongOperationView }) {
  const { t } = useTranslation();
  const percent = Math.max(0, Math.min(100, Math.round(view.percent)));
  return (
    <div className="zuno-dravo-overlay" role="dialog" aria-busy="true" aria-label={view.label || t('common.loading')}>
      <div className="zuno-dravo-spinner" />
      <div className="zuno-dravo-overlay-label">{view.label || t('common.loading')}</div>
      <div className="zuno-dravo-bar" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
        <div style={{ width: `${percent}%` }} />
      </div>
      <div>{percent}%</div>
      {typeof view.etaMs === 'number' && (
        <div className="zuno-dravo-eta">{t('app.dravo.long.eta', { time: formatEta(view.etaMs) })}</div>
      )}
      {view.onCancel && (
        <button type="button" onClick={view.onCancel} disabled={view.cancelling}>
          {view.cancelling ? t('app.dravo.long.cancelling') : t('button.cancel')}
        </button>
      )}
    </div>
  );
}
