/**
 * Crossover optimiser: for every transition, a ranked list of low-pass /
 * high-pass pairs (family, slopes, corners, the high side's delay and
 * polarity, maybe an all-pass) tried on the real measured impulses. The
 * filters active while measuring are divided out, each candidate's filters
 * and the planned EQ multiplied in, and the sum around the crossover scored
 * by the transition solve. Stage 1 is a coarse grid of centres and families;
 * stage 2 refines the best with split corners, the fine delay step, all-pass
 * options and, where other microphone positions were measured, a measured
 * robustness.
 */
import type { CrossoverFilter } from '@/dsp';
import { placementEffect } from './crossoverPlanner';
import { DEFAULT_PROGRESS_LABEL, type SolverProgress } from './solverProtocol';
import {
  type CrossoverTransition,
  eqBandsOf,
  impulseOf,
  impulseProblem,
  measurementLabel,
  loopbackOf,
  measuredCrossoverOf,
  sampleRateOf,
  type SolverMeasurement,
  withLeg,
} from './solverMeasurement';
import {
  type AllpassChoice,
  type AllpassPlan,
  allpassPlanFor,
  analysisBand,
  bandNotchMetrics,
  applyAllpass,
  type Crossover,
  DELAY_STEP_MS,
  gatePairSpectra,
  type GatedPairSpectra,
  type PeqBandLike,
  refilterSpectrum,
  safeCrossoverRange,
  searchHalfRangeMs,
  solveTransitionAlignment,
  type Spectrum,
  transitionDegrees,
} from './transitionAlignment';

export interface Family {
  filterType: string;
  hpSlope: number;
  lpSlope: number;
}

export interface CrossoverOptimizerOptions {
  autoEqResults?: Record<number, { filters?: PeqBandLike[] }> | null;
  placements?: Record<number, string> | null;
  driverSizesByChannel?: Record<number, string> | null;
  topologyDegrees?: Record<number, number> | null;
  topologyTransitions?: readonly CrossoverTransition[] | null;
  allpass?: boolean;
  allpassQSet?: readonly number[];
  fcMin?: number;
  fcMax?: number;
  fcCandidates?: readonly number[] | null;
  fcFactors?: readonly number[];
  slopes?: readonly number[] | null;
  types?: readonly string[] | null;
  allowAsymmetricSlopes?: boolean;
  preferredLpHz?: number;
  preferredHpHz?: number;
  preferredLpSlope?: number;
  preferredHpSlope?: number;
  preferenceFrequencyWeight?: number;
  preferenceSlopeWeight?: number;
  cornerOffsetsOct?: readonly number[];
  stage2TopN?: number;
  micCalPoints?: ReadonlyArray<{ f: number; db: number }> | null;
  onProgress?: (p: SolverProgress) => void;
}

export interface CrossoverCandidate {
  fc: number;
  hpFreq: number;
  lpFreq: number;
  fcOffsetOct: number;
  hpSlope: number;
  lpSlope: number;
  slope: number;
  filterType: string;
  invertPolarity: boolean;
  relDelayMs: number;
  relDelayRawMs: number;
  relDelayAtLimit: boolean;
  polarityMarginDb: number | null;
  notchDepthDb: number;
  rippleDb: number;
  robustnessDb: number;
  improvementDb: number;
  verdict: string;
  allpassSuggested: AllpassChoice | null;
  stage: 1 | 2;
  score: number;
  robustnessMeasuredDb?: number;
  robustnessBasis?: 'measured';
}

export const DEFAULT_ALLPASS_Q_SET = [0.5, 0.7, 1, 1.5, 2.5, 4, 6];
const DEFAULT_FACTORS = [0.63, 0.79, 1, 1.26, 1.59];
const STAGE1_STEP_MS = 0.05;
const ROBUSTNESS_STEP_MS = 0.15;

// ── Families and placement ───────────────────────────────────────────────────

