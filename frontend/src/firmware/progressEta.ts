/**
 * The time left of a long step, from the pace of its progress so far; starts
 * again whenever the step changes.
 */
import { useEffect, useRef, useState } from 'react';

/** Milliseconds left at the pace since `start`, or null until there is a pace. */
export function estimateRemainingMs(startMs: number, nowMs: number, fraction: number): number | null {
  const elapsed = nowMs - startMs;
  if (!(fraction > 0.02) || fraction >= 1 || elapsed <= 0) return null;
  return (elapsed / fraction) * (1 - fraction);
}

/** "1 min 05 s" or "42 s", rounded up to whole seconds. */
export function formatEta(ms: number): string {
  const total = Math.max(1, Math.ceil(ms / 1000));
  const min = Math.floor(total / 60);
  const s = total % 60;
  return min > 0 ? `${min} min ${String(s).padStart(2, '0')} s` : `${s} s`;
}

/** The time left of the current step; `step` null means nothing is measured. */
export function useProgressEta(step: string | null, fraction: number, now: () => number = Date.now): number | null {
  const started = useRef<{ step: string | null; at: number }>({ step: null, at: 0 });
  const [eta, setEta] = useState<number | null>(null);
  useEffect(() => {
    if (started.current.step !== step) started.current = { step, at: now() };
    setEta(step ? estimateRemainingMs(started.current.at, now(), fraction) : null);
  }, [step, fraction, now]);
  return eta;
}
