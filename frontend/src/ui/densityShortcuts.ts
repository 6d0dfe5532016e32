/** Ctrl/Cmd with "=", "+", "-", "_" or "0" steps or resets the density. */
import { useEffect } from 'react';
import { resetDensity, stepDensity } from './density';

export type DensityShortcut = { step: 1 | -1 } | { reset: true };

interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  target: EventTarget | null;
}

function isTextTarget(target: EventTarget | null): boolean {
  const element = target as (HTMLElement & { isContentEditable?: boolean }) | null;
  if (!element || typeof element.tagName !== 'string') return false;
  return element.tagName === 'INPUT' || element.tagName === 'TEXTAREA' || element.isContentEditable === true;
}

/** What a key press asks of the density, if anything. */
export function densityShortcut(event: KeyLike): DensityShortcut | null {
  if (!(event.ctrlKey || event.metaKey) || isTextTarget(event.target)) return null;
  switch (event.key) {
    case '=':
    case '+':
      return { step: 1 };
    case '-':
    case '_':
      return { step: -1 };
    case '0':
      return { reset: true };
    default:
      return null;
  }
}

/** Applies a density shortcut; the key press is consumed. */
export function handleDensityKey(event: KeyboardEvent): void {
  const shortcut = densityShortcut(event);
  if (!shortcut) return;
  event.preventDefault();
  if ('reset' in shortcut) resetDensity();
  else stepDensity(shortcut.step);
}

/** Mounted by a family's main page: the density keys work while it is shown. */
export function useDensityShortcuts(): void {
  useEffect(() => {
    window.addEventListener('keydown', handleDensityKey);
    return () => window.removeEventListener('keydown', handleDensityKey);
  }, []);
}
