/**
 * The EQ's view of a speaker behind a crossover: the pair-summation gain of
 * two mirrored sides, the flank filters added to the target, the stopband
 * excess that becomes cut bands, the band in which a captured response is
 * usable, and the EQ window narrowed to it (and, under the flank strategy,
 * to the speaker's crossover flank).
 */
import { CrossoverType } from '@/catalog';
import { crossoverSections, sectionsResponse } from '@/dsp';
import type { CrossoverFilter } from '@/dsp';
import { octaveSmooth } from '@/measurement/analysis';
import { parseSpeakerType } from '@/measurement/spine/catalogue';
import {
  type CrossoverSettings,
  filterTargetsForOutput,
  type Guidance,
  type GuidanceSpeaker,
  type SpeakerCatalogue,
  type Transition,
} from './crossoverGuidance';

type Obj = Record<string, unknown>;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const nums = (v: unknown): number[] => (Array.isArray(v) ? v.map(Number) : []);
const round2 = (v: number) => Math.round(v * 100) / 100;

export const EQ_BAND_RULES = Object.freeze({
  transitionHz: 195,
  exponent: 2.5,
  flankSlope: 24,
  flankFilterType: 'LinkwitzRiley',
  flankQ: 0.707,
  excessThresholdDb: 0.5,
  minimumNotchExcessDb: 2,
  maxCutDb: 10,
  maxUnrecoveredInverseDb: 6,
  kneeRatio: 1.35,
  anchorPercentile: 50,
  minimumPoints: 8,
  usableThresholdDb: 12,
  recoveryDb: 6,
  edgeMarginOctaves: 1 / 6,
  narrowestWindowHz: 10,
});

export interface HzWindow {
  minHz: number;
  maxHz: number;
}

export const isWindow = (w: unknown): w is HzWindow =>
  isObj(w) && finite(w.minHz) && finite(w.maxHz) && w.maxHz > w.minHz && w.minHz > 0;

// ── Pair summation ────────────────────────────────────────────────────────────

export interface SummationModel {
  transitionHz?: number;
  exponent?: number;
}

/** Weight of the coherent part of two summed sides: 1 at low frequencies, 0.5 at the transition. */
export function pairSummationWeight(frequency: number, model: SummationModel = {}): number {
  const fc = finite(model.transitionHz) && model.transitionHz > 0 ? model.transitionHz : EQ_BAND_RULES.transitionHz;
  const n = finite(model.exponent) && model.exponent > 0 ? model.exponent : EQ_BAND_RULES.exponent;
  return frequency > 0 ? 1 / (1 + (frequency / fc) ** n) : 1;
}

/** Level gained when both sides sum: 6.02 dB coherent, 3.01 dB incoherent. */
export function pairSummationGainDb(frequency: number, model: SummationModel = {}): number {
  return 10 * Math.log10(2 + 2 * pairSummationWeight(frequency, model));
}

/** Whether the speaker's position has a mirrored partner (FL, FR, RL, RR). */
export function hasStereoPartner(speakerType: unknown): boolean {
  const { position } = parseSpeakerType(speakerType);
  return position === 'FL' || position === 'FR' || position === 'RL' || position === 'RR';
}

// ── Flank ─────────────────────────────────────────────────────────────────────

export interface FlankSide {
  slope?: number;
  filterType?: string;
}

export interface Flank {
  hpHz?: number | null;
  lpHz?: number | null;
  hp?: FlankSide | null;
  lp?: FlankSide | null;
  slope?: number;
  filterType?: string;
}

/** A flank side's filter as cascaded sections; the LR24 fallback when the calculator cannot build it. */
export function flankFilters(
  flank: Flank | null | undefined,
  side: 'hp' | 'lp',
): { filter: CrossoverFilter; sections: ReturnType<typeof crossoverSections> } | null {
  const freq = side === 'hp' ? flank?.hpHz : flank?.lpHz;
  if (!flank || !finite(freq) || freq <= 0) return null;
  const own = flank[side];
  const filter: CrossoverFilter = {
    freq,
    slope: finite(own?.slope) ? own.slope : finite(flank.slope) ? flank.slope : EQ_BAND_RULES.flankSlope,
    filterType: own?.filterType || flank.filterType || EQ_BAND_RULES.flankFilterType,
    q: EQ_BAND_RULES.flankQ,
    bypass: false,
  };
  const sections = crossoverSections(filter, side === 'hp');
  if (sections.length) return { filter, sections };
  const fallback = { ...filter, slope: 24, filterType: CrossoverType.LinkwitzRiley };
  return { filter: fallback, sections: crossoverSections(fallback, side === 'hp') };
}

