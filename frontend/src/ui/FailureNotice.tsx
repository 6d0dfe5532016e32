/** A failed action's text in a visible notice, with a button that dismisses it. */
import './controls.css';
import { useTranslation } from 'react-i18next';

export function FailureNotice({ text, onDismiss }: { text: string | null; onDismiss(): void }) {
  return <NoticeBox text={text} onDismiss={onDismiss} kind="failure" />;
}

/** A notice line with its OK button: a failure is an alert, a finished action a status. */
export function NoticeBox({
  text,
  onDismiss,
  kind,
}: {
  text: string | null;
  onDismiss(): void;
  kind: 'failure' | 'done';
}) {
  const { t } = useTranslation();
  if (!text) return null;
  return (
    <div className={`zuno-notice zuno-${kind}`} role={kind === 'failure' ? 'alert' : 'status'}>
      <span>{text}</span>
      <button type="button" className="zuno-btn" onClick={onDismiss}>
        {t('button.ok')}
      </button>
    </div>
  );
}
