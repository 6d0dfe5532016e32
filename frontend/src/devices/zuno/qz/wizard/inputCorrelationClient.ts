/**
 * Runs the input time measurement's correlation (an FFT of up to 2^21
 * points) in a module worker of its own, so the page stays responsive. Where
 * the web view offers no worker, or the worker cannot start, the same
 * correlation runs on the page.
 */
import { correlateInputPair, type Correlation } from './inputDelay';
import { rebuiltFailure, type CorrelationRequest, type CorrelationResponse } from './inputCorrelationProtocol';

/** What the client needs of a worker (a DOM Worker fits). */
export interface CorrelationWorkerHandle {
  postMessage(message: CorrelationRequest, transfer: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: { message?: string; preventDefault?(): void }) => void) | null;
}

export interface CorrelateOptions {
  /** Starts the worker; null when the web view offers none. */
  createWorker?: () => CorrelationWorkerHandle | null;
  logger?: { warn(message: string): void };
}

/** The correlation worker asset, bundled by Vite as its own module worker. */
export function startCorrelationWorker(): CorrelationWorkerHandle | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(new URL('./inputCorrelation.worker.ts', import.meta.url), {
    type: 'module',
    name: 'input-correlation',
  }) as unknown as CorrelationWorkerHandle;
}

let nextId = 1;

/** The lag of `channel` behind `reference`, computed in the worker when there is one. */
export async function correlateOffPage(
  reference: ArrayLike<number>,
  channel: ArrayLike<number>,
  rate: number,
  options: CorrelateOptions = {},
): Promise<Correlation> {
  const logger = options.logger ?? console;
  let worker: CorrelationWorkerHandle | null = null;
  try {
    worker = (options.createWorker ?? startCorrelationWorker)();
  } catch (e) {
    logger.warn(`[input correlation] worker unavailable (${e instanceof Error ? e.message : String(e)}), on the page`);
  }
  if (!worker) return correlateInputPair(reference, channel, rate);
  const started = worker;
  const ref = Float64Array.from(reference);
  const ch = Float64Array.from(channel);
  const answer = await new Promise<CorrelationResponse | 'unavailable'>((resolve) => {
    started.onmessage = (event) => {
      const data = event.data as Partial<CorrelationResponse> | null;
      if (data && typeof data.id === 'number' && 'ok' in data) resolve(data as CorrelationResponse);
    };
    started.onerror = (event) => {
      event?.preventDefault?.();
      logger.warn(`[input correlation] worker failed (${event?.message ?? 'no reason given'}), on the page`);
      resolve('unavailable');
    };
    try {
      started.postMessage({ id: nextId++, reference: ref, channel: ch, rate }, [ref.buffer, ch.buffer]);
    } catch (e) {
      logger.warn(`[input correlation] worker refused the task (${e instanceof Error ? e.message : String(e)})`);
      resolve('unavailable');
    }
  }).finally(() => started.terminate());
  if (answer === 'unavailable') return correlateInputPair(reference, channel, rate);
  if (answer.ok) return answer.result;
  throw rebuiltFailure(answer.error);
}
