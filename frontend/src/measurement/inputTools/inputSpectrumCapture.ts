/**
 * Averaged level spectrum of one or two channels of the device's USB audio
 * return, for a fixed time, with clipping checks, a frame minimum and a hard
 * deadline on every step. One such capture runs at a time in the application.
 */
import { SpectrumAverager } from '@/measurement/analysis/spectrumAverager';
import type { FftData, RmsData } from '@/platform';

export type CaptureChannel = 'left' | 'right';

export type CaptureErrorCode = 'capture-busy' | 'capture-cancelled' | 'capture-timeout' | 'capture-failed';

export class InputSpectrumCaptureError extends Error {
  constructor(
    readonly code: CaptureErrorCode,
    readonly reason: string,
    message: string,
    readonly params: Record<string, string | number> = {},
  ) {
    super(message);
    this.name = 'InputSpectrumCaptureError';
  }
}

export type CaptureFaultReason = 'app-background' | 'silent-capture' | 'capture-stopped';

export class CaptureFaultError extends Error {
  constructor(
    readonly reason: CaptureFaultReason | string,
    message: string,
  ) {
    super(message);
    this.name = 'CaptureFaultError';
  }
}

/** What the capture needs of the audio service. */
export interface CaptureAudio {
  isActive(): Promise<boolean>;
  start(deviceName?: string | null): Promise<void>;
  stop(): Promise<void>;
  setFftEnabled(enabled: boolean): Promise<void>;
  getSampleRate(): Promise<number>;
  onFft(handler: (data: FftData) => void): void;
  offFft(handler: (data: FftData) => void): void;
  onRms(handler: (data: RmsData) => void): void;
  offRms(handler: (data: RmsData) => void): void;
  /** Reports a fault of the recording; returns the unsubscribe. */
  onCaptureFault?(handler: (fault: CaptureFaultError) => void): () => void;
}

export interface CaptureOptions {
  audio: CaptureAudio;
  durationMs: number;
  signal?: AbortSignal;
  /** True when the device reports clipping. */
  checkClipping?: () => Promise<boolean>;
  onProgress?: (progress: number) => void;
  /** Frames required per channel (default 8, at least 2; at most 3 for band spectra). */
  minFrames?: number;
  timeoutMs?: number;
  now?: () => number;
}

export interface ChannelSpectrum {
  frequencies: number[];
  magnitudeDb: number[];
  referenceKind: 'analytic-pink' | 'flat';
  spectrumDomain: string | undefined;
  frameCount: number;
  stabilityDb: number;
  maxRmsDb: number;
  clipped: boolean;
  elapsedMs: number;
}

export const CAPTURE_STEP_LABELS = Object.freeze({
  clippingCheck: 'Input clipping check',
  availability: 'USB Audio availability check',
  fftEnable: 'USB FFT enable',
  audioStart: 'USB Audio start',
  sampleRate: 'USB Audio sample-rate read',
});

export type CaptureStep = keyof typeof CAPTURE_STEP_LABELS;

export const BAND_DOMAIN = 'fractional-octave-band-level';
const MAX_STORED_FRAMES = 128;
const POLL_MS = 50;
const CLIP_CHECK_MS = 500;
const CLEANUP_MS = 2000;

let activeCapture: object | null = null;

const cancelledError = () =>
  new InputSpectrumCaptureError('capture-cancelled', 'cancelled', 'Input measurement was cancelled.');

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

/** The p-quantile (0..1) with linear interpolation. */
function percentile(values: number[], p: number): number {
  const s = [...values].sort((a, b) => a - b);
  const at = (s.length - 1) * p;
  const lo = Math.floor(at);
  const hi = Math.min(s.length - 1, lo + 1);
  return s[lo] + (s[hi] - s[lo]) * (at - lo);
}

/** Bins 30 … 16000 Hz (bin 0 left out) whose level is within 24 dB of the highest of them. */
function stableBins(frequencies: readonly number[], levels: ArrayLike<number>): number[] {
  const inRange: number[] = [];
  for (let i = 1; i < frequencies.length; i++) {
    if (frequencies[i] >= 30 && frequencies[i] <= 16000 && Number.isFinite(levels[i])) inRange.push(i);
  }
  if (!inRange.length) return [];
  const top = Math.max(...inRange.map((i) => levels[i]));
  return inRange.filter((i) => levels[i] >= top - 24);
}

