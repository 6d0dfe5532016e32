/** The curves a parameter page's RTA stored in the window's measurement store, by direction and context (desktop and compact pages alike). */
import { useCallback, useSyncExternalStore } from 'react';
import { measurementServices, type Measurement } from '@/tuning';

export const tagged = (m: Measurement, tag: string) =>
  Array.isArray(m.config.tags) && (m.config.tags as string[]).includes(tag);

/** The curves of one direction stored for this DSP and preset. */
export const parameterCurves = (all: readonly Measurement[], direction: 'in' | 'out', contextKey: string) =>
  all.filter((m) => tagged(m, `parameter-rta:${direction}`) && m.config.parameterRtaContext === contextKey);

/** The window's measurement store and its measurements, redrawn on every change. */
export function useParameterRtaStore() {
  const store = measurementServices().store();
  const all = useSyncExternalStore(
    useCallback(
      (listener: () => void) => {
        const events = ['add', 'remove', 'change'] as const;
        events.forEach((e) => store.on(e, listener));
        return () => events.forEach((e) => store.off(e, listener));
      },
      [store],
    ),
    () => store.getSnapshot(),
  );
  return { store, all };
}
