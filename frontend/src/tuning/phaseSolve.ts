/**
 * The frequency-domain phase solve and the verification of an applied
 * solution against fresh measurements. The solve searches, for every
 * crossover transition, the high side's delay correction and polarity on the
 * complex sum of the two captures (the sub/woofer phase-overlap alignment for
 * transitions from a subwoofer), chains the corrections through the
 * transition graph and scores each transition from 0 to 100. Verification
 * re-checks an applied solution's state, context, arrival spread and summed
 * response, transition by transition.
 */
import { generateLogGrid, bandsPairUp, isActiveBand, type BandLike } from '@/measurement';
import {
  acousticArrivalPriorMs,
  alignSubToWoofer,
  buildPair,
  capturedProcessing,
  complexCapture,
  defaultFilter,
  delayRangeIssue,
  directImpulse,
  isSub,
  labelOf,
  type Pair,
  planChannelCrossovers,
  projectCapture,
  sameTimingReference,
  type TimingSpeaker,
  type TimingTransition,
  type Transition,
  toGrid,
  transitionsOf,
  typeOf,
} from './impulseTiming';
import { type Member, overlapBand } from './phaseOverlap';
import { type MeasuredResponse } from './timing';
import { DELAY_SAMPLE_RATE, delayValue, MAX_DELAY_SAMPLES, outputLevelDb, roundHalfAway } from './writePort';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const isInt = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const round = (v: number, d: number) => Math.round(v * 10 ** d) / 10 ** d;
const SAMPLE_MS = 1000 / DELAY_SAMPLE_RATE;

// ── Transition metrics ────────────────────────────────────────────────────────

export interface TransitionMetrics {
  value: number;
  bestEffortValue: number;
  summedMagnitude: { meanDeficitDb: number; worstDeficitDb: number; worstHz: number | null };
  phaseAgreement: { meanAbsDeg: number; p90AbsDeg: number };
  levelBalance: { medianDb: number; p90Db: number };
  outliers: {
    pointCount: number;
    medianAbsPhaseDeg: number;
    p80AbsPhaseDeg: number;
    p10DeficitDb: number;
    phaseOutlierFraction: number;
    deepCancellationFraction: number;
    problemFraction: number;
    longestProblemRunFraction: number;
  };
}

const quantile = (values: number[], q: number) => {
  if (!values.length) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(q * (sorted.length - 1))];
};
const wrap = (deg: number) => ((((deg + 180) % 360) + 360) % 360) - 180;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/**
 * Summation, phase agreement, level balance and outliers of two members
 * (already on one grid, with their delays and inversions) inside a band.
 */
export function transitionMetrics(
  low: MeasuredResponse,
  high: MeasuredResponse,
  band: [number, number],
  lowSetting: { delayMs: number; inverted: boolean },
  highSetting: { delayMs: number; inverted: boolean },
): TransitionMetrics {
  const phase: number[] = [];
  const deficit: number[] = [];
  const imbalance: number[] = [];
  const freq: number[] = [];
  low.freq.forEach((f, i) => {
    if (f < band[0] || f > band[1]) return;
    const pl = low.phaseDeg[i] - 360 * f * (lowSetting.delayMs / 1000) + (lowSetting.inverted ? 180 : 0);
    const ph = high.phaseDeg[i] - 360 * f * (highSetting.delayMs / 1000) + (highSetting.inverted ? 180 : 0);
    const a = 10 ** (low.magnitudeDb[i] / 20);
    const b = 10 ** (high.magnitudeDb[i] / 20);
    const x = a * Math.cos((pl * Math.PI) / 180) + b * Math.cos((ph * Math.PI) / 180);
    const y = a * Math.sin((pl * Math.PI) / 180) + b * Math.sin((ph * Math.PI) / 180);
    const sum = Math.hypot(x, y);
    deficit.push(20 * Math.log10(Math.max(sum, 1e-12) / (a + b)));
    phase.push(Math.abs(wrap(pl - ph)));
    imbalance.push(Math.abs(low.magnitudeDb[i] - high.magnitudeDb[i]));
    freq.push(f);
  });
  const n = deficit.length;
  const mean = n ? deficit.reduce((s, v) => s + v, 0) / n : 0;
  let worst = 0;
  let worstHz: number | null = null;
  deficit.forEach((d, i) => {
    if (worstHz === null || d < worst) {
      worst = d;
      worstHz = freq[i];
    }
  });
  const problem = deficit.map((d, i) => d < -6 || phase[i] > 60);
  let run = 0;
  let longest = 0;
  for (const p of problem) {
    run = p ? run + 1 : 0;
    longest = Math.max(longest, run);
  }
  const per = Math.max(1, n);
  const meanPhase = n ? phase.reduce((s, v) => s + v, 0) / n : 0;
  const medianImbalance = quantile(imbalance, 0.5);
  const medianPhase = quantile(phase, 0.5);
  const p10 = quantile(deficit, 0.1);
  const value = clamp(
    100 -
      11 * Math.max(0, -mean) -
      2.2 * Math.max(0, -worst) -
      1.5 * Math.max(0, medianImbalance - 6) -
      0.06 * Math.max(0, meanPhase - 20),
    0,
    100,
  );
  const bestEffortValue = clamp(
    100 -
      12 * Math.max(0, -mean) -
      3 * Math.max(0, -p10 - 3) -
      2 * Math.max(0, medianImbalance - 8) -
      0.2 * Math.max(0, medianPhase - 20),
    0,
    100,
  );
  return {
    value: round(value, 1),
    bestEffortValue: round(bestEffortValue, 1),
    summedMagnitude: { meanDeficitDb: mean, worstDeficitDb: worst, worstHz },
    phaseAgreement: { meanAbsDeg: meanPhase, p90AbsDeg: quantile(phase, 0.9) },
    levelBalance: { medianDb: medianImbalance, p90Db: quantile(imbalance, 0.9) },
    outliers: {
      pointCount: n,
      medianAbsPhaseDeg: medianPhase,
      p80AbsPhaseDeg: quantile(phase, 0.8),
      p10DeficitDb: p10,
      phaseOutlierFraction: phase.filter((p) => p > 60).length / per,
      deepCancellationFraction: deficit.filter((d) => d < -6).length / per,
      problemFraction: problem.filter(Boolean).length / per,
      longestProblemRunFraction: longest / per,
    },
  };
}

