/**
 * The host's sweep results as the workspace stores them: peak-normalised
 * responses with their timing reference, and the clock-drift correction of
 * a head-unit sequence interpolated between its reference cycles.
 */
import { makeError } from '@/i18n/errors';
import { findFirstArrival, spectrumFromImpulse } from '@/measurement/analysis';
import { formatFixed } from '@/ui';
import { i18n } from '@/i18n';

type Obj = Record<string, unknown>;

const isNum = (v: unknown): v is number => typeof v === 'number' && !Number.isNaN(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export interface DistortionData {
  freq: number[];
  thdPercent: number[];
  h2Percent: number[];
  h3Percent: number[];
  h4Percent: number[];
  h5Percent: number[];
  fundamentalDb: number[];
  noiseThdPercent: number[];
}

export interface NormalizedSweep {
  frequencyResponse: { freq: number[]; magnitude: number[]; phase: number[] };
  impulseResponse: number[] | null;
  loopbackImpulse: number[] | null;
  timingReference: Obj | null;
  sampleRate: number | null;
  peakLevelDb: number;
  loopbackNormalizedLevelDb?: number;
  coherence?: number[];
  distortion?: DistortionData;
}

export function loopbackPresent(impulse: unknown): boolean {
  return list(impulse).some((v) => finite(v) && Math.abs(v) > 1e-6);
}

function distortionOf(thd: unknown): DistortionData | undefined {
  if (!thd || typeof thd !== 'object') return undefined;
  const t = thd as Obj;
  const zeros = (v: unknown) => list(v).map((x) => (finite(x) ? x : 0));
  const freq = zeros(t.frequencies ?? t.freq);
  const along = (v: unknown) => freq.map((_, i) => (finite(list(v)[i]) ? (list(v)[i] as number) : 0));
  return {
    freq,
    thdPercent: along(t.thd_percent),
    h2Percent: along(t.h2_percent),
    h3Percent: along(t.h3_percent),
    h4Percent: along(t.h4_percent),
    h5Percent: along(t.h5_percent),
    fundamentalDb: Array.isArray(t.fundamental_db) ? along(t.fundamental_db) : [],
    noiseThdPercent: Array.isArray(t.noise_thd_percent) ? along(t.noise_thd_percent) : [],
  };
}

/** Linear interpolation of y over ascending x at `f` by binary search; null outside the range. */
function interpolateAt(x: readonly number[], y: readonly number[], f: number): number | null {
  if (x.length === 0 || f < x[0] || f > x[x.length - 1]) return null;
  let lo = 0;
  let hi = x.length - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (x[mid] <= f) lo = mid;
    else hi = mid;
  }
  if (x[hi] === x[lo]) return y[lo];
  return y[lo] + ((y[hi] - y[lo]) * (f - x[lo])) / (x[hi] - x[lo]);
}

/**
 * A host sweep result for the workspace: bins above 0 Hz (inside `range`
 * when given), the magnitude normalised to its peak, and the timing
 * reference the loopback proves.
 */
export function normalizeSweepResult(
  result: Obj,
  options: { range?: readonly [number, number] | null; loopbackChannel?: number | null } = {},
): NormalizedSweep {
  const f = list(result.frequencies);
  const m = list(result.magnitude);
  const p = list(result.phase);
  const coherence = Array.isArray(result.coherence) ? result.coherence : null;
  const range = options.range ?? null;
  const rangeValid = range !== null && range[0] > 0 && range[0] < range[1];
  const kept: number[] = [];
  for (let i = 0; i < f.length; i++) {
    const fi = f[i];
    if (!finite(fi) || !(fi > 0) || !isNum(m[i]) || !isNum(p[i])) continue;
    if (range !== null && (!rangeValid || fi < range[0] || fi > range[1])) continue;
    kept.push(i);
  }
  const freq = kept.map((i) => f[i] as number);
  const raw = kept.map((i) => m[i] as number);
  const audible = kept.filter((i) => (f[i] as number) >= 20);
  const pool = (audible.length ? audible : kept).map((i) => m[i] as number);
  const peak = pool.length ? Math.max(...pool) : 0;
  const impulse = Array.isArray(result.impulse_response) ? (result.impulse_response as number[]) : null;
  const loopback = Array.isArray(result.loopback_impulse) ? (result.loopback_impulse as number[]) : null;
  const present = loopbackPresent(loopback);
  const sampleRate = finite(result.sample_rate) ? result.sample_rate : null;

  let timing: Obj | null =
    result.timing_reference && typeof result.timing_reference === 'object'
      ? { ...(result.timing_reference as Obj) }
      : null;
  if (timing?.kind === 'electrical-loopback' && !present) timing = null;
  if (!timing && Number.isInteger(options.loopbackChannel) && present)
    timing = { kind: 'electrical-loopback', loopbackSignalVerified: true };
  else if (timing?.kind === 'electrical-loopback' && present) timing.loopbackSignalVerified = true;

  const out: NormalizedSweep = {
    frequencyResponse: { freq, magnitude: raw.map((v) => v - peak), phase: kept.map((i) => p[i] as number) },
    impulseResponse: impulse,
    loopbackImpulse: loopback,
    timingReference: timing,
    sampleRate,
    peakLevelDb: peak,
  };
  if (timing?.kind === 'electrical-loopback' && loopback && sampleRate) {
    const spectrum = spectrumFromImpulse(loopback, sampleRate);
    let best = -Infinity;
    freq.forEach((fi, k) => {
      const level = interpolateAt(spectrum.frequencies, spectrum.magnitudeDb, fi);
      if (level !== null) best = Math.max(best, raw[k] - level);
    });
    if (Number.isFinite(best)) out.loopbackNormalizedLevelDb = best;
  }
  if (coherence)
    out.coherence = kept.map((i) => {
      const v = coherence[i];
      return finite(v) ? Math.min(1, Math.max(0, v)) : 0;
    });
  const distortion = distortionOf(result.thd ?? result.distortion);
  if (distortion) out.distortion = distortion;
  return out;
}