/** The candidate filter families, in order. */
export function candidateFamilies(options: CrossoverOptimizerOptions = {}): Family[] {
  if (Array.isArray(options.slopes) || Array.isArray(options.types) || options.allowAsymmetricSlopes === true) {
    const slopes = Array.isArray(options.slopes) ? options.slopes : [12, 18, 24];
    const types = Array.isArray(options.types) ? options.types : ['LinkwitzRiley', 'Butterworth'];
    const out: Family[] = [];
    for (const filterType of types) {
      const kept = filterType === 'LinkwitzRiley' ? slopes.filter((s) => s % 12 === 0) : [...slopes];
      for (const hp of kept)
        for (const lp of kept)
          if (options.allowAsymmetricSlopes === true || hp === lp) out.push({ filterType, hpSlope: hp, lpSlope: lp });
    }
    return out;
  }
  const bw = [6, 12, 18, 24, 30];
  const out: Family[] = [
    { filterType: 'LinkwitzRiley', hpSlope: 12, lpSlope: 12 },
    { filterType: 'LinkwitzRiley', hpSlope: 24, lpSlope: 24 },
  ];
  bw.forEach((hp, i) =>
    bw.forEach((lp, j) => {
      if (Math.abs(i - j) <= 1) out.push({ filterType: 'Butterworth', hpSlope: hp, lpSlope: lp });
    }),
  );
  out.push({ filterType: 'Bessel', hpSlope: 12, lpSlope: 12 }, { filterType: 'Bessel', hpSlope: 24, lpSlope: 24 });
  return out;
}

export interface PlacementProfile {
  reflectionBand: [number, number] | null;
  crossoverBiasOct: number;
  maxUpperFc: number | null;
  hfTiltDb: number;
  preferGentlerSlope: boolean;
}

/** The placement profile of a high-frequency driver (neutral for any other), from the planner's placement table. */
export function placementProfile(placement: string | null | undefined, label: string): PlacementProfile {
  const l = label.toLowerCase();
  const hf =
    !l.startsWith('sub') &&
    !l.startsWith('woofer') &&
    ['tweeter', 'midrange', 'coaxial', 'fullrange', 'center'].some((w) => l.includes(w));
  // Any upper driver type reads the table; the rule above decides which labels count as one.
  const e = placementEffect(hf ? placement : null, 'Tweeter');
  return {
    reflectionBand: e.reflectionBand ? [e.reflectionBand[0], e.reflectionBand[1]] : null,
    crossoverBiasOct: e.biasOct,
    maxUpperFc: e.maxUpperFc,
    hfTiltDb: e.hfTiltDb,
    preferGentlerSlope: e.gentlerSlope,
  };
}

// ── One transition ───────────────────────────────────────────────────────────

export interface AltPair {
  position?: string;
  irLow: number[];
  irHigh: number[];
  loopbackLow?: number[] | null;
  loopbackHigh?: number[] | null;
}

export interface TransitionOptimizerOptions extends CrossoverOptimizerOptions {
  fcRureri?: number;
  measuredLow?: Crossover | null;
  measuredHigh?: Crossover | null;
  eqLow?: PeqBandLike[];
  eqHigh?: PeqBandLike[];
  allpassPlan?: AllpassPlan | null;
  allpassPlanForFc?: ((fc: number) => AllpassPlan | null) | null;
  altPairs?: readonly AltPair[];
  loopbackLow?: number[] | null;
  loopbackHigh?: number[] | null;
  preferGentlerSlope?: boolean;
}

/** dB of a microphone correction at f: linear over log frequency, held beyond the ends. */
function micCorrectionDb(points: ReadonlyArray<{ f: number; db: number }>, f: number): number {
  const pts = points.filter((p) => p.f > 0 && Number.isFinite(p.db)).sort((a, b) => a.f - b.f);
  if (!pts.length || !(f > 0)) return pts[0]?.db ?? 0;
  if (f <= pts[0].f) return pts[0].db;
  if (f >= pts[pts.length - 1].f) return pts[pts.length - 1].db;
  let i = 1;
  while (pts[i].f < f) i++;
  const a = pts[i - 1];
  const b = pts[i];
  const t = Math.log(f / a.f) / Math.log(b.f / a.f);
  return a.db + t * (b.db - a.db);
}

