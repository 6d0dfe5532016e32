/**
 * The solver tasks, identical in the worker and on the page. A task that
 * reports progress receives `onProgress` in its options (third argument).
 */
import { optimizeCrossovers } from './crossoverOptimizer';
import { solvePeq } from './peqSolver';

export interface SolverTaskEntry {
  run: (...args: never[]) => unknown;
  progress: boolean;
}

export const SOLVER_TASKS = Object.freeze({
  optimizeCrossovers: { run: optimizeCrossovers, progress: true },
  solvePeq: { run: solvePeq, progress: false },
} satisfies Record<string, SolverTaskEntry>);

export type SolverTaskName = keyof typeof SOLVER_TASKS;
