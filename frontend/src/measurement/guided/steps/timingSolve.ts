/**
 * The guided timing solve: the solve of the recipe's current stage (impulse
 * arrivals, subwoofer attach, or the complete phase and crossover search
 * with its fallback ladder), its trace and throttled progress, the offers it
 * leaves (remeasure, estimate confirmation, fallback approval), and the
 * device check of every proposed delay: a delay the amplifier cannot hold is
 * a stated issue, never a quietly clamped write.
 */
import { i18n, type Translator } from '@/i18n';
import {
  clampScore,
  DEFAULT_MINIMUM_SCORE,
  INSUFFICIENT_QUALITY,
  qualityLabel,
  SCORE_LADDER,
  solutionQualitySummary,
  timingSolveMaxAbsDelayMs,
} from '@/measurement/guided/rules/verification';
import { reasonText as stageReasonText } from '@/measurement/spine/blocks';
import { isSubwooferType, parseSpeakerType } from '@/measurement/spine/catalogue';
import {
  type DeviceTimingGrid,
  delayMsToSamples,
  deviceTimingGrid,
  maxDelayMs,
} from '@/measurement/spine/deviceTiming';
import type { MeasurementRun, RequiredChannel } from '@/measurement/spine/runTypes';
import { formatFixed } from '@/ui';

type Obj = Record<string, unknown>;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const objs = (v: unknown): Obj[] => (Array.isArray(v) ? v.filter(isObj) : []);
const r3 = (v: number) => Math.round(v * 1000) / 1000;

export const TIMING_SOLVE = Object.freeze({
  traceLimit: 140,
  progressIntervalMs: 40,
  frontProgress: [0.02, 0.55] as const,
  subProgress: [0.58, 0.98] as const,
  analysisPointsPerOctave: 48,
  workerOperation: 'solveCompletePhaseCrossoverSystem',
});

export const SEARCH_STAGES: readonly string[] = Object.freeze(['phase', 'find-crossover']);
export const isSearchStage = (stage: string | null | undefined) => !!stage && SEARCH_STAGES.includes(stage);

// ── Trace and progress ────────────────────────────────────────────────────────

export interface TraceEntry {
  id: string;
  percent: number;
  fraction: number;
  stage: string;
  label: string;
  outcome?: string;
  planIndex?: number;
  minimumScore?: number;
  [key: string]: unknown;
}

/** The solve trace: the last 140 entries; an entry like the last (stage, label, plan, score) replaces it. */
export class SolveTrace {
  private entries: TraceEntry[] = [];
  private counter = 0;

  append(entry: Omit<TraceEntry, 'id' | 'percent'> & { percent?: number }): TraceEntry {
    const fraction = Math.min(1, Math.max(0, finite(entry.fraction) ? entry.fraction : 0));
    const next = { ...entry, fraction, percent: Math.round(fraction * 100), id: '' } as TraceEntry;
    const last = this.entries[this.entries.length - 1];
    const same =
      last &&
      last.stage === next.stage &&
      last.label === next.label &&
      last.planIndex === next.planIndex &&
      last.minimumScore === next.minimumScore;
    if (same) {
      next.id = last.id;
      this.entries[this.entries.length - 1] = next;
    } else {
      this.counter += 1;
      next.id = `timing-trace-${this.counter}`;
      this.entries.push(next);
      if (this.entries.length > TIMING_SOLVE.traceLimit)
        this.entries.splice(0, this.entries.length - TIMING_SOLVE.traceLimit);
    }
    return next;
  }

  clear(): void {
    this.entries = [];
  }

  list(): readonly TraceEntry[] {
    return this.entries;
  }
}

export interface SolveProgress {
  percent: number;
  label: string;
}

/** Progress of a solve: 1–99 % while running (100 at the end), at most one update per 40 ms below 0.99. */
export function progressThrottle(now: () => number, show: (p: SolveProgress) => void) {
  let last = -Infinity;
  return (fraction: number, label: string, force = false): boolean => {
    const t = now();
    if (!force && fraction < 0.99 && t - last < TIMING_SOLVE.progressIntervalMs) return false;
    last = t;
    const percent = fraction >= 1 ? 100 : Math.min(99, Math.max(1, Math.round(fraction * 100)));
    show({ percent, label });
    return true;
  };
}

// ── Delay range ───────────────────────────────────────────────────────────────

export interface DelayRangeIssue {
  channelIndex: number;
  label: string;
  delayMs: number;
  maxMs: number;
}

/** Channels of a solution whose delay the amplifier cannot hold (negative, not finite, or beyond its line). */
export function delaysBeyondDevice(solution: Obj, grid: DeviceTimingGrid): DelayRangeIssue[] {
  return objs(solution.channels).flatMap((c) => {
    const ms = c.delayMs;
    if (finite(ms) && delayMsToSamples(ms, grid) !== null) return [];
    return [
      {
        channelIndex: Number(c.channelIndex),
        label: typeof c.label === 'string' && c.label ? c.label : `OUT ${Number(c.channelIndex) + 1}`,
        delayMs: finite(ms) ? r3(ms) : NaN,
        maxMs: r3(maxDelayMs(grid)),
      },
    ];
  });
}

