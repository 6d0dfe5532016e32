/**
 * The top row a family page shell shows while the measurement page holds
 * the application in RTA focus mode: the page's title and the way back,
 * which ends focus mode (the outputs are put back by its restore handlers).
 */
import { useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { rtaFocus } from './focusStore';

/** True while the measurement page holds the application in focus mode. */
export function useRtaFocusActive(): boolean {
  return useSyncExternalStore(rtaFocus.subscribe, () => rtaFocus.get().active);
}

export function RtaFocusBar() {
  const { t } = useTranslation();
  const leaving = useSyncExternalStore(rtaFocus.subscribe, () => rtaFocus.get().leaving);
  return (
    <div className="zuno-rta-focus__head" data-testid="rta-focus-bar">
      <button
        type="button"
        disabled={leaving}
        title={t('rtaFocus.leave')}
        onClick={() => void rtaFocus.exit().catch((e) => rtaFocus.recordRestoreError('rta-focus-bar', e))}
      >
        {t('app.rtaLive.page.back')}
      </button>
      <h2>{t('app.rtaLive.page.title')}</h2>
      {leaving && <span role="status">{t('rtaFocus.leaving')}</span>}
    </div>
  );
}
