/**
 * Rules of the final verification: quality labels and the correction
 * bootstrap of a solve, the repeatability of two failed sets, the transport
 * continuity between two sets, the search for all-pass bands that harm the
 * result, the verification evidence, the newest complete set, the failure
 * message and whether a refined solution changes anything. All stateless.
 */
import { allpassBiquad, biquadResponse } from '@/dsp';
import { i18n, type Translator } from '@/i18n';
import { formatFixed } from '@/ui';
import { type BandLike, eqMatchesTarget } from './deviceMatch';

type Obj = Record<string, unknown>;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const objs = (v: unknown): Obj[] => (Array.isArray(v) ? v.filter(isObj) : []);
const nums = (v: unknown): number[] =>
  Array.isArray(v) || ArrayBuffer.isView(v) ? Array.from(v as ArrayLike<number>, Number) : [];
const path = (o: unknown, ...keys: string[]): unknown =>
  keys.reduce<unknown>((v, k) => (isObj(v) ? v[k] : undefined), o);

// ── Quality levels ────────────────────────────────────────────────────────────

/** The quality levels of the crossover search, strictest first, with their text keys. */
export const SCORE_LADDER: readonly { score: number; key: string }[] = Object.freeze([
  { score: 85, key: 'rtaSuite.guided.xo.qVeryStrict' },
  { score: 75, key: 'rtaSuite.guided.xo.qStrict' },
  { score: 65, key: 'rtaSuite.guided.xo.qBalanced' },
  { score: 55, key: 'rtaSuite.guided.xo.qFlexible' },
  { score: 45, key: 'rtaSuite.guided.xo.qBaseline' },
]);
export const DEFAULT_MINIMUM_SCORE = 65;
export const BELOW_BASELINE_KEY = 'rtaSuite.guided.quality.belowBaseline';

/** A score clamped to 0..100; a value that is not a finite number takes the fallback. */
export function clampScore(value: unknown, fallback = DEFAULT_MINIMUM_SCORE): number {
  return finite(value) ? Math.min(100, Math.max(0, value)) : fallback;
}

/** The text of a quality level, or "<score> % threshold" for a score between levels. */
export function qualityLabel(score: unknown, translator: Translator = i18n): string {
  const s = clampScore(score);
  const level = SCORE_LADDER.find((l) => l.score === s);
  return level ? translator.t(level.key) : translator.t('rtaSuite.guided.quality.threshold', { score: Math.round(s) });
}

export const VERIFICATION_RULES = Object.freeze({
  strictFailuresBeforeExhausted: 3,
  repeatableFromFailures: 2,
  refinementRounds: 3,
  manualCorrectionRounds: 4,
  capturePasses: 12,
  maximumDriftSamples: 96,
  minimumMaxAbsDelayMs: 18,
  minimumPhasePoints: 24,
  maximumResidualDeg: 45,
  maxAllpassCandidates: 8,
});

/** The maximum absolute delay handed to every timing solve: never below 18 ms. */
export function timingSolveMaxAbsDelayMs(draftMaxAbsDelayMs: unknown): number {
  return Math.max(VERIFICATION_RULES.minimumMaxAbsDelayMs, finite(draftMaxAbsDelayMs) ? draftMaxAbsDelayMs : 0);
}

export interface QualitySummary {
  qualityPercent: number;
  averagePercent: number;
  weakestTransitionId: string | null;
}

/** Lowest and mean transition score of a solution and the weakest transition. */
export function solutionQualitySummary(solution: unknown): QualitySummary {
  const scored = objs(path(solution, 'transitions')).flatMap((t) => {
    const v = path(t, 'score', 'value');
    return finite(v) ? [{ id: t.transitionId ?? t.id, value: clampScore(v) }] : [];
  });
  if (!scored.length) return { qualityPercent: 0, averagePercent: 0, weakestTransitionId: null };
  const weakest = scored.reduce((a, b) => (b.value < a.value ? b : a));
  return {
    qualityPercent: Math.round(weakest.value),
    averagePercent: Math.round(scored.reduce((s, t) => s + t.value, 0) / scored.length),
    weakestTransitionId:
      typeof weakest.id === 'string' ? weakest.id : weakest.id === undefined ? null : String(weakest.id),
  };
}

export interface QualityGateRecord extends QualitySummary {
  requestedMinimumScore: number;
  requestedLabel: string;
  acceptedMinimumScore: number;
  acceptedLabel: string;
}

export type SolveAtScore = (score: number, strict: boolean) => Obj | Promise<Obj>;

export interface BootstrapResult {
  solution: Obj;
  qualityGate: QualityGateRecord | null;
  correctionBootstrap: boolean;
}

export const INSUFFICIENT_QUALITY = 'insufficient-summation-quality';

/**
 * A strict solve at the requested score; when the summation quality is too
 * low, the lower quality levels; when still nothing, an operator-mode solve
 * at score 0 (with best effort on).
 */
