/**
 * The EQ stage of a guided run: every measured output equalised at once.
 * Each channel gets its protection profile and band budget; the channels
 * share one system target level when their levels can be compared, stereo
 * pairs are placed against each other, each channel is solved and its
 * cumulative hardware EQ checked. Operator edits of a proposal are
 * previewed and held to the solver's limits, and a written EQ is judged
 * against its prediction once it has been measured again.
 */
import { makeError, reasonValue } from '@/i18n/errors';
import {
  generateLogGrid,
  octaveSmooth,
  crossoverFlankWindow,
  filterTargetsForOutput,
  flankTarget,
  type Guidance,
  type GuidanceSpeaker,
  type HzWindow,
  isWindow,
  refineProtectionForStrategy,
  type Transition,
  BlockPort,
  type BlockIssue,
  type PipelineBlock,
} from '@/measurement';
import {
  boostSafety,
  clipEqWindow,
  combinedCapDb,
  eqWindowOf,
  type HardwareBand,
  measurementBasis,
  type ProtectionProfile,
  solveChannelEq,
} from './channelEq';
import { splitSpeakerType, speakerClass } from './crossoverPlanner';
import { interpolate } from './eqSimulator';
import { isLegacyRecord, isSimulated } from './groupSolve';
import { calibrationFingerprint, type MicCalibration } from './micCalibration';
import { bandDb, type NoBoostZone, type PeqBand, peqResponseDb } from './peqSolver';
import { buildProtectionProfile, eqPermission } from './protectionProfile';
import { addCustomTargetCurve, interpolateTarget, percentileOf, resolveTargetCurve } from './targetCurves';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const list = (v: unknown): Obj[] => (Array.isArray(v) ? v.filter(isObj) : []);
const mean = (v: readonly number[]) => v.reduce((a, b) => a + b, 0) / Math.max(1, v.length);
const rms = (v: readonly number[]) => Math.sqrt(mean(v.map((x) => x * x)));
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const round1 = (v: number) => Math.round(v * 10) / 10;

export const EQ_STAGE = Object.freeze({
  outputBandBudget: 30,
  defaultSolveBands: 20,
  defaultLrMatchReserve: 10,
  totalBoostDb: 6,
  rearFillBelowFrontDb: 4,
  systemAnchorRiseDb: 6,
  levelStepDb: 0.5,
  levelMinDb: -60,
  levelMaxDb: 12,
  levelChangeMinDb: 0.25,
  levelRiseCapDb: 6,
  minimumImprovementDb: 0.15,
  realizationRmsLimitDb: 3,
  toleranceMaximumDegradationDb: 0.5,
  toleranceRealizationLimitDb: 5,
  editPeakRiseDb: 0.05,
});

export type BoostStrategyName = 'balanced' | 'cut-priority' | 'cut-only';

export interface BoostStrategy {
  anchor: 'mean' | 'p25';
  bandBoostDb: number;
  boostPenalty: number;
  totalBoostDb: number;
}

export const BOOST_STRATEGIES: Readonly<Record<BoostStrategyName, BoostStrategy>> = Object.freeze({
  balanced: { anchor: 'mean', bandBoostDb: 6, boostPenalty: 1, totalBoostDb: 6 },
  'cut-priority': { anchor: 'p25', bandBoostDb: 3, boostPenalty: 0.5, totalBoostDb: 6 },
  'cut-only': { anchor: 'p25', bandBoostDb: 0, boostPenalty: 0, totalBoostDb: 0 },
});

const strategyName = (v: unknown): BoostStrategyName | null =>
  v === 'balanced' || v === 'cut-priority' || v === 'cut-only' ? v : null;

const stat = (values: readonly number[], anchor: 'mean' | 'p25') =>
  anchor === 'mean' ? mean(values) : percentileOf(values, 25);

const stageError = (key: string, params: Obj = {}, extra?: Obj) => makeError(key, params, extra);
/** Why a boost check failed, as a text in the user's language. */
const boostReason = (safety: { reason: string | null }) => reasonValue('rtaSuite.errors.eq.boostReason', safety.reason);

// ── Validation ────────────────────────────────────────────────────────────────

export interface EqStageIssue {
  code: string;
  message: string;
  channelIndex?: number;
}

export interface EqStageInput {
  records: readonly Obj[];
  speakers?: readonly Obj[];
  transitions?: readonly Transition[];
  guidance?: Guidance;
  settings?: Obj;
  eqStrategy?: string;
  targetCurveId?: string | null;
  targetCurvePoints?: ReadonlyArray<{ freq: number; db: number }> | null;
  targetCurveName?: string | null;
  targetToleranceDb?: number;
  eqBoostStrategy?: string;
  micCalibration?: MicCalibration | null;
  /** Bands kept free for the phase EQ (when it is enabled). */
  phaseEqReserve?: number;
  eqSolveMaxBands?: number;
  lrMatchReserve?: number;
  correctionWindowHz?: Partial<HzWindow> | null;
  allowDeclaredUnprotected?: boolean;
  /** Earlier proposals by record id. */
  previousById?: Readonly<Record<string, Obj>>;
  /** The output levels now (dB) by channel index, for records that carry none. */
  currentLevelByChannel?: Readonly<Record<number, number>>;
  /** The hardware EQ already written on each output, by channel index, when known better than the records. */
  existingFiltersByChannel?: Readonly<Record<number, readonly HardwareBand[]>>;
  /** A differential target (wanted change per record point) by record id. */
  differentialTargetById?: Readonly<Record<string, readonly number[]>>;
  /** Profiles planned elsewhere, by record id. */
  protectionPlans?: Readonly<Record<string, ProtectionProfile>>;
  /** Whether the written baseline must stay as it is (the solve checks only what it adds). */
  preserveExistingHardwareBaseline?: boolean;
  /** The system anchor of an earlier solution, kept by a refinement. */
  pinnedTargetAnchor?: Obj | null;
  /** Milliseconds of the clock, for the solution id. */
  nowMs?: number;
}

const declaredUnprotected = (r: Obj) =>
  r.measurementProtection === false &&
  (r.protectionMode === 'none' || r.protectionMode === 'preserved-final-processing');

const channelOf = (r: Obj): number => (Number.isInteger(r.channelIndex) ? (r.channelIndex as number) : 0);

/** The issues that keep the EQ stage from running. */
export function validateEqStage(input: EqStageInput): EqStageIssue[] {
  const records = list(input.records);
  if (!records.length)
    return [
      { code: 'missing-measurements', message: stageError('rtaSuite.errors.pipeline.eqNeedsMeasurement').message },
    ];
  const allow = input.allowDeclaredUnprotected === true;
  return records
    .filter((r) => !r.measurementProtection && !(allow && declaredUnprotected(r)))
    .map((r) => ({
      code: 'unprotected-measurement',
      message: stageError('rtaSuite.errors.pipeline.eqNeedsProtectedMeasurement').message,
      channelIndex: channelOf(r),
    }));
}

// ── Budget ────────────────────────────────────────────────────────────────────

/** The target tolerance rounded to 0.5 dB within 0.5 … 3 dB (1 dB when not given). */
export function eqStageTolerance(value: unknown): number {
  return finite(value) ? clamp(Math.round(value * 2) / 2, 0.5, 3) : 1;
}

export interface BandBudget {
  toleranceDb: number;
  available: number;
  requested: number;
}

