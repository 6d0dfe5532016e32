/**
 * Phase-aligned delays: one output delay per channel so that every speaker
 * arrives together at the listening position and, where speakers meet at a
 * crossover, sums in phase. The "arrival" method aligns the measured direct
 * arrivals; with transitions the "phase" method refines each transition's
 * relative delay by the transition solve, keeps stereo pairs consistent in
 * polarity and delay, resolves whole-period ambiguities at low crossovers and
 * chains the relative delays into absolute ones. Delays beyond the device's
 * 13.5 ms are reported (clipped flag and plausibility fault), never hidden.
 */
import { type Biquad, FS as DSP_RATE, peakingBiquad, crossoverSections, sectionsImpulse } from '@/dsp';
import { splitSpeakerType, speakerRank, mirrorPosition, type Position } from './crossoverPlanner';
import {
  type CrossoverTransition,
  eqBandsOf,
  impulseOf,
  impulseProblem,
  loopbackOf,
  measuredCrossoverOf,
  measurementLabel,
  sampleRateOf,
  type SolverMeasurement,
} from './solverMeasurement';
import {
  type AllpassChoice,
  type AllpassPlan,
  allpassPlanFor,
  analysisBand,
  applyAllpass,
  BandEnergy,
  type Crossover,
  DELAY_STEP_MS,
  firstArrival,
  gatePairSpectra,
  lookbackSamples,
  type PairwiseAlignment,
  type PeqBandLike,
  refilterSpectrum,
  searchHalfRangeMs,
  solveTransitionAlignment,
  type Spectrum,
  transitionDegrees,
  bandNotchMetrics,
} from './transitionAlignment';

export const MAX_DELAY_MS = 13.5;
const CHAIN_LENGTH = 8192;
const r2 = (v: number) => Math.round(v * 100) / 100;
const r1 = (v: number) => Math.round(v * 10) / 10;
const quantise = (ms: number) => Math.round(ms / DELAY_STEP_MS) * DELAY_STEP_MS;
const programmed = (raw: number) => quantise(Math.min(MAX_DELAY_MS, Math.max(0, raw)));

export interface PhaseAlignedOptions {
  crossoverPlan?: Record<string, unknown> | null;
  autoEqResults?: Record<number, { filters?: PeqBandLike[] }> | null;
  arrivalOverridesMs?: Record<number, number> | null;
  topologyTransitions?: readonly CrossoverTransition[] | null;
  allpass?: boolean;
  allpassGridHz?: readonly number[] | null;
  allpassQSet?: readonly number[] | null;
  robustnessDeltaMs?: number;
}

export interface ChannelDelay {
  channelIndex: number;
  label: string;
  measuredArrivalMs: number;
  arrivalRepaired: boolean;
  existingDelayMs: number;
  captureChainDelayMs: number;
  chainDelayMs: number;
  arrivalMs: number;
  delayMs: number;
  rawDelayMs: number;
  delayClipped: boolean;
  isReference: boolean;
  phaseAligned?: true;
}

export interface Plausibility {
  ok: boolean;
  fault: 'measurement' | 'filter-plan' | null;
  channels: string[];
  chainSpreadMs: number;
  arrivalSpreadMs: number;
  overflowMs: number;
  judged: boolean;
  basis: 'solved' | null;
}

// ── Small pieces ─────────────────────────────────────────────────────────────

/** Sign of an impulse's direct arrival from the largest positive and negative samples of a short window. */
export function impulsePolarity(
  ir: ArrayLike<number>,
  sampleRate: number,
  { windowMs = 1, minRatio = 1.5 }: { windowMs?: number; minRatio?: number } = {},
): { sign: 1 | -1 | 0; confident: boolean; ratio: number; arrivalSample: number } {
  const start = firstArrival(ir, 0.3, lookbackSamples(sampleRate));
  const n = Math.max(8, Math.round((windowMs / 1000) * sampleRate));
  let pos = 0;
  let neg = 0;
  for (let i = start; i < Math.min(ir.length, start + n); i++) {
    const v = ir[i];
    if (v > pos) pos = v;
    if (-v > neg) neg = -v;
  }
  const larger = Math.max(pos, neg);
  const smaller = Math.min(pos, neg);
  const ratio = smaller <= 1e-12 ? (larger > 0 ? Infinity : 1) : larger / smaller;
  const confident = ratio >= minRatio && larger > 0;
  return {
    sign: confident ? (pos >= neg ? 1 : -1) : 0,
    confident,
    ratio: Number.isFinite(ratio) ? Math.round(ratio * 100) / 100 : 999,
    arrivalSample: start,
  };
}

