/**
 * The operations of a guided run's later stages as the hub's panels call
 * them: the crossover plan and its survey rerun, the EQ solve with the
 * operator's tolerance, the review's edits, the EQ write, and the preset
 * finish at the end of a completed run. The amplifier's preset save and
 * restore come in as ports; everything else is the guided stages'.
 */
import { makeError } from '@/i18n/errors';
import { currentStageId } from '@/measurement/spine/pipeline';
import type { MeasurementRun, Obj } from '@/measurement/spine/runTypes';
import type { BandLike } from '@/measurement/guided/rules/deviceMatch';
import { commitEqualizationEdits, type EqEditCheck, solveEqualization } from '@/measurement/guided/steps';
import { createGuidedStages, type GuidedStageDeps } from './guidedStages';

export type PresetFinishAction = 'save' | 'restore';

export interface LaterStageDeps extends GuidedStageDeps {
  /** Re-validates an edited channel against the EQ solver's limits. */
  checkEdit: EqEditCheck;
  nowMs?: () => number;
  /** Stores the active preset on the amplifier; the slot it went to. */
  savePreset(): Promise<{ slot: number | null }>;
  /** Puts the preset stash back with read-back; refuses a read-back that differs. */
  restorePreset(stash: Obj): Promise<{ slot: number | null }>;
  /** Forgets the run's trial writes: after a finish they belong to the preset and are not rolled back. */
  dropTrials?(): void;
  /** Stores the run's settings and a measurement reference into the vehicle its draft names. */
  finishVehicle?(run: MeasurementRun): void;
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

  /**
   * Finishes the preset of a completed run: "save" stores the result in the
   * active slot, "restore" puts back what the run set aside at its start.
   * Only after the amplifier confirmed it does the vehicle learn the run and
   * the run record the finish.
   */
  const applyPresetFinish = async (action: PresetFinishAction): Promise<void> => {
    const current = run();
    if (current.phase !== 'complete' || currentStageId(current.pipeline) !== 'preset-finish' || current.presetFinish)
      throw makeError('rtaSuite.errors.run.operationActive');
    let slot: number | null;
    if (action === 'restore') {
      const stash = current.presetStash;
      if (!stash || !Array.isArray(stash.channels) || stash.channels.length === 0)
        throw makeError('rtaSuite.errors.preset.restoreNeedsSnapshot');
      slot = (await deps.restorePreset(stash as Obj)).slot;
    } else {
      slot = (await deps.savePreset()).slot;
    }
    deps.finishVehicle?.(current);
    deps.dropTrials?.();
    flow.send('preset-finish-applied', { action, slot });
  };

  return {
    ...stages,
    solveEqualization: solve,
    rerunSurvey,
    commitEqualizationEdits: commitEdits,
    applyTiming: async (): Promise<void> => void (await deps.writes.applyTiming()),
    applyPresetFinish,
  };
}

export type LaterStages = ReturnType<typeof createLaterStages>;
