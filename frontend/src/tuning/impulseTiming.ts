/**
 * Impulse-primary timing: delays from the direct arrivals of the measured
 * impulse responses, the relative polarity of every front crossover handoff
 * from complex sums (kept consistent across mirrored left/right pairs), a
 * bounded refinement of one delay per handoff, estimates for channels
 * without a usable direct peak, and the subwoofer's phase-overlap alignment
 * against a reference woofer. Every step returns data; only a required
 * channel that cannot be addressed throws.
 */
import { crossoverSections, sectionsResponse } from '@/dsp';
import type { CrossoverFilter } from '@/dsp';
import { internalError } from '@/i18n/errors';
import { generateLogGrid, type GuidanceEntry, interpolateLog, plannedFilterShape, unwrapPhase } from '@/measurement';
import { impulseWithoutCapturedChain } from './capturedChain';
import { mirrorPosition, speakerClass, splitSpeakerType } from './crossoverPlanner';
import { analyzeImpulseTiming, peakOffset } from './directImpulseTiming';
import { alignSubToWooferOverlap, type OverlapCapture } from './phaseOverlap';
import { CONFIDENCE_MARGIN_DB, deviceSamples, type MeasuredResponse, summationDeficit } from './timing';
import { DELAY_SAMPLE_RATE, delayValue, MAX_DELAY_SAMPLES, roundHalfAway } from './writePort';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const isInt = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const r3 = (v: number) => Math.round(v * 1000) / 1000;

export const IMPULSE_TIMING = Object.freeze({
  maxDelaySamples: MAX_DELAY_SAMPLES,
  maxDelayMs: (MAX_DELAY_SAMPLES * 1000) / DELAY_SAMPLE_RATE,
  marginDb: CONFIDENCE_MARGIN_DB,
  frontBoundMs: 1.5,
  slowBoundMs: 3,
  penaltyPerMs: 1,
  slowPenaltyPerMs: 0.25,
  minNetGainDb: 0.5,
  estimateHalfWidthMs: 3,
  subLimitMs: 13.5,
  subEdgeMs: 0.03,
  subWiderGain: 3,
});

const SAMPLE_MS = 1000 / DELAY_SAMPLE_RATE;

export interface TimingSpeaker {
  channelIndex?: number;
  speakerType?: string;
  label?: string;
}

export interface TimingChannel {
  channelIndex: number;
  label: string;
  speakerType: string;
  delaySamples: number;
  delayMs: number;
  polarityInverted: boolean;
  inverted: boolean;
  xoverBypass: false;
  eqsBypass: false;
  hpf: CrossoverFilter;
  lpf: CrossoverFilter;
  eqBands: Array<{ freq: number; gain: number; q: number; mode: string }>;
  arrivalMs: number | null;
  directPeakReliable: boolean;
  capturedDelayMs?: number;
  capturedPolarityInverted?: boolean;
  delayEstimated?: boolean;
  delayEstimateConfidence?: 'high' | 'low';
}

export interface TimingSolution {
  ok: boolean;
  reason?: string;
  solutionId: string;
  strategy: 'impulse-primary';
  alignmentBasis: 'frequency-domain';
  distanceDerived: false;
  channels: TimingChannel[];
  transitions: SolvedTransition[];
  diagnostics: Obj;
  [key: string]: unknown;
}

/** A front crossover handoff of a timing solution with the filters planned on its two sides. */
export interface SolvedTransition {
  transitionId: string;
  lowChannelIndex: number;
  highChannelIndex: number;
  lpf: CrossoverFilter;
  hpf: CrossoverFilter;
  /** The handoff and the band around it the pair was judged in (half an octave either side), when both were captured. */
  handoffHz?: number;
  overlapHz?: [number, number];
}

/** A crossover transition between a low and a high channel, as the planners and solvers hand it on. */
export interface TimingTransition {
  transitionId?: string;
  lowChannelIndex?: number;
  highChannelIndex?: number;
  lowChannel?: number;
  highChannel?: number;
  fc?: number;
  preferredHz?: number;
  lpFreq?: number;
  hpFreq?: number;
  slope?: number;
  filterType?: string;
  [key: string]: unknown;
}

export interface Transition {
  id: string;
  low: number;
  high: number;
  raw: TimingTransition;
}

export function transitionsOf(list: readonly TimingTransition[] | undefined): Transition[] {
  return (list ?? []).flatMap((t) => {
    const low = isInt(t.lowChannelIndex) ? t.lowChannelIndex : t.lowChannel;
    const high = isInt(t.highChannelIndex) ? t.highChannelIndex : t.highChannel;
    if (!isInt(low) || !isInt(high)) return [];
    return [{ id: typeof t.transitionId === 'string' ? t.transitionId : `${low}:${high}`, low, high, raw: t }];
  });
}

/**
 * Guidance of one transition: from a list (or `{transitions}`) by id, else by
 * its channel pair; from the crossover plan's map by the transition's id, else
 * by its "<low>:<high>" key.
 */
function guidanceFor(guidance: unknown, t: Transition): Obj {
  if (isObj(guidance) && !Array.isArray(guidance.transitions)) {
    const hit = guidance[t.id] ?? guidance[`${t.low}:${t.high}`];
    return isObj(hit) ? hit : {};
  }
  const list = Array.isArray(guidance)
    ? guidance
    : isObj(guidance) && Array.isArray(guidance.transitions)
      ? guidance.transitions
      : [];
  const hit = (list as unknown[]).find(
    (g) =>
      isObj(g) &&
      (g.transitionId === t.id ||
        ((g.lowChannelIndex ?? g.lowChannel) === t.low && (g.highChannelIndex ?? g.highChannel) === t.high)),
  );
  return isObj(hit) ? hit : {};
}

// ── Speakers and records ──────────────────────────────────────────────────────

export const typeOf = (speakers: readonly TimingSpeaker[], ch: number, record?: Obj): string =>
  speakers.find((s) => s.channelIndex === ch)?.speakerType ??
  (typeof record?.speakerType === 'string' ? record.speakerType : '');

export const labelOf = (speakers: readonly TimingSpeaker[], ch: number): string =>
  speakers.find((s) => s.channelIndex === ch)?.label || `OUT ${ch + 1}`;

export const isSub = (type: string) => speakerClass(type) === 'sub';
const isWooferLike = (type: string) => speakerClass(type) === 'woofer' || speakerClass(type) === 'fullrange';
const isUpper = (type: string) => ['tweeter', 'midrange', 'coaxial', 'component'].includes(speakerClass(type));
const isSlowLowWay = (type: string) => speakerClass(type) === 'woofer' || /midbass/i.test(type);

function recordFor(records: readonly Obj[], ch: number): Obj | undefined {
  return records.find((r) => r.channelIndex === ch);
}

/** The delay (ms) and polarity of the output while the record was captured. */
export function capturedProcessing(record: Obj | undefined): { delayMs: number; inverted: boolean } {
  const s = isObj(record?.channelState) ? record.channelState : {};
  const delayMs = s.delayBypass === true || !finite(s.delaySamples) ? 0 : (s.delaySamples * 1000) / DELAY_SAMPLE_RATE;
  return { delayMs, inverted: s.phaseDeg === 180 };
}

export interface DirectImpulse {
  hasImpulse: boolean;
  reliable: boolean;
  arrivalMs: number | null;
  polarityInverted: boolean | null;
}

/**
 * The direct arrival of a record's impulse as the direct-impulse analysis
 * reads it (onset, first strong lobe in the speaker's window), referenced
 * to its loopback when it has one; captures without a reference count from
 * their first sample. Reliable when the direct peak stands clear of the
 * noise.
 */
export function directImpulse(record: Obj | undefined, speakerType?: string): DirectImpulse {
  const ir = Array.isArray(record?.impulse) ? (record.impulse as number[]) : [];
  if (ir.length <= 1) return { hasImpulse: false, reliable: false, arrivalMs: null, polarityInverted: null };
  const fs = finite(record?.sampleRate) && record.sampleRate > 0 ? record.sampleRate : 48000;
  const type = speakerType ?? (typeof record?.speakerType === 'string' ? record.speakerType : '');
  const a = analyzeImpulseTiming({ ...record, sampleRate: fs }, { speakerType: type, allowUnreferenced: true });
  if (!a) return { hasImpulse: true, reliable: false, arrivalMs: null, polarityInverted: null };
  const reliable = record?.directPeakReliable !== false && a.directPeakReliable;
  // Between samples: the peaks' parabolic vertices (the loopback's as well when it is the reference).
  const loop = Array.isArray(record?.loopbackImpulse) ? (record.loopbackImpulse as number[]) : [];
  const refined =
    a.arrivalSamples +
    peakOffset(ir, a.peakSample) -
    (a.referencePeakSample !== null ? peakOffset(loop, a.referencePeakSample) : 0);
  return { hasImpulse: true, reliable, arrivalMs: (refined * 1000) / fs, polarityInverted: a.polarityInverted };
}