/** Where a filter chain's impulse peaks (ms at 96 kHz); 0 without sections. */
export function filterChainDelayMs(
  crossover: Crossover | null | undefined,
  peqBands: readonly PeqBandLike[] = [],
  length = CHAIN_LENGTH,
): number {
  const sections: Biquad[] = [
    ...(crossover?.hpf ? crossoverSections(crossover.hpf, true) : []),
    ...(crossover?.lpf ? crossoverSections(crossover.lpf, false) : []),
    ...peqBands.filter((b) => b.f0 > 0 && b.gainDb !== 0).map((b) => peakingBiquad(b.f0, b.gainDb, b.Q)),
  ];
  if (!sections.length) return 0;
  const h = sectionsImpulse(sections, length);
  let at = 0;
  for (let i = 1; i < h.length; i++) if (Math.abs(h[i]) > Math.abs(h[at])) at = i;
  return (at * 1000) / DSP_RATE;
}

/** The planned crossover of a channel from either form of the plan. */
function plannedCrossover(plan: Record<string, unknown> | null | undefined, channel: number): Crossover | null {
  if (!plan) return null;
  const table = (
    typeof plan.speakerXover === 'object' && plan.speakerXover !== null ? plan.speakerXover : plan
  ) as Record<string, Crossover | undefined>;
  const x = table[String(channel)];
  return x && typeof x === 'object' ? x : null;
}

const spread = (values: number[]) => (values.length ? Math.max(...values) - Math.min(...values) : 0);

/** Whether a set of delays fits the device, and whose fault it is when not. */
export function delayPlausibility(
  channels: readonly ChannelDelay[],
  { maxDelayMs = MAX_DELAY_MS }: { maxDelayMs?: number } = {},
): Plausibility {
  const both = channels.filter((c) => Number.isFinite(c.chainDelayMs) && Number.isFinite(c.arrivalMs));
  const chainSpreadMs = spread(both.map((c) => c.chainDelayMs));
  const arrivalSpreadMs = spread(both.map((c) => c.arrivalMs - c.chainDelayMs));
  const base = { chainSpreadMs, arrivalSpreadMs };
  if (channels.length < 2 || !channels.every((c) => Number.isFinite(c.rawDelayMs)))
    return { ok: true, fault: null, channels: [], ...base, overflowMs: 0, judged: false, basis: null };
  const overflowMs = Math.max(0, spread(channels.map((c) => c.rawDelayMs)) - maxDelayMs);
  if (overflowMs <= 0)
    return { ok: true, fault: null, channels: [], ...base, overflowMs: 0, judged: true, basis: 'solved' };
  const fault = arrivalSpreadMs > maxDelayMs ? 'measurement' : 'filter-plan';
  const pick = [...both].sort((a, b) =>
    fault === 'filter-plan'
      ? b.chainDelayMs - a.chainDelayMs
      : b.arrivalMs - b.chainDelayMs - (a.arrivalMs - a.chainDelayMs),
  )[0];
  return { ok: false, fault, channels: pick ? [pick.label] : [], ...base, overflowMs, judged: true, basis: 'solved' };
}

// ── Arrival method ───────────────────────────────────────────────────────────

export interface ArrivalResult {
  perChannel: ChannelDelay[];
  referenceChannel: number | null;
  maxArrivalMs: number;
  includeChainDelay: boolean;
  plausibility: Plausibility;
}