export interface QualityGate {
  minimumMeanDeficitDb: number;
  minimumWorstDeficitDb: number;
  maximumP90PhaseDeg: number;
  maximumMedianLevelImbalanceDb: number;
  minimumScore: number;
}

export function qualityGate(options: Obj = {}, minimumScore = 45): QualityGate {
  const pick = (key: string, fallback: number) => (finite(options[key]) ? (options[key] as number) : fallback);
  return {
    minimumMeanDeficitDb: pick('minimumMeanDeficitDb', -1.5),
    minimumWorstDeficitDb: pick('minimumWorstDeficitDb', -6),
    maximumP90PhaseDeg: pick('maximumP90PhaseDeg', 75),
    maximumMedianLevelImbalanceDb: pick('maximumMedianLevelImbalanceDb', 12),
    minimumScore: pick('minimumScore', minimumScore),
  };
}

export function passesQualityGate(m: TransitionMetrics, g: QualityGate): boolean {
  return (
    m.summedMagnitude.meanDeficitDb >= g.minimumMeanDeficitDb &&
    m.summedMagnitude.worstDeficitDb >= g.minimumWorstDeficitDb &&
    m.phaseAgreement.p90AbsDeg <= g.maximumP90PhaseDeg &&
    m.levelBalance.medianDb <= g.maximumMedianLevelImbalanceDb &&
    m.value >= g.minimumScore
  );
}

// ── Phase solve ───────────────────────────────────────────────────────────────

export interface PhaseSolveOptions {
  transitions?: readonly TimingTransition[];
  transitionGuidance?: unknown;
  crossover?: { slope?: number; filterType?: string } | null;
  minimumScore?: number;
  maxAbsDelayMs?: number;
  runId?: string;
  eqGeneration?: number;
  lowChannelIndex?: number;
  highChannelIndexes?: number[];
  [key: string]: unknown;
}

/** Inverting the high side must score this much better to be chosen. */
const POLARITY_CHOICE_DB = 2.5;

interface Edge {
  id: string;
  low: number;
  high: number;
  correctionMs: number;
  toggle: boolean;
  sub: boolean;
  overlapHz: [number, number];
  metrics: TransitionMetrics | null;
  marginDb: number;
}

/**
 * The high side's best delay correction and polarity on the complex sum
 * (score = mean + 0.25·worst deficit). Inverting wins by 2.5 dB; when both
 * choices are close (under 3 dB) and lie near the arrival prior (the
 * difference of the direct arrivals), the one nearer the prior wins: in a
 * one-octave band half a period of delay looks much like an inversion.
 */
function searchPair(
  p: Pair,
  maxMs: number,
  priorMs: number | null,
): { correctionMs: number; toggle: boolean; marginDb: number; byPrior: boolean; score: number } {
  const best = { normal: { d: 0, s: -Infinity }, inverted: { d: 0, s: -Infinity } };
  const lo = p.overlap[0];
  const hi = p.overlap[1];
  for (let k = -Math.round(maxMs / SAMPLE_MS); k <= Math.round(maxMs / SAMPLE_MS); k++) {
    const d = k * SAMPLE_MS;
    for (const inv of [false, true]) {
      const m = transitionMetrics(
        p.low,
        p.high,
        [lo, hi],
        { delayMs: Math.max(0, -d), inverted: false },
        { delayMs: Math.max(0, d), inverted: inv },
      );
      const s = m.summedMagnitude.meanDeficitDb + 0.25 * m.summedMagnitude.worstDeficitDb;
      const slot = inv ? best.inverted : best.normal;
      if (s > slot.s + 1e-9 || (Math.abs(s - slot.s) <= 1e-9 && Math.abs(d) < Math.abs(slot.d))) {
        slot.s = s;
        slot.d = d;
      }
    }
  }
  const margin = Math.abs(best.inverted.s - best.normal.s);
  let toggle = best.inverted.s - best.normal.s >= POLARITY_CHOICE_DB;
  let byPrior = false;
  if (priorMs !== null && margin < 3) {
    const period = 1000 / Math.sqrt(lo * hi);
    const dn = Math.abs(best.normal.d - priorMs);
    const di = Math.abs(best.inverted.d - priorMs);
    if (dn <= 1.25 * period && di <= 1.25 * period && Math.abs(dn - di) > 2 * SAMPLE_MS) {
      toggle = di < dn;
      byPrior = true;
    }
  }
  const chosen = toggle ? best.inverted : best.normal;
  return { correctionMs: chosen.d, toggle, marginDb: margin, byPrior, score: chosen.s };
}

