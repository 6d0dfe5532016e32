import { ampToDb, ETC_FLOOR_DB, twoSumAdd } from './db';
import { MAX_POINTS, roundHalfAway } from './limits';

type Samples = ArrayLike<number>;

export interface IrPeak {
  peakIdx: number;
  peakAbs: number;
}

/** First index of the largest |x| (not-a-number ignored); 0, 0 for an empty or silent impulse. */
export function findIrPeak(impulse: Samples): IrPeak {
  let peakIdx = 0;
  let peakAbs = 0;
  for (let i = 0; i < impulse.length; i++) {
    const a = Math.abs(impulse[i]);
    if (a > peakAbs) {
      peakAbs = a;
      peakIdx = i;
    }
  }
  return { peakIdx, peakAbs };
}

/**
 * First sample from the start (or from peak − look-back) up to the peak whose
 * |x| reaches floorFrac·peak; the peak index when none does.
 */
export function findFirstArrival(impulse: Samples, floorFrac = 0.3, maxLookbackSamples?: number): number {
  const { peakIdx, peakAbs } = findIrPeak(impulse);
  if (!(peakAbs > 0)) return peakIdx;
  const threshold = floorFrac * peakAbs;
  let start = 0;
  if (maxLookbackSamples !== undefined && Number.isFinite(maxLookbackSamples)) {
    start = Math.max(0, peakIdx - roundHalfAway(Math.max(maxLookbackSamples, 0)));
  }
  for (let i = start; i <= peakIdx; i++) if (Math.abs(impulse[i]) >= threshold) return i;
  return peakIdx;
}

/** 20·log10|x| per sample, −100 for 0. */
export function amplitudeEtcDb(impulse: Samples): number[] {
  const out = new Array<number>(impulse.length);
  for (let i = 0; i < impulse.length; i++) out[i] = ampToDb(Math.abs(impulse[i]));
  return out;
}

/**
 * Energy-time curve of `length` points from sample `startSample` (may be
 * negative): mean of x² over ±windowSamples relative to peak², in dB, floored
 * at −80. Prefix sums keep the cost independent of the half-window.
 */
export function energyTimeCurveDb(
  impulse: Samples,
  peakAbs: number,
  startSample: number,
  length: number,
  windowSamples = 64,
): number[] {
  const len = length > 0 ? Math.floor(length) : 0;
  if (!(len <= MAX_POINTS)) {
    throw new RangeError(`Energy-time curve length exceeds the limit of ${MAX_POINTS} samples`);
  }
  const w = windowSamples > 0 ? Math.floor(windowSamples) : 0;
  const count = impulse.length;
  const sumHi = new Float64Array(count + 1);
  const sumLo = new Float64Array(count + 1);
  const nans = new Uint32Array(count + 1);
  const infs = new Uint32Array(count + 1);
  const acc: [number, number] = [0, 0];
  for (let i = 0; i < count; i++) {
    const sq = impulse[i] * impulse[i];
    nans[i + 1] = nans[i] + (Number.isNaN(sq) ? 1 : 0);
    infs[i + 1] = infs[i] + (sq === Infinity ? 1 : 0);
    if (Number.isFinite(sq)) twoSumAdd(acc, sq);
    sumHi[i + 1] = acc[0];
    sumLo[i + 1] = acc[1];
  }
  const peakSq = peakAbs > 0 ? peakAbs * peakAbs : 1;
  const start = Math.trunc(startSample) || 0;
  const out = new Array<number>(len);
  for (let i = 0; i < len; i++) {
    const u = start + i;
    const a = Math.max(0, u - w);
    const b = Math.min(count - 1, u + w);
    let mean = 0;
    if (a <= b) {
      const ib = b + 1;
      if (nans[ib] !== nans[a]) mean = NaN;
      else if (infs[ib] !== infs[a]) mean = Infinity;
      else mean = (sumHi[ib] - sumHi[a] + (sumLo[ib] - sumLo[a])) / (ib - a);
    }
    let level = mean > 0 ? 10 * Math.log10(mean / peakSq) : ETC_FLOOR_DB;
    if (level < ETC_FLOOR_DB) level = ETC_FLOOR_DB;
    out[i] = level;
  }
  return out;
}

/**
 * T60 in ms from the 5 → 25 dB drop of an energy-time curve after the peak,
 * ×3; NaN when the curve has no such drop.
 */
export function decayT60Ms(etcDb: Samples, etcStartSample: number, peakIdx: number, sampleRate: number): number {
  const a = Math.trunc(peakIdx) - Math.trunc(etcStartSample);
  if (!(a >= 0) || a >= etcDb.length) return NaN;
  const s = etcDb[a];
  const firstAtOrBelow = (level: number): number => {
    for (let i = a; i < etcDb.length; i++) if (etcDb[i] <= level) return i;
    return -1;
  };
  const i5 = firstAtOrBelow(s - 5);
  const i25 = firstAtOrBelow(s - 25);
  if (i5 < 0 || i25 < 0 || i25 <= i5) return NaN;
  return ((i25 - i5) * 3 * 1000) / sampleRate;
}

function countOf(x: number): number {
  return x > 0 ? Math.floor(x) : 0;
}

/** Energy after the peak over energy before it, in dB; +Infinity when either is empty or silent. */
export function preToPostRatioDb(
  impulse: Samples,
  peakIdx: number,
  sampleRate: number,
  preMs = 5,
  postMs = 50,
): number {
  const count = impulse.length;
  const peak = countOf(peakIdx);
  const p = Math.min(peak, count);
  const pre = countOf(roundHalfAway((preMs / 1000) * sampleRate));
  const post = countOf(roundHalfAway((postMs / 1000) * sampleRate));
  const preStart = Math.max(0, p - pre);
  const end = Math.min(count, p + post);
  if (peak >= end) return Infinity;
  let ePre = 0;
  let ePost = 0;
  for (let i = preStart; i < p; i++) ePre += impulse[i] * impulse[i];
  for (let i = p; i < end; i++) ePost += impulse[i] * impulse[i];
  if (!(ePre > 0) || !(ePost > 0)) return Infinity;
  return 10 * Math.log10(ePost / ePre);
}

export interface ImpulseSummary {
  peakIdx: number;
  peakAbs: number;
  peakMs: number;
  ratioDb: number;
  etc: number[];
  etcStartSample: number;
  t60Ms: number;
}

/**
 * Peak, pre-to-post ratio (5 and 50 ms), energy-time curve from 5 ms before to
 * 200 ms after the peak, and its decay time; null for an empty impulse or
 * without a sample rate.
 */
export function summarizeImpulse(impulse: Samples, sampleRate: number, windowSamples = 64): ImpulseSummary | null {
  if (impulse.length === 0 || !sampleRate) return null;
  const { peakIdx, peakAbs } = findIrPeak(impulse);
  const etcStartSample = Math.max(0, peakIdx - roundHalfAway(0.005 * sampleRate));
  const etcEnd = Math.min(impulse.length - 1, peakIdx + roundHalfAway(0.2 * sampleRate));
  const etc = energyTimeCurveDb(
    impulse,
    peakAbs,
    etcStartSample,
    Math.max(0, etcEnd - etcStartSample + 1),
    windowSamples,
  );
  return {
    peakIdx,
    peakAbs,
    peakMs: (peakIdx / sampleRate) * 1000,
    ratioDb: preToPostRatioDb(impulse, peakIdx, sampleRate, 5, 50),
    etc,
    etcStartSample,
    t60Ms: decayT60Ms(etc, etcStartSample, peakIdx, sampleRate),
  };
}