/** The flank's combined high- and low-pass response in dB (floored at 1e-9); zeros without filters. */
export function flankResponseDb(frequencies: readonly number[], flank: Flank | null | undefined): number[] {
  const sections = [...(flankFilters(flank, 'hp')?.sections ?? []), ...(flankFilters(flank, 'lp')?.sections ?? [])];
  if (!sections.length) return frequencies.map(() => 0);
  return frequencies.map((f) => {
    const h = sectionsResponse(sections, f);
    return 20 * Math.log10(Math.max(1e-9, Math.hypot(h.re, h.im)));
  });
}

export interface FlankTargetOptions {
  speakerType?: string;
  flank?: Flank | null;
  stereoSummation?: boolean;
  summationModel?: SummationModel;
}

/** The target with the flank added and, for a speaker with a stereo partner, the pair gain taken off. */
export function flankTarget(
  target: readonly number[],
  frequencies: readonly number[],
  options: FlankTargetOptions = {},
): number[] {
  const flank = flankResponseDb(frequencies, options.flank);
  const pair = options.stereoSummation !== false && hasStereoPartner(options.speakerType);
  return target.map((t, i) => t + flank[i] - (pair ? pairSummationGainDb(frequencies[i], options.summationModel) : 0));
}

// ── Stopband excess ───────────────────────────────────────────────────────────

export interface StopbandOptions {
  unrecoveredInverseDb?: readonly number[] | null;
  excessThresholdDb?: number;
  minimumNotchExcessDb?: number;
  maxCutDb?: number;
  kneeRatio?: number;
}

export interface StopbandBand {
  minHz: number;
  maxHz: number;
  peakHz: number;
  prominenceDb: number;
  targetCutDb: number;
  knee: boolean;
}

export interface StopbandResult {
  target: number[];
  excessIndexes: number[];
  excessDb: number[];
  bands: StopbandBand[];
  kneeExcessIndexes: number[];
  stopbandExcessDb: number;
  stopbandExcessHz: number | null;
}

const within = (f: number, w: HzWindow | null | undefined) => !!w && f >= w.minHz && f <= w.maxHz;

/**
 * Points inside the correction window but outside the target window whose
 * measured level stands above the anchored target; they are grouped into
 * bands (split where the knee region ends) and kept as cuts when their peak
 * is high enough. Elsewhere the target follows the measured level.
 */
