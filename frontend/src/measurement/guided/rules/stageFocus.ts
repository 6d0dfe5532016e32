/**
 * StageFocus: whether one second-order all-pass on the front speakers of one
 * side makes the left and right front halves sum better in the presence band,
 * predicted from the timing impulses already taken, and the EQ write that
 * carries the chosen all-pass.
 */
import { allpassBiquad, biquadResponse } from '@/dsp';
import type { CrossoverFilter } from '@/dsp';
import { isSubwooferType, parseSpeakerType } from '@/measurement/spine/catalogue';
import { isActiveBand } from './deviceMatch';

type Obj = Record<string, unknown>;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const round1 = (v: number) => Math.round(v * 10) / 10;

export const STAGE_FOCUS = Object.freeze({
  minHz: 300,
  maxHz: 3000,
  gateCentreHz: 1000,
  candidateCount: 13,
  qSet: Object.freeze([0.5, 0.7, 1, 1.4, 2]),
  minimumBins: 8,
  minimumEnergyGainDb: 0.5,
  minimumPhaseDropDeg: 15,
  maximumRippleRiseDb: 0.5,
  eqSlots: 30,
  basis: 'predicted-timing-ir-sum',
});

/** The candidate all-pass frequencies: 13 log-spaced points from 300 to 3000 Hz, whole Hz. */
export const STAGE_FOCUS_FREQUENCIES: readonly number[] = Object.freeze(
  Array.from({ length: STAGE_FOCUS.candidateCount }, (_, k) =>
    Math.round(STAGE_FOCUS.minHz * (STAGE_FOCUS.maxHz / STAGE_FOCUS.minHz) ** (k / (STAGE_FOCUS.candidateCount - 1))),
  ),
);

export interface ComplexSpectrum {
  re: ArrayLike<number>;
  im: ArrayLike<number>;
}

/** Complex spectra of a low and a high impulse gated as a pair on one frequency grid. */
export type PairGate = (
  low: ArrayLike<number>,
  high: ArrayLike<number>,
  sampleRate: number,
  centreHz: number,
  loopbacks: { loopbackLow?: ArrayLike<number> | null; loopbackHigh?: ArrayLike<number> | null },
) => { freqs: ArrayLike<number>; low: ComplexSpectrum; high: ComplexSpectrum };

export interface StageFocusOptions {
  /** The pair gate of the transition solvers. */
  gatePairSpectra: PairGate;
  qSet?: readonly number[];
}

export interface ImpulseSet {
  impulse: ArrayLike<number>;
  loopbackImpulse?: ArrayLike<number> | null;
}

export interface StageFocusResult {
  valid: boolean;
  verdict: 'improve' | 'focused' | 'invalid';
  applyRecommended: boolean;
  side: 'L' | 'R' | null;
  allpass: { freq: number; q: number } | null;
  energyGainDb?: number | null;
  rippleBeforeDb?: number | null;
  rippleAfterDb?: number | null;
  phaseRmsBeforeDeg?: number | null;
  phaseRmsAfterDeg?: number | null;
  basis?: string;
  reason?: string | null;
  diagnostics?: { freqs: number[]; phaseDiffBeforeDeg: number[]; phaseDiffAfterDeg: number[] };
}

const INVALID: StageFocusResult = Object.freeze({
  valid: false,
  verdict: 'invalid',
  side: null,
  allpass: null,
  applyRecommended: false,
}) as StageFocusResult;

interface Metrics {
  energy: number;
  ripple: number;
  phaseRms: number;
  phaseDiff: number[];
}

const wrapDeg = (d: number) => {
  const w = ((((d + 180) % 360) + 360) % 360) - 180;
  return w === -180 ? 180 : w;
};

