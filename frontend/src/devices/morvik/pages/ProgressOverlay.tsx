/** A modal progress display with a cancel button for long device work. */
import { useTranslation } from 'react-i18next';
import type { ProgressStep } from '@/models';

export interface ProgressOverlayProps {
  progress: ProgressStep;
  onCancel?: () => void;
}

export function ProgressOverlay({ progress, onCancel }: ProgressOverlayProps) {
  const { t } = useTranslation();
  const label = progress.labelKey ? t(progress.labelKey, progress.labelParams) : (progress.label ?? '');
  const fraction = progress.total ? Math.min(1, (progress.current ?? 0) / progress.total) : null;
  return (
    <div className="zuno-morvik-overlay" role="dialog" aria-modal="true" aria-label={label}>
      <div className="zuno-morvik-overlay-box">
        <p>{label}</p>
        {fraction !== null && <progress max={1} value={fraction} />}
        {onCancel && (
          <button type="button" onClick={onCancel}>
            {t('app.morvik.preset.cancel')}
          </button>
        )}
      </div>
    </div>
  );
}
