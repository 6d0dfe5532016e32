/**
 * Left/right match: a whole-system take of each side (and optionally of both
 * together) gives a shared target; each speaker of a mirrored pair is moved
 * towards the midpoint of the two sides inside its own band, a subwoofer
 * towards the target of the total take, and the residual becomes a level
 * step and a few EQ bands per channel.
 */
import { bandBiquad, isBandActive, sectionsResponse } from '@/dsp';
import type { EqBand } from '@/dsp';
import { makeError } from '@/i18n/errors';
import { generateLogGrid, interpolateLog, octaveSmooth, measuredUsableBand as usableBandOf } from '@/measurement';
import {
  combinedCapDb,
  type HardwareBand,
  type HzWindow,
  type ProtectionProfile,
  clipEqWindow,
  eqWindowOf,
  isWindow,
  solveChannelEq,
} from './channelEq';
import { mirrorPosition, splitSpeakerType } from './crossoverPlanner';
import { type TimingSpeaker, type TimingTransition, labelOf, planChannelCrossovers, typeOf } from './impulseTiming';
import { calibrationFingerprint, interpolateCalibration, type MicCalibration } from './micCalibration';
import { speakerSide } from './polarityPlan';
import { anchorTarget, interpolateTarget, resolveTargetCurve } from './targetCurves';
import { MAX_OUTPUT_LEVEL_DB, MIN_OUTPUT_LEVEL_DB, roundHalfAway } from './writePort';

type Obj = Record<string, unknown>;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const nums = (v: unknown): number[] => (Array.isArray(v) ? v.map(Number) : []);
const half = (v: number) => roundHalfAway(v * 2) / 2;

export type Window = HzWindow;
const wide = (w: Window | null | undefined): w is Window => !!w && w.maxHz > 1.2 * w.minHz;
const intersect = (a: Window, b: Window): Window | null => {
  const w = { minHz: Math.max(a.minHz, b.minHz), maxHz: Math.min(a.maxHz, b.maxHz) };
  return wide(w) ? w : null;
};
const union = (a: Window | null, b: Window | null): Window | null =>
  a && b ? { minHz: Math.min(a.minHz, b.minHz), maxHz: Math.max(a.maxHz, b.maxHz) } : (a ?? b);
const inside = (f: number, w: Window | null) => !!w && f >= w.minHz && f <= w.maxHz;

// ── Usable band ───────────────────────────────────────────────────────────────

/** The band in which a measured curve is usable (the EQ rules' own measure). */
export function measuredUsableBand(record: Obj, window: Window | null): Window | null {
  const band = usableBandOf(record, window);
  return band ? { minHz: band.minHz, maxHz: band.maxHz } : null;
}

// ── Levels ────────────────────────────────────────────────────────────────────

export interface LevelEnvelope {
  levelChangeBeforeDb: number;
  combinedCapDb: number;
  liveChainPeakDb: number;
  maxRiseDb: number;
}

/** Highest point of an EQ chain's magnitude from 20 Hz to 20 kHz (48 points per octave and the band frequencies). */
export function chainPeakDb(bands: readonly EqBand[]): number {
  const active = bands.filter(isBandActive);
  if (!active.length) return 0;
  const grid = [...generateLogGrid(20, 20000, undefined, 48), ...active.map((b) => b.freq)];
  const sections = active.map(bandBiquad);
  return Math.max(...grid.map((f) => 20 * Math.log10(Math.hypot(...Object.values(sectionsResponse(sections, f))))));
}

/** How far a channel's level may still rise: within 6 dB of its baseline and the class cap above the EQ's peak. */
export function levelEnvelope(
  current: number,
  baseline: number,
  capDb: number,
  previous: readonly EqBand[],
): LevelEnvelope {
  const change = current - baseline;
  const peak = chainPeakDb(previous);
  const rise = Math.max(0, Math.floor(Math.min(6 - change, capDb - Math.max(0, peak) - change) * 2) / 2);
  return { levelChangeBeforeDb: change, combinedCapDb: capDb, liveChainPeakDb: peak, maxRiseDb: Math.min(6, rise) };
}

