/**
 * The messages between the page and the input correlation worker, and the
 * worker's side of them: a request carries the two responses and their rate,
 * the answer the correlation or the failure with its translated text's key.
 */
import { correlateInputPair, InputDelayError, type Correlation } from './inputDelay';

export interface CorrelationRequest {
  id: number;
  reference: Float64Array;
  channel: Float64Array;
  rate: number;
}

export interface CorrelationFailure {
  message: string;
  key?: string;
  params?: Record<string, string | number>;
}

export type CorrelationResponse =
  { id: number; ok: true; result: Correlation } | { id: number; ok: false; error: CorrelationFailure };

/** Answers one request through `post`. */
export function handleCorrelationMessage(data: unknown, post: (m: CorrelationResponse) => void): void {
  const request = data as Partial<CorrelationRequest> | null;
  if (!request || typeof request.id !== 'number') return;
  const id = request.id;
  try {
    const result = correlateInputPair(request.reference ?? [], request.channel ?? [], Number(request.rate));
    post({ id, ok: true, result });
  } catch (e) {
    post({ id, ok: false, error: failureOf(e) });
  }
}

function failureOf(e: unknown): CorrelationFailure {
  if (e instanceof InputDelayError) return { message: e.message, key: e.key, params: e.params };
  return { message: e instanceof Error ? e.message : String(e) };
}

/** The page's error for a worker's failure: the measurement's own error where it has a text. */
export function rebuiltFailure(error: CorrelationFailure | undefined): Error {
  const message = error?.message || 'The input correlation failed.';
  return error?.key ? new InputDelayError(error.key, message, error.params ?? {}) : new Error(message);
}