/** The direct-arrival prior of a transition: its acoustic arrival difference (low − high). */
const priorOf = (records: readonly Obj[], t: Transition): number | null =>
  acousticArrivalPriorMs(
    records.find((r) => r.channelIndex === t.low),
    records.find((r) => r.channelIndex === t.high),
  );

const CANDIDATE_TYPES = ['LinkwitzRiley', 'Butterworth'];
const CANDIDATE_SLOPES = [12, 24];

/**
 * The crossover family and slope of each low channel's transitions: every
 * candidate (the same family and slope on both sides, at the planned
 * frequencies) is de-embedded into the captures and searched for delay and
 * polarity; the best group rank (lowest transition rank plus 0.05 × the
 * mean score) wins, the first candidate on ties. A pair of second-order
 * filters that sums only inverted and a shift of half a period that looks
 * almost as good in one band are told apart this way: the candidates that
 * sum perfectly at the true delay outrank the shifted compromise.
 * Returns a failure result, or null after writing the winners into `planned`.
 */
function chooseFilterCandidates(
  records: readonly Obj[],
  speakers: readonly TimingSpeaker[],
  options: PhaseSolveOptions,
  transitions: readonly Transition[],
  planned: ReturnType<typeof planChannelCrossovers>,
  maxMs: number,
): Obj | null {
  const types = (Array.isArray(options.filterTypes) ? (options.filterTypes as string[]) : CANDIDATE_TYPES).filter((t) =>
    CANDIDATE_TYPES.includes(t),
  );
  const slopes = (Array.isArray(options.slopes) ? (options.slopes as number[]) : CANDIDATE_SLOPES).filter((v) =>
    CANDIDATE_SLOPES.includes(v),
  );
  const groups = new Map<number, Transition[]>();
  for (const t of transitions) {
    if (isSub(typeOf(speakers, t.low)) || isSub(typeOf(speakers, t.high))) continue;
    groups.set(t.low, [...(groups.get(t.low) ?? []), t]);
  }
  for (const [low, edges] of groups) {
    let best: { rank: number; filterType: string; slope: number } | null = null;
    for (const filterType of types)
      for (const slope of slopes) {
        const trial = new Map(planned);
        const set = (ch: number, side: 'hpf' | 'lpf') => {
          const f = trial.get(ch);
          if (f && !f[side].bypass) trial.set(ch, { ...f, [side]: { ...f[side], filterType, slope } });
        };
        set(low, 'lpf');
        for (const e of edges) set(e.high, 'hpf');
        const ctx = { records, speakers, guidance: options.transitionGuidance, planned: trial };
        const ranks: number[] = [];
        const values: number[] = [];
        for (const t of edges) {
          const p = buildPair(ctx, t);
          if ('skip' in p) return { ok: false, reason: p.skip, transitionId: t.id };
          const found = searchPair(p, maxMs, priorOf(records, t));
          const m = transitionMetrics(
            p.low,
            p.high,
            p.overlap,
            { delayMs: Math.max(0, -found.correctionMs), inverted: false },
            { delayMs: Math.max(0, found.correctionMs), inverted: found.toggle },
          );
          ranks.push(found.score);
          values.push(m.value);
        }
        const rank = Math.min(...ranks) + (0.05 * values.reduce((a, b) => a + b, 0)) / values.length;
        if (!best || rank > best.rank + 1e-9) best = { rank, filterType, slope };
      }
    if (!best) continue;
    const f = planned.get(low);
    if (f && !f.lpf.bypass)
      planned.set(low, { ...f, lpf: { ...f.lpf, filterType: best.filterType, slope: best.slope } });
    for (const e of edges) {
      const h = planned.get(e.high);
      if (h && !h.hpf.bypass)
        planned.set(e.high, { ...h, hpf: { ...h.hpf, filterType: best.filterType, slope: best.slope } });
    }
  }
  return null;
}

/**
 * Delays, polarities and crossovers of every channel in the transitions from
 * the complex captures. Corrections are chained from each component's lowest
 * channel; all delays are shifted so that the smallest is 0.
 */
