/**
 * The clock and timers of the Morvik stack, injectable so that tests can run
 * the device timings with fake time. The defaults look the globals up at
 * call time.
 */
export type TimerHandle = ReturnType<typeof setTimeout>;

export interface MorvikClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle | null | undefined): void;
}

export const realClock: MorvikClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => {
    if (handle !== null && handle !== undefined) clearTimeout(handle);
  },
};

/** A promise that settles after `ms` on the given clock; rejects with an AbortError when the signal fires. */
export function sleep(clock: MorvikClock, ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(abortError());
      return;
    }
    const onAbort = (): void => {
      clock.clearTimeout(timer);
      reject(abortError());
    };
    const timer = clock.setTimeout(
      () => {
        signal?.removeEventListener('abort', onAbort);
        resolve();
      },
      Math.max(0, ms),
    );
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

/** What a cancel left behind, in the user's language: a text key and its values. */
export interface CancelText {
  textKey: string;
  params?: Record<string, unknown>;
}

/** The error a cancelled operation rejects with (callers do not show it as a failure); `text` states what was left. */
export function abortError(message = 'The operation was cancelled.', text?: CancelText): Error & Partial<CancelText> {
  const error: Error & Partial<CancelText> = new Error(message);
  error.name = 'AbortError';
  if (text) Object.assign(error, text);
  return error;
}

export function isAbortError(error: unknown): boolean {
  return error instanceof Error && (error.name === 'AbortError' || /cancel/i.test(error.message));
}
