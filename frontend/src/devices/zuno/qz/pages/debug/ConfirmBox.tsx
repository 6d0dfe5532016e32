/** An inline confirmation of the debug panel: Escape cancels, the cancel button has the focus. */
import { useEffect, useRef } from 'react';

export interface ConfirmBoxProps {
  text: string;
  /** Further lines under the question. */
  lines?: readonly string[] | false;
  confirm: string;
  cancel: string;
  onConfirm(): void;
  onCancel(): void;
}

export function ConfirmBox({ text, lines, confirm, cancel, onConfirm, onCancel }: ConfirmBoxProps) {
  const cancelButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    cancelButton.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      onCancel();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onCancel]);
  return (
    <div className="zuno-qzdebug__confirm" role="alertdialog" aria-label={text}>
      <p>{text}</p>
      {lines && lines.map((line) => <p key={line}>{line}</p>)}
      <button type="button" className="is-danger" onClick={onConfirm}>
        {confirm}
      </button>
      <button ref={cancelButton} type="button" onClick={onCancel}>
        {cancel}
      </button>
    </div>
  );
}
