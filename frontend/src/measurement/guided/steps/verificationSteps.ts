/**
 * Decisions of the closing steps: the polarity handoffs of a timing
 * solution, the revert of earlier delay refinements after a polarity flip,
 * what a rejected verification capture leads to, and whether the operator
 * may skip the final check.
 */
import { isSubwooferType } from '@/measurement/spine/catalogue';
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
