/**
 * Left/right match: a whole-system take of each side (and optionally of both
 * together) gives a shared target; each speaker of a mirrored pair is moved
 * towards the midpoint of the two sides inside its own band, a subwoofer
 * towards the target of the total take, and the residual becomes a level
 * step and a few EQ bands per channel.
 */
import { sectionsResponse } from '@/dsp/response';
import { bandBiquad, isBandActive } from '@/dsp/response';
import type { EqBand } from '@/dsp/types';
import { makeError } from '@/i18n/errors';
import { generateLogGrid, interpolateLog, octaveSmooth } from '@/measurement/analysis';
import { mirrorPosition, speakerClass, splitSpeakerType } from './crossoverPlanner';
import { estimateQ } from './eqSimulator';
import { transitionsOf, type TimingSpeaker, type TimingTransition, labelOf, typeOf } from './impulseTiming';
import { speakerSide } from './polarityPlan';
import { MAX_OUTPUT_LEVEL_DB, MIN_OUTPUT_LEVEL_DB, roundHalfAway } from './writePort';

type Obj = Record<string, unknown>;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const nums = (v: unknown): number[] => (Array.isArray(v) ? v.map(Number) : []);
const half = (v: number) => roundHalfAway(v * 2) / 2;

export interface Window {
  minHz: number;
  maxHz: number;
}
const wide = (w: Window | null | undefined): w is Window => !!w && w.maxHz > 1.2 * w.minHz;
const intersect = (a: Window, b: Window): Window | null => {
  const w = { minHz: Math.max(a.minHz, b.minHz), maxHz: Math.min(a.maxHz, b.maxHz) };
  return wide(w) ? w : null;
};
const union = (a: Window | null, b: Window | null): Window | null =>
  a && b ? { minHz: Math.min(a.minHz, b.minHz), maxHz: Math.max(a.maxHz, b.maxHz) } : (a ?? b);
const inside = (f: number, w: Window | null) => !!w && f >= w.minHz && f <= w.maxHz;

// ── Usable band ───────────────────────────────────────────────────────────────

/**
 * The band in which a measured curve is usable: 12 dB below the loudest
 * half-octave median, with dips shorter than a third of an octave bridged
 * and a recovery of 6 dB over a third of an octave clearing an edge.
 */
export function measuredUsableBand(record: Obj, window: Window | null): Window | null {
  const freq = nums(record.freq);
  const mag = nums(record.magnitude);
  if (freq.length < 8 || freq.length !== mag.length) return null;
  const f: number[] = [];
  const m: number[] = [];
  for (let i = 0; i < freq.length; i++) {
    if (!(freq[i] > 0) || !Number.isFinite(mag[i])) continue;
    if (window && (freq[i] < window.minHz || freq[i] > window.maxHz)) continue;
    if (f.length && freq[i] <= f[f.length - 1]) continue;
    f.push(freq[i]);
    m.push(mag[i]);
  }
  if (f.length < 8) return null;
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
  const threshold = reference - 12;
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
      } else if (marked !== null && s[i] >= threshold + 6) {
        let j = i;
        while (j !== end && s[j + step] >= threshold + 6) j += step;
        if (Math.abs(Math.log2(f[j] / f[i])) >= 1 / 3) marked = null;
        i = j;
      }
    }
    return f[marked ?? end];
  };
  const low = Math.max(f[0], edge(-1) / 2 ** (1 / 6));
  const high = Math.min(f[f.length - 1], edge(1) * 2 ** (1 / 6));
  return high > low ? { minHz: low, maxHz: high } : null;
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

// ── The match ─────────────────────────────────────────────────────────────────

export interface LrMatchInput {
  leftRecord: Obj | null;
  rightRecord: Obj | null;
  totalRecord?: Obj | null;
  speakers: readonly TimingSpeaker[];
  targetCurveId?: string;
  targetCurvePoints?: ReadonlyArray<{ freq: number; db: number }>;
  targetToleranceDb?: number;
  lrMatchReserveBands?: number;
  transitions?: readonly TimingTransition[];
  plansByChannel?: Readonly<Record<number, { equalizationWindowHz?: Window; trustedCorrectionWindowHz?: Window }>>;
  currentLevelByChannel?: Readonly<Record<number, number>>;
  levelBaselineByChannel?: Readonly<Record<number, number>>;
  previousByChannel?: Readonly<Record<number, readonly EqBand[]>>;
  now?: () => number;
}