/**
 * A record's direct sound with its captured processing taken off (null
 * without an arrival): the output delay, and the crossover and EQ that were
 * active. A low-pass moves a capture's direct peak later by about its group
 * delay (about 1.6 ms for a fourth-order one at 230 Hz), and a steep
 * high-pass turns its first lobe over, so captures taken through different
 * filters only compare once the chain is off.
 */
export function acousticArrival(
  record: Obj | undefined,
  speakerType?: string,
): { arrivalMs: number; polarityInverted: boolean | null; reliable: boolean } | null {
  if (!record) return null;
  const type = speakerType ?? (typeof record.speakerType === 'string' ? record.speakerType : '');
  // How clear the direct sound stands is the capture's own; where it lies, the driver's.
  const raw = directImpulse(record, type);
  const d = directImpulse({ ...record, impulse: impulseWithoutCapturedChain(record) }, type);
  if (!finite(raw.arrivalMs) || !finite(d.arrivalMs)) return null;
  return {
    arrivalMs: d.arrivalMs - capturedProcessing(record).delayMs,
    polarityInverted: d.polarityInverted,
    reliable: raw.reliable,
  };
}

/**
 * The arrival difference low − high of two records' direct sounds with
 * their captured processing taken off (null when either has no arrival):
 * where the acoustic arrivals say the pair lines up.
 */
export function acousticArrivalPriorMs(low: Obj | undefined, high: Obj | undefined): number | null {
  const l = acousticArrival(low);
  const h = acousticArrival(high);
  return l && h ? l.arrivalMs - h.arrivalMs : null;
}

// ── Delays from arrivals ──────────────────────────────────────────────────────

export interface ArrivalChannel {
  channelIndex: number;
  speakerType: string;
  delaySamples: number;
  delayMs: number;
  polarityInverted: boolean;
  arrivalMs: number;
  directPeakReliable: true;
  capturedDelayMs: number;
  capturedPolarityInverted: boolean;
}

/** A problem of the arrival timing; a delay beyond the line names its channel and what it would need. */
export interface ArrivalIssue {
  code: string;
  key: string;
  values?: Record<string, string | number>;
  channelIndex?: number;
  requiredMs?: number;
  maxMs?: number;
}

export function impulseArrivalDelays(
  records: readonly Obj[],
  speakers: readonly TimingSpeaker[],
): {
  ok: boolean;
  strategy: 'impulse-primary';
  channels: ArrivalChannel[];
  issues: ArrivalIssue[];
} {
  const found: ArrivalChannel[] = [];
  for (const r of records) {
    if (!isInt(r.channelIndex)) continue;
    const type = typeOf(speakers, r.channelIndex, r);
    const d = acousticArrival(r, type);
    if (!d?.reliable) continue;
    const cap = capturedProcessing(r);
    found.push({
      channelIndex: r.channelIndex,
      speakerType: type,
      delaySamples: 0,
      delayMs: 0,
      polarityInverted: (d.polarityInverted ?? cap.inverted) !== cap.inverted,
      arrivalMs: d.arrivalMs,
      directPeakReliable: true,
      capturedDelayMs: cap.delayMs,
      capturedPolarityInverted: cap.inverted,
    });
  }
  const issues: ArrivalIssue[] = records.some((r) => Array.isArray(r.impulse) && r.impulse.length > 1)
    ? []
    : [{ code: 'missing-measurements', key: 'rtaSuite.errors.pipeline.impulseNeedsSweep' }];
  const latest = (list: ArrivalChannel[]) => (list.length ? Math.max(...list.map((c) => c.arrivalMs)) : null);
  const reference =
    latest(found.filter((c) => isWooferLike(c.speakerType))) ??
    latest(found.filter((c) => !isSub(c.speakerType))) ??
    latest(found);
  for (const c of found) {
    let effective = Number.isFinite(c.arrivalMs) ? c.arrivalMs : (reference as number);
    if (isUpper(c.speakerType)) {
      const position = splitSpeakerType(c.speakerType).position;
      const partners = found.filter(
        (o) => isWooferLike(o.speakerType) && splitSpeakerType(o.speakerType).position === position,
      );
      const woofer = partners.length ? Math.min(...partners.map((o) => o.arrivalMs)) : (reference as number);
      effective = Math.min(effective, woofer);
    }
    const needed = Math.max(0, (reference as number) - effective);
    const v = delayValue(needed);
    c.delaySamples = v.delaySamples;
    c.delayMs = v.delayMs;
    // The line holds 1300 samples: a channel that needs more is not timed, whatever the clamped value says.
    if (deviceSamples(needed) > MAX_DELAY_SAMPLES) issues.push(delayRangeIssue(c.channelIndex, needed));
  }
  return { ok: issues.length === 0, strategy: 'impulse-primary', channels: found, issues };
}

/** The stated issue of a delay the line cannot hold (never a quiet clamp). */
export function delayRangeIssue(channelIndex: number, requiredMs: number): ArrivalIssue {
  const maxMs = IMPULSE_TIMING.maxDelayMs;
  return {
    code: 'delay-out-of-range',
    key: 'app.rtaSuite.errors.pipeline.delayBeyondRange',
    values: { channel: channelIndex + 1, required: r3(requiredMs), max: r3(maxMs) },
    channelIndex,
    requiredMs: r3(requiredMs),
    maxMs: r3(maxMs),
  };
}

// ── Planned crossovers ────────────────────────────────────────────────────────

export const defaultFilter = (highPass: boolean): CrossoverFilter => ({
  freq: highPass ? 20 : 20000,
  slope: 0,
  filterType: 'Butterworth',
  q: 0.707,
  bypass: true,
});

function plannedFilter(freq: number, slope: unknown, type: unknown): CrossoverFilter {
  return {
    freq: roundHalfAway(freq),
    slope: finite(slope) && slope > 0 ? slope : 24,
    filterType: typeof type === 'string' && type ? type : 'LinkwitzRiley',
    q: 0.707,
    bypass: false,
  };
}

/** Crossover settings as the planner reads them: one slope and type, or the allowed lists. */
export interface PlanCrossoverSettings {
  slope?: number;
  filterType?: string;
  lpSlopes?: number[];
  hpSlopes?: number[];
  filterTypes?: string[];
}

const numbers = (v: unknown): number[] | undefined =>
  Array.isArray(v) ? v.filter((x): x is number => finite(x)) : undefined;
const strings = (v: unknown): string[] | undefined =>
  Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string' && x !== '') : undefined;

/**
 * Crossover filters per channel from the transitions: the low side's
 * low-pass at the preferred low-pass frequency (else the preferred one,
 * else 200 Hz; the lowest kept), the high side's high-pass at the preferred
 * high-pass frequency (else the preferred one; the last transition wins).
 * Slope and type: the transition's own, else the settings' single ones, else
 * the guidance entry's and the settings' allowed lists as the crossover plan
 * chooses them.
 */
export function planChannelCrossovers(
  transitions: readonly TimingTransition[] | undefined,
  guidance: unknown,
  crossover: PlanCrossoverSettings | null | undefined,
  speakers: readonly TimingSpeaker[],
): Map<number, { hpf: CrossoverFilter; lpf: CrossoverFilter }> {
  const out = new Map<number, { hpf: CrossoverFilter; lpf: CrossoverFilter }>();
  const get = (ch: number) => {
    let v = out.get(ch);
    if (!v) out.set(ch, (v = { hpf: defaultFilter(true), lpf: defaultFilter(false) }));
    return v;
  };
  const settings = {
    lpSlopes: numbers(crossover?.lpSlopes),
    hpSlopes: numbers(crossover?.hpSlopes),
    filterTypes: strings(crossover?.filterTypes),
  };
  for (const s of speakers) if (isInt(s.channelIndex)) get(s.channelIndex);
  for (const t of transitionsOf(transitions)) {
    const g = guidanceFor(guidance, t);
    const pick = (...v: unknown[]) => v.find((x) => finite(x) && x > 0) as number | undefined;
    const preferred = pick(g.preferredHz, t.raw.preferredHz, t.raw.fc);
    const upperIsTweeter = speakerClass(typeOf(speakers, t.high)) === 'tweeter';
    const shape = (side: 'lp' | 'hp') => {
      const planned = plannedFilterShape(g as unknown as GuidanceEntry, settings, side, upperIsTweeter);
      return {
        slope: g.slope ?? t.raw.slope ?? crossover?.slope ?? planned.slope,
        type: g.filterType ?? t.raw.filterType ?? crossover?.filterType ?? planned.filterType,
      };
    };
    const lp = pick(g.preferredLpHz, g.lpFreq, t.raw.lpFreq, preferred) ?? 200;
    const low = get(t.low);
    if (low.lpf.bypass || lp < low.lpf.freq) {
      const f = shape('lp');
      low.lpf = plannedFilter(lp, f.slope, f.type);
    }
    const hp = pick(g.preferredHpHz, g.hpFreq, t.raw.hpFreq, preferred);
    if (hp !== undefined) {
      const f = shape('hp');
      get(t.high).hpf = plannedFilter(hp, f.slope, f.type);
    }
  }
  return out;
}