/** The amplifier's timing grid of a run. */
export const runTimingGrid = (run: MeasurementRun): DeviceTimingGrid =>
  deviceTimingGrid(isObj(run.capability.report) ? run.capability.report.deviceTiming : run.draft.deviceTiming);

// ── Covered stages ────────────────────────────────────────────────────────────

/** The recipe stages a previewed solution answers. */
export function coveredStages(
  stage: string | null,
  kind: 'impulse' | 'sub-phase' | 'complete',
  solution: Obj,
): string[] {
  const diag = isObj(solution.diagnostics) ? solution.diagnostics : {};
  const before = Array.isArray(diag.pipelineStages) ? (diag.pipelineStages as string[]) : [];
  const out = new Set(before);
  if (kind === 'impulse') out.add('impulse');
  else {
    out.add('phase');
    if (stage === 'sub-phase' || before.includes('impulse')) {
      out.add('impulse');
      out.add('sub-phase');
    }
  }
  return [...out];
}

const withStages = (solution: Obj, stages: string[]): Obj => ({
  ...solution,
  diagnostics: { ...(isObj(solution.diagnostics) ? solution.diagnostics : {}), pipelineStages: stages },
});

// ── Fallback ladder ───────────────────────────────────────────────────────────

export interface SolveAttempt {
  minimumScore: number;
  mode: 'strict' | 'operator';
  /** Filters held fixed per transition (the workshop's preferred and the operator's locks), or null. */
  locks: Obj | null;
  /** Forced stereo symmetry without guidance freedom. */
  forceSymmetric: boolean;
}

export type LadderOutcome =
  | { kind: 'normal'; solution: Obj; acceptedScore: number }
  | { kind: 'fallback'; solution: Obj; acceptedScore: number; guidedSymmetric: boolean }
  | { kind: 'operator-fallback'; solution: Obj; acceptedScore: 0 }
  | { kind: 'failed'; solution: Obj | null; reason: string };

/**
 * The search at the requested score, then down the quality levels, then an
 * operator candidate at score 0; the first success wins. Operator locks
 * skip the symmetric searches without locks.
 */
export async function solveWithFallbackLadder(args: {
  requestedScore: unknown;
  preferredLocks?: Obj | null;
  operatorLocks?: Obj | null;
  solveAt: (attempt: SolveAttempt) => Promise<Obj>;
}): Promise<LadderOutcome> {
  const s = clampScore(args.requestedScore, DEFAULT_MINIMUM_SCORE);
  const hasOperator = !!args.operatorLocks && Object.keys(args.operatorLocks).length > 0;
  const hasPreferred = !!args.preferredLocks && Object.keys(args.preferredLocks).length > 0;
  const anyLocks = hasOperator || hasPreferred;
  const locks = anyLocks ? { ...(args.preferredLocks ?? {}), ...(args.operatorLocks ?? {}) } : null;
  let last: Obj | null = null;
  let reason: string | null = null;
  const attempt = async (a: SolveAttempt) => {
    const solution = await args.solveAt(a);
    last = solution;
    if (solution.ok !== true && typeof solution.reason === 'string' && solution.reason) reason = solution.reason;
    return solution.ok === true ? solution : null;
  };
  const below = SCORE_LADDER.map((l) => l.score).filter((score) => score < s);
  if (anyLocks) {
    const hit = await attempt({ minimumScore: s, mode: 'operator', locks, forceSymmetric: false });
    if (hit) return { kind: 'normal', solution: hit, acceptedScore: s };
  }
  if (!hasOperator) {
    const hit = await attempt({
      minimumScore: s,
      mode: anyLocks ? 'operator' : 'strict',
      locks: null,
      forceSymmetric: true,
    });
    if (hit)
      return hasPreferred
        ? { kind: 'fallback', solution: hit, acceptedScore: s, guidedSymmetric: true }
        : { kind: 'normal', solution: hit, acceptedScore: s };
  }
  if (anyLocks) {
    for (const score of below) {
      const hit = await attempt({ minimumScore: score, mode: 'operator', locks, forceSymmetric: false });
      if (hit) return { kind: 'fallback', solution: hit, acceptedScore: score, guidedSymmetric: false };
    }
  }
  if (!hasOperator) {
    for (const score of below) {
      const hit = await attempt({
        minimumScore: score,
        mode: anyLocks ? 'operator' : 'strict',
        locks: null,
        forceSymmetric: true,
      });
      if (hit) return { kind: 'fallback', solution: hit, acceptedScore: score, guidedSymmetric: true };
    }
  }
  const candidate = await attempt({
    minimumScore: 0,
    mode: 'operator',
    locks: anyLocks ? locks : null,
    forceSymmetric: !anyLocks,
  });
  if (candidate) return { kind: 'operator-fallback', solution: candidate, acceptedScore: 0 };
  return { kind: 'failed', solution: last, reason: reason ?? INSUFFICIENT_QUALITY };
}

// ── The solve ─────────────────────────────────────────────────────────────────

