/**
 * Target curves the tuning aims at: the built-in ones, voiced variants of
 * them (a bass and a treble shelf), custom curves handed in by the caller,
 * and how a curve is anchored to a measurement.
 */
import { highShelfBiquad, lowShelfBiquad, sectionsResponse } from '@/dsp';
import type { CrossoverFilter } from '@/dsp';
import { interpolateLog, octaveSmooth } from '@/measurement';
import { crossoverResponseDb, deepNotchZones } from './channelEq';
import { placementProfile } from './crossoverOptimizer';
import { enclosureEffect } from './crossoverPlanner';
import { type NoBoostZone, type PeqBand, peqResponseDb, solvePeq } from './peqSolver';

export interface TargetPoint {
  hz: number;
  db: number;
}

export interface TargetCurve {
  id: string;
  label: string;
  points: TargetPoint[];
}

const pts = (list: ReadonlyArray<readonly [number, number]>): TargetPoint[] => list.map(([hz, db]) => ({ hz, db }));

const HOUSE: TargetPoint[] = pts([
  [12, 11],
  [20.3, 11],
  [22.8, 10.94],
  [28, 10.61],
  [35.1, 10],
  [51.2, 8.63],
  [64.1, 7.73],
  [76, 6.95],
  [102.7, 5.35],
  [141.4, 3.24],
  [164.4, 2.46],
  [184.1, 2.03],
  [214, 1.58],
  [312, 0.78],
  [481, 0.28],
  [1102, -0.19],
  [2571, -0.94],
  [3747, -1.18],
  [4970, -1.25],
  [22000, -1.25],
]);

const BUILT_IN: readonly TargetCurve[] = Object.freeze([
  {
    id: 'flat',
    label: 'Flat',
    points: pts([
      [20, 0],
      [20000, 0],
    ]),
  },
  { id: 'zuno', label: 'ZUNO', points: HOUSE },
  {
    id: 'harman',
    label: 'Harman',
    points: pts([
      [12, 5.4],
      [40.051, 5.399],
      [62.935, 4.901],
      [80.392, 3.974],
      [126.328, 1.588],
      [158.359, 0.547],
      [202.285, -0.11],
      [317.87, -0.503],
      [499.498, -0.7],
      [626.148, -0.7],
      [799.83, -0.9],
      [2475.773, -1.496],
      [3964.374, -1.893],
      [4969.552, -1.997],
      [9975.245, -2.598],
      [12042.29, -2.904],
      [20023.036, -3.5],
      [22000, -3.5],
    ]),
  },
  {
    id: 'free_field',
    label: 'Free-field',
    points: pts([
      [20, 3],
      [60, 3],
      [200, 0],
      [20000, 0],
    ]),
  },
]);

/** Ids that earlier versions stored; they all read as the house curve now. */
const LEGACY_IDS: readonly string[] = ['car_hifi', 'car_compact', 'car_suv', 'harman_auto', 'bk'];

export function normalizeTargetId(id: string): { id: string; replacedFrom?: string } {
  return LEGACY_IDS.includes(id) ? { id: 'zuno', replacedFrom: id } : { id };
}

const voicingStep = (v: number) => {
  const r = Math.round(Math.min(6, Math.max(-6, v)) * 2) / 2;
  return r === 0 ? 0 : r;
};

/** "voiced:<base>:<bass>:<treble>", or the plain base id when both are 0. */
export function voicedTargetId(baseId: string, voicing: { bassDb?: number; trebleDb?: number }): string {
  const bass = voicingStep(voicing.bassDb ?? 0);
  const treble = voicingStep(voicing.trebleDb ?? 0);
  return bass === 0 && treble === 0 ? baseId : `voiced:${baseId}:${bass}:${treble}`;
}

export function parseVoicedTargetId(id: string): { baseId: string; bassDb: number; trebleDb: number } | null {
  const m = /^voiced:([^:]+):(-?[\d.]+):(-?[\d.]+)$/.exec(id);
  if (!m) return null;
  const bassDb = voicingStep(Number(m[2]));
  const trebleDb = voicingStep(Number(m[3]));
  return Number.isFinite(bassDb) && Number.isFinite(trebleDb) ? { baseId: m[1], bassDb, trebleDb } : null;
}

const signed = (v: number) => `${v > 0 ? '+' : v < 0 ? '−' : ''}${Math.abs(v)}`;
const voicedCache = new Map<string, TargetCurve>();