export async function solveWithCorrectionBootstrap(args: {
  requestedMinimumScore: unknown;
  solveAtScore: SolveAtScore;
  bestEffortEnabled?: boolean;
  translator?: Translator;
}): Promise<BootstrapResult> {
  const r = clampScore(args.requestedMinimumScore);
  const bestEffort = args.bestEffortEnabled !== false;
  const t = args.translator ?? i18n;
  let s = await args.solveAtScore(r, true);
  let qualityGate: QualityGateRecord | null = null;
  if (s.ok !== true && s.reason === INSUFFICIENT_QUALITY && bestEffort) {
    for (const level of SCORE_LADDER.filter((l) => l.score < r)) {
      const next = await args.solveAtScore(level.score, true);
      if (next.ok === true) {
        s = next;
        qualityGate = {
          requestedMinimumScore: r,
          requestedLabel: qualityLabel(r, t),
          acceptedMinimumScore: level.score,
          acceptedLabel: qualityLabel(level.score, t),
          ...solutionQualitySummary(next),
        };
        break;
      }
    }
  }
  if (s.ok !== true && bestEffort) {
    const c = await args.solveAtScore(0, false);
    if (c.ok === true) return { solution: c, qualityGate, correctionBootstrap: true };
  }
  return { solution: s, qualityGate, correctionBootstrap: false };
}

/** The bootstrap with the current filters locked, else with the filters free. */
export async function solveLockedThenStructural(args: {
  requestedMinimumScore: unknown;
  solveLockedAtScore: SolveAtScore;
  solveStructuralAtScore?: SolveAtScore | null;
  bestEffortEnabled?: boolean;
  translator?: Translator;
}): Promise<BootstrapResult & { filtersLocked: boolean }> {
  const common = {
    requestedMinimumScore: args.requestedMinimumScore,
    bestEffortEnabled: args.bestEffortEnabled,
    translator: args.translator,
  };
  const locked = await solveWithCorrectionBootstrap({ ...common, solveAtScore: args.solveLockedAtScore });
  if (locked.solution.ok === true || !args.solveStructuralAtScore) return { ...locked, filtersLocked: true };
  const structural = await solveWithCorrectionBootstrap({ ...common, solveAtScore: args.solveStructuralAtScore });
  return structural.solution.ok === true ? { ...structural, filtersLocked: false } : { ...locked, filtersLocked: true };
}

// ── Repeatability ─────────────────────────────────────────────────────────────

export const REPEATABILITY_LIMITS = Object.freeze({
  scoreDelta: 18,
  bestEffortScoreDelta: 18,
  meanDeficitDeltaDb: 2.5,
  worstDeficitDeltaDb: 6,
  p90PhaseDeltaDeg: 30,
  medianPhaseDeltaDeg: 20,
  medianLevelDeltaDb: 4,
  phaseOutlierFractionDelta: 0.12,
  deepCancellationFractionDelta: 0.08,
  longestProblemRunFractionDelta: 0.12,
});

const METRICS: readonly [string, keyof typeof REPEATABILITY_LIMITS, readonly string[]][] = [
  ['score', 'scoreDelta', ['value']],
  ['bestEffortScore', 'bestEffortScoreDelta', ['bestEffortValue']],
  ['meanDeficitDb', 'meanDeficitDeltaDb', ['summedMagnitude', 'meanDeficitDb']],
  ['worstDeficitDb', 'worstDeficitDeltaDb', ['summedMagnitude', 'worstDeficitDb']],
  ['p90PhaseDeg', 'p90PhaseDeltaDeg', ['phaseAgreement', 'p90AbsDeg']],
  ['medianPhaseDeg', 'medianPhaseDeltaDeg', ['outliers', 'medianAbsPhaseDeg']],
  ['medianLevelDb', 'medianLevelDeltaDb', ['levelBalance', 'medianDb']],
  ['phaseOutlierFraction', 'phaseOutlierFractionDelta', ['outliers', 'phaseOutlierFraction']],
  ['deepCancellationFraction', 'deepCancellationFractionDelta', ['outliers', 'deepCancellationFraction']],
  ['longestProblemRunFraction', 'longestProblemRunFractionDelta', ['outliers', 'longestProblemRunFraction']],
];

export interface RepeatabilityResult {
  ok: boolean;
  reason: 'solution-changed' | 'transition-set-changed' | 'repeatable' | 'metrics-changed';
  limits: typeof REPEATABILITY_LIMITS;
  transitions: { transitionId: unknown; repeatable: boolean; deltas?: Record<string, number> }[];
}

