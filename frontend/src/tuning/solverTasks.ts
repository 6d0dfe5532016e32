/**
 * The solver tasks, identical in the worker and on the page. A task that
 * reports progress receives `onProgress` in its options (third argument).
 */
import { fdwSmooth, fractionalOctaveSmooth } from '@/measurement/analysis/smoothing';
import { computePlotSeries } from '@/measurement/spine/workspaceSeries';
import { solveCompletePhaseCrossoverSystem } from './completeSystem';
import { optimizeCrossovers } from './crossoverOptimizer';
import { solvePeq } from './peqSolver';
import { solvePhaseAlignedDelays } from './phaseAlignedDelays';

export interface SolverTaskEntry {
  run: (...args: never[]) => unknown;
  progress: boolean;
}

type SeriesArgs = Parameters<typeof computePlotSeries>;

/** The plot series of a workspace record in a view; anything but a record is refused. */
function workspaceSeries(record: unknown, view: unknown, options?: unknown) {
  if (typeof record !== 'object' || record === null || Array.isArray(record))
    // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: the workspace asks only for its own records
    throw new Error('The plot series need a measurement record');
  const opts = typeof options === 'object' && options !== null ? options : {};
  return computePlotSeries(record as SeriesArgs[0], view as SeriesArgs[1], opts as SeriesArgs[2]);
}

export const SOLVER_TASKS = Object.freeze({
  optimizeCrossovers: { run: optimizeCrossovers, progress: true },
  solvePhaseAlignedDelays: { run: solvePhaseAlignedDelays, progress: false },
  solvePeq: { run: solvePeq, progress: false },
  solveCompletePhaseCrossoverSystem: { run: solveCompletePhaseCrossoverSystem, progress: true },
  // Smoothing of long spectra (tens of milliseconds at 65,536 bins): off the page's frame.
  fractionalOctaveSmooth: { run: fractionalOctaveSmooth, progress: false },
  // The workspace plot's series (smoothing, gating, filter responses): off the page's frame.
  workspaceSeries: { run: workspaceSeries, progress: false },
  fdwSmooth: { run: fdwSmooth, progress: false },
} satisfies Record<string, SolverTaskEntry>);

export type SolverTaskName = keyof typeof SOLVER_TASKS;
