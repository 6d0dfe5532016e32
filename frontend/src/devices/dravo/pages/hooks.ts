/** Hooks of the Dravo pages over the engine and its adapters. */
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { describeError, makeError } from '@/i18n/errors';
import type { DravoDSP, DravoEngineState } from '../engine/engine';

/** The engine's state, re-read on every engine event. */
export function useDravoState(engine: DravoDSP): DravoEngineState {
  const subscribe = useCallback(
    (onChange: () => void) => {
      const stops = (['connected', 'stateLoaded', 'hydrating', 'presetChanged'] as const).map((e) =>
        engine.on(e, onChange),
      );
      return () => stops.forEach((s) => s());
    },
    [engine],
  );
  return useSyncExternalStore(
    subscribe,
    () => engine.state,
    () => engine.state,
  );
}

/** Re-renders when the subscription fires. */
export function useSubscription(subscribe: ((listener: () => void) => () => void) | null): number {
  const [version, setVersion] = useState(0);
  useEffect(() => (subscribe ? subscribe(() => setVersion((v) => v + 1)) : undefined), [subscribe]);
  return version;
}

/** Runs `fn` now and every `ms` while mounted and `enabled`. */
export function usePolling(fn: () => Promise<void> | void, ms: number, enabled: boolean): void {
  const ref = useRef(fn);
  ref.current = fn;
  useEffect(() => {
    if (!enabled) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const tick = async () => {
      try {
        await ref.current();
      } finally {
        if (!stopped) timer = setTimeout(tick, ms);
      }
    };
    void tick();
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
    };
  }, [ms, enabled]);
}

/** An error's text in the page's language (keyed errors by their key, others by their message). */
export const errorText = (error: unknown): string => describeError(error);

/** The bytes of a chosen file (through FileReader where the file has no arrayBuffer). */
export function readFileBytes(file: Blob): Promise<Uint8Array> {
  if (typeof file.arrayBuffer === 'function') return file.arrayBuffer().then((b) => new Uint8Array(b));
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () =>
      reject(reader.error ?? makeError('app.dravo.errors.fileUnreadable', {}, { message: 'file could not be read' }));
    reader.readAsArrayBuffer(file);
  });
}