/** How steady the frames are: a robust spread of the frames around their median, per √frames. */
export function stabilityEstimate(
  frequencies: readonly number[],
  frames: readonly Float64Array[],
  averager: SpectrumAverager,
): number {
  if (frames.length >= 3) {
    const medians = frequencies.map((_, i) => median(frames.map((f) => f[i])));
    const bins = stableBins(frequencies, medians);
    const spreads = bins.map((i) =>
      percentile(
        frames.map((f) => Math.abs(f[i] - medians[i])),
        0.7,
      ),
    );
    return spreads.length ? median(spreads) / Math.sqrt(frames.length) : Number.POSITIVE_INFINITY;
  }
  if (averager.count < 1) return Number.POSITIVE_INFINITY;
  const bins = stableBins(frequencies, averager.meanDb());
  const sd = averager.stddevDb();
  return bins.length ? median(bins.map((i) => sd[i])) / Math.sqrt(averager.count) : Number.POSITIVE_INFINITY;
}

export function eventFrequencies(data: FftData, n: number): number[] | null {
  const rate = data.sample_rate;
  const f =
    Array.isArray(data.frequencies) && data.frequencies.length === n
      ? data.frequencies.map(Number)
      : Array.from({ length: n }, (_, i) => (n > 1 ? (i * rate) / (2 * (n - 1)) : 0));
  for (let i = 0; i < f.length; i++) {
    if (!Number.isFinite(f[i]) || f[i] < 0 || (i > 0 && f[i] <= f[i - 1])) return null;
  }
  return f;
}

export function evenlySpaced(f: readonly number[]): boolean {
  if (f.length < 3) return true;
  const d = f[1] - f[0];
  return f.every((v, i) => i === 0 || Math.abs(v - f[i - 1] - d) <= Math.max(1e-9, Math.abs(d) * 1e-6));
}

/**
 * Records the spectrum of the requested channels for the duration and
 * returns, per channel, the robust average, its stability and the peak RMS.
 */
