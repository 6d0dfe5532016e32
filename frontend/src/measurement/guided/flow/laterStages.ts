/**
 * The operations of a guided run's later stages as the hub's panels call
 * them: the crossover plan and its survey rerun, the EQ solve with the
 * operator's tolerance, the reviews' edits (EQ and L/R match) and the
 * writes. The preset finish and the L/R solve are the controller's own.
 */
import { makeError } from '@/i18n/errors';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import type { BandLike } from '@/measurement/guided/rules/deviceMatch';
import {
  commitEqualizationEdits,
  commitLrMatchEdits,
  type EqEditCheck,
  type EqEditContext,
  type ReviewKind,
  solveEqualization,
} from '@/measurement/guided/steps';
import { createGuidedStages, type GuidedStageDeps } from './guidedStages';

export interface LaterStageDeps extends GuidedStageDeps {
  /**
   * Re-validates an edited channel against the EQ solver's limits (at most
   * 30 filters, the bands written before kept): the EQ's and the L/R match's.
   */
  checkEdit: EqEditCheck;
  nowMs?: () => number;
}

/** The later-stage operations of one flow, on top of its guided stages. */
export function createLaterStages(deps: LaterStageDeps) {
  const stages = createGuidedStages(deps);
  const { flow } = deps;
  const run = (): MeasurementRun => {
    const r = flow.run;
    if (!r) throw makeError('rtaSuite.errors.run.operationActive');
    return r;
  };

  /** Solves the EQ of the current captures; the operator's tolerance replaces the default one. */
  const solve = async (options: { targetToleranceDb?: number } = {}): Promise<void> => {
    solveEqualization(stages.eqContext, { targetToleranceDb: options.targetToleranceDb });
  };

  /** Takes the survey again: the pre-EQ captures are cleared and the run goes back to them. */
  const rerunSurvey = async (): Promise<void> => {
    if (!(await flow.rerunStep('pre-eq')) && !flow.getState().error)
      throw makeError('rtaSuite.errors.run.operationActive');
  };

  const editContext: EqEditContext = {
    run,
    send: (type, payload) => flow.send(type, payload),
    nowMs: deps.nowMs ?? Date.now,
    checkEdit: deps.checkEdit,
    labelOf: (id) => run().requiredChannels.find((c) => c.id === id)?.label ?? id,
    reviews: deps.reviews,
  };
  type Edits = { draftsByChannelId: Record<string, unknown[]>; targetToleranceDb: number };
  const asBands = (o: Edits) => ({
    draftsByChannelId: o.draftsByChannelId as Record<string, readonly BandLike[]>,
    targetToleranceDb: o.targetToleranceDb,
  });

  /** Previews the operator's edited bands (each checked against the solver's limits) and closes the review. */
  const commitEdits = async (options: Edits): Promise<boolean> => {
    commitEqualizationEdits(editContext, asBands(options));
    return true;
  };

  /** Previews the operator's edits of the L/R correction and closes its review: Continue then writes it. */
  const commitLrEdits = async (options: Edits): Promise<boolean> => {
    commitLrMatchEdits(editContext, asBands(options));
    return true;
  };

  /** Why the timing solve refused a proposal: its own error, else the run has moved on meanwhile. */
  const timingRefusal = () => {
    const error = deps.timing.state().error;
    return error ? makeError(error.key, error.values) : makeError('rtaSuite.errors.run.operationActive');
  };

  return {
    ...stages,
    solveEqualization: solve,
    rerunSurvey,
    commitEqualizationEdits: commitEdits,
    commitLrMatchEdits: commitLrEdits,
    /** Writes the L/R correction; while its review is still required it writes nothing (the review comes first). */
    applyLrMatch: async (): Promise<void> => {
      if (deps.reviews?.isOpen('lr')) return;
      await stages.applyLrMatch();
    },
    beginLrMatchReview: (): void => deps.reviews?.beginLrMatchReview(),
    resetLrMatchReview: (): void => deps.reviews?.resetLrMatchReview(),
    applyTiming: async (): Promise<void> => void (await deps.writes.applyTiming()),
    /** The run's timing solve (its report reaches the flow's state). */
    timing: deps.timing,
    /** Opens the timing analysis: the automatic progression waits until it is closed. */
    beginTimingReview: (): void => deps.reviews?.beginTimingReview(),
    completeTimingReview: (): void => deps.reviews?.completeTimingReview(),
    /** Whether the run goes on by itself once the timing analysis is closed (a fallback waits for approval). */
    timingReviewResumes: (): boolean =>
      deps.reviews?.resumesOnClose('timing') === true && !flow.getState().timingSolve.fallback,
    /** Whether the run waits for the operator's review of its EQ, timing or L/R-match proposal. */
    reviewOpen: (kind: ReviewKind): boolean => deps.reviews?.isOpen(kind) ?? false,
    /** Previews the fallback solution the operator approved; refused when it is no longer the run's. */
    acceptTimingFallback: async (): Promise<void> => {
      if (!deps.timing.acceptTimingFallback()) throw timingRefusal();
    },
    /** Measures the offered unreliable channels again; back in timing-ready the solve runs again. */
    remeasureUnreliableTimingChannels: (): Promise<void> => deps.timing.remeasureOfferedChannels(),
    /** Previews the solution with the estimated delays the operator confirmed. */
    confirmTimingEstimate: async (): Promise<void> => {
      if (!deps.timing.confirmTimingEstimate()) throw timingRefusal();
    },
  };
}

export type LaterStages = ReturnType<typeof createLaterStages>;