/** A level step on the 0.5 dB grid within ±6 dB, a rise no larger than allowed, the result inside −60 … +12 dB. */
export function levelAdjustment(
  step: number,
  maxRiseDb: number,
  current: number | null,
): { db: number; clamped: boolean } {
  let x = Math.min(6, Math.max(-6, half(step)));
  const asked = x;
  if (x > 0) x = Math.min(x, maxRiseDb);
  if (current !== null) x = half(Math.min(MAX_OUTPUT_LEVEL_DB - current, Math.max(MIN_OUTPUT_LEVEL_DB - current, x)));
  return { db: x, clamped: x !== asked || asked !== half(step) };
}

/** The level cut of a way: its 75th-percentile residual on the 0.5 dB grid within −6 … 0 dB. */
export function wayLevelCut(residual: readonly number[]): number {
  return Math.min(0, Math.max(-6, half(percentile(residual, 0.75))));
}

function percentile(values: readonly number[], q: number): number {
  if (!values.length) return 0;
  const s = [...values].sort((a, b) => a - b);
  const x = q * (s.length - 1);
  const lo = Math.floor(x);
  return s[lo] + (s[Math.min(s.length - 1, lo + 1)] - s[lo]) * (x - lo);
}

// ── Windows ───────────────────────────────────────────────────────────────────

/** Raised-cosine ramp over x octaves: 0 at 0, full from a third of an octave. */
export const taperRamp = (x: number): number => (x <= 0 ? 0 : x < 1 / 3 ? 0.5 - 0.5 * Math.cos(3 * Math.PI * x) : 1);

/** A speaker's crossover flank: its planned high-pass and low-pass frequencies (either may be missing). */
export type Flank = { minHz?: number; maxHz?: number } | null;

/**
 * The passband of a speaker widened by 1.35 beyond its flank on each side,
 * the EQ window (else the clip window) standing in for a missing flank end,
 * clipped to the clip window when one is given.
 */
export function widenedPassband(flank: Flank, eq: Window | null, clip: Window | null): Window | null {
  let lo = flank?.minHz !== undefined ? flank.minHz / 1.35 : (eq?.minHz ?? clip?.minHz);
  let hi = flank?.maxHz !== undefined ? flank.maxHz * 1.35 : (eq?.maxHz ?? clip?.maxHz);
  if (clip && lo !== undefined && hi !== undefined) {
    lo = Math.max(lo, clip.minHz);
    hi = Math.min(hi, clip.maxHz);
  }
  return finite(lo) && finite(hi) && hi > lo ? { minHz: lo, maxHz: hi } : null;
}

interface SpeakerInfo {
  ch: number;
  type: string;
  label: string;
  side: ReturnType<typeof speakerSide>;
  eq: Window | null;
  flank: Flank;
}

function speakerInfos(input: LrMatchInput): SpeakerInfo[] {
  const planned = planChannelCrossovers(input.transitions, input.guidance, null, input.speakers);
  return input.speakers.flatMap((sp) => {
    const ch = sp.channelIndex;
    if (!Number.isInteger(ch)) return [];
    const type = typeOf(input.speakers, ch as number);
    const f = planned.get(ch as number);
    const minHz = f && !f.hpf.bypass ? f.hpf.freq : undefined;
    const maxHz = f && !f.lpf.bypass ? f.lpf.freq : undefined;
    const plan = input.plansByChannel?.[ch as number];
    return [
      {
        ch: ch as number,
        type,
        label: labelOf(input.speakers, ch as number),
        side: speakerSide(type),
        eq: plan ? eqWindowOf(plan) : null,
        flank: minHz === undefined && maxHz === undefined ? null : { minHz, maxHz },
      },
    ];
  });
}

/**
 * The windows of the speakers on one side, sorted by centre; where two
 * overlap they are split at the geometric mean of the lower speaker's
 * low-pass and the upper speaker's high-pass (held inside the overlap), or
 * at the overlap's centre when either is missing.
 */
function sideWindowsOf(infos: readonly SpeakerInfo[], side: string, common: Window): Map<number, Window> {
  const entries = infos
    .filter((s) => s.side === side)
    .flatMap((s) => {
      const w = union(wide(s.eq) ? s.eq : null, widenedPassband(s.flank, s.eq, null));
      const c = w ? intersect(w, common) : null;
      return c ? [{ s, w: { ...c } }] : [];
    })
    .sort((a, b) => Math.sqrt(a.w.minHz * a.w.maxHz) - Math.sqrt(b.w.minHz * b.w.maxHz));
  for (let i = 0; i + 1 < entries.length; i++) {
    const lower = entries[i];
    const upper = entries[i + 1];
    if (lower.w.maxHz <= upper.w.minHz) continue;
    const lo = upper.w.minHz;
    const hi = lower.w.maxHz;
    const a = lower.s.flank?.maxHz;
    const b = upper.s.flank?.minHz;
    const split =
      a !== undefined && b !== undefined ? Math.min(hi, Math.max(lo, Math.sqrt(a * b))) : Math.sqrt(lo * hi);
    lower.w.maxHz = split;
    upper.w.minHz = split;
  }
  return new Map(entries.filter((e) => wide(e.w)).map((e) => [e.s.ch, e.w]));
}