export function solvePhase(
  records: readonly Obj[],
  speakers: readonly TimingSpeaker[],
  options: PhaseSolveOptions,
): Obj {
  const runId = options.runId ?? '';
  const eqGeneration = options.eqGeneration ?? 0;
  let transitions = transitionsOf(options.transitions);
  if (isInt(options.lowChannelIndex) && Array.isArray(options.highChannelIndexes))
    transitions = transitions.filter(
      (t) => t.low === options.lowChannelIndex && options.highChannelIndexes!.includes(t.high),
    );
  if (!transitions.length) return { ok: false, reason: 'missing-transitions' };
  const planned = planChannelCrossovers(
    transitions.map((t) => t.raw),
    options.transitionGuidance,
    options.crossover,
    speakers,
  );
  const maxMsEarly = clamp(options.maxAbsDelayMs ?? 8, SAMPLE_MS, 13.5);
  if (!options.lockedFiltersByTransition) {
    const failure = chooseFilterCandidates(records, speakers, options, transitions, planned, maxMsEarly);
    if (failure) return failure;
  }
  const ctx = { records, speakers, guidance: options.transitionGuidance, planned };
  const maxMs = maxMsEarly;
  const gate = qualityGate(options, finite(options.minimumScore) ? options.minimumScore : 45);
  const edges: Edge[] = [];
  for (const t of transitions) {
    const subEdge = isSub(typeOf(speakers, t.low));
    if (subEdge) {
      const sr = records.find((r) => r.channelIndex === t.low);
      const wr = records.find((r) => r.channelIndex === t.high);
      const sc = complexCapture(sr);
      const wc = complexCapture(wr);
      if (!sr || !wr || !sc || !wc) return { ok: false, reason: 'missing-complex-capture', transitionId: t.id };
      if (!sameTimingReference(sr, wr)) return { ok: false, reason: 'timing-reference-mismatch', transitionId: t.id };
      const sp = projectCapture(sr, sc, planned.get(t.low)).response;
      const wp = projectCapture(wr, wc, planned.get(t.high)).response;
      const lp = planned.get(t.low)!.lpf;
      const hp = planned.get(t.high)!.hpf;
      const handoff = !lp.bypass && !hp.bypass ? Math.sqrt(lp.freq * hp.freq) : !lp.bypass ? lp.freq : hp.freq;
      const a = alignSubToWoofer(sp, wp, handoff, [-maxMs, maxMs], null);
      if (!a.ok) return { ok: false, reason: `sub-phase-${a.reason}`, transitionId: t.id };
      const grid = generateLogGrid(a.overlapHz[0], a.overlapHz[1], undefined, 48);
      // The woofer's correction is minus the sub's delay; the sub is the adjusted member here.
      const metrics = transitionMetrics(
        toGrid(sp, grid),
        toGrid(wp, grid),
        a.overlapHz,
        { delayMs: Math.max(0, a.delayMs), inverted: a.inverted },
        { delayMs: Math.max(0, -a.delayMs), inverted: false },
      );
      edges.push({
        id: t.id,
        low: t.low,
        high: t.high,
        correctionMs: -a.delayMs,
        toggle: a.inverted,
        sub: true,
        overlapHz: a.overlapHz,
        metrics,
        marginDb: a.marginDb,
      });
      continue;
    }
    const p = buildPair(ctx, t);
    if ('skip' in p) return { ok: false, reason: p.skip, transitionId: t.id };
    const found = searchPair(p, maxMs, priorOf(records, t));
    const metrics = transitionMetrics(
      p.low,
      p.high,
      p.overlap,
      { delayMs: Math.max(0, -found.correctionMs), inverted: false },
      { delayMs: Math.max(0, found.correctionMs), inverted: found.toggle },
    );
    edges.push({
      id: t.id,
      low: t.low,
      high: t.high,
      correctionMs: found.correctionMs,
      toggle: found.toggle,
      marginDb: found.marginDb,
      sub: false,
      overlapHz: p.overlap,
      metrics,
    });
  }
  // Chain: each channel's delay relative to its component's root (captured delays and polarities taken into account).
  const captured = new Map<number, { delayMs: number; inverted: boolean }>();
  for (const r of records) if (isInt(r.channelIndex)) captured.set(r.channelIndex, capturedProcessing(r));
  const rel = new Map<number, { delayMs: number; inverted: boolean }>();
  const roots = [...new Set(edges.map((e) => e.low))].filter((c) => !edges.some((e) => e.high === c));
  const queue = (roots.length ? roots : [edges[0].low]).map((c) => {
    rel.set(c, { delayMs: captured.get(c)?.delayMs ?? 0, inverted: captured.get(c)?.inverted ?? false });
    return c;
  });
  while (queue.length) {
    const c = queue.shift()!;
    for (const e of edges) {
      if (e.low !== c || rel.has(e.high)) continue;
      const capLow = captured.get(e.low) ?? { delayMs: 0, inverted: false };
      const capHigh = captured.get(e.high) ?? { delayMs: 0, inverted: false };
      const base = rel.get(c)!;
      rel.set(e.high, {
        delayMs: base.delayMs - capLow.delayMs + capHigh.delayMs + e.correctionMs,
        inverted: (base.inverted !== capLow.inverted) !== (capHigh.inverted !== e.toggle),
      });
      queue.push(e.high);
    }
  }
  const shift = Math.min(...[...rel.values()].map((v) => v.delayMs));
  const channels: Obj[] = [];
  for (const [ch, v] of [...rel].sort((a, b) => a[0] - b[0])) {
    const samples = roundHalfAway((v.delayMs - shift) / SAMPLE_MS);
    if (samples > MAX_DELAY_SAMPLES)
      return {
        ok: false,
        reason: 'delay-range',
        channelIndex: ch,
        issues: [delayRangeIssue(ch, v.delayMs - shift)],
      };
    const f = planned.get(ch) ?? { hpf: defaultFilter(true), lpf: defaultFilter(false) };
    channels.push({
      channelIndex: ch,
      label: labelOf(speakers, ch),
      speakerType: typeOf(speakers, ch),
      ...delayValue((samples * 1000) / DELAY_SAMPLE_RATE),
      polarityInverted: v.inverted,
      inverted: v.inverted,
      hpf: f.hpf,
      lpf: f.lpf,
      eqBands: [],
    });
  }
  const scores = edges.map((e) => e.metrics!.value);
  const worst = Math.min(...scores);
  const result = {
    ok: true,
    solutionId: `phase-crossover:${runId}:${eqGeneration}:${edges.map((e) => `${e.high}-${round(e.correctionMs, 4)}-${e.toggle ? 1 : 0}`).join('_')}`,
    alignmentBasis: 'frequency-domain',
    distanceDerived: false,
    channels,
    transitions: edges.map((e) => ({
      transitionId: e.id,
      lowChannelIndex: e.low,
      highChannelIndex: e.high,
      adjustChannelIndex: e.high,
      delayCorrectionMs: round(e.correctionMs, 4),
      polarityToggle: e.toggle,
      alignmentBasis: e.sub ? 'phase-overlap' : 'frequency-domain',
      distanceDerived: false,
      overlapHz: e.overlapHz.map((v) => round(v, 2)),
      score: { ...e.metrics, polarityMarginDb: round(e.marginDb, 3), polarityLowConfidence: e.marginDb < 2.5 },
    })),
    diagnostics: {
      runId,
      eqGeneration,
      score: { worst, mean: scores.reduce((a, b) => a + b, 0) / scores.length, minimumRequired: gate.minimumScore },
    },
  };
  if (worst < gate.minimumScore)
    return {
      ok: false,
      reason: 'insufficient-summation-quality',
      bestScore: worst,
      minimumScore: gate.minimumScore,
      diagnostics: result.diagnostics,
    };
  return result;
}

