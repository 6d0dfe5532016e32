/**
 * Timing refinement from a final-verification set: the set is analysed
 * against the written solution, solved again with the transitions' filters
 * held (else structurally, else corrected directly from the analysis), and
 * the result proposed as a refined timing preview. The manual correction
 * after a failed final check takes the newest complete set and writes what
 * the refinement finds.
 */
import { makeError } from '@/i18n/errors';
import {
  type AllpassRemoval,
  allpassChannelsOf,
  applyAllpassRemoval,
  findHarmfulAllpassRemoval,
  markAsTimingCaptures,
  removeAllpassFromRecords,
  type ValidateSolution,
} from '@/measurement/guided/rules/verification';
import type { MeasurementRun } from '@/measurement/spine/runTypes';

type Obj = Record<string, unknown>;

export const VERIFICATION_REFINEMENT = Object.freeze({
  automaticRounds: 3,
  manualRounds: 4,
  pointsPerOctave: 48,
  source: 'final-verification-cohort',
});

export interface RefinementAnalysis {
  /** Phase-EQ channels (output indexes) whose all-pass bands hurt the result. */
  removedPhaseEqChannels: readonly number[];
  /** The measured-limit counts before and after dropping them. */
  phaseEqRemovalQuality: { before: Obj; after: Obj } | null;
  /** Whatever else the analysis found (read by the direct correction). */
  detail?: Obj;
}

export interface RefinementPorts {
  run(): MeasurementRun;
  send(type: string, payload: Obj): void;
  /** Analyses a verification set against the solution (48 points per octave, the gate's minimum score); null when it cannot. */
  analyse(
    records: readonly Obj[],
    solution: Obj,
    options: { pointsPerOctave: number },
  ): RefinementAnalysis | null | Promise<RefinementAnalysis | null>;
  /**
   * Solves the timing again from the set, given as timing captures with the
   * all-pass bands taken out that the solve may not keep (no phase EQ, the delay limit,
   * front not waiting for the subwoofers, global arrival timing), down the
   * fallback ladder; the transitions' filters held when `filtersLocked`.
   * Null when no rung succeeds.
   */
  solve(records: readonly Obj[], options: { filtersLocked: boolean; solution: Obj }): Promise<Obj | null>;
  /** A delay and polarity correction straight from the analysis, or null. */
  directCorrection?(analysis: RefinementAnalysis, solution: Obj): Obj | null;
  /** The solution combined with the frozen EQ. */
  combineWithFrozenEq(solution: Obj): Obj;
}

export type RefinementOutcome =
  | { kind: 'refined'; solution: Obj; notice: { key: string; values: Obj } }
  | { kind: 'unchanged'; notice: { key: string; values?: Obj } }
  | { kind: 'none'; notice: { key: string; values?: Obj } }
  | { kind: 'refused'; reason: string };

const isObj = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);
const objs = (v: unknown): Obj[] => (Array.isArray(v) ? v.filter(isObj) : []);
const isAllpass = (b: unknown) => isObj(b) && typeof b.mode === 'string' && b.mode.toLowerCase() === 'allpass';

/** The refinement round a solution carries (0 for one that was never refined). */
export function refinementRound(solution: Obj | null | undefined): number {
  const diag = isObj(solution?.diagnostics) ? solution.diagnostics : {};
  const refinement = isObj(diag.verificationRefinement) ? diag.verificationRefinement : {};
  const round = Number(refinement.round);
  return Number.isFinite(round) && round > 0 ? Math.floor(round) : 0;
}

/**
 * With the filters held, each channel keeps the stored filters and EQ (its
 * all-pass bands dropped when it is one of the removed phase-EQ channels);
 * only delay and polarity come from the new solve.
 */
