/**
 * What the post-EQ panel shows of a run waiting after its re-measure: the
 * state of the EQ (confirmed, within tolerance, needing a refinement, the
 * refinement limit reached, or the re-measure skipped), the round, and per
 * channel its verdict, its improvement and its deviation from the prediction.
 */
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import {
  eqRefinementRound,
  MAX_EQ_REFINEMENT_ROUNDS,
  postEqJudgements,
  type PostEqChannelJudgement,
} from '@/measurement/guided/rules/postEqGate';

export type PostEqStatus = 'confirmed' | 'within-tolerance' | 'refine' | 'limit' | 'skipped';

export interface PostEqView {
  status: PostEqStatus;
  titleKey: string;
  hintKey: string;
  /** Refinements made so far, and the most allowed. */
  round: number;
  maxRounds: number;
  /** Whether another refinement may be solved. */
  refineAvailable: boolean;
  /** The EQ's tolerance around the target (dB RMS) its solve used. */
  toleranceDb: number;
  channels: PostEqChannelJudgement[];
}

const TEXT: Record<PostEqStatus, { title: string; hint: string }> = {
  confirmed: { title: 'rtaSuite.guided.eq.okTitle', hint: 'rtaSuite.guided.eq.checkedHint' },
  'within-tolerance': { title: 'rtaSuite.guided.eq.okTitle', hint: 'rtaSuite.guided.eq.toleranceHint' },
  refine: { title: 'rtaSuite.guided.eq.needRefineTitle', hint: 'rtaSuite.guided.eq.refineHint' },
  limit: { title: 'rtaSuite.guided.eq.refineLimitTitle', hint: 'rtaSuite.guided.eq.refineLimitHint' },
  skipped: { title: 'rtaSuite.guided.eq.skippedTitle', hint: 'rtaSuite.guided.eq.skippedHint' },
};

/** The verdict's text key of one channel. */
export const POST_EQ_VERDICT_KEYS: Record<PostEqChannelJudgement['verdict'], string | null> = {
  passed: 'rtaSuite.guided.eq.exact',
  'within-tolerance': 'rtaSuite.guided.eq.inTol',
  refine: 'rtaSuite.guided.eq.needsRefine',
  skipped: 'rtaSuite.guided.eq.skippedTitle',
  unjudged: null,
};

/** The post-EQ panel of a run, or null outside the wait after the re-measure. */
export function postEqView(run: MeasurementRun): PostEqView | null {
  if (run.phase !== 'post-eq-spatial-ready') return null;
  const channels = postEqJudgements(run);
  const round = eqRefinementRound(run);
  const refineAvailable = round < MAX_EQ_REFINEMENT_ROUNDS;
  const diagnostics = run.eq.preview?.diagnostics as { targetToleranceDb?: unknown } | undefined;
  const tolerance = diagnostics?.targetToleranceDb;
  const status: PostEqStatus =
    run.eq.postEqSkipped === true || channels.every((c) => c.verdict === 'skipped')
      ? 'skipped'
      : channels.some((c) => c.verdict === 'refine')
        ? refineAvailable
          ? 'refine'
          : 'limit'
        : channels.every((c) => c.verdict === 'passed' || c.verdict === 'skipped')
          ? 'confirmed'
          : 'within-tolerance';
  return {
    status,
    titleKey: TEXT[status].title,
    hintKey: TEXT[status].hint,
    round,
    maxRounds: MAX_EQ_REFINEMENT_ROUNDS,
    refineAvailable,
    toleranceDb: typeof tolerance === 'number' && Number.isFinite(tolerance) ? tolerance : 1,
    channels,
  };
}
