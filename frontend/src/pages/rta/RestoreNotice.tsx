/**
 * What measuring changed and could not be put back (outputs left muted, a
 * test signal still playing), shown in every window until the user
 * dismisses it: on the RTA page, and after it was left.
 */
import { useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import { rtaFocus, type RestoreFailure } from './focusStore';
import './restoreNotice.css';

/** A restore error in the current language: its text key with its values when it has one, else its text. */
export function restoreFailureText(entry: RestoreFailure): string {
  return entry.i18nKey ? describeError({ i18nKey: entry.i18nKey, i18nParams: entry.i18nParams }) : entry.error;
}

export function RestoreNotice() {
  const { t } = useTranslation();
  const focus = useSyncExternalStore(rtaFocus.subscribe, rtaFocus.get);
  if (focus.leaving || focus.restoreErrors.length === 0) return null;
  return (
    <div role="alert" className="zuno-restore-notice" data-testid="rta-restore-errors">
      <strong>{t('app.rtaFocus.restore.title')}</strong>
      <ul>
        {focus.restoreErrors.map((entry) => (
          <li key={entry.id}>{restoreFailureText(entry)}</li>
        ))}
      </ul>
      <p>{t('app.rtaFocus.restore.hint')}</p>
      <button type="button" className="zuno-btn" onClick={() => rtaFocus.clearRestoreErrors()}>
        {t('rtaFocus.dismiss')}
      </button>
    </div>
  );
}
