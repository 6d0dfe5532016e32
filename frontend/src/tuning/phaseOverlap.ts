/**
 * Complex summation of measured responses and the alignment of a subwoofer
 * with the speaker it crosses into: the sub's delay, polarity and maybe one
 * all-pass section that make both sum best over their measured overlap,
 * with coherence and common-clock checks. Failures are data with a reason.
 */
import { allpassBiquad, biquadResponse } from '@/dsp';
import { generateLogGrid, interpolateLog, unwrapPhase } from '@/measurement';
import { DELAY_STEP_MS } from './transitionAlignment';

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const clamp01 = (v: number) => Math.min(1, Math.max(0, v));
const MAX_DELAY_MS = 13.5;

export interface Member {
  id: string;
  channelIndex: number | null;
  label: string;
  hasPhase: boolean;
  magnitudeDb: number[];
  phaseRad: number[];
  peakLevelDb: number;
}

export interface OverlapMemberSetting {
  delayMs?: number;
  gainDb?: number;
  invert?: boolean;
}

export type Settings = Record<string, OverlapMemberSetting | undefined>;

/** Log-spaced grid (48 points per octave from 20 Hz to 20 kHz by default). */
export const logGrid = ({ fMin = 20, fMax = 20000, perOctave = 48 } = {}): number[] =>
  generateLogGrid(fMin, fMax, Math.max(2, Math.round(Math.log2(fMax / fMin) * perOctave) + 1));

/** A measured curve on a grid: magnitude interpolated, phase unwrapped first. */
export function toMember(
  curve: {
    id: string;
    channelIndex?: number;
    name?: string;
    speakerLabel?: string;
    freq: readonly number[];
    magnitude: readonly number[];
    phase?: readonly number[] | null;
    peakLevelDb?: number;
  },
  grid: readonly number[],
): Member {
  const has = Array.isArray(curve.phase) && curve.phase.length === curve.freq.length && curve.freq.length > 0;
  const mag = curve.freq.length ? interpolateLog(curve.freq, curve.magnitude, grid) : grid.map(() => 0);
  return {
    id: curve.id,
    channelIndex: finite(curve.channelIndex) ? curve.channelIndex : null,
    label: curve.name ?? curve.speakerLabel ?? curve.id,
    hasPhase: has,
    magnitudeDb: mag,
    phaseRad: has ? interpolateLog(curve.freq, unwrapPhase(curve.phase as number[]), grid) : grid.map(() => 0),
    peakLevelDb: finite(curve.peakLevelDb) ? curve.peakLevelDb : 0,
  };
}

interface Phasors {
  re: Float64Array;
  im: Float64Array;
  amps: Float64Array;
}

function phasors(members: readonly Member[], settings: Settings, grid: readonly number[], absolute: boolean): Phasors {
  const n = grid.length;
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  const amps = new Float64Array(n);
  for (const m of members) {
    if (!m.hasPhase) continue;
    const s = settings[m.id] ?? {};
    const gain = (s.gainDb ?? 0) + (absolute ? m.peakLevelDb : 0);
    for (let i = 0; i < n; i++) {
      const a = 10 ** ((m.magnitudeDb[i] + gain) / 20);
      const p = m.phaseRad[i] - (2 * Math.PI * grid[i] * (s.delayMs ?? 0)) / 1000 + (s.invert ? Math.PI : 0);
      re[i] += a * Math.cos(p);
      im[i] += a * Math.sin(p);
      amps[i] += a;
    }
  }
  return { re, im, amps };
}

/** The complex sum of the members with their settings. */
export function complexSumMembers(
  members: readonly Member[],
  settings: Settings,
  { grid, useAbsoluteLevels = true }: { grid: readonly number[]; useAbsoluteLevels?: boolean },
) {
  const p = phasors(members, settings, grid, useAbsoluteLevels);
  return {
    freq: [...grid],
    magnitudeDb: grid.map((_, i) => 20 * Math.log10(Math.max(1e-10, Math.hypot(p.re[i], p.im[i])))),
    phaseRad: grid.map((_, i) => Math.atan2(p.im[i], p.re[i])),
    memberCount: members.filter((m) => m.hasPhase).length,
  };
}

/** Phase of a minus b with their settings, wrapped to [−180, 180). */
export function phaseDifferenceDeg(a: Member, b: Member, settings: Settings, grid: readonly number[]): number[] {
  const ph = (m: Member, i: number) => {
    const s = settings[m.id] ?? {};
    return m.phaseRad[i] - (2 * Math.PI * grid[i] * (s.delayMs ?? 0)) / 1000 + (s.invert ? Math.PI : 0);
  };
  return grid.map((_, i) => {
    const d = ((ph(a, i) - ph(b, i)) * 180) / Math.PI;
    return ((((d + 180) % 360) + 360) % 360) - 180;
  });
}