function corrected(g: GatedPairSpectra, points: CrossoverOptimizerOptions['micCalPoints']): GatedPairSpectra {
  if (!points || !points.length) return g;
  const gain = g.freqs.map((f) => 10 ** (micCorrectionDb(points, f) / 20));
  const scale = (s: Spectrum): Spectrum => ({
    re: Float64Array.from(s.re, (v, k) => v * gain[k]),
    im: Float64Array.from(s.im, (v, k) => v * gain[k]),
  });
  return { ...g, low: scale(g.low), high: scale(g.high) };
}

const round1 = (v: number) => Math.round(v * 10) / 10;

export function candidateScore(c: Omit<CrossoverCandidate, 'score'>, o: TransitionOptimizerOptions): number {
  const g = o.preferGentlerSlope ? 0.15 : 0;
  const fw = Math.max(0, o.preferenceFrequencyWeight ?? 0.35);
  const sw = Math.max(0, o.preferenceSlopeWeight ?? 0.12);
  let pref = 0;
  if ((o.preferredLpHz ?? 0) > 0) pref += fw * Math.abs(Math.log2(c.lpFreq / (o.preferredLpHz as number)));
  if ((o.preferredHpHz ?? 0) > 0) pref += fw * Math.abs(Math.log2(c.hpFreq / (o.preferredHpHz as number)));
  if ((o.preferredLpSlope ?? 0) > 0) pref += (sw * Math.abs(c.lpSlope - (o.preferredLpSlope as number))) / 6;
  if ((o.preferredHpSlope ?? 0) > 0) pref += (sw * Math.abs(c.hpSlope - (o.preferredHpSlope as number))) / 6;
  const raw = Number.isFinite(c.relDelayRawMs) ? c.relDelayRawMs : c.relDelayMs;
  const limit = Math.abs(raw) > 0.9 * searchHalfRangeMs(c.fc) ? 3 : 0;
  return (
    c.notchDepthDb + 0.4 * c.rippleDb + 0.25 * c.robustnessDb + g * ((c.hpSlope + c.lpSlope) / 2 / 6 - 2) + pref + limit
  );
}

const filterOf = (family: Family, freq: number, leg: 'hp' | 'lp'): CrossoverFilter => ({
  freq,
  slope: leg === 'hp' ? family.hpSlope : family.lpSlope,
  filterType: family.filterType,
  q: 0.707,
  bypass: false,
});

/** Final order: by score, then stage 2 first, then the shallower notch, then the gentler slopes. */
export function compareCandidates(a: CrossoverCandidate, b: CrossoverCandidate): number {
  if (Math.abs(a.score - b.score) > 1e-6) return a.score - b.score;
  if (a.stage !== b.stage) return b.stage - a.stage;
  if (a.notchDepthDb !== b.notchDepthDb) return a.notchDepthDb - b.notchDepthDb;
  return a.hpSlope + a.lpSlope - (b.hpSlope + b.lpSlope);
}

