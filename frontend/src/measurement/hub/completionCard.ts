/**
 * What the completion card of a finished run says: how the result was
 * accepted (fully verified, at a relaxed quality gate, by best effort, at
 * the acoustic limit, kept by the operator, or without a final check), the
 * quality of its transitions, and which steps can be measured again.
 */
import type { MeasurementRun } from '@/measurement/spine/runTypes';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

export type CompletionKind = 'full' | 'relaxed' | 'best-effort' | 'limit' | 'kept' | 'skipped' | 'no-verify';

/** Title and hint of each way a result is accepted. */
export const COMPLETION_TEXT_KEYS: Record<CompletionKind, { title: string; hint: string }> = {
  full: { title: 'rtaSuite.guided.done.full', hint: 'rtaSuite.guided.done.fullHint' },
  relaxed: { title: 'rtaSuite.guided.done.relaxed', hint: 'rtaSuite.guided.done.relaxedHint' },
  'best-effort': { title: 'rtaSuite.guided.done.bestEffort', hint: 'rtaSuite.guided.done.bestEffortHint' },
  limit: { title: 'rtaSuite.guided.done.limit', hint: 'rtaSuite.guided.done.limitHint' },
  kept: { title: 'rtaSuite.guided.done.keptAnyway', hint: 'rtaSuite.guided.done.keptHint' },
  skipped: { title: 'rtaSuite.guided.done.skippedVerify', hint: 'rtaSuite.guided.done.skippedHint' },
  'no-verify': { title: 'rtaSuite.guided.done.noVerifyStage', hint: 'rtaSuite.guided.done.noVerifyStageHint' },
};

/** The ways a result is accepted, from the strongest to the weakest; a set reads as its weakest channel. */
const ORDER: readonly CompletionKind[] = ['full', 'relaxed', 'best-effort', 'limit', 'kept', 'skipped', 'no-verify'];

function kindOf(validation: Obj): CompletionKind {
  const diagnostics = isObj(validation.diagnostics) ? validation.diagnostics : {};
  switch (validation.acceptanceMode) {
    case 'strict':
      return 'full';
    case 'relaxed-quality-gate':
      return 'relaxed';
    case 'best-effort':
      return 'best-effort';
    case 'measured-limit':
      return 'limit';
    case 'operator-override':
      return 'kept';
    default:
      // kept without a check: skipped by the operator, or the workflow has none
      return diagnostics.reason === 'pipeline-skip-verification' ? 'no-verify' : 'skipped';
  }
}

export interface CompletionTransition {
  transitionId: string;
  lowChannelIndex: number | null;
  highChannelIndex: number | null;
  /** Score 0..100, else null. */
  score: number | null;
  bestEffort: boolean;
  /** Passed only within the measured (acoustic) limits. */
  acousticLimit: boolean;
}

export interface CompletionCard {
  kind: CompletionKind;
  titleKey: string;
  hintKey: string;
  transitions: CompletionTransition[];
  /** Mean score of the transitions, else null. */
  average: number | null;
  /** The transition with the lowest score, else null. */
  weakest: CompletionTransition | null;
}

/** The completion card of a complete run, else null. */
export function completionCard(run: MeasurementRun): CompletionCard | null {
  if (run.phase !== 'complete') return null;
  const validations = run.requiredChannels
    .map((c) => run.captures.verification[c.id])
    .map((entry) => (isObj(entry) && isObj(entry.validation) ? entry.validation : null))
    .filter((v): v is Obj => v !== null);
  const kind =
    validations.length === 0
      ? 'no-verify'
      : validations.map(kindOf).reduce((a, b) => (ORDER.indexOf(b) > ORDER.indexOf(a) ? b : a), 'full');
  // the set's transitions are the same on each channel's entry; keep each once
  const transitions = new Map<string, CompletionTransition>();
  for (const v of validations)
    for (const raw of Array.isArray(v.transitions) ? v.transitions : []) {
      if (!isObj(raw)) continue;
      const low = num(raw.lowChannelIndex);
      const high = num(raw.highChannelIndex);
      const id = typeof raw.transitionId === 'string' ? raw.transitionId : `${low}-${high}`;
      if (transitions.has(id)) continue;
      const score = isObj(raw.score) ? num(raw.score.value) : null;
      transitions.set(id, {
        transitionId: id,
        lowChannelIndex: low,
        highChannelIndex: high,
        score,
        bestEffort: raw.acceptedByBestEffort === true,
        acousticLimit: raw.strictPassed !== true && raw.measuredLimitPassed === true && raw.passed !== true,
      });
    }
  const list = [...transitions.values()];
  const scored = list.filter((t) => t.score !== null);
  const average = scored.length ? scored.reduce((s, t) => s + t.score!, 0) / scored.length : null;
  const weakest = scored.reduce<CompletionTransition | null>((w, t) => (!w || t.score! < w.score! ? t : w), null);
  return { kind, ...keysOf(kind), transitions: list, average, weakest };
}

const keysOf = (kind: CompletionKind) => ({
  titleKey: COMPLETION_TEXT_KEYS[kind].title,
  hintKey: COMPLETION_TEXT_KEYS[kind].hint,
});

export type CompletionRerun = 'pre-eq' | 'post-eq' | 'timing' | 'verification' | 'lr-match';

export interface RerunOffer {
  step: CompletionRerun;
  labelKey: string;
  /** Why the step cannot be measured again (a text key), else null. */
  blockedKey: string | null;
}

/** The steps a complete run can measure again, each with the reason it cannot when it cannot. */
export function completionReruns(run: MeasurementRun): RerunOffer[] {
  const receipt = isObj(run.timing.transaction) && isObj(run.timing.transaction.receipt);
  const stages = run.pipeline?.stages ?? [];
  const matchLr = stages.some((s) => s.id === 'match-lr');
  const onlyMatch = stages.length === 1 && matchLr;
  return [
    { step: 'pre-eq', labelKey: 'rtaSuite.guided.done.rerunPre', blockedKey: null },
    {
      step: 'post-eq',
      labelKey: 'rtaSuite.guided.done.rerunPost',
      blockedKey: run.eq.appliedSnapshot ? null : 'rtaSuite.errors.run.rerunPostEqNeedsEq',
    },
    {
      step: 'timing',
      labelKey: 'rtaSuite.guided.done.rerunTiming',
      blockedKey: run.eq.frozenSnapshot ? null : 'rtaSuite.errors.run.rerunTimingNeedsFrozenEq',
    },
    {
      step: 'verification',
      labelKey: 'rtaSuite.guided.done.rerunVerify',
      blockedKey: run.timing.solution && receipt ? null : 'rtaSuite.errors.run.rerunVerificationNeedsTiming',
    },
    // the L/R match is offered where the run's workflow has one; a workflow of only the match needs no timing
    ...(matchLr
      ? [
          {
            step: 'lr-match' as const,
            labelKey: 'rtaSuite.guided.done.rerunLrMatch',
            blockedKey:
              onlyMatch || (run.timing.solution && receipt) ? null : 'rtaSuite.errors.run.rerunLrMatchNeedsTiming',
          },
        ]
      : []),
  ];
}
