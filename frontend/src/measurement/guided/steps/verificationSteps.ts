/**
 * Decisions of the closing steps: the polarity handoffs of a timing
 * solution, the revert of earlier delay refinements after a polarity flip,
 * what a rejected verification capture leads to, and whether the operator
 * may skip the final check.
 */
import { isSubwooferType } from '@/measurement/spine/catalogue';
import { currentStageId, verificationStagesRemaining } from '@/measurement/spine/pipeline';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import { VERIFICATION_OUT_OF_TOLERANCE, VERIFICATION_RULES } from '@/measurement/guided/rules/verification';

type Obj = Record<string, unknown>;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const objs = (v: unknown): Obj[] => (Array.isArray(v) ? v.filter(isObj) : []);

export const CLOSING_STEPS = Object.freeze({
  lrMaxFiltersPerChannel: 30,
  lrReserveBands: 10,
  polarityTakeSeconds: 10,
  maxDelaySamples: 1300,
  verificationAttempts: 3,
});

export interface PolarityHandoff {
  handoffId: string;
  lowChannelIndex: number;
  highChannelIndex: number;
  cornerHz: number | null;
  label: string;
}

const filterFreq = (f: unknown) => (isObj(f) && f.bypass !== true && finite(f.freq) && f.freq > 0 ? f.freq : null);

/**
 * The handoffs the polarity check tests: each transition at the geometric
 * mean of its low- and high-pass (or the one that exists), and every
 * subwoofer attached by phase to each lowest front channel; each pair once.
 */
export function polarityHandoffs(
  solution: Obj,
  speakers: readonly { channelIndex: number; speakerType: string; label?: string }[],
): PolarityHandoff[] {
  const channels = objs(solution.channels);
  const channel = (i: unknown) => channels.find((c) => c.channelIndex === i);
  const labelOf = (i: number) => speakers.find((s) => s.channelIndex === i)?.label ?? `OUT ${i + 1}`;
  const out: PolarityHandoff[] = [];
  const seen = new Set<string>();
  const add = (low: number, high: number, corner: number | null) => {
    const key = [low, high].sort((a, b) => a - b).join(':');
    if (seen.has(key)) return;
    seen.add(key);
    out.push({
      handoffId: `${low}:${high}`,
      lowChannelIndex: low,
      highChannelIndex: high,
      cornerHz: corner,
      label: `${labelOf(low)} → ${labelOf(high)}`,
    });
  };
  for (const t of objs(solution.transitions)) {
    const low = Number(t.lowChannelIndex);
    const high = Number(t.highChannelIndex);
    if (!Number.isInteger(low) || !Number.isInteger(high)) continue;
    const lp = filterFreq(t.lpf) ?? filterFreq(channel(low)?.lpf);
    const hp = filterFreq(t.hpf) ?? filterFreq(channel(high)?.hpf);
    add(low, high, lp && hp ? Math.sqrt(lp * hp) : (lp ?? hp));
  }
  const isSub = (i: number) => isSubwooferType(speakers.find((s) => s.channelIndex === i)?.speakerType);
  const subs = channels.filter((c) => isSub(Number(c.channelIndex)) && c.subAttachedByPhase === true);
  if (subs.length) {
    const fronts = channels.filter((c) => !isSub(Number(c.channelIndex)));
    const lowest = fronts.filter(
      (c) => !out.some((h) => h.highChannelIndex === c.channelIndex && !isSub(h.lowChannelIndex)),
    );
    for (const sub of subs) {
      for (const f of lowest)
        add(Number(sub.channelIndex), Number(f.channelIndex), filterFreq(sub.lpf) ?? filterFreq(f.hpf));
    }
  }
  return out;
}

export interface DelayChannel {
  channelIndex: number;
  delaySamples: number;
  isSubwoofer?: boolean;
}

/**
 * Earlier refinements of the affected handoffs taken back: each moved channel
 * gets its delay back; a delay that would go negative moves every other
 * non-subwoofer channel later by the difference instead. A delay beyond the
 * line aborts the revert.
 */
export function revertRefinements(
  channels: readonly DelayChannel[],
  moves: readonly { channelIndex: number; fromSamples: number }[],
  maxSamples = CLOSING_STEPS.maxDelaySamples,
): { ok: true; channels: DelayChannel[] } | { ok: false; reason: 'revert-out-of-range'; channelIndex: number } {
  const out = channels.map((c) => ({ ...c }));
  for (const m of moves) {
    const c = out.find((x) => x.channelIndex === m.channelIndex);
    if (!c) continue;
    if (m.fromSamples >= 0) {
      c.delaySamples = m.fromSamples;
      continue;
    }
    const shift = -m.fromSamples;
    c.delaySamples = 0;
    for (const o of out) if (o !== c && !o.isSubwoofer) o.delaySamples += shift;
  }
  const over = out.find((c) => c.delaySamples > maxSamples);
  return over
    ? { ok: false, reason: 'revert-out-of-range', channelIndex: over.channelIndex }
    : { ok: true, channels: out };
}