/** The ranked candidates of one transition. */
export function optimizeTransitionCrossover(
  irLow: number[] | null | undefined,
  irHigh: number[] | null | undefined,
  sampleRate: number,
  options: TransitionOptimizerOptions = {},
): { candidates: CrossoverCandidate[]; best: CrossoverCandidate | null } {
  const none = { candidates: [], best: null };
  const fc = options.fcRureri;
  if (!(typeof fc === 'number' && fc > 0) || !(sampleRate > 0)) return none;
  if (impulseProblem(irLow) || impulseProblem(irHigh)) return none;
  const lo = options.fcMin ?? 20;
  const hi = options.fcMax ?? 20000;
  const explicit = Array.isArray(options.fcCandidates)
    ? options.fcCandidates.filter((f) => Number.isFinite(f) && f > 0)
    : null;
  const raw = explicit ?? (options.fcFactors ?? DEFAULT_FACTORS).map((k) => fc * k);
  let centres = [...new Set(raw.map((f) => Math.round(f)).filter((f) => f >= lo && f <= hi))];
  if (!centres.length && !explicit) centres = [Math.round(Math.min(hi, Math.max(lo, fc)))];
  const families = candidateFamilies(options);
  if (!centres.length || !families.length) return none;

  const gated = new Map<string, GatedPairSpectra>();
  /** Gated pair spectra at a centre (the main pair, or alternative pair i), computed once. */
  const gatedPair = (centre: number, i: number | null) => {
    const key = `${i ?? 'main'}:${centre}`;
    let g = gated.get(key);
    if (!g) {
      const p = i === null ? null : (options.altPairs ?? [])[i];
      g = corrected(
        gatePairSpectra(p ? p.irLow : (irLow as number[]), p ? p.irHigh : (irHigh as number[]), sampleRate, centre, {
          loopbackLow: p ? p.loopbackLow : options.loopbackLow,
          loopbackHigh: p ? p.loopbackHigh : options.loopbackHigh,
        }),
        options.micCalPoints,
      );
      gated.set(key, g);
    }
    return g;
  };
  /** The bins the transition solve reads at a centre (its analysis band). */
  const bandBins = new Map<string, number[]>();
  const binsOf = (g: GatedPairSpectra, centre: number) => {
    const key = `${g.freqs.length}:${centre}`;
    let b = bandBins.get(key);
    if (!b) {
      b = analysisBand(g.freqs, centre)?.idx ?? [];
      bandBins.set(key, b);
    }
    return b;
  };
  const filtered = (g: GatedPairSpectra, family: Family, hpFreq: number, lpFreq: number, centre: number) => ({
    low: refilterSpectrum(
      g.low,
      g.freqs,
      options.measuredLow,
      withLeg(options.measuredLow ?? null, 'lpf', filterOf(family, lpFreq, 'lp')),
      options.eqLow ?? [],
      binsOf(g, centre),
    ),
    high: refilterSpectrum(
      g.high,
      g.freqs,
      options.measuredHigh,
      withLeg(options.measuredHigh ?? null, 'hpf', filterOf(family, hpFreq, 'hp')),
      options.eqHigh ?? [],
      binsOf(g, centre),
    ),
  });

  const evaluate = (centre: number, family: Family, offset: number, stage: 1 | 2): CrossoverCandidate | null => {
    const hpFreq = Math.round(centre * 2 ** (offset / 2));
    const lpFreq = Math.round(centre * 2 ** (-offset / 2));
    if (!(hpFreq > 0) || !(lpFreq > 0) || hpFreq < lo || hpFreq > hi || lpFreq < lo || lpFreq > hi) return null;
    const g = gatedPair(centre, null);
    const { low, high } = filtered(g, family, hpFreq, lpFreq, centre);
    const plan = stage === 2 ? (options.allpassPlanForFc?.(centre) ?? options.allpassPlan ?? null) : null;
    const a = solveTransitionAlignment(low, high, g.freqs, centre, {
      searchStepMs: stage === 1 ? STAGE1_STEP_MS : DELAY_STEP_MS,
      allpass: plan,
      robustnessDeltaMs: ROBUSTNESS_STEP_MS,
    });
    const c: Omit<CrossoverCandidate, 'score'> = {
      fc: centre,
      hpFreq,
      lpFreq,
      fcOffsetOct: offset,
      hpSlope: family.hpSlope,
      lpSlope: family.lpSlope,
      slope: family.lpSlope,
      filterType: family.filterType,
      invertPolarity: a.invertPolarity,
      relDelayMs: a.relDelayMs,
      relDelayRawMs: a.relDelayRawMs,
      relDelayAtLimit: a.relDelayAtLimit === true,
      polarityMarginDb: a.polarityMarginDb ?? null,
      notchDepthDb: a.notchDepthDb,
      rippleDb: a.rippleDb,
      robustnessDb: a.robustnessDb ?? 0,
      improvementDb: a.improvementDb,
      verdict: a.verdict,
      allpassSuggested: a.allpass,
      stage,
    };
    return { ...c, score: candidateScore(c, options) };
  };

  let total = centres.length * families.length;
  let done = 0;
  const progress = (stage: string) =>
    options.onProgress?.({ fraction: Math.min(1, done / Math.max(1, total)), label: DEFAULT_PROGRESS_LABEL, stage });

  const stage1: CrossoverCandidate[] = [];
  for (const centre of centres)
    for (const family of families) {
      const c = evaluate(centre, family, 0, 1);
      if (c) stage1.push(c);
      done++;
    }
  progress('stage1');
  stage1.sort((a, b) => a.score - b.score);

  const topN = Math.max(0, Math.floor(options.stage2TopN ?? 8));
  const taken = stage1.slice(0, topN);
  const id = (c: CrossoverCandidate) => `${c.fc}|${c.filterType}|${c.lpSlope}|${c.hpSlope}`;
  if ((options.preferredLpHz ?? 0) > 0 && (options.preferredHpHz ?? 0) > 0) {
    const centre = Math.round(Math.sqrt((options.preferredLpHz as number) * (options.preferredHpHz as number)));
    const have = new Set(taken.map(id));
    let added = 0;
    for (const c of stage1) {
      if (added >= 4) break;
      if (c.fc !== centre || have.has(id(c))) continue;
      if ((options.preferredLpSlope ?? 0) > 0 && c.lpSlope !== options.preferredLpSlope) continue;
      if ((options.preferredHpSlope ?? 0) > 0 && c.hpSlope !== options.preferredHpSlope) continue;
      taken.push(c);
      have.add(id(c));
      added++;
    }
  }

  const offsets = options.cornerOffsetsOct ?? [-1 / 6, 0, 1 / 6];
  total += taken.length * offsets.length;
  const stage2: CrossoverCandidate[] = [];
  for (const base of taken) {
    const family = { filterType: base.filterType, hpSlope: base.hpSlope, lpSlope: base.lpSlope };
    for (const offset of offsets) {
      const c = evaluate(base.fc, family, offset, 2);
      if (!c) continue;
      const pairs = options.altPairs ?? [];
      if (pairs.length) {
        let worst = c.notchDepthDb;
        pairs.forEach((_, i) => {
          const g = gatedPair(c.fc, i);
          let { low, high } = filtered(g, family, c.hpFreq, c.lpFreq, c.fc);
          const ap = c.allpassSuggested;
          if (ap) {
            const cand = { freq: ap.freq, q: ap.q };
            if (ap.branch === 'low') low = applyAllpass(low, g.freqs, cand);
            else high = applyAllpass(high, g.freqs, cand);
          }
          const m = bandNotchMetrics(low, high, g.freqs, c.fc, { dMs: c.relDelayRawMs, invert: c.invertPolarity });
          if (m) worst = Math.max(worst, m.notchDepthDb);
        });
        const measured = round1(Math.max(0, worst - c.notchDepthDb));
        c.score += 0.25 * (measured - c.robustnessDb);
        c.robustnessMeasuredDb = measured;
        c.robustnessBasis = 'measured';
      }
      stage2.push(c);
    }
    done += offsets.length;
    progress('stage2');
  }
  const candidates = [...stage1, ...stage2].sort(compareCandidates);
  return { candidates, best: candidates[0] ?? null };
}