/** Delays that line up every channel's direct arrival with the latest one. */
export function arrivalDelays(
  measurements: readonly SolverMeasurement[],
  options: Pick<PhaseAlignedOptions, 'crossoverPlan' | 'autoEqResults' | 'arrivalOverridesMs'> = {},
): ArrivalResult {
  const includeChainDelay = Boolean(options.crossoverPlan || options.autoEqResults);
  const rows: ChannelDelay[] = [];
  for (const m of measurements) {
    const ir = impulseOf(m);
    const sr = sampleRateOf(m);
    if (!ir || sr === null || impulseProblem(ir)) continue;
    const override = options.arrivalOverridesMs?.[m.channelIndex];
    let measured: number;
    const repaired = typeof override === 'number' && Number.isFinite(override);
    if (repaired) measured = override;
    else {
      const look = lookbackSamples(sr);
      const loop = loopbackOf(m);
      const loopUsable = loop && loop.some((v) => Number.isFinite(v) && v !== 0) && !impulseProblem(loop);
      measured = ((firstArrival(ir, 0.3, look) - (loopUsable ? firstArrival(loop, 0.3, look) : 0)) / sr) * 1000;
    }
    if (!Number.isFinite(measured)) continue;
    const existing = Number.isFinite(m.preExistingDelaySamples)
      ? ((m.preExistingDelaySamples as number) / DSP_RATE) * 1000
      : 0;
    const capture = filterChainDelayMs(measuredCrossoverOf(m));
    const chain = includeChainDelay
      ? filterChainDelayMs(
          plannedCrossover(options.crossoverPlan, m.channelIndex),
          eqBandsOf(options.autoEqResults, m.channelIndex),
        )
      : 0;
    rows.push({
      channelIndex: m.channelIndex,
      label: measurementLabel(m),
      measuredArrivalMs: measured,
      arrivalRepaired: repaired,
      existingDelayMs: existing,
      captureChainDelayMs: capture,
      chainDelayMs: chain,
      arrivalMs: measured - existing - capture + chain,
      delayMs: 0,
      rawDelayMs: 0,
      delayClipped: false,
      isReference: false,
    });
  }
  if (!rows.length)
    return {
      perChannel: [],
      referenceChannel: null,
      maxArrivalMs: 0,
      includeChainDelay,
      plausibility: delayPlausibility([]),
    };
  let ref = rows[0];
  for (const r of rows) if (r.arrivalMs > ref.arrivalMs) ref = r;
  for (const r of rows) {
    r.rawDelayMs = ref.arrivalMs - r.arrivalMs;
    r.delayMs = programmed(r.rawDelayMs);
    r.delayClipped = r.rawDelayMs > MAX_DELAY_MS;
    r.isReference = r === ref;
  }
  rows.sort((a, b) => a.arrivalMs - b.arrivalMs);
  return {
    perChannel: rows,
    referenceChannel: ref.channelIndex,
    maxArrivalMs: ref.arrivalMs,
    includeChainDelay,
    plausibility: delayPlausibility(rows),
  };
}

// ── Phase method ─────────────────────────────────────────────────────────────

export interface TransitionDelay extends CrossoverTransition, Partial<Omit<PairwiseAlignment, 'fc' | 'allpass'>> {
  skipped?: true;
  gateMs?: number;
  allpass?: (AllpassChoice & { channelIndex?: number }) | null;
  polarityReconciled?: true;
  polarityReconciledTo?: 0 | 180;
  polarityMirrorMarginDb?: number;
  polarityWiringKnown?: boolean;
  polarityWiringExpectsFlip?: boolean;
  delayMirrored?: true;
  delayMirroredFromMs?: number;
  delaySpreadMs?: number;
  relDelayPeriodWrapped?: true;
  relDelayUnwrappedMs?: number;
}

interface Prepared {
  t: CrossoverTransition;
  low: Spectrum;
  high: Spectrum;
  freqs: number[];
  gateMs: number;
  plan: AllpassPlan | null;
  centre: number;
}

interface Working {
  prep: Prepared | null;
  out: TransitionDelay;
}

function solveWith(p: Prepared, options: PhaseAlignedOptions, force: { polarity?: boolean; delayMs?: number } = {}) {
  const a = solveTransitionAlignment(p.low, p.high, p.freqs, p.t.fc, {
    rureriMs: p.centre,
    allpass: p.plan,
    robustnessDeltaMs:
      options.robustnessDeltaMs && options.robustnessDeltaMs > 0 ? options.robustnessDeltaMs : undefined,
    forcePolarity: force.polarity ?? null,
    forceRelDelayMs: force.delayMs ?? null,
  });
  const allpass = a.allpass
    ? { ...a.allpass, channelIndex: a.allpass.branch === 'low' ? p.t.lowChannel : p.t.highChannel }
    : null;
  return { ...p.t, ...a, allpass, gateMs: p.gateMs } as TransitionDelay;
}

