/**
 * The L/R match solve of a guided run: the captured stereo halves against
 * the run's target, with each output's level now and the level the EQ step
 * left as its baseline, the band reserve of the recipe and the crossover
 * plan's guidance; a new solve from the review brings the operator's
 * tolerance. An error comes back as such (code "LR_MATCH_NO_BAND"
 * when there is nothing to correct) for the flow to record.
 */
import { describeError, type KeyedError } from '@/i18n/errors';
import { eqBandBudget } from '@/measurement';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import type { TimingSpeaker } from './impulseTiming';
import { solveLrMatch } from './lrMatch';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** A stored capture as the EQ math reads it: its protection flags lifted from the capture block. */
const solverRecord = (record: Obj | undefined): Obj | null => {
  if (!record) return null;
  const capture = isObj(record.capture) ? record.capture : {};
  return {
    ...record,
    measurementProtection: record.measurementProtection ?? capture.measurementProtection ?? false,
    protectionMode: record.protectionMode ?? capture.protectionMode ?? null,
  };
};

export interface GuidedLrMatchOptions {
  speakers: () => readonly TimingSpeaker[];
  /** The output's level on the amplifier now (dB). */
  currentLevelDb: (channelIndex: number) => number | null;
  /** The output's measuring plan (its trusted correction window), when it has one. */
  plan?: (channelIndex: number) => Obj | null;
  now?: () => number;
}

export function guidedLrMatchSolver(o: GuidedLrMatchOptions) {
  return async (
    run: MeasurementRun,
    records: Readonly<Record<string, Obj>>,
    options: { targetToleranceDb?: number } = {},
  ): Promise<{ solution: Obj; analysis: Obj | null } | { error: { code?: unknown; message: string } }> => {
    const speakers = o.speakers();
    const currentLevelByChannel: Record<number, number> = {};
    const plansByChannel: Record<number, Obj> = {};
    const levelBaselineByChannel: Record<number, number> = {};
    const proposals = isObj(run.eq.preview?.channels) ? (run.eq.preview.channels as Obj) : {};
    for (const { channelIndex } of speakers) {
      if (!finite(channelIndex)) continue;
      const level = o.currentLevelDb(channelIndex);
      if (finite(level)) currentLevelByChannel[channelIndex] = level;
      const plan = o.plan?.(channelIndex);
      if (plan) plansByChannel[channelIndex] = plan;
      const proposal = Object.values(proposals).find((p) => isObj(p) && p.channelIndex === channelIndex) as
        Obj | undefined;
      if (finite(proposal?.outputLevelTargetDb)) levelBaselineByChannel[channelIndex] = proposal.outputLevelTargetDb;
    }
    const draft = run.draft;
    const crossover = isObj(draft.crossover) ? draft.crossover : {};
    try {
      const solution = solveLrMatch({
        leftRecord: solverRecord(records.left),
        rightRecord: solverRecord(records.right),
        totalRecord: solverRecord(records.all),
        speakers,
        targetCurveId: typeof draft.targetCurveId === 'string' ? draft.targetCurveId : undefined,
        targetCurvePoints: Array.isArray(draft.targetCurvePoints)
          ? (draft.targetCurvePoints as { freq: number; db: number }[])
          : undefined,
        // the operator's tolerance of a new solve in the review, else the run's
        targetToleranceDb: finite(options.targetToleranceDb)
          ? options.targetToleranceDb
          : finite(draft.targetToleranceDb)
            ? draft.targetToleranceDb
            : undefined,
        lrMatchReserveBands: eqBandBudget(run).lrMatchReserveBands,
        allowDeclaredUnprotected: true,
        guidance: crossover.transitionGuidance,
        plansByChannel: plansByChannel as never,
        currentLevelByChannel,
        levelBaselineByChannel,
        now: o.now,
      });
      const diagnostics = isObj(solution.diagnostics) ? solution.diagnostics : {};
      return { solution, analysis: isObj(diagnostics.analysis) ? diagnostics.analysis : null };
    } catch (error) {
      return { error: { code: (error as KeyedError | null)?.code, message: describeError(error) } };
    }
  };
}
