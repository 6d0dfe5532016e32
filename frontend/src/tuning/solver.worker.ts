/**
 * The solver worker: answers the handshake and runs solver tasks one at a
 * time, in arrival order, posting progress and the result or failure.
 */
import { handleSolverMessage, type SolverResponse } from './solverProtocol';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: SolverResponse): void;
};
scope.onmessage = (event: MessageEvent) => handleSolverMessage(event.data, (m) => scope.postMessage(m));
