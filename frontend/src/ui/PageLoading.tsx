/** Shown while a page's code loads: the window is never blank. */
import './controls.css';
import { useTranslation } from 'react-i18next';

export function PageLoading() {
  const { t } = useTranslation();
  return (
    <div className="zuno-page-loading" role="status" aria-live="polite" data-testid="page-loading">
      <span className="zuno-page-loading__spinner" aria-hidden="true" />
      <span>{t('common.loading')}</span>
    </div>
  );
}
