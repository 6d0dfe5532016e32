/**
 * The input time measurement's correlation worker: answers one pair of
 * impulse responses at a time with their correlation or the failure's text.
 */
import { handleCorrelationMessage, type CorrelationResponse } from './inputCorrelationProtocol';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: CorrelationResponse): void;
};
scope.onmessage = (event: MessageEvent) => handleCorrelationMessage(event.data, (m) => scope.postMessage(m));