export function lockFilters(stored: Obj, solved: Obj, removed: readonly number[]): Obj {
  const defined = (o: Obj): Obj => Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined));
  const channels = objs(stored.channels).map((old) => {
    const now = objs(solved.channels).find((c) => c.channelIndex === old.channelIndex) ?? {};
    const bands = Array.isArray(old.eqBands) ? old.eqBands : [];
    return defined({
      ...now,
      channelIndex: old.channelIndex,
      hpf: old.hpf,
      lpf: old.lpf,
      xoverBypass: old.xoverBypass,
      eqsBypass: old.eqsBypass,
      eqBands: removed.includes(old.channelIndex as number) ? bands.filter((b) => !isAllpass(b)) : old.eqBands,
    });
  });
  const transitions = objs(stored.transitions).map((old) => {
    const now = objs(solved.transitions).find((t) => t.transitionId === old.transitionId) ?? ({} as Obj);
    const keep: Obj = {};
    for (const f of ['transitionId', 'groupId', 'lowChannelIndex', 'highChannelIndex', 'lpf', 'hpf']) keep[f] = old[f];
    return { ...now, ...keep };
  });
  return { ...solved, channels, transitions };
}

/** Delay and polarity of each channel, the part a refinement may change. */
function timingOf(solution: Obj): string {
  return JSON.stringify(
    objs(solution.channels)
      .map((c) => [
        c.channelIndex,
        c.delayMs ?? null,
        c.polarityInverted ?? c.inverted ?? null,
        c.eqBands ?? null,
        c.hpf ?? null,
        c.lpf ?? null,
      ])
      .sort((a, b) => Number(a[0]) - Number(b[0])),
  );
}

/** Refines the timing from one verification set, up to `maxRounds` rounds per solution line. */
export async function refineTimingFromVerification(
  ports: RefinementPorts,
  records: readonly Obj[],
  options: { maxRounds?: number } = {},
): Promise<RefinementOutcome> {
  const maxRounds = options.maxRounds ?? VERIFICATION_REFINEMENT.automaticRounds;
  const run = ports.run();
  const current = run.timing.solution as Obj | null;
  if (run.phase !== 'verifying' || !current) return { kind: 'refused', reason: 'not-verifying' };
  const round = refinementRound(current);
  if (round >= maxRounds) return { kind: 'refused', reason: 'round-limit' };
  const ids = new Set(records.map((r) => String(r.id)));
  if (records.length !== run.requiredChannels.length || ids.size !== records.length)
    return { kind: 'refused', reason: 'incomplete-set' };

  const analysis = await ports.analyse(records, current, {
    pointsPerOctave: VERIFICATION_REFINEMENT.pointsPerOctave,
  });
  const removed = [...new Set(analysis?.removedPhaseEqChannels ?? [])].filter(Number.isInteger);
  let filtersLocked = true;
  let correctionBootstrap = false;
  // With the filters held, the harmful phase EQ is taken out of the set; a structural solve starts without any.
  const asPlayedWithout = (channels: readonly number[]) =>
    markAsTimingCaptures(removeAllpassFromRecords(records, channels));
  let solved = await ports.solve(asPlayedWithout(removed), { filtersLocked: true, solution: current });
  if (!solved) {
    solved = await ports.solve(asPlayedWithout(allpassChannelsOf(records)), {
      filtersLocked: false,
      solution: current,
    });
    if (solved) filtersLocked = false;
  }
  if (!solved && analysis && ports.directCorrection) {
    solved = ports.directCorrection(analysis, current);
    correctionBootstrap = !!solved;
  }
  if (!ports.run() || ports.run().runId !== run.runId || ports.run().generation !== run.generation)
    return { kind: 'refused', reason: 'run-moved' };
  if (!solved) return { kind: 'none', notice: { key: 'rtaSuite.guided.verify.noTimingCorrection' } };

  const next = filtersLocked ? lockFilters(current, solved, removed) : solved;
  const diagnostics = isObj(next.diagnostics) ? next.diagnostics : {};
  const refinement = {
    round: round + 1,
    sourceSolutionId: current.solutionId,
    source: VERIFICATION_REFINEMENT.source,
    filtersLocked,
    correctionBootstrap,
    removedPhaseEqChannels: filtersLocked ? removed : [],
    phaseEqRemovalQuality: filtersLocked && removed.length ? (analysis?.phaseEqRemovalQuality ?? null) : null,
  };
  const ownId = typeof next.solutionId === 'string' && next.solutionId && next.solutionId !== current.solutionId;
  const combined = ports.combineWithFrozenEq({
    ...next,
    solutionId: ownId ? next.solutionId : `${String(current.solutionId)}:verify-${round + 1}`,
    diagnostics: {
      ...(isObj(current.diagnostics)
        ? { runId: current.diagnostics.runId, eqGeneration: current.diagnostics.eqGeneration }
        : {}),
      ...diagnostics,
      verificationRefinement: refinement,
    },
  });
  if (timingOf(combined) === timingOf(current))
    return { kind: 'unchanged', notice: { key: 'rtaSuite.guided.verify.noNewSetting' } };
  ports.send('timing-solution-previewed', { solution: combined, verificationRefinement: true });
  const values = { round: round + 1, max: maxRounds };
  const notice =
    filtersLocked && removed.length
      ? {
          key: 'rtaSuite.guided.verify.refinementRemovedPhaseEq',
          values: { ...values, channels: removed.map((c) => `OUT ${c + 1}`).join(', ') },
        }
      : filtersLocked
        ? { key: 'rtaSuite.guided.verify.refinementTiming', values }
        : { key: 'rtaSuite.guided.verify.refinementStructural', values };
  return { kind: 'refined', solution: combined, notice };
}

