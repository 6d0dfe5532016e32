/**
 * A stand-in for the correlation worker: its thread is the real handler
 * behind a structured clone, answered a microtask later (so it runs under
 * fake timers too). It records every request it received.
 */
import { handleCorrelationMessage, type CorrelationRequest } from '../inputCorrelationProtocol';
import type { CorrelationWorkerHandle } from '../inputCorrelationClient';

export function fakeCorrelationWorkers(options: { failToStart?: boolean } = {}) {
  const requests: CorrelationRequest[] = [];
  let terminated = 0;
  const create = (): CorrelationWorkerHandle => {
    const w: CorrelationWorkerHandle = {
      onmessage: null,
      onerror: null,
      terminate: () => {
        terminated++;
      },
      postMessage(message) {
        const copy = structuredClone(message);
        void Promise.resolve().then(() => {
          if (options.failToStart) {
            w.onerror?.({ message: 'script failed to load' });
            return;
          }
          requests.push(copy);
          handleCorrelationMessage(copy, (m) => w.onmessage?.({ data: structuredClone(m) }));
        });
      },
    };
    return w;
  };
  return { create, requests, terminated: () => terminated };
}
