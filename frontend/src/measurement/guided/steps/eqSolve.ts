/**
 * The EQ solve of the guided run: per required channel the record of the
 * basis (pre-EQ captures, or post-EQ captures for a refinement), the level
 * the solve starts from, the EQ stage solver's proposals, and the solution
 * previewed under its id with the review opened.
 */
import { makeError } from '@/i18n/errors';
import { captureRecord } from '@/measurement/guided/rules/runRecords';
import { currentStageId } from '@/measurement/spine/pipeline';
import type { MeasurementRun, RequiredChannel } from '@/measurement/spine/runTypes';
import type { ReviewGate } from './eqReview';
import { nextRefinementRound } from './guidedWrites';

type Obj = Record<string, unknown>;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

export type EqBasis = 'preEq' | 'postEq';

/** What the EQ stage solver gets for one channel. */
export interface EqSolveChannel {
  channel: RequiredChannel;
  record: Obj;
  /** The output level the solve starts from (dB), when known. */
  solveLevelDb: number | null;
  /** The level change already made by earlier proposals (dB). */
  levelChangeBeforeDb: number;
  /** The channel's proposal being refined, if any. */
  previous: Obj | null;
}

/** The EQ stage solver: one proposal per channel id, with the system anchor and pair placement it used. */
export type EqStageSolver = (input: {
  basis: EqBasis;
  channels: readonly EqSolveChannel[];
  targetToleranceDb: number;
  /** Post-EQ solves keep the anchor of the previous proposal. */
  targetAnchor: Obj | null;
}) => {
  channels: Record<string, Obj>;
  targetAnchor?: Obj | null;
  pairLevelPlacement?: Obj | null;
  boostStrategy?: string;
};

export interface EqSolveContext {
  run(): MeasurementRun;
  send(type: string, payload: Obj): MeasurementRun;
  workspace(): { records: readonly Obj[] };
  solve: EqStageSolver;
  /** The output's level on the amplifier now (dB), when it can be read. */
  currentLevelDb(channel: RequiredChannel): number | null;
  /** The record the wiring stage's source gives a channel, when the recipe names one. */
  wiringSourceRecord?(channel: RequiredChannel): Obj | null;
  /** Stores a channel's proposed filter set on its record. */
  storeProposal?(recordId: string, proposal: Obj): void;
  /** The controller's solution counter. */
  sequence(): number;
  reviews?: ReviewGate;
}

const roundOf = (preview: Obj | null): number => {
  const d = preview && isObj(preview.diagnostics) ? preview.diagnostics : {};
  return finite(d.refinementRound) ? d.refinementRound : 0;
};