export async function captureInputSpectrum(
  channels: CaptureChannel | readonly CaptureChannel[],
  options: CaptureOptions,
): Promise<Partial<Record<CaptureChannel, ChannelSpectrum>>> {
  if (activeCapture)
    throw new InputSpectrumCaptureError(
      'capture-busy',
      'another-running',
      'Another input measurement is already running.',
    );
  const token = {};
  activeCapture = token;
  const wanted: CaptureChannel[] = typeof channels === 'string' ? [channels] : [...channels];
  const { audio, durationMs, signal } = options;
  const now = options.now ?? (() => Date.now());
  const timeoutMs = Math.max(options.timeoutMs ?? durationMs + 6000, durationMs + 1000);
  const deadline = now() + timeoutMs;
  const requested = Math.max(2, options.minFrames ?? 8);

  const step = <T>(name: CaptureStep, work: Promise<T>): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      if (signal?.aborted) return reject(cancelledError());
      const timer = setTimeout(
        () =>
          reject(
            new InputSpectrumCaptureError(
              'capture-timeout',
              'step-deadline',
              `${CAPTURE_STEP_LABELS[name]} did not finish before the capture deadline.`,
              { step: name },
            ),
          ),
        Math.max(0, deadline - now()),
      );
      const onAbort = () => reject(cancelledError());
      signal?.addEventListener('abort', onAbort, { once: true });
      work.then(resolve, reject).finally(() => {
        clearTimeout(timer);
        signal?.removeEventListener('abort', onAbort);
      });
    });

  let frequencies: number[] | null = null;
  let kind: ChannelSpectrum['referenceKind'] = 'analytic-pink';
  let domain: string | undefined;
  let eventRate = 0;
  const averagers = new Map(wanted.map((c) => [c, new SpectrumAverager()]));
  const stored = new Map<CaptureChannel, Float64Array[]>(wanted.map((c) => [c, []]));
  const maxRms = new Map<CaptureChannel, number>(wanted.map((c) => [c, Number.NEGATIVE_INFINITY]));
  let fault: CaptureFaultError | null = null;
  let clipped = false;
  let started = false;
  let fftOn = false;
  let startRequested: Promise<void> | null = null;

  const onFft = (data: FftData) => {
    if (!Array.isArray(data?.left) || !(data.sample_rate > 0)) return;
    const f = eventFrequencies(data, data.left.length);
    if (!f) return;
    const band = data.spectrum_domain === BAND_DOMAIN || !evenlySpaced(f);
    if (!frequencies) {
      frequencies = f;
      kind = band ? 'flat' : 'analytic-pink';
      domain = data.spectrum_domain;
      eventRate = data.sample_rate;
    } else if (
      f.length !== frequencies.length ||
      f.some((v, i) => v !== frequencies![i]) ||
      (band ? 'flat' : 'analytic-pink') !== kind
    ) {
      return;
    }
    for (const c of wanted) {
      const levels = data[c];
      if (!Array.isArray(levels) || levels.length !== f.length) continue;
      averagers.get(c)!.push(levels);
      const frames = stored.get(c)!;
      if (frames.length < MAX_STORED_FRAMES) frames.push(Float64Array.from(levels));
    }
  };
  const onRms = (data: RmsData) => {
    for (const c of wanted) {
      const v = data?.[c];
      if (typeof v === 'number' && Number.isFinite(v) && v > maxRms.get(c)!) maxRms.set(c, v);
    }
  };
  let offFault: (() => void) | null = null;

  const checkClip = async () => {
    if (!options.checkClipping) return;
    try {
      if (await step('clippingCheck', options.checkClipping())) clipped = true;
    } catch (error) {
      if (error instanceof InputSpectrumCaptureError) throw error;
      console.warn('[InputLinearization] clipping check failed:', error);
    }
  };

  try {
    if (await step('availability', audio.isActive()))
      throw new InputSpectrumCaptureError(
        'capture-busy',
        'usb-in-use',
        'USB Audio is already in use. Stop the live RTA or SPL meter and try again.',
      );
    offFault = audio.onCaptureFault?.((f) => (fault ??= f)) ?? null;
    audio.onFft(onFft);
    audio.onRms(onRms);
    await step('fftEnable', audio.setFftEnabled(true));
    fftOn = true;
    startRequested = audio.start();
    await step('audioStart', startRequested);
    started = true;
    const startedAt = now();
    await checkClip();
    let lastClipCheck = now();
    const minFrames = () => (kind === 'flat' ? Math.min(3, requested) : requested);
    for (;;) {
      await sleep(POLL_MS);
      if (signal?.aborted) throw cancelledError();
      if (fault) {
        const f: CaptureFaultError = fault;
        throw new InputSpectrumCaptureError('capture-failed', f.reason, f.message);
      }
      const elapsed = now() - startedAt;
      options.onProgress?.(Math.min(1, elapsed / Math.max(1, durationMs)));
      if (now() - lastClipCheck >= CLIP_CHECK_MS) {
        await checkClip();
        lastClipCheck = now();
      }
      const fewest = Math.min(...wanted.map((c) => averagers.get(c)!.count));
      if (elapsed >= durationMs && fewest >= minFrames()) break;
      if (now() >= deadline) {
        if (fewest === 0)
          throw new InputSpectrumCaptureError('capture-timeout', 'no-frames', 'No FFT frames arrived from USB Audio.');
        throw new InputSpectrumCaptureError(
          'capture-timeout',
          'few-frames',
          `Only ${fewest} FFT frames arrived before timeout.`,
          { count: fewest },
        );
      }
    }
    await checkClip();
    const elapsedMs = now() - startedAt;
    const rate = eventRate || (await step('sampleRate', audio.getSampleRate())) || 48000;
    const result: Partial<Record<CaptureChannel, ChannelSpectrum>> = {};
    for (const c of wanted) {
      const frames = stored.get(c)!;
      const averager = averagers.get(c)!;
      const freqs =
        frequencies ?? Array.from({ length: averager.numBins }, (_, i) => (i * rate) / (2 * (averager.numBins - 1)));
      const level =
        frames.length >= 3 ? freqs.map((_, i) => median(frames.map((f) => f[i]))) : Array.from(averager.meanDb());
      result[c] = {
        frequencies: [...freqs],
        magnitudeDb: level,
        referenceKind: kind,
        spectrumDomain: domain,
        frameCount: averager.count,
        stabilityDb: stabilityEstimate(freqs, frames, averager),
        maxRmsDb: maxRms.get(c)!,
        clipped,
        elapsedMs,
      };
    }
    return result;
  } catch (error) {
    if (error instanceof InputSpectrumCaptureError) throw error;
    const detail = error instanceof Error ? error.message : String(error);
    throw new InputSpectrumCaptureError('capture-failed', 'failed', `Input measurement failed: ${detail}`, { detail });
  } finally {
    audio.offFft(onFft);
    audio.offRms(onRms);
    offFault?.();
    const bounded = (work: () => Promise<unknown>) => Promise.race([work().catch(() => undefined), sleep(CLEANUP_MS)]);
    if (fftOn) await bounded(() => audio.setFftEnabled(false));
    if (started) {
      await bounded(() => audio.stop());
    } else if (startRequested) {
      // A start given up on: stop the capture once the start has gone through.
      void startRequested.then(
        () => audio.stop().catch(() => undefined),
        () => undefined,
      );
    }
    if (activeCapture === token) activeCapture = null;
  }
}

// ── Live view ──────────────────────────────────────────────────────────────────

