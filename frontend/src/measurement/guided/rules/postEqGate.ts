/**
 * The judgement of the post-EQ captures: per channel whether the written EQ
 * did what its solve predicted (passed), stayed within tolerance, or needs
 * refining; and whether the EQ may be frozen before the timing captures —
 * every channel passed, within tolerance or skipped, or the refinements used up.
 */
import type { MeasurementRun, Obj } from '@/measurement/spine/runTypes';

const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The most refinements of the EQ from its re-measure. */
export const MAX_EQ_REFINEMENT_ROUNDS = 3;

export type PostEqVerdict = 'passed' | 'within-tolerance' | 'refine' | 'skipped' | 'unjudged';

export interface PostEqChannelJudgement {
  channelId: string;
  label: string;
  verdict: PostEqVerdict;
  /** How much closer to the target the re-measure came (dB RMS), when judged. */
  improvementDb: number | null;
  /** How far the measured EQ deviates from its prediction (dB RMS), when judged. */
  realizationRmsDb: number | null;
  /** Why the re-measure could not be compared with its prediction (a shown text), when it could not. */
  reason: string | null;
}

/** The refinement round of the run's EQ proposal: 0 for the initial solve. */
export function eqRefinementRound(run: Pick<MeasurementRun, 'eq'>): number {
  const d = run.eq.preview && isObj(run.eq.preview.diagnostics) ? run.eq.preview.diagnostics : {};
  return finite(d.refinementRound) ? d.refinementRound : 0;
}

/** Each required channel's post-EQ judgement, from the validation stored with its capture. */
export function postEqJudgements(run: MeasurementRun): PostEqChannelJudgement[] {
  return run.requiredChannels.map((channel) => {
    const capture = run.captures.postEq[channel.id];
    const v = isObj(capture) && isObj(capture.validation) ? capture.validation : null;
    const metrics = v && isObj(v.metrics) ? v.metrics : {};
    const skipped = (isObj(capture) && capture.skipped === true) || v?.skipped === true;
    const verdict: PostEqVerdict = skipped
      ? 'skipped'
      : !v
        ? 'unjudged'
        : v.passed === true
          ? 'passed'
          : v.withinTolerance === true
            ? 'within-tolerance'
            : 'refine';
    return {
      channelId: channel.id,
      label: channel.label || channel.id,
      verdict,
      improvementDb: !skipped && finite(metrics.improvementDb) ? metrics.improvementDb : null,
      realizationRmsDb: !skipped && finite(metrics.realizationRmsDb) ? metrics.realizationRmsDb : null,
      reason: verdict === 'refine' && typeof v?.error === 'string' ? v.error : null,
    };
  });
}

/**
 * Whether the post-EQ captures allow the EQ to be frozen: refused with the
 * channels that need refining, until the refinements are used up. A capture
 * that carries no judgement (none was made) does not hold the run.
 */
export function postEqAcceptance(run: MeasurementRun): { allowed: boolean; channels: string[]; record: Obj } {
  const judgements = postEqJudgements(run);
  const failing = judgements.filter((j) => j.verdict === 'refine');
  const round = eqRefinementRound(run);
  const exhausted = round >= MAX_EQ_REFINEMENT_ROUNDS;
  const allowed = failing.length === 0 || exhausted;
  return {
    allowed,
    channels: failing.map((j) => j.label),
    record: {
      allowed,
      refinementRound: round,
      refinementExhausted: exhausted,
      channels: Object.fromEntries(judgements.map((j) => [j.channelId, j.verdict])),
    },
  };
}