/** Whether two failed strict validations of one solution gave the same result, transition by transition. */
export function compareVerificationRepeatability(previous: unknown, current: unknown): RepeatabilityResult {
  const limits = REPEATABILITY_LIMITS;
  if (!isObj(previous) || !isObj(current) || previous.solutionId !== current.solutionId) {
    return { ok: false, reason: 'solution-changed', limits, transitions: [] };
  }
  const prev = objs(previous.transitions);
  const cur = objs(current.transitions);
  if (!cur.length || cur.length !== new Set(prev.map((t) => t.transitionId)).size) {
    return { ok: false, reason: 'transition-set-changed', limits, transitions: [] };
  }
  const transitions = cur.map((c) => {
    const p = prev.find((t) => t.transitionId === c.transitionId);
    if (!p) return { transitionId: c.transitionId, repeatable: false };
    const deltas: Record<string, number> = {};
    let repeatable = true;
    for (const [name, limit, keys] of METRICS) {
      const a = path(p.score, ...keys);
      const b = path(c.score, ...keys);
      const d = finite(a) && finite(b) ? Math.abs(b - a) : NaN;
      deltas[name] = d;
      if (!(d <= limits[limit])) repeatable = false;
    }
    return { transitionId: c.transitionId, repeatable, deltas };
  });
  const ok = transitions.every((t) => t.repeatable);
  return { ok, reason: ok ? 'repeatable' : 'metrics-changed', limits, transitions };
}

export interface ValidationTriple {
  strictValidation?: unknown;
  bestEffortValidation?: unknown;
  measuredLimitValidation?: unknown;
}

/** The relaxed mode under which a set passed: best effort first, then the measured limit. */
export function verificationWarningMode(
  triple: ValidationTriple | null | undefined,
): 'best-effort' | 'measured-limit' | null {
  const be = triple?.bestEffortValidation;
  if (isObj(be) && be.ok === true && be.acceptanceMode === 'best-effort') return 'best-effort';
  const ml = triple?.measuredLimitValidation;
  if (isObj(ml) && ml.ok === true && ml.acceptanceMode === 'measured-limit') return 'measured-limit';
  return null;
}

/** Two sets count as one result when the strict failures repeat and both passed under the same relaxed mode. */
export function compareVerificationResults(previous: ValidationTriple | null | undefined, current: ValidationTriple) {
  const repeatability = compareVerificationRepeatability(previous?.strictValidation, current.strictValidation);
  const mode = verificationWarningMode(current);
  const previousMode = verificationWarningMode(previous);
  return { ok: repeatability.ok && mode !== null && mode === previousMode, mode, previousMode, repeatability };
}

// ── Transport continuity ──────────────────────────────────────────────────────

function peakIndex(values: unknown): number | null {
  const x = nums(values);
  if (!x.length) return null;
  let best = 0;
  for (let i = 1; i < x.length; i++) if (Math.abs(x[i]) > Math.abs(x[best])) best = i;
  return Number.isFinite(x[best]) ? best : null;
}

const wrapPi = (x: number) => {
  let v = x % (2 * Math.PI);
  if (v <= -Math.PI) v += 2 * Math.PI;
  if (v > Math.PI) v -= 2 * Math.PI;
  return v;
};

const referenced = (r: Obj) =>
  path(r, 'timingReference', 'kind') === 'electrical-loopback' &&
  path(r, 'timingReference', 'loopbackSignalVerified') === true;

/** How far one channel's arrival moved between two sets, by impulse and loopback peaks or by a phase fit. */
export function measureChannelDrift(previous: Obj, current: Obj): Obj {
  if (!referenced(previous) || !referenced(current)) return { comparable: false, reason: 'unreferenced' };
  const prevRate = finite(previous.sampleRate) ? previous.sampleRate : 0;
  const fs = finite(current.sampleRate) && current.sampleRate > 0 ? current.sampleRate : prevRate;
  if (!(fs > 0) || (prevRate > 0 && prevRate !== fs)) return { comparable: false, reason: 'sample-rate' };
  const peaks = [
    peakIndex(previous.impulse),
    peakIndex(current.impulse),
    peakIndex(previous.loopbackImpulse),
    peakIndex(current.loopbackImpulse),
  ];
  if (peaks.every((p) => p !== null)) {
    const [pi, ci, pl, cl] = peaks as number[];
    const d = ci - cl - (pi - pl);
    return {
      comparable: true,
      method: 'impulse-loopback',
      previousImpulsePeak: pi,
      currentImpulsePeak: ci,
      previousLoopbackPeak: pl,
      currentLoopbackPeak: cl,
      signedDriftSamples: d,
      driftSamples: Math.abs(d),
      delayMs: (d * 1000) / fs,
      residualRmsDeg: 0,
    };
  }
  const arrays = [
    previous.freq,
    previous.magnitude,
    previous.phase,
    current.freq,
    current.magnitude,
    current.phase,
  ].map(nums);
  const [pf, pm, pp, cf, cm, cp] = arrays;
  const n = Math.min(...arrays.map((a) => a.length));
  const step = Math.max(1, Math.floor(n / 8192));
  const xs: number[] = [];
  const ys: number[] = [];
  for (let i = 0; i < n; i += step) {
    const f = cf[i];
    if (!(f >= 20 && f <= Math.min(16000, 0.45 * fs))) continue;
    if (Math.abs(f - pf[i]) > 0.01 || !(cm[i] >= -45) || !(pm[i] >= -45)) continue;
    if (!Number.isFinite(cp[i]) || !Number.isFinite(pp[i])) continue;
    let v = wrapPi(cp[i] - pp[i]);
    if (ys.length) {
      const last = ys[ys.length - 1];
      while (v - last > Math.PI) v -= 2 * Math.PI;
      while (v - last < -Math.PI) v += 2 * Math.PI;
    }
    xs.push(f);
    ys.push(v);
  }
  if (xs.length < VERIFICATION_RULES.minimumPhasePoints) return { comparable: false, reason: 'insufficient-band' };
  const mx = xs.reduce((s, x) => s + x, 0) / xs.length;
  const my = ys.reduce((s, y) => s + y, 0) / ys.length;
  let sxx = 0;
  let sxy = 0;
  xs.forEach((x, i) => {
    sxx += (x - mx) ** 2;
    sxy += (x - mx) * (ys[i] - my);
  });
  if (!(sxx > 0)) return { comparable: false, reason: 'frequency-grid' };
  const slope = sxy / sxx;
  const intercept = my - slope * mx;
  const residualRmsDeg =
    (Math.sqrt(xs.reduce((s, x, i) => s + (ys[i] - (intercept + slope * x)) ** 2, 0) / xs.length) * 180) / Math.PI;
  const pointCount = xs.length;
  if (residualRmsDeg > VERIFICATION_RULES.maximumResidualDeg) {
    return { comparable: false, reason: 'noisy-phase-fit', pointCount, residualRmsDeg };
  }
  const tau = -slope / (2 * Math.PI);
  return {
    comparable: true,
    method: 'phase-regression',
    pointCount,
    delayMs: tau * 1000,
    driftSamples: Math.abs(tau * fs),
    residualRmsDeg,
  };
}

