/**
 * The EQ, timing and L/R-match reviews, and the operator's edits of an EQ
 * or L/R-match proposal.
 * While a review is open the automatic progression pauses; it resumes when
 * the last open review closes, if it was on when the first one opened.
 * Edited channels are checked by the EQ solver's edit limits; unchanged ones
 * keep their proposal.
 */
import { makeError } from '@/i18n/errors';
import type { BandLike } from '@/measurement/guided/rules/deviceMatch';
import { proposalBandList } from '@/measurement/spine/pipeline';
import type { MeasurementRun } from '@/measurement/spine/runTypes';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : Number.NaN);

export type ReviewKind = 'eq' | 'timing' | 'lr';

/** The flow's automatic progression as the reviews reach it. */
export interface AutomaticMode {
  isAutomatic(): boolean;
  setAutomatic(on: boolean): void;
}

/** The open reviews of one flow. */
export function createReviewGate(mode: AutomaticMode) {
  const open = new Set<ReviewKind>();
  let resume = false;
  const begin = (kind: ReviewKind) => {
    if (open.has(kind)) return;
    if (!open.size) resume = mode.isAutomatic();
    open.add(kind);
    mode.setAutomatic(false);
  };
  const complete = (kind: ReviewKind) => {
    if (!open.delete(kind) || open.size) return;
    if (resume) mode.setAutomatic(true);
    resume = false;
  };
  return {
    beginEqualizationReview: () => begin('eq'),
    completeEqualizationReview: () => complete('eq'),
    beginTimingReview: () => begin('timing'),
    completeTimingReview: () => complete('timing'),
    beginLrMatchReview: () => begin('lr'),
    resetLrMatchReview: () => complete('lr'),
    isOpen: (kind: ReviewKind) => open.has(kind),
    /** Whether closing this review (the only one open) lets the automatic progression go on by itself. */
    resumesOnClose: (kind: ReviewKind) => resume && open.size === 1 && open.has(kind),
  };
}

export type ReviewGate = ReturnType<typeof createReviewGate>;

/** The text of each edit limit of the EQ solver. */
export const EDIT_LIMIT_TEXTS: Readonly<Record<string, string>> = Object.freeze({
  'baseline-changed': 'rtaSuite.eqPreview.editLimit.baselineChanged',
  'band-boost-cap': 'rtaSuite.eqPreview.editLimit.bandBoostCap',
  'no-boost-band': 'rtaSuite.eqPreview.editLimit.noBoostBand',
  'chain-budget': 'rtaSuite.eqPreview.editLimit.chainBudget',
  'combined-cap': 'rtaSuite.eqPreview.editLimit.combinedCap',
});

const rounded = (b: BandLike) => ({
  freq: Math.round(num(b.freq)),
  gain: Math.round(num(b.gain) * 10) / 10,
  q: Math.round(num(b.q) * 10) / 10,
  mode: String(b.mode ?? 'Parametric').toLowerCase(),
  enabled: b.enabled !== false,
});

/** Whether two band lists are the same after rounding frequency to 1 Hz and gain and Q to 0.1. */
export function sameBandsRounded(a: readonly BandLike[], b: readonly BandLike[]): boolean {
  if (a.length !== b.length) return false;
  return a.every((band, i) => JSON.stringify(rounded(band)) === JSON.stringify(rounded(b[i])));
}

/** The bands of a proposal channel. */
export const proposalBands = (channel: Obj): BandLike[] => {
  const list = proposalBandList(channel);
  return Array.isArray(list) ? (list.filter(isObj) as unknown as BandLike[]) : [];
};

/** The EQ solver's check of an operator edit: the edited proposal, or an error carrying its `limit`. */
export type EqEditCheck = (proposal: Obj, channelId: string, bands: readonly BandLike[]) => Obj;

export interface EqEditContext {
  run(): MeasurementRun;
  send(type: string, payload: Obj): MeasurementRun;
  /** Milliseconds of the clock, for the operator solution's id. */
  nowMs(): number;
  checkEdit: EqEditCheck;
  labelOf(channelId: string): string;
  reviews?: ReviewGate;
}

/** Largest number of filters of one output in an L/R-match edit. */
export const LR_MATCH_MAX_FILTERS = 30;

/**
 * A proposal with the operator's edited bands: unchanged channels keep
 * their proposal, edited ones pass the solver's edit limits (a refusal names
 * the channel and the limit). Null when nothing was edited.
 */
function editedSolution(
  ctx: EqEditContext,
  preview: Obj,
  edits: { draftsByChannelId: Readonly<Record<string, readonly BandLike[]>>; targetToleranceDb?: number },
): Obj | null {
  const channels = isObj(preview.channels) ? preview.channels : {};
  const next: Obj = { ...channels };
  let edited = false;
  for (const [channelId, draft] of Object.entries(edits.draftsByChannelId)) {
    const current = channels[channelId];
    if (!isObj(current) || sameBandsRounded(draft, proposalBands(current))) continue;
    let checked: Obj;
    try {
      checked = ctx.checkEdit(current, channelId, draft);
    } catch (error) {
      const limit = (error as { limit?: unknown }).limit;
      const key = typeof limit === 'string' ? EDIT_LIMIT_TEXTS[limit] : undefined;
      if (!key) throw error;
      throw makeError(
        key,
        { label: ctx.labelOf(channelId), detail: error instanceof Error ? error.message : String(error) },
        { code: 'RTA_EQ_EDIT_LIMIT', limit },
      );
    }
    next[channelId] = { ...checked, operatorEdited: true };
    edited = true;
  }
  if (!edited) return null;
  const diagnostics = isObj(preview.diagnostics) ? preview.diagnostics : {};
  return {
    ...preview,
    solutionId: `${String(preview.solutionId)}:operator-${ctx.nowMs()}`,
    operatorEdited: true,
    channels: next,
    diagnostics: { ...diagnostics, targetToleranceDb: edits.targetToleranceDb ?? diagnostics.targetToleranceDb },
  };
}

/** Previews the operator's edited bands (each checked against the solver's limits) and closes the EQ review. */
export function commitEqualizationEdits(
  ctx: EqEditContext,
  edits: { draftsByChannelId: Readonly<Record<string, readonly BandLike[]>>; targetToleranceDb?: number },
): Obj {
  const run = ctx.run();
  const preview = run.eq.preview;
  if (run.phase !== 'eq-preview' || !preview || run.activeOperation)
    throw makeError('rtaSuite.errors.run.operationActive');
  const solution = editedSolution(ctx, preview, edits);
  if (solution) ctx.send('eq-solution-previewed', { solution });
  ctx.reviews?.completeEqualizationReview();
  return solution ?? preview;
}

/**
 * Previews the operator's edits of the L/R-match correction (each checked
 * against the solver's limits, at most 30 filters, the bands written before
 * the match kept) and closes the L/R review: the correction may be written.
 */
export function commitLrMatchEdits(
  ctx: EqEditContext,
  edits: { draftsByChannelId: Readonly<Record<string, readonly BandLike[]>>; targetToleranceDb?: number },
): Obj {
  const run = ctx.run();
  const preview = run.lrMatch.preview;
  if (run.phase !== 'verifying' || !preview || run.lrMatch.applied || run.activeOperation)
    throw makeError('rtaSuite.errors.run.operationActive');
  const solution = editedSolution(ctx, preview, edits);
  if (solution) ctx.send('lr-match-previewed', { solution });
  ctx.reviews?.resetLrMatchReview();
  return solution ?? preview;
}
