/**
 * Stage tools asked for from outside the workspace page (the guided run's
 * "view in the workspace"): the newest request waits until the page takes
 * it, so a page shown only afterwards still opens the tool.
 */
import type { StageToolOpen } from './workspaceTools';

export interface StageToolRequest extends StageToolOpen {
  seq: number;
}

let pending: StageToolRequest | null = null;
let seq = 0;
const listeners = new Set<() => void>();

/** Asks the workspace page to open the tool of a stage. */
export function requestStageTool(open: StageToolOpen): void {
  seq += 1;
  pending = { ...open, seq };
  for (const listener of [...listeners]) listener();
}

/** Takes the waiting request (once). */
export function takeStageToolRequest(): StageToolRequest | null {
  const request = pending;
  pending = null;
  return request;
}

export function subscribeStageToolRequests(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