/** A base curve with a 100 Hz low shelf and a 4 kHz high shelf (Q 0.707), on its points and a 1/6-octave grid. */
function voice(base: TargetCurve, bassDb: number, trebleDb: number, id: string): TargetCurve {
  const grid = Array.from({ length: 60 }, (_, k) => Math.round(20 * 2 ** (k / 6) * 10) / 10);
  const freqs = [...new Set([...base.points.map((p) => p.hz), ...grid])].sort((a, b) => a - b);
  const sections = [lowShelfBiquad(100, bassDb, 0.707), highShelfBiquad(4000, trebleDb, 0.707)];
  const baseDb = interpolateTarget(base, freqs);
  const parts = [
    ...(bassDb ? [`bass ${signed(bassDb)} dB`] : []),
    ...(trebleDb ? [`treble ${signed(trebleDb)} dB`] : []),
  ];
  return {
    id,
    label: `${base.label} · ${parts.join(', ')}`,
    points: freqs.map((hz, i) => {
      const h = sectionsResponse(sections, hz);
      return { hz, db: Math.round((baseDb[i] + 20 * Math.log10(Math.hypot(h.re, h.im))) * 100) / 100 };
    }),
  };
}

/** A built-in or voiced curve by id (legacy ids read as the house curve); null when unknown. */
export function targetCurveById(rawId: string): TargetCurve | null {
  const { id } = normalizeTargetId(rawId);
  if (id === 'zuno_warm') return { ...voice(BUILT_IN[1], 2, 0, 'zuno_warm'), label: 'ZUNO warm' };
  const builtIn = BUILT_IN.find((c) => c.id === id);
  if (builtIn) return builtIn;
  const voiced = parseVoicedTargetId(id);
  if (!voiced) return null;
  const base = targetCurveById(voiced.baseId);
  if (!base || voiced.baseId.startsWith('voiced:')) return null;
  const key = voicedTargetId(voiced.baseId, voiced);
  if (key === voiced.baseId) return base;
  let curve = voicedCache.get(key);
  if (!curve) voicedCache.set(key, (curve = voice(base, voiced.bassDb, voiced.trebleDb, key)));
  return curve;
}

export interface TargetSettings {
  targetCurveId?: string | null;
  targetCurvePoints?: ReadonlyArray<{ freq: number; db: number }> | null;
  targetCurveName?: string | null;
}

/**
 * The curve of a run's settings: a custom curve (at least two valid points)
 * under an id that is neither built in nor voiced, else the known curve.
 */
export function resolveTargetCurve(settings: TargetSettings): TargetCurve | null {
  const id = settings.targetCurveId || 'zuno';
  const known = targetCurveById(id);
  if (!known && Array.isArray(settings.targetCurvePoints)) {
    const points = settings.targetCurvePoints
      .filter((p) => Number.isFinite(p?.freq) && p.freq > 0 && Number.isFinite(p.db))
      .map((p) => ({ hz: p.freq, db: p.db }))
      .sort((a, b) => a.hz - b.hz);
    if (points.length >= 2) return { id, label: settings.targetCurveName || id, points };
  }
  return known;
}

/** The curve's level at each frequency: linear over log10 f, flat beyond the ends, 0 for f ≤ 0. */
export function interpolateTarget(curve: TargetCurve, freqs: readonly number[]): number[] {
  const values = interpolateLog(
    curve.points.map((p) => p.hz),
    curve.points.map((p) => p.db),
    freqs.map((f) => (f > 0 ? f : 1)),
  );
  return freqs.map((f, i) => (f > 0 ? values[i] : 0));
}

export interface AnchorOptions {
  mode?: 'mean' | 'percentile';
  percentile?: number;
  offsetDb?: number;
}

/** The p-th percentile (0 … 100) with linear interpolation between sorted values. */
export function percentileOf(values: readonly number[], p: number): number {
  if (!values.length) return NaN;
  const s = [...values].sort((a, b) => a - b);
  const x = (Math.min(100, Math.max(0, p)) / 100) * (s.length - 1);
  const lo = Math.floor(x);
  return s[lo] + (s[Math.min(s.length - 1, lo + 1)] - s[lo]) * (x - lo);
}

/**
 * The target shifted so that, over the points between lowHz and highHz
 * where both are finite, its mean equals the measured mean (or percentile)
 * plus the offset. Without such points it is returned unchanged.
 */
