/**
 * The message protocol of the solver worker and its message handler. The
 * same task table and handler serve the worker (solver.worker.ts) and the
 * page's synchronous fallback, so a task gives the same result wherever it
 * runs.
 */
import { SOLVER_TASKS, type SolverTaskName } from './solverTasks';

/** Progress of a long task: a fraction 0..1 and a UI text key, plus optional stage details. */
export interface SolverProgress {
  fraction: number;
  label: string;
  stage?: string;
  outcome?: string;
  planIndex?: number;
  planTotal?: number;
  [key: string]: unknown;
}

export interface SolverRequest {
  id: number;
  name: string;
  args?: unknown[];
}

export interface SolverFailure {
  message: string;
  name?: string;
  code?: unknown;
}

export type SolverResponse =
  | { id: number; ok: true; result: unknown }
  | { id: number; ok: false; error: SolverFailure }
  | { id: number; progress: SolverProgress };

export const PING = '__ping';
export const PONG = 'pong';
export const DEFAULT_PROGRESS_LABEL = 'rtaSuite.guided.solve.computingCrossover';

/** Exact texts of the protocol's failures. */
export const SOLVER_MESSAGES = Object.freeze({
  aborted: 'Solver task aborted',
  failed: 'Solver task failed',
  unavailable: 'Worker unavailable',
  pingTimeout: 'solver worker ping timeout',
  workerError: 'solver worker error',
  unknown: (name: string) => `Unknown solver task: ${name}`,
});

/** Text keys of those failures, so that a notice shows them in the user's language. */
export const SOLVER_TEXT_KEYS = Object.freeze({
  aborted: 'app.rtaSuite.errors.solver.aborted',
  failed: 'rtaSuite.guided.solve.failed',
  unknown: 'app.rtaSuite.errors.solver.unknownTask',
});

export function isSolverTask(name: unknown): name is SolverTaskName {
  return typeof name === 'string' && Object.prototype.hasOwnProperty.call(SOLVER_TASKS, name);
}

/** An error of the protocol with its exact message, a code and the key of its text. */
export function solverError(
  kind: keyof typeof SOLVER_TEXT_KEYS,
  message: string,
  values: Record<string, unknown> = {},
): Error {
  const e = new Error(message) as Error & { code: string; i18nKey: string; i18nParams: Record<string, unknown> };
  e.code = `SOLVER_${kind.toUpperCase()}`;
  e.i18nKey = SOLVER_TEXT_KEYS[kind];
  e.i18nParams = values;
  return e;
}

/** A progress object as sent: the fraction clamped to 0..1, the default label filled in. */
export function normalizeProgress(p: unknown): SolverProgress {
  const o = typeof p === 'object' && p !== null ? (p as Record<string, unknown>) : {};
  const f = typeof o.fraction === 'number' && Number.isFinite(o.fraction) ? o.fraction : 0;
  return {
    ...o,
    fraction: Math.min(1, Math.max(0, f)),
    label: typeof o.label === 'string' && o.label ? o.label : DEFAULT_PROGRESS_LABEL,
  };
}

/**
 * A task's arguments as the task is called: tasks that report progress get
 * `onProgress` in their options (the third argument).
 */
export function taskArguments(
  name: SolverTaskName,
  args: readonly unknown[],
  onProgress: (p: SolverProgress) => void,
): unknown[] {
  if (!SOLVER_TASKS[name].progress) return [...args];
  const options = typeof args[2] === 'object' && args[2] !== null ? (args[2] as Record<string, unknown>) : {};
  return [args[0], args[1], { ...options, onProgress: (p: unknown) => onProgress(normalizeProgress(p)) }];
}

/** Runs a task by name with its arguments (throws what the task throws). */
export function runTask(name: SolverTaskName, args: readonly unknown[], onProgress: (p: SolverProgress) => void) {
  const fn = SOLVER_TASKS[name].run as (...a: unknown[]) => unknown;
  return fn(...taskArguments(name, args, onProgress));
}

/** The failure form of a thrown value. */
export function failureOf(thrown: unknown): SolverFailure {
  if (thrown instanceof Error || (typeof thrown === 'object' && thrown !== null && 'message' in thrown)) {
    const e = thrown as { message?: unknown; name?: unknown; code?: unknown };
    const message = typeof e.message === 'string' && e.message ? e.message : String(thrown);
    return {
      message,
      ...(typeof e.name === 'string' ? { name: e.name } : {}),
      ...(e.code !== undefined ? { code: e.code } : {}),
    };
  }
  return { message: String(thrown) };
}

/** The worker's handling of one message: the handshake, or a task run to its end. */
export function handleSolverMessage(data: unknown, post: (message: SolverResponse) => void): void {
  const msg = typeof data === 'object' && data !== null ? (data as Partial<SolverRequest>) : {};
  const id = typeof msg.id === 'number' ? msg.id : 0;
  const name = typeof msg.name === 'string' ? msg.name : '';
  const args = Array.isArray(msg.args) ? msg.args : [];
  if (name === PING) {
    post({ id, ok: true, result: PONG });
    return;
  }
  try {
    if (!isSolverTask(name)) throw solverError('unknown', SOLVER_MESSAGES.unknown(name), { name });
    const result = runTask(name, args, (progress) => post({ id, progress }));
    post({ id, ok: true, result });
  } catch (thrown) {
    post({ id, ok: false, error: failureOf(thrown) });
  }
}