/** The windows of the speakers on one side of the car, split where neighbours overlap. */
export function sideWindows(
  side: string,
  input: LrMatchInput,
  transitions: readonly TimingTransition[],
  common: Window,
): Map<number, Window> {
  return sideWindowsOf(speakerInfos({ ...input, transitions }), side, common);
}

// ── Analyses ──────────────────────────────────────────────────────────────────

const rmsOf = (v: readonly number[]) => (v.length ? Math.sqrt(v.reduce((s, x) => s + x * x, 0) / v.length) : 0);
const meanOf = (v: readonly number[]) => (v.length ? v.reduce((s, x) => s + x, 0) / v.length : 0);

export interface StereoAnalysis {
  ok: true;
  band: Window;
  target: number[];
  correctionLeft: number[];
  correctionRight: number[];
  differential: number[];
  metrics: Obj;
}

/** Left and right against one target anchored to their average over the band both can use. */
export function analyzeStereo(
  freq: readonly number[],
  left: readonly number[],
  right: readonly number[],
  band: Window,
  curve: readonly number[],
): StereoAnalysis {
  const average = left.map((l, i) => 20 * Math.log10((10 ** (l / 20) + 10 ** (right[i] / 20)) / 2));
  const target = anchorTarget(curve, average, freq, band.minHz, band.maxHz);
  const clampC = (v: number) => Math.min(6, Math.max(-12, v));
  const cl = freq.map((f, i) => (inside(f, band) ? clampC(target[i] - left[i]) : 0));
  const cr = freq.map((f, i) => (inside(f, band) ? clampC(target[i] - right[i]) : 0));
  const differential = cl.map((c, i) => Math.min(3, Math.max(-3, (c - cr[i]) / 2)));
  let opposition: Obj | null = null;
  let spread = 0;
  freq.forEach((f, i) => {
    if (inside(f, band) && cl[i] * cr[i] < 0 && Math.abs(cl[i] - cr[i]) > spread) {
      spread = Math.abs(cl[i] - cr[i]);
      opposition = { hz: f, leftDb: cl[i], rightDb: cr[i], spreadDb: spread };
    }
  });
  const idx = freq.map((f, i) => (inside(f, band) ? i : -1)).filter((i) => i >= 0);
  return {
    ok: true,
    band,
    target,
    correctionLeft: cl,
    correctionRight: cr,
    differential,
    metrics: {
      leftCorrectionRmsDb: rmsOf(idx.map((i) => cl[i])),
      rightCorrectionRmsDb: rmsOf(idx.map((i) => cr[i])),
      stereoMismatchRmsDb: rmsOf(idx.map((i) => left[i] - right[i])),
      strongestOpposition: opposition,
      method: 'shared-target-measured-usable-band',
      maximumBoostDb: 6,
      maximumCutDb: 12,
    },
  };
}

export type TotalAnalysis =
  | { ok: false; reason: string }
  | {
      ok: true;
      band: Window;
      anchorBand: Window;
      smoothed: number[];
      target: number[];
      residual: number[];
      metrics: Obj;
    };

function residualMetrics(freq: readonly number[], residual: readonly number[], band: Window): Obj {
  const idx = freq.map((f, i) => (inside(f, band) ? i : -1)).filter((i) => i >= 0);
  const neg = idx.map((i) => residual[i]).filter((v) => v < 0);
  const pos = idx.map((i) => residual[i]).filter((v) => v > 0);
  let worst = 0;
  let worstHz: number | null = null;
  for (const i of idx)
    if (residual[i] < worst) {
      worst = residual[i];
      worstHz = freq[i];
    }
  return { excessRmsDb: rmsOf(neg), deficitRmsDb: rmsOf(pos), worstExcessDb: -worst, worstExcessHz: worstHz };
}

