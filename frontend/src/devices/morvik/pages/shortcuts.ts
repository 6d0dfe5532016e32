/**
 * Keyboard shortcuts of the Morvik pages: Ctrl (or Cmd) with a digit picks a
 * page, F1 … F8 pick an output (on the output page), the left and right
 * arrows step through the outputs. Text fields and faders keep their keys.
 */
import { useEffect, useRef } from 'react';
import { focusKind, type KeyFocus } from '@/ui';

export const MORVIK_PAGES = ['input', 'output', 'morvik-speaker', 'routing', 'rta', 'settings'] as const;
/** The pages: those the digits pick, and the measurement page (menu only). */
export type MorvikPageId = (typeof MORVIK_PAGES)[number] | 'measure';

export type MorvikShortcut =
  { kind: 'page'; page: MorvikPageId } | { kind: 'selectOutput'; index: number } | { kind: 'channelNav'; dir: 1 | -1 };

export interface MorvikKeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  repeat: boolean;
  target: KeyFocus;
}

/** The action of a key press, or null when the pages leave it alone. */
export function resolveMorvikShortcut(k: MorvikKeyPress): MorvikShortcut | null {
  if (k.repeat || k.target === 'field' || k.altKey) return null;
  const mod = k.ctrlKey || k.metaKey;
  if (mod) {
    if (k.shiftKey || !/^[1-6]$/.test(k.key)) return null;
    return { kind: 'page', page: MORVIK_PAGES[Number(k.key) - 1] };
  }
  if (k.shiftKey) return null;
  if (k.key === 'ArrowLeft' || k.key === 'ArrowRight')
    return k.target === 'fader' ? null : { kind: 'channelNav', dir: k.key === 'ArrowRight' ? 1 : -1 };
  const f = /^F([1-8])$/.exec(k.key);
  return f ? { kind: 'selectOutput', index: Number(f[1]) - 1 } : null;
}

/** Listens on the window while mounted; an editor that used the key first (default prevented) keeps it. */
export function useMorvikShortcuts(
  run: (action: MorvikShortcut) => void,
  target: Window | null = typeof window === 'undefined' ? null : window,
): void {
  const latest = useRef(run);
  latest.current = run;
  useEffect(() => {
    if (!target) return undefined;
    const onDown = (e: KeyboardEvent): void => {
      if (e.defaultPrevented) return;
      const action = resolveMorvikShortcut({
        key: e.key,
        ctrlKey: e.ctrlKey,
        metaKey: e.metaKey,
        shiftKey: e.shiftKey,
        altKey: e.altKey,
        repeat: e.repeat,
        target: focusKind(e.target),
      });
      if (!action) return;
      e.preventDefault();
      latest.current(action);
    };
    target.addEventListener('keydown', onDown);
    return () => target.removeEventListener('keydown', onDown);
  }, [target]);
}