/** The solvers the guided timing solve calls (the tuning layer's impulse and sub solvers, the worker search). */
export interface TimingSolvers {
  /** Impulse-primary timing from the direct impulse peaks. */
  solveImpulse(input: Obj): Obj | Promise<Obj>;
  /** Subwoofer delay and polarity against the current solution. */
  attachSubwoofers(input: Obj): Obj | Promise<Obj>;
  /**
   * The complete phase and crossover search (the worker operation), reporting
   * fractions 0–1 with the solver's text key and, for a step of its search,
   * the step (its kind, outcome and filter plan).
   */
  solveComplete(input: Obj, onProgress: (fraction: number, label?: string, step?: SolverStep) => void): Promise<Obj>;
}

/** A step of the solver's search as it reports it with its progress. */
export interface SolverStep {
  stage?: string;
  outcome?: string;
  planIndex?: number;
  planTotal?: number;
  [key: string]: unknown;
}

export interface TimingSolveContext {
  run(): MeasurementRun;
  /** The recipe's current stage. */
  stage(): string | null;
  send(type: string, payload: Obj): void;
  /** The timing record of a required channel, or null. */
  timingRecord(channel: RequiredChannel): Obj | null;
  /** The robust record sets of the other listening positions, by position id. */
  positionRecordSets?(): { positionId: string; records: Obj[] }[];
  speakers(): Obj[];
  transitions(): Obj[];
  /** Workshop guidance of the transitions. */
  guidance(transitions: readonly Obj[]): Obj;
  /** Filters the workshop prefers to keep, and those the operator locked, per transition. */
  preferredLocks?(): Obj | null;
  operatorLocks?(): Obj | null;
  /** Free phase-EQ slots per output (device bands minus the frozen EQ's). */
  availablePhaseEqSlots(): Record<number, number>;
  /** Subwoofer delay prior (ms) from the handoff frequency. */
  subDelayPriorMs?(): number | null;
  /** The solution combined with the frozen EQ (throws when a channel has none). */
  combineWithFrozenEq(solution: Obj): Obj;
  /** Channels already remeasured in this generation. */
  remeasuredChannelIds(): readonly string[];
  /** Stores an impulse-peak override on the workspace record. */
  setImpulsePeakOverride?(recordId: string, override: Obj | null): void;
  /** Whether the run was imported from an archive (read-only). */
  isImported?(): boolean;
  /** Runs the timing captures of these channels again. */
  runTimingCaptures?(channelIds: readonly string[]): Promise<void>;
  solvers: TimingSolvers;
  now(): number;
  /** Lets the view draw between progress updates. */
  yieldToView?(): Promise<void>;
  log?(message: string, detail: unknown): void;
  translator?: Translator;
}

export interface FallbackProposal {
  runId: string;
  generation: number;
  qualityGate: Obj;
  operatorConfirmationRequired: boolean;
  strictReason: string | null;
  group: string | null;
  solution: Obj;
}

export interface EstimateProposal {
  runId: string;
  generation: number;
  solution: Obj;
  estimates: { channelIndex: number; label: string; confidence: 'high' | 'low'; delayMs: number }[];
}

export interface RemeasureOffer {
  runId: string;
  generation: number;
  channelIds: string[];
  channelIndexes: number[];
  labels: string[];
}

export interface TimingSolveState {
  busy: boolean;
  progress: SolveProgress | null;
  trace: readonly TraceEntry[];
  error: { key: string; values?: Obj; text: string } | null;
  fallback: FallbackProposal | null;
  estimate: EstimateProposal | null;
  remeasure: RemeasureOffer | null;
  failedSolution: Obj | null;
}

const isTweeterType = (type: unknown) => /tweet|hoch/i.test(parseSpeakerType(type).base);