export function findStopbandExcess(
  measured: readonly number[],
  target: readonly number[],
  frequencies: readonly number[],
  correctionWindow: HzWindow | null,
  targetWindow: HzWindow | null,
  options: StopbandOptions = {},
): StopbandResult {
  const threshold = finite(options.excessThresholdDb) ? options.excessThresholdDb : EQ_BAND_RULES.excessThresholdDb;
  const minimum = finite(options.minimumNotchExcessDb)
    ? options.minimumNotchExcessDb
    : EQ_BAND_RULES.minimumNotchExcessDb;
  const maxCut = finite(options.maxCutDb) ? options.maxCutDb : EQ_BAND_RULES.maxCutDb;
  const knee = finite(options.kneeRatio) && options.kneeRatio > 1 ? options.kneeRatio : EQ_BAND_RULES.kneeRatio;
  const working = [...target];
  const excessDb = frequencies.map(() => 0);
  const excessIndexes: number[] = [];
  const kneeFlags = new Map<number, boolean>();
  let largest = 0;
  let largestHz: number | null = null;
  const inKnee = (f: number) =>
    !!targetWindow &&
    ((f < targetWindow.minHz && f >= targetWindow.minHz / knee) ||
      (f > targetWindow.maxHz && f <= targetWindow.maxHz * knee));
  frequencies.forEach((f, i) => {
    if (!within(f, correctionWindow) || within(f, targetWindow)) return;
    const inverse = options.unrecoveredInverseDb?.[i];
    const level =
      measured[i] + Math.min(EQ_BAND_RULES.maxUnrecoveredInverseDb, Math.max(0, finite(inverse) ? inverse : 0));
    const excess = level - target[i];
    if (excess > threshold) {
      excessDb[i] = excess;
      excessIndexes.push(i);
      kneeFlags.set(i, inKnee(f));
      if (excess > largest) {
        largest = excess;
        largestHz = f;
      }
    } else {
      working[i] = measured[i];
    }
  });
  const runs: number[][] = [];
  for (const i of excessIndexes) {
    const run = runs[runs.length - 1];
    const last = run?.[run.length - 1];
    if (run && last === i - 1 && kneeFlags.get(last) === kneeFlags.get(i)) run.push(i);
    else runs.push([i]);
  }
  const bands = runs.flatMap((run) => {
    const peak = run.reduce((best, i) => (excessDb[i] > excessDb[best] ? i : best), run[0]);
    if (excessDb[peak] < minimum) return [];
    return [
      {
        minHz: frequencies[run[0]],
        maxHz: frequencies[run[run.length - 1]],
        peakHz: frequencies[peak],
        prominenceDb: round2(excessDb[peak]),
        targetCutDb: round2(Math.min(maxCut, excessDb[peak])),
        knee: kneeFlags.get(peak) === true,
      },
    ];
  });
  return {
    target: working,
    excessIndexes,
    excessDb,
    bands,
    kneeExcessIndexes: excessIndexes.filter((i) => kneeFlags.get(i)),
    stopbandExcessDb: round2(largest),
    stopbandExcessHz: largestHz,
  };
}

// ── Usable band ───────────────────────────────────────────────────────────────

export interface UsableBand extends HzWindow {
  lowHz: number;
  highHz: number;
  anchorHz: number;
  referenceDb: number;
  thresholdDb: number;
  method: 'measured-broad-reference';
}

/**
 * The band in which a measured curve is usable: 12 dB below the loudest
 * one-octave median, with dips shorter than a third of an octave bridged and
 * a recovery of 6 dB over a third of an octave clearing an edge; widened by
 * a sixth of an octave on each side.
 */
export function measuredUsableBand(record: Obj, window: HzWindow | null): UsableBand | null {
  const freq = nums(record.freq);
  const mag = nums(record.magnitude);
  if (freq.length < EQ_BAND_RULES.minimumPoints || freq.length !== mag.length) return null;
  const f: number[] = [];
  const m: number[] = [];
  for (let i = 0; i < freq.length; i++) {
    if (!(freq[i] > 0) || !Number.isFinite(mag[i])) continue;
    if (window && (freq[i] < window.minHz || freq[i] > window.maxHz)) continue;
    if (f.length && freq[i] <= f[f.length - 1]) continue;
    f.push(freq[i]);
    m.push(mag[i]);
  }
  if (f.length < EQ_BAND_RULES.minimumPoints) return null;
  const s = octaveSmooth(m, f, 3);
  let reference = -Infinity;
  let anchor = 0;
  for (let i = 0; i < f.length; i++) {
    const near = s.filter((_, j) => Math.abs(Math.log2(f[j] / f[i])) <= 0.5);
    if (near.length < 3) continue;
    const sorted = [...near].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    if (median > reference) {
      reference = median;
      anchor = i;
    }
  }
  if (!Number.isFinite(reference)) return null;
  const threshold = reference - EQ_BAND_RULES.usableThresholdDb;
  const recovery = threshold + EQ_BAND_RULES.recoveryDb;
  const edge = (step: 1 | -1): number => {
    let marked: number | null = null;
    let i = anchor;
    const end = step > 0 ? f.length - 1 : 0;
    while (i !== end) {
      i += step;
      if (s[i] <= threshold) {
        let j = i;
        while (j !== end && s[j + step] <= threshold) j += step;
        if (marked === null && (j === end || Math.abs(Math.log2(f[j] / f[i])) >= 1 / 3)) marked = i;
        i = j;
      } else if (marked !== null && s[i] >= recovery) {
        let j = i;
        while (j !== end && s[j + step] >= recovery) j += step;
        if (Math.abs(Math.log2(f[j] / f[i])) >= 1 / 3) marked = null;
        i = j;
      }
    }
    return f[marked ?? end];
  };
  const margin = 2 ** EQ_BAND_RULES.edgeMarginOctaves;
  const low = Math.max(f[0], edge(-1) / margin);
  const high = Math.min(f[f.length - 1], edge(1) * margin);
  if (!(high > low)) return null;
  return {
    minHz: low,
    maxHz: high,
    lowHz: low,
    highHz: high,
    anchorHz: f[anchor],
    referenceDb: reference,
    thresholdDb: threshold,
    method: 'measured-broad-reference',
  };
}

