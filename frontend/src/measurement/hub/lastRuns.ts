/**
 * The last runs of this computer: the comparison snapshot of every run that
 * ended, newest first, kept in local storage (at most 20).
 */
import type { ComparisonSnapshot } from '@/measurement/spine/pipeline';

export const LAST_RUNS_KEY = 'zuno.rta.lastRuns';
export const LAST_RUNS_LIMIT = 20;

export interface LastRun extends ComparisonSnapshot {
  runId: string;
  workflowName: string | null;
}

type Store = Pick<Storage, 'getItem' | 'setItem'> | null;

export function loadLastRuns(storage: Store = globalThis.localStorage ?? null): LastRun[] {
  try {
    const parsed = JSON.parse(storage?.getItem(LAST_RUNS_KEY) ?? '[]') as unknown;
    return Array.isArray(parsed)
      ? parsed.filter((r): r is LastRun => !!r && typeof r === 'object' && typeof (r as LastRun).at === 'string')
      : [];
  } catch {
    return [];
  }
}

/** Adds (or replaces, by run id) a run's snapshot; returns the list newest first. */
export function rememberRun(entry: LastRun, storage: Store = globalThis.localStorage ?? null): LastRun[] {
  const list = [entry, ...loadLastRuns(storage).filter((r) => r.runId !== entry.runId)]
    .sort((a, b) => b.at.localeCompare(a.at))
    .slice(0, LAST_RUNS_LIMIT);
  try {
    storage?.setItem(LAST_RUNS_KEY, JSON.stringify(list));
  } catch {
    // storage full: the list stays as it was
  }
  return list;
}
