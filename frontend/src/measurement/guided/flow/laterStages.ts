/**
 * The operations of a guided run's later stages as the hub's panels call
 * them: the crossover plan and its survey rerun, the EQ solve with the
 * operator's tolerance, the review's edits and the writes. The preset
 * finish is the controller's own.
 */
import { makeError } from '@/i18n/errors';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import type { BandLike } from '@/measurement/guided/rules/deviceMatch';
import { commitEqualizationEdits, type EqEditCheck, solveEqualization } from '@/measurement/guided/steps';
import { createGuidedStages, type GuidedStageDeps } from './guidedStages';

export interface LaterStageDeps extends GuidedStageDeps {
  /** Re-validates an edited channel against the EQ solver's limits. */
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

  /** Previews the operator's edited bands (each checked against the solver's limits) and closes the review. */
  const commitEdits = async (options: {
    draftsByChannelId: Record<string, unknown[]>;
    targetToleranceDb: number;
  }): Promise<boolean> => {
    commitEqualizationEdits(
      {
        run,
        send: (type, payload) => flow.send(type, payload),
        nowMs: deps.nowMs ?? Date.now,
        checkEdit: deps.checkEdit,
        labelOf: (id) => run().requiredChannels.find((c) => c.id === id)?.label ?? id,
        reviews: deps.reviews,
      },
      {
        draftsByChannelId: options.draftsByChannelId as Record<string, readonly BandLike[]>,
        targetToleranceDb: options.targetToleranceDb,
      },
    );
    return true;
  };

  return {
    ...stages,
    solveEqualization: solve,
    rerunSurvey,
    commitEqualizationEdits: commitEdits,
    applyTiming: async (): Promise<void> => void (await deps.writes.applyTiming()),
    /** Whether the run waits for the operator's review of its EQ or timing proposal. */
    reviewOpen: (kind: 'eq' | 'timing'): boolean => deps.reviews?.isOpen(kind) ?? false,
  };
}

export type LaterStages = ReturnType<typeof createLaterStages>;