// ── EQ windows ────────────────────────────────────────────────────────────────

/** The fields of a measurement-protection profile these rules read and write. */
export interface EqWindowProfile {
  ready?: boolean;
  reason?: string;
  measurementWindowHz?: HzWindow | null;
  trustedCorrectionWindowHz?: HzWindow | null;
  trustedBoostWindowHz?: HzWindow | null;
  equalizationWindowHz?: HzWindow | null;
  boostResponseWindowHz?: HzWindow | null;
  clamping?: unknown;
  speaker?: unknown;
  eqBandEvidence?: unknown;
  [key: string]: unknown;
}

const cut = (a: HzWindow, b: Partial<HzWindow>): HzWindow => ({
  minHz: finite(b.minHz) ? Math.max(a.minHz, b.minHz) : a.minHz,
  maxHz: finite(b.maxHz) ? Math.min(a.maxHz, b.maxHz) : a.maxHz,
});
const intersect = (a: HzWindow, b: HzWindow): HzWindow | null => {
  const w = cut(a, b);
  return w.maxHz > w.minHz ? w : null;
};

/** The window in which a profile lets the EQ work: its EQ window, else its trusted correction window. */
export const eqWindowOf = (p: EqWindowProfile | null | undefined): HzWindow | null =>
  isWindow(p?.equalizationWindowHz)
    ? p.equalizationWindowHz
    : isWindow(p?.trustedCorrectionWindowHz)
      ? p.trustedCorrectionWindowHz
      : null;

/**
 * The profile with its EQ window narrowed to the given bounds; unchanged
 * when that leaves 10 Hz or less. The boost window is narrowed too when
 * something of it remains.
 */
export function clipEqWindow<P extends EqWindowProfile>(profile: P, window: Partial<HzWindow> | null): P {
  const eq = eqWindowOf(profile);
  if (!profile.ready || !isWindow(profile.trustedCorrectionWindowHz) || !eq || !window) return profile;
  const clipped = cut(eq, window);
  if (!(clipped.maxHz - clipped.minHz > EQ_BAND_RULES.narrowestWindowHz)) return profile;
  const field = isWindow(profile.equalizationWindowHz) ? 'equalizationWindowHz' : 'trustedCorrectionWindowHz';
  const out: P = { ...profile, [field]: clipped };
  if (isWindow(profile.trustedBoostWindowHz)) {
    const b = cut(profile.trustedBoostWindowHz, window);
    if (b.maxHz > b.minHz) out.trustedBoostWindowHz = b;
  }
  return out;
}

const DIRECT_TWO_WAY = 'direct-woofer-to-tweeter';

/** The requested correction clamp of a profile, when it is a window. */
function requestedClamp(p: EqWindowProfile): HzWindow | null {
  const correction = isObj(p.clamping) ? p.clamping.correction : null;
  const requested = isObj(correction) ? correction.requested : null;
  return isWindow(requested) ? requested : null;
}

/**
 * The profile's EQ window narrowed to the band in which the record is
 * usable and held inside its safety envelope; not ready when no such band
 * exists.
 */