// ------------------------------------------------------------ drift plan

export interface DriftCorrection {
  correctionSamples: number;
  bracketFraction: number | null;
  bracketed: boolean;
}

export interface DriftPlan {
  corrections: DriftCorrection[];
  referenceCount: number;
  totalDriftSamples: number;
  driftPpm: number | null;
  applied: boolean;
  reason: 'no-reference' | 'single-reference' | 'interpolated';
  suspectReferences: number[];
}

export interface DriftSegment {
  reference?: boolean;
  position?: number | null;
  arrival?: number | null;
}

const sweepInvalid = (key: string, params?: Record<string, unknown>) =>
  makeError(key, params, { code: 'RTA_SWEEP_INVALID' });

/** The clock-drift correction of every segment from the arrivals of the reference segments. */
export function planOemDriftCorrection(segments: readonly DriftSegment[], sampleRate: number): DriftPlan {
  const none = (reason: DriftPlan['reason'], referenceCount: number): DriftPlan => ({
    corrections: segments.map(() => ({ correctionSamples: 0, bracketFraction: null, bracketed: false })),
    referenceCount,
    totalDriftSamples: 0,
    driftPpm: null,
    applied: false,
    reason,
    suspectReferences: [],
  });
  const refs = segments
    .map((s, index) => ({ index, position: s.position, arrival: s.arrival, reference: s.reference }))
    .filter(
      (s): s is { index: number; position: number; arrival: number; reference: true } =>
        s.reference === true && finite(s.position) && finite(s.arrival),
    )
    .sort((a, b) => a.position - b.position);
  if (!(sampleRate > 0) || refs.length === 0) return none('no-reference', refs.length);
  if (refs.length === 1) return none('single-reference', 1);
  const a0 = refs[0].arrival;
  const last = refs[refs.length - 1];
  const total = last.arrival - a0;
  const span = last.position - refs[0].position;
  const suspect: number[] = [];
  for (let k = 1; k + 1 < refs.length; k++) {
    const d1 = refs[k].arrival - refs[k - 1].arrival;
    const d2 = refs[k].arrival - refs[k + 1].arrival;
    if (Math.abs(d1) > 0.01 * sampleRate && Math.abs(d2) > 0.01 * sampleRate && Math.sign(d1) === Math.sign(d2))
      suspect.push(refs[k].index);
  }
  const corrections = segments.map((s): DriftCorrection => {
    const x = s.position;
    if (!finite(x) || x <= refs[0].position) return { correctionSamples: 0, bracketFraction: null, bracketed: false };
    if (x >= last.position) return { correctionSamples: total, bracketFraction: null, bracketed: false };
    const b = refs.findIndex((r) => r.position > x);
    const h = refs[b - 1];
    const next = refs[b];
    const v = next.position === h.position ? 0 : (x - h.position) / (next.position - h.position);
    const arrival = h.arrival + (next.arrival - h.arrival) * v;
    return { correctionSamples: arrival - a0, bracketFraction: v, bracketed: true };
  });
  const largest = Math.max(...corrections.map((c) => Math.abs(c.correctionSamples)));
  if (largest > 0.05 * sampleRate)
    throw sweepInvalid('rtaSuite.errors.capture.oemDriftTooLarge', {
      drift: formatFixed((largest / sampleRate) * 1000, 1, i18n.language),
      limit: '50',
    });
  return {
    corrections,
    referenceCount: refs.length,
    totalDriftSamples: total,
    driftPpm: span === 0 ? null : (total / span) * 1e6,
    applied: true,
    reason: 'interpolated',
    suspectReferences: suspect,
  };
}

/** Moves every nonzero sample by `n` within a list of the same length; a sample pushed out fails. */
export function shiftImpulse(impulse: readonly number[], n: number): number[] {
  if (!finite(n) || n === 0) return [...impulse];
  const out = new Array<number>(impulse.length).fill(0);
  for (let a = 0; a < impulse.length; a++) {
    if (impulse[a] === 0) continue;
    const to = a + n;
    if (to < 0 || to >= impulse.length) throw sweepInvalid('rtaSuite.errors.capture.oemDriftOutOfWindow');
    out[to] = impulse[a];
  }
  return out;
}

/** The arrival of a segment relative to its loopback, in samples, or null without an anchor. */
export function relativeArrivalOf(result: Obj, sampleRate: number): number | null {
  const ref = result.timing_reference as Obj | undefined;
  if (ref && finite(ref.relativeArrivalSamples)) return ref.relativeArrivalSamples;
  const ir = Array.isArray(result.impulse_response) ? (result.impulse_response as number[]) : null;
  const loop = Array.isArray(result.loopback_impulse) ? (result.loopback_impulse as number[]) : null;
  if (!ir || !loop || !loopbackPresent(loop)) return null;
  const look = Math.round(0.03 * sampleRate);
  return findFirstArrival(ir, 0.3, look) - findFirstArrival(loop, 0.3, look);
}