function metrics(
  bins: readonly { w: number; l: [number, number]; r: [number, number] }[],
  candidate: { side: 'L' | 'R'; freq: number; q: number; f: readonly number[] } | null,
): Metrics {
  let energy = 0;
  let lo = Infinity;
  let hi = -Infinity;
  let sw = 0;
  let sd = 0;
  const phaseDiff: number[] = [];
  const biquad = candidate ? allpassBiquad(candidate.freq, candidate.q) : null;
  bins.forEach((b, k) => {
    let [lr, li] = b.l;
    let [rr, ri] = b.r;
    if (biquad && candidate) {
      const h = biquadResponse(biquad, candidate.f[k]);
      if (candidate.side === 'L') [lr, li] = [lr * h.re - li * h.im, lr * h.im + li * h.re];
      else [rr, ri] = [rr * h.re - ri * h.im, rr * h.im + ri * h.re];
    }
    const p = (lr + rr) ** 2 + (li + ri) ** 2;
    energy += b.w * p;
    const level = p <= 1e-30 ? -120 : 10 * Math.log10(p);
    lo = Math.min(lo, level);
    hi = Math.max(hi, level);
    const diff = wrapDeg(((Math.atan2(li, lr) - Math.atan2(ri, rr)) * 180) / Math.PI);
    phaseDiff.push(diff);
    sw += b.w;
    sd += b.w * diff * diff;
  });
  return { energy, ripple: Math.max(0, hi - lo), phaseRms: sw > 0 ? Math.sqrt(sd / sw) : 0, phaseDiff };
}

/** The StageFocus search over one predicted left (low) and right (high) front half. */
export function analyzeFrontPair(
  low: ImpulseSet | null | undefined,
  high: ImpulseSet | null | undefined,
  sampleRate: number | null | undefined,
  options: StageFocusOptions,
): StageFocusResult {
  if (!low?.impulse?.length || !high?.impulse?.length || !finite(sampleRate) || sampleRate <= 0) return { ...INVALID };
  const gated = options.gatePairSpectra(low.impulse, high.impulse, sampleRate, STAGE_FOCUS.gateCentreHz, {
    loopbackLow: low.loopbackImpulse ?? null,
    loopbackHigh: high.loopbackImpulse ?? null,
  });
  const c = (Math.log2(STAGE_FOCUS.minHz) + Math.log2(STAGE_FOCUS.maxHz)) / 2;
  const h = (Math.log2(STAGE_FOCUS.maxHz) - Math.log2(STAGE_FOCUS.minHz)) / 2;
  const freqs: number[] = [];
  const bins: { w: number; l: [number, number]; r: [number, number] }[] = [];
  for (let k = 0; k < gated.freqs.length; k++) {
    const f = gated.freqs[k];
    if (f < STAGE_FOCUS.minHz || f > STAGE_FOCUS.maxHz) continue;
    freqs.push(f);
    bins.push({
      w: 0.5 * (1 + Math.cos((Math.PI * (Math.log2(f) - c)) / h)),
      l: [gated.low.re[k], gated.low.im[k]],
      r: [gated.high.re[k], gated.high.im[k]],
    });
  }
  if (bins.length < STAGE_FOCUS.minimumBins) return { ...INVALID };
  const base = metrics(bins, null);
  const qSet = Array.isArray(options.qSet) && options.qSet.length ? options.qSet : STAGE_FOCUS.qSet;
  let best: { side: 'L' | 'R'; freq: number; q: number; m: Metrics } | null = null;
  for (const side of ['L', 'R'] as const) {
    for (const freq of STAGE_FOCUS_FREQUENCIES) {
      for (const q of qSet) {
        const m = metrics(bins, { side, freq, q, f: freqs });
        if (!best || m.energy > best.m.energy) best = { side, freq, q, m };
      }
    }
  }
  const gain = best ? 10 * Math.log10(Math.max(best.m.energy, 1e-30) / Math.max(base.energy, 1e-30)) : 0;
  const apply =
    !!best &&
    stageFocusRecommends({
      energyGainDb: gain,
      phaseDropDeg: base.phaseRms - best.m.phaseRms,
      rippleBeforeDb: base.ripple,
      rippleAfterDb: best.m.ripple,
    });
  return {
    valid: true,
    verdict: apply ? 'improve' : 'focused',
    applyRecommended: apply,
    side: apply && best ? best.side : null,
    allpass: apply && best ? { freq: best.freq, q: best.q } : null,
    energyGainDb: best ? round1(gain) : null,
    rippleBeforeDb: round1(base.ripple),
    rippleAfterDb: best ? round1(best.m.ripple) : null,
    phaseRmsBeforeDeg: Math.round(base.phaseRms),
    phaseRmsAfterDeg: best ? Math.round(best.m.phaseRms) : null,
    diagnostics: {
      freqs,
      phaseDiffBeforeDeg: base.phaseDiff,
      phaseDiffAfterDeg: apply && best ? best.m.phaseDiff : base.phaseDiff,
    },
  };
}

