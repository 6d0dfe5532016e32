/** Where a keyboard event's focus is, for page shortcuts that leave text fields and faders alone. */

export type KeyFocus = 'field' | 'fader' | 'other';

/** A text field or selector, a fader, or anything else. */
export function focusKind(target: EventTarget | null): KeyFocus {
  const el = target as HTMLElement | null;
  if (!el || typeof el.closest !== 'function') return 'other';
  if (el.closest('input, textarea, select, [contenteditable="true"]')) return 'field';
  if (el.closest('[role="slider"], [data-hfader]')) return 'fader';
  return 'other';
}