/** The band energy of a solved transition (its all-pass applied) at relative delay τ with its polarity. */
function energyAt(w: Working): (((tauMs: number) => number) & { zero?: number }) | null {
  const p = w.prep;
  if (!p) return null;
  const band = analysisBand(p.freqs, p.t.fc);
  if (!band) return null;
  let { low, high } = p;
  const ap = w.out.allpass;
  if (ap) {
    const c = { freq: ap.freq, q: ap.q };
    if (ap.branch === 'low') low = applyAllpass(low, p.freqs, c, band.idx);
    else high = applyAllpass(high, p.freqs, c, band.idx);
  }
  const e = new BandEnergy(band, low, high);
  const inv = w.out.invertPolarity === true;
  const at = (tau: number) => e.energy(tau, inv);
  at.zero = e.energy(0, false);
  return at;
}

const MIRROR: Partial<Record<string, Position>> = { FL: 'FR', FR: 'FL', RL: 'RR', RR: 'RL' };

interface DelayCost {
  clips: number;
  maxRaw: number;
}

function costOf(delays: Map<number, number>, channels: readonly number[]): DelayCost {
  const vals = channels.map((c) => delays.get(c)).filter((v): v is number => v !== undefined);
  if (!vals.length) return { clips: 0, maxRaw: 0 };
  const min = Math.min(...vals);
  const excess = vals.map((v) => v - min);
  return { clips: excess.filter((v) => v > MAX_DELAY_MS + 1e-9).length, maxRaw: Math.max(...excess) };
}

/** Lexicographic comparison with a tolerance. */
function lexLess(a: readonly number[], b: readonly number[]): boolean {
  for (let i = 0; i < a.length; i++) {
    if (a[i] < b[i] - 1e-9) return true;
    if (a[i] > b[i] + 1e-9) return false;
  }
  return false;
}

/** Absolute delays chained from relative ones, group by group, from each group's root. */
function chainDelays(
  transitions: readonly TransitionDelay[],
  arrivalRaw: ReadonlyMap<number, number>,
  rel: (t: TransitionDelay) => number,
): Map<number, number> {
  const delays = new Map(arrivalRaw);
  const groups = new Map<string, TransitionDelay[]>();
  for (const t of transitions) {
    if (t.skipped) continue;
    const g = t.groupId ?? 'default';
    groups.set(g, [...(groups.get(g) ?? []), t]);
  }
  const groupsOf = new Map<number, Set<string>>();
  for (const [g, ts] of groups)
    for (const t of ts)
      for (const c of [t.lowChannel, t.highChannel]) groupsOf.set(c, new Set([...(groupsOf.get(c) ?? []), g]));
  const shared = new Set([...groupsOf].filter(([, gs]) => gs.size > 1).map(([c]) => c));
  for (const ts of groups.values()) {
    let use = ts.filter((t) => !shared.has(t.lowChannel) && !shared.has(t.highChannel));
    if (!use.length) use = ts;
    const highs = new Set(use.map((t) => t.highChannel));
    const root = use.find((t) => !highs.has(t.lowChannel))?.lowChannel ?? use[0].lowChannel;
    const known = new Set([root]);
    let changed = true;
    while (changed) {
      changed = false;
      for (const t of use) {
        const r = rel(t);
        if (known.has(t.lowChannel) && !known.has(t.highChannel)) {
          delays.set(t.highChannel, (delays.get(t.lowChannel) ?? 0) + r);
          known.add(t.highChannel);
          changed = true;
        } else if (known.has(t.highChannel) && !known.has(t.lowChannel)) {
          delays.set(t.lowChannel, (delays.get(t.highChannel) ?? 0) - r);
          known.add(t.lowChannel);
          changed = true;
        }
      }
    }
  }
  return delays;
}

/** Whether a whole period of fc is long enough (over twice the search half-range) to be mistaken for alignment. */
export const periodWrapApplies = (fc: number, halfRangeMs = searchHalfRangeMs(fc)) => 1000 / fc > 2 * halfRangeMs;

const relOf = (t: TransitionDelay) => (Number.isFinite(t.relDelayRawMs) ? (t.relDelayRawMs as number) : 0);

