/** What a finished action did ("Saved to …"), shown for a while and dismissable. */
import './controls.css';
import { useEffect } from 'react';
import { NoticeBox } from './FailureNotice';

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
  useEffect(() => {
    if (!text) return;
    const timer = setTimeout(onDismiss, timeoutMs);
    return () => clearTimeout(timer);
  }, [text, onDismiss, timeoutMs]);
  return <NoticeBox text={text} onDismiss={onDismiss} kind="done" />;
}
