/**
 * Pointer drags produce many more moves than the display shows: the newest
 * value is handed on once per animation frame, and the last one at the end of
 * the drag at once.
 */
import { useCallback, useEffect, useRef } from 'react';

type FrameHandle = number | ReturnType<typeof setTimeout>;

function requestFrame(run: () => void): FrameHandle {
  if (typeof requestAnimationFrame === 'function') return requestAnimationFrame(run);
  return setTimeout(run, 16);
}

function cancelFrame(handle: FrameHandle): void {
  if (typeof cancelAnimationFrame === 'function' && typeof handle === 'number') cancelAnimationFrame(handle);
  else clearTimeout(handle as ReturnType<typeof setTimeout>);
}

export interface FrameCoalescer<T> {
  /** Keeps the value; it is handed on at the next frame (only the newest of a frame). */
  push(value: T): void;
  /** Hands on a waiting value now. */
  flush(): void;
  /** Drops a waiting value. */
  cancel(): void;
}

export function createFrameCoalescer<T>(deliver: (value: T) => void): FrameCoalescer<T> {
  let waiting: { value: T } | null = null;
  let handle: FrameHandle | null = null;
  const run = () => {
    handle = null;
    const item = waiting;
    waiting = null;
    if (item) deliver(item.value);
  };
  return {
    push(value) {
      waiting = { value };
      if (handle === null) handle = requestFrame(run);
    },
    flush() {
      if (handle !== null) cancelFrame(handle);
      run();
    },
    cancel() {
      if (handle !== null) cancelFrame(handle);
      handle = null;
      waiting = null;
    },
  };
}

/** A frame coalescer that calls the newest `deliver` of the component and stops with it. */
export function useFrameCoalescer<T>(deliver: (value: T) => void): FrameCoalescer<T> {
  const latest = useRef(deliver);
  latest.current = deliver;
  const ref = useRef<FrameCoalescer<T> | null>(null);
  if (!ref.current) ref.current = createFrameCoalescer<T>((value) => latest.current(value));
  useEffect(() => () => ref.current?.cancel(), []);
  return ref.current;
}

/** A stable callback that always runs the newest function given. */
export function useLatestCallback<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const ref = useRef(fn);
  ref.current = fn;
  return useCallback((...args: A) => ref.current(...args), []);
}
