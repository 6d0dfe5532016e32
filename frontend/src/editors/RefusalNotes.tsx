/** Refused writes shown next to the controls that made them. */
import { FailureNotice } from '@/ui';
import type { WriteRefusals } from '@/sessions';

/** A write of a control that did not take effect, shown next to the control. */
export interface RefusalNote {
  text: string;
  dismiss(): void;
}

/** The refusal note of a control, or null. */
export function noteOf(refusals: WriteRefusals, control: string, label: string): RefusalNote | null {
  const text = refusals.textOf(control, label);
  return text ? { text, dismiss: () => refusals.dismiss(control) } : null;
}

/** The notes of several controls, where there are any. */
export function RefusalNotes({ notes }: { notes: readonly (RefusalNote | null | undefined)[] }) {
  return (
    <>{notes.map((note, i) => (note ? <FailureNotice key={i} text={note.text} onDismiss={note.dismiss} /> : null))}</>
  );
}
