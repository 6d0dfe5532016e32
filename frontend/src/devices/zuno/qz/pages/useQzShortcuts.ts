/** Window-level keyboard shortcuts of the QZ app page, with P held as the phase modifier. */
import { useEffect, useRef } from 'react';
import { focusKind, resolveShortcut, type ShortcutAction } from './shortcuts';

export interface ShortcutHost {
  devMode(): boolean;
  outputs(): number;
  run(action: ShortcutAction): void;
}

export function useQzShortcuts(
  host: ShortcutHost,
  target: Window | null = typeof window === 'undefined' ? null : window,
): void {
  const latest = useRef(host);
  latest.current = host;
  useEffect(() => {
    if (!target) return undefined;
    let phaseArmed = false;
    const onDown = (e: KeyboardEvent) => {
      // A focused editor that used the key (band selection, fader steps, dialogs) has the first word.
      if (e.defaultPrevented) return;
      const action = resolveShortcut(
        {
          key: e.key,
          ctrlKey: e.ctrlKey,
          metaKey: e.metaKey,
          shiftKey: e.shiftKey,
          altKey: e.altKey,
          repeat: e.repeat,
          target: focusKind(e.target),
        },
        { devMode: latest.current.devMode(), phaseArmed, outputs: latest.current.outputs() },
      );
      if (!action) return;
      if (action.kind === 'armPhase') {
        phaseArmed = true;
        return;
      }
      e.preventDefault();
      latest.current.run(action);
    };
    const onUp = (e: KeyboardEvent) => {
      if (e.key === 'p' || e.key === 'P') phaseArmed = false;
    };
    const disarm = () => {
      phaseArmed = false;
    };
    target.addEventListener('keydown', onDown);
    target.addEventListener('keyup', onUp);
    target.addEventListener('blur', disarm);
    return () => {
      target.removeEventListener('keydown', onDown);
      target.removeEventListener('keyup', onUp);
      target.removeEventListener('blur', disarm);
    };
  }, [target]);
}