// ── The whole system ─────────────────────────────────────────────────────────

export interface OptimizedTransition extends CrossoverTransition {
  candidates: CrossoverCandidate[];
  best: CrossoverCandidate | null;
  skipped?: true;
  reason?: string;
}

/** Ranked crossover candidates for every transition, in the order of `transitions`. */
export function optimizeCrossovers(
  measurements: readonly SolverMeasurement[],
  transitions: readonly CrossoverTransition[],
  options: CrossoverOptimizerOptions = {},
): OptimizedTransition[] {
  const byChannel = new Map(measurements.map((m) => [m.channelIndex, m]));
  const topology = options.topologyTransitions ?? transitions;
  const degrees = options.topologyDegrees
    ? new Map(Object.entries(options.topologyDegrees).map(([k, v]) => [Number(k), v]))
    : transitionDegrees(topology);
  const qSet = options.allpassQSet ?? DEFAULT_ALLPASS_Q_SET;
  return transitions.map((t, index) => {
    const low = byChannel.get(t.lowChannel);
    const high = byChannel.get(t.highChannel);
    const irLow = impulseOf(low);
    const irHigh = impulseOf(high);
    const sampleRate = sampleRateOf(low) ?? sampleRateOf(high);
    const problem = impulseProblem(irLow) ?? impulseProblem(irHigh) ?? (sampleRate === null ? 'missing' : null);
    if (problem || sampleRate === null || !irLow || !irHigh)
      return { ...t, skipped: true as const, reason: `impulse-${problem ?? 'missing'}`, candidates: [], best: null };
    const lowLabel = measurementLabel(low);
    const highLabel = measurementLabel(high);
    const profile = placementProfile(options.placements?.[t.lowChannel], lowLabel);
    const safe = safeCrossoverRange(lowLabel, highLabel, {
      highSizeId: options.driverSizesByChannel?.[t.highChannel],
      lowSizeId: options.driverSizesByChannel?.[t.lowChannel],
    });
    const fcMin = Math.max(safe.min, Number.isFinite(options.fcMin) ? (options.fcMin as number) : -Infinity);
    const fcMax = Math.min(safe.max, Number.isFinite(options.fcMax) ? (options.fcMax as number) : Infinity);
    const altPairs: AltPair[] = [];
    for (const a of low?.altResults ?? []) {
      const b = (high?.altResults ?? []).find((x) => x.position === a.position);
      if (b && !impulseProblem(a.impulse_response) && !impulseProblem(b.impulse_response))
        altPairs.push({
          position: a.position,
          irLow: a.impulse_response as number[],
          irHigh: b.impulse_response as number[],
          loopbackLow: a.loopback_impulse ?? null,
          loopbackHigh: b.loopback_impulse ?? null,
        });
    }
    const ref = { lowChannel: t.lowChannel, highChannel: t.highChannel, fc: t.fc };
    const planOn = options.allpass !== false;
    const onProgress = options.onProgress;
    const r = optimizeTransitionCrossover(irLow, irHigh, sampleRate, {
      ...options,
      onProgress: onProgress
        ? (p) => onProgress({ ...p, fraction: (index + p.fraction) / transitions.length })
        : undefined,
      fcRureri: t.fc,
      fcMin,
      fcMax,
      measuredLow: measuredCrossoverOf(low),
      measuredHigh: measuredCrossoverOf(high),
      eqLow: eqBandsOf(options.autoEqResults, t.lowChannel),
      eqHigh: eqBandsOf(options.autoEqResults, t.highChannel),
      allpassPlan: planOn ? allpassPlanFor(ref, degrees, null, qSet) : null,
      allpassPlanForFc: planOn ? (fc) => allpassPlanFor({ ...ref, fc }, degrees, null, qSet) : null,
      altPairs,
      loopbackLow: loopbackOf(low),
      loopbackHigh: loopbackOf(high),
      preferGentlerSlope: profile.preferGentlerSlope,
    });
    return { ...t, candidates: r.candidates, best: r.best };
  });
}