/*
 * The live view of a running two-channel input measurement: a running mean
 * of the USB audio return's spectra per side, handed out at most every
 * throttle interval, thinned to at most 180 logarithmically spaced points
 * and lifted by the display offset that puts band and per-bin spectra on one
 * scale. Per-bin spectra of pink noise are tilted by +10·log10(f / 1 kHz) so
 * that a flat response reads flat.
 */
export type SpectrumReference = 'flat' | 'analytic-pink';

export interface LiveInputSpectrum {
  reference: SpectrumReference;
  frequencies: number[];
  left: number[];
  right: number[];
  frameCount: number;
  displayOffsetDb: number;
}

export const LIVE_THROTTLE_MS = 120;
export const LIVE_MAX_POINTS = 180;

interface Mean {
  frequencies: number[];
  left: Float64Array;
  right: Float64Array;
  count: number;
}

/** The indices of the bins nearest to `points` log-spaced frequencies from 20 Hz to the top (≤ 20 kHz). */
export function logDecimation(frequencies: readonly number[], points = LIVE_MAX_POINTS): number[] {
  const top = Math.min(20000, frequencies[frequencies.length - 1] ?? 0);
  if (!(top > 20) || frequencies.length === 0) return [];
  const picked: number[] = [];
  let j = 0;
  for (let k = 0; k < points; k++) {
    const target = 20 * (top / 20) ** (points > 1 ? k / (points - 1) : 0);
    while (j + 1 < frequencies.length && Math.abs(frequencies[j + 1] - target) <= Math.abs(frequencies[j] - target))
      j++;
    if (picked[picked.length - 1] !== j) picked.push(j);
  }
  return picked;
}

/** The offset that brings a spectrum of this kind to the level of the broadband signal. */
export function liveDisplayOffsetDb(reference: SpectrumReference, frequencies: readonly number[]): number {
  if (reference === 'flat') {
    const inRange = frequencies.filter((f) => f >= 20 && f <= 20000).length;
    return inRange > 0 ? 10 * Math.log10(inRange) : 0;
  }
  const df = frequencies.length > 1 ? frequencies[1] - frequencies[0] : 0;
  return df > 0 ? 10 * Math.log10((1000 * Math.log(1000)) / df) : 0;
}

/** Follows the audio service's spectra until the returned function is called. */
export function subscribeOemInputSpectrum(
  audio: Pick<CaptureAudio, 'onFft' | 'offFft'>,
  callback: (spectrum: LiveInputSpectrum) => void,
  throttleMs = LIVE_THROTTLE_MS,
  now: () => number = () => Date.now(),
): () => void {
  const means = new Map<SpectrumReference, Mean>();
  let last = Number.NEGATIVE_INFINITY;
  const handler = (data: FftData) => {
    const { left, right } = data ?? {};
    if (!Array.isArray(left) || !Array.isArray(right) || left.length !== right.length || left.length < 2) return;
    if (!(data.sample_rate > 0)) return;
    if (![...left, ...right].every((v) => typeof v === 'number' && Number.isFinite(v))) return;
    const frequencies = eventFrequencies(data, left.length);
    if (!frequencies) return;
    const reference: SpectrumReference =
      data.spectrum_domain === BAND_DOMAIN || !evenlySpaced(frequencies) ? 'flat' : 'analytic-pink';
    let mean = means.get(reference);
    if (
      !mean ||
      mean.frequencies.length !== frequencies.length ||
      mean.frequencies.some((f, i) => f !== frequencies[i])
    ) {
      mean = { frequencies, left: new Float64Array(left.length), right: new Float64Array(left.length), count: 0 };
      means.set(reference, mean);
    }
    mean.count++;
    for (let i = 0; i < left.length; i++) {
      mean.left[i] += (left[i] - mean.left[i]) / mean.count;
      mean.right[i] += (right[i] - mean.right[i]) / mean.count;
    }
    const t = now();
    if (t - last < throttleMs) return;
    last = t;
    const picked = logDecimation(mean.frequencies);
    const tilt = (f: number) => (reference === 'analytic-pink' && f > 0 ? 10 * Math.log10(f / 1000) : 0);
    const m = mean;
    callback({
      reference,
      frequencies: picked.map((i) => m.frequencies[i]),
      left: picked.map((i) => m.left[i] + tilt(m.frequencies[i])),
      right: picked.map((i) => m.right[i] + tilt(m.frequencies[i])),
      frameCount: m.count,
      displayOffsetDb: liveDisplayOffsetDb(reference, m.frequencies),
    });
  };
  audio.onFft(handler);
  return () => audio.offFft(handler);
}
