/**
 * Direct-impulse timing: the onset of a captured impulse above its noise,
 * the direct peak (or the operator's), the arrival against the capture's
 * timing reference, the polarity of the direct lobe and how far all that can
 * be trusted, and whether a band-limited speaker smears its wavefront. Two
 * channels of a transition are compared by their arrivals and polarities.
 */
import { speakerClass } from './crossoverPlanner';
import { bandLimitSignal, detectOnset, detectUsableBand } from './impulseAnalysis';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

const DIRECT_SNR = 8;
const PROMINENCE = 0.3;
const LOOPBACK_WINDOW_MS = 0.75;

/** The peak window of a speaker type (ms). */
export function peakWindowMs(speakerType: string): number {
  const c = speakerClass(speakerType);
  if (c === 'woofer' || c === 'sub') return 6;
  if (c === 'tweeter') return 1.5;
  return 4;
}

interface OnsetInfo {
  onset: number;
  noise: number;
  threshold: number;
}

/** The first sample of the direct sound above the noise (median absolute level × 1.4826 before the peak). */
export function impulseOnset(x: ArrayLike<number>, sampleRate: number, start = 0): OnsetInfo {
  const end = start > 0 ? Math.min(x.length - 1, start + Math.max(8, Math.round(0.03 * sampleRate))) : x.length - 1;
  let peak = start;
  for (let i = start; i <= end; i++) if (Math.abs(x[i]) > Math.abs(x[peak])) peak = i;
  const p = Math.abs(x[peak] ?? 0);
  if (!(p > 0)) return { onset: peak, noise: 0, threshold: 0 };
  const from = Math.max(start, peak - Math.round(0.03 * sampleRate));
  const count = Math.min(Math.max(32, Math.round(0.2 * (peak - from))), peak - from);
  const window = Array.from({ length: Math.max(0, count) }, (_, i) => Math.abs(x[from + i])).sort((a, b) => a - b);
  const noise = window.length ? window[Math.floor(window.length / 2)] * 1.4826 : 0;
  const threshold = Math.max(0.01 * p, 8 * noise, 1e-9);
  const d = Math.max(2, Math.round(8e-5 * sampleRate));
  for (let h = from; h <= peak; h++) {
    let m = 0;
    for (let k = h; k < Math.min(h + d, peak + 1); k++) m = Math.max(m, Math.abs(x[k]));
    if (m >= threshold) return { onset: h, noise, threshold };
  }
  return { onset: peak, noise, threshold };
}

export interface PeakAnalysis extends OnsetInfo {
  peakSample: number;
  peakValue: number;
  windowPeak: number;
  directSnr: number;
  directToLateRatio: number;
  firstPeakProminence: number;
}

/** The direct peak: the first local extremum of the window that reaches 30 % of its largest value. */
export function analyzePeak(x: ArrayLike<number>, sampleRate: number, windowMs: number, start = 0): PeakAnalysis {
  const o = impulseOnset(x, sampleRate, start);
  const last = Math.min(x.length - 1, o.onset + Math.max(1, Math.round((windowMs * sampleRate) / 1000)));
  let wp = o.onset;
  for (let i = o.onset; i <= last; i++) if (Math.abs(x[i]) > Math.abs(x[wp])) wp = i;
  const windowPeak = Math.abs(x[wp] ?? 0);
  const need = Math.max(o.threshold, 0.3 * windowPeak);
  let peak = wp;
  for (let g = Math.max(1, o.onset); g < last; g++) {
    const v = x[g];
    const localMax = v >= x[g - 1] && v > x[g + 1];
    const localMin = v <= x[g - 1] && v < x[g + 1];
    if ((localMax || localMin) && Math.abs(v) >= need) {
      peak = g;
      break;
    }
  }
  let late = 0;
  const lateEnd = Math.min(x.length - 1, o.onset + Math.round(0.01 * sampleRate));
  for (let i = last + 1; i <= lateEnd; i++) late = Math.max(late, Math.abs(x[i]));
  const a = Math.abs(x[peak] ?? 0);
  return {
    ...o,
    peakSample: peak,
    peakValue: x[peak] ?? 0,
    windowPeak,
    directSnr: o.noise <= 1e-12 ? 999 : a / o.noise,
    directToLateRatio: late <= 1e-12 ? 999 : a / late,
    firstPeakProminence: windowPeak > 1e-12 ? a / windowPeak : 0,
  };
}

/**
 * Where between samples an extremum at sample i lies (−0.5…0.5): the vertex
 * of the parabola through it and its neighbours.
 */