/** The take of both sides together against the target, octave-smoothed, anchored over 300 … 3000 Hz. */
export function analyzeTotal(
  total: Obj,
  totalMagnitude: readonly number[],
  freq: readonly number[],
  curve: readonly number[],
  band: Window | null,
): TotalAnalysis {
  const tf = nums(total.freq);
  const finiteF = tf.filter((f, i) => f > 0 && Number.isFinite(totalMagnitude[i]));
  let b: Window | null = null;
  if (band && finiteF.length)
    b = { minHz: Math.max(band.minHz, Math.min(...finiteF)), maxHz: Math.min(band.maxHz, Math.max(...finiteF)) };
  else if (!band) b = measuredUsableBand({ freq: tf, magnitude: totalMagnitude }, { minHz: 20, maxHz: 20000 });
  if (!wide(b)) return { ok: false, reason: 'no-usable-band' };
  const smoothed = octaveSmooth(interpolateLog(tf, totalMagnitude, freq), freq, 1);
  let anchorBand = { minHz: Math.max(300, b.minHz), maxHz: Math.min(3000, b.maxHz) };
  if (!(anchorBand.maxHz >= 2 * anchorBand.minHz)) anchorBand = b;
  const target = anchorTarget(curve, smoothed, freq, anchorBand.minHz, anchorBand.maxHz);
  const residual = freq.map((f, i) => (inside(f, b) ? target[i] - smoothed[i] : 0));
  return { ok: true, band: b, anchorBand, smoothed, target, residual, metrics: residualMetrics(freq, residual, b) };
}

export interface WayCorrection {
  way: string;
  channelIndexes: number[];
  window: Window;
  deficitDb: number;
  levelCutDb: number;
  residualEq: number[];
  meanResidualDb: number;
}

/**
 * Lowers the target towards the weakest way (by at most 3 dB) and gives
 * each way a level cut (its 75th-percentile residual) and a cut-only
 * residual EQ not deeper than 6 dB.
 */
export function pinToWeakestWay(
  freq: readonly number[],
  residual: readonly number[],
  ways: ReadonlyArray<{ way: string; channelIndexes: number[]; window: Window }>,
): { shiftDb: number; weakestWay: string | null; deficits: Obj; residual: number[]; corrections: WayCorrection[] } {
  const inWay = (w: Window) => freq.map((f, i) => (inside(f, w) ? i : -1)).filter((i) => i >= 0);
  const deficits: Record<string, number> = {};
  let weakest: string | null = null;
  let largest = 0;
  for (const w of ways) {
    const d = percentile(
      inWay(w.window).map((i) => residual[i]),
      0.25,
    );
    deficits[w.way] = d;
    if (d > largest) {
      largest = d;
      weakest = w.way;
    }
  }
  const shift = Math.min(3, largest);
  const pinned = residual.map((r) => r - shift);
  const corrections = ways.map((w) => {
    const idx = inWay(w.window);
    const levelCutDb = wayLevelCut(idx.map((i) => pinned[i]));
    const residualEq = freq.map((f, i) => {
      if (!inside(f, w.window)) return 0;
      const v = pinned[i] - levelCutDb;
      return v < 0 ? Math.max(-6, v) : 0;
    });
    return {
      ...w,
      deficitDb: deficits[w.way],
      levelCutDb,
      residualEq,
      meanResidualDb: meanOf(idx.map((i) => pinned[i])),
    };
  });
  return { shiftDb: shift, weakestWay: weakest, deficits, residual: pinned, corrections };
}

// ── The match ─────────────────────────────────────────────────────────────────

export interface LrMatchInput {
  leftRecord: Obj | null;
  rightRecord: Obj | null;
  totalRecord?: Obj | null;
  speakers: readonly TimingSpeaker[];
  targetCurveId?: string;
  targetCurvePoints?: ReadonlyArray<{ freq: number; db: number }>;
  targetCurveName?: string;
  micCalibration?: MicCalibration | null;
  targetToleranceDb?: number;
  lrMatchReserveBands?: number;
  allowDeclaredUnprotected?: boolean;
  transitions?: readonly TimingTransition[];
  guidance?: unknown;
  plansByChannel?: Readonly<Record<number, ProtectionProfile>>;
  currentLevelByChannel?: Readonly<Record<number, number>>;
  levelBaselineByChannel?: Readonly<Record<number, number>>;
  previousByChannel?: Readonly<Record<number, readonly EqBand[]>>;
  now?: () => number;
}

