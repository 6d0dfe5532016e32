/**
 * The guided run's stages after the captures, as the controller's automatic
 * progression starts them: the EQ solve and its write, the freeze of the
 * written EQ before timing, the timing solve and its write. The captures
 * themselves (spatial, timing, verification) belong to the controller; the
 * solvers and the amplifier come in through the steps' ports.
 */
import { i18n } from '@/i18n';
import { makeError } from '@/i18n/errors';
import { currentStageId } from '@/measurement/spine/pipeline';
import { physicalOutputs } from '@/measurement/spine/run';
import type { MeasurementRun, Obj, RequiredChannel } from '@/measurement/spine/runTypes';
import {
  buildCrossoverGuidance,
  filterTargetsForOutput,
  type GuidanceSpeaker,
  type SpeakerCatalogue,
  speakerTopology,
} from '@/measurement/guided/rules/crossoverGuidance';
import {
  type ChannelTarget,
  type EqSolveContext,
  type EqStageSolver,
  type EqWriteTarget,
  type GuidedWrites,
  proposalBands,
  refineFromPostEq,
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
  /** The run's speakers with their types and driver sizes, as the crossover guidance reads them. */
  speakers?(): readonly GuidanceSpeaker[];
  /** The speaker catalogue's size limits for the workshop windows. */
  catalogue?: SpeakerCatalogue;
  /** Keeps an accepted plan's guidance with the vehicle the run is bound to. */
  storeGuidance?(guidance: Obj, notes: readonly string[]): void;
  /** Stores a filter set on a workspace record (a solved channel's proposal on the record it was solved from). */
  storeFilterSet?(recordId: string, filterSet: Obj): void;
}

/**
 * The filter set a channel's EQ proposal leaves on its record: the solver's
 * own set, else the one to be written, else a set made of its bands.
 */
export function proposalFilterSet(proposal: Obj): Obj {
  if (isObj(proposal.filterSet)) return proposal.filterSet;
  if (isObj(proposal.hardwareFilterSet)) return proposal.hardwareFilterSet;
  return {
    label: i18n.t('rtaSuite.pipeline.stage.eq'),
    origin: 'measurement',
    filters: proposalBands(proposal).map((b) => ({
      mode: b.mode ?? 'Parametric',
      freq: b.freq,
      gain: b.gain,
      q: b.q,
      enabled: b.enabled !== false,
    })),
  };
}

/** The crossover plan of a run: its transitions and the guidance of each, workshop windows under operator choices. */
export function crossoverPlanOf(
  run: MeasurementRun,
  speakers: readonly GuidanceSpeaker[],
  catalogue?: SpeakerCatalogue,
) {
  const topology = speakerTopology(speakers);
  if (topology.error) throw makeError(`rtaSuite.guided.preflight.${topology.error}`);
  const crossover = isObj(run.draft.crossover) ? run.draft.crossover : {};
  const workshop = isObj(run.draft.workshop) ? run.draft.workshop : {};
  const plan = run.crossover.plan && isObj(run.crossover.plan) ? run.crossover.plan : null;
  const guidance = buildCrossoverGuidance({
    transitions: topology.transitions,
    speakers,
    mountingByRole: isObj(run.draft.mountingByRole) ? (run.draft.mountingByRole as Record<string, string>) : {},
    preferDeepMidrange: workshop.preferDeepMidrange !== false,
    catalogue,
    operatorGuidance: isObj(crossover.transitionGuidance) ? (crossover.transitionGuidance as never) : null,
    planGuidance: plan && isObj(plan.transitionGuidance) ? (plan.transitionGuidance as never) : null,
  });
  return { transitions: topology.transitions, ...guidance };
}

/** The crossover write targets of an accepted plan: each output's high- and low-pass, open where none is planned. */
export function crossoverWriteTargets(
  run: MeasurementRun,
  speakers: readonly GuidanceSpeaker[],
  catalogue?: SpeakerCatalogue,
): ChannelTarget[] {
  const plan = crossoverPlanOf(run, speakers, catalogue);
  const settings = isObj(run.draft.crossover) ? run.draft.crossover : {};
  const open = (freq: number) => ({ freq, slope: 0, filterType: 'Butterworth', bypass: true });
  return run.requiredChannels.flatMap((channel) =>
    physicalOutputs(channel).map((channelIndex) => {
      const t = filterTargetsForOutput(
        channelIndex,
        plan.transitions,
        plan.transitionGuidance,
        settings,
        speakers,
        catalogue,
      );
      return {
        channelIndex,
        label: channel.label,
        hpf: t.hp ? { ...t.hp, bypass: false } : open(20),
        lpf: t.lp ? { ...t.lp, bypass: false } : open(20000),
      };
    }),
  );
}