// ── Complex captures and their projection ─────────────────────────────────────

/** A record's complex response (degrees), or null without a usable one. */
export function complexCapture(record: Obj | undefined): MeasuredResponse | null {
  if (!record) return null;
  const freq = record.freq;
  const mag = record.magnitude;
  const frame =
    isObj(record.acousticFrame) && Array.isArray(record.acousticFrame.phase) ? record.acousticFrame.phase : null;
  const phase = frame ?? record.phase;
  if (!Array.isArray(freq) || !Array.isArray(mag) || !Array.isArray(phase)) return null;
  if (freq.length < 8 || mag.length !== freq.length || phase.length !== freq.length) return null;
  if (!freq.every((f) => finite(f) && f > 0) || !mag.every(finite) || !phase.every(finite)) return null;
  const unwrapped = unwrapPhase(phase as number[]);
  return {
    freq: freq as number[],
    magnitudeDb: mag as number[],
    phaseDeg: unwrapped.map((p) => (p * 180) / Math.PI),
  };
}

const filterResponse = (f: CrossoverFilter | null | undefined, highPass: boolean, hz: number) =>
  f ? sectionsResponse(crossoverSections(f, highPass), hz) : { re: 1, im: 0 };

const asFilter = (v: unknown): CrossoverFilter | null =>
  isObj(v) && finite(v.freq)
    ? {
        freq: v.freq,
        slope: Number(v.slope) || 0,
        filterType: String(v.filterType ?? v.type ?? ''),
        q: Number(v.q) || 0.707,
        bypass: v.bypass === true,
      }
    : null;

/**
 * A capture moved from the crossover it was measured through to the planned
 * one: the captured filters divided out, the planned ones multiplied in.
 * Where the captured filters were below −36 dB the level becomes −240 dB.
 */
export function projectCapture(
  record: Obj,
  capture: MeasuredResponse,
  planned: { hpf: CrossoverFilter; lpf: CrossoverFilter } | undefined,
): { response: MeasuredResponse; applied: boolean; note?: string } {
  const s = isObj(record.channelState) ? record.channelState : null;
  if (!planned) return { response: capture, applied: false };
  if (!s || !('hpf' in s) || !('lpf' in s)) {
    return { response: capture, applied: false, note: 'capture-crossover-metadata-missing' };
  }
  const bypassed = s.xoverBypass === true;
  const capHp = bypassed ? null : asFilter(s.hpf);
  const capLp = bypassed ? null : asFilter(s.lpf);
  const magnitudeDb: number[] = [];
  const phaseDeg: number[] = [];
  capture.freq.forEach((f, i) => {
    const c = mul(filterResponse(capHp, true, f), filterResponse(capLp, false, f));
    const p = mul(filterResponse(planned.hpf, true, f), filterResponse(planned.lpf, false, f));
    const cDb = 20 * Math.log10(Math.max(1e-300, Math.hypot(c.re, c.im)));
    if (cDb < -36) {
      magnitudeDb.push(-240);
      phaseDeg.push(capture.phaseDeg[i]);
      return;
    }
    const pDb = 20 * Math.log10(Math.max(1e-300, Math.hypot(p.re, p.im)));
    magnitudeDb.push(capture.magnitudeDb[i] - cDb + pDb);
    phaseDeg.push(capture.phaseDeg[i] + ((Math.atan2(p.im, p.re) - Math.atan2(c.im, c.re)) * 180) / Math.PI);
  });
  return { response: { freq: capture.freq, magnitudeDb, phaseDeg }, applied: true };
}

function mul(a: { re: number; im: number }, b: { re: number; im: number }) {
  return { re: a.re * b.re - a.im * b.im, im: a.re * b.im + a.im * b.re };
}

/**
 * The capture context of a record timed against a verified electrical
 * loopback: the run, EQ generation, listening position, protection revision,
 * loopback channel and device binding it was captured with. A reference that
 * names its own context keeps it; otherwise it comes from the record's
 * capture block. Null without a run id.
 */
export function timingCaptureContext(record: Obj | undefined): Obj | null {
  const ref = isObj(record?.timingReference) ? record.timingReference : null;
  if (!ref) return null;
  if (isObj(ref.captureContext)) return ref.captureContext;
  if (ref.kind !== 'electrical-loopback' || ref.loopbackSignalVerified !== true) return null;
  const capture = isObj(record!.capture) ? record!.capture : {};
  const run = isObj(capture.measurementRun)
    ? capture.measurementRun
    : isObj(record!.measurementRun)
      ? record!.measurementRun
      : null;
  if (!run || typeof run.runId !== 'string' || !run.runId) return null;
  return {
    runId: run.runId,
    eqGeneration: run.eqGeneration ?? null,
    listeningPosition: run.listeningPositionId ?? null,
    protectionRevision: run.protectionRevision ?? null,
    loopbackChannel: capture.loopbackChannel ?? null,
    deviceBinding: capture.deviceBinding ?? record!.deviceBinding ?? null,
  };
}

/** Whether two records were timed against the same reference. */
export function sameTimingReference(a: Obj | undefined, b: Obj | undefined): boolean {
  const ra = isObj(a?.timingReference) ? a.timingReference : null;
  const rb = isObj(b?.timingReference) ? b.timingReference : null;
  if (!ra || !rb || ra.kind !== rb.kind) return false;
  if (ra.generation !== undefined && ra.generation === rb.generation && ra.contextId === rb.contextId) return true;
  const ca = timingCaptureContext(a);
  const cb = timingCaptureContext(b);
  if (!ca || !cb) return false;
  return ['runId', 'eqGeneration', 'listeningPosition', 'protectionRevision', 'loopbackChannel', 'deviceBinding'].every(
    (k) => JSON.stringify(ca[k] ?? null) === JSON.stringify(cb[k] ?? null),
  );
}

/** Resamples a response onto a grid (magnitude and unwrapped phase in log frequency). */
export function toGrid(r: MeasuredResponse, grid: readonly number[]): MeasuredResponse {
  return {
    freq: [...grid],
    magnitudeDb: interpolateLog(r.freq, r.magnitudeDb, grid),
    phaseDeg: interpolateLog(r.freq, r.phaseDeg, grid),
  };
}

export interface Pair {
  t: Transition;
  handoffHz: number;
  overlap: [number, number];
  low: MeasuredResponse;
  high: MeasuredResponse;
  lowCaptured: { delayMs: number; inverted: boolean };
  highCaptured: { delayMs: number; inverted: boolean };
  commonFrame: boolean;
}

export interface PairContext {
  records: readonly Obj[];
  speakers: readonly TimingSpeaker[];
  guidance: unknown;
  planned: Map<number, { hpf: CrossoverFilter; lpf: CrossoverFilter }>;
}

function handoffOf(ctx: PairContext, t: Transition): number {
  const g = guidanceFor(ctx.guidance, t);
  if (finite(g.preferredHz) && g.preferredHz > 0) return g.preferredHz;
  const lp = ctx.planned.get(t.low)?.lpf;
  const hp = ctx.planned.get(t.high)?.hpf;
  const l = lp && !lp.bypass ? lp.freq : null;
  const h = hp && !hp.bypass ? hp.freq : null;
  if (l && h) return Math.sqrt(l * h);
  return l ?? h ?? (finite(t.raw.fc) ? t.raw.fc : 0);
}

export function buildPair(ctx: PairContext, t: Transition): Pair | { skip: string } {
  const lr = recordFor(ctx.records, t.low);
  const hr = recordFor(ctx.records, t.high);
  const lc = complexCapture(lr);
  const hc = complexCapture(hr);
  if (!lr || !hr || !lc || !hc) return { skip: 'missing-complex-capture' };
  if (!sameTimingReference(lr, hr)) return { skip: 'timing-reference-mismatch' };
  const h = handoffOf(ctx, t);
  const lo = Math.max(lc.freq[0], hc.freq[0], h / Math.SQRT2);
  const hi = Math.min(lc.freq.at(-1)!, hc.freq.at(-1)!, h * Math.SQRT2);
  if (!(h > 0) || !(hi > 1.1 * lo)) return { skip: 'handoff-overlap-unavailable' };
  const grid = generateLogGrid(lo, hi, undefined, 48);
  const low = toGrid(projectCapture(lr, lc, ctx.planned.get(t.low)).response, grid);
  const high = toGrid(projectCapture(hr, hc, ctx.planned.get(t.high)).response, grid);
  return {
    t,
    handoffHz: h,
    overlap: [lo, hi],
    low,
    high,
    lowCaptured: capturedProcessing(lr),
    highCaptured: capturedProcessing(hr),
    commonFrame: isObj(lr.acousticFrame) && isObj(hr.acousticFrame),
  };
}

