/** What a finished action did ("Saved to …"), shown for a while and dismissable. */
import './controls.css';
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';

export const DONE_NOTICE_MS = 8000;

export function DoneNotice({
  text,
  onDismiss,
  timeoutMs = DONE_NOTICE_MS,
}: {
  text: string | null;
  onDismiss(): void;
  timeoutMs?: number;
}) {
  const { t } = useTranslation();
  useEffect(() => {
    if (!text) return;
    const timer = setTimeout(onDismiss, timeoutMs);
    return () => clearTimeout(timer);
  }, [text, onDismiss, timeoutMs]);
  if (!text) return null;
  return (
    <div className="zuno-notice zuno-done" role="status">
      <span>{text}</span>
      <button type="button" className="zuno-btn" onClick={onDismiss}>
        {t('button.ok')}
      </button>
    </div>
  );
}