/** The guided timing solve of one flow. */
export function createTimingSolve(ctx: TimingSolveContext) {
  const t = ctx.translator ?? i18n;
  /** Why a delay could not be estimated, in the translator's language. */
  const estimateReason = (code: string) => stageReasonText('rtaSuite.guided.timing.estimateReason', code, t);
  const trace = new SolveTrace();
  const listeners = new Set<() => void>();
  const state: TimingSolveState = {
    busy: false,
    progress: null,
    trace: [],
    error: null,
    fallback: null,
    estimate: null,
    remeasure: null,
    failedSolution: null,
  };
  const notify = () => {
    state.trace = trace.list().slice();
    listeners.forEach((l) => l());
  };
  const showProgress = progressThrottle(ctx.now, (p) => {
    state.progress = p;
    notify();
  });
  const setError = (key: string, values?: Obj) => {
    state.error = { key, values, text: t.t(key, values ?? {}) };
    notify();
  };
  const appendTrace = (entry: Omit<TraceEntry, 'id' | 'percent'>) => {
    trace.append(entry);
    notify();
  };

  const snapshot = () => {
    const run = ctx.run();
    return { runId: run.runId, generation: run.generation, phase: run.phase };
  };
  const still = (s: ReturnType<typeof snapshot>) => {
    const run = ctx.run();
    return run.runId === s.runId && run.generation === s.generation && run.phase === s.phase;
  };

  const labelOf = (channelIndex: number) => {
    const sp = ctx.speakers().find((s) => s.channelIndex === channelIndex);
    return (typeof sp?.label === 'string' && sp.label) || `OUT ${channelIndex + 1}`;
  };

  /** Refuses a solution whose delays the amplifier cannot hold, with a text naming them. */
  const deviceDelayIssue = (solution: Obj): boolean => {
    const issues = delaysBeyondDevice(solution, runTimingGrid(ctx.run()));
    if (!issues.length) return false;
    const channels = issues
      .map((i) =>
        t.t('app.rtaSuite.guided.error.delayChannel', {
          channel: i.label,
          delay: finite(i.delayMs) ? formatFixed(i.delayMs, 2, t.language) : '?',
        }),
      )
      .join(', ');
    const max = formatFixed(issues[0].maxMs, 2, t.language);
    appendTrace({
      fraction: 1,
      stage: 'failed',
      label: 'app.rtaSuite.guided.error.timingDelayBeyondDevice',
      outcome: 'delay-out-of-range',
      channels,
      max,
    });
    setError('app.rtaSuite.guided.error.timingDelayBeyondDevice', { channels, max });
    state.failedSolution = solution;
    return true;
  };

  const preview = (
    solution: Obj,
    kind: 'impulse' | 'sub-phase' | 'complete',
    stage: string | null,
    extra: Obj = {},
  ) => {
    if (deviceDelayIssue(solution)) return false;
    const combined = ctx.combineWithFrozenEq(withStages(solution, coveredStages(stage, kind, solution)));
    ctx.send('timing-solution-previewed', { solution: combined, ...extra });
    return true;
  };

  const requiredRecords = (): Obj[] | null => {
    const run = ctx.run();
    const records: Obj[] = [];
    for (const channel of run.requiredChannels) {
      const record = ctx.timingRecord(channel);
      if (!record) return null;
      records.push(record);
    }
    return records;
  };

  async function solveSubPhase(records: Obj[], stage: string, s: ReturnType<typeof snapshot>) {
    const run = ctx.run();
    const result = await ctx.solvers.attachSubwoofers({
      baseSolution: run.timing.solution,
      records,
      speakers: ctx.speakers(),
      transitions: ctx.transitions(),
      runId: run.runId,
      eqGeneration: run.generation,
    });
    if (!still(s)) return;
    if (result.ok !== true) {
      const reason = String(result.reason ?? 'unknown');
      const reasonShown = stageReasonText('rtaSuite.guided.subPhase.reason', reason, t);
      appendTrace({
        fraction: 1,
        stage: 'failed',
        label: 'rtaSuite.guided.solve.subTtReason',
        reason: reasonShown,
        outcome: reason,
      });
      if (reason === 'missing-impulse-solution') setError('rtaSuite.guided.error.subNeedsImpulseFirst');
      else setError('rtaSuite.guided.error.subTtFailed', { reason: reasonShown });
      return;
    }
    appendTrace({ fraction: 1, stage: 'complete', label: 'rtaSuite.guided.solve.subOnlyNote', outcome: 'accepted' });
    preview(result, 'sub-phase', stage);
  }

  async function solveImpulse(records: Obj[], stage: string, s: ReturnType<typeof snapshot>) {
    const run = ctx.run();
    const transitions = ctx.transitions();
    const input = {
      records,
      speakers: ctx.speakers(),
      requiredChannels: run.requiredChannels,
      transitions,
      guidance: ctx.guidance(transitions),
      crossover: isObj(run.draft.crossover) ? run.draft.crossover : null,
      runId: run.runId,
      eqGeneration: run.generation,
    };
    let result = await ctx.solvers.solveImpulse({ ...input, unreliableChannels: 'stop' });
    if (!still(s)) return;
    const diag = () => (isObj(result.diagnostics) ? result.diagnostics : {});
    if (result.ok !== true && result.reason === 'unreliable-impulse-channels') {
      const unreliable = objs(diag().unreliableChannels).map((u) => Number(u.channelIndex));
      const byIndex = new Map(run.requiredChannels.map((c) => [channelIndexOf(c), c]));
      const ids = unreliable.map((i) => byIndex.get(i)?.id ?? `out-${i + 1}`);
      const labels = unreliable.map(labelOf);
      const done = new Set(ctx.remeasuredChannelIds());
      if (!ids.every((id) => done.has(id))) {
        setError('rtaSuite.guided.error.unreliableImpulseChannels', { channels: labels.join(', ') });
        state.remeasure = {
          runId: run.runId,
          generation: run.generation,
          channelIds: ids,
          channelIndexes: unreliable,
          labels,
        };
        notify();
        return;
      }
      appendTrace({
        fraction: 0.5,
        stage: 'impulse-estimate',
        label: 'rtaSuite.guided.error.unreliableImpulseAfterRemeasure',
        channels: labels.join(', '),
      });
      result = await ctx.solvers.solveImpulse({ ...input, unreliableChannels: 'estimate-from-handoff-phase' });
      if (!still(s)) return;
    }
    if (result.ok !== true && result.reason === 'delay-out-of-range') {
      const issues = objs(diag().issues);
      const channels = issues
        .map((i) =>
          t.t('app.rtaSuite.guided.error.delayChannel', {
            channel: labelOf(Number(i.channelIndex)),
            delay: finite(i.requiredMs) ? formatFixed(i.requiredMs, 2, t.language) : '?',
          }),
        )
        .join(', ');
      const maxMs = finite(issues[0]?.maxMs) ? (issues[0].maxMs as number) : maxDelayMs(runTimingGrid(run));
      const max = formatFixed(maxMs, 2, t.language);
      appendTrace({
        fraction: 1,
        stage: 'failed',
        label: 'app.rtaSuite.guided.error.timingDelayBeyondDevice',
        outcome: 'delay-out-of-range',
        channels,
        max,
      });
      setError('app.rtaSuite.guided.error.timingDelayBeyondDevice', { channels, max });
      state.failedSolution = result;
      return;
    }
    const peaks = isObj(diag().directPeaks) ? (diag().directPeaks as Obj) : null;
    const channels = objs(result.channels);
    const reliable = finite(peaks?.reliable)
      ? peaks.reliable
      : channels.filter((c) => !isSubwooferType(c.speakerType) && c.directPeakReliable === true).length;
    const total = finite(peaks?.total) ? peaks.total : channels.filter((c) => !isSubwooferType(c.speakerType)).length;
    showProgress(0.9, 'rtaSuite.guided.solve.directPeaksReady', true);
    appendTrace({
      fraction: 0.9,
      stage: 'impulse-preview',
      label: 'rtaSuite.guided.solve.directPeaksTrace',
      reliable,
      total,
    });
    const estimated = objs(diag().estimatedChannels);
    if (result.ok !== true) {
      const failed = objs(diag().unreliableChannels).filter((u) => typeof u.estimateFailure === 'string');
      const list = failed.length ? failed : objs(diag().unreliableChannels);
      for (const u of list) {
        appendTrace({
          fraction: 1,
          stage: 'failed',
          label: 'rtaSuite.guided.timing.estimateFailed',
          channel: labelOf(Number(u.channelIndex)),
          reason: estimateReason(String(u.estimateFailure ?? result.reason ?? 'unknown')),
          outcome: String(result.reason ?? 'failed'),
        });
      }
      const first = list[0];
      setError('rtaSuite.guided.timing.estimateFailed', {
        channel: first ? labelOf(Number(first.channelIndex)) : '',
        reason: estimateReason(String(first?.estimateFailure ?? result.reason ?? 'unknown')),
      });
      state.failedSolution = result;
      return;
    }
    const transitionsOfChannel = (ch: number) =>
      transitions.filter((tr) => tr.lowChannelIndex === ch || tr.highChannelIndex === ch);
    const typeOfChannel = (ch: number) => ctx.speakers().find((sp) => sp.channelIndex === ch)?.speakerType;
    for (const e of estimated) {
      const ch = Number(e.channelIndex);
      const handsToTweeter = transitionsOfChannel(ch).some((tr) =>
        isTweeterType(typeOfChannel(Number(tr.lowChannelIndex === ch ? tr.highChannelIndex : tr.lowChannelIndex))),
      );
      if (isTweeterType(typeOfChannel(ch)) || handsToTweeter) {
        appendTrace({
          fraction: 1,
          stage: 'failed',
          label: 'rtaSuite.guided.timing.estimateFailed',
          channel: labelOf(ch),
          reason: estimateReason('tweeter-handoff'),
          outcome: 'tweeter-handoff',
        });
        setError('rtaSuite.guided.timing.estimateFailed', {
          channel: labelOf(ch),
          reason: estimateReason('tweeter-handoff'),
        });
        state.failedSolution = result;
        return;
      }
    }
    const needsConfirmation =
      diag().estimateNeedsConfirmation === true || estimated.some((e) => e.confidence !== 'high');
    if (estimated.length && needsConfirmation) {
      const estimates = estimated.map((e) => {
        const ch = Number(e.channelIndex);
        const c = channels.find((x) => x.channelIndex === ch);
        return {
          channelIndex: ch,
          label: labelOf(ch),
          confidence: (e.confidence === 'high' ? 'high' : 'low') as 'high' | 'low',
          delayMs: finite(c?.delayMs) ? c.delayMs : Number(e.delayMs),
        };
      });
      for (const e of estimates) {
        appendTrace({
          fraction: 1,
          stage: 'impulse-estimate',
          label: 'rtaSuite.guided.timing.estimatedDelay',
          channel: e.label,
          confidence: t.t(`rtaSuite.guided.timing.estimateConfidence.${e.confidence}`),
          outcome: 'confirmation-required',
        });
      }
      state.estimate = { runId: run.runId, generation: run.generation, solution: result, estimates };
      notify();
      return;
    }
    preview(result, 'impulse', stage);
  }

  async function solveComplete(records: Obj[], stage: string, s: ReturnType<typeof snapshot>) {
    const run = ctx.run();
    const draft = run.draft;
    const crossover = isObj(draft.crossover) ? draft.crossover : {};
    const workshop = isObj(draft.workshop) ? draft.workshop : {};
    const transitions = ctx.transitions();
    const guidance = ctx.guidance(transitions);
    const positions = ctx.positionRecordSets?.() ?? [];
    const speakers = ctx.speakers();
    const isSubChannel = (ch: unknown) => isSubwooferType(speakers.find((sp) => sp.channelIndex === ch)?.speakerType);
    const base = {
      records,
      speakers,
      crossover,
      guidance,
      verificationCompatible: true,
      stereoSymmetric: crossover.stereoSymmetric !== false,
      maximizeSolutionQuality: true,
      includeExplanation: true,
      analysisPointsPerOctave: TIMING_SOLVE.analysisPointsPerOctave,
      maxAbsDelayMs: timingSolveMaxAbsDelayMs(crossover.maxAbsDelayMs),
      frontWaitsForSub: true,
      subDelayPriorMs: ctx.subDelayPriorMs?.() ?? null,
      robustRecordSets: positions.slice(1),
      referencePositionId: positions[0]?.positionId ?? null,
      requireGlobalArrivalTiming: true,
      availablePhaseEqSlotsByChannel: ctx.availablePhaseEqSlots(),
      runId: run.runId,
      eqGeneration: run.generation,
    };
    const grouped = (list: readonly Obj[], score: number) =>
      list.map((tr) => ({ ...tr, group: `low-${String(tr.lowChannelIndex)}`, minimumScore: score }));
    const subs = speakers.filter((sp) => isSubwooferType(sp.speakerType));
    const others = speakers.filter((sp) => !isSubwooferType(sp.speakerType));
    const subLast = workshop.subTimingLast !== false && subs.length > 0 && others.length > 0;
    const modeKey = (a: SolveAttempt) =>
      a.mode === 'strict' ? 'rtaSuite.guided.solve.modeStrict' : 'rtaSuite.guided.solve.modeOperator';

    const call = async (
      a: SolveAttempt,
      input: Obj,
      range: readonly [number, number],
      label: string,
      prefix?: string,
    ) => {
      appendTrace({
        fraction: range[0],
        stage: 'solve-at-score',
        label: 'rtaSuite.guided.solve.qualityGate',
        prefix: t.t(prefix ?? 'rtaSuite.guided.solve.wholeSystemPrefix'),
        score: a.minimumScore,
        mode: t.t(modeKey(a)),
        minimumScore: a.minimumScore,
      });
      const out = await ctx.solvers.solveComplete(
        {
          ...input,
          minimumScore: a.minimumScore,
          strict: a.mode === 'strict',
          forceStereoSymmetric: a.forceSymmetric,
          stereoSymmetric: a.forceSymmetric ? true : input.stereoSymmetric,
          guidance: a.forceSymmetric ? null : input.guidance,
          lockedFiltersByTransition: {
            ...(isObj(input.lockedFiltersByTransition) ? input.lockedFiltersByTransition : {}),
            ...(a.locks ?? {}),
          },
        },
        (fraction, stepLabel, step) => {
          const at = range[0] + (range[1] - range[0]) * Math.min(1, Math.max(0, fraction));
          showProgress(at, label);
          // a step of the search joins the trace under the gate it was searched at
          if (typeof step?.stage === 'string' && step.stage)
            appendTrace({
              ...step,
              fraction: at,
              stage: step.stage,
              label: stepLabel || label,
              minimumScore: a.minimumScore,
            });
        },
      );
      await ctx.yieldToView?.();
      return out;
    };

    const solveAt = async (a: SolveAttempt): Promise<Obj> => {
      if (!subLast) {
        return call(
          a,
          { ...base, transitions: grouped(transitions, a.minimumScore) },
          [0, 1],
          'rtaSuite.guided.solve.preparingCrossover',
        );
      }
      const frontTransitions = transitions.filter(
        (tr) => !isSubChannel(tr.lowChannelIndex) && !isSubChannel(tr.highChannelIndex),
      );
      const front = await call(
        a,
        {
          ...base,
          records: records.filter((r) => !isSubChannel(r.channelIndex)),
          speakers: others,
          transitions: grouped(frontTransitions, a.minimumScore),
        },
        TIMING_SOLVE.frontProgress,
        'rtaSuite.guided.solve.frontCrossover',
      );
      if (front.ok !== true) return front;
      const locked: Obj = {};
      for (const tr of objs(front.transitions)) {
        const id = String(tr.transitionId ?? `${String(tr.lowChannelIndex)}:${String(tr.highChannelIndex)}`);
        const low = objs(front.channels).find((c) => c.channelIndex === tr.lowChannelIndex);
        const high = objs(front.channels).find((c) => c.channelIndex === tr.highChannelIndex);
        locked[id] = { lpf: low?.lpf ?? null, hpf: high?.hpf ?? null };
      }
      const all = await call(
        a,
        { ...base, transitions: grouped(transitions, a.minimumScore), lockedFiltersByTransition: locked },
        TIMING_SOLVE.subProgress,
        'rtaSuite.guided.solve.subAttaching',
      );
      if (all.ok !== true) {
        return {
          ...all,
          frontSolvedBeforeFailure: true,
          explanation: all.explanation ?? front.explanation ?? null,
        };
      }
      return all;
    };

    const requestedScore = clampScore(crossover.minimumScore, DEFAULT_MINIMUM_SCORE);
    const outcome = await solveWithFallbackLadder({
      requestedScore,
      preferredLocks: ctx.preferredLocks?.() ?? null,
      operatorLocks: ctx.operatorLocks?.() ?? null,
      solveAt,
    });
    if (!still(s)) return;
    if (outcome.kind === 'failed') {
      const reason = outcome.reason;
      appendTrace({
        fraction: 1,
        stage: 'failed',
        label: 'rtaSuite.guided.solve.noSafeSolution',
        reason: reason || t.t('rtaSuite.guided.solve.noCandidate'),
        outcome: reason,
      });
      ctx.log?.('[MeasurementFlow] timing solve did not return an applicable solution:', outcome.solution ?? reason);
      state.failedSolution = outcome.solution;
      setError('rtaSuite.guided.solve.noSafeSolution', { reason: reasonText(reason, t) });
      return;
    }
    if (outcome.kind === 'normal') {
      showProgress(1, 'rtaSuite.guided.solve.crossoverDone', true);
      appendTrace({
        fraction: 1,
        stage: 'complete',
        label: 'rtaSuite.guided.solve.fullChainDone',
        outcome: 'accepted',
      });
      preview(outcome.solution, 'complete', stage);
      return;
    }
    const summary = solutionQualitySummary(outcome.solution);
    const operator = outcome.kind === 'operator-fallback';
    const qualityGate: Obj = {
      requestedMinimumScore: requestedScore,
      requestedLabel: qualityLabel(requestedScore, t),
      acceptedMinimumScore: outcome.acceptedScore,
      acceptedLabel: operator ? t.t('rtaSuite.guided.quality.belowBaseline') : qualityLabel(outcome.acceptedScore, t),
      ...summary,
      ...(outcome.kind === 'fallback' && outcome.guidedSymmetric ? { guidedSymmetricSearch: true } : {}),
    };
    if (operator)
      appendTrace({
        fraction: 1,
        stage: 'complete',
        label: 'rtaSuite.guided.solve.operatorCandidateFound',
        pct: summary.qualityPercent,
        outcome: 'confirmation-required',
      });
    else
      appendTrace({
        fraction: 1,
        stage: 'complete',
        label: 'rtaSuite.guided.solve.fallbackCandidateFound',
        score: outcome.acceptedScore,
        outcome: 'confirmation-required',
      });
    if (deviceDelayIssue(outcome.solution)) return;
    const diagnostics = isObj(outcome.solution.diagnostics) ? outcome.solution.diagnostics : {};
    const solution: Obj = {
      ...outcome.solution,
      diagnostics: {
        ...diagnostics,
        qualityGate,
        ...(operator
          ? {
              timingQualityOverride: {
                verificationRequired: true,
                requestedMinimumScore: requestedScore,
                acceptedMinimumScore: 0,
                qualityPercent: summary.qualityPercent,
                weakestTransitionId: summary.weakestTransitionId,
              },
            }
          : {}),
      },
    };
    state.fallback = {
      runId: run.runId,
      generation: run.generation,
      qualityGate,
      operatorConfirmationRequired: operator,
      strictReason: INSUFFICIENT_QUALITY,
      group: null,
      solution,
    };
    showProgress(1, 'rtaSuite.guided.solve.crossoverDone', true);
  }

  /** Runs the solve of the current stage; nothing at "write-timing" or while a solve runs. */
  async function solveTiming(): Promise<void> {
    const stage = ctx.stage();
    if (state.busy || stage === 'write-timing') return;
    state.busy = true;
    trace.clear();
    state.error = null;
    state.fallback = null;
    state.estimate = null;
    state.remeasure = null;
    state.failedSolution = null;
    notify();
    const s = snapshot();
    try {
      if (stage === 'sub-phase') {
        showProgress(0.01, 'rtaSuite.guided.solve.subAttaching', true);
        appendTrace({ fraction: 0.01, stage: 'sub-phase-preview', label: 'rtaSuite.guided.solve.subStaysReference' });
      } else if (isSearchStage(stage)) {
        showProgress(0.01, 'rtaSuite.guided.solve.preparingCrossover', true);
        appendTrace({ fraction: 0.01, stage: 'initial-candidates', label: 'rtaSuite.guided.solve.bindingConstraints' });
      } else {
        showProgress(0.01, 'rtaSuite.guided.solve.readingImpulsePeaks', true);
        appendTrace({ fraction: 0.01, stage: 'impulse-preview', label: 'rtaSuite.guided.solve.impulsePreviewNote' });
      }
      const records = requiredRecords();
      if (!records) {
        setError('rtaSuite.guided.error.timingIncomplete');
        return;
      }
      if (stage === 'sub-phase') await solveSubPhase(records, stage, s);
      else if (isSearchStage(stage)) await solveComplete(records, stage as string, s);
      else await solveImpulse(records, stage ?? 'impulse', s);
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      appendTrace({ fraction: 1, stage: 'failed', label: message, outcome: 'exception' });
      state.error = {
        key: 'app.rtaSuite.guided.error.timingSolveException',
        values: { message },
        text: t.t('app.rtaSuite.guided.error.timingSolveException', { message }),
      };
    } finally {
      state.busy = false;
      state.progress = null;
      notify();
    }
  }

  /** Previews the fallback proposal's solution (the operator approved it). */
  function acceptTimingFallback(): boolean {
    const run = ctx.run();
    const f = state.fallback;
    if (!f || run.phase !== 'timing-ready' || f.runId !== run.runId || f.generation !== run.generation) return false;
    if (!preview(f.solution, 'complete', ctx.stage())) return false;
    state.fallback = null;
    notify();
    return true;
  }

  /** Previews the estimate proposal's solution with the operator's confirmation. */
  function confirmTimingEstimate(): boolean {
    const run = ctx.run();
    const e = state.estimate;
    if (!e || e.runId !== run.runId || e.generation !== run.generation) return false;
    const diag = isObj(e.solution.diagnostics) ? e.solution.diagnostics : {};
    const confirmed = {
      ...e.solution,
      diagnostics: {
        ...diag,
        estimateConfirmation: {
          channelIndexes: e.estimates.map((x) => x.channelIndex),
          confirmedAt: new Date(ctx.now()).toISOString(),
        },
      },
    };
    if (!preview(confirmed, 'impulse', ctx.stage())) return false;
    state.estimate = null;
    notify();
    return true;
  }

  /**
   * Remeasures the channels of the remeasure offer: the run asks for them,
   * the captures run again and, back in timing-ready, the solve runs again.
   */
  async function remeasureOfferedChannels(): Promise<void> {
    const offer = state.remeasure;
    const run = ctx.run();
    if (!offer || offer.runId !== run.runId || offer.generation !== run.generation || !ctx.runTimingCaptures) return;
    state.remeasure = null;
    notify();
    ctx.send('timing-channels-remeasure-requested', { channelIds: offer.channelIds });
    await ctx.runTimingCaptures(offer.channelIds);
    const after = ctx.run();
    if (after.runId === run.runId && after.generation === run.generation && after.phase === 'timing-ready') {
      await solveTiming();
    }
  }

  /**
   * The operator's impulse peak for a timing record (null clears it). A
   * finished run is first brought back for a new solve.
   */
  function updateTimingImpulsePeak(item: { recordId: string }, peakSample: number | null): boolean {
    let run = ctx.run();
    if (ctx.isImported?.()) return false;
    if (!['timing-ready', 'timing-preview', 'complete'].includes(run.phase)) return false;
    if (run.phase === 'complete') {
      const crossover = isObj(run.draft.crossover) ? run.draft.crossover : {};
      ctx.send('crossover-configuration-changed', {
        ...(run.crossover.candidate ?? {}),
        configurationId: `manual-impulse-${run.sequence + 1}`,
        timingStrategy: crossover.timingStrategy === 'phase-primary' ? 'phase-primary' : 'impulse-primary',
      });
      run = ctx.run();
    }
    const override = peakSample === null ? null : { version: 1, source: 'operator', peakSample };
    ctx.send('timing-peak-override-updated', { recordId: item.recordId, impulsePeakOverride: override });
    ctx.setImpulsePeakOverride?.(item.recordId, override);
    trace.clear();
    state.error = null;
    state.fallback = null;
    state.estimate = null;
    state.remeasure = null;
    notify();
    return true;
  }

  /** Drops offers of another run, generation or phase. */
  function syncRun(): void {
    const run = ctx.run();
    let changed = false;
    for (const key of ['fallback', 'estimate', 'remeasure'] as const) {
      const offer = state[key];
      if (offer && (offer.runId !== run.runId || offer.generation !== run.generation)) {
        state[key] = null;
        changed = true;
      }
    }
    if (state.fallback && run.phase !== 'timing-ready') {
      state.fallback = null;
      changed = true;
    }
    if (changed) notify();
  }

  return {
    solveTiming,
    remeasureOfferedChannels,
    updateTimingImpulsePeak,
    acceptTimingFallback,
    confirmTimingEstimate,
    syncRun,
    appendTimingSolveTrace: appendTrace,
    timingRemeasureOffer: () => state.remeasure,
    timingEstimateProposal: () => state.estimate,
    state: (): Readonly<TimingSolveState> => state,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export type TimingSolve = ReturnType<typeof createTimingSolve>;

function channelIndexOf(channel: RequiredChannel): number {
  const m = /^out-(\d+)$/.exec(channel.id);
  if (m) return Number(m[1]) - 1;
  return channel.channelIndexes?.[0] ?? -1;
}

function reasonText(reason: string, t: Translator): string {
  const key = `rtaSuite.guided.phaseFail.${reason}`;
  return t.exists(key) ? t.t(key) : reason;
}
