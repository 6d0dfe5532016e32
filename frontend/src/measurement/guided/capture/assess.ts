/**
 * Whether a capture's result is usable: the signal-quality checks of a
 * spatial capture and of a sweep, the failure codes a caller may retry, and
 * the outputs of an amplifier that can be measured at all.
 */
import { makeError } from '@/i18n/errors';
import type { CaptureOutputState } from './captureDsp';
import { formatFixed } from '@/ui';
import { i18n } from '@/i18n';

export const RETRYABLE_CAPTURE_CODES: readonly string[] = Object.freeze([
  'RTA_SIGNAL_UNPLAUSIBLE',
  'RTA_CAPTURE_NO_SIGNAL',
  'RTA_SWEEP_INVALID',
  'RTA_SWEEP_NO_REFERENCE',
  'RTA_SWEEP_LOW_SNR',
  'RTA_SWEEP_SUB_SIGNAL_MISSING',
  'RTA_VERIFICATION_OUT_OF_TOLERANCE',
  'RTA_VERIFICATION_CAPTURE_UNSTABLE',
  'RTA_VIRTUAL_PROCESSING_ACK_TIMEOUT',
]);

export const isRetryableCaptureError = (error: unknown): boolean =>
  RETRYABLE_CAPTURE_CODES.includes(String((error as { code?: unknown } | null)?.code ?? ''));

/** The user's cancel of a capture. */
export const captureCancelled = () =>
  makeError('rtaSuite.guided.error.captureCancelled', undefined, { code: 'RTA_CAPTURE_CANCELLED' });

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export interface SpatialAssessment {
  accepted: true;
  frequencies: number;
  dynamicRangeDb: number;
  signalDynamicRangeDb: number | null;
  blockCount: number | null;
  usableFrameCount: number | null;
  signalPeakDb: number | null;
}

export function assessSpatialCapture(result: {
  freqs?: unknown;
  magnitude?: unknown;
  blockCount?: unknown;
  usableFrameCount?: unknown;
  signalPeakDb?: unknown;
  signalDynamicRangeDb?: unknown;
}): SpatialAssessment {
  const fail = (key: string, params?: Record<string, unknown>) =>
    makeError(`rtaSuite.errors.capture.${key}`, params, { code: 'RTA_SIGNAL_UNPLAUSIBLE' });
  const freqs = Array.isArray(result?.freqs) ? (result.freqs as unknown[]) : [];
  const mags = Array.isArray(result?.magnitude) ? (result.magnitude as unknown[]) : [];
  if (
    freqs.length < 8 ||
    mags.length !== freqs.length ||
    !freqs.every((f) => finite(f) && f >= 0) ||
    !mags.every(finite)
  )
    throw fail('wedelnNoSpectrum', { frequencies: freqs.length, magnitudes: mags.length });
  const blocks = finite(result.blockCount) ? result.blockCount : null;
  const frames = finite(result.usableFrameCount) ? result.usableFrameCount : null;
  const peak = finite(result.signalPeakDb) ? result.signalPeakDb : null;
  if (blocks !== null && blocks < 2) throw fail('wedelnTooFewBlocks');
  if (frames !== null && frames < 2) throw fail('wedelnSingleBlock');
  if (peak !== null && peak <= -90) throw fail('wedelnNoiseFloor');
  const m = mags as number[];
  const range = Math.max(...m) - Math.min(...m);
  if (range < 0.5) throw fail('wedelnFlat', { dynamicRangeDb: formatFixed(range, 2, i18n.language) });
  return {
    accepted: true,
    frequencies: freqs.length,
    dynamicRangeDb: range,
    signalDynamicRangeDb: finite(result.signalDynamicRangeDb) ? result.signalDynamicRangeDb : null,
    blockCount: blocks,
    usableFrameCount: frames,
    signalPeakDb: peak,
  };
}