/** Per-channel delays from arrivals and, with transitions, from the phase of every crossover. */
export function solvePhaseAlignedDelays(
  measurements: readonly SolverMeasurement[],
  transitions: readonly CrossoverTransition[] = [],
  options: PhaseAlignedOptions = {},
) {
  const arrival = arrivalDelays(measurements, options);
  if (!transitions.length) return { ...arrival, transitions: [], method: 'arrival' as const };
  const byChannel = new Map(measurements.map((m) => [m.channelIndex, m]));
  const arrivalDelay = new Map(arrival.perChannel.map((c) => [c.channelIndex, c.delayMs]));
  const arrivalRaw = new Map(
    arrival.perChannel.map((c) => [c.channelIndex, Math.max(0, arrival.maxArrivalMs - c.arrivalMs)]),
  );
  const degrees = transitionDegrees(options.topologyTransitions ?? transitions);

  // 1–3: prepare and solve every transition around its arrival difference.
  const work: Working[] = transitions.map((t) => {
    const low = byChannel.get(t.lowChannel);
    const high = byChannel.get(t.highChannel);
    const irLow = impulseOf(low);
    const irHigh = impulseOf(high);
    const sr = sampleRateOf(low) ?? sampleRateOf(high);
    if (!irLow || !irHigh || sr === null || impulseProblem(irLow) || impulseProblem(irHigh) || !(t.fc > 0))
      return { prep: null, out: { ...t, skipped: true, verdict: 'warn', relDelayMs: 0, allpass: null } };
    const g = gatePairSpectra(irLow, irHigh, sr, t.fc, {
      loopbackLow: loopbackOf(low),
      loopbackHigh: loopbackOf(high),
    });
    const plannedLow = plannedCrossover(options.crossoverPlan, t.lowChannel) ?? measuredCrossoverOf(low);
    const plannedHigh = plannedCrossover(options.crossoverPlan, t.highChannel) ?? measuredCrossoverOf(high);
    const prep: Prepared = {
      t,
      low: refilterSpectrum(
        g.low,
        g.freqs,
        measuredCrossoverOf(low),
        plannedLow,
        eqBandsOf(options.autoEqResults, t.lowChannel),
      ),
      high: refilterSpectrum(
        g.high,
        g.freqs,
        measuredCrossoverOf(high),
        plannedHigh,
        eqBandsOf(options.autoEqResults, t.highChannel),
      ),
      freqs: g.freqs,
      gateMs: g.gateMs,
      plan:
        options.allpass === false
          ? null
          : allpassPlanFor(
              { lowChannel: t.lowChannel, highChannel: t.highChannel, fc: t.fc },
              degrees,
              options.allpassGridHz ?? null,
              options.allpassQSet ?? null,
            ),
      centre:
        arrivalDelay.has(t.highChannel) && arrivalDelay.has(t.lowChannel)
          ? (arrivalDelay.get(t.highChannel) as number) - (arrivalDelay.get(t.lowChannel) as number)
          : 0,
    };
    return { prep, out: solveWith(prep, options) };
  });

  // 4: stereo pairs.
  const keyOf = (t: CrossoverTransition) => {
    const lo = splitSpeakerType(measurementLabel(byChannel.get(t.lowChannel))).base;
    const hi = splitSpeakerType(measurementLabel(byChannel.get(t.highChannel))).base;
    return `${lo}>${hi}`;
  };
  const pairs: Array<[Working, Working]> = [];
  const paired = new Set<Working>();
  for (const a of work) {
    if (paired.has(a) || !a.prep || !a.out.groupId || !MIRROR[a.out.groupId]) continue;
    const b = work.find(
      (w) =>
        w !== a &&
        !paired.has(w) &&
        w.prep &&
        w.out.groupId === MIRROR[a.out.groupId as string] &&
        keyOf(w.out) === keyOf(a.out),
    );
    if (b) {
      pairs.push([a, b]);
      paired.add(a);
      paired.add(b);
    }
  }

  // 5: polarity reconciliation of each pair.
  const signOf = new Map<number, number>();
  for (const m of measurements) {
    const ir = impulseOf(m);
    const sr = sampleRateOf(m);
    if (!ir || sr === null || impulseProblem(ir)) continue;
    const p = impulsePolarity(ir, sr);
    if (p.confident) signOf.set(m.channelIndex, p.sign);
  }
  const differs = (x: number, y: number): boolean | null =>
    signOf.has(x) && signOf.has(y) ? signOf.get(x) !== signOf.get(y) : null;
  for (const [a, b] of pairs) {
    const lowDiff = differs(a.out.lowChannel, b.out.lowChannel);
    const highDiff = differs(a.out.highChannel, b.out.highChannel);
    const expectFlip = (lowDiff === true) !== (highDiff === true);
    if ((a.out.invertPolarity !== b.out.invertPolarity) === expectFlip) continue;
    const ma = Math.abs(a.out.polarityMarginDb ?? 0);
    const mb = Math.abs(b.out.polarityMarginDb ?? 0);
    const [anchor, other] = mb > ma ? [b, a] : [a, b];
    const forced = (anchor.out.invertPolarity === true) !== expectFlip;
    const prevMargin = other.out.polarityMarginDb;
    const next = solveWith(other.prep as Prepared, options, { polarity: forced });
    other.out = {
      ...next,
      polarityMarginDb: next.polarityMarginDb ?? prevMargin ?? null,
      polarityReconciled: true,
      polarityReconciledTo: forced ? 180 : 0,
      polarityMirrorMarginDb: r1(anchor === a ? ma : mb),
      polarityWiringKnown: expectFlip || (lowDiff !== null && highDiff !== null),
      polarityWiringExpectsFlip: expectFlip,
    };
  }

  // 6: delay mirroring of each pair.
  for (const [a, b] of pairs) {
    const u = Math.min(searchHalfRangeMs(a.out.fc), searchHalfRangeMs(b.out.fc));
    const steps = Math.round(u / DELAY_STEP_MS);
    const curves: number[][] = [];
    for (const w of [a, b]) {
      const e = energyAt(w);
      if (!e) break;
      const centre = (w.prep as Prepared).centre;
      const vals = Array.from({ length: 2 * steps + 1 }, (_, i) => e(centre + (i - steps) * DELAY_STEP_MS));
      const max = Math.max(...vals);
      if (!(max > 0)) break;
      curves.push(vals.map((v) => v / max));
    }
    if (curves.length !== 2) continue;
    let best = 0;
    let bestSum = -Infinity;
    for (let i = 0; i <= 2 * steps; i++) {
      const s = curves[0][i] + curves[1][i];
      const k = i - steps;
      const tie = Math.abs(s - bestSum) <= 1e-9 * Math.abs(bestSum);
      if ((!tie && s > bestSum) || (tie && Math.abs(k) < Math.abs(best))) {
        best = k;
        if (!tie) bestSum = s;
      }
    }
    const offset = best * DELAY_STEP_MS;
    const spreadMs = r2(Math.abs(relOf(a.out) - relOf(b.out)));
    for (const w of [a, b]) {
      const prev = w.out;
      const next = solveWith(w.prep as Prepared, options, {
        polarity: prev.invertPolarity === true,
        delayMs: (w.prep as Prepared).centre + offset,
      });
      w.out = {
        ...prev,
        ...next,
        polarityMarginDb: next.polarityMarginDb ?? prev.polarityMarginDb ?? null,
        relDelayAtLimit: prev.relDelayAtLimit === true || next.relDelayAtLimit === true,
        delayMirrored: true,
        delayMirroredFromMs: r2(relOf(prev)),
        delaySpreadMs: spreadMs,
      };
    }
  }

  const perChannelIds = arrival.perChannel.map((c) => c.channelIndex);
  const outs = () => work.map((w) => w.out);
  const chained = (override?: Map<TransitionDelay, number>) =>
    chainDelays(outs(), arrivalRaw, (t) => override?.get(t) ?? relOf(t));

  // 9: period wrap of each stereo pair and each single transition.
  const units: Working[][] = [
    ...pairs.map((p) => [...p]),
    ...work.filter((w) => w.prep && !paired.has(w)).map((w) => [w]),
  ];
  for (const unit of units) {
    const P = 1000 / unit[0].out.fc;
    if (!periodWrapApplies(unit[0].out.fc, Math.min(...unit.map((w) => searchHalfRangeMs(w.out.fc))))) continue;
    const energies = unit.map(energyAt);
    let bestN = 0;
    let bestKey: number[] | null = null;
    for (const n of [0, -1, 1]) {
      if (n !== 0) {
        const ok = unit.every((w, i) => {
          const e = energies[i];
          if (!e) return false;
          const at = e(relOf(w.out));
          const moved = e(relOf(w.out) + n * P);
          return moved > 0 && moved >= 10 ** -0.1 * at;
        });
        if (!ok) continue;
      }
      const override = new Map(unit.map((w) => [w.out, relOf(w.out) + n * P]));
      const cost = costOf(chained(override), perChannelIds);
      const key = [cost.clips, cost.maxRaw, Math.max(...unit.map((w) => Math.abs(relOf(w.out) + n * P)))];
      if (!bestKey || lexLess(key, bestKey)) {
        bestKey = key;
        bestN = n;
      }
    }
    if (bestN === 0) continue;
    for (const w of unit) {
      const old = relOf(w.out);
      const raw = old + bestN * P;
      const p = w.prep as Prepared;
      const m = bandNotchMetrics(p.low, p.high, p.freqs, p.t.fc, { dMs: raw, invert: w.out.invertPolarity === true });
      const e = energyAt(w);
      const improvementDb = e
        ? 10 * Math.log10(Math.max(e(raw), 1e-30) / Math.max(e.zero ?? 0, 1e-30))
        : w.out.improvementDb;
      w.out = {
        ...w.out,
        relDelayRawMs: raw,
        relDelayMs: quantise(raw),
        ...(m
          ? {
              notchDepthDb: m.notchDepthDb,
              rippleDb: m.rippleDb,
              verdict: m.notchDepthDb <= 1.5 ? 'ok' : m.notchDepthDb <= 4 ? 'warn' : 'bad',
            }
          : {}),
        improvementDb,
        relDelayPeriodWrapped: true,
        relDelayUnwrappedMs: r2(old),
      };
    }
  }

  // 10: chain, then a whole-period shift of groups when delays clip.
  let delays = chained();
  const groupPeriodShiftMs: Record<string, number> = {};
  const groups = new Map<string, TransitionDelay>();
  for (const t of outs()) {
    const g = t.groupId ?? 'default';
    if (groups.has(g) || t.skipped) continue;
    if (periodWrapApplies(t.fc)) groups.set(g, t);
  }
  if (groups.size && costOf(delays, perChannelIds).clips > 0) {
    const groupSets = new Map<number, Set<string>>();
    for (const t of outs())
      if (!t.skipped)
        for (const c of [t.lowChannel, t.highChannel])
          groupSets.set(c, new Set([...(groupSets.get(c) ?? []), t.groupId ?? 'default']));
    const movable = (g: string) => [...groupSets].filter(([, gs]) => gs.size === 1 && gs.has(g)).map(([c]) => c);
    const base = costOf(delays, perChannelIds);
    let bestKey = [base.clips, base.maxRaw, 0];
    let bestMove: { dir: number; delays: Map<number, number> } | null = null;
    for (const dir of [-1, 1]) {
      const moved = new Map(delays);
      for (const [g, t] of groups) for (const c of movable(g)) moved.set(c, (moved.get(c) ?? 0) + (dir * 1000) / t.fc);
      let loss = 0;
      let valid = true;
      for (const t of groups.values()) {
        const w = work.find((x) => x.out === t);
        const e = w ? energyAt(w) : null;
        if (!e) {
          valid = false;
          break;
        }
        const before = e(relOf(t));
        const relMoved = (moved.get(t.highChannel) ?? 0) - (moved.get(t.lowChannel) ?? 0);
        const after = e(relMoved);
        if (!(before > 0) || !(after > 0)) {
          valid = false;
          break;
        }
        loss = Math.max(loss, 10 * Math.log10(before / after));
      }
      const cost = costOf(moved, perChannelIds);
      if (!valid || cost.clips >= base.clips || loss > 2) continue;
      const key = [cost.clips, cost.maxRaw, loss];
      if (lexLess(key, bestKey)) {
        bestKey = key;
        bestMove = { dir, delays: moved };
      }
    }
    if (bestMove) {
      delays = bestMove.delays;
      for (const [g, t] of groups) groupPeriodShiftMs[g] = r2((bestMove.dir * 1000) / t.fc);
    }
  }

  // 11–12: final delays, plausibility and side polarity.
  const finalValues = perChannelIds.map((c) => delays.get(c) ?? 0);
  const smallest = finalValues.length ? Math.min(...finalValues) : 0;
  const perChannel: ChannelDelay[] = arrival.perChannel.map((c) => {
    const raw = (delays.get(c.channelIndex) ?? c.rawDelayMs) - smallest;
    return {
      ...c,
      rawDelayMs: raw,
      delayClipped: raw > MAX_DELAY_MS,
      delayMs: programmed(raw),
      phaseAligned: true,
      isReference: false,
    };
  });
  let reference: ChannelDelay | null = null;
  for (const c of perChannel) if (!reference || c.delayMs < reference.delayMs) reference = c;
  if (reference) reference.isReference = true;
  return {
    perChannel,
    transitions: outs(),
    referenceChannel: reference?.channelIndex ?? null,
    maxArrivalMs: arrival.maxArrivalMs,
    includeChainDelay: arrival.includeChainDelay,
    plausibility: delayPlausibility(perChannel),
    sidePolarity: sidePolarity(measurements, new Map(perChannel.map((c) => [c.channelIndex, c.delayMs]))),
    ...(Object.keys(groupPeriodShiftMs).length ? { groupPeriodShiftMs } : {}),
    method: 'phase' as const,
  };
}