const REASON_KEYS: Record<string, string> = {
  'missing-stereo-system-record': 'rtaSuite.guided.stereoReason.missing-stereo-system-record',
  'no-measured-usable-band': 'rtaSuite.guided.stereoReason.no-measured-usable-band',
  'no-common-usable-band': 'rtaSuite.guided.stereoReason.no-common-usable-band',
  'unknown-target-curve': 'rtaSuite.guided.stereoReason.unknown-target-curve',
};

function noBand(reason: string): Error {
  const key = REASON_KEYS[reason];
  const text = makeError(key ?? 'rtaSuite.guided.stereoReason.unknown', { reason }).message;
  return makeError('rtaSuite.errors.pipeline.lrAnalysisFailed', { reason: text }, { code: 'LR_MATCH_NO_BAND', reason });
}

/** A record's level offset and its source, when it carries one. */
function levelOffset(r: Obj): { source: string; offsetDb: number } | null {
  const ref = r.levelReference as Obj | undefined;
  return ref && typeof ref.source === 'string' && finite(ref.offsetDb)
    ? { source: ref.source, offsetDb: ref.offsetDb }
    : null;
}

/**
 * Left and right brought to a shared target: each mirrored pair meets in
 * the middle of its two sides inside its own band, a take of both sides
 * together shapes the whole system (the weakest way pins the target, each
 * way gets a level cut and a cut-only residual EQ, subwoofers included),
 * and every channel's remaining change is solved into a level step and a
 * few EQ bands.
 */