const solutionIdOf = (r: unknown) => path(r, 'capture', 'measurementRun', 'solutionId');

/** Whether the capture transport slipped between two verification sets of one solution. */
export function checkTransportContinuity(previous: unknown, current: unknown): Obj {
  const maximumDriftSamples = VERIFICATION_RULES.maximumDriftSamples;
  if (!Array.isArray(previous) || !Array.isArray(current)) {
    return { ok: true, reason: 'no-baseline', maximumDriftSamples, channels: [], violations: [] };
  }
  const a = solutionIdOf(previous[0]);
  const b = solutionIdOf(current[0]);
  if (a === undefined || a === null || a === '' || a !== b) {
    return { ok: true, reason: 'solution-changed', maximumDriftSamples, channels: [], violations: [] };
  }
  const prev = previous.filter(isObj);
  const channels = current.filter(isObj).flatMap((c) => {
    const p = prev.find((r) => r.channelIndex === c.channelIndex);
    return p ? [{ channelIndex: c.channelIndex, ...measureChannelDrift(p, c) } as Obj] : [];
  });
  const violations = channels.filter(
    (c) => c.comparable === true && finite(c.driftSamples) && c.driftSamples > maximumDriftSamples,
  );
  return {
    ok: violations.length === 0,
    reason: violations.length ? 'buffer-slip' : 'continuous',
    maximumDriftSamples,
    channels,
    violations,
  };
}

// ── All-pass bands that harm ──────────────────────────────────────────────────

const isAllpass = (b: unknown) =>
  isObj(b) &&
  typeof b.mode === 'string' &&
  b.mode.toLowerCase() === 'allpass' &&
  finite(b.freq) &&
  b.freq > 0 &&
  finite(b.q) &&
  b.q > 0;

const channelBands = (r: Obj) => objs(path(r, 'channelState', 'eqBands'));

/** The sorted channel indices of the records whose channel played through at least one active all-pass band. */
export function allpassChannelsOf(records: readonly Obj[]): number[] {
  return [...new Set(records.filter((r) => channelBands(r).some(isAllpass)).map((r) => r.channelIndex as number))].sort(
    (a, b) => a - b,
  );
}

/** The phase of the second-order all-pass at 96 kHz, in radians. */
export function allpassPhase(freq: number, q: number, at: number): number {
  const h = biquadResponse(allpassBiquad(freq, q), at);
  return Math.atan2(h.im, h.re);
}

/** Records as if the named channels had played without their all-pass bands. */
export function removeAllpassFromRecords(records: readonly Obj[], channelIndices: readonly number[]): Obj[] {
  const named = new Set(channelIndices);
  return records.map((r) => {
    if (!named.has(r.channelIndex as number)) return r;
    const bands = channelBands(r).filter(isAllpass);
    if (!bands.length) return r;
    const state = isObj(r.channelState) ? r.channelState : {};
    const keep = objs(state.eqBands).filter((b) => !(typeof b.mode === 'string' && b.mode.toLowerCase() === 'allpass'));
    const out: Obj = { ...r, channelState: { ...state, eqBands: keep } };
    if (state.eqsBypass !== true) {
      const freq = nums(r.freq);
      out.phase = nums(r.phase).map(
        (p, i) => p - bands.reduce((s, b) => s + allpassPhase(b.freq as number, b.q as number, freq[i]), 0),
      );
    }
    return out;
  });
}