export function anchorTarget(
  target: readonly number[],
  measured: readonly number[],
  freqs: readonly number[],
  lowHz = 300,
  highHz = 3000,
  options: AnchorOptions = {},
): number[] {
  const t: number[] = [];
  const m: number[] = [];
  freqs.forEach((f, i) => {
    if (f >= lowHz && f <= highHz && Number.isFinite(target[i]) && Number.isFinite(measured[i])) {
      t.push(target[i]);
      m.push(measured[i]);
    }
  });
  if (!t.length) return [...target];
  const mean = (v: number[]) => v.reduce((a, b) => a + b, 0) / v.length;
  const level = options.mode === 'percentile' ? percentileOf(m, options.percentile ?? 25) : mean(m);
  const shift = level + (options.offsetDb ?? 0) - mean(t);
  return target.map((v) => v + shift);
}

// ── Options, auto-EQ and speaker analysis ─────────────────────────────────────

export interface TargetCurveOption {
  value: string;
  label: string;
  /** Text key of the label where the label is a word of the interface rather than a curve's name. */
  labelKey?: string;
  custom?: true;
}

const customCurves = new Map<string, TargetCurve>();

/** Replaces the page's custom curves. */
export function setCustomTargetCurves(curves: readonly TargetCurve[]): void {
  customCurves.clear();
  for (const c of curves) customCurves.set(c.id, c);
}

/** Adds (or replaces) one custom curve. */
export function addCustomTargetCurve(curve: TargetCurve): void {
  customCurves.set(curve.id, curve);
}

export const customTargetCurves = (): TargetCurve[] => [...customCurves.values()];

/** The choices of a target selector: off, the built-in curves in their order, then the custom ones. */
export function targetCurveOptions(): TargetCurveOption[] {
  return [
    { value: 'off', label: 'Aus', labelKey: 'app.rtaSuite.targetCurve.off' },
    { value: 'zuno', label: 'ZUNO' },
    { value: 'zuno_warm', label: 'ZUNO warm' },
    { value: 'harman', label: 'Harman' },
    { value: 'flat', label: 'Flat', labelKey: 'app.rtaSuite.targetCurve.flat' },
    { value: 'free_field', label: 'Free-field', labelKey: 'app.rtaSuite.targetCurve.freeField' },
    ...customTargetCurves().map((c) => ({ value: c.id, label: c.label, custom: true as const })),
  ];
}

export interface GentleAutoEqOptions {
  curveId?: string;
  maxBoostDb?: number;
  maxCutDb?: number;
  numBands?: number;
  minAbsDb?: number;
  scale?: number;
  smoothFraction?: number;
  loHz?: number;
  hiHz?: number;
  bassProtectHz?: number;
  maxBassTotalCutDb?: number;
  preserveInCarBass?: boolean;
}

/**
 * Cutting bands at or below twice `bassProtectHz` scaled back so that the
 * bands together cut at most `maxBassTotalCutDb` up to `bassProtectHz`: the
 * cabin's own bass gain is part of the sound, not an error.
 */
export function protectInCarBass(
  bands: readonly PeqBand[],
  freqs: readonly number[],
  { bassProtectHz = 160, maxBassTotalCutDb = 6 }: { bassProtectHz?: number; maxBassTotalCutDb?: number } = {},
): PeqBand[] {
  const low = freqs.filter((f) => f > 0 && f <= bassProtectHz);
  if (!low.length || !bands.length) return [...bands];
  const lowest = Math.min(...peqResponseDb(bands, low));
  if (!(lowest < -maxBassTotalCutDb)) return [...bands];
  const k = maxBassTotalCutDb / Math.abs(lowest);
  return bands.map((b) =>
    b.gainDb < 0 && b.f0 <= 2 * bassProtectHz ? { ...b, gainDb: Math.round(b.gainDb * k * 10) / 10 } : { ...b },
  );
}