/** Mean + w·worst summation deficit of a pair with the given member delays (ms) and inversions. */
function pairScore(p: Pair, lowDelayMs: number, lowInv: boolean, highDelayMs: number, highInv: boolean, w: number) {
  // Members are the captures moved to the planned settings relative to what was captured.
  const shift = Math.min(lowDelayMs, highDelayMs);
  const d = summationDeficit(
    p.low,
    p.high,
    p.overlap[0],
    p.overlap[1],
    { delayMs: lowDelayMs - shift, inverted: lowInv },
    { delayMs: highDelayMs - shift, inverted: highInv },
  );
  return { score: d.meanDeficitDb + w * d.worstDeficitDb, deficit: d };
}

function member(p: Pair, ch: TimingChannel, side: 'low' | 'high') {
  const cap = side === 'low' ? p.lowCaptured : p.highCaptured;
  return { delayMs: ch.delayMs - cap.delayMs, inverted: cap.inverted !== ch.polarityInverted };
}

// ── Front polarity ────────────────────────────────────────────────────────────

interface TimingInput {
  channels: TimingChannel[];
  records: readonly Obj[];
  speakers: readonly TimingSpeaker[];
  transitions?: readonly TimingTransition[];
  guidance?: unknown;
  crossover?: { slope?: number; filterType?: string } | null;
}

function contextOf(input: TimingInput): PairContext {
  const planned = new Map<number, { hpf: CrossoverFilter; lpf: CrossoverFilter }>();
  for (const c of input.channels) planned.set(c.channelIndex, { hpf: c.hpf, lpf: c.lpf });
  return { records: input.records, speakers: input.speakers, guidance: input.guidance, planned };
}

function frontPairs(input: TimingInput) {
  const ctx = contextOf(input);
  const pairs: Pair[] = [];
  const skipped: Array<{ transitionId: string; reason: string }> = [];
  const byCh = new Map(input.channels.map((c) => [c.channelIndex, c]));
  for (const t of transitionsOf(input.transitions)) {
    if (isSub(typeOf(input.speakers, t.low)) || isSub(typeOf(input.speakers, t.high))) continue;
    if (!byCh.has(t.low) || !byCh.has(t.high)) {
      skipped.push({ transitionId: t.id, reason: 'channel-missing' });
      continue;
    }
    const p = buildPair(ctx, t);
    if ('skip' in p) skipped.push({ transitionId: t.id, reason: p.skip });
    else pairs.push(p);
  }
  return { pairs, skipped, byCh };
}

const mirrorKey = (speakers: readonly TimingSpeaker[], t: Transition) => {
  const lo = splitSpeakerType(typeOf(speakers, t.low));
  const hi = splitSpeakerType(typeOf(speakers, t.high));
  return { lo, hi };
};

function areMirrored(speakers: readonly TimingSpeaker[], a: Transition, b: Transition): boolean {
  const x = mirrorKey(speakers, a);
  const y = mirrorKey(speakers, b);
  return (
    x.lo.base === y.lo.base &&
    x.hi.base === y.hi.base &&
    x.lo.position !== null &&
    mirrorPosition(x.lo.position) === y.lo.position &&
    x.hi.position !== null &&
    mirrorPosition(x.hi.position) === y.hi.position
  );
}

export function alignFrontPolarity(input: TimingInput): { channels: TimingChannel[]; diagnostics: Obj } {
  const channels = input.channels.map((c) => ({ ...c }));
  const { pairs, skipped, byCh } = frontPairs({ ...input, channels });
  const m = IMPULSE_TIMING.marginDb;
  interface Decision {
    p: Pair;
    rel: boolean;
    support: number;
    margin: number;
    toggle: boolean;
    normal: number;
    inverted: number;
    unifiedFromMirror?: Obj;
  }
  const decisions: Decision[] = pairs.map((p) => {
    const lowCh = byCh.get(p.t.low)!;
    const highCh = byCh.get(p.t.high)!;
    const lm = member(p, lowCh, 'low');
    const hm = member(p, highCh, 'high');
    const normal = pairScore(p, lm.delayMs, lm.inverted, hm.delayMs, hm.inverted, 0.25).score;
    const inverted = pairScore(p, lm.delayMs, !lm.inverted, hm.delayMs, hm.inverted, 0.25).score;
    const toggle = inverted - normal >= m;
    const rel = (lowCh.polarityInverted !== highCh.polarityInverted) !== toggle;
    return {
      p,
      rel,
      toggle,
      normal,
      inverted,
      margin: Math.abs(inverted - normal),
      support: toggle ? inverted - normal : normal - inverted,
    };
  });
  // Anchors: low sides that are never a high side keep their planned polarity; a mirrored pair that disagrees is reset.
  const highs = new Set(decisions.map((d) => d.p.t.high));
  const anchors = [...new Set(decisions.map((d) => d.p.t.low))].filter((c) => !highs.has(c));
  const anchorPairs: Array<[number, number]> = [];
  for (const a of anchors) {
    const sa = splitSpeakerType(typeOf(input.speakers, a));
    for (const b of anchors) {
      if (b <= a) continue;
      const sb = splitSpeakerType(typeOf(input.speakers, b));
      if (sa.base === sb.base && sa.position && mirrorPosition(sa.position) === sb.position) {
        anchorPairs.push([a, b]);
        if (byCh.get(a)!.polarityInverted !== byCh.get(b)!.polarityInverted) {
          byCh.get(a)!.polarityInverted = byCh.get(a)!.inverted = false;
          byCh.get(b)!.polarityInverted = byCh.get(b)!.inverted = false;
        }
      }
    }
  }
  // Mirrored transitions agree: the weaker takes the stronger's outcome, unless both are confident.
  const conflictingMirrorPairs: string[][] = [];
  const ordered = [...decisions].sort((a, b) => a.p.handoffHz - b.p.handoffHz);
  const done = new Set<Decision>();
  for (const d of ordered) {
    if (done.has(d)) continue;
    const twin = ordered.find((o) => o !== d && !done.has(o) && areMirrored(input.speakers, d.p.t, o.p.t));
    if (!twin) continue;
    done.add(d).add(twin);
    if (d.rel === twin.rel) continue;
    if (Math.min(d.support, twin.support) >= m) {
      conflictingMirrorPairs.push([d.p.t.id, twin.p.t.id]);
      continue;
    }
    const [strong, weak] = d.support >= twin.support ? [d, twin] : [twin, d];
    weak.rel = strong.rel;
    weak.unifiedFromMirror = {
      fromTransitionId: strong.p.t.id,
      marginsDb: [r3(strong.margin), r3(weak.margin)],
      supportsDb: [r3(strong.support), r3(weak.support)],
      decidedBy: strong.support >= 0 ? 'supported-side' : 'summed-evidence',
    };
  }
  // Walk each component from its anchors along the relative polarities.
  const assigned = new Map<number, boolean>();
  const conflictingComponents: number[][] = [];
  const adjacency = new Map<number, Array<{ to: number; rel: boolean }>>();
  for (const d of decisions) {
    adjacency.set(d.p.t.low, [...(adjacency.get(d.p.t.low) ?? []), { to: d.p.t.high, rel: d.rel }]);
    adjacency.set(d.p.t.high, [...(adjacency.get(d.p.t.high) ?? []), { to: d.p.t.low, rel: d.rel }]);
  }
  const starts = [...anchors, ...adjacency.keys()];
  const visited = new Set<number>();
  for (const s of starts) {
    if (visited.has(s)) continue;
    const comp = new Map<number, boolean>([[s, byCh.get(s)!.polarityInverted]]);
    const queue = [s];
    let conflict = false;
    visited.add(s);
    while (queue.length) {
      const c = queue.shift()!;
      for (const e of adjacency.get(c) ?? []) {
        const want = comp.get(c)! !== e.rel;
        if (comp.has(e.to)) {
          if (comp.get(e.to) !== want) conflict = true;
          continue;
        }
        comp.set(e.to, want);
        visited.add(e.to);
        queue.push(e.to);
      }
    }
    if (conflict) conflictingComponents.push([...comp.keys()].sort((a, b) => a - b));
    else for (const [c, v] of comp) assigned.set(c, v);
  }
  const changed: number[] = [];
  for (const [c, v] of assigned) {
    const ch = byCh.get(c)!;
    if (ch.polarityInverted !== v) changed.push(c);
    ch.polarityInverted = ch.inverted = v;
  }
  const mirrorPolarityMismatches: number[][] = [];
  for (const a of channels) {
    const sa = splitSpeakerType(a.speakerType);
    const b = channels.find(
      (o) =>
        o.channelIndex > a.channelIndex &&
        splitSpeakerType(o.speakerType).base === sa.base &&
        sa.position !== null &&
        mirrorPosition(sa.position) === splitSpeakerType(o.speakerType).position,
    );
    if (b && a.polarityInverted !== b.polarityInverted) mirrorPolarityMismatches.push([a.channelIndex, b.channelIndex]);
  }
  return {
    channels,
    diagnostics: {
      applied: decisions.length > 0 && conflictingComponents.length === 0,
      confidenceMarginDb: m,
      changedChannelIndexes: changed.sort((a, b) => a - b),
      handoffs: decisions.map((d) => ({
        transitionId: d.p.t.id,
        lowChannelIndex: d.p.t.low,
        highChannelIndex: d.p.t.high,
        handoffHz: r3(d.p.handoffHz),
        overlapHz: d.p.overlap.map(r3),
        relativePolarityInverted: d.rel,
        toggleLowFromImpulse: d.toggle,
        commonFrame: d.p.commonFrame,
        polarityMarginDb: r3(d.margin),
        landedSupportDb: r3(d.support),
        normalScoreDb: r3(d.normal),
        invertedScoreDb: r3(d.inverted),
        ...(d.unifiedFromMirror ? { unifiedFromMirror: d.unifiedFromMirror } : {}),
      })),
      skipped,
      conflictingComponents,
      conflictingMirrorPairs,
      anchorChannelIndexes: anchors,
      anchorPairs,
      mirrorPolarityMismatches,
    },
  };
}