// ── Side polarity ────────────────────────────────────────────────────────────

export interface SidePolarity {
  invert: boolean;
  confident: boolean;
  correlation: number;
  marginDb: number;
  referenceChannel: number;
  mirrorChannel: number;
  referenceLabel: string;
  mirrorLabel: string;
  bandLo: 80;
  bandHi: 400;
  gateMs: number;
}

/** Whether each mirrored right-side speaker is wired like its left twin, from 80 … 400 Hz. */
export function sidePolarity(
  measurements: readonly SolverMeasurement[],
  delays: ReadonlyMap<number, number>,
): Record<string, SidePolarity> {
  const firstOfType = new Map<string, SolverMeasurement>();
  for (const m of measurements) {
    const label = measurementLabel(m);
    if (!label || firstOfType.has(label) || impulseProblem(impulseOf(m)) || sampleRateOf(m) === null) continue;
    firstOfType.set(label, m);
  }
  const chosen = new Map<string, { left: SolverMeasurement; right: SolverMeasurement; rank: number }>();
  for (const [label, left] of firstOfType) {
    const { base, position } = splitSpeakerType(label);
    if (base.startsWith('sub') || (position !== 'FL' && position !== 'RL')) continue;
    const mirror = mirrorPosition(position) as Position;
    const right = firstOfType.get(label.slice(0, -2) + mirror);
    if (!right) continue;
    const rank = speakerRank(label);
    const have = chosen.get(mirror);
    if (!have || rank < have.rank) chosen.set(mirror, { left, right, rank });
  }
  const out: Record<string, SidePolarity> = {};
  for (const [pos, { left, right }] of chosen) {
    const sr = sampleRateOf(left) ?? (sampleRateOf(right) as number);
    const g = gatePairSpectra(impulseOf(left) as number[], impulseOf(right) as number[], sr, 150, {
      loopbackLow: loopbackOf(left),
      loopbackHigh: loopbackOf(right),
    });
    const idx: number[] = [];
    g.freqs.forEach((f, k) => {
      if (f >= 80 && f <= 400) idx.push(k);
    });
    if (idx.length < 8) continue;
    const band = { idx, freqs: idx.map((k) => g.freqs[k]), weights: idx.map((k) => 1 / Math.max(g.freqs[k], 1)) };
    const e = new BandEnergy(band, g.low, g.high);
    const d = (delays.get(right.channelIndex) ?? 0) - (delays.get(left.channelIndex) ?? 0);
    const c = e.energy(d, false);
    const l = e.energy(d, true);
    if (!(c + l > 0)) continue;
    const correlation = (c - l) / (c + l);
    const eps = (c + l) * 1e-12;
    const confident = Math.abs(correlation) >= 0.45;
    out[pos] = {
      invert: confident && correlation < 0,
      confident,
      correlation,
      marginDb: 10 * Math.log10((c + eps) / (l + eps)),
      referenceChannel: left.channelIndex,
      mirrorChannel: right.channelIndex,
      referenceLabel: measurementLabel(left),
      mirrorLabel: measurementLabel(right),
      bandLo: 80,
      bandHi: 400,
      gateMs: g.gateMs,
    };
  }
  return out;
}