/** How far the sum falls below the coherent ceiling inside [fLow, fHigh]. */
export function membersDeficit(
  members: readonly Member[],
  settings: Settings,
  {
    grid,
    fLow = 100,
    fHigh = 5000,
    useAbsoluteLevels = true,
  }: { grid: readonly number[]; fLow?: number; fHigh?: number; useAbsoluteLevels?: boolean },
) {
  const p = phasors(members, settings, grid, useAbsoluteLevels);
  let total = 0;
  let count = 0;
  let worst = 0;
  let worstHz: number | null = null;
  grid.forEach((f, i) => {
    if (f < fLow || f > fHigh || !(p.amps[i] > 0)) return;
    const d = 20 * Math.log10(Math.max(1e-10, Math.hypot(p.re[i], p.im[i]))) - 20 * Math.log10(p.amps[i]);
    total += d;
    count++;
    if (worstHz === null || d < worst) {
      worst = d;
      worstHz = f;
    }
  });
  return count
    ? { meanDeficitDb: total / count, worstDeficitDb: worst, worstHz }
    : { meanDeficitDb: 0, worstDeficitDb: 0, worstHz: null };
}

export interface ScanTrial {
  delayMs: number;
  invert: boolean;
  meanDeficitDb: number;
  worstDeficitDb: number;
  score: number;
}

/**
 * Every delay step (both polarities) of one member, scored by mean + 0.25 ×
 * worst deficit. The other members' sum and the adjusted member's phasors
 * are computed once; each step only turns the adjusted member's phasors by
 * one delay step (re-anchored every 64 steps so rounding does not drift).
 */
export function scanDelay(
  members: readonly Member[],
  o: {
    adjustId: string;
    baseSettings?: Settings;
    grid: readonly number[];
    fLow?: number;
    fHigh?: number;
    rangeMs?: number;
    minDelayMs?: number;
    maxDelayMs?: number;
    tryInvert?: boolean;
    useAbsoluteLevels?: boolean;
  },
): { best: ScanTrial | null; curve: ScanTrial[] } {
  const range = o.rangeMs ?? 2;
  const lo = Math.ceil((o.minDelayMs ?? 0) / DELAY_STEP_MS - 1e-9);
  const hi = Math.floor((o.maxDelayMs ?? range) / DELAY_STEP_MS + 1e-9);
  const fLow = o.fLow ?? 100;
  const fHigh = o.fHigh ?? 5000;
  const absolute = o.useAbsoluteLevels ?? true;
  const base = o.baseSettings ?? {};
  const band: number[] = [];
  o.grid.forEach((f, i) => {
    if (f >= fLow && f <= fHigh) band.push(i);
  });
  const n = band.length;
  const fixedRe = new Float64Array(n);
  const fixedIm = new Float64Array(n);
  const amps = new Float64Array(n);
  const adjRe = new Float64Array(n);
  const adjIm = new Float64Array(n);
  const freq = new Float64Array(n);
  let adjusted: Member | null = null;
  for (const m of members) {
    if (!m.hasPhase) continue;
    const isAdj = m.id === o.adjustId;
    if (isAdj) adjusted = m;
    const s = base[m.id] ?? {};
    const gain = (s.gainDb ?? 0) + (absolute ? m.peakLevelDb : 0);
    band.forEach((i, j) => {
      const a = 10 ** ((m.magnitudeDb[i] + gain) / 20);
      freq[j] = o.grid[i];
      amps[j] += a;
      if (isAdj) {
        adjRe[j] += a * Math.cos(m.phaseRad[i]);
        adjIm[j] += a * Math.sin(m.phaseRad[i]);
      } else {
        const p = m.phaseRad[i] - (2 * Math.PI * o.grid[i] * (s.delayMs ?? 0)) / 1000 + (s.invert ? Math.PI : 0);
        fixedRe[j] += a * Math.cos(p);
        fixedIm[j] += a * Math.sin(p);
      }
    });
  }
  const curve: ScanTrial[] = [];
  let best: ScanTrial | null = null;
  const pols = o.tryInvert === false ? [false] : [false, true];
  const cr = new Float64Array(n);
  const ci = new Float64Array(n);
  const sr = new Float64Array(n);
  const si = new Float64Array(n);
  const anchor = (k: number) => {
    for (let j = 0; j < n; j++) {
      const p = (-2 * Math.PI * freq[j] * k * DELAY_STEP_MS) / 1000;
      cr[j] = Math.cos(p);
      ci[j] = Math.sin(p);
    }
  };
  for (let j = 0; j < n; j++) {
    const p = (-2 * Math.PI * freq[j] * DELAY_STEP_MS) / 1000;
    sr[j] = Math.cos(p);
    si[j] = Math.sin(p);
  }
  for (let k = lo; k <= hi; k++) {
    if ((k - lo) % 64 === 0) anchor(k);
    for (const invert of pols) {
      let total = 0;
      let worst = 0;
      let count = 0;
      let first = true;
      const sign = invert ? -1 : 1;
      for (let j = 0; j < n; j++) {
        if (!(amps[j] > 0)) continue;
        const re = fixedRe[j] + (adjusted ? sign * (adjRe[j] * cr[j] - adjIm[j] * ci[j]) : 0);
        const im = fixedIm[j] + (adjusted ? sign * (adjRe[j] * ci[j] + adjIm[j] * cr[j]) : 0);
        const d = 20 * Math.log10(Math.max(1e-10, Math.hypot(re, im))) - 20 * Math.log10(amps[j]);
        total += d;
        count++;
        if (first || d < worst) {
          worst = d;
          first = false;
        }
      }
      const mean = count ? total / count : 0;
      const t = {
        delayMs: k * DELAY_STEP_MS,
        invert,
        meanDeficitDb: mean,
        worstDeficitDb: count ? worst : 0,
        score: mean + 0.25 * (count ? worst : 0),
      };
      curve.push(t);
      if (!best || t.score > best.score) best = t;
    }
    for (let j = 0; j < n; j++) {
      const r = cr[j] * sr[j] - ci[j] * si[j];
      ci[j] = cr[j] * si[j] + ci[j] * sr[j];
      cr[j] = r;
    }
  }
  return { best, curve };
}