/** The solution without the all-pass bands of the named channels. */
function withoutAllpass(solution: Obj, channels: ReadonlySet<number>): Obj {
  return {
    ...solution,
    channels: objs(solution.channels).map((c) =>
      channels.has(c.channelIndex as number)
        ? {
            ...c,
            eqBands: objs(c.eqBands).filter((b) => !(typeof b.mode === 'string' && b.mode.toLowerCase() === 'allpass')),
          }
        : c,
    ),
  };
}

export interface RemovalQuality {
  measuredLimitCount: number;
  strictCount: number;
  acceptedCount: number;
  minimumScore: number;
  averageScore: number;
}

export interface AllpassRemoval {
  removedChannelIndices: number[];
  baselineQuality: RemovalQuality | null;
  selectedQuality: RemovalQuality | null;
}

export type ValidateSolution = (
  records: readonly Obj[],
  solution: Obj,
  transitions: readonly Obj[],
  options: Obj,
) => Obj | Promise<Obj>;

function qualityOf(validation: Obj, solution: Obj): RemovalQuality | null {
  const ts = objs(validation.transitions);
  const expected = objs(solution.transitions).length;
  if (!ts.length || ts.length !== expected) return null;
  const scores = ts.map((t) => {
    const v = path(t, 'score', 'bestEffortValue');
    return finite(v) ? v : path(t, 'score', 'value');
  });
  if (!scores.every(finite)) return null;
  const s = scores as number[];
  return {
    measuredLimitCount: ts.filter((t) => t.measuredLimitPassed === true).length,
    strictCount: ts.filter((t) => t.strictPassed === true).length,
    acceptedCount: ts.filter((t) => t.passed === true).length,
    minimumScore: Math.min(...s),
    averageScore: s.reduce((a, b) => a + b, 0) / s.length,
  };
}

/** Positive when a is better than b, negative when worse, 0 when equal. */
function compareQuality(a: RemovalQuality, b: RemovalQuality): number {
  if (a.measuredLimitCount !== b.measuredLimitCount) return a.measuredLimitCount - b.measuredLimitCount;
  if (a.strictCount !== b.strictCount) return a.strictCount - b.strictCount;
  if (a.acceptedCount !== b.acceptedCount) return a.acceptedCount - b.acceptedCount;
  if (Math.abs(a.minimumScore - b.minimumScore) >= 0.05) return a.minimumScore - b.minimumScore;
  if (Math.abs(a.averageScore - b.averageScore) >= 0.05) return a.averageScore - b.averageScore;
  return 0;
}

/** Tries every subset of the channels with all-pass bands (at most 8) and keeps a removal that clearly helps. */
export async function findHarmfulAllpassRemoval(
  records: readonly Obj[],
  solution: Obj,
  transitions: readonly Obj[],
  options: Obj,
  validate: ValidateSolution,
): Promise<AllpassRemoval> {
  const candidates = allpassChannelsOf(records);
  const empty: AllpassRemoval = { removedChannelIndices: [], baselineQuality: null, selectedQuality: null };
  if (!candidates.length || candidates.length > VERIFICATION_RULES.maxAllpassCandidates) return empty;
  if (!objs(solution.transitions).length) return empty;
  const trial = async (removed: number[]) => {
    const validation = await validate(
      removeAllpassFromRecords(records, removed),
      withoutAllpass(solution, new Set(removed)),
      transitions,
      { ...options, bestEffort: true, allowQualityWarning: true },
    );
    return qualityOf(validation, solution);
  };
  const baseline = await trial([]);
  if (!baseline) return empty;
  let best: { removed: number[]; quality: RemovalQuality } | null = null;
  for (let mask = 1; mask < 2 ** candidates.length; mask++) {
    const removed = candidates.filter((_, k) => (mask >> k) & 1);
    const quality = await trial(removed);
    if (!quality) continue;
    const order = best ? compareQuality(quality, best.quality) : 1;
    if (!best || order > 0 || (order === 0 && removed.length < best.removed.length)) best = { removed, quality };
  }
  const taken =
    best &&
    (best.quality.measuredLimitCount > baseline.measuredLimitCount ||
      (best.quality.measuredLimitCount === baseline.measuredLimitCount &&
        (best.quality.strictCount > baseline.strictCount ||
          (best.quality.strictCount === baseline.strictCount &&
            best.quality.minimumScore >= baseline.minimumScore + 3))));
  return taken && best
    ? { removedChannelIndices: best.removed, baselineQuality: baseline, selectedQuality: best.quality }
    : { removedChannelIndices: [], baselineQuality: baseline, selectedQuality: baseline };
}

