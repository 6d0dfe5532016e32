/** The Source Detect state of the page's QZ endpoint (defaults while none is connected). */
import { useEffect, useMemo, useSyncExternalStore } from 'react';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { SourceDetectStore, type SourceDetectSnapshot } from './sourceDetectStore';

export interface SourceDetectHook extends SourceDetectSnapshot {
  edit: SourceDetectStore['edit'];
  apply(source: number): Promise<void>;
  revert(source: number): void;
  resetToDefault(source: number): Promise<void>;
  refresh(): Promise<void>;
}

export function useSourceDetect(engine: DSP | null, options: { skipRead?: boolean } = {}): SourceDetectHook {
  const store = useMemo(() => new SourceDetectStore(engine, options.skipRead ?? false), [engine, options.skipRead]);
  useEffect(() => {
    void store.refresh();
    return () => store.dispose();
  }, [store]);
  const snap = useSyncExternalStore(
    (l) => store.subscribe(l),
    () => store.snapshot(),
    () => store.snapshot(),
  );
  return {
    ...snap,
    edit: (s, p) => store.edit(s, p),
    apply: (s) => store.apply(s),
    revert: (s) => store.revert(s),
    resetToDefault: (s) => store.resetToDefault(s),
    refresh: () => store.refresh(),
  };
}
