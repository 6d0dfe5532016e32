/**
 * The live link the service tools drive: the window's QZ engine, and opening
 * and closing the amplifier's link around resets and reboots. `connectAmp`
 * retries transient failures within a time window; `expectDisconnect` runs a
 * command that makes the amplifier drop the link.
 */
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { abortedError, errorLine, runError, runText, type RunLog } from '@/devices/zuno/qz/service/runText';

export interface QzLiveLink {
  /** The window's QZ engine. */
  readonly engine: DSP;
  /** One attempt to open the amplifier's link and attach the engine to it. */
  open(): Promise<void>;
  /** Drops the link (the engine keeps its state). */
  close(): Promise<void>;
}

/** Waits `ms`, or fails with "aborted" when the signal is raised first. */
export function sleep(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(abortedError());
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortedError());
    };
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

/** A signal that is never raised (for waits a cancel must not cut short). */
export const neverAborted = (): AbortSignal => new AbortController().signal;

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/** The engine's controller, or a failure "no QZ controller connected". */
export function requireController(engine: DSP): QzEngineController {
  const c = engine.getController() as QzEngineController | null;
  if (!c) throw runError('live.noController', {}, 'no QZ controller connected');
  return c;
}

/**
 * Opens the link and proves it with a handshake, retrying every second until
 * `windowMs` has passed; the last failure is reported with the time-out.
 */
export async function connectAmp(
  link: QzLiveLink,
  options: { windowMs: number; signal?: AbortSignal; retryMs?: number; now?: () => number },
): Promise<QzEngineController> {
  const now = options.now ?? Date.now;
  const deadline = now() + options.windowMs;
  let last: unknown = null;
  for (;;) {
    if (options.signal?.aborted) throw abortedError();
    try {
      await link.open();
      const c = requireController(link.engine);
      await c.handshake();
      return c;
    } catch (error) {
      last = error;
      await link.close().catch(() => undefined);
    }
    if (now() >= deadline) break;
    await sleep(options.retryMs ?? 1000, options.signal);
  }
  const seconds = Math.round(options.windowMs / 1000);
  throw runError(
    'live.notBack',
    { seconds, reason: errorLine(last) },
    `amplifier did not come back within ${seconds} s: ${messageOf(last)}`,
  );
}

/**
 * Runs a command after which the amplifier resets: a dropped link or a
 * response time-out counts as done (logged), any other failure stands.
 */
export async function expectDisconnect(run: () => Promise<unknown>, log: RunLog): Promise<void> {
  try {
    await run();
  } catch (error) {
    const m = messageOf(error);
    if (/timeout waiting for response/i.test(m)) {
      log(runText('live.timedOutAfterReset', { reason: errorLine(error) }));
      return;
    }
    if (/disconnect|destroyed|closed|connection lost|reconnecting/i.test(m)) return;
    throw error;
  }
}