/** Bands a channel's solve may place: what the output has left after reserves, fewer for a loose tolerance. */
export function eqBandBudget(options: {
  targetToleranceDb?: number;
  activeBandCount?: number;
  phaseEqReserve?: number;
  lrMatchReserve?: number;
  solveBudget?: number;
}): BandBudget {
  const t = eqStageTolerance(options.targetToleranceDb);
  const lr = clamp(Math.round(options.lrMatchReserve ?? EQ_STAGE.defaultLrMatchReserve), 0, 20);
  const solve = clamp(Math.round(options.solveBudget ?? EQ_STAGE.defaultSolveBands), 1, 30);
  const free =
    EQ_STAGE.outputBandBudget -
    Math.max(0, options.activeBandCount ?? 0) -
    Math.max(0, options.phaseEqReserve ?? 0) -
    lr;
  const n = Math.max(0, Math.min(solve, free));
  const requested = n === 0 ? 0 : Math.max(1, Math.min(n, Math.round(n * (1 - (0.75 * (t - 0.5)) / 2.5))));
  return { toleranceDb: t, available: n, requested };
}

// ── Comparable levels and the system anchor ───────────────────────────────────

export interface ComparableLevel {
  valueDb: number;
  source: 'simulation' | 'loopback' | 'head-unit' | 'stimulus';
}

const captureOf = (r: Obj): Obj => (isObj(r.capture) ? r.capture : {});

/** The level that makes a record comparable with the other channels' records, or null. */
export function comparableLevel(record: Obj): ComparableLevel | null {
  if (isSimulated(record))
    return finite(record.peakLevelDb) ? { valueDb: record.peakLevelDb, source: 'simulation' } : null;
  if (isLegacyRecord(record)) return null;
  if (finite(record.loopbackNormalizedLevelDb))
    return { valueDb: record.loopbackNormalizedLevelDb, source: 'loopback' };
  if (record.kind === 'wedeln') {
    const capture = captureOf(record);
    if (capture.sourceMode === 'headUnit') return { valueDb: 0, source: 'head-unit' };
    if (finite(capture.stimulusLevelDbfs)) return { valueDb: -capture.stimulusLevelDbfs, source: 'stimulus' };
  }
  return null;
}

/** One channel as the system anchor sees it. */
export interface AnchorChannel {
  channelIndex: number;
  speakerType?: string;
  /** The channel's measured anchor level (mean or 25th percentile over its anchor window), null when unusable. */
  anchorLevelDb: number | null;
  /** The mean level over the same window, for the pair placement. */
  meanLevelDb?: number | null;
  /** The target curve's mean over the window. */
  curveMeanDb: number;
  comparable: ComparableLevel | null;
}

export interface SystemAnchor {
  mode: 'system' | 'per-channel';
  anchorAbsoluteDb: number | null;
  medianAbsoluteDb?: number;
  loweredDb: number;
  reason: string | null;
  offsetsDb?: Record<number, number>;
}

const isRear = (type: string | undefined) => {
  const p = splitSpeakerType(type ?? '').position;
  return (p === 'RL' || p === 'RR') && speakerClass(type ?? '') !== 'sub';
};