/** The applied solution without the harmful all-pass bands, when the removal raised the measured-limit passes. */
export function applyAllpassRemoval(solution: Obj, removal: AllpassRemoval): Obj | null {
  const named = removal.removedChannelIndices;
  if (solution.ok !== true || !named.length) return null;
  if (!removal.selectedQuality || !removal.baselineQuality) return null;
  if (!(removal.selectedQuality.measuredLimitCount > removal.baselineQuality.measuredLimitCount)) return null;
  const channels = objs(solution.channels);
  for (const ch of named) {
    const c = channels.find((x) => x.channelIndex === ch);
    if (!c || !objs(c.eqBands).some(isAllpass)) return null;
  }
  return {
    ...withoutAllpass(solution, new Set(named)),
    solutionId: `${String(solution.solutionId)}:verified-allpass-removal-${named.join('-')}`,
  };
}

/** Records marked as protected timing captures, as the timing solvers expect them. */
export function markAsTimingCaptures(records: readonly Obj[]): Obj[] {
  return records.map((r) => {
    const capture = isObj(r.capture) ? r.capture : {};
    const run = isObj(capture.measurementRun) ? capture.measurementRun : {};
    return {
      ...r,
      capture: {
        ...capture,
        measurementProtection: true,
        protectionMode: 'dsp-crossover',
        measurementRun: { ...run, stage: 'timing' },
      },
    };
  });
}

// ── Evidence and sets ─────────────────────────────────────────────────────────

/** The level offset between a sweep and a spatial average (mixed-level alignment), or null. */
export type MixedLevelAlignment = (
  sweep: Obj,
  spatial: Obj,
) => { offsetDb: number; scatterDb: number; bandHz: { minHz: number; maxHz: number } } | null;

function interpolateLogAt(freq: number[], values: number[], f: number): number | null {
  if (freq.length < 2 || !(f >= freq[0]) || !(f <= freq[freq.length - 1])) return null;
  let hi = freq.findIndex((x) => x >= f);
  if (hi <= 0) return hi === 0 ? values[0] : null;
  const lo = hi - 1;
  const t = (Math.log(f) - Math.log(freq[lo])) / (Math.log(freq[hi]) - Math.log(freq[lo]));
  hi = Math.min(hi, values.length - 1);
  return values[lo] + t * (values[hi] - values[lo]);
}

/** A phase sweep carrying the spatial magnitude, aligned in level, as verification evidence. */
export function mergeVerificationEvidence(
  phase: Obj | null | undefined,
  spatial: Obj | null | undefined,
  align: MixedLevelAlignment,
): Obj | null {
  if (!phase) return null;
  if (!spatial) return phase;
  if (spatial === phase || (spatial.id !== undefined && spatial.id === phase.id)) {
    return {
      ...phase,
      verificationEvidence: { phaseRecordId: phase.id, magnitudeRecordId: phase.id, magnitudeSource: 'same-sweep' },
    };
  }
  const alignment = align(phase, spatial);
  if (!alignment) {
    return {
      ...phase,
      verificationEvidence: {
        phaseRecordId: phase.id,
        spatialMagnitudeRecordId: spatial.id,
        magnitudeSource: 'sweep-fallback',
        reason: 'mixed-level-alignment-unavailable',
      },
    };
  }
  const sf = nums(spatial.freq);
  const sm = nums(spatial.magnitude);
  const own = nums(phase.magnitude);
  return {
    ...phase,
    magnitude: nums(phase.freq).map((f, i) => {
      const v = interpolateLogAt(sf, sm, f);
      return v === null ? own[i] : v + alignment.offsetDb;
    }),
    verificationEvidence: {
      phaseRecordId: phase.id,
      spatialMagnitudeRecordId: spatial.id,
      magnitudeSource: 'spatial-average',
      alignmentOffsetDb: alignment.offsetDb,
      alignmentScatterDb: alignment.scatterDb,
      alignmentBandHz: alignment.bandHz,
    },
  };
}

/** The merged record of one channel's verification capture of a run. */
export function verificationEvidenceOf(
  workspace: { records?: readonly Obj[] } | null | undefined,
  run: { captures?: { verification?: Record<string, Obj> } } | null | undefined,
  channelId: string,
  align: MixedLevelAlignment,
): Obj | null {
  const capture = run?.captures?.verification?.[channelId];
  if (!capture) return null;
  const byId = (id: unknown) =>
    id === undefined ? null : ((workspace?.records ?? []).find((r) => r.id === id) ?? null);
  const phase = isObj(capture.record) ? capture.record : byId(capture.measurementId);
  const spatial = isObj(capture.spatialRecord) ? capture.spatialRecord : byId(capture.spatialMeasurementId);
  return mergeVerificationEvidence(phase, spatial, align);
}