export const VERIFICATION_CAPTURE_UNSTABLE = 'RTA_VERIFICATION_CAPTURE_UNSTABLE';

export type RejectionAction =
  | { action: 'repeat-set'; key: string; values: Obj }
  | { action: 'retry-capture' }
  | { action: 'offer-override'; overrideRestored: false }
  | { action: 'fail-run'; overrideRestored: boolean; key?: string };

/** What a rejected verification capture leads to. */
export function verificationRejection(args: {
  code: string | null;
  /** Strict failures of this set so far, this one included. */
  strictFailures: number;
  retryable: boolean;
  hasTimingSolution: boolean;
  evaluated: boolean;
  slipFrames?: number;
}): RejectionAction {
  const limit = VERIFICATION_RULES.strictFailuresBeforeExhausted;
  if (args.code === VERIFICATION_CAPTURE_UNSTABLE)
    return {
      action: 'repeat-set',
      key: 'rtaSuite.guided.error.virtualTransportSlip',
      values: { frames: args.slipFrames ?? 0 },
    };
  const outOfTolerance = args.code === VERIFICATION_OUT_OF_TOLERANCE;
  if (outOfTolerance && args.strictFailures < limit)
    return {
      action: 'repeat-set',
      key: 'rtaSuite.guided.verify.cohortOutOfTolerance',
      values: { count: args.strictFailures, limit },
    };
  if (!outOfTolerance && args.retryable) return { action: 'retry-capture' };
  if (outOfTolerance && args.hasTimingSolution) return { action: 'offer-override', overrideRestored: false };
  return {
    action: 'fail-run',
    overrideRestored: outOfTolerance,
    ...(args.evaluated ? {} : { key: 'rtaSuite.guided.verify.unevaluated' }),
  };
}

/** Whether the operator may skip the final check now. */
export function skipFinalVerification(
  run: MeasurementRun,
  options: { sequenceRunning?: boolean } = {},
): { action: 'refuse'; key: string } | { action: 'queue-pause'; key: string } | { action: 'accept'; payload: Obj } {
  const solution = run.timing.solution;
  const diag = solution && isObj(solution.diagnostics) ? solution.diagnostics : {};
  const override = isObj(diag.timingQualityOverride) ? diag.timingQualityOverride : null;
  if (override?.verificationRequired === true)
    return { action: 'refuse', key: 'rtaSuite.guided.error.verifyRequiredAfterKeep' };
  if (options.sequenceRunning) return { action: 'queue-pause', key: 'rtaSuite.guided.error.verifyPauseQueued' };
  return {
    action: 'accept',
    payload: { reason: 'operator-skip-verification', message: 'rtaSuite.guided.done.verifySkipped' },
  };
}

export const LR_NO_BAND = 'LR_MATCH_NO_BAND';

/**
 * The outcome of an L/R solve: a preview to review, or, when there is no
 * band to correct, the "match-lr" stage (and a "write-eq" stage right after
 * it) completed as skipped and, without a closing check, the result accepted.
 */
export function recordLrSolve(
  ctx: { run(): MeasurementRun; send(type: string, payload: Obj): MeasurementRun },
  outcome: { solution: Obj; records?: Obj; analysis?: Obj | null } | { error: { code?: unknown } },
): 'review' | 'skipped' | 'failed' {
  if ('solution' in outcome) {
    ctx.send('lr-match-previewed', {
      solution: outcome.solution,
      ...(outcome.records ? { records: outcome.records } : {}),
      ...(outcome.analysis ? { analysis: outcome.analysis } : {}),
    });
    return 'review';
  }
  if (outcome.error.code !== LR_NO_BAND) return 'failed';
  ctx.send('pipeline-stage-completed', { id: 'match-lr', summary: 'skipped: no correctable L/R band' });
  if (currentStageId(ctx.run().pipeline) === 'write-eq')
    ctx.send('pipeline-stage-completed', { id: 'write-eq', summary: 'skipped: no L/R match corrections' });
  const run = ctx.run();
  if (run.phase === 'verifying' && run.pipeline?.stages.length && !verificationStagesRemaining(run.pipeline))
    ctx.send('operator-result-accepted', {
      reason: 'pipeline-skip-verification',
      message: 'rtaSuite.guided.skipVerification',
    });
  return 'skipped';
}

// ── Polarity resolution ───────────────────────────────────────────────────────

export interface PolarityDecision {
  changedChannelIndexes: number[];
  handoffs: Obj[];
  warnings: string[];
  [key: string]: unknown;
}

/** The solvers the polarity resolution calls: the decision of the takes, the front refinement, the sub attach. */
export interface PolarityResolutionPorts {
  decide(current: ReadonlyMap<number, boolean>): PolarityDecision;
  /** Refines the front delays of the named transitions; null when it cannot (missing records). */
  refine(solution: Obj, transitionIds: readonly string[]): Obj | null;
  /** Attaches the subwoofers again with their polarity fixed and processing locked. */
  reattachSubwoofers(solution: Obj, fixedPolarityBySub: Record<number, boolean>): Obj;
}