/**
 * The analysis of a set as the refinement reads it: the phase-EQ channels
 * whose all-pass bands harm the written solution (every subset of them tried
 * against the set), and, when no solve succeeds, the written solution without
 * those bands as the direct correction.
 */
export function allpassHarmAnalysis(
  validate: ValidateSolution,
  options: () => Obj = () => ({}),
): Pick<RefinementPorts, 'analyse' | 'directCorrection'> {
  return {
    analyse: async (records, solution, { pointsPerOctave }) => {
      const removal = await findHarmfulAllpassRemoval(
        records,
        solution,
        objs(solution.transitions),
        { ...options(), analysisPointsPerOctave: pointsPerOctave },
        validate,
      );
      return {
        removedPhaseEqChannels: removal.removedChannelIndices,
        phaseEqRemovalQuality:
          removal.baselineQuality && removal.selectedQuality
            ? { before: { ...removal.baselineQuality }, after: { ...removal.selectedQuality } }
            : null,
        detail: { removal },
      };
    },
    directCorrection: (analysis, solution) => {
      const removal = analysis.detail?.removal as AllpassRemoval | undefined;
      return removal ? applyAllpassRemoval(solution, removal) : null;
    },
  };
}

export interface ManualCorrectionPorts extends RefinementPorts {
  /** The newest complete verification set of this run and solution, or null. */
  newestVerificationSet(runId: string, solutionId: string): readonly Obj[] | null;
  /** Writes the previewed timing with read-back (the guided timing write). */
  applyTiming(): Promise<void>;
}

/**
 * The manual correction offered with a failed final check: refines from the
 * newest complete set (up to 4 rounds) and writes the result. Refusals are
 * keyed errors in the operator's language; the notice key on success.
 */
export async function correctVerificationOverride(
  ports: ManualCorrectionPorts,
  override: { runId: string; generation: number; solutionId: string } | null,
): Promise<string> {
  const run = ports.run();
  if (!override || override.runId !== run.runId || override.generation !== run.generation)
    throw makeError('rtaSuite.errors.run.overrideNeedsVerification');
  const set = ports.newestVerificationSet(run.runId, override.solutionId);
  if (!set || !set.length) throw makeError('rtaSuite.guided.verify.correctionRecordsMissing');
  const outcome = await refineTimingFromVerification(ports, set, { maxRounds: VERIFICATION_REFINEMENT.manualRounds });
  if (outcome.kind !== 'refined') throw makeError('rtaSuite.guided.verify.correctionUnavailable');
  await ports.applyTiming();
  if (ports.run().phase !== 'verifying') throw makeError('rtaSuite.guided.verify.correctionApplyFailed');
  return 'rtaSuite.guided.verify.correctionApplied';
}