/** Builds an EQ solution on the given basis; the round is 0 for the initial solve, else the refinement round. */
export function buildEqualizationSolution(
  ctx: EqSolveContext,
  basis: EqBasis,
  round: number,
  targetToleranceDb = 1,
): Obj {
  const run = ctx.run();
  const previous = basis === 'postEq' ? run.eq.preview : null;
  const previousChannels = previous && isObj(previous.channels) ? previous.channels : {};
  const bucket = basis === 'postEq' ? 'postEq' : 'preEq';
  const inputs: EqSolveChannel[] = run.requiredChannels.map((channel) => {
    const record = ctx.wiringSourceRecord?.(channel) ?? captureRecord(run, bucket, channel.id, ctx.workspace());
    if (!record)
      throw makeError(
        `rtaSuite.guided.error.${basis === 'postEq' ? 'postEqMeasurementMissing' : 'preEqMeasurementMissing'}`,
        {
          label: channel.label,
        },
      );
    const entry = previousChannels[channel.id];
    const prev: Obj | null = isObj(entry) ? entry : null;
    const current = ctx.currentLevelDb(channel);
    const solveLevelDb = current ?? (prev && finite(prev.outputLevelTargetDb) ? prev.outputLevelTargetDb : null);
    const baseline = prev && finite(prev.outputLevelBaselineDb) ? prev.outputLevelBaselineDb : solveLevelDb;
    const levelChangeBeforeDb = solveLevelDb !== null && baseline !== null ? solveLevelDb - baseline : 0;
    return { channel, record, solveLevelDb, levelChangeBeforeDb, previous: prev };
  });
  const previousDiag = previous && isObj(previous.diagnostics) ? previous.diagnostics : {};
  const solved = ctx.solve({
    basis,
    channels: inputs,
    targetToleranceDb,
    targetAnchor: basis === 'postEq' && isObj(previousDiag.targetAnchor) ? previousDiag.targetAnchor : null,
  });
  const channels: Obj = {};
  for (const input of inputs) {
    const proposal = solved.channels[input.channel.id];
    if (!isObj(proposal)) continue;
    const delta = finite(proposal.levelCompensationDeltaDb)
      ? proposal.levelCompensationDeltaDb
      : finite(proposal.levelCompensationDb)
        ? proposal.levelCompensationDb
        : 0;
    const before =
      input.previous && finite(input.previous.levelCompensationDb) ? input.previous.levelCompensationDb : 0;
    const baseline =
      input.previous && finite(input.previous.outputLevelBaselineDb)
        ? input.previous.outputLevelBaselineDb
        : input.solveLevelDb;
    channels[input.channel.id] = {
      ...proposal,
      levelCompensationDb: before + delta,
      levelCompensationDeltaDb: delta,
      outputLevelTargetDb: finite(proposal.outputLevelTargetDb)
        ? proposal.outputLevelTargetDb
        : input.solveLevelDb !== null
          ? input.solveLevelDb + delta
          : null,
      outputLevelBaselineDb: baseline,
    };
  }
  const roundText = round === 0 ? 'initial' : `refinement-${round}`;
  return {
    solutionId: `${run.runId}-eq-${run.generation}-${roundText}-t${targetToleranceDb}-${ctx.sequence()}`,
    scope: 'eq-only',
    protectionRevision: run.capability.protectionRevision,
    channels,
    diagnostics: {
      basis,
      targetToleranceDb,
      boostStrategy: solved.boostStrategy ?? null,
      refinementRound: round,
      baselineRecordIds:
        basis === 'postEq'
          ? Object.fromEntries(inputs.map((i) => [i.channel.id, typeof i.record.id === 'string' ? i.record.id : null]))
          : null,
      targetAnchor: solved.targetAnchor ?? (isObj(previousDiag.targetAnchor) ? previousDiag.targetAnchor : null),
      pairLevelPlacement: solved.pairLevelPlacement ?? null,
    },
  };
}

function preview(ctx: EqSolveContext, solution: Obj, basis: EqBasis): Obj {
  const run = ctx.run();
  ctx.send('eq-solution-previewed', { solution });
  const channels = solution.channels as Obj;
  for (const channel of run.requiredChannels) {
    const proposal = channels[channel.id];
    const record = captureRecord(run, basis, channel.id, ctx.workspace());
    if (isObj(proposal) && record && typeof record.id === 'string') ctx.storeProposal?.(record.id, proposal);
  }
  ctx.reviews?.beginEqualizationReview();
  return solution;
}

/** Computes and previews an EQ solution: the initial solve, or a refinement once a post-EQ preview shows. */
export function solveEqualization(ctx: EqSolveContext, options: { targetToleranceDb?: number } = {}): Obj {
  const run = ctx.run();
  if (run.activeOperation) throw makeError('rtaSuite.errors.run.operationActive');
  if (run.pipeline && currentStageId(run.pipeline) === 'crossover-plan' && !run.crossover.plan)
    throw makeError('rtaSuite.guided.eq.needPlan');
  const diag = run.eq.preview && isObj(run.eq.preview.diagnostics) ? run.eq.preview.diagnostics : {};
  const postEq = run.phase === 'post-eq-spatial-ready' || (run.phase === 'eq-preview' && diag.basis === 'postEq');
  const basis: EqBasis = postEq ? 'postEq' : 'preEq';
  const round = postEq ? Math.max(1, roundOf(run.eq.preview)) : 0;
  return preview(ctx, buildEqualizationSolution(ctx, basis, round, options.targetToleranceDb), basis);
}

/** A new EQ solution from the post-EQ captures, at most three rounds. */
export function refineFromPostEq(ctx: EqSolveContext, options: { targetToleranceDb?: number } = {}): Obj {
  const run = ctx.run();
  if (run.phase !== 'post-eq-spatial-ready' || run.activeOperation)
    throw makeError('rtaSuite.errors.run.operationActive');
  const round = nextRefinementRound(roundOf(run.eq.preview));
  return preview(ctx, buildEqualizationSolution(ctx, 'postEq', round, options.targetToleranceDb), 'postEq');
}