export function refineEqWindow<P extends EqWindowProfile>(profile: P, record: Obj | null | undefined): P {
  const measurement = profile.measurementWindowHz;
  if (!profile.ready || !isWindow(measurement) || !record) return profile;
  const band = measuredUsableBand(record, measurement);
  if (!band) {
    return {
      ...profile,
      ready: false,
      reason: 'measured-usable-eq-band-unavailable',
      trustedCorrectionWindowHz: null,
      trustedBoostWindowHz: null,
    };
  }
  const direct = isObj(profile.speaker) && profile.speaker.measurementBandProfile === DIRECT_TWO_WAY;
  let envelope: HzWindow | null = measurement;
  const clamp = requestedClamp(profile);
  if (clamp && envelope) envelope = intersect(envelope, clamp);
  if (direct && envelope && isWindow(profile.trustedCorrectionWindowHz))
    envelope = intersect(envelope, profile.trustedCorrectionWindowHz);
  const measured = { minHz: Math.floor(band.lowHz), maxHz: Math.ceil(band.highHz) };
  const eq = envelope ? intersect(measured, envelope) : null;
  if (!envelope || !eq) {
    return {
      ...profile,
      ready: false,
      reason: 'measured-usable-eq-band-outside-safety-envelope',
      trustedCorrectionWindowHz: null,
      trustedBoostWindowHz: null,
    };
  }
  const boost = isWindow(profile.trustedBoostWindowHz) ? profile.trustedBoostWindowHz : null;
  const trustedBoost = direct ? (boost ? intersect(eq, boost) : null) : intersect(eq, envelope);
  const boostResponse =
    direct && boost ? { minHz: Math.min(boost.minHz, measurement.minHz), maxHz: boost.maxHz } : envelope;
  return {
    ...profile,
    trustedCorrectionWindowHz: envelope,
    equalizationWindowHz: eq,
    trustedBoostWindowHz: trustedBoost,
    boostResponseWindowHz: boostResponse,
    eqBandEvidence: {
      source: 'measured-response',
      method: band.method,
      anchorHz: band.anchorHz,
      referenceDb: band.referenceDb,
      thresholdDb: band.thresholdDb,
      measuredUsableWindowHz: measured,
      safetyEnvelopeHz: envelope,
    },
  };
}

/** The EQ strategy of crossover settings: "flank", or "driver" for anything else. */
export function eqStrategyOf(settings: Obj | null | undefined): 'flank' | 'driver' {
  const workshop = isObj(settings?.workshop) ? settings.workshop : null;
  const value = settings?.eqStrategy ?? workshop?.eqStrategy;
  return value === 'flank' ? 'flank' : 'driver';
}

/** The window between an output's high-pass and low-pass targets from the crossover guidance, or null. */
export function crossoverFlankWindow(
  speaker: GuidanceSpeaker,
  transitions: readonly Transition[],
  guidance: Guidance,
  settings: CrossoverSettings,
  speakers: readonly GuidanceSpeaker[] = [speaker],
  catalogue?: SpeakerCatalogue,
): { minHz: number | null; maxHz: number | null } | null {
  const targets = filterTargetsForOutput(speaker.channelIndex, transitions, guidance, settings, speakers, catalogue);
  const minHz = targets.hp?.freq ?? null;
  const maxHz = targets.lp?.freq ?? null;
  return minHz === null && maxHz === null ? null : { minHz, maxHz };
}

/** The EQ window narrowed to the usable band and, under the flank strategy, to the crossover flank. */
export function refineProtectionForStrategy<P extends EqWindowProfile>(
  profile: P,
  speaker: GuidanceSpeaker,
  transitions: readonly Transition[],
  guidance: Guidance,
  settings: CrossoverSettings & Obj,
  record: Obj | null | undefined,
  speakers?: readonly GuidanceSpeaker[],
): P {
  const refined = refineEqWindow(profile, record);
  if (eqStrategyOf(settings) !== 'flank') return refined;
  const flank = crossoverFlankWindow(speaker, transitions, guidance, settings, speakers);
  return flank
    ? clipEqWindow(refined, {
        ...(flank.minHz !== null ? { minHz: flank.minHz } : {}),
        ...(flank.maxHz !== null ? { maxHz: flank.maxHz } : {}),
      })
    : refined;
}