/** Whether a candidate helps enough: the ripple rises by at most 0.5 dB and the energy or the phase improves. */
export function stageFocusRecommends(c: {
  energyGainDb: number;
  phaseDropDeg: number;
  rippleBeforeDb: number;
  rippleAfterDb: number;
}): boolean {
  return (
    c.rippleAfterDb <= c.rippleBeforeDb + STAGE_FOCUS.maximumRippleRiseDb &&
    (c.energyGainDb >= STAGE_FOCUS.minimumEnergyGainDb || c.phaseDropDeg >= STAGE_FOCUS.minimumPhaseDropDeg)
  );
}

const numberArray = (v: unknown): number[] | null =>
  Array.isArray(v) || ArrayBuffer.isView(v) ? Array.from(v as ArrayLike<number>, Number) : null;

export interface StageFocusSpeaker {
  channelIndex?: number;
  speakerType?: string;
  [key: string]: unknown;
}

/** The left and right front halves summed from the timing records, then searched. */
export function predictStageFocus(
  records: readonly Obj[],
  speakers: readonly StageFocusSpeaker[],
  options: StageFocusOptions,
): StageFocusResult {
  const sides: Record<'FL' | 'FR', { impulses: number[][]; loopbacks: number[][] }> = {
    FL: { impulses: [], loopbacks: [] },
    FR: { impulses: [], loopbacks: [] },
  };
  let sampleRate: number | null = null;
  for (const record of records) {
    const speaker = speakers.find((s) => s.channelIndex === record.channelIndex) ?? record;
    const type = speaker.speakerType;
    if (isSubwooferType(type)) continue;
    const { position } = parseSpeakerType(type);
    if (position !== 'FL' && position !== 'FR') continue;
    const impulse = numberArray(record.impulse) ?? numberArray(record.impulse_response);
    if (!impulse || impulse.length < 8) continue;
    const rate = record.sampleRate ?? record.sample_rate;
    if (finite(rate) && rate > 0) sampleRate = rate;
    sides[position].impulses.push(impulse);
    const loopback = numberArray(record.loopbackImpulse) ?? numberArray(record.loopback_impulse);
    if (loopback) sides[position].loopbacks.push(loopback);
  }
  if (!sides.FL.impulses.length || !sides.FR.impulses.length || sampleRate === null) {
    return { ...INVALID, reason: 'missing-side-ir', basis: STAGE_FOCUS.basis };
  }
  const sum = (list: number[][]) => {
    const out = new Array<number>(Math.max(...list.map((l) => l.length))).fill(0);
    for (const l of list) l.forEach((v, i) => (out[i] += v));
    return out;
  };
  const result = analyzeFrontPair(
    { impulse: sum(sides.FL.impulses), loopbackImpulse: sides.FL.loopbacks[0] ?? null },
    { impulse: sum(sides.FR.impulses), loopbackImpulse: sides.FR.loopbacks[0] ?? null },
    sampleRate,
    options,
  );
  return { ...result, basis: STAGE_FOCUS.basis };
}

/** The prediction when the run's recipe has a StageFocus stage, else null. */
export function analyzeStageFocus(
  run: { recipe?: unknown; records?: readonly Obj[]; speakers?: readonly StageFocusSpeaker[] },
  options: StageFocusOptions,
): StageFocusResult | null {
  if (!recipeHasStage(run.recipe, 'stage-focus')) return null;
  return predictStageFocus(run.records ?? [], run.speakers ?? [], options);
}

function recipeHasStage(recipe: unknown, stage: string): boolean {
  if (!isObj(recipe)) return false;
  const stages = Array.isArray(recipe.stages) ? recipe.stages : [];
  if (stages.some((s) => s === stage || (isObj(s) && s.id === stage))) return true;
  const graph = isObj(recipe.graph) ? recipe.graph : null;
  const nodes = graph && Array.isArray(graph.nodes) ? graph.nodes : [];
  return nodes.some((n) => isObj(n) && n.stageId === stage);
}