const median = (v: readonly number[]) => {
  const s = [...v].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

/** Whether the channels share one target level and where it sits. */
export function systemAnchor(
  channels: readonly AnchorChannel[],
  options: { pinnedAnchorAbsoluteDb?: number | null } = {},
): SystemAnchor {
  const perChannel = (reason: string): SystemAnchor => ({
    mode: 'per-channel',
    anchorAbsoluteDb: null,
    loweredDb: 0,
    reason,
  });
  if (channels.some((c) => !finite(c.anchorLevelDb))) return perChannel('unusable-channel-anchor');
  if (channels.some((c) => !c.comparable)) return perChannel('no-comparable-level-reference');
  if (new Set(channels.map((c) => c.comparable!.source)).size > 1)
    return perChannel('mixed-comparable-level-reference');
  const absolute = (c: AnchorChannel) => c.anchorLevelDb! - c.curveMeanDb + c.comparable!.valueDb;
  const front = channels.filter((c) => !isRear(c.speakerType));
  const basis = (front.length ? front : channels).map(absolute);
  const m = median(basis);
  const quietest = Math.min(...basis);
  const pinned = options.pinnedAnchorAbsoluteDb;
  const anchor = finite(pinned)
    ? pinned
    : Math.max(m - EQ_STAGE.systemAnchorRiseDb, Math.min(m, quietest + EQ_STAGE.systemAnchorRiseDb));
  return {
    mode: 'system',
    anchorAbsoluteDb: anchor,
    medianAbsoluteDb: m,
    loweredDb: Math.max(0, m - anchor),
    reason: null,
    offsetsDb: Object.fromEntries(channels.map((c) => [c.channelIndex, anchor - c.comparable!.valueDb])),
  };
}

export interface PairPlacement {
  key: string;
  channelIndexes: [number, number];
  meanLevelDeltaDb: number;
  anchorDeltaDb: number;
  offsetDb: number;
}

/**
 * Left and right of each front or rear pair placed against each other: the
 * left side moves by +(h − b)/2 and the right by −(h − b)/2, h being their
 * mean level difference and b their anchor difference, so a pair anchored
 * by percentile still ends level by its mean.
 */
export function pairLevelPlacement(channels: readonly AnchorChannel[], anchor: SystemAnchor): PairPlacement[] {
  if (anchor.mode !== 'system') return [];
  const out: PairPlacement[] = [];
  const byKey = new Map<string, { left?: AnchorChannel; right?: AnchorChannel }>();
  for (const c of channels) {
    const { base, position } = splitSpeakerType(c.speakerType ?? '');
    if (!position || position === 'Rureri' || speakerClass(c.speakerType ?? '') === 'sub') continue;
    const key = `${position[0] === 'F' ? 'front' : 'rear'}:${base}`;
    const entry = byKey.get(key) ?? {};
    entry[position[1] === 'L' ? 'left' : 'right'] = c;
    byKey.set(key, entry);
  }
  for (const [key, { left, right }] of byKey) {
    if (!left || !right || !finite(left.meanLevelDb) || !finite(right.meanLevelDb)) continue;
    const cl = left.comparable?.valueDb ?? 0;
    const cr = right.comparable?.valueDb ?? 0;
    const h = left.meanLevelDb + cl - (right.meanLevelDb + cr);
    const b = left.anchorLevelDb! + cl - (right.anchorLevelDb! + cr);
    out.push({
      key,
      channelIndexes: [left.channelIndex, right.channelIndex],
      meanLevelDeltaDb: h,
      anchorDeltaDb: b,
      offsetDb: (h - b) / 2,
    });
  }
  return out;
}

const pairOffsetOf = (placements: readonly PairPlacement[], channelIndex: number): number => {
  for (const p of placements) {
    if (p.channelIndexes[0] === channelIndex) return p.offsetDb;
    if (p.channelIndexes[1] === channelIndex) return -p.offsetDb;
  }
  return 0;
};

// ── Protection plan ───────────────────────────────────────────────────────────

export interface ProtectionPlanParams {
  record: Obj;
  speaker: GuidanceSpeaker;
  speakers?: readonly GuidanceSpeaker[];
  transitions?: readonly Transition[];
  guidance?: Guidance;
  settings?: Obj;
  plan?: ProtectionProfile | null;
  correctionWindowHz?: Partial<HzWindow> | null;
  boostWindowHz?: Partial<HzWindow> | null;
}

const cleanupCap = (cls: string): number | null =>
  cls === 'sub' ? 120 : cls === 'woofer' || cls === 'midbass' ? 1200 : cls === 'midrange' ? 7000 : null;

const within = (a: HzWindow, b: Partial<HzWindow> | null | undefined): HzWindow | null => {
  const w = {
    minHz: finite(b?.minHz) ? Math.max(a.minHz, b.minHz) : a.minHz,
    maxHz: finite(b?.maxHz) ? Math.min(a.maxHz, b.maxHz) : a.maxHz,
  };
  return w.maxHz > w.minHz ? w : null;
};

/**
 * The channel's protection profile for the EQ stage: the given plan or the
 * speaker's profile for pink noise, narrowed to the usable band (and the
 * crossover flank under the flank strategy), extended for transition
 * cleanup when the channel has crossover neighbours, clipped to the stage's
 * correction window.
 */
export function channelProtectionPlan(params: ProtectionPlanParams): ProtectionProfile {
  const { record, speaker } = params;
  const speakers = params.speakers ?? [speaker];
  const transitions = params.transitions ?? [];
  const guidance = params.guidance ?? {};
  const settings = params.settings ?? {};
  let profile: ProtectionProfile =
    params.plan ??
    buildProtectionProfile({
      speakerType: speaker.speakerType,
      stimulusKind: 'pink-noise',
      driverSizeId: speaker.driverSizeId ?? null,
    });
  profile = refineProtectionForStrategy(profile, speaker, transitions, guidance, settings, record, speakers);
  const window = eqWindowOf(profile);
  const flank = window ? crossoverFlankWindow(speaker, transitions, guidance, settings, speakers) : null;
  if (profile.ready && window && flank) {
    const cls = splitSpeakerType(speaker.speakerType).base;
    const klass = /^sub/.test(cls) ? 'sub' : (/^(woofer|midbass)/.exec(cls)?.[1] ?? speakerClass(speaker.speakerType));
    const freqs = Array.isArray(record.freq) ? (record.freq as number[]) : [];
    const lastHz = freqs.length ? freqs[freqs.length - 1] : Infinity;
    const hp = flank.minHz ?? window.minHz;
    const lp = flank.maxHz ?? window.maxHz;
    const woofer = klass === 'woofer' || klass === 'midbass';
    let upper = window.maxHz;
    if (flank.maxHz !== null) {
      if (klass === 'sub') upper = 120;
      else if (woofer)
        upper =
          lp > 1200
            ? Math.min(6000, Math.max(upper, Math.round(lp * 2.2)))
            : Math.min(upper, 1200, Math.round(lp * 2.2));
      else {
        const cap = cleanupCap(klass);
        const raised = lp * 3.2;
        upper = Math.max(upper, cap === null ? raised : Math.min(cap, raised));
      }
    }
    upper = Math.min(upper, lastHz);
    let lower = window.minHz;
    if (flank.minHz !== null) {
      const floor = klass === 'tweeter' ? 700 : klass === 'midrange' ? 150 : 0;
      lower = Math.min(lower, Math.max(floor, hp / (klass === 'midrange' ? 2 : 3.2)));
    }
    const passband = within({ minHz: lower, maxHz: upper }, { minHz: hp, maxHz: lp });
    if (passband && (lower < passband.minHz || upper > passband.maxHz)) {
      const third = 2 ** (1 / 3);
      const boost = {
        minHz: flank.minHz !== null ? passband.minHz * third : passband.minHz,
        maxHz: flank.maxHz !== null ? passband.maxHz / third : passband.maxHz,
      };
      const targets = filterTargetsForOutput(speaker.channelIndex, transitions, guidance, settings, speakers);
      const side = (t: { slope: number; filterType: string } | null) =>
        t ? { slope: t.slope, filterType: t.filterType } : null;
      const widened = { minHz: lower, maxHz: upper };
      const measurement = isWindow(profile.measurementWindowHz) ? profile.measurementWindowHz : widened;
      profile = {
        ...profile,
        acousticFlank: { hpHz: flank.minHz, lpHz: flank.maxHz, hp: side(targets.hp), lp: side(targets.lp) },
        systemAnchorWindowHz: window,
        equalizationWindowHz: widened,
        trustedCorrectionWindowHz: widened,
        measurementWindowHz: {
          minHz: Math.min(measurement.minHz, lower),
          maxHz: Math.max(measurement.maxHz, upper),
        },
        trustedBoostWindowHz: boost.maxHz > boost.minHz ? boost : null,
        boostResponseWindowHz: boost.maxHz > boost.minHz ? boost : null,
        targetWindowHz: passband,
        transitionCleanup: { enabled: true, passbandHz: passband, correctionWindowHz: widened, cutOnlyStopband: true },
      };
    }
  }
  if (params.correctionWindowHz) profile = clipEqWindow(profile, params.correctionWindowHz);
  if (params.boostWindowHz && isWindow(profile.trustedBoostWindowHz)) {
    const b = within(profile.trustedBoostWindowHz, params.boostWindowHz);
    profile = { ...profile, trustedBoostWindowHz: b };
  }
  return profile;
}

// ── Channel step ──────────────────────────────────────────────────────────────

/** Bands already written on an output: enabled with a gain, or not parametric. */
export function activeBands(bands: readonly HardwareBand[] | null | undefined): HardwareBand[] {
  return (bands ?? []).filter(
    (b) => (b.mode ?? 'Parametric') !== 'Parametric' || (b.enabled !== false && Math.abs(b.gain) > 1e-6),
  );
}

const peqOf = (bands: readonly Obj[]): PeqBand[] =>
  bands
    .filter((b) => String(b.mode ?? 'Parametric') === 'Parametric' && b.enabled !== false)
    .map((b) => ({
      f0: Number(b.freq ?? b.frequencyHz),
      gainDb: Number(b.gain ?? b.gainDb),
      Q: Number(b.q ?? b.Q),
    }))
    .filter((b) => b.f0 > 0 && Number.isFinite(b.gainDb) && b.Q > 0 && Math.abs(b.gainDb) > 1e-6);

/** The smoothing (bands per octave, 0 = none) that brings the level's ripple in the window to 0.5 dB. */
export function fitSmoothing(level: readonly number[], freq: readonly number[], window: HzWindow): number {
  const idx = freq.map((f, i) => (f >= window.minHz && f <= window.maxHz ? i : -1)).filter((i) => i >= 0);
  const ripple = (v: readonly number[]) => {
    const inner = idx.map((i) => v[i]);
    return rms(inner.slice(1, -1).map((x, j) => inner[j] - 2 * x + inner[j + 2]));
  };
  if (ripple(level) <= 0.5) return 0;
  for (const n of [12, 6, 3]) if (ripple(octaveSmooth(level, freq, n)) <= 0.5) return n;
  return 3;
}

export interface ChannelStepParams {
  record: Obj;
  profile: ProtectionProfile;
  speakerType: string;
  channelIndex: number;
  label?: string;
  targetCurveId?: string | null;
  targetCurvePoints?: ReadonlyArray<{ freq: number; db: number }> | null;
  targetCurveName?: string | null;
  strategy?: BoostStrategyName;
  targetToleranceDb?: number;
  numBands: number;
  /** The system target's offset for this channel (dB), null in per-channel mode. */
  systemOffsetDb?: number | null;
  /** The pair placement's move of this channel (dB). */
  pairOffsetDb?: number;
  /** The system anchor the offset belongs to, kept in the diagnostics for later refinements. */
  anchorAbsoluteDb?: number | null;
  /** A differential target: the wanted change per record point. */
  differentialTargetDb?: readonly number[] | null;
  /** A rear channel filling behind the front. */
  rearFill?: boolean;
  levelChangeBeforeDb?: number;
  existingFilters?: readonly HardwareBand[];
  preserveExistingHardwareBaseline?: boolean;
  micCalibration?: MicCalibration | null;
  allowDeclaredUnprotected?: boolean;
}

/** The target curve on the record's grid, a custom curve registered under its id. */
function curveOn(params: ChannelStepParams, freq: readonly number[]): number[] {
  const curve = resolveTargetCurve({
    targetCurveId: params.targetCurveId,
    targetCurvePoints: params.targetCurvePoints,
    targetCurveName: params.targetCurveName,
  });
  if (!curve) throw stageError('rtaSuite.errors.eq.unknownTargetCurve', { id: params.targetCurveId ?? '' });
  if (params.targetCurveId && curve.id === params.targetCurveId && Array.isArray(params.targetCurvePoints))
    addCustomTargetCurve(curve);
  return interpolateTarget(curve, freq);
}

const pointsIn = (freq: readonly number[], w: HzWindow | null | undefined) =>
  w ? freq.map((f, i) => (f >= w.minHz && f <= w.maxHz ? i : -1)).filter((i) => i >= 0) : [];

/** The anchor window of a profile: its system anchor window, else its EQ window. */
const anchorWindowOf = (p: ProtectionProfile): HzWindow | null =>
  isWindow(p.systemAnchorWindowHz) ? (p.systemAnchorWindowHz as HzWindow) : eqWindowOf(p);

/** One channel's proposal with its cumulative hardware EQ checked. */
export function solveChannelEqStep(params: ChannelStepParams): Obj {
  const { record, profile } = params;
  const strategyId: BoostStrategyName = params.rearFill ? 'cut-only' : (params.strategy ?? 'balanced');
  const strategy = BOOST_STRATEGIES[strategyId];
  const freq = Array.isArray(record.freq) ? (record.freq as unknown[]).map(Number) : [];
  const window = eqWindowOf(profile);
  const existing = activeBands(params.existingFilters);
  const existingPeq = peqOf(existing as unknown as Obj[]);
  const existingBoost = existingPeq.reduce((s, b) => s + Math.max(0, b.gainDb), 0);
  let basisLevel: number[] | null = null;
  let smoothing = 0;
  let correction: number[] = freq.map(() => 0);
  let levelChange = 0;
  let flankDb: number[] | null = null;
  const cleanup = (profile.transitionCleanup as { enabled?: boolean } | undefined)?.enabled === true;
  const targetWindow = isWindow(profile.targetWindowHz) ? (profile.targetWindowHz as HzWindow) : window;
  if (window && profile.ready && freq.length >= 8 && Array.isArray(record.magnitude)) {
    const basis = measurementBasis(record, params.micCalibration, profile, {
      allowDeclaredUnprotected: params.allowDeclaredUnprotected,
    });
    smoothing = fitSmoothing(basis.magnitude, freq, targetWindow ?? window);
    basisLevel = smoothing > 0 ? octaveSmooth(basis.magnitude, freq, smoothing) : basis.magnitude;
    const level = basisLevel;
    if (params.differentialTargetDb) {
      correction = [...params.differentialTargetDb];
    } else {
      let target = curveOn(params, freq);
      const anchorIdx = pointsIn(freq, anchorWindowOf(profile));
      const fitIdx = anchorIdx.length >= 8 ? anchorIdx : pointsIn(freq, targetWindow);
      const measuredAnchor = stat(
        fitIdx.map((i) => level[i]),
        strategy.anchor,
      );
      const rear = params.rearFill ? EQ_STAGE.rearFillBelowFrontDb : 0;
      if (finite(params.systemOffsetDb)) {
        target = target.map((v) => v + params.systemOffsetDb! - rear);
        const targetLevel = mean(fitIdx.map((i) => target[i]));
        const cap = combinedCapDb(params.speakerType);
        const before = params.levelChangeBeforeDb ?? 0;
        const riseCap = Math.min(EQ_STAGE.levelRiseCapDb, Math.max(0, cap - Math.max(0, before)));
        levelChange = clamp(targetLevel - (measuredAnchor + (params.pairOffsetDb ?? 0)), EQ_STAGE.levelMinDb, riseCap);
      } else {
        const own = pointsIn(freq, targetWindow);
        const idx = own.length ? own : fitIdx;
        const shift = stat(
          idx.map((i) => level[i]),
          strategy.anchor,
        );
        const curveMean = mean(idx.map((i) => target[i]));
        target = target.map((v) => v + shift - curveMean - rear);
      }
      if (cleanup && isObj(profile.acousticFlank)) {
        flankDb = flankTarget(target, freq, {
          flank: profile.acousticFlank,
          speakerType: params.speakerType,
        });
        target = flankDb;
      }
      correction = target.map((t, i) => t - levelChange - level[i]);
    }
  }
  const woofer = /^(woofer|midbass)/.test(splitSpeakerType(params.speakerType).base);
  const bandBoost =
    woofer && cleanup && record.kind === 'wedeln' && strategy.bandBoostDb > 0
      ? Math.max(6, strategy.bandBoostDb)
      : strategy.bandBoostDb;
  const totalBoost = params.preserveExistingHardwareBaseline
    ? strategy.totalBoostDb
    : Math.max(0, strategy.totalBoostDb - existingBoost);
  const result = solveChannelEq(record, profile, {
    channelIndex: params.channelIndex,
    speakerType: params.speakerType,
    label: params.label,
    targetCurveId: params.targetCurveId ?? null,
    micCalibration: params.micCalibration,
    targetToleranceDb: params.targetToleranceDb,
    numBands: params.numBands,
    targetCorrectionDb: correction,
    fitSmoothingBandsPerOctave: smoothing,
    existingFilters: params.preserveExistingHardwareBaseline ? [] : existing,
    levelChangeBeforeDb: params.levelChangeBeforeDb,
    allowDeclaredUnprotected: params.allowDeclaredUnprotected,
    maxBoostDb: bandBoost,
    boostPenalty: strategy.boostPenalty,
    maximumTotalBoostDb: totalBoost,
    boostStrategy: strategyId,
  });
  const added = list(result.filters).map((b) => ({
    mode: 'Parametric',
    freq: Number(b.frequencyHz),
    gain: Number(b.gainDb),
    q: Number(b.q),
    enabled: true,
  }));
  const cumulative = [...existing.map((b) => ({ mode: 'Parametric', ...b })), ...added];
  const checked = params.preserveExistingHardwareBaseline ? added : cumulative;
  const safety = boostSafety(peqOf(checked), profile);
  if (!safety.ok) {
    throw params.label
      ? stageError('rtaSuite.errors.pipeline.eqCumulativeUnsafeFor', {
          label: params.label,
          reason: boostReason(safety),
        })
      : stageError('rtaSuite.errors.pipeline.eqCumulativeUnsafe', { reason: boostReason(safety) });
  }
  const diagnostics = isObj(result.diagnostics) ? result.diagnostics : {};
  const envelope = isObj(result.eqEnvelope) ? result.eqEnvelope : {};
  return {
    ...result,
    freq,
    protectionProfile: profile,
    levelCompensationDb: levelChange,
    flankDb,
    baselineHardwareFilterSet: { label: 'Written EQ', origin: 'device', filters: existing },
    hardwareFilterSet: { label: params.label ?? 'EQ target', origin: 'measurement-refinement', filters: cumulative },
    eqEnvelope: { ...envelope, levelChangeAfterDb: (params.levelChangeBeforeDb ?? 0) + levelChange },
    diagnostics: {
      ...diagnostics,
      targetAnchor: finite(params.systemOffsetDb)
        ? {
            mode: 'system',
            anchorAbsoluteDb: params.anchorAbsoluteDb ?? null,
            offsetDb: params.systemOffsetDb,
            pairOffsetDb: params.pairOffsetDb ?? 0,
          }
        : params.differentialTargetDb
          ? { mode: 'differential' }
          : { mode: 'per-channel' },
      cumulativeBoostSafety: safety,
      preservedHardwareBaseline: params.preserveExistingHardwareBaseline
        ? { filterCount: existing.length, safetyScope: 'residual-only' }
        : null,
      fillWay: params.rearFill ? { role: 'rear', boostStrategy: 'cut-only', levelBelowFrontDb: 4 } : null,
      levelCompensation: { requestedDb: levelChange, appliedDb: levelChange, clamped: false },
    },
  };
}

// ── Stage ─────────────────────────────────────────────────────────────────────

const recordIdOf = (r: Obj) => (typeof r.id === 'string' && r.id ? r.id : `out-${channelOf(r) + 1}`);

function speakerFor(record: Obj, speakers: readonly Obj[]): GuidanceSpeaker {
  const ch = channelOf(record);
  const found =
    speakers.find((s) => s.channelIndex === ch) ??
    speakers.find((s) => typeof record.speakerType === 'string' && s.speakerType === record.speakerType);
  return {
    channelIndex: ch,
    speakerType: String(found?.speakerType ?? record.speakerType ?? ''),
    label: typeof found?.label === 'string' ? found.label : undefined,
    driverSizeId: (found?.driverSizeId ?? found?.sizeId ?? null) as string | null,
  };
}

function existingOf(input: EqStageInput, record: Obj): HardwareBand[] {
  const given = input.existingFiltersByChannel?.[channelOf(record)];
  if (given) return activeBands(given);
  const state = isObj(record.channelState) ? record.channelState : {};
  if (state.eqsBypass === true || !Array.isArray(state.eqBands)) return [];
  return activeBands(state.eqBands as HardwareBand[]);
}

function currentLevelOf(input: EqStageInput, record: Obj): number | null {
  const state = isObj(record.channelState) ? record.channelState : {};
  if (finite(state.gainDb)) return state.gainDb;
  const now = input.currentLevelByChannel?.[channelOf(record)];
  return finite(now) ? now : null;
}

/** The output level a change asks for: 0.5 dB steps within −60 … +12 dB. */
export function outputLevelTarget(currentDb: number, changeDb: number): number {
  return clamp(Math.round((currentDb + changeDb) / EQ_STAGE.levelStepDb) * EQ_STAGE.levelStepDb, -60, 12);
}

/** Every measured channel equalised: the EQ proposal of the stage. */
export function solveEqStage(input: EqStageInput): Obj {
  const issues = validateEqStage(input);
  if (issues.length) {
    const first = issues[0];
    throw makeError(
      first.code === 'missing-measurements'
        ? 'rtaSuite.errors.pipeline.eqNeedsMeasurement'
        : 'rtaSuite.errors.pipeline.eqNeedsProtectedMeasurement',
      {},
      { code: first.code, channelIndex: first.channelIndex },
    );
  }
  const settings = input.settings ?? {};
  const tolerance = eqStageTolerance(input.targetToleranceDb ?? settings.targetToleranceDb);
  const strategy: BoostStrategyName =
    strategyName(input.eqBoostStrategy) ?? strategyName(settings.eqBoostStrategy) ?? 'cut-priority';
  const anchorMode = BOOST_STRATEGIES[strategy].anchor;
  const speakers = list(input.speakers);
  const guidanceSpeakers = speakers.map((s) =>
    speakerFor({ channelIndex: s.channelIndex, speakerType: s.speakerType }, speakers),
  );
  const target = {
    targetCurveId: (input.targetCurveId ?? settings.targetCurveId ?? null) as string | null,
    targetCurvePoints: (input.targetCurvePoints ??
      settings.targetCurvePoints ??
      null) as ChannelStepParams['targetCurvePoints'],
    targetCurveName: (input.targetCurveName ?? settings.targetCurveName ?? null) as string | null,
  };
  const stageSettings = { ...settings, eqStrategy: input.eqStrategy ?? settings.eqStrategy };
  const phaseReserve =
    input.phaseEqReserve ??
    (settings.includePhaseEq === true && finite(settings.maxPhaseEqBands) ? settings.maxPhaseEqBands : 0);
  const solveBudget =
    input.eqSolveMaxBands ?? (finite(settings.eqSolveMaxBands) ? settings.eqSolveMaxBands : undefined);
  const lrReserve =
    input.lrMatchReserve ?? (finite(settings.lrMatchReserveBands) ? settings.lrMatchReserveBands : undefined);

  const entries = list(input.records).map((record) => {
    const speaker = speakerFor(record, speakers);
    const id = recordIdOf(record);
    const previous = input.previousById?.[id] ?? null;
    const profile = channelProtectionPlan({
      record,
      speaker,
      speakers: guidanceSpeakers.length ? guidanceSpeakers : [speaker],
      transitions: input.transitions,
      guidance: input.guidance,
      settings: stageSettings,
      plan: input.protectionPlans?.[id] ?? null,
      correctionWindowHz: input.correctionWindowHz ?? null,
    });
    const freq = Array.isArray(record.freq) ? (record.freq as unknown[]).map(Number) : [];
    let anchorLevelDb: number | null = null;
    let meanLevelDb: number | null = null;
    let curveMeanDb = 0;
    const window = anchorWindowOf(profile);
    if (profile.ready && window) {
      try {
        const basis = measurementBasis(record, input.micCalibration, profile, {
          allowDeclaredUnprotected: input.allowDeclaredUnprotected,
        });
        const smoothing = fitSmoothing(basis.magnitude, freq, window);
        const level = smoothing > 0 ? octaveSmooth(basis.magnitude, freq, smoothing) : basis.magnitude;
        const idx = pointsIn(freq, window);
        if (idx.length >= 8) {
          const curve = curveOn({ ...target, record, profile } as ChannelStepParams, freq);
          anchorLevelDb = stat(
            idx.map((i) => level[i]),
            anchorMode,
          );
          meanLevelDb = mean(idx.map((i) => level[i]));
          curveMeanDb = mean(idx.map((i) => curve[i]));
        }
      } catch {
        anchorLevelDb = null;
      }
    }
    const anchorChannel: AnchorChannel = {
      channelIndex: speaker.channelIndex,
      speakerType: speaker.speakerType,
      anchorLevelDb,
      meanLevelDb,
      curveMeanDb,
      comparable: comparableLevel(record),
    };
    return { record, speaker, id, previous, profile, anchorChannel };
  });

  const pinned = [
    input.pinnedTargetAnchor,
    ...entries.map((e) => (isObj(e.previous?.diagnostics) ? (e.previous.diagnostics as Obj).targetAnchor : null)),
  ].find((a) => isObj(a) && a.mode === 'system' && finite(a.anchorAbsoluteDb)) as Obj | undefined;
  const anchor = systemAnchor(
    entries.map((e) => e.anchorChannel),
    { pinnedAnchorAbsoluteDb: pinned ? (pinned.anchorAbsoluteDb as number) : null },
  );
  const placements = pairLevelPlacement(
    entries.map((e) => e.anchorChannel),
    anchor,
  );

  const channels: Record<string, Obj> = {};
  for (const e of entries) {
    const existing = existingOf(input, e.record);
    const budget = eqBandBudget({
      targetToleranceDb: tolerance,
      activeBandCount: existing.length,
      phaseEqReserve: phaseReserve as number,
      lrMatchReserve: lrReserve as number | undefined,
      solveBudget: solveBudget as number | undefined,
    });
    const differential = input.differentialTargetById?.[e.id] ?? null;
    const rearFill = isRear(e.speaker.speakerType) && !differential;
    const before =
      e.previous && finite(e.previous.levelCompensationDb) ? (e.previous.levelCompensationDb as number) : 0;
    const proposal = solveChannelEqStep({
      record: e.record,
      profile: e.profile,
      speakerType: e.speaker.speakerType,
      channelIndex: e.speaker.channelIndex,
      label: e.speaker.label,
      ...target,
      strategy,
      targetToleranceDb: tolerance,
      numBands: budget.requested,
      systemOffsetDb: anchor.mode === 'system' ? (anchor.offsetsDb?.[e.speaker.channelIndex] ?? null) : null,
      anchorAbsoluteDb: anchor.anchorAbsoluteDb,
      pairOffsetDb: pairOffsetOf(placements, e.speaker.channelIndex),
      differentialTargetDb: differential,
      rearFill,
      levelChangeBeforeDb: before,
      existingFilters: existing,
      preserveExistingHardwareBaseline: input.preserveExistingHardwareBaseline,
      micCalibration: input.micCalibration,
      allowDeclaredUnprotected: input.allowDeclaredUnprotected,
    });
    const change = proposal.levelCompensationDb as number;
    const current = currentLevelOf(input, e.record);
    const out: Obj = { ...proposal, bandBudget: budget };
    if (Math.abs(change) >= EQ_STAGE.levelChangeMinDb && current !== null)
      out.outputLevelTargetDb = outputLevelTarget(current, change);
    channels[e.id] = out;
  }
  return {
    solutionId: `eq-${input.nowMs ?? Date.now()}`,
    scope: 'eq-only',
    channels,
    diagnostics: {
      targetToleranceDb: tolerance,
      boostStrategy: strategy,
      basis: 'workspace',
      targetAnchor: {
        mode: anchor.mode,
        anchorAbsoluteDb: anchor.anchorAbsoluteDb,
        loweredDb: anchor.loweredDb,
        reason: anchor.reason,
      },
      pairLevelPlacement: placements,
    },
  };
}

// ── Preview ───────────────────────────────────────────────────────────────────

const filtersOf = (set: unknown): Obj[] => (isObj(set) ? list(set.filters) : Array.isArray(set) ? list(set) : []);

/** The response (dB) of a filter set's parametric bands at each frequency. */
const setResponse = (set: unknown, freq: readonly number[]) => peqResponseDb(peqOf(filtersOf(set)), freq);
export { setResponse as filterSetResponseDb };

/** What a proposal's filter set would make of its measurement. */
export function previewEq(proposal: Obj, measurement: Obj | null, filterSet: unknown): Obj {
  const freq = (
    Array.isArray(measurement?.freq)
      ? (measurement.freq as unknown[])
      : Array.isArray(proposal.freq)
        ? proposal.freq
        : []
  ).map(Number);
  const hardware = proposal.hardwareFilterSet ?? proposal.filterSet;
  let basis: number[] | null = null;
  if (Array.isArray(proposal.measurementDb)) basis = (proposal.measurementDb as unknown[]).map(Number);
  else if (Array.isArray(proposal.predictedDb)) {
    const hw = setResponse(hardware, freq);
    const base = setResponse(proposal.baselineHardwareFilterSet, freq);
    basis = (proposal.predictedDb as unknown[]).map((v, i) => Number(v) - hw[i] + base[i]);
  }
  if (!basis || basis.length !== freq.length || !basis.every(Number.isFinite))
    throw stageError('app.rtaSuite.errors.eqStage.previewNoBasis');
  const target = Array.isArray(proposal.targetDb) ? (proposal.targetDb as unknown[]).map(Number) : [];
  if (target.length !== freq.length) throw stageError('app.rtaSuite.errors.eqStage.previewTargetGrid');
  const baseline = setResponse(proposal.baselineHardwareFilterSet, freq);
  const change = setResponse(filterSet, freq).map((v, i) => v - baseline[i]);
  const predicted = basis.map((v, i) => v + change[i]);
  const idx = pointsIn(freq, isWindow(proposal.trustedWindowHz) ? proposal.trustedWindowHz : null);
  if (!idx.length) throw stageError('app.rtaSuite.errors.eqStage.previewNoBins');
  const before = rms(idx.map((i) => basis[i] - target[i]));
  const after = rms(idx.map((i) => predicted[i] - target[i]));
  return {
    freq,
    beforeDb: basis,
    predictedDb: predicted,
    targetDb: target,
    flankDb: Array.isArray(proposal.flankDb) ? proposal.flankDb : null,
    chassisTargetDb: Array.isArray(proposal.chassisTargetDb) ? proposal.chassisTargetDb : null,
    metrics: { beforeRmsDb: before, predictedRmsDb: after, predictedImprovementDb: before - after },
  };
}

// ── Operator edits ────────────────────────────────────────────────────────────

const EVAL_GRID = generateLogGrid(20, 20000, undefined, 48);

const editLimit = (limit: string, key: string, params: Obj) =>
  makeError(key, params, {
    code: 'RTA_EQ_EDIT_LIMIT',
    limit,
    parameters: params,
  });

const sameBand = (a: PeqBand, b: PeqBand) =>
  Math.round(a.f0) === Math.round(b.f0) && round1(a.gainDb) === round1(b.gainDb) && round1(a.Q) === round1(b.Q);

/** A value for an error text, rounded to `digits`; the table writes it in the page's language. */
const fmt = (v: number, digits = 1) => Math.round(v * 10 ** digits) / 10 ** digits;

/** Peak of a set's response and where. */
function peakOf(bands: readonly PeqBand[]): { db: number; hz: number } {
  const r = peqResponseDb(bands, EVAL_GRID);
  let k = 0;
  r.forEach((v, i) => {
    if (v > r[k]) k = i;
  });
  return { db: Math.max(0, r[k] ?? 0), hz: EVAL_GRID[k] };
}

/**
 * An operator's filter set for a proposal checked against the solver's
 * limits; the proposal with the edited filters and its new prediction.
 */
export function applyEqEdit(
  proposal: Obj,
  channel: number | string,
  filterSet: unknown,
  profile: ProtectionProfile,
  options: { maxFilterCount?: number; preserveBaselineSafety?: boolean } = {},
): Obj {
  const maxCount = options.maxFilterCount ?? EQ_STAGE.outputBandBudget;
  const raw = filtersOf(filterSet);
  if (raw.length > maxCount)
    throw stageError(
      'rtaSuite.errors.eq.filterBudget',
      { count: maxCount },
      { code: 'RTA_EQ_EDIT_LIMIT', limit: 'filter-budget' },
    );
  const edited = peqOf(raw);
  const baseline = peqOf(filtersOf(proposal.baselineHardwareFilterSet));
  const written = peqOf(filtersOf(proposal.hardwareFilterSet ?? proposal.filterSet));
  const remaining = [...edited];
  if (options.preserveBaselineSafety) {
    for (const b of baseline) {
      const at = remaining.findIndex((e) => sameBand(e, b));
      if (at < 0)
        throw editLimit('baseline-changed', 'app.rtaSuite.errors.eqStage.edit.baselineChanged', {
          freq: Math.round(b.f0),
          gain: fmt(b.gainDb),
        });
      remaining.splice(at, 1);
    }
  }
  const changed = remaining.filter((e) => !written.some((w) => sameBand(w, e)));
  const envelope = isObj(proposal.eqEnvelope) ? proposal.eqEnvelope : {};
  const diag = isObj(proposal.diagnostics) ? proposal.diagnostics : {};
  const strategy = strategyName(diag.boostStrategy) ?? 'cut-priority';
  const bandCap = finite(envelope.maxBandBoostDb) ? envelope.maxBandBoostDb : BOOST_STRATEGIES[strategy].bandBoostDb;
  for (const b of changed) {
    if (b.gainDb > bandCap + 1e-6)
      throw editLimit('band-boost-cap', 'app.rtaSuite.errors.eqStage.edit.bandBoostCap', {
        freq: Math.round(b.f0),
        gain: fmt(b.gainDb),
        limit: fmt(bandCap),
      });
  }
  const zones = list(proposal.noBoostBands) as unknown as NoBoostZone[];
  for (const b of changed) {
    if (b.gainDb <= 0) continue;
    for (const z of zones) {
      const inside = b.f0 >= z.lowHz && b.f0 <= z.highHz;
      const grid = generateLogGrid(z.lowHz, Math.max(z.highHz, z.lowHz * 1.001), undefined, 96);
      const leaks = grid.some((f) => bandDb(b, f) > b.gainDb / 2);
      if (inside || leaks)
        throw editLimit('no-boost-band', 'app.rtaSuite.errors.eqStage.edit.noBoostBand', {
          freq: Math.round(b.f0),
          low: Math.round(z.lowHz),
          high: Math.round(z.highHz),
        });
    }
  }
  const peak = peakOf(edited);
  const writtenPeak = peakOf(written);
  if (peak.db > writtenPeak.db + EQ_STAGE.editPeakRiseDb) {
    const type = String(proposal.speakerType ?? (isObj(envelope) ? envelope.speakerClass : '') ?? '');
    const cap = finite(envelope.combinedCapDb) ? envelope.combinedCapDb : combinedCapDb(type);
    const level = Math.max(0, finite(envelope.levelChangeAfterDb) ? envelope.levelChangeAfterDb : 0);
    if (peak.db + level > cap + 1e-6)
      throw editLimit('combined-cap', 'app.rtaSuite.errors.eqStage.edit.combinedCap', {
        peak: fmt(peak.db),
        level: fmt(level),
        total: fmt(peak.db + level),
        limit: fmt(cap),
      });
    if (peak.db > EQ_STAGE.totalBoostDb + 1e-6)
      throw editLimit('chain-budget', 'app.rtaSuite.errors.eqStage.edit.chainBudget', {
        freq: Math.round(peak.hz),
        peak: fmt(peak.db),
        limit: fmt(EQ_STAGE.totalBoostDb),
      });
  }
  for (const b of changed) {
    const p = eqPermission(profile, { frequencyHz: b.f0, gainDb: b.gainDb });
    if (!p.allowed)
      throw stageError('rtaSuite.errors.eq.editedUnsafe', {
        freq: Math.round(b.f0),
        reason: reasonValue('rtaSuite.errors.eq.permissionReason', p.reason),
      });
  }
  const safety = boostSafety(options.preserveBaselineSafety ? remaining : edited, profile);
  if (!safety.ok) throw stageError('rtaSuite.errors.eq.editedBoostUnsafe', { reason: boostReason(safety) });
  const hardware = raw.map((b) => ({
    mode: String(b.mode ?? 'Parametric'),
    freq: Number(b.freq ?? b.frequencyHz),
    gain: Number(b.gain ?? b.gainDb),
    q: Number(b.q ?? b.Q),
    enabled: b.enabled !== false,
  }));
  const added = edited.filter((e) => !baseline.some((b) => sameBand(b, e)));
  const next: Obj = {
    ...proposal,
    filters: added.map((b) => ({ mode: 'Parametric', frequencyHz: b.f0, gainDb: b.gainDb, q: b.Q, enabled: true })),
    hardwareFilterSet: { ...(isObj(proposal.hardwareFilterSet) ? proposal.hardwareFilterSet : {}), filters: hardware },
    filterSet: { ...(isObj(proposal.filterSet) ? proposal.filterSet : {}), filters: hardware },
    combinedPeakBoostDb: peak.db,
    operatorEdited: true,
    editedChannel: channel,
  };
  if (Array.isArray(proposal.measurementDb) && Array.isArray(proposal.targetDb)) {
    const preview = previewEq(proposal, null, { filters: hardware });
    next.predictedDb = preview.predictedDb;
    next.metrics = preview.metrics;
  }
  return next;
}

// ── Validation after writing ──────────────────────────────────────────────────

const micFingerprintOf = (r: Obj): string | null => {
  const m = isObj(r.micCalibration) ? r.micCalibration.fingerprint : r.micCalibrationFingerprint;
  return typeof m === 'string' ? m : null;
};

/** Whether the measured result of a written EQ matches its prediction. */
export function validateAppliedEq(
  preRecord: Obj,
  postRecord: Obj,
  proposal: Obj,
  options: { micCalibration?: MicCalibration | null; profile?: ProtectionProfile | null } = {},
): Obj {
  const valid = (r: Obj) =>
    Array.isArray(r.freq) &&
    Array.isArray(r.magnitude) &&
    r.freq.length >= 8 &&
    r.freq.length === r.magnitude.length &&
    [...(r.freq as unknown[]), ...(r.magnitude as unknown[])].every(finite);
  const channel = finite(proposal.channelIndex) ? proposal.channelIndex : null;
  if (!valid(preRecord) || !valid(postRecord) || channelOf(preRecord) !== channel || channelOf(postRecord) !== channel)
    throw stageError('app.rtaSuite.errors.eqStage.validateChannel');
  const solveMic =
    isObj(proposal.measurementBasis) && isObj(proposal.measurementBasis.micCalibration)
      ? (proposal.measurementBasis.micCalibration.fingerprint ?? null)
      : null;
  const nowMic = calibrationFingerprint(options.micCalibration ?? null)?.fingerprint ?? null;
  if (micFingerprintOf(preRecord) !== micFingerprintOf(postRecord) || nowMic !== solveMic)
    throw stageError('rtaSuite.errors.eq.micCalibrationValidationMismatch');
  const profile =
    options.profile ?? (isObj(proposal.protectionProfile) ? (proposal.protectionProfile as ProtectionProfile) : null);
  if (!profile) throw stageError('rtaSuite.errors.eq.validationProtectionMismatch');
  const windows: ProtectionProfile = {
    ready: true,
    measurementWindowHz: (proposal.measurementWindowHz as HzWindow | null) ?? profile.measurementWindowHz ?? null,
    trustedBoostWindowHz: (proposal.trustedBoostWindowHz as HzWindow | null) ?? null,
    boostResponseWindowHz: (proposal.boostResponseWindowHz as HzWindow | null) ?? null,
  };
  const stored = peqOf(filtersOf(proposal.hardwareFilterSet ?? proposal.filterSet));
  const safety = boostSafety(stored, windows);
  if (!safety.ok) throw stageError('rtaSuite.errors.eq.storedProposalBoostUnsafe', { reason: boostReason(safety) });
  const pre = measurementBasis(preRecord, options.micCalibration, profile);
  const post = measurementBasis(postRecord, options.micCalibration, profile);
  const solvedSignature = isObj(proposal.measurementBasis)
    ? proposal.measurementBasis.protectionCrossoverSignature
    : undefined;
  if (pre.provenance.protectionTransferRemoved !== post.provenance.protectionTransferRemoved)
    throw stageError('rtaSuite.errors.eq.validationProtectionMismatch');
  if (
    pre.provenance.protectionCrossoverSignature !== post.provenance.protectionCrossoverSignature ||
    (solvedSignature !== undefined && solvedSignature !== pre.provenance.protectionCrossoverSignature)
  )
    throw stageError('rtaSuite.errors.eq.validationCrossoverChanged');
  const freq = (preRecord.freq as number[]).map(Number);
  const window = isWindow(proposal.trustedWindowHz) ? proposal.trustedWindowHz : eqWindowOf(profile);
  const idx = pointsIn(freq, window);
  if (idx.length < 8) throw stageError('rtaSuite.errors.eq.validationTooFewBins');
  const smoothing = finite(proposal.fitSmoothingBandsPerOctave) ? proposal.fitSmoothingBandsPerOctave : 0;
  const smooth = (v: number[], f: readonly number[]) => (smoothing > 0 ? octaveSmooth(v, f, smoothing) : v);
  const preDb = smooth(pre.magnitude, freq);
  const postFreq = (postRecord.freq as number[]).map(Number);
  const postDb = interpolate(postFreq, smooth(post.magnitude, postFreq), freq);
  const target = Array.isArray(proposal.targetDb) ? (proposal.targetDb as number[]).map(Number) : [];
  if (target.length !== freq.length) throw stageError('app.rtaSuite.errors.eqStage.previewTargetGrid');
  const anchorDiag =
    isObj(proposal.diagnostics) && isObj(proposal.diagnostics.targetAnchor) ? proposal.diagnostics.targetAnchor : {};
  const levelComp = finite(proposal.levelCompensationDb) ? proposal.levelCompensationDb : 0;
  // A system anchor keeps the level change in its target; otherwise the output level change is taken out.
  const system = anchorDiag.mode === 'system';
  const compensation = system ? 0 : levelComp;
  const targetAt = (i: number) => target[i] + (system ? levelComp : 0);
  const measured = Array.isArray(proposal.measurementDb) ? (proposal.measurementDb as number[]) : preDb;
  const predicted = Array.isArray(proposal.predictedDb) ? (proposal.predictedDb as number[]) : measured;
  const before = rms(idx.map((i) => preDb[i] - targetAt(i)));
  const after = rms(idx.map((i) => postDb[i] - compensation - targetAt(i)));
  const residual = idx.map((i) => postDb[i] - preDb[i] - (predicted[i] - measured[i]));
  const offset = mean(residual);
  const realization = rms(residual.map((r) => r - offset));
  const passed = after <= before - EQ_STAGE.minimumImprovementDb && realization <= EQ_STAGE.realizationRmsLimitDb;
  const withinTolerance =
    after <= before + EQ_STAGE.toleranceMaximumDegradationDb && realization <= EQ_STAGE.toleranceRealizationLimitDb;
  return {
    passed,
    withinTolerance,
    channelIndex: channel,
    preRecordId: preRecord.id ?? null,
    postRecordId: postRecord.id ?? null,
    trustedWindowHz: window,
    diagnostics: { boostSafety: safety },
    metrics: {
      beforeRmsDb: before,
      afterRmsDb: after,
      improvementDb: before - after,
      levelCompensationDb: compensation,
      realizationRmsDb: realization,
      captureLevelOffsetDb: offset,
      realizationLimitDb: EQ_STAGE.realizationRmsLimitDb,
      minimumImprovementDb: EQ_STAGE.minimumImprovementDb,
      toleranceRealizationLimitDb: EQ_STAGE.toleranceRealizationLimitDb,
      toleranceMaximumDegradationDb: EQ_STAGE.toleranceMaximumDegradationDb,
    },
    reason: passed
      ? null
      : realization > EQ_STAGE.realizationRmsLimitDb
        ? 'measured-eq-does-not-match-prediction'
        : 'measured-response-did-not-improve',
  };
}

/** Whether writing a proposal keeps the EQ already written in front of it. */
export function preservesWrittenBaseline(
  proposal: Obj,
  context: { matchLr?: boolean; pooledStereo?: boolean } = {},
): boolean {
  const diag = isObj(proposal.diagnostics) ? proposal.diagnostics : {};
  const anchor = isObj(diag.targetAnchor) ? diag.targetAnchor : {};
  return (
    (filtersOf(proposal.baselineHardwareFilterSet).length > 0 && isObj(diag.preservedHardwareBaseline)) ||
    anchor.mode === 'differential' ||
    context.matchLr === true ||
    context.pooledStereo === true
  );
}

// ── Pipeline blocks ───────────────────────────────────────────────────────────

const blockIssues = (input: Obj): BlockIssue[] =>
  validateEqStage({
    records: list(input.measurements),
    allowDeclaredUnprotected: isObj(input.settings) && input.settings.allowDeclaredUnprotected === true,
  }).map(({ code, message }) => ({ code, message }));

const P = BlockPort;
const none = (): BlockIssue[] => [];

/** The EQ stage's blocks: the solve and the operator stages around it. */
export const EQ_STAGE_BLOCKS: readonly PipelineBlock[] = Object.freeze([
  {
    id: 'eq',
    kind: 'solve',
    ports: { in: [P.MEASUREMENTS, P.TARGET_CURVE, P.SPEAKERS, P.SETTINGS], out: [P.EQ_PROPOSAL] },
    validate: blockIssues,
    solve: (input, context) => {
      const settings = isObj(input.settings) ? input.settings : {};
      const curve = isObj(input.targetCurve) ? input.targetCurve : {};
      return solveEqStage({
        records: list(input.measurements),
        speakers: list(input.speakers).length ? list(input.speakers) : (context?.speakers ?? []),
        transitions: list(settings.transitions) as unknown as Transition[],
        guidance: (isObj(settings.guidance) ? settings.guidance : {}) as Guidance,
        settings: { ...settings, ...curve },
        currentLevelByChannel: isObj(settings.currentLevelByChannel)
          ? (settings.currentLevelByChannel as Record<number, number>)
          : undefined,
        allowDeclaredUnprotected: settings.allowDeclaredUnprotected === true,
      });
    },
  },
  { id: 'eq-target', kind: 'operator', ports: { in: [], out: [P.TARGET_CURVE, P.SETTINGS] }, validate: none },
  { id: 'mic-check', kind: 'operator', ports: { in: [], out: [P.SETTINGS] }, validate: none },
  { id: 'listen', kind: 'operator', ports: { in: [P.SPEAKERS, P.SETTINGS], out: [] }, validate: none },
]);