/** Where both members are within D dB of their own maximum, for growing D. */
export function overlapBand(
  a: Member,
  b: Member,
  {
    grid,
    dropSteps = [10, 15, 20, 25],
    minRatio = 1.05,
    minPoints = 0,
  }: { grid: readonly number[]; dropSteps?: number[]; minRatio?: number; minPoints?: number },
) {
  const span = (m: Member, D: number) => {
    const max = Math.max(...m.magnitudeDb);
    let first = -1;
    let last = -1;
    m.magnitudeDb.forEach((v, i) => {
      if (v >= max - D) {
        if (first < 0) first = i;
        last = i;
      }
    });
    return first < 0 ? null : [grid[first], grid[last]];
  };
  for (const D of dropSteps) {
    const sa = span(a, D);
    const sb = span(b, D);
    if (!sa || !sb) continue;
    const fLow = Math.max(sa[0], sb[0]);
    const fHigh = Math.min(sa[1], sb[1]);
    const points = grid.filter((f) => f >= fLow && f <= fHigh).length;
    if (fHigh > fLow * minRatio && (minPoints <= 0 || points >= minPoints))
      return { fLow, fHigh, derived: true, dropDb: D };
  }
  return { fLow: 100, fHigh: 5000, derived: false, dropDb: null };
}

// ── Sub/woofer alignment ─────────────────────────────────────────────────────

export interface OverlapCapture {
  channelIndex: number;
  speakerType: string;
  sampleRate: number;
  frequencies: number[];
  magnitude: number[];
  phase: number[];
  timingReference?: { kind?: string; generation?: unknown; contextId?: unknown } | null;
  coherence?: number | number[] | null;
}

export interface AllpassCandidateInput {
  channelIndex: number;
  frequencyHz: number;
  q?: number;
}

export interface SubAlignmentInput {
  sub: OverlapCapture;
  woofer: OverlapCapture;
  overlapHz?: [number, number] | null;
  maximumSubFrequencyHz?: number;
  minimumMeanCoherence?: number;
  minimumP10Coherence?: number;
  maxAbsDelayMs?: number;
  delayRangeMs?: [number, number] | null;
  tryPolarity?: boolean;
  preferredDelayMs?: number | null;
  allpassCandidates?: AllpassCandidateInput[] | null;
}

const fail = (reason: string, detail: Record<string, unknown> = {}) => ({
  ok: false as const,
  reason,
  alignmentBasis: 'phase-overlap' as const,
  distanceDerived: false as const,
  ...detail,
});