/** A gentle one-call EQ: a partial correction toward the anchored target, bass gain of the cabin kept. */
export function autoEq(
  measured: readonly number[],
  freqs: readonly number[],
  options: GentleAutoEqOptions = {},
): PeqBand[] {
  const o = {
    curveId: 'zuno',
    maxBoostDb: 3,
    maxCutDb: 6,
    numBands: 8,
    minAbsDb: 0.5,
    scale: 0.6,
    smoothFraction: 3,
    loHz: 25,
    hiHz: 20000,
    bassProtectHz: 160,
    maxBassTotalCutDb: 6,
    preserveInCarBass: true,
    ...options,
  };
  if (measured.length !== freqs.length || freqs.length < 2) return [];
  if (!measured.every(Number.isFinite) || !freqs.every((f) => Number.isFinite(f) && f > 0)) return [];
  const curve = targetCurveById(o.curveId);
  if (!curve) return [];
  const smoothed = octaveSmooth(measured, freqs, o.smoothFraction);
  const target = anchorTarget(interpolateTarget(curve, freqs), smoothed, freqs);
  const partial = smoothed.map((s, i) => s + o.scale * (target[i] - s));
  const bands = solvePeq(smoothed, partial, freqs, {
    numBands: o.numBands,
    fMin: o.loHz,
    fMax: o.hiHz,
    qMin: 0.35,
    qMax: 2,
    maxBoostQ: 1.2,
    minPeakDb: o.minAbsDb,
    maxBoostDb: o.maxBoostDb,
    maxCutDb: o.maxCutDb,
    maxTotalBoostDb: o.maxBoostDb,
  });
  return o.preserveInCarBass
    ? protectInCarBass(bands, freqs, { bassProtectHz: o.bassProtectHz, maxBassTotalCutDb: o.maxBassTotalCutDb })
    : bands;
}

/** Natural band of a speaker base (Hz). */
export function typeWindow(speakerType: string): { lo: number; hi: number } {
  const base = speakerType.toLowerCase();
  if (base.startsWith('sub')) return { lo: 25, hi: 120 };
  if (base.startsWith('tweeter')) return { lo: 2000, hi: 16000 };
  if (base.startsWith('midrange')) return { lo: 400, hi: 4000 };
  if (base.startsWith('woofer')) return { lo: 60, hi: 500 };
  if (/^(coaxial|fullrange|component)/.test(base)) return { lo: 80, hi: 16000 };
  return { lo: 50, hi: 16000 };
}

export interface SpeakerResponse {
  refDb: number;
  anchorHz: number;
  anchorDb: number;
  usableRange: { lowHz: number; highHz: number };
  minus3dbRange: { lowHz: number; highHz: number };
  sensitivityDb: number;
  sensitivityBand: { lowHz: number; highHz: number };
  resonances: Array<{ rureriHz: number; amplitudeDb: number }>;
  dips: Array<{ rureriHz: number; amplitudeDb: number }>;
  speakerType: string;
}

const median = (v: readonly number[]) => percentileOf(v, 50);

/**
 * Level, usable range, sensitivity and the strongest resonances and dips of
 * one speaker's measured response; null for data it cannot read (fewer than
 * five points, mismatched lists, non-finite values).
 */