// ── Front delay refinement ────────────────────────────────────────────────────

export function refineFrontDelays(input: TimingInput & { refineOnlyTransitionIds?: readonly string[] }): {
  channels: TimingChannel[];
  diagnostics: Obj;
} {
  const channels = input.channels.map((c) => ({ ...c }));
  const { pairs, skipped, byCh } = frontPairs({ ...input, channels });
  const all = transitionsOf(input.transitions).filter(
    (t) => !isSub(typeOf(input.speakers, t.low)) && !isSub(typeOf(input.speakers, t.high)),
  );
  const moved = new Set<number>();
  const refinements: Obj[] = [];
  const changed = new Set<number>();
  const only = input.refineOnlyTransitionIds ? new Set(input.refineOnlyTransitionIds) : null;
  for (const p of [...pairs].sort((a, b) => b.handoffHz - a.handoffHz)) {
    if (only && !only.has(p.t.id)) {
      skipped.push({ transitionId: p.t.id, reason: 'not-selected' });
      continue;
    }
    const side: 'low' | 'high' = all.some((o) => o.low === p.t.high) ? 'low' : 'high';
    const ch = byCh.get(side === 'low' ? p.t.low : p.t.high)!;
    if (moved.has(ch.channelIndex)) {
      skipped.push({ transitionId: p.t.id, reason: 'leaf-already-refined' });
      continue;
    }
    const slow = side === 'low' && isSlowLowWay(ch.speakerType);
    const bound = slow
      ? Math.min(IMPULSE_TIMING.slowBoundMs, 1000 / (2 * p.handoffHz))
      : Math.min(IMPULSE_TIMING.frontBoundMs, 1000 / (4 * p.handoffHz));
    const k = slow ? IMPULSE_TIMING.slowPenaltyPerMs : IMPULSE_TIMING.penaltyPerMs;
    const lm = member(p, byCh.get(p.t.low)!, 'low');
    const hm = member(p, byCh.get(p.t.high)!, 'high');
    const T = side === 'low' ? lm.delayMs : hm.delayMs;
    const up = Math.min(bound, Math.max(0, IMPULSE_TIMING.maxDelayMs - ch.delayMs));
    const first = Math.ceil((T - bound) / SAMPLE_MS - 1e-9);
    const last = Math.floor((T + up) / SAMPLE_MS + 1e-9);
    if (last < first) {
      skipped.push({ transitionId: p.t.id, reason: 'no-delay-candidates' });
      continue;
    }
    const scoreAt = (cand: number) =>
      side === 'low'
        ? pairScore(p, cand, lm.inverted, hm.delayMs, hm.inverted, 0.1)
        : pairScore(p, lm.delayMs, lm.inverted, cand, hm.inverted, 0.1);
    const before = scoreAt(T);
    let best = { cand: T, pen: before.score, score: before };
    for (let s = first; s <= last; s++) {
      const cand = s * SAMPLE_MS;
      const sc = scoreAt(cand);
      const pen = sc.score - k * Math.abs(cand - T);
      if (pen > best.pen + 1e-9 || (Math.abs(pen - best.pen) <= 1e-9 && Math.abs(cand - T) < Math.abs(best.cand - T)))
        best = { cand, pen, score: sc };
    }
    const delta = best.cand - T;
    const netGain = best.pen - before.score;
    let accepted = Math.abs(delta) >= SAMPLE_MS / 2 && netGain >= IMPULSE_TIMING.minNetGainDb;
    let rejectedReason: string | null = accepted
      ? null
      : Math.abs(delta) < SAMPLE_MS / 2
        ? 'below-half-sample'
        : 'gain-too-small';
    const newDelay = ch.delayMs + delta;
    let rebaseMs = 0;
    if (accepted && newDelay < -1e-9) {
      rebaseMs = Math.ceil(-newDelay / SAMPLE_MS - 1e-9) * SAMPLE_MS;
      const others = channels.filter((c) => c !== ch && !isSub(c.speakerType));
      if (others.some((c) => c.delayMs + rebaseMs > IMPULSE_TIMING.maxDelayMs + 1e-9)) {
        accepted = false;
        rejectedReason = 'delay-budget';
      }
    }
    if (accepted) {
      if (rebaseMs > 0) {
        for (const c of channels) {
          if (c === ch || isSub(c.speakerType)) continue;
          Object.assign(c, delayValue(c.delayMs + rebaseMs));
          changed.add(c.channelIndex);
        }
      }
      Object.assign(ch, delayValue(Math.max(0, newDelay + rebaseMs)));
      changed.add(ch.channelIndex);
      moved.add(ch.channelIndex);
    }
    refinements.push({
      transitionId: p.t.id,
      lowChannelIndex: p.t.low,
      highChannelIndex: p.t.high,
      movedChannelIndex: ch.channelIndex,
      handoffHz: r3(p.handoffHz),
      overlapHz: p.overlap.map(r3),
      commonFrame: p.commonFrame,
      slowLowWay: slow,
      gainPerMs: k,
      boundMs: r3(bound),
      candidateDeltaMs: r3(delta),
      deltaMs: accepted ? r3(delta) : 0,
      rebaseMs: r3(rebaseMs),
      gainDb: r3(best.score.score - before.score),
      netGainDb: r3(netGain),
      accepted,
      rejectedReason,
      before: { meanDeficitDb: r3(before.deficit.meanDeficitDb), worstDeficitDb: r3(before.deficit.worstDeficitDb) },
      after: {
        meanDeficitDb: r3(best.score.deficit.meanDeficitDb),
        worstDeficitDb: r3(best.score.deficit.worstDeficitDb),
      },
    });
  }
  return {
    channels,
    diagnostics: {
      applied: changed.size > 0,
      maxMoveMs: IMPULSE_TIMING.frontBoundMs,
      minGainDb: IMPULSE_TIMING.minNetGainDb,
      gainPerMs: IMPULSE_TIMING.penaltyPerMs,
      changedChannelIndexes: [...changed].sort((a, b) => a - b),
      refinements,
      skipped,
    },
  };
}

// ── Estimate from handoff phase ───────────────────────────────────────────────

export interface DelayEstimate {
  ok: true;
  delaySamples: number;
  delayMs: number;
  rebaseMs: number;
  polarityInverted: boolean;
  confidence: 'high' | 'low';
  confidenceDb: number;
  partners: number[];
  transitionIds: string[];
  handoffsHz: number[];
  searchRangeMs: [number, number];
  meanDeficitDb: number;
}