function captureProblem(c: unknown, isSub: boolean): string | null {
  if (!isObj(c)) return 'capture';
  if (!Number.isInteger(c.channelIndex) || (c.channelIndex as number) < 0) return 'channelIndex';
  const t = typeof c.speakerType === 'string' ? c.speakerType.toLowerCase() : '';
  if (!t || t.includes('sub') !== isSub) return 'speakerType';
  if (!finite(c.sampleRate) || !(c.sampleRate > 0)) return 'sampleRate';
  for (const k of ['frequencies', 'magnitude', 'phase'])
    if (!Array.isArray(c[k]) || (c[k] as unknown[]).length < 8 || !(c[k] as unknown[]).every(finite)) return k;
  const f = c.frequencies as number[];
  if ((c.magnitude as number[]).length !== f.length || (c.phase as number[]).length !== f.length) return 'array-length';
  if (f.some((x) => x <= 0)) return 'frequencies';
  if (f.some((x, i) => i > 0 && x <= f[i - 1])) return 'frequency-order';
  const coh = c.coherence;
  if (coh !== undefined && coh !== null) {
    const inRange = (v: unknown) => finite(v) && v >= 0 && v <= 1;
    if (Array.isArray(coh) ? coh.length !== f.length || !coh.every(inRange) : !inRange(coh)) return 'coherence';
  }
  return null;
}

const UNUSABLE_KINDS = ['', 'none', 'unreferenced', 'unknown', 'synthetic-unreferenced'];

