/**
 * The guided run's stages after the captures, as the controller's automatic
 * progression starts them: the EQ solve and its write, the freeze of the
 * written EQ before timing, the timing solve and its write. The captures
 * themselves (spatial, timing, verification) belong to the controller; the
 * solvers and the amplifier come in through the steps' ports.
 */
import { makeError } from '@/i18n/errors';
import { currentStageId } from '@/measurement/spine/pipeline';
import { physicalOutputs } from '@/measurement/spine/run';
import type { MeasurementRun, Obj, RequiredChannel } from '@/measurement/spine/runTypes';
import {
  type EqSolveContext,
  type EqStageSolver,
  type EqWriteTarget,
  type GuidedWrites,
  proposalBands,
  type ReviewGate,
  solveEqualization,
  type TimingSolve,
} from '@/measurement/guided/steps';
import type { GuidedFlowController } from './guidedFlow';

const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** Whether the post-EQ captures allow the EQ to be frozen, and which channels do not. */
export interface PostEqAcceptance {
  allowed: boolean;
  channels?: string[];
  record?: Obj;
}

export interface GuidedStageDeps {
  flow: GuidedFlowController;
  writes: GuidedWrites;
  timing: TimingSolve;
  solveEq: EqStageSolver;
  reviews?: ReviewGate;
  /** The records of the run's workspace. */
  workspace(): { records: readonly Obj[] };
  /** The output's level on the amplifier now (dB), when it can be read. */
  currentLevelDb(channel: RequiredChannel): number | null;
  /** The post-EQ judgement per channel; every channel accepted when not given. */
  acceptPostEq?(run: MeasurementRun): PostEqAcceptance;
}

/** The EQ write targets of the previewed solution: each required output's bands and level target. */
export function eqWriteTargets(run: MeasurementRun): EqWriteTarget[] {
  const preview = run.eq.preview;
  const channels = preview && isObj(preview.channels) ? preview.channels : {};
  return run.requiredChannels.flatMap((channel) => {
    const proposal = channels[channel.id];
    if (!isObj(proposal)) return [];
    return physicalOutputs(channel).map((channelIndex) => ({
      channelIndex,
      label: channel.label,
      bands: proposalBands(proposal),
      requestedLevelChangeDb: finite(proposal.levelCompensationDeltaDb) ? proposal.levelCompensationDeltaDb : null,
      levelTargetDb: finite(proposal.outputLevelTargetDb) ? proposal.outputLevelTargetDb : null,
    }));
  });
}

/** The stage actions of one flow and the next one for a run. */
export function createGuidedStages(deps: GuidedStageDeps) {
  let sequence = 0;
  const eqContext: EqSolveContext = {
    run: () => deps.flow.run!,
    send: (type, payload) => deps.flow.send(type, payload),
    workspace: deps.workspace,
    solve: deps.solveEq,
    currentLevelDb: deps.currentLevelDb,
    sequence: () => ++sequence,
    reviews: deps.reviews,
  };

  const solve = async () => void solveEqualization(eqContext);
  const applyEq = () => deps.writes.applyEqualization(eqWriteTargets(deps.flow.run!));
  const freeze = async () => {
    const run = deps.flow.run!;
    const acceptance = deps.acceptPostEq?.(run) ?? { allowed: true };
    await deps.writes.freezeAndStartTiming(eqWriteTargets(run), acceptance);
  };
  const solveTiming = async () => {
    await deps.timing.solveTiming();
    const error = deps.timing.state().error;
    if (error) throw makeError(error.key, error.values);
  };

  /** The next piece of work for the run, or null when the operator has the next move. */
  function nextAction(run: MeasurementRun): { key: string; run: () => Promise<unknown> } | null {
    const stage = currentStageId(run.pipeline);
    const open = deps.reviews?.isOpen('eq') || deps.reviews?.isOpen('timing');
    if (open) return null;
    switch (run.phase) {
      case 'pre-eq-spatial-ready':
      case 'crossover-plan-ready':
        return { key: 'solveEqualization', run: solve };
      case 'eq-preview':
        return { key: 'applyEqualization', run: applyEq };
      case 'post-eq-spatial-ready':
        return stage === 'eq' ? null : { key: 'freezeAndStartTiming', run: freeze };
      case 'timing-ready':
        return deps.timing.state().fallback ? null : { key: 'solveTiming', run: solveTiming };
      case 'timing-preview':
        return { key: 'applyTiming', run: () => deps.writes.applyTiming() };
      default:
        return null;
    }
  }

  return {
    nextAction,
    eqContext,
    solveEqualization: solve,
    applyEqualization: applyEq,
    freezeAndStartTiming: freeze,
    solveTiming,
  };
}

export type GuidedStages = ReturnType<typeof createGuidedStages>;