export interface PolarityResolution {
  result: PolarityDecision;
  solution: Obj;
  refinement: Obj;
  summary: { key: string; values?: Obj };
}

/**
 * The takes decided, the flips applied to the timing solution, earlier
 * refinements of the affected handoffs reverted (a delay beyond the line
 * leaves the solution unrefined), the front refined on those handoffs, and
 * the subwoofers attached again when one flipped or its reference moved.
 */
export function resolvePolarity(
  solution: Obj,
  speakers: readonly { channelIndex: number; speakerType: string }[],
  earlierMoves: readonly { channelIndex: number; fromSamples: number; transitionId: string }[],
  ports: PolarityResolutionPorts,
): PolarityResolution {
  const channels = objs(solution.channels);
  const isSub = (ch: number) => isSubwooferType(speakers.find((s) => s.channelIndex === ch)?.speakerType);
  const current = new Map(channels.map((c) => [Number(c.channelIndex), c.polarityInverted === true]));
  const result = ports.decide(current);
  const changed = new Set(result.changedChannelIndexes);
  const flipped: Obj = {
    ...solution,
    channels: channels.map((c) =>
      changed.has(Number(c.channelIndex))
        ? { ...c, polarityInverted: !(c.polarityInverted === true), inverted: !(c.polarityInverted === true) }
        : c,
    ),
  };
  const summary = !result.handoffs.length
    ? { key: 'rtaSuite.guided.polarityCheck.summaryNoHandoffs' }
    : changed.size
      ? { key: 'rtaSuite.guided.polarityCheck.summaryChanged', values: { count: changed.size } }
      : { key: 'rtaSuite.guided.polarityCheck.summaryUnchanged' };
  const done = (s: Obj, refinement: Obj): PolarityResolution => ({ result, solution: s, refinement, summary });
  if (!changed.size) return done(flipped, { applied: false, reason: 'no-flip' });
  const affected = objs(solution.transitions)
    .filter((t) => changed.has(Number(t.lowChannelIndex)) || changed.has(Number(t.highChannelIndex)))
    .map((t) => String(t.transitionId ?? `${String(t.lowChannelIndex)}:${String(t.highChannelIndex)}`));
  const subFlipped = [...changed].some(isSub);
  if (!affected.length && !subFlipped) return done(flipped, { applied: false, reason: 'no-affected-handoff' });
  const moves = earlierMoves.filter((m) => affected.includes(m.transitionId));
  const reverted = revertRefinements(
    objs(flipped.channels).map((c) => ({
      channelIndex: Number(c.channelIndex),
      delaySamples: Number(c.delaySamples),
      isSubwoofer: isSub(Number(c.channelIndex)),
    })),
    moves,
  );
  if (!reverted.ok)
    return done(flipped, {
      applied: false,
      reason: 'revert-out-of-range',
      affectedTransitions: affected,
      revertedMoves: [],
    });
  const delays = new Map(reverted.channels.map((c) => [c.channelIndex, c.delaySamples]));
  const withReverts: Obj = {
    ...flipped,
    channels: objs(flipped.channels).map((c) => {
      const samples = delays.get(Number(c.channelIndex)) ?? Number(c.delaySamples);
      return { ...c, delaySamples: samples, delayMs: (samples * 1000) / 96000 };
    }),
  };
  const refined = affected.length ? ports.refine(withReverts, affected) : withReverts;
  if (!refined) return done(flipped, { applied: false, reason: 'missing-records', affectedTransitions: affected });
  const subs = objs(refined.channels).filter((c) => isSub(Number(c.channelIndex)));
  const referenceMoved =
    subs.length > 0 &&
    objs(refined.channels).some(
      (c) =>
        !isSub(Number(c.channelIndex)) &&
        c.delaySamples !== objs(solution.channels).find((o) => o.channelIndex === c.channelIndex)?.delaySamples,
    );
  let subReattachment: Obj = { reason: subs.length ? 'reference-woofer-unchanged' : 'no-sub-attachment' };
  let final = refined;
  if (subs.length && (subFlipped || referenceMoved)) {
    const fixed = Object.fromEntries(subs.map((c) => [Number(c.channelIndex), c.polarityInverted === true]));
    const attached = ports.reattachSubwoofers(refined, fixed);
    if (attached.ok !== true) {
      return done(flipped, {
        applied: false,
        reason: 'sub-reattach-failed',
        affectedTransitions: affected,
        subReattachment: { reason: 'failed', detail: attached.reason ?? null },
        message: {
          key: 'rtaSuite.guided.polarityCheck.subReattachFailed',
          values: { reason: String(attached.reason ?? '') },
        },
      });
    }
    final = attached;
    subReattachment = { reason: subFlipped ? 'sub-flipped' : 'reference-woofer-moved' };
  }
  return done(final, {
    applied: true,
    reason: subFlipped ? 'sub-flipped' : 'refined',
    affectedTransitions: affected,
    revertedMoves: moves,
    subReattachment,
  });
}