/** The newest verification set of a run and solution that covers every channel, in the given order. */
export function latestVerificationCohort(
  records: readonly Obj[],
  args: { runId?: string | null; solutionId?: string | null; channelIndices?: readonly number[] | null },
): Obj[] {
  const { runId, solutionId, channelIndices } = args;
  if (!runId || !solutionId || !channelIndices?.length) return [];
  const candidates = records.filter((r) => {
    const run = path(r, 'capture', 'measurementRun');
    if (!isObj(run) || (run.stage !== 'verification' && run.stage !== 'verify') || run.runId !== runId) return false;
    const id = run.solutionId ?? run.appliedSolutionId;
    return id === solutionId && channelIndices.includes(r.channelIndex as number);
  });
  const attemptOf = (r: Obj) => {
    const a = path(r, 'capture', 'measurementRun', 'attempt');
    return finite(a) ? a : 0;
  };
  const attempts = [...new Set(candidates.map(attemptOf))].sort((a, b) => b - a);
  const time = (r: Obj) => (typeof r.capturedAt === 'string' ? Date.parse(r.capturedAt) : NaN);
  for (const attempt of attempts) {
    const set = channelIndices.map((ch) =>
      candidates
        .filter((r) => attemptOf(r) === attempt && r.channelIndex === ch)
        .reduce<Obj | null>((best, r) => (!best || !(time(best) > time(r)) ? r : best), null),
    );
    if (set.every((r) => r !== null)) return set as Obj[];
  }
  return [];
}

// ── Messages ──────────────────────────────────────────────────────────────────

export interface ChannelLabel {
  channelIndex?: number;
  label?: string;
  speakerType?: string;
}

function channelName(labels: readonly ChannelLabel[], index: unknown, t: Translator): string | null {
  if (!finite(index)) return null;
  const entry = labels.find((l) => l.channelIndex === index);
  return entry?.label || entry?.speakerType || t.t('rtaSuite.guided.channel.numbered', { channel: index + 1 });
}

function worstTransition(transitions: readonly Obj[]): Obj | null {
  const failed = transitions.filter((t) => t.passed !== true);
  if (!failed.length) return null;
  const score = (t: Obj) => {
    const v = path(t, 'score', 'value');
    return finite(v) ? v : Infinity;
  };
  const deficit = (t: Obj) => {
    const v = path(t, 'score', 'summedMagnitude', 'worstDeficitDb');
    return finite(v) ? v : 0;
  };
  return [...failed].sort(
    (a, b) =>
      Number(a.measuredLimitPassed === true) - Number(b.measuredLimitPassed === true) ||
      score(a) - score(b) ||
      deficit(a) - deficit(b),
  )[0];
}

/** The operator-facing text of a failed verification. */
export function verificationFailureMessage(
  validation: unknown,
  prefix: string | null | undefined,
  labels: readonly ChannelLabel[] = [],
  t: Translator = i18n,
): string {
  const v = isObj(validation) ? validation : {};
  const reason = typeof v.reason === 'string' && v.reason ? v.reason : null;
  const plainPrefix = prefix ? `${prefix}: ` : '';
  if (reason === 'verification-failed') {
    const worst = worstTransition(objs(v.transitions));
    const arrivals = isObj(v.globalArrivalTiming)
      ? v.globalArrivalTiming
      : isObj(v.diagnostics) && isObj(v.diagnostics.globalArrivalTiming)
        ? v.diagnostics.globalArrivalTiming
        : null;
    const anchors = objs(arrivals?.anchors);
    if (!worst && anchors.length && finite(arrivals?.spreadMs)) {
      // the arrival-spread rule: name the speakers whose arrivals are compared
      return t.t('app.rtaSuite.guided.verify.arrivalSpread', {
        prefix: plainPrefix,
        channels: anchors
          .map((a) =>
            t.t('app.rtaSuite.guided.verify.arrivalAt', {
              channel: channelName(labels, a.channelIndex, t) ?? '?',
              arrival: finite(a.arrivalMs) ? formatFixed(a.arrivalMs, 2, t.language) : '?',
            }),
          )
          .join(', '),
        spread: formatFixed(arrivals!.spreadMs as number, 2, t.language),
        max: finite(arrivals?.maximumSpreadMs) ? formatFixed(arrivals.maximumSpreadMs, 2, t.language) : '?',
      });
    }
    const low = worst ? channelName(labels, worst.lowChannelIndex, t) : null;
    const high = worst ? channelName(labels, worst.highChannelIndex, t) : null;
    const id = worst?.transitionId;
    let head = plainPrefix;
    if (low && high) head = `${low} → ${high}: `;
    else if (id !== undefined && id !== null && id !== '') {
      const text = t.t('rtaSuite.guided.verify.transition', { id });
      head = `${text || String(id)}: `;
    }
    const value = path(worst, 'score', 'value');
    const dip = path(worst, 'score', 'summedMagnitude', 'worstDeficitDb');
    const p90 = path(worst, 'score', 'phaseAgreement', 'p90AbsDeg');
    const hints = [
      finite(dip) ? t.t('rtaSuite.guided.verify.dip', { db: formatFixed(dip, 1, t.language) }) : null,
      finite(p90) ? t.t('rtaSuite.guided.verify.p90', { deg: formatFixed(p90, 0, t.language) }) : null,
    ].filter((h): h is string => !!h);
    return t.t('rtaSuite.guided.verify.outOfTol', {
      prefix: head,
      transition: id !== undefined && id !== null && id !== '' ? t.t('rtaSuite.guided.verify.handoff', { id }) : '',
      score: finite(value) ? t.t('rtaSuite.guided.verify.score', { score: formatFixed(value, 1, t.language) }) : '',
      hints: hints.length ? ` · ${hints.join(', ')}` : '',
    });
  }
  if (reason === 'verification-state-mismatch') {
    return t.t('rtaSuite.guided.verify.stateMismatch', {
      prefix: plainPrefix,
      channel: '',
      field: '',
    });
  }
  if (reason) {
    const key = `rtaSuite.guided.phaseFail.${reason}`;
    const text = t.exists(key) ? t.t(key) : reason;
    return t.t('rtaSuite.guided.verify.failedReason', {
      prefix: plainPrefix,
      reason: text,
    });
  }
  return t.t('rtaSuite.guided.verify.unevaluated', { prefix: plainPrefix });
}

