/** A failed action's text in a visible notice, with a button that dismisses it. */
import './controls.css';
import { useTranslation } from 'react-i18next';

export function FailureNotice({ text, onDismiss }: { text: string | null; onDismiss(): void }) {
  const { t } = useTranslation();
  if (!text) return null;
  return (
    <div className="zuno-notice zuno-failure" role="alert">
      <span>{text}</span>
      <button type="button" className="zuno-btn" onClick={onDismiss}>
        {t('button.ok')}
      </button>
    </div>
  );
}