const REASON_KEYS: Record<string, string> = {
  'missing-stereo-system-record': 'missingRecord',
  'no-measured-usable-band': 'noUsableBand',
  'no-common-usable-band': 'noCommonBand',
  'unknown-target-curve': 'unknownTarget',
};

function noBand(reason: string): Error {
  const key = REASON_KEYS[reason];
  const text = makeError(`rtaSuite.errors.lrMatch.reason.${key ?? 'unknown'}`, { reason }).message;
  return makeError('rtaSuite.errors.lrMatch.analysisFailed', { reason: text }, { code: 'LR_MATCH_NO_BAND', reason });
}

/** Speaker class caps of the combined level and EQ rise (dB). */
const CLASS_CAP: Readonly<Record<string, number>> = { sub: 6, woofer: 6, midrange: 4.5, tweeter: 3 };

/** A speaker's crossover flank from the transitions: its high-pass and its low-pass frequency. */
function flankOf(ch: number, transitions: readonly TimingTransition[]): Partial<Window> | null {
  let minHz: number | undefined;
  let maxHz: number | undefined;
  for (const t of transitionsOf(transitions)) {
    const f = Number(t.raw.fc ?? t.raw.preferredHz);
    if (!(f > 0)) continue;
    if (t.high === ch) minHz = Number(t.raw.hpFreq) || f;
    if (t.low === ch) maxHz = Math.min(maxHz ?? Infinity, Number(t.raw.lpFreq) || f);
  }
  return minHz === undefined && maxHz === undefined ? null : { minHz, maxHz };
}

/** Greedy peaking bands towards a correction curve (dB) inside a window; boosts only inside the boost window. */
function fitBands(
  freq: number[],
  correction: number[],
  window: Window,
  boost: Window | null,
  maxBands: number,
  tolerance: number,
): EqBand[] {
  const residual = correction.map((c, i) => (inside(freq[i], window) ? c : 0));
  const bands: EqBand[] = [];
  for (let n = 0; n < maxBands; n++) {
    let k = -1;
    for (let i = 0; i < freq.length; i++) {
      if (!inside(freq[i], window)) continue;
      if (residual[i] > 0 && !inside(freq[i], boost)) continue;
      if (k < 0 || Math.abs(residual[i]) > Math.abs(residual[k])) k = i;
    }
    if (k < 0 || Math.abs(residual[k]) < Math.max(0.5, tolerance)) break;
    const gain = Math.max(-12, Math.min(6, residual[k]));
    const band: EqBand = {
      freq: Math.round(freq[k]),
      gain: Math.round(gain * 10) / 10,
      q: Math.round(estimateQ(freq, residual, k) * 10) / 10,
      mode: 'Parametric',
    };
    if (Math.abs(band.gain) < 0.5) break;
    bands.push(band);
    const s = [bandBiquad(band)];
    for (let i = 0; i < freq.length; i++) {
      const h = sectionsResponse(s, freq[i]);
      residual[i] -= 20 * Math.log10(Math.hypot(h.re, h.im));
    }
  }
  return bands.sort((a, b) => a.freq - b.freq);
}