export function analyzeSpeakerResponse(
  magnitude: readonly number[],
  freqs: readonly number[],
  speakerType: string,
  {
    captureCrossover,
  }: { captureCrossover?: { hpf?: CrossoverFilter | null; lpf?: CrossoverFilter | null } | null } = {},
): SpeakerResponse | null {
  const n = freqs.length;
  if (n < 5 || magnitude.length !== n || !magnitude.every(Number.isFinite) || !freqs.every((f) => f > 0)) return null;
  let level = octaveSmooth(magnitude, freqs, 3);
  if (captureCrossover) {
    const x = crossoverResponseDb(freqs, captureCrossover);
    level = level.map((v, i) => v - Math.min(0, Math.max(-10, x[i])));
  }
  const { lo, hi } = typeWindow(speakerType);
  const inWin = freqs.map((f) => f >= lo && f <= hi);
  const winLevels = level.filter((_, i) => inWin[i]);
  const ref = winLevels.length ? median(winLevels) : median(level);
  const centre = Math.sqrt(lo * hi);
  let anchor = 0;
  freqs.forEach((f, i) => {
    if (Math.abs(Math.log(f / centre)) < Math.abs(Math.log(freqs[anchor] / centre))) anchor = i;
  });
  if (level[anchor] < ref - 6) {
    const pool = winLevels.length ? freqs.map((_, i) => i).filter((i) => inWin[i]) : freqs.map((_, i) => i);
    anchor = pool.reduce((a, i) => (level[i] > level[a] ? i : a), pool[0]);
  }
  const around = (f: number) => level.filter((_, i) => freqs[i] >= f / 1.26 && freqs[i] <= f * 1.26);
  const refDb = median(around(freqs[anchor]));
  /** Walking out from the anchor: the first frequency where the level stays below `drop` for a third of an octave. */
  const edge = (drop: number, dir: 1 | -1): number => {
    for (let i = anchor; i >= 0 && i < n; i += dir) {
      if (level[i] > refDb - drop) continue;
      let j = i;
      let stays = true;
      while (j >= 0 && j < n && Math.abs(Math.log2(freqs[j] / freqs[i])) <= 1 / 3) {
        if (level[j] > refDb - drop) {
          stays = false;
          break;
        }
        j += dir;
      }
      if (stays) return freqs[i];
    }
    return dir < 0 ? freqs[0] : freqs[n - 1];
  };
  const usableRange = { lowHz: edge(6, -1), highHz: edge(6, 1) };
  const minus3dbRange = { lowHz: edge(3, -1), highHz: edge(3, 1) };
  const sensitivityBand = { lowHz: Math.max(lo, usableRange.lowHz), highHz: Math.min(hi, usableRange.highHz) };
  const inSens = level.filter((_, i) => freqs[i] >= sensitivityBand.lowHz && freqs[i] <= sensitivityBand.highHz);
  const extremes = (sign: 1 | -1) => {
    const found: Array<{ rureriHz: number; amplitudeDb: number }> = [];
    for (let i = 2; i < n - 2; i++) {
      if (!inWin[i]) continue;
      const v = sign * level[i];
      if (![-2, -1, 1, 2].every((d) => v >= sign * level[i + d])) continue;
      const diff = level[i] - median(around(freqs[i]));
      if (sign * diff >= 3) found.push({ rureriHz: freqs[i], amplitudeDb: diff });
    }
    return found.sort((a, b) => Math.abs(b.amplitudeDb) - Math.abs(a.amplitudeDb)).slice(0, 5);
  };
  return {
    refDb,
    anchorHz: freqs[anchor],
    anchorDb: level[anchor],
    usableRange,
    minus3dbRange,
    sensitivityDb: inSens.length ? median(inSens) : refDb,
    sensitivityBand,
    resonances: extremes(1),
    dips: extremes(-1),
    speakerType,
  };
}

const CLASS_LIMITS: ReadonlyArray<[string, number, number]> = [
  ['sub', 18, 200],
  ['woofer', 35, 1200],
  ['midrange', 150, 7000],
  ['tweeter', 1500, 20000],
  ['coaxial', 60, 20000],
  ['fullrange', 60, 20000],
  ['center', 80, 20000],
];

/** The window in which a speaker type may be equalised: its class limits, its natural band, its usable range. */
export function safeEqWindow(
  speakerType: string,
  usableRange?: { lowHz: number; highHz: number } | null,
  placement?: string | null,
  enclosure?: string | null,
): { fMin: number; fMax: number; valid: boolean } {
  const lower = speakerType.toLowerCase();
  const cls = CLASS_LIMITS.find(([c]) => lower.startsWith(c)) ?? ['unknown', 30, 16000];
  const type = typeWindow(speakerType);
  let lo = Math.max(cls[1], type.lo);
  let hi = Math.min(cls[2], type.hi);
  const usable =
    usableRange && Number.isFinite(usableRange.lowHz) && Number.isFinite(usableRange.highHz) ? usableRange : null;
  if (usable) {
    lo = Math.max(cls[1], usable.lowHz * 0.84);
    hi = Math.min(cls[2], usable.highHz * 1.19);
  }
  const maxUpper = placementProfile(placement, speakerType).maxUpperFc;
  if (maxUpper !== null) hi = Math.min(hi, maxUpper);
  if (usable && cls[0] === 'sub' && enclosure && enclosureEffect(enclosure).noExtend) {
    lo = Math.max(lo, Math.ceil(usable.lowHz));
    hi = Math.min(hi, Math.floor(usable.highHz));
  }
  const fMin = Math.round(lo);
  const fMax = Math.round(hi);
  return { fMin, fMax, valid: fMin < fMax };
}

// ── Per-channel targets ──────────────────────────────────────────────────────

export interface BuildTargetOptions {
  bandLo?: number;
  bandHi?: number;
  anchorMode?: 'mean' | 'percentile';
  anchorPercentile?: number;
  anchorOffsetDb?: number;
}

/** A target curve on the grid, anchored to the measurement when one is given; null for "off" or an unknown id. */
export function buildTarget(
  id: string,
  freqs: readonly number[],
  measured?: readonly number[] | null,
  { bandLo = 300, bandHi = 3000, anchorMode = 'mean', anchorPercentile = 25, anchorOffsetDb }: BuildTargetOptions = {},
): number[] | null {
  if (id === 'off') return null;
  const curve = targetCurveById(id);
  if (!curve) return null;
  const values = interpolateTarget(curve, freqs);
  if (!measured) return values;
  return anchorTarget(values, measured, freqs, bandLo, bandHi, {
    mode: anchorMode,
    percentile: anchorPercentile,
    offsetDb: anchorOffsetDb,
  });
}

