/**
 * Bounds of one tool call: the assistant's cancel, the host abandoning the
 * call, and the time limit after which the host stops waiting anyway.
 */

/** The host stops waiting for a tool's answer after this long; the tool stops too. */
export const MCP_CALL_TIME_LIMIT_MS = 180_000;

export const CALL_ERRORS = Object.freeze({
  cancelled: 'tool call cancelled',
  timedOut: (ms: number) => `tool call exceeded its time limit of ${Math.round(ms / 1000)} s and was stopped`,
});

export class McpCallAbortedError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'McpCallAbortedError';
  }
}

export interface CallTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: CallTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface CallBounds {
  signal: AbortSignal;
  /** Ends the time limit and the link to the outer signal. */
  dispose(): void;
}

/** A signal aborted by `outer` (the cancel) or when the time limit passes. */
export function boundCall(
  outer: AbortSignal | undefined,
  limitMs: number = MCP_CALL_TIME_LIMIT_MS,
  timers: CallTimers = realTimers,
): CallBounds {
  const controller = new AbortController();
  const onOuter = () => controller.abort(new McpCallAbortedError(CALL_ERRORS.cancelled));
  if (outer?.aborted) onOuter();
  else outer?.addEventListener('abort', onOuter, { once: true });
  const timer = timers.setTimeout(
    () => controller.abort(new McpCallAbortedError(CALL_ERRORS.timedOut(limitMs))),
    limitMs,
  );
  return {
    signal: controller.signal,
    dispose() {
      timers.clearTimeout(timer);
      outer?.removeEventListener('abort', onOuter);
    },
  };
}

/** The error an aborted signal stands for. */
export function abortError(signal: AbortSignal): Error {
  const reason: unknown = signal.reason;
  return reason instanceof Error ? reason : new McpCallAbortedError(CALL_ERRORS.cancelled);
}

/** Throws when the call was cancelled or ran out of time. */
export function throwIfAborted(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw abortError(signal);
}

/** Settles like `work`, or rejects as soon as the signal aborts (the work itself may still finish). */
export function untilAborted<T>(work: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return work;
  if (signal.aborted) {
    work.catch(() => undefined);
    return Promise.reject(abortError(signal));
  }
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => {
      work.catch(() => undefined);
      reject(abortError(signal));
    };
    signal.addEventListener('abort', onAbort, { once: true });
    work.then(
      (value) => {
        signal.removeEventListener('abort', onAbort);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener('abort', onAbort);
        reject(error);
      },
    );
  });
}

/** Waits `ms`, or less when the signal aborts (then rejects). */
export function abortableDelay(ms: number, signal: AbortSignal | undefined): Promise<void> {
  if (signal?.aborted) return Promise.reject(abortError(signal));
  return new Promise<void>((resolve, reject) => {
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortError(signal as AbortSignal));
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}