// ── Verification of an applied solution ───────────────────────────────────────

export interface VerifyOptions extends Obj {
  bestEffort?: boolean;
  allowQualityWarning?: boolean;
  maximumArrivalSpreadMs?: number;
  analysisPointsPerOctave?: number;
  minimumScore?: number;
}

const BEST_EFFORT = {
  bestEffortMinimumMeanDeficitDb: -2.5,
  bestEffortMaximumMedianAbsPhaseDeg: 35,
  bestEffortMaximumPhaseOutlierFraction: 0.2,
  bestEffortMaximumDeepCancellationFraction: 0.1,
  bestEffortMaximumProblemRunFraction: 0.2,
  bestEffortMaximumMedianLevelImbalanceDb: 20,
};
const MEASURED_LIMIT = {
  minimumMeanDeficitDb: -5,
  minimumWorstDeficitDb: -15,
  maximumMedianAbsPhaseDeg: 70,
  maximumPhaseOutlierFraction: 0.55,
  maximumDeepCancellationFraction: 0.25,
  maximumProblemRunFraction: 0.5,
  maximumMedianLevelImbalanceDb: 24,
  minimumBestEffortScore: 20,
};

const SPEAKER_ORDER = ['sub', 'woofer', 'midrange', 'fullrange', 'coaxial', 'component', 'tweeter'];
const typeOrder = (type: string) => {
  const i = SPEAKER_ORDER.findIndex((p) => type.toLowerCase().startsWith(p));
  return i < 0 ? SPEAKER_ORDER.length : i;
};

const fail = (reason: string, details: Obj = {}) => ({ ok: false, reason, ...details });

/**
 * The same EQ: the active bands of both sides pair up one to one (mode, frequency within 1 Hz, gain and Q
 * within 0.11). A capture keeps only the bands that shaped the sound, and the order of slots is no part of it.
 */
function sameBands(a: unknown, b: unknown): boolean {
  const active = (list: unknown) =>
    (Array.isArray(list) ? (list as BandLike[]) : []).filter((band) => isObj(band) && isActiveBand(band));
  return bandsPairUp(active(a), active(b));
}

function sameFilter(a: unknown, b: unknown): boolean {
  const x = isObj(a) ? a : null;
  const y = isObj(b) ? b : null;
  if (!x || !y) return !x === !y;
  const off = (f: Obj) => f.bypass === true || !(Number(f.slope) > 0);
  if (off(x) || off(y)) return off(x) && off(y);
  return (
    Math.abs(Number(x.freq) - Number(y.freq)) <= 1 &&
    Number(x.slope) === Number(y.slope) &&
    String(x.filterType ?? x.type) === String(y.filterType ?? y.type)
  );
}