/** 20·log10(peak / RMS of the last 20 %), to 0.1 dB; 99 without noise, 0 without a peak. */
export function impulseSnrDb(impulse: ArrayLike<number>): number {
  let peak = 0;
  for (let i = 0; i < impulse.length; i++) peak = Math.max(peak, Math.abs(impulse[i]));
  if (peak === 0) return 0;
  const from = Math.floor(0.8 * impulse.length);
  let sum = 0;
  for (let i = from; i < impulse.length; i++) sum += impulse[i] * impulse[i];
  const noise = Math.sqrt(sum / Math.max(1, impulse.length - from));
  if (noise === 0) return 99;
  return Math.round(20 * Math.log10(peak / noise) * 10) / 10;
}

export interface SweepAssessment {
  accepted: true;
  frequencies: number;
  peakLevelDb?: number;
  snrDb?: number;
}

export function assessSweepCapture(result: {
  frequencyResponse?: { freq?: unknown; magnitude?: unknown; phase?: unknown } | null;
  peakLevelDb?: unknown;
  impulseResponse?: unknown;
  subwoofer?: boolean;
}): SweepAssessment {
  const fr = result?.frequencyResponse ?? {};
  const f = Array.isArray(fr.freq) ? (fr.freq as unknown[]) : [];
  const m = Array.isArray(fr.magnitude) ? (fr.magnitude as unknown[]) : [];
  const p = Array.isArray(fr.phase) ? (fr.phase as unknown[]) : [];
  if (
    f.length < 3 ||
    m.length !== f.length ||
    p.length !== f.length ||
    !f.every((x) => finite(x) && x >= 0) ||
    !m.every(finite) ||
    !p.every(finite)
  )
    throw makeError('rtaSuite.errors.capture.sweepIncomplete', undefined, { code: 'RTA_SWEEP_INVALID' });
  const out: SweepAssessment = { accepted: true, frequencies: f.length };
  if (finite(result.peakLevelDb)) {
    if (result.peakLevelDb <= -100)
      throw makeError('rtaSuite.errors.capture.sweepNoiseFloor', undefined, { code: 'RTA_SWEEP_LOW_SNR' });
    out.peakLevelDb = result.peakLevelDb;
  }
  const ir = Array.isArray(result.impulseResponse) ? (result.impulseResponse as number[]) : null;
  if (ir && ir.length >= 64) {
    const snrDb = impulseSnrDb(ir);
    const minimumSnrDb = result.subwoofer ? 10 : 25;
    if (snrDb < minimumSnrDb)
      throw makeError(
        'rtaSuite.errors.capture.sweepLowSnr',
        { snrDb, minimumSnrDb, subwoofer: result.subwoofer === true },
        { code: 'RTA_SWEEP_LOW_SNR', snrDb, minimumSnrDb },
      );
    out.snrDb = snrDb;
  }
  return out;
}

export interface MeasurableOutput {
  channelIndex: number;
  channelIndexes: number[];
  label: string;
  speakerType: string;
  driverSizeId?: string;
}

/** Every output with a speaker, except the second of an active bridged pair; each with its bridged partner. */
export function measurementOutputs(
  dsp: { outputCount(): number; getOutputChannel(c: number): CaptureOutputState | null } | null,
  driverSizes: Readonly<Record<number, string | null | undefined>> = {},
): MeasurableOutput[] {
  if (!dsp) return [];
  const out: MeasurableOutput[] = [];
  for (let c = 0; c < dsp.outputCount(); c++) {
    const o = dsp.getOutputChannel(c);
    if (!o || !o.speakerType || o.speakerType === 'NotConnected' || o.bridgedSecond) continue;
    const partner = Number.isInteger(o.bridgedPartner) ? (o.bridgedPartner as number) : null;
    const entry: MeasurableOutput = {
      channelIndex: c,
      channelIndexes: partner !== null ? [c, partner] : [c],
      label: o.label && o.label.trim() ? o.label : `OUT ${c + 1}`,
      speakerType: o.speakerType,
    };
    const size = driverSizes[c];
    if (size) entry.driverSizeId = size;
    out.push(entry);
  }
  return out;
}