export const VERIFICATION_OUT_OF_TOLERANCE = 'RTA_VERIFICATION_OUT_OF_TOLERANCE';

/** An error carrying the failure text, the validation and, for a failed check, its code. */
export function verificationFailureError(
  validation: unknown,
  prefix: string | null | undefined,
  labels: readonly ChannelLabel[] = [],
  t: Translator = i18n,
): Error & { validation: unknown; code?: string } {
  const error = new Error(verificationFailureMessage(validation, prefix, labels, t)) as Error & {
    validation: unknown;
    code?: string;
  };
  error.validation = validation;
  if (isObj(validation) && validation.reason === 'verification-failed') error.code = VERIFICATION_OUT_OF_TOLERANCE;
  return error;
}

// ── Solutions ─────────────────────────────────────────────────────────────────

const filterKey = (f: unknown) =>
  isObj(f)
    ? {
        freq: Number(f.freq),
        slope: Number(f.slope),
        filterType: f.filterType ?? f.type ?? null,
        q: Number(f.q),
        bypass: f.bypass === true,
      }
    : null;

const targetsOf = (solution: unknown) =>
  objs(path(solution, 'channels'))
    .map((c) => ({
      channelIndex: Number(c.channelIndex),
      delaySamples: Number(c.delaySamples),
      delayMs: Number(c.delayMs),
      polarityInverted: c.polarityInverted === true,
      gainDb: Number(c.gainDb),
      hpf: filterKey(c.hpf),
      lpf: filterKey(c.lpf),
      eqBands: objs(c.eqBands).map((b) => ({
        freq: Number(b.freq),
        gain: Number(b.gain),
        q: Number(b.q),
        mode: b.mode ?? null,
      })),
    }))
    .sort((a, b) => a.channelIndex - b.channelIndex);

/** Whether two solutions write different channel targets. */
export function solutionTargetsChanged(a: unknown, b: unknown): boolean {
  return JSON.stringify(targetsOf(a)) !== JSON.stringify(targetsOf(b));
}

/** Whether a failed verification step may offer the operator override. */
export function operatorOverrideEligible(step: unknown): boolean {
  if (!isObj(step)) return false;
  const code = path(step, 'error', 'code');
  const count = step.verificationFailureCount;
  return (
    code === VERIFICATION_OUT_OF_TOLERANCE &&
    finite(count) &&
    count >= VERIFICATION_RULES.repeatableFromFailures &&
    path(step, 'verificationRepeatability', 'ok') === true &&
    (step.retryWholeSet === true || step.operatorOverrideAllowed === true)
  );
}

// ── State of a final-check set ────────────────────────────────────────────────

/** Whether a verification record carries the phase the final check judges (at least two points). */
export function recordHasPhase(record: unknown): boolean {
  const phase = isObj(record) ? record.phase : undefined;
  return (Array.isArray(phase) || ArrayBuffer.isView(phase)) && (phase as ArrayLike<number>).length >= 2;
}

/**
 * The channel indices of a final-check set whose captured EQ is not the
 * timing solution's: the EQ bypassed during the capture, no captured channel
 * state, or active bands that do not pair up one to one with the solution
 * channel's (frequency within 1 Hz, gain and Q within 0.11, same mode). A
 * solution channel that states no bands is not judged, and neither is a
 * record whose channel the solution does not hold.
 */
export function verificationEqStateMismatches(records: readonly unknown[], solution: unknown): number[] {
  const channels = isObj(solution) ? objs(solution.channels) : [];
  const out: number[] = [];
  for (const record of records) {
    if (!isObj(record) || !finite(record.channelIndex)) continue;
    const target = channels.find((c) => c.channelIndex === record.channelIndex);
    if (!target || !Array.isArray(target.eqBands)) continue;
    const state = isObj(record.channelState) ? record.channelState : null;
    const bands = objs(target.eqBands) as unknown as BandLike[];
    if (!eqMatchesTarget(state as { eqsBypass?: boolean; eqBands?: BandLike[] } | null, bands))
      out.push(record.channelIndex);
  }
  return out;
}