/** The stored form of a result: without diagnostics, numbers that are not finite as null. */
export function normalizeStageFocusResult(result: unknown): Obj | null {
  if (!isObj(result)) return null;
  const num = (v: unknown) => (finite(v) ? v : null);
  const allpass = isObj(result.allpass) ? { freq: num(result.allpass.freq), q: num(result.allpass.q) } : null;
  return {
    valid: result.valid === true,
    verdict: result.verdict === 'improve' || result.verdict === 'focused' ? result.verdict : 'invalid',
    applyRecommended: result.applyRecommended === true,
    side: result.side === 'L' || result.side === 'R' ? result.side : null,
    allpass,
    energyGainDb: num(result.energyGainDb),
    rippleBeforeDb: num(result.rippleBeforeDb),
    rippleAfterDb: num(result.rippleAfterDb),
    phaseRmsBeforeDeg: num(result.phaseRmsBeforeDeg),
    phaseRmsAfterDeg: num(result.phaseRmsAfterDeg),
    basis: typeof result.basis === 'string' ? result.basis : STAGE_FOCUS.basis,
    reason: typeof result.reason === 'string' ? result.reason : null,
  };
}

export interface StageFocusChannelState {
  eqBands?: readonly { freq: number; gain: number; q: number; mode?: string; enabled?: boolean }[];
  xoverBypass?: boolean;
  hpf?: CrossoverFilter | null;
  lpf?: CrossoverFilter | null;
  delay?: number;
  delaySamples?: number;
  delayBypass?: boolean;
  phase?: number;
  outputLevel?: number;
  [key: string]: unknown;
}

export interface StageFocusTarget {
  channelIndex: number;
  replaceEq: true;
  eqsBypass: false;
  xoverBypass: boolean;
  hpf: CrossoverFilter | null;
  lpf: CrossoverFilter | null;
  delaySamples: number | null;
  delayBypass: boolean | null;
  inverted: boolean;
  gainDb: number | null;
  eqBands: { freq: number; gain: number; q: number; mode: string }[];
}

export interface StageFocusWritePlan {
  ok: boolean;
  reason: 'not-recommended' | 'no-slots' | 'no-side-channels' | null;
  channelIndex?: number;
  targets: StageFocusTarget[];
  bands: Record<number, { freq: number; gain: number; q: number; mode: string }[]>;
}

/** One all-pass band on every front output of the recommended side, after its active bands. */
export function planStageFocusWrite(
  result: StageFocusResult | Obj | null | undefined,
  speakers: readonly StageFocusSpeaker[],
  stateOf: (channelIndex: number) => StageFocusChannelState | null | undefined,
): StageFocusWritePlan {
  const allpass = isObj(result?.allpass) ? result.allpass : null;
  if (!result || result.applyRecommended !== true || !allpass || !finite(allpass.freq)) {
    return { ok: false, reason: 'not-recommended', targets: [], bands: {} };
  }
  const position = result.side === 'L' ? 'FL' : result.side === 'R' ? 'FR' : null;
  const band = { freq: allpass.freq, gain: 0, q: finite(allpass.q) ? allpass.q : 0.7, mode: 'Allpass' };
  const targets: StageFocusTarget[] = [];
  const bands: StageFocusWritePlan['bands'] = {};
  for (const speaker of speakers) {
    if (!position || !Number.isInteger(speaker.channelIndex) || isSubwooferType(speaker.speakerType)) continue;
    if (parseSpeakerType(speaker.speakerType).position !== position) continue;
    const channelIndex = speaker.channelIndex as number;
    const state = (stateOf(channelIndex) ?? speaker) as StageFocusChannelState;
    const active = (state.eqBands ?? []).filter(isActiveBand).map((b) => ({
      freq: b.freq,
      gain: b.gain,
      q: b.q,
      mode: b.mode ?? 'Parametric',
    }));
    if (active.length >= STAGE_FOCUS.eqSlots) {
      return { ok: false, reason: 'no-slots', channelIndex, targets: [], bands: {} };
    }
    const delay = finite(state.delaySamples) ? state.delaySamples : finite(state.delay) ? state.delay : null;
    targets.push({
      channelIndex,
      replaceEq: true,
      eqsBypass: false,
      xoverBypass: state.xoverBypass ?? false,
      hpf: state.hpf ?? null,
      lpf: state.lpf ?? null,
      delaySamples: delay === null ? null : Math.round(delay),
      delayBypass: typeof state.delayBypass === 'boolean' ? state.delayBypass : null,
      inverted: state.phase === 180,
      gainDb: finite(state.outputLevel) ? state.outputLevel : null,
      eqBands: [...active, band],
    });
    bands[channelIndex] = [band];
  }
  if (!targets.length) return { ok: false, reason: 'no-side-channels', targets: [], bands: {} };
  return { ok: true, reason: null, targets, bands };
}
