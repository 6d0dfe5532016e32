/**
 * The drain before the speakers come back after a test signal: the radio and
 * the Bluetooth path still carry the signal for a moment after this device
 * stopped it, so the mute goes back only once the amplifier's inputs have gone
 * quiet (or a time limit passed). Pure logic with an injectable clock.
 */
import type { MeterModel } from '@/models';

/** The rate the looping signals are built and played at. */
export const NOISE_RATE = 48000;

/** How long after the sound stopped the amplifier may still carry it, at least. */
export const DRAIN_MS = 500;

/** The longest wait after the stop for the inputs to go quiet. */
export const DRAIN_LIMIT_MS = 3000;

/** An input below this level counts as quiet. */
export const QUIET_DB = -45;

/** Quiet meter updates in a row that end the wait. */
export const QUIET_UPDATES = 2;

/**
 * "none": nothing sounded; "floor": only the fixed wait (no meters or inputs
 * to watch); "quiet": every watched input went quiet; "timeout": the limit
 * passed first; "cancelled": the drain was abandoned (its owner went away).
 */
export type DrainResult = 'none' | 'floor' | 'quiet' | 'timeout' | 'cancelled';

export interface DrainClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const realClock: DrainClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** The input meters the drain reads (the family's meter model). */
export type DrainMeters = Pick<MeterModel, 'availableKinds' | 'attach' | 'getDb' | 'subscribe'>;

export interface DrainOptions {
  /** The amplifier's meters; without them only the fixed wait is kept. */
  meters?: DrainMeters | null;
  /** The inputs that carried the signal. */
  channels?: readonly number[];
  clock?: DrainClock;
  /** Abandons the wait (input reporting goes off again). */
  signal?: AbortSignal;
  /** Told when the inputs did not go quiet in time (the mute goes back anyway). */
  onTimeout?(): void;
}

function sleepUntil(at: number, clock: DrainClock, signal?: AbortSignal): Promise<boolean> {
  return new Promise((resolve) => {
    if (signal?.aborted) return resolve(false);
    const left = at - clock.now();
    if (left <= 0) return resolve(true);
    const onAbort = () => {
      clock.clearTimeout(handle);
      resolve(false);
    };
    const handle = clock.setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve(true);
    }, left);
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

/**
 * Waits for the signal that stopped at `stoppedAt` to drain: at least
 * DRAIN_MS after the stop; then, with meters and inputs, until every input
 * reads below QUIET_DB (or no number) on two meter updates in a row, at most
 * until DRAIN_LIMIT_MS after the stop. Input reporting is on only meanwhile.
 */
export async function drainAfterStop(stoppedAt: number | null, options: DrainOptions = {}): Promise<DrainResult> {
  if (stoppedAt === null) return 'none';
  const clock = options.clock ?? realClock;
  const { signal } = options;
  if (!(await sleepUntil(stoppedAt + DRAIN_MS, clock, signal))) return 'cancelled';
  const meters = options.meters;
  const channels = options.channels ?? [];
  if (!meters || !meters.availableKinds.includes('input') || channels.length === 0) return 'floor';
  const quiet = () =>
    channels.every((channel) => {
      const db = meters.getDb({ kind: 'input', channel });
      return !Number.isFinite(db) || db < QUIET_DB;
    });
  return new Promise<DrainResult>((resolve) => {
    let inRow = 0;
    let done = false;
    const release = meters.attach('input');
    // One listener: every input reading arrives in the same update.
    const unsubscribe = meters.subscribe({ kind: 'input', channel: channels[0] }, () => {
      inRow = quiet() ? inRow + 1 : 0;
      if (inRow >= QUIET_UPDATES) finish('quiet');
    });
    const limit = clock.setTimeout(
      () => {
        options.onTimeout?.();
        finish('timeout');
      },
      Math.max(0, stoppedAt + DRAIN_LIMIT_MS - clock.now()),
    );
    const onAbort = () => finish('cancelled');
    signal?.addEventListener('abort', onAbort, { once: true });
    function finish(result: DrainResult) {
      if (done) return;
      done = true;
      clock.clearTimeout(limit);
      signal?.removeEventListener('abort', onAbort);
      unsubscribe();
      release();
      resolve(result);
    }
    if (signal?.aborted) finish('cancelled');
  });
}

/** A player whose stops may still be draining. */
export interface DrainablePlayer {
  /** When the sound last stopped and has not been drained since, or null. */
  pendingStop(): number | null;
  clearPendingStop(): void;
}

/**
 * The drain over several players that may have sounded: the one that stopped
 * last counts and the pending stops of the others are cleared; with none
 * pending the result is "none". A drain still running is shared by every
 * caller that finds nothing newer pending.
 */
export function createLoopDrain(
  players: () => readonly DrainablePlayer[],
  run: (stoppedAt: number) => Promise<DrainResult>,
): () => Promise<DrainResult> {
  let running: Promise<DrainResult> | null = null;
  return () => {
    const stops = players()
      .map((p) => p.pendingStop())
      .filter((t): t is number => t !== null);
    if (stops.length === 0) return running ?? Promise.resolve('none');
    players().forEach((p) => p.clearPendingStop());
    const mine = run(Math.max(...stops));
    running = mine;
    void mine.finally(() => {
      if (running === mine) running = null;
    });
    return mine;
  };
}

/** The Bluetooth sink's name without the platform's volume marker in front. */
export function displayDeviceName(name: string): string {
  return name.replace(/^dontapplycevolume[\s_:-]*/i, '');
}