export function estimateDelayFromHandoffPhase(
  input: TimingInput & { channelIndex: number; untimed: readonly number[]; halfWidthMs?: number },
): DelayEstimate | { ok: false; reason: string } {
  const target = input.channels.find((c) => c.channelIndex === input.channelIndex);
  if (!target) return { ok: false, reason: 'channel-missing' };
  const ctx = contextOf(input);
  const untimed = new Set(input.untimed);
  const byCh = new Map(input.channels.map((c) => [c.channelIndex, c]));
  const used: Array<{ p: Pair; side: 'low' | 'high'; partner: TimingChannel }> = [];
  const skips: string[] = [];
  for (const t of transitionsOf(input.transitions)) {
    if (t.low !== input.channelIndex && t.high !== input.channelIndex) continue;
    const other = t.low === input.channelIndex ? t.high : t.low;
    if (untimed.has(other) || !byCh.has(other)) {
      skips.push('partner-untimed');
      continue;
    }
    const p = buildPair(ctx, t);
    if ('skip' in p) skips.push(p.skip);
    else used.push({ p, side: t.low === input.channelIndex ? 'low' : 'high', partner: byCh.get(other)! });
  }
  if (!used.length) return { ok: false, reason: skips.find((s) => s !== 'partner-untimed') ?? 'no-timed-partner' };
  const half = input.halfWidthMs ?? IMPULSE_TIMING.estimateHalfWidthMs;
  const partnerDelays = used.map((u) => u.partner.delayMs);
  const lo = Math.min(...partnerDelays) - half;
  const hi = Math.min(Math.max(...partnerDelays) + half, IMPULSE_TIMING.maxDelayMs);
  const meanPartner = partnerDelays.reduce((a, b) => a + b, 0) / partnerDelays.length;
  const maxHandoff = Math.max(...used.map((u) => u.p.handoffHz));
  const evaluate = (delayMs: number, inverted: boolean) => {
    let score = 0;
    let mean = 0;
    for (const u of used) {
      const cap = u.side === 'low' ? u.p.lowCaptured : u.p.highCaptured;
      const own = { delayMs: delayMs - cap.delayMs, inverted: cap.inverted !== inverted };
      const o = member(u.p, u.partner, u.side === 'low' ? 'high' : 'low');
      const s =
        u.side === 'low'
          ? pairScore(u.p, own.delayMs, own.inverted, o.delayMs, o.inverted, 0.1)
          : pairScore(u.p, o.delayMs, o.inverted, own.delayMs, own.inverted, 0.1);
      score += s.score;
      mean += s.deficit.meanDeficitDb / used.length;
    }
    return { score, mean };
  };
  const candidates: Array<{ d: number; inv: boolean; score: number; mean: number }> = [];
  for (let s = Math.ceil(lo / SAMPLE_MS - 1e-9); s <= Math.floor(hi / SAMPLE_MS + 1e-9); s++) {
    for (const inv of [false, true]) candidates.push({ d: s * SAMPLE_MS, inv, ...evaluate(s * SAMPLE_MS, inv) });
  }
  if (!candidates.length) return { ok: false, reason: 'no-delay-candidates' };
  let best = candidates[0];
  for (const c of candidates) {
    if (
      c.score > best.score + 1e-9 ||
      (Math.abs(c.score - best.score) <= 1e-9 && Math.abs(c.d - meanPartner) < Math.abs(best.d - meanPartner))
    )
      best = c;
  }
  const far = 500 / maxHandoff;
  const rivals = candidates.filter((c) => c.inv !== best.inv || Math.abs(c.d - best.d) >= far);
  const confidenceDb = rivals.length ? best.score - Math.max(...rivals.map((c) => c.score)) : 999;
  const v = delayValue(Math.max(0, best.d));
  return {
    ok: true,
    ...v,
    rebaseMs: best.d < 0 ? Math.ceil(-best.d / SAMPLE_MS - 1e-9) * SAMPLE_MS : 0,
    polarityInverted: best.inv,
    confidence: confidenceDb >= IMPULSE_TIMING.marginDb ? 'high' : 'low',
    confidenceDb: r3(confidenceDb),
    partners: used.map((u) => u.partner.channelIndex),
    transitionIds: used.map((u) => u.p.t.id),
    handoffsHz: used.map((u) => r3(u.p.handoffHz)),
    searchRangeMs: [r3(lo), r3(hi)],
    meanDeficitDb: r3(best.mean),
  };
}

// ── Impulse-primary solve ─────────────────────────────────────────────────────

export interface RequiredChannel {
  id?: string;
  channelIndex?: number;
  channelIndexes?: number[];
}

/** The output a required channel names: "out-{n}", else its index, else its first index. */
export function requiredChannelIndex(r: RequiredChannel): number {
  const m = typeof r.id === 'string' ? /^out-(\d+)$/.exec(r.id) : null;
  if (m && Number(m[1]) >= 1) return Number(m[1]) - 1;
  if (isInt(r.channelIndex)) return r.channelIndex;
  if (Array.isArray(r.channelIndexes) && isInt(r.channelIndexes[0])) return r.channelIndexes[0];
  throw internalError(`Impulse timing cannot address ${String(r.id ?? r.channelIndex)}`);
}

/** Adds a stage to a solution's pipeline stages (once). */
export function withStage<T extends { diagnostics: Obj }>(solution: T, stage: string): T {
  const stages = Array.isArray(solution.diagnostics.pipelineStages)
    ? (solution.diagnostics.pipelineStages as string[])
    : [];
  return {
    ...solution,
    diagnostics: { ...solution.diagnostics, pipelineStages: stages.includes(stage) ? stages : [...stages, stage] },
  };
}

export interface ImpulseTimingInput {
  records: readonly Obj[];
  speakers: readonly TimingSpeaker[];
  requiredChannels?: readonly RequiredChannel[];
  transitions?: readonly TimingTransition[];
  guidance?: unknown;
  crossover?: PlanCrossoverSettings | null;
  runId?: string;
  eqGeneration?: number;
  unreliableChannels?: string;
}

function solutionShell(
  id: string,
  channels: TimingChannel[],
  diagnostics: Obj,
  reason?: string,
  transitions: SolvedTransition[] = [],
): TimingSolution {
  return {
    ok: reason === undefined,
    ...(reason !== undefined ? { reason } : {}),
    solutionId: id,
    strategy: 'impulse-primary',
    alignmentBasis: 'frequency-domain',
    distanceDerived: false,
    channels,
    transitions,
    diagnostics,
  };
}

/** The front handoffs between solved channels, each with the planned low-pass and high-pass of its sides. */
function solvedTransitions(
  transitions: readonly TimingTransition[] | undefined,
  channels: readonly TimingChannel[],
  handoffs: unknown,
): SolvedTransition[] {
  const byIndex = new Map(channels.map((c) => [c.channelIndex, c]));
  // The final check judges each handoff in the band its pair was scored in here.
  const bands = new Map<string, Obj>();
  for (const h of Array.isArray(handoffs) ? handoffs : [])
    if (isObj(h) && typeof h.transitionId === 'string') bands.set(h.transitionId, h);
  return transitionsOf(transitions).flatMap((t) => {
    const low = byIndex.get(t.low);
    const high = byIndex.get(t.high);
    if (!low || !high || isSub(low.speakerType) || isSub(high.speakerType)) return [];
    const b = bands.get(t.id);
    const overlap =
      Array.isArray(b?.overlapHz) && b.overlapHz.length === 2 && b.overlapHz.every(finite) ? b.overlapHz : null;
    return [
      {
        transitionId: t.id,
        lowChannelIndex: t.low,
        highChannelIndex: t.high,
        lpf: low.lpf,
        hpf: high.hpf,
        ...(overlap && finite(b?.handoffHz)
          ? { handoffHz: b.handoffHz, overlapHz: [overlap[0], overlap[1]] as [number, number] }
          : {}),
      },
    ];
  });
}

