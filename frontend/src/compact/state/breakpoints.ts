/** The compact UI's layout breakpoints, evaluated live. */
import { useSyncExternalStore } from 'react';

export const BREAKPOINTS = Object.freeze({
  touchSizes: '(min-width: 600px)',
  tablet: '(min-width: 768px)',
  split: '(min-width: 1000px)',
  compactLandscape: '(orientation: landscape) and (max-height: 820px)',
  coarsePointer: '(pointer: coarse)',
});

export type BreakpointName = keyof typeof BREAKPOINTS;

function query(name: BreakpointName): MediaQueryList | null {
  return typeof window === 'undefined' || !window.matchMedia ? null : window.matchMedia(BREAKPOINTS[name]);
}

/** Whether a breakpoint matches now. */
export const matchesBreakpoint = (name: BreakpointName): boolean => query(name)?.matches ?? false;

/** Whether a breakpoint matches, re-rendering when that changes. */
export function useBreakpoint(name: BreakpointName): boolean {
  return useSyncExternalStore(
    (listener) => {
      const list = query(name);
      list?.addEventListener('change', listener);
      return () => list?.removeEventListener('change', listener);
    },
    () => matchesBreakpoint(name),
    () => false,
  );
}