export function solveLrMatch(input: LrMatchInput): Obj {
  const L = input.leftRecord;
  const R = input.rightRecord;
  if (!L || !R || !nums(L.freq).length || !nums(R.freq).length) throw noBand('missing-stereo-system-record');
  const audible = { minHz: 20, maxHz: 20000 };
  const bl = measuredUsableBand(L, audible);
  const br = measuredUsableBand(R, audible);
  if (!bl || !br) throw noBand('no-measured-usable-band');
  const common = { minHz: Math.max(bl.minHz, br.minHz), maxHz: Math.min(bl.maxHz, br.maxHz) };
  if (!wide(common)) throw noBand('no-common-usable-band');
  const points = input.targetCurvePoints ?? [];
  if (points.length < 2) throw noBand('unknown-target-curve');
  const freq = nums(L.freq);
  const lMag = nums(L.magnitude);
  const rMag = interpolateLog(nums(R.freq), nums(R.magnitude), freq);
  const average = lMag.map((l, i) => 20 * Math.log10((10 ** (l / 20) + 10 ** (rMag[i] / 20)) / 2));
  const rawTarget = interpolateLog(
    points.map((p) => p.freq),
    points.map((p) => p.db),
    freq,
  );
  const inBand = freq.map((f) => inside(f, common));
  const mean = (v: number[]) => {
    const sel = v.filter((_, i) => inBand[i]);
    return sel.reduce((a, b) => a + b, 0) / Math.max(1, sel.length);
  };
  const target = rawTarget.map((t) => t + mean(average) - mean(rawTarget));
  const F = octaveSmooth(lMag, freq, 1);
  const H = octaveSmooth(rMag, freq, 1);
  const midpoint = F.map((f, i) => Math.min(target[i], (f + H[i]) / 2));
  const transitions = input.transitions ?? [];
  const reserve = Math.max(0, Math.floor(input.lrMatchReserveBands ?? 3));
  const tolerance = input.targetToleranceDb ?? 1;
  const channels: Record<string, Obj> = {};
  const skipped: Obj[] = [];
  const windows: Obj[] = [];
  for (const sp of input.speakers) {
    const ch = sp.channelIndex;
    if (!Number.isInteger(ch)) continue;
    const type = typeOf(input.speakers, ch as number);
    const side = speakerSide(type);
    if (side === 'rear') {
      skipped.push({ channelIndex: ch, reason: 'rear-fill' });
      continue;
    }
    if (side === 'shared') {
      skipped.push({ channelIndex: ch, reason: 'shared-sub-or-center' });
      continue;
    }
    // The pair window: where this speaker and its mirror both play, inside the common band.
    const mine = splitSpeakerType(type);
    const mirror = input.speakers.find((o) => {
      const t = splitSpeakerType(typeOf(input.speakers, o.channelIndex as number));
      return t.base === mine.base && t.position === mirrorPosition(mine.position);
    });
    const own = sideWindows(side, input, transitions, common).get(ch as number) ?? null;
    const other = mirror
      ? (sideWindows(
          speakerSide(typeOf(input.speakers, mirror.channelIndex as number)),
          input,
          transitions,
          common,
        ).get(mirror.channelIndex as number) ?? null)
      : null;
    const pair = own && other ? intersect(own, other) : null;
    if (!pair) {
      skipped.push({ channelIndex: ch, reason: 'no-mirrored-exclusive-band' });
      continue;
    }
    windows.push({ channelIndex: ch, pairWindow: pair });
    const ownCurve = side === 'left' ? F : H;
    const sel = freq.map((f, i) => (inside(f, pair) ? i : -1)).filter((i) => i >= 0);
    const step = sel.reduce((s, i) => s + (midpoint[i] - ownCurve[i]), 0) / Math.max(1, sel.length);
    const current = input.currentLevelByChannel?.[ch as number] ?? null;
    const baseline = input.levelBaselineByChannel?.[ch as number] ?? current ?? 0;
    const envelope = levelEnvelope(
      current ?? 0,
      baseline,
      CLASS_CAP[speakerClass(type)] ?? 6,
      input.previousByChannel?.[ch as number] ?? [],
    );
    const adjust = levelAdjustment(step, envelope.maxRiseDb, current);
    const correction = freq.map((f, i) => (inside(f, pair) ? midpoint[i] - ownCurve[i] - adjust.db : 0));
    const flank = flankOf(ch as number, transitions);
    const boost =
      flank && finite(flank.minHz) && finite(flank.maxHz)
        ? { minHz: flank.minHz * 2 ** (1 / 3), maxHz: flank.maxHz / 2 ** (1 / 3) }
        : null;
    const bands = fitBands(freq, correction, pair, wide(boost) ? boost : null, reserve, tolerance);
    const label = labelOf(input.speakers, ch as number);
    channels[`out-${(ch as number) + 1}`] = {
      channelIndex: ch,
      label: `${label} L/R match`,
      recordId: `${String((side === 'left' ? L : R).id ?? side)}-ch${ch as number}`,
      filterSet: { filters: bands.map((b) => ({ ...b, enabled: true })) },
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
        lrLevelAdjustment: {
          requestedDb: step,
          appliedDb: adjust.db,
          pairedChannelIndex: mirror?.channelIndex ?? null,
          totalLevelCutDb: 0,
          envelope: { ...envelope, clamped: adjust.clamped },
        },
      },
    };
  }
  if (!Object.keys(channels).length) {
    throw makeError('rtaSuite.errors.lrMatch.noBand', {}, { code: 'LR_MATCH_NO_BAND' });
  }
  return {
    solutionId: `lr-match-${(input.now ?? Date.now)()}`,
    scope: 'lr-match',
    channels,
    diagnostics: {
      basis: 'matchLr',
      targetToleranceDb: tolerance,
      targetAnchor: { mode: 'pooled-stereo-target' },
      analysis: { ok: true, band: common, targetCurveId: input.targetCurveId ?? null },
      reserveBands: reserve,
      levelAlignment: { mode: 'shared-target-per-way', stepDb: 0.5, maximumAdjustmentDb: 6 },
      matchGoal: {
        mode: 'target-capped-stereo-midpoint',
        targetCurveId: input.targetCurveId ?? null,
        smoothingBandsPerOctave: 1,
      },
      total: null,
      skipped,
      windows,
    },
  };
}