export function solveImpulseTiming(input: ImpulseTimingInput): TimingSolution {
  const id = `impulse:${input.runId ?? ''}:${input.eqGeneration ?? 0}`;
  const arrivals = impulseArrivalDelays(input.records, input.speakers);
  const plan = planChannelCrossovers(input.transitions, input.guidance, input.crossover, input.speakers);
  const required = (
    input.requiredChannels?.length
      ? input.requiredChannels.map(requiredChannelIndex)
      : input.speakers.filter((s) => isInt(s.channelIndex)).map((s) => s.channelIndex as number)
  ).filter((c, i, a) => a.indexOf(c) === i);
  const byArrival = new Map(arrivals.channels.map((c) => [c.channelIndex, c]));
  const channels: TimingChannel[] = required.map((ch) => {
    const a = byArrival.get(ch);
    const f = plan.get(ch) ?? { hpf: defaultFilter(true), lpf: defaultFilter(false) };
    const rec = recordFor(input.records, ch);
    const cap = capturedProcessing(rec);
    const captured =
      rec && (cap.delayMs > 0 || cap.inverted)
        ? { capturedDelayMs: cap.delayMs, capturedPolarityInverted: cap.inverted }
        : {};
    return {
      channelIndex: ch,
      label: labelOf(input.speakers, ch),
      speakerType: typeOf(input.speakers, ch, rec),
      delaySamples: a?.delaySamples ?? 0,
      delayMs: a?.delayMs ?? 0,
      polarityInverted: a?.polarityInverted ?? false,
      inverted: a?.polarityInverted ?? false,
      xoverBypass: false,
      eqsBypass: false,
      hpf: f.hpf,
      lpf: f.lpf,
      eqBands: [],
      arrivalMs: a ? r3(a.arrivalMs) : null,
      directPeakReliable: Boolean(a),
      ...captured,
    };
  });
  const unreliable = channels
    .filter((c) => !isSub(c.speakerType) && !c.directPeakReliable)
    .map((c) => {
      const rec = recordFor(input.records, c.channelIndex);
      const reason = !rec ? 'no-sweep' : directImpulse(rec).hasImpulse ? 'direct-peak-unreliable' : 'no-impulse';
      return { channelIndex: c.channelIndex, reason } as Obj;
    });
  const base = { runId: input.runId, eqGeneration: input.eqGeneration };
  if (!channels.some((c) => !isSub(c.speakerType) && c.directPeakReliable))
    return solutionShell(
      id,
      channels,
      { ...base, unreliableChannels: unreliable, issues: arrivals.issues },
      'no-reliable-impulse',
    );
  const outOfRange = arrivals.issues.filter((i) => i.code === 'delay-out-of-range');
  if (outOfRange.length) return solutionShell(id, channels, { ...base, issues: outOfRange }, 'delay-out-of-range');
  if (unreliable.length && input.unreliableChannels !== 'estimate-from-handoff-phase')
    return solutionShell(id, channels, { ...base, unreliableChannels: unreliable }, 'unreliable-impulse-channels');
  const estimated: Obj[] = [];
  let pending = unreliable.map((u) => u.channelIndex as number);
  let progress = true;
  while (pending.length && progress) {
    progress = false;
    for (const chIndex of [...pending]) {
      const est = estimateDelayFromHandoffPhase({ ...input, channels, channelIndex: chIndex, untimed: pending });
      const entry = unreliable.find((u) => u.channelIndex === chIndex)!;
      if (!est.ok) {
        entry.estimateFailure = est.reason;
        continue;
      }
      if (est.rebaseMs > 0) {
        const over = channels.find(
          (c) =>
            c.channelIndex !== chIndex &&
            !isSub(c.speakerType) &&
            c.delayMs + est.rebaseMs > IMPULSE_TIMING.maxDelayMs + 1e-9,
        );
        if (over) {
          entry.estimateFailure = 'delay-out-of-range';
          continue;
        }
        for (const c of channels)
          if (c.channelIndex !== chIndex && !isSub(c.speakerType))
            Object.assign(c, delayValue(c.delayMs + est.rebaseMs));
      }
      const c = channels.find((x) => x.channelIndex === chIndex)!;
      Object.assign(c, {
        delaySamples: est.delaySamples,
        delayMs: est.delayMs,
        polarityInverted: est.polarityInverted,
        inverted: est.polarityInverted,
        delayEstimated: true,
        delayEstimateConfidence: est.confidence,
      });
      delete entry.estimateFailure;
      estimated.push({ channelIndex: chIndex, ...est });
      pending = pending.filter((p) => p !== chIndex);
      progress = true;
    }
  }
  if (pending.length)
    return solutionShell(
      id,
      channels,
      { ...base, unreliableChannels: unreliable.filter((u) => pending.includes(u.channelIndex as number)) },
      'unreliable-impulse-channels',
    );
  const timing = {
    records: input.records,
    speakers: input.speakers,
    transitions: input.transitions,
    guidance: input.guidance,
  };
  const polarity = alignFrontPolarity({ ...timing, channels });
  const refined = refineFrontDelays({ ...timing, channels: polarity.channels });
  const reliable = channels.filter((c) => c.directPeakReliable).length;
  const solved = solvedTransitions(input.transitions, refined.channels, polarity.diagnostics.handoffs);
  return solutionShell(
    id,
    refined.channels,
    {
      ...base,
      pipelineStages: ['impulse'],
      impulseSolved: true,
      directPeaks: { reliable, total: channels.length, estimated: estimated.length },
      ...(estimated.length
        ? { estimatedChannels: estimated, estimateNeedsConfirmation: estimated.some((e) => e.confidence !== 'high') }
        : {}),
      frontPolarity: polarity.diagnostics,
      frontDelayRefinement: refined.diagnostics,
    },
    undefined,
    solved,
  );
}

// ── Sub phase ─────────────────────────────────────────────────────────────────

export interface SubAlignment {
  ok: boolean;
  reason?: string;
  delayMs: number;
  inverted: boolean;
  score: number;
  marginDb: number;
  overlapHz: [number, number];
}

/**
 * The sub delay (ms, on the sample grid within [minMs, maxMs]) and polarity
 * that sum best with the reference woofer over their handoff band.
 */
export function alignSubToWoofer(
  sub: MeasuredResponse,
  woofer: MeasuredResponse,
  handoffHz: number,
  rangeMs: [number, number],
  fixedInverted: boolean | null,
): SubAlignment {
  const lo = Math.max(sub.freq[0], woofer.freq[0], handoffHz / 2);
  const hi = Math.min(sub.freq.at(-1)!, woofer.freq.at(-1)!, handoffHz * 2);
  const none = { delayMs: 0, inverted: false, score: -Infinity, marginDb: 0, overlapHz: [lo, hi] as [number, number] };
  if (!(handoffHz > 0) || !(hi > 1.1 * lo)) return { ok: false, reason: 'no-overlap', ...none };
  const grid = generateLogGrid(lo, hi, undefined, 48);
  const s = toGrid(sub, grid);
  const w = toGrid(woofer, grid);
  const best: Record<'false' | 'true', { d: number; score: number }> = {
    false: { d: 0, score: -Infinity },
    true: { d: 0, score: -Infinity },
  };
  for (let k = Math.ceil(rangeMs[0] / SAMPLE_MS - 1e-9); k <= Math.floor(rangeMs[1] / SAMPLE_MS + 1e-9); k++) {
    const d = k * SAMPLE_MS;
    for (const inv of fixedInverted === null ? [false, true] : [fixedInverted]) {
      const def = summationDeficit(
        s,
        w,
        lo,
        hi,
        { delayMs: Math.max(0, d), inverted: inv },
        { delayMs: Math.max(0, -d) },
      );
      const sc = def.meanDeficitDb + 0.1 * def.worstDeficitDb;
      const slot = best[String(inv) as 'false' | 'true'];
      if (sc > slot.score + 1e-9 || (Math.abs(sc - slot.score) <= 1e-9 && Math.abs(d) < Math.abs(slot.d))) {
        slot.score = sc;
        slot.d = d;
      }
    }
  }
  const inverted = best.true.score > best.false.score;
  const chosen = inverted ? best.true : best.false;
  if (!Number.isFinite(chosen.score)) return { ok: false, reason: 'no-delay-candidates', ...none };
  const other = inverted ? best.false : best.true;
  return {
    ok: true,
    delayMs: chosen.d,
    inverted,
    score: chosen.score,
    marginDb: Number.isFinite(other.score) ? Math.abs(chosen.score - other.score) : 999,
    overlapHz: [lo, hi],
  };
}

/** One-third-octave all-pass candidates on the sub around the handoff (Q 0.707). */
const subAllpassCandidates = (channelIndex: number, handoffHz: number) =>
  [-3, -2, -1, 0, 1, 2, 3].map((k) => ({ channelIndex, frequencyHz: Math.round(handoffHz * 2 ** (k / 3)), q: 0.707 }));

/**
 * The sub's delay, polarity and maybe one all-pass against its reference
 * woofer by the phase-overlap alignment: first with the front waiting at most
 * `cap` ms; when that fails or lands at an end, again up to 13.5 ms of sub
 * delay, taken when it scores 3 points higher (or the first failed).
 */
function subOverlapAlignment(
  sub: MeasuredResponse,
  woofer: MeasuredResponse,
  subChannel: TimingChannel,
  wooferChannel: TimingChannel,
  handoffHz: number,
  cap: number,
  fixedInverted: boolean | null,
  subRecord: Obj,
) {
  const reference = { kind: 'common-clock', generation: 'capture', contextId: 'capture' };
  const capture = (r: MeasuredResponse, ch: TimingChannel, invert: boolean): OverlapCapture => ({
    channelIndex: ch.channelIndex,
    speakerType: ch.speakerType,
    sampleRate: finite(subRecord.sampleRate) ? subRecord.sampleRate : 48000,
    frequencies: [...r.freq],
    magnitude: r.magnitudeDb.map((v) => Math.max(v, -240)),
    phase: r.phaseDeg.map((d) => (d * Math.PI) / 180 + (invert ? Math.PI : 0)),
    timingReference: reference,
  });
  const run = (range: [number, number]) =>
    alignSubToWooferOverlap({
      sub: capture(sub, subChannel, fixedInverted === true),
      woofer: capture(woofer, wooferChannel, false),
      delayRangeMs: range,
      tryPolarity: fixedInverted === null,
      allpassCandidates: subAllpassCandidates(subChannel.channelIndex, handoffHz),
    });
  const shape = (a: ReturnType<typeof run>, range: [number, number]) =>
    a.ok
      ? {
          ok: true as const,
          delayMs: a.delayMs,
          inverted: fixedInverted === null ? a.polarityInverted : fixedInverted,
          score: a.score.value,
          marginDb: a.score.polarityMarginDb,
          lowConfidence: a.score.polarityLowConfidence || a.score.polarityMarginDb < IMPULSE_TIMING.marginDb,
          overlapHz: a.overlapHz,
          allpass: a.allpass ? { freq: a.allpass.frequencyHz, q: a.allpass.q ?? 0.707 } : null,
          rangeMs: range,
        }
      : { ok: false as const, reason: a.reason };
  const narrow: [number, number] = [-cap, 0];
  const first = shape(run(narrow), narrow);
  const atEdge =
    !first.ok ||
    Math.abs(first.delayMs + cap) <= IMPULSE_TIMING.subEdgeMs ||
    Math.abs(first.delayMs) <= IMPULSE_TIMING.subEdgeMs;
  if (!atEdge) return first;
  const widened: [number, number] = [-cap, IMPULSE_TIMING.subLimitMs];
  const wide = shape(run(widened), widened);
  if (wide.ok && (!first.ok || wide.score >= first.score + IMPULSE_TIMING.subWiderGain)) return wide;
  return first;
}