type Filter = CrossoverFilter | null | undefined;
const activeFreq = (f: Filter): number | null =>
  f && !f.bypass && f.freq > 0 && f.slope > 0 && Number.isFinite(f.freq) ? f.freq : null;

export interface ChannelEqTargetOptions {
  placement?: string | null;
  speakerType?: string;
  linearize?: boolean;
  safeRange?: { fMin: number; fMax: number } | null;
  usableRange?: { lowHz: number; highHz: number } | null;
  preserveInCarBass?: boolean;
  bassProtectHz?: number;
  maxBassCutDb?: number;
}

export interface ChannelEqTarget {
  target: number[];
  xoverDb: number[];
  range: { fMin: number; fMax: number; valid: boolean };
  noBoostBands: NoBoostZone[];
}

/**
 * The EQ target of one output: the target curve anchored over the channel's
 * range, shaped by its own crossover (so the EQ does not fight the filters),
 * kept from cutting the cabin's bass gain, tilted for the placement, with the
 * bands where a boost would be wasted or harmful.
 */
export function channelEqTarget(
  targetId: string,
  freqs: readonly number[],
  measured: readonly number[],
  crossover: { hpf?: Filter; lpf?: Filter } | null | undefined,
  {
    placement = null,
    speakerType = '',
    linearize = false,
    safeRange = null,
    usableRange = null,
    preserveInCarBass = true,
    bassProtectHz,
    maxBassCutDb,
  }: ChannelEqTargetOptions = {},
): ChannelEqTarget | null {
  const n = freqs.length;
  if (n < 2 || measured.length !== n || !measured.every(Number.isFinite) || !freqs.every((f) => f > 0)) return null;
  const crossoverRange = () => {
    let fMin = activeFreq(crossover?.hpf) ?? 30;
    let fMax = activeFreq(crossover?.lpf) ?? 16000;
    if (usableRange && Number.isFinite(usableRange.lowHz) && Number.isFinite(usableRange.highHz)) {
      fMin = Math.max(fMin, usableRange.lowHz);
      fMax = Math.min(fMax, usableRange.highHz);
    }
    return { fMin, fMax, valid: fMin < fMax };
  };
  let range = crossoverRange();
  if (linearize) {
    const safe = safeRange
      ? { ...safeRange, valid: safeRange.fMin < safeRange.fMax }
      : safeEqWindow(speakerType, usableRange, placement);
    if (safe.valid) range = safe;
  }
  const xoverDb = linearize ? freqs.map(() => 0) : crossoverResponseDb(freqs, crossover);
  const base = buildTarget(targetId, freqs, measured, range.valid ? { bandLo: range.fMin, bandHi: range.fMax } : {});
  if (!base) return null;
  const target = base.map((v, i) => v + xoverDb[i]);
  const type = speakerType.toLowerCase();
  const sub = type.startsWith('sub');
  const wooferLike = /^(woofer|midbass)/.test(type);
  if (preserveInCarBass && (sub || wooferLike)) {
    const below = bassProtectHz ?? (sub ? 160 : 220);
    const maxCut = maxBassCutDb ?? (sub ? 2.5 : 3.5);
    freqs.forEach((f, i) => {
      if (f < below) target[i] = Math.max(target[i], measured[i] - maxCut);
    });
  }
  const profile = placementProfile(placement, speakerType);
  const tilt = profile.hfTiltDb ?? 0;
  if (tilt) {
    const span = Math.log10(20000) - 3;
    freqs.forEach((f, i) => {
      if (f > 1000) target[i] += tilt * Math.min(1, (Math.log10(f) - 3) / span);
    });
  }
  const zoneRange = range.valid ? range : { fMin: 30, fMax: 16000 };
  const noBoostBands: NoBoostZone[] = [
    ...(profile.reflectionBand ? [{ lowHz: profile.reflectionBand[0], highHz: profile.reflectionBand[1] }] : []),
    ...deepNotchZones(measured, freqs, { fMin: zoneRange.fMin, fMax: zoneRange.fMax }),
  ];
  return { target, xoverDb, range, noBoostBands };
}