/** The sub's delay, polarity and maybe an all-pass that sum best with the woofer over their overlap. */
export function alignSubToWooferOverlap(input: SubAlignmentInput | null | undefined) {
  if (!isObj(input)) return fail('invalid-input');
  const { sub, woofer } = input;
  for (const [c, isSub, reason] of [
    [sub, true, 'invalid-sub-capture'],
    [woofer, false, 'invalid-woofer-capture'],
  ] as const) {
    const field = captureProblem(c, isSub);
    if (field) return fail(reason, { field });
  }
  if (sub.channelIndex === woofer.channelIndex) return fail('invalid-speaker-pair', { field: 'channelIndex' });
  for (const [c, name] of [
    [sub, 'sub'],
    [woofer, 'woofer'],
  ] as const) {
    const r = c.timingReference;
    if (!isObj(r)) return fail('timing-reference-missing', { capture: name });
    const kind = typeof r.kind === 'string' ? r.kind.toLowerCase() : '';
    const empty = (v: unknown) => v === undefined || v === null || v === '';
    if (UNUSABLE_KINDS.includes(kind) || empty(r.generation) || empty(r.contextId))
      return fail('timing-reference-unusable', { capture: name });
  }
  const rs = sub.timingReference as Record<string, unknown>;
  const rw = woofer.timingReference as Record<string, unknown>;
  if (
    String(rs.kind).toLowerCase() !== String(rw.kind).toLowerCase() ||
    rs.generation !== rw.generation ||
    rs.contextId !== rw.contextId
  )
    return fail('timing-reference-mismatch');
  if (sub.sampleRate !== woofer.sampleRate)
    return fail('sample-context-mismatch', { subSampleRate: sub.sampleRate, wooferSampleRate: woofer.sampleRate });
  const hasCoh = (c: OverlapCapture) => c.coherence !== undefined && c.coherence !== null;
  if (hasCoh(sub) !== hasCoh(woofer)) return fail('coherence-context-mismatch');
  const aps = input.allpassCandidates ?? [];
  if (!Array.isArray(aps)) return fail('invalid-allpass-candidate', { field: 'allpassCandidates' });
  for (const a of aps) {
    if (!isObj(a)) return fail('invalid-allpass-candidate', { field: 'allpassCandidates' });
    if (a.channelIndex !== sub.channelIndex && a.channelIndex !== woofer.channelIndex)
      return fail('invalid-allpass-candidate', { field: 'allpass.channelIndex' });
    if (!finite(a.frequencyHz) || !(a.frequencyHz > 0))
      return fail('invalid-allpass-candidate', { field: 'allpass.frequencyHz' });
    if (a.q !== undefined && !(finite(a.q) && a.q > 0))
      return fail('invalid-allpass-candidate', { field: 'allpass.q' });
  }
  // Overlap.
  const explicit = input.overlapHz;
  if (
    explicit &&
    !(
      Array.isArray(explicit) &&
      finite(explicit[0]) &&
      finite(explicit[1]) &&
      explicit[0] > 0 &&
      explicit[0] < explicit[1]
    )
  )
    return fail('overlap-unavailable');
  const maxSub =
    finite(input.maximumSubFrequencyHz) && input.maximumSubFrequencyHz > 0 ? input.maximumSubFrequencyHz : 250;
  const a = Math.max(sub.frequencies[0], woofer.frequencies[0], explicit ? explicit[0] : 0);
  const r = Math.min(
    sub.frequencies.at(-1) as number,
    woofer.frequencies.at(-1) as number,
    explicit ? explicit[1] : Infinity,
    maxSub,
  );
  if (!(r > 1.1 * a)) return fail('overlap-unavailable');
  const grid = logGrid({ fMin: a, fMax: r, perOctave: 48 });
  const subId = `sub:${sub.channelIndex}`;
  const wooferId = `woofer:${woofer.channelIndex}`;
  const members = [
    toMember(
      { id: subId, channelIndex: sub.channelIndex, freq: sub.frequencies, magnitude: sub.magnitude, phase: sub.phase },
      grid,
    ),
    toMember(
      {
        id: wooferId,
        channelIndex: woofer.channelIndex,
        freq: woofer.frequencies,
        magnitude: woofer.magnitude,
        phase: woofer.phase,
      },
      grid,
    ),
  ];
  const ob = overlapBand(members[0], members[1], { grid, minRatio: 1.1, minPoints: 8 });
  const lo = Math.max(a, ob.fLow);
  const hi = Math.min(r, ob.fHigh);
  const bandPoints = grid.filter((f) => f >= lo && f <= hi).length;
  if (!ob.derived || !(hi > 1.1 * lo) || bandPoints < 8) return fail('overlap-unavailable');
  const overlapHz: [number, number] = [lo, hi];
  // Coherence.
  let coherence = { provided: false, mean: null as number | null, p10: null as number | null };
  if (hasCoh(sub)) {
    const at = (c: OverlapCapture, f: number) =>
      Array.isArray(c.coherence) ? interpolateLog(c.frequencies, c.coherence, [f])[0] : (c.coherence as number);
    const v = grid.filter((f) => f >= lo && f <= hi).map((f) => Math.min(at(sub, f), at(woofer, f)));
    const sorted = [...v].sort((x, y) => x - y);
    const mean = v.reduce((s, x) => s + x, 0) / v.length;
    const p10 = sorted[Math.floor(0.1 * (sorted.length - 1))];
    coherence = { provided: true, mean, p10 };
    if (mean < (input.minimumMeanCoherence ?? 0.7) || p10 < (input.minimumP10Coherence ?? 0.4))
      return fail('coherence-too-low', { overlapHz, coherence });
  }
  // Delay range.
  const M = finite(input.maxAbsDelayMs) && input.maxAbsDelayMs > 0 ? input.maxAbsDelayMs : MAX_DELAY_MS;
  const dr = input.delayRangeMs;
  if (dr !== undefined && dr !== null && !(Array.isArray(dr) && finite(dr[0]) && finite(dr[1]) && dr[1] > dr[0]))
    return fail('invalid-input', { field: 'delayRangeMs' });
  const range: [number, number] = [Math.max(-M, dr ? dr[0] : -M), Math.min(M, dr ? dr[1] : M)];
  if (!(range[1] > range[0])) return fail('invalid-input', { field: 'delayRangeMs' });
  // Candidates: none, then each all-pass within half an octave of the band… an octave each way.
  const evaluate = (ap: AllpassCandidateInput | null) => {
    const ms = members.map((m) => {
      if (!ap || m.channelIndex !== ap.channelIndex) return m;
      const s = allpassBiquad(ap.frequencyHz, ap.q ?? 0.7);
      return {
        ...m,
        phaseRad: m.phaseRad.map((p, i) => {
          const h = biquadResponse(s, grid[i]);
          return p + Math.atan2(h.im, h.re);
        }),
      };
    });
    const scan = scanDelay(ms, {
      adjustId: subId,
      grid,
      fLow: lo,
      fHigh: hi,
      minDelayMs: range[0],
      maxDelayMs: range[1],
      tryInvert: input.tryPolarity !== false,
      useAbsoluteLevels: false,
    });
    let choice = scan.best as ScanTrial;
    if (finite(input.preferredDelayMs)) {
      const first = scan.curve
        .filter((t) => t.invert === choice.invert && t.delayMs <= 0.25 && t.score >= choice.score - 1.2)
        .reduce<ScanTrial | null>(
          (b, t) => (!b || t.score > b.score || (t.score === b.score && t.delayMs > b.delayMs) ? t : b),
          null,
        );
      if (first) {
        const pref = input.preferredDelayMs as number;
        choice = scan.curve
          .filter((t) => t.invert === first.invert && t.score >= first.score - 0.4)
          .reduce((b, t) => (Math.abs(t.delayMs - pref) < Math.abs(b.delayMs - pref) ? t : b), first);
      }
    }
    const bestOf = (inv: boolean) =>
      scan.curve
        .filter((t) => t.invert === inv)
        .reduce<ScanTrial | null>((b, t) => (!b || t.score > b.score ? t : b), null);
    const n = bestOf(false);
    const i = bestOf(true);
    const margin = n && i ? Math.abs(i.score - n.score) : 0;
    let low = false;
    if (choice.invert && margin < 0.4 && n) {
      choice = n;
      low = true;
    }
    const settings = { [subId]: { delayMs: choice.delayMs, invert: choice.invert } };
    const def = membersDeficit(ms, settings, { grid, fLow: lo, fHigh: hi, useAbsoluteLevels: false });
    const diffs = phaseDifferenceDeg(ms[0], ms[1], settings, grid)
      .filter((_, k) => grid[k] >= lo && grid[k] <= hi)
      .map(Math.abs);
    const sorted = [...diffs].sort((x, y) => x - y);
    const meanAbs = diffs.length ? diffs.reduce((s, x) => s + x, 0) / diffs.length : 180;
    const nullDepth = Math.max(0, -def.worstDeficitDb);
    const value =
      Math.round(
        1000 *
          (0.45 * clamp01(1 + def.meanDeficitDb / 6) +
            0.35 * clamp01(1 - nullDepth / 12) +
            0.2 * clamp01(1 - meanAbs / 90)),
      ) / 10;
    return {
      delayMs: choice.delayMs,
      polarityInverted: choice.invert,
      allpass: ap,
      score: {
        value,
        summedMagnitude: { meanDeficitDb: def.meanDeficitDb, worstDeficitDb: def.worstDeficitDb },
        nullDepthDb: nullDepth,
        phaseAgreement: {
          meanAbsDeg: meanAbs,
          p90AbsDeg: sorted.length ? sorted[Math.floor(0.9 * (sorted.length - 1))] : 180,
        },
        polarityMarginDb: margin,
        polarityLowConfidence: low,
      },
      diagnostics: { evaluatedDelays: scan.curve.length },
    };
  };
  const plain = evaluate(null);
  const candidates = [plain, ...aps.filter((x) => x.frequencyHz >= lo / 2 && x.frequencyHz <= 2 * hi).map(evaluate)];
  const sorted = [...candidates].sort((x, y) => y.score.value - x.score.value);
  let chosen = sorted[0];
  if (
    chosen.allpass &&
    (chosen.score.value - plain.score.value < 1 ||
      chosen.score.summedMagnitude.meanDeficitDb - plain.score.summedMagnitude.meanDeficitDb < 0.1)
  )
    chosen = plain;
  const x = 1000 / sub.sampleRate;
  const atLimit =
    (range[0] <= -M + x && chosen.delayMs <= range[0] + 1.5 * x) ||
    (range[1] >= M - x && chosen.delayMs >= range[1] - 1.5 * x);
  if (atLimit)
    return fail('delay-search-at-limit', {
      overlapHz,
      attemptedDelayMs: chosen.delayMs,
      maxAbsDelayMs: M,
      delayRangeMs: range,
      score: chosen.score,
    });
  const unaligned = membersDeficit(members, {}, { grid, fLow: lo, fHigh: hi, useAbsoluteLevels: false });
  return {
    ok: true as const,
    alignmentBasis: 'phase-overlap' as const,
    distanceDerived: false as const,
    subChannelIndex: sub.channelIndex,
    wooferChannelIndex: woofer.channelIndex,
    overlapHz,
    delayRangeMs: range,
    delayMs: chosen.delayMs,
    polarityInverted: chosen.polarityInverted,
    allpass: chosen.allpass,
    score: {
      ...chosen.score,
      summedMagnitudeImprovementDb: chosen.score.summedMagnitude.meanDeficitDb - unaligned.meanDeficitDb,
      coherence,
      evaluatedPointCount: bandPoints,
      evaluatedCandidateCount: candidates.length,
    },
    candidates: [chosen, ...sorted.filter((c) => c !== chosen)].slice(0, 5),
  };
}