export interface SubPhaseInput {
  baseSolution: TimingSolution | null | undefined;
  records: readonly Obj[];
  speakers: readonly TimingSpeaker[];
  runId?: string;
  eqGeneration?: number;
  fixedPolarityBySub?: Readonly<Record<number, boolean>>;
  previousAttachments?: readonly Obj[];
  processingLocked?: boolean;
}

const isFront = (type: string) => /FL$|FR$|front/i.test(type);
const isRearType = (type: string) => /RL$|RR$|rear/i.test(type);

export function solveSubPhase(input: SubPhaseInput): TimingSolution {
  const base = input.baseSolution;
  const channels = (base?.channels ?? []).map((c) => ({ ...c, eqBands: [...c.eqBands] }));
  const id = base?.channels?.length
    ? `${base.solutionId}:sub-phase`
    : `sub-phase:${input.runId ?? ''}:${input.eqGeneration ?? 0}`;
  const diagnostics = { ...(base?.diagnostics ?? {}) };
  // the front handoffs of the base solution stay with it
  const handoffs = Array.isArray(base?.transitions) ? base.transitions.map((t) => ({ ...t })) : [];
  if (!channels.length) return solutionShell(id, [], diagnostics, 'missing-impulse-solution');
  const subs = input.speakers.filter((s) => isInt(s.channelIndex) && isSub(s.speakerType ?? ''));
  if (!subs.length)
    return withStage(
      solutionShell(id, channels, { ...diagnostics, subPhaseSkipped: 'no-sub' }, undefined, handoffs),
      'sub-phase',
    );
  const fronts = channels.filter((c) => !isSub(c.speakerType));
  const c0 = Math.min(...fronts.map((c) => c.delaySamples));
  const largestFront = Math.max(...fronts.map((c) => c.delayMs - c0 * SAMPLE_MS));
  const cap = Math.max(0.5, Math.min(6, IMPULSE_TIMING.maxDelayMs - largestFront - 3));
  const attachments: Obj[] = [];
  const fail = (reason: string) =>
    solutionShell(
      id,
      (base?.channels ?? []).map((c) => ({ ...c })),
      { ...diagnostics, subPhaseError: reason, subPhaseAttachments: attachments },
      reason,
      handoffs,
    );
  const found: Array<{
    sub: TimingChannel;
    woofer: TimingChannel;
    relation: number;
    wait: number;
    inverted: boolean;
    allpass: Obj | null;
    a: Obj;
  }> = [];
  const plannedOf = (c: TimingChannel) => ({ hpf: c.hpf, lpf: c.lpf });
  for (const s of subs) {
    const subType = s.speakerType ?? '';
    const pool = fronts.filter((c) => isWooferLike(c.speakerType));
    const prefer = isRearType(subType)
      ? pool.filter((c) => isRearType(c.speakerType))
      : pool.filter((c) => isFront(c.speakerType));
    const woofer = (prefer.length ? prefer : pool.length ? pool : fronts)[0];
    if (!woofer) return fail('sub-reference-woofer-missing');
    const sub = channels.find((c) => c.channelIndex === s.channelIndex);
    if (!sub) return fail('sub-channel-missing');
    const sr = recordFor(input.records, sub.channelIndex);
    const wr = recordFor(input.records, woofer.channelIndex);
    const sc = complexCapture(sr);
    const wc = complexCapture(wr);
    if (!sr || !sc) return fail('missing-sub-capture');
    if (!wr || !wc) return fail('missing-woofer-capture');
    if (!sameTimingReference(sr, wr)) return fail('timing-reference-mismatch');
    const sp = projectCapture(sr, sc, plannedOf(sub));
    const wp = projectCapture(wr, wc, plannedOf(woofer));
    const fixed = input.fixedPolarityBySub?.[sub.channelIndex];
    const subCap = capturedProcessing(sr);
    const woofCap = capturedProcessing(wr);
    const handoff =
      !sub.lpf.bypass && !woofer.hpf.bypass
        ? Math.sqrt(sub.lpf.freq * woofer.hpf.freq)
        : !sub.lpf.bypass
          ? sub.lpf.freq
          : !woofer.hpf.bypass
            ? woofer.hpf.freq
            : 80;
    const fixedInv = typeof fixed === 'boolean' ? fixed !== subCap.inverted : null;
    const result = subOverlapAlignment(sp.response, wp.response, sub, woofer, handoff, cap, fixedInv, sr);
    if (!result.ok) return fail(result.reason ?? 'sub-phase-failed');
    const range = result.rangeMs;
    // Relation: how much later than the woofer the sub must be delayed (ms), from what was captured.
    const relation = -result.delayMs + (woofCap.delayMs - subCap.delayMs);
    const wait = Math.max(0, -result.delayMs);
    const inverted = (subCap.inverted !== result.inverted) !== (woofer.polarityInverted !== woofCap.inverted);
    const a: Obj = {
      subChannelIndex: sub.channelIndex,
      wooferChannelIndex: woofer.channelIndex,
      delayMs: r3(result.delayMs),
      relationMs: r3(relation),
      capturedDelayCompensationMs: r3(woofCap.delayMs - subCap.delayMs),
      wooferBaseDelayMs: r3(woofer.delayMs),
      frontWaitCapMs: r3(cap),
      frontWaitAtCap: wait >= cap - 0.02,
      searchRangeMs: range.map(r3),
      polarityMarginDb: r3(result.marginDb),
      polarityLowConfidence: result.lowConfidence,
      polarityInverted: inverted,
      measuredPolarityToggle: result.inverted,
      referencePolarityToggle: woofer.polarityInverted !== woofCap.inverted,
      ...(typeof fixed === 'boolean' ? { polarityHeld: true } : {}),
      crossoverProjectionApplied: sp.applied && wp.applied,
      commonFrame: isObj(sr.acousticFrame) && isObj(wr.acousticFrame),
      timingReference: timingCaptureContext(sr) ? 'capture-context' : 'explicit',
      crossoverProjectionSkipped: sp.note ?? wp.note ?? null,
      allpass: result.allpass,
      overlapHz: result.overlapHz.map(r3),
      score: r3(result.score),
    };
    if (typeof fixed === 'boolean') {
      const prev = input.previousAttachments?.find((p) => p.subChannelIndex === sub.channelIndex);
      if (prev) {
        a.polarityMarginDb = prev.polarityMarginDb;
        a.polarityLowConfidence = prev.polarityLowConfidence;
      }
    }
    attachments.push(a);
    found.push({ sub, woofer, relation, wait, inverted, allpass: input.processingLocked ? null : result.allpass, a });
  }
  const wooferBase = new Map(found.map((f) => [f.sub.channelIndex, f.woofer.delaySamples - c0]));
  const gMs = Math.max(0, ...found.map((f) => f.relation - wooferBase.get(f.sub.channelIndex)! * SAMPLE_MS));
  const g = Math.max(0, Math.ceil(gMs / SAMPLE_MS - 1e-9));
  if (g * SAMPLE_MS > cap + SAMPLE_MS + 1e-9) return fail('sub-front-wait-over-cap');
  for (const c of channels) {
    if (isSub(c.speakerType)) continue;
    const samples = c.delaySamples - c0 + g;
    if (samples > MAX_DELAY_SAMPLES) return fail('sub-front-delay-out-of-range');
    Object.assign(c, { delaySamples: samples, delayMs: samples * SAMPLE_MS });
  }
  for (const f of found) {
    const samples = Math.max(0, roundHalfAway(wooferBase.get(f.sub.channelIndex)! + g - f.relation / SAMPLE_MS));
    if (samples > MAX_DELAY_SAMPLES) return fail('sub-delay-out-of-range');
    Object.assign(f.sub, {
      delaySamples: samples,
      delayMs: samples * SAMPLE_MS,
      polarityInverted: f.inverted,
      inverted: f.inverted,
      ...(f.allpass
        ? {
            eqBands: [
              ...f.sub.eqBands.filter((b) => !(b.mode === 'Allpass' && b.freq === f.allpass!.freq)),
              { freq: f.allpass.freq, gain: 0, q: f.allpass.q, mode: 'Allpass' },
            ],
          }
        : {}),
    });
    Object.assign(f.a, {
      wooferDelayMs: r3(f.woofer.delaySamples * SAMPLE_MS),
      subDelayMs: r3(samples * SAMPLE_MS),
      frontWaitMs: r3(g * SAMPLE_MS),
      frontShiftMs: r3(g * SAMPLE_MS),
    });
  }
  const subDelays = found.map((f) => f.sub.delayMs);
  return withStage(
    solutionShell(
      id,
      channels,
      {
        ...diagnostics,
        impulseSolved: diagnostics.impulseSolved ?? true,
        subPhaseSolved: true,
        frontWaitsForSub: g > 0,
        frontWaitsForSubMs: r3(g * SAMPLE_MS),
        subDelayMs: r3(Math.max(...subDelays)),
        subPhaseAttachments: attachments,
      },
      undefined,
      handoffs,
    ),
    'sub-phase',
  );
}