/** The EQ write targets of the previewed solution: each required output's bands and level target. */
export function eqWriteTargets(run: MeasurementRun, preview: Obj | null = run.eq.preview): EqWriteTarget[] {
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
    storeProposal: (recordId, proposal) => deps.storeFilterSet?.(recordId, proposalFilterSet(proposal)),
  };

  const solve = async () => void solveEqualization(eqContext);
  /** A new EQ solution from the post-EQ captures (at most three rounds), previewed for its write. */
  const refine = async () => void refineFromPostEq(eqContext);
  const speakers = (): readonly GuidanceSpeaker[] => {
    const list = deps.speakers?.();
    if (!list?.length) throw makeError('app.rtaSuite.guided.error.crossoverPlanNeedsSpeakers');
    return list;
  };
  /**
   * Accepts the workshop crossover plan: the guidance of every transition
   * (operator choices kept), its notes, and the vehicle's copy. A system
   * without transitions has nothing to plan: the stage is completed as such.
   */
  const acceptCrossoverPlan = async () => {
    const run = deps.flow.run!;
    const plan = crossoverPlanOf(run, speakers(), deps.catalogue);
    if (!plan.transitions.length) {
      if (currentStageId(run.pipeline) === 'crossover-plan')
        deps.flow.send('pipeline-stage-completed', {
          id: 'crossover-plan',
          summary: 'skipped: no crossover transitions',
        });
      return;
    }
    deps.flow.send('crossover-plan-accepted', {
      transitionGuidance: plan.transitionGuidance,
      notes: plan.notes,
      source: plan.notes.length ? 'workshop' : 'operator',
    });
    deps.storeGuidance?.(plan.transitionGuidance as Obj, plan.notes);
  };
  const applyCrossover = () =>
    deps.writes.applyCrossover(crossoverWriteTargets(deps.flow.run!, speakers(), deps.catalogue), 'crossover-plan');
  const applyEq = () => deps.writes.applyEqualization(eqWriteTargets(deps.flow.run!));
  /** Writes the reviewed L/R match correction with read-back (rolled back when it does not read back). */
  const applyLrMatch = () => deps.writes.applyLrMatch(eqWriteTargets(deps.flow.run!, deps.flow.run!.lrMatch.preview));
  const freeze = async () => {
    const run = deps.flow.run!;
    const acceptance = deps.acceptPostEq?.(run) ?? { allowed: true };
    await deps.writes.freezeAndStartTiming(eqWriteTargets(run), acceptance);
  };
  /** The operator skips the re-measure: the survey stands in for it and the EQ is frozen at once. */
  const skipPostEq = () =>
    deps.writes.skipPostEqAndStartTiming(eqWriteTargets(deps.flow.run!), {
      allowed: true,
      record: { allowed: true, skipped: true },
    });
  const solveTiming = async () => {
    await deps.timing.solveTiming();
    const error = deps.timing.state().error;
    if (error) throw makeError(error.key, error.values);
  };

  /** The next piece of work for the run, or null when the operator has the next move. */
  function nextAction(run: MeasurementRun): { key: string; run: () => Promise<unknown> } | null {
    const stage = currentStageId(run.pipeline);
    const open = deps.reviews?.isOpen('eq') || deps.reviews?.isOpen('timing') || deps.reviews?.isOpen('lr');
    if (open) return null;
    const workshop = isObj(run.draft.workshop) ? run.draft.workshop : {};
    switch (run.phase) {
      case 'pre-eq-spatial-ready':
        return stage === 'crossover-plan' || workshop.eqStrategy === 'flank'
          ? { key: 'acceptCrossoverPlan', run: acceptCrossoverPlan }
          : { key: 'solveEqualization', run: solve };
      case 'crossover-plan-ready':
        if (stage === 'write-crossover') return { key: 'applyCrossover', run: applyCrossover };
        if (stage === 'write-eq' && run.eq.preview) return { key: 'applyEqualization', run: applyEq };
        return { key: 'solveEqualization', run: solve };
      case 'eq-preview':
        if (stage === 'crossover-plan') return { key: 'acceptCrossoverPlan', run: acceptCrossoverPlan };
        if (stage === 'write-crossover') return { key: 'applyCrossover', run: applyCrossover };
        return { key: 'applyEqualization', run: applyEq };
      case 'post-eq-spatial-ready':
        return stage === 'eq' ? { key: 'refineFromPostEq', run: refine } : { key: 'freezeAndStartTiming', run: freeze };
      case 'timing-ready':
        return deps.timing.state().fallback ? null : { key: 'solveTiming', run: solveTiming };
      case 'timing-preview':
        return { key: 'applyTiming', run: () => deps.writes.applyTiming() };
      case 'verifying':
        return stage === 'write-eq' && run.lrMatch.preview && !run.lrMatch.applied
          ? { key: 'applyLrMatch', run: applyLrMatch }
          : null;
      default:
        return null;
    }
  }

  return {
    nextAction,
    eqContext,
    solveEqualization: solve,
    refineFromPostEq: refine,
    acceptCrossoverPlan,
    applyCrossover,
    applyEqualization: applyEq,
    applyLrMatch,
    freezeAndStartTiming: freeze,
    skipPostEqAndStartTiming: skipPostEq,
    solveTiming,
  };
}

export type GuidedStages = ReturnType<typeof createGuidedStages>;