export function peakOffset(x: ArrayLike<number>, i: number): number {
  if (i <= 0 || i >= x.length - 1) return 0;
  const a = x[i - 1];
  const b = x[i];
  const c = x[i + 1];
  const d = a - 2 * b + c;
  return Math.abs(d) < 1e-300 ? 0 : Math.max(-0.5, Math.min(0.5, (0.5 * (a - c)) / d));
}

export interface ImpulseTimingAnalysis {
  channelIndex: number | null;
  speakerType: string;
  positionId: string;
  positionLabel: string | null;
  sampleRate: number;
  onsetSample: number;
  peakSample: number;
  peakValue: number;
  automaticPeakSample: number;
  automaticPeakValue: number;
  manualPeakSample: number | null;
  manualPeakApplied: boolean;
  peakSelectionSource: 'operator' | 'automatic';
  referencePeakSample: number | null;
  referencePeakValue: number | null;
  arrivalSamples: number;
  arrivalMs: number;
  polaritySign: 1 | -1 | 0;
  polarityInverted: boolean | null;
  polarityReliable: boolean;
  polarityRatio: number;
  firstPeakProminence: number;
  directPeakReliable: boolean;
  directSnr: number;
  directToLateRatio: number;
  frontStartMs: number | null;
  frontEarlyMs: number | null;
  frontLateMs: number | null;
  frontSpreadMs: number | null;
  bandLowHz: number | null;
  bandHighHz: number | null;
  frontInBandMs: number | null;
  frontBandLimited: boolean;
  referenceKind: string | null;
}

const sign = (v: number): 1 | -1 | 0 => (v > 0 ? 1 : v < 0 ? -1 : 0);