/** Why a record's channel state differs from the solution's channel, or null. */
function stateMismatch(state: Obj, ch: Obj): string | null {
  if (state.delayBypass === true) return 'delayBypass';
  const want = isInt(ch.delaySamples) ? ch.delaySamples : roundHalfAway(Number(ch.delayMs) / SAMPLE_MS);
  if (!(Math.abs(Number(state.delaySamples) - want) <= 1)) return 'delay';
  if (state.eqsBypass === true) return 'eqsBypass';
  if ((state.phaseDeg === 180) !== Boolean(ch.polarityInverted ?? ch.inverted)) return 'polarity';
  if (finite(ch.gainDb) && !(Math.abs(Number(state.gainDb) - outputLevelDb(ch.gainDb)) <= 0.25)) return 'gain';
  if (!sameFilter(state.hpf, ch.hpf)) return 'hpf';
  if (!sameFilter(state.lpf, ch.lpf)) return 'lpf';
  if (!sameBands(state.eqBands ?? [], ch.eqBands ?? [])) return 'eqBands';
  return null;
}

export function verifyAppliedSolution(
  records: unknown,
  solution: unknown,
  speakers: unknown,
  options: VerifyOptions = {},
): Obj {
  // 1. Shape.
  if (!Array.isArray(records) || !Array.isArray(speakers) || !isObj(solution) || solution.ok !== true)
    return fail('invalid-input');
  if (
    !Array.isArray(solution.channels) ||
    !Array.isArray(solution.transitions) ||
    typeof solution.solutionId !== 'string'
  )
    return fail('invalid-input');
  const recs = records.filter(isObj);
  const spk = speakers.filter(isObj) as TimingSpeaker[];
  const channels = (solution.channels as unknown[]).filter(isObj);
  const transitions = (solution.transitions as unknown[]).filter(isObj);
  // 2. Every channel involved has a record and a speaker.
  const involved = transitions.length
    ? [...new Set(transitions.flatMap((t) => [t.lowChannelIndex, t.highChannelIndex]))]
    : channels.map((c) => c.channelIndex);
  for (const ch of involved) {
    if (!isInt(ch) || !recs.some((r) => r.channelIndex === ch) || !spk.some((s) => s.channelIndex === ch))
      return fail('missing-channel', { channelIndex: ch });
  }
  const recordOf = (ch: number) => recs.find((r) => r.channelIndex === ch)!;
  // 3. Complete records whose state is the solution's.
  for (const ch of involved as number[]) {
    const r = recordOf(ch);
    for (const field of ['freq', 'magnitude', 'phase', 'sampleRate', 'channelState']) {
      const v = r[field];
      if (v === undefined || v === null || (Array.isArray(v) && v.length < 2))
        return fail('invalid-record', { channelIndex: ch, field });
    }
    if (!finite(r.peakLevelDb)) return fail('level-reference-missing', { channelIndex: ch });
    const capture = isObj(r.capture) ? r.capture : {};
    if (!(capture.simulated === true || capture.finalProcessingPreserved === true))
      return fail('invalid-record', { channelIndex: ch, field: 'capture' });
    const target = channels.find((c) => c.channelIndex === ch);
    const field = target ? stateMismatch(r.channelState as Obj, target) : 'channel';
    if (field) return fail('verification-state-mismatch', { channelIndex: ch, field });
  }
  // 4. One verification run, EQ generation and solution.
  const runOf = (r: Obj) => (isObj(r.capture) && isObj(r.capture.measurementRun) ? r.capture.measurementRun : {});
  const runs = (involved as number[]).map((ch) => runOf(recordOf(ch)));
  for (const run of runs) {
    const stage = run.stage;
    if ((stage !== 'verification' && stage !== 'verify') || run.eqFrozen !== true || !run.runId)
      return fail('verification-state-mismatch', { field: 'measurementRun' });
  }
  const ctx = (run: Obj) =>
    `${String(run.runId)}|${String(run.eqGeneration)}|${String(run.solutionId ?? run.appliedSolutionId)}`;
  const diag = isObj(solution.diagnostics) ? solution.diagnostics : {};
  const want = `${String(diag.runId)}|${String(diag.eqGeneration)}|${solution.solutionId}`;
  if (runs.some((run) => ctx(run) !== want)) return fail('verification-state-mismatch', { field: 'solution-context' });
  // 5. Sample rate, device binding and timing reference agree.
  const first = recordOf(involved[0] as number);
  const all = (involved as number[]).map(recordOf);
  if (all.some((r) => r.sampleRate !== first.sampleRate)) return fail('sample-rate-mismatch');
  if (all.some((r) => !isObj(r.deviceBinding))) return fail('device-binding-mismatch');
  if (all.some((r) => JSON.stringify(r.deviceBinding) !== JSON.stringify(first.deviceBinding)))
    return fail('device-binding-mismatch');
  if (all.some((r) => !isObj(r.timingReference))) return fail('timing-reference-missing');
  if (all.some((r) => !sameTimingReference(r, first))) return fail('timing-reference-mismatch');
  // 6. Arrival spread across the transition graph's components.
  const spreadLimit = clamp(options.maximumArrivalSpreadMs ?? 0.75, SAMPLE_MS, 5);
  const components: number[][] = [];
  const seen = new Set<number>();
  for (const ch of involved as number[]) {
    if (seen.has(ch)) continue;
    const comp: number[] = [];
    const stack = [ch];
    seen.add(ch);
    while (stack.length) {
      const c = stack.pop()!;
      comp.push(c);
      for (const t of transitions) {
        const other =
          t.lowChannelIndex === c ? t.highChannelIndex : t.highChannelIndex === c ? t.lowChannelIndex : null;
        if (isInt(other) && !seen.has(other)) {
          seen.add(other);
          stack.push(other);
        }
      }
    }
    components.push(comp);
  }
  let globalArrivalTiming: Obj = { mode: 'single-phase-component', components: components.length };
  if (components.length > 1) {
    const anchors: Array<{ channelIndex: number; arrivalMs: number }> = [];
    for (const comp of components) {
      const candidates = comp
        .map((ch) => ({ ch, type: typeOf(spk, ch, recordOf(ch)), arrival: directImpulse(recordOf(ch)).arrivalMs }))
        .filter((c) => !isSub(c.type) && finite(c.arrival))
        .sort((a, b) => typeOrder(a.type) - typeOrder(b.type) || a.ch - b.ch);
      if (!candidates.length) return fail('arrival-reference-missing', { channelIndexes: comp });
      anchors.push({ channelIndex: candidates[0].ch, arrivalMs: candidates[0].arrival as number });
    }
    const spread = Math.max(...anchors.map((a) => a.arrivalMs)) - Math.min(...anchors.map((a) => a.arrivalMs));
    globalArrivalTiming = {
      mode: 'anchored-components',
      anchors,
      spreadMs: round(spread, 4),
      maximumSpreadMs: spreadLimit,
    };
    if (spread > spreadLimit + 1e-9) return fail('verification-failed', { globalArrivalTiming });
  }
  const gate = qualityGate(options, finite(options.minimumScore) ? options.minimumScore : 45);
  const bestEffort = { ...BEST_EFFORT };
  for (const k of Object.keys(bestEffort) as Array<keyof typeof BEST_EFFORT>)
    if (finite(options[k])) bestEffort[k] = options[k] as number;
  const bestEffortMinimumScore = clamp(
    finite(options.bestEffortMinimumScore) ? options.bestEffortMinimumScore : Math.max(40, gate.minimumScore - 25),
    0,
    100,
  );
  const diagnostics: Obj = {
    verificationBasis: 'fresh-final-complex-sweeps',
    optimized: false,
    runId: diag.runId,
    eqGeneration: diag.eqGeneration,
    timingReference: first.timingReference,
    globalArrivalTiming,
    thresholds: gate,
    ...(options.bestEffort ? { bestEffortThresholds: { ...bestEffort, bestEffortMinimumScore } } : {}),
    measuredLimitThresholds: MEASURED_LIMIT,
  };
  const head = { ok: true, solutionId: solution.solutionId, distanceDerived: false };
  // 7. Nothing to sum.
  if (!transitions.length)
    return {
      ...head,
      alignmentBasis: 'fresh-final-referenced-ir-arrival',
      passed: true,
      qualityPassed: true,
      acceptanceMode: 'strict',
      transitions: [],
      diagnostics,
    };
  // 8–11. Per transition.
  const perOctave =
    finite(options.analysisPointsPerOctave) && options.analysisPointsPerOctave > 0
      ? options.analysisPointsPerOctave
      : 48;
  const results: Obj[] = [];
  for (const t of transitions) {
    const lowCh = t.lowChannelIndex as number;
    const highCh = t.highChannelIndex as number;
    const lr = recordOf(lowCh);
    const hr = recordOf(highCh);
    const lc = complexCapture(lr);
    const hc = complexCapture(hr);
    if (!lc || !hc) return fail('invalid-record', { channelIndex: lc ? highCh : lowCh, field: 'phase' });
    const lo = Math.max(lc.freq[0], hc.freq[0]);
    const hi = Math.min(lc.freq.at(-1)!, hc.freq.at(-1)!);
    if (!(hi > 1.05 * lo)) return fail('no-measured-overlap', { transitionId: t.transitionId });
    let band: [number, number] =
      Array.isArray(t.overlapHz) && Number(t.overlapHz[1]) > 1.05 * Number(t.overlapHz[0])
        ? [Number(t.overlapHz[0]), Number(t.overlapHz[1])]
        : membersOverlap(absolute(lc, lr), absolute(hc, hr), lo, hi, perOctave);
    for (const r of [lr, hr]) {
      const sweep =
        isObj(r.capture) && Array.isArray(r.capture.sweepRangeHz) ? (r.capture.sweepRangeHz as number[]) : null;
      if (sweep) band = [Math.max(band[0], sweep[0]), Math.min(band[1], sweep[1])];
    }
    band = [Math.max(band[0], lo), Math.min(band[1], hi)];
    const span = Math.log2(band[1] / band[0]);
    if (band[0] > 800 && span > 0.45) {
      const cut = Math.min(0.125, 0.12 * span);
      band = [band[0] * 2 ** cut, band[1] / 2 ** cut];
    }
    const grid = band[1] > band[0] ? generateLogGrid(band[0], band[1], undefined, perOctave) : [];
    if (grid.length < 8) return fail('no-measured-overlap', { transitionId: t.transitionId });
    const lowAbs = toGrid(absolute(lc, lr), grid);
    const highAbs = toGrid(absolute(hc, hr), grid);
    const m = transitionMetrics(
      lowAbs,
      highAbs,
      band,
      { delayMs: 0, inverted: false },
      { delayMs: 0, inverted: false },
    );
    const strict = passesQualityGate(m, gate);
    const o = m.outliers;
    const byBestEffort =
      options.bestEffort === true &&
      m.summedMagnitude.meanDeficitDb >= bestEffort.bestEffortMinimumMeanDeficitDb &&
      o.medianAbsPhaseDeg <= bestEffort.bestEffortMaximumMedianAbsPhaseDeg &&
      o.phaseOutlierFraction <= bestEffort.bestEffortMaximumPhaseOutlierFraction &&
      o.deepCancellationFraction <= bestEffort.bestEffortMaximumDeepCancellationFraction &&
      o.longestProblemRunFraction <= bestEffort.bestEffortMaximumProblemRunFraction &&
      m.levelBalance.medianDb <= bestEffort.bestEffortMaximumMedianLevelImbalanceDb &&
      m.bestEffortValue >= bestEffortMinimumScore;
    const L = MEASURED_LIMIT;
    const measuredLimit =
      m.summedMagnitude.meanDeficitDb >= L.minimumMeanDeficitDb &&
      m.summedMagnitude.worstDeficitDb >= L.minimumWorstDeficitDb &&
      o.medianAbsPhaseDeg <= L.maximumMedianAbsPhaseDeg &&
      o.phaseOutlierFraction <= L.maximumPhaseOutlierFraction &&
      o.deepCancellationFraction <= L.maximumDeepCancellationFraction &&
      o.longestProblemRunFraction <= L.maximumProblemRunFraction &&
      m.levelBalance.medianDb <= L.maximumMedianLevelImbalanceDb &&
      m.bestEffortValue >= L.minimumBestEffortScore;
    results.push({
      transitionId: t.transitionId ?? `${lowCh}:${highCh}`,
      lowChannelIndex: lowCh,
      highChannelIndex: highCh,
      alignmentBasis: isSub(typeOf(spk, lowCh, lr)) ? 'phase-overlap' : 'frequency-domain',
      distanceDerived: false,
      overlapHz: band.map((v) => round(v, 2)),
      passed: strict || byBestEffort,
      strictPassed: strict,
      acceptedByBestEffort: !strict && byBestEffort,
      measuredLimitPassed: measuredLimit,
      score: { ...m, subtractionProof: null },
    });
  }
  // 12. Outcome.
  const allPassed = results.every((r) => r.passed);
  if (allPassed) {
    const best = results.some((r) => r.acceptedByBestEffort);
    return {
      ...head,
      alignmentBasis: 'frequency-domain',
      passed: true,
      qualityPassed: true,
      acceptanceMode: best ? 'best-effort' : 'strict',
      transitions: results,
      diagnostics,
    };
  }
  if (options.allowQualityWarning && results.every((r) => r.measuredLimitPassed))
    return {
      ...head,
      alignmentBasis: 'frequency-domain',
      passed: true,
      qualityPassed: false,
      acceptanceMode: 'measured-limit',
      transitions: results,
      diagnostics,
    };
  return fail('verification-failed', { transitions: results, diagnostics });
}

/** A capture on an absolute level: its magnitude plus the record's peak level. */
/**
 * Where two members of a handoff both play, on their common range: where
 * each is within a growing distance of its own maximum. The whole common
 * range when they never meet (a handoff judged over every octave the
 * records hold would weigh a tweeter's stopband against a midrange).
 */
function membersOverlap(
  low: MeasuredResponse,
  high: MeasuredResponse,
  lo: number,
  hi: number,
  perOctave: number,
): [number, number] {
  const grid = generateLogGrid(lo, hi, undefined, perOctave);
  const member = (r: MeasuredResponse, id: string): Member => ({
    id,
    channelIndex: null,
    label: id,
    hasPhase: false,
    magnitudeDb: [...toGrid(r, grid).magnitudeDb],
    phaseRad: [],
    peakLevelDb: 0,
  });
  const ob = overlapBand(member(low, 'low'), member(high, 'high'), { grid });
  return ob.derived ? [ob.fLow, ob.fHigh] : [lo, hi];
}

function absolute(r: MeasuredResponse, record: Obj): MeasuredResponse {
  const add = finite(record.peakLevelDb) ? record.peakLevelDb : 0;
  return { ...r, magnitudeDb: r.magnitudeDb.map((m) => m + add) };
}