export function solveLrMatch(input: LrMatchInput): Obj {
  const L = input.leftRecord;
  const R = input.rightRecord;
  if (!L || !R || !nums(L.freq).length || !nums(R.freq).length) throw noBand('missing-stereo-system-record');
  const cal = input.micCalibration ?? null;
  const calibrated = (r: Obj) => {
    const f = nums(r.freq);
    const m = nums(r.magnitude);
    if (!cal) return m;
    const c = interpolateCalibration(cal, f);
    return m.map((v, i) => v + c[i]);
  };
  let lCal = calibrated(L);
  let rCal = calibrated(R);
  const lo = levelOffset(L);
  const ro = levelOffset(R);
  const comparable = lo && ro && lo.source === ro.source;
  if (comparable) {
    lCal = lCal.map((v) => v + lo.offsetDb);
    rCal = rCal.map((v) => v + ro.offsetDb);
  }
  const audible = { minHz: 20, maxHz: 20000 };
  const bl = measuredUsableBand({ freq: L.freq, magnitude: lCal }, audible);
  const br = measuredUsableBand({ freq: R.freq, magnitude: rCal }, audible);
  if (!bl || !br) throw noBand('no-measured-usable-band');
  const common = { minHz: Math.max(bl.minHz, br.minHz), maxHz: Math.min(bl.maxHz, br.maxHz) };
  if (!wide(common)) throw noBand('no-common-usable-band');
  const curveDef = resolveTargetCurve({
    targetCurveId: input.targetCurveId,
    targetCurvePoints: input.targetCurvePoints,
    targetCurveName: input.targetCurveName,
  });
  if (!curveDef) throw noBand('unknown-target-curve');
  const freq = nums(L.freq);
  const lMag = lCal;
  const rMag = interpolateLog(nums(R.freq), rCal, freq);
  const curve = interpolateTarget(curveDef, freq);
  const stereo = analyzeStereo(freq, lMag, rMag, common, curve);

  const infos = speakerInfos(input);
  const sides = { left: sideWindowsOf(infos, 'left', common), right: sideWindowsOf(infos, 'right', common) };
  const zoneKey = (s: SpeakerInfo) => {
    const t = splitSpeakerType(s.type);
    return `${t.position === 'RL' || t.position === 'RR' ? 'rear' : 'front'}:${t.base}`;
  };
  interface Pair {
    key: string;
    left: SpeakerInfo;
    right: SpeakerInfo;
    window: Window | null;
    leakage: Window | null;
  }
  const pairs: Pair[] = [];
  for (const l of infos.filter((s) => s.side === 'left')) {
    const mirror = splitSpeakerType(l.type);
    const r = infos.find((o) => {
      const t = splitSpeakerType(o.type);
      return o.side === 'right' && t.base === mirror.base && t.position === mirrorPosition(mirror.position);
    });
    if (!r) continue;
    const lw = sides.left.get(l.ch);
    const rw = sides.right.get(r.ch);
    const window = lw && rw ? intersect(lw, rw) : null;
    const le = l.eq ? intersect(l.eq, common) : null;
    const re = r.eq ? intersect(r.eq, common) : null;
    pairs.push({ key: zoneKey(l), left: l, right: r, window, leakage: le && re ? intersect(le, re) : null });
  }
  const pairOf = (ch: number) => pairs.find((p) => p.left.ch === ch || p.right.ch === ch) ?? null;

  // The take of both sides together.
  let total: TotalAnalysis | null = null;
  let pin: ReturnType<typeof pinToWeakestWay> | null = null;
  const T = input.totalRecord ?? null;
  if (T && nums(T.freq).length) {
    const bandT = infos
      .map((s) => widenedPassband(s.flank, s.eq, null))
      .reduce<Window | null>((a, w) => union(a, w), null);
    let tMag = calibrated(T);
    const to = levelOffset(T);
    if (comparable && to && to.source === lo.source) tMag = tMag.map((v) => v + to.offsetDb);
    total = analyzeTotal(T, tMag, freq, curve, bandT);
    if (total.ok) {
      const tb = total.band;
      const ways = [
        ...pairs.flatMap((p) => {
          if (!p.window) return [];
          const w = widenedPassband(p.left.flank ?? p.right.flank, p.leakage ?? p.window, tb);
          return w ? [{ way: p.key, channelIndexes: [p.left.ch, p.right.ch], window: w }] : [];
        }),
        ...infos
          .filter((s) => isSubType(s.type))
          .flatMap((s) => {
            const w = widenedPassband(s.flank, s.eq, tb);
            return w ? [{ way: `sub:${s.ch}`, channelIndexes: [s.ch], window: w }] : [];
          }),
      ];
      pin = pinToWeakestWay(freq, total.residual, ways);
    }
  }
  const totalOk = !!total && total.ok;
  const wayOf = (ch: number) => pin?.corrections.find((w) => w.channelIndexes.includes(ch)) ?? null;

  const F = octaveSmooth(lMag, freq, 1);
  const H = octaveSmooth(rMag, freq, 1);
  const midpoint = F.map((f, i) => (totalOk ? (f + H[i]) / 2 : Math.min(stereo.target[i], (f + H[i]) / 2)));
  const reserve = Math.max(0, Math.floor(input.lrMatchReserveBands ?? 3));
  const tolerance = input.targetToleranceDb ?? 1;
  const channels: Record<string, Obj> = {};
  const skipped: Obj[] = [];
  const windows: Obj[] = [];
  const cutOnlyLeakageWindows: Obj[] = [];

  interface Plan {
    info: SpeakerInfo;
    record: Obj;
    correctionWindow: Window;
    boostWindow: Window | null;
    correction: number[];
    requestedDb: number;
    levelStep: number;
    levelCut: number;
    paired: number | null;
    way: WayCorrection | null;
    suffix: string;
  }
  const plans: Plan[] = [];
  const onGrid = (r: Obj, mag: readonly number[]) => ({
    ...r,
    freq,
    magnitude: interpolateLog(nums(r.freq), mag, freq),
  });
  for (const s of infos) {
    if (s.side === 'rear') {
      skipped.push({ channelIndex: s.ch, reason: 'rear-fill' });
      continue;
    }
    if (s.side === 'shared') {
      const way = wayOf(s.ch);
      if (!isSubType(s.type) || !way || !T || !totalOk) {
        skipped.push({
          channelIndex: s.ch,
          reason: isSubType(s.type) && totalOk ? 'no-total-window' : 'shared-sub-or-center',
        });
        continue;
      }
      plans.push({
        info: s,
        record: { ...onGrid(T, nums(T.magnitude)), id: `${String(T.id ?? 'all')}-ch${s.ch}`, channelIndex: s.ch },
        correctionWindow: way.window,
        boostWindow: null,
        correction: way.residualEq,
        requestedDb: way.meanResidualDb,
        levelStep: way.levelCutDb,
        levelCut: way.levelCutDb,
        paired: null,
        way,
        suffix: 'total match',
      });
      windows.push({ channelIndex: s.ch, wayWindow: way.window });
      continue;
    }
    const pair = pairOf(s.ch);
    if (!pair?.window) {
      skipped.push({ channelIndex: s.ch, reason: 'no-mirrored-exclusive-band' });
      continue;
    }
    const pw = pair.window;
    const Lk = pair.leakage ?? pw;
    const way = wayOf(s.ch);
    const c = way?.levelCutDb ?? 0;
    const resEq = way?.residualEq ?? freq.map(() => 0);
    const correctionWindow = way ? union(Lk, way.window)! : Lk;
    const own = s.side === 'left' ? F : H;
    const sel = freq.map((f, i) => (inside(f, pw) ? i : -1)).filter((i) => i >= 0);
    const step = meanOf(sel.map((i) => midpoint[i] - own[i]));
    plans.push({
      info: s,
      record: {
        ...(s.side === 'left' ? L : onGrid(R, nums(R.magnitude))),
        id: `${String((s.side === 'left' ? L : R).id ?? s.side)}-ch${s.ch}`,
        channelIndex: s.ch,
      },
      correctionWindow,
      boostWindow: boostWindowOf(s.flank),
      correction: [],
      requestedDb: step,
      levelStep: step + c,
      levelCut: c,
      paired: (pair.left.ch === s.ch ? pair.right : pair.left).ch,
      way,
      suffix: 'L/R match',
    });
    const plan = plans[plans.length - 1];
    // The correction is set once the level step is known (below).
    (plan as Plan & { pairWindow: Window; leakage: Window; own: number[]; resEq: number[] }).pairWindow = pw;
    Object.assign(plan, { leakage: Lk, own, resEq });
    windows.push({ channelIndex: s.ch, pairWindow: pw, leakageWindow: Lk, correctionWindow });
    if (!totalOk) cutOnlyLeakageWindows.push({ channelIndex: s.ch, window: Lk });
  }
  if (!plans.length) throw makeError('rtaSuite.errors.pipeline.lrNoBand', {}, { code: 'LR_MATCH_NO_BAND' });

  for (const p of plans) {
    const ch = p.info.ch;
    const current = input.currentLevelByChannel?.[ch] ?? null;
    const baseline = input.levelBaselineByChannel?.[ch] ?? current ?? 0;
    const previous = input.previousByChannel?.[ch] ?? [];
    const envelope = levelEnvelope(current ?? 0, baseline, combinedCapDb(p.info.type), previous);
    const adjust = levelAdjustment(p.levelStep, envelope.maxRiseDb, current);
    const extra = p as Plan & { pairWindow?: Window; leakage?: Window; own?: number[]; resEq?: number[] };
    if (extra.pairWindow) {
      const pw = extra.pairWindow;
      const Lk = extra.leakage!;
      const s = adjust.db - p.levelCut;
      const edges = [pw.minHz, pw.maxHz].filter((e) => e > Lk.minHz && e < Lk.maxHz);
      p.correction = freq.map((f, i) => {
        const delta = midpoint[i] - extra.own![i] - s;
        if (inside(f, pw)) {
          const taper = edges.length ? Math.min(...edges.map((e) => taperRamp(Math.abs(Math.log2(f / e))))) : 1;
          return delta * taper + extra.resEq![i];
        }
        let v = extra.resEq![i];
        if (!totalOk && inside(f, Lk)) {
          const d = f < pw.minHz ? Math.log2(pw.minHz / f) : Math.log2(f / pw.maxHz);
          v += Math.min(0, delta) * taperRamp(d);
        }
        return v;
      });
    }
    // The plan: given, else a ready one over the correction window; widened to the way, clipped to the correction window.
    let profile: ProtectionProfile = input.plansByChannel?.[ch] ?? {
      ready: true,
      trustedCorrectionWindowHz: p.correctionWindow,
    };
    if (extra.pairWindow && p.way) {
      const w = p.way.window;
      const grow = (x: unknown) => (isWindow(x) ? union(x, w) : x);
      const field = isWindow(profile.equalizationWindowHz) ? 'equalizationWindowHz' : 'trustedCorrectionWindowHz';
      profile = {
        ...profile,
        [field]: grow(profile[field]),
        measurementWindowHz: grow(profile.measurementWindowHz) as Window | null,
      };
    }
    profile = clipEqWindow(profile, p.correctionWindow);
    const solved = solveChannelEq(p.record, profile, {
      channelIndex: ch,
      speakerType: p.info.type,
      label: `${p.info.label} ${p.suffix}`,
      targetCurveId: curveDef.id,
      micCalibration: cal,
      targetToleranceDb: tolerance,
      numBands: reserve,
      correctionWindowHz: p.correctionWindow,
      boostWindowHz: p.boostWindow,
      targetCorrectionDb: p.correction,
      fitSmoothingBandsPerOctave: 1,
      minimumBandGainDb: 0.5,
      existingFilters: previous as readonly HardwareBand[],
      levelChangeBeforeDb: envelope.levelChangeBeforeDb,
      allowDeclaredUnprotected: input.allowDeclaredUnprotected ?? true,
    });
    channels[`out-${ch + 1}`] = {
      ...solved,
      label: `${p.info.label} ${p.suffix}`,
      recordId: p.record.id,
      levelAdjustmentDb: adjust.db,
      levelCompensationDb: 0,
      ...(Math.abs(adjust.db) >= 0.25 && current !== null
        ? {
            outputLevelTargetDb: Math.min(
              MAX_OUTPUT_LEVEL_DB,
              Math.max(MIN_OUTPUT_LEVEL_DB, half(current + adjust.db)),
            ),
          }
        : {}),
      outputLevelBaselineDb: baseline,
      diagnostics: {
        ...(solved.diagnostics as Obj),
        lrLevelAdjustment: {
          requestedDb: p.requestedDb,
          appliedDb: adjust.db,
          pairedChannelIndex: p.paired,
          totalLevelCutDb: p.levelCut,
          envelope: { ...envelope, clamped: adjust.clamped },
        },
      },
    };
  }
  const micFp = calibrationFingerprint(cal);
  return {
    solutionId: `lr-match-${(input.now ?? Date.now)()}`,
    scope: 'lr-match',
    channels,
    diagnostics: {
      basis: 'matchLr',
      targetToleranceDb: tolerance,
      micCalibration: micFp ? { ...micFp, points: cal!.frequencies.length, applied: true } : null,
      targetAnchor: { mode: 'pooled-stereo-target' },
      analysis: {
        ok: true,
        band: common,
        metrics: stereo.metrics,
        targetCurveId: curveDef.id,
        comparableLevelReference: comparable
          ? { source: lo.source, leftOffsetDb: lo.offsetDb, rightOffsetDb: ro.offsetDb }
          : null,
      },
      reserveBands: reserve,
      levelAlignment: { mode: 'shared-target-per-way', stepDb: 0.5, maximumAdjustmentDb: 6 },
      matchGoal: {
        mode: totalOk ? 'stereo-midpoint-plus-total-shape' : 'target-capped-stereo-midpoint',
        targetCurveId: curveDef.id,
        smoothingBandsPerOctave: 1,
      },
      total: !total
        ? null
        : !total.ok
          ? total
          : {
              ok: true,
              band: total.band,
              anchorBand: total.anchorBand,
              metrics: pin ? residualMetrics(freq, pin.residual, total.band) : total.metrics,
              metricsBeforePin: total.metrics,
              pinToWeakestWay: pin
                ? {
                    shiftDb: pin.shiftDb,
                    weakestWay: pin.weakestWay,
                    deficits: pin.deficits,
                    maxShiftDb: 3,
                    percentile: 0.25,
                  }
                : null,
              ways: (pin?.corrections ?? []).map((w) => ({
                way: w.way,
                channelIndexes: w.channelIndexes,
                window: w.window,
                deficitDb: w.deficitDb,
                levelCutDb: w.levelCutDb,
                meanResidualDb: w.meanResidualDb,
              })),
            },
      skipped,
      windows,
      cutOnlyLeakageWindows,
    },
  };
}

const isSubType = (type: string) => /^sub/i.test(splitSpeakerType(type).base);

/** The flank narrowed by a third of an octave at each end it has; unchanged when that leaves nothing. */
function boostWindowOf(flank: Flank): Window | null {
  if (!flank) return null;
  const lo = flank.minHz !== undefined ? flank.minHz * 2 ** (1 / 3) : 20;
  const hi = flank.maxHz !== undefined ? flank.maxHz / 2 ** (1 / 3) : 20000;
  if (hi > lo) return { minHz: lo, maxHz: hi };
  return { minHz: flank.minHz ?? 20, maxHz: flank.maxHz ?? 20000 };
}