/**
 * The windows of the speakers on one side, sorted by centre; where two
 * overlap they are split at the geometric mean of the lower speaker's
 * low-pass and the upper speaker's high-pass (held inside the overlap), or
 * at the overlap's centre when either is missing.
 */
export function sideWindows(
  side: string,
  input: LrMatchInput,
  transitions: readonly TimingTransition[],
  common: Window,
): Map<number, Window> {
  const entries = input.speakers
    .filter(
      (sp) =>
        Number.isInteger(sp.channelIndex) && speakerSide(typeOf(input.speakers, sp.channelIndex as number)) === side,
    )
    .flatMap((sp) => {
      const w = sideWindow(sp.channelIndex as number, input, transitions, common);
      return w ? [{ ch: sp.channelIndex as number, w: { ...w } }] : [];
    })
    .sort((a, b) => Math.sqrt(a.w.minHz * a.w.maxHz) - Math.sqrt(b.w.minHz * b.w.maxHz));
  for (let i = 0; i + 1 < entries.length; i++) {
    const lower = entries[i];
    const upper = entries[i + 1];
    if (lower.w.maxHz <= upper.w.minHz) continue;
    const lo = upper.w.minHz;
    const hi = lower.w.maxHz;
    const a = flankOf(lower.ch, transitions)?.maxHz;
    const b = flankOf(upper.ch, transitions)?.minHz;
    const split =
      a !== undefined && b !== undefined ? Math.min(hi, Math.max(lo, Math.sqrt(a * b))) : Math.sqrt(lo * hi);
    lower.w.maxHz = split;
    upper.w.minHz = split;
  }
  return new Map(entries.filter((e) => wide(e.w)).map((e) => [e.ch, e.w]));
}

/** A speaker's window on its side: its EQ window joined with its passband widened by 1.35, cut to the common band. */
function sideWindow(
  ch: number,
  input: LrMatchInput,
  transitions: readonly TimingTransition[],
  common: Window,
): Window | null {
  const plan = input.plansByChannel?.[ch];
  const eq = plan?.equalizationWindowHz ?? plan?.trustedCorrectionWindowHz ?? null;
  const flank = flankOf(ch, transitions);
  const lo = flank?.minHz !== undefined ? flank.minHz / 1.35 : (eq?.minHz ?? common.minHz);
  const hi = flank?.maxHz !== undefined ? flank.maxHz * 1.35 : (eq?.maxHz ?? common.maxHz);
  const passband = hi > lo ? { minHz: lo, maxHz: hi } : null;
  const w = union(wide(eq) ? eq : null, passband);
  return w ? intersect(w, common) : null;
}