/** The timing of one capture's direct sound; null when it cannot be read or referenced. */
export function analyzeImpulseTiming(
  capture: Obj | null | undefined,
  options: {
    speakerType?: string;
    positionId?: string;
    positionLabel?: string | null;
    allowUnreferenced?: boolean;
  } = {},
): ImpulseTimingAnalysis | null {
  const rate = capture?.sampleRate;
  const ir = Array.isArray(capture?.impulse) ? (capture.impulse as number[]) : null;
  if (!finite(rate) || !(rate > 0) || !ir || ir.length < 2 || !ir.every(finite)) return null;
  const speakerType = options.speakerType ?? (typeof capture?.speakerType === 'string' ? capture.speakerType : '');
  const ref = isObj(capture?.timingReference) ? capture.timingReference : {};
  const kind = typeof ref.kind === 'string' ? ref.kind : null;
  const loop = Array.isArray(capture?.loopbackImpulse) ? (capture.loopbackImpulse as number[]) : null;
  let refSample: number | null = null;
  let refValue: number | null = null;
  if (loop && loop.length > 1 && loop.every(finite)) {
    if (kind === 'electrical-loopback') {
      let p = 0;
      for (let i = 1; i < loop.length; i++) if (Math.abs(loop[i]) > Math.abs(loop[p])) p = i;
      if (Math.abs(loop[p]) > 1e-12) {
        refSample = p;
        refValue = loop[p];
      }
    } else {
      const a = analyzePeak(loop, rate, LOOPBACK_WINDOW_MS);
      if (Math.abs(a.peakValue) > 1e-12) {
        refSample = a.peakSample;
        refValue = a.peakValue;
      }
    }
  }
  const start = kind === 'electrical-loopback' && refSample !== null ? refSample : 0;
  const window = peakWindowMs(speakerType);
  const auto = analyzePeak(ir, rate, window, start);
  if (!(Math.abs(auto.peakValue) > 1e-12)) return null;
  // Band-limited speakers: does the peak of the in-band impulse move away from the direct peak?
  const band = detectUsableBand(ir, rate, { thresholdDb: 15 });
  let frontInBandMs: number | null = null;
  let frontBandLimited = false;
  if (band.valid) {
    const fraction = (band.highHz - band.lowHz) / Math.max(1, Math.min(20000, 0.45 * rate));
    if (fraction <= 0.6) {
      const limited = analyzePeak(bandLimitSignal(ir, rate, band.lowHz, band.highHz), rate, window, start);
      frontInBandMs = ((limited.peakSample - auto.peakSample) * 1000) / rate;
      frontBandLimited = Math.abs(frontInBandMs) > 2;
    }
  }
  const relative = finite(ref.relativeArrivalSamples) ? ref.relativeArrivalSamples : null;
  if (refSample === null && relative === null && !options.allowUnreferenced) return null;
  const o = isObj(capture?.impulsePeakOverride) ? capture.impulsePeakOverride : null;
  const manual =
    o &&
    o.version === 1 &&
    o.source === 'operator' &&
    Number.isInteger(o.peakSample) &&
    (o.peakSample as number) >= 0 &&
    (o.peakSample as number) < ir.length
      ? (o.peakSample as number)
      : null;
  const manualOk =
    manual !== null &&
    Math.abs(ir[manual]) > 1e-12 &&
    !(kind === 'electrical-loopback' && refSample !== null && manual < refSample);
  const peak = manualOk ? (manual as number) : auto.peakSample;
  const peakValue = ir[peak];
  const snr = manualOk ? (auto.noise <= 1e-12 ? 999 : Math.abs(peakValue) / auto.noise) : auto.directSnr;
  const prominence = manualOk
    ? auto.windowPeak > 1e-12
      ? Math.abs(peakValue) / auto.windowPeak
      : 0
    : auto.firstPeakProminence;
  const arrivalSamples =
    refSample !== null ? peak - refSample : relative !== null ? relative + (peak - auto.onset) : peak;
  if (kind === 'electrical-loopback' && refSample !== null && arrivalSamples < 0) return null;
  const s = (sign(peakValue) * (refValue === null ? 1 : sign(refValue))) as 1 | -1 | 0;
  const directPeakReliable = auto.directSnr >= DIRECT_SNR;
  const polarityReliable = directPeakReliable && (manualOk || prominence >= PROMINENCE) && s !== 0;
  // Wavefront: the envelope's rise over the 30 ms before the direct peak.
  const from = Math.max(0, peak - Math.round(0.03 * rate));
  const seg = ir.slice(from, peak + 1);
  const front = seg.length >= 4 ? detectOnset(seg) : null;
  const toMs = (pt: number) => ((pt - (front as { peakIdx: number }).peakIdx + arrivalSamples) * 1000) / rate;
  const run = isObj(capture?.capture) && isObj(capture.capture.measurementRun) ? capture.capture.measurementRun : {};
  return {
    channelIndex: finite(capture?.channelIndex) ? capture.channelIndex : null,
    speakerType,
    positionId:
      options.positionId ?? (typeof run.listeningPositionId === 'string' ? run.listeningPositionId : 'reference'),
    positionLabel:
      options.positionLabel ?? (typeof run.listeningPositionLabel === 'string' ? run.listeningPositionLabel : null),
    sampleRate: rate,
    onsetSample: auto.onset,
    peakSample: peak,
    peakValue,
    automaticPeakSample: auto.peakSample,
    automaticPeakValue: auto.peakValue,
    manualPeakSample: manual,
    manualPeakApplied: manualOk,
    peakSelectionSource: manualOk ? 'operator' : 'automatic',
    referencePeakSample: refSample,
    referencePeakValue: refValue,
    arrivalSamples,
    arrivalMs: (arrivalSamples * 1000) / rate,
    polaritySign: s,
    polarityInverted: polarityReliable ? s < 0 : null,
    polarityReliable,
    polarityRatio: polarityReliable ? snr : 1,
    firstPeakProminence: prominence,
    directPeakReliable,
    directSnr: snr,
    directToLateRatio: auto.directToLateRatio,
    frontStartMs: front?.valid ? toMs(front.startSample) : null,
    frontEarlyMs: front?.valid ? toMs(front.earlySample) : null,
    frontLateMs: front?.valid ? toMs(front.lateSample) : null,
    frontSpreadMs: front?.valid ? (front.spreadSamples * 1000) / rate : null,
    bandLowHz: band.valid ? band.lowHz : null,
    bandHighHz: band.valid ? band.highHz : null,
    frontInBandMs,
    frontBandLimited,
    referenceKind: kind,
  };
}

/** The arrival difference (low − high) and polarity relation of a transition's two captures. */
export function analyzeTransitionImpulses(
  lowCapture: Obj | null | undefined,
  highCapture: Obj | null | undefined,
  { lowSpeakerType, highSpeakerType }: { lowSpeakerType?: string; highSpeakerType?: string } = {},
) {
  const low = analyzeImpulseTiming(lowCapture, { speakerType: lowSpeakerType });
  const high = analyzeImpulseTiming(highCapture, { speakerType: highSpeakerType });
  if (!low || !high || !low.directPeakReliable || !high.directPeakReliable) return null;
  const reliable = low.polarityReliable && high.polarityReliable;
  return {
    low,
    high,
    delayMs: low.arrivalMs - high.arrivalMs,
    polarityToggle: reliable ? low.polaritySign !== high.polaritySign : null,
    polarityReliable: reliable,
  };
}
