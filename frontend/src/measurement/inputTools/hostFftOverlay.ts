/**
 * Live curves of a parameter page from the computer's FFT of the USB audio
 * return: the amplifier's channel tap (after the analyser was routed to the
 * channel's pair) or the amplifier's own microphone. Each spectrum is
 * processed onto the display grid, averaged in power and handed on.
 */
import type { FftData } from '@/platform';
import { BAND_DOMAIN, eventFrequencies } from './inputSpectrumCapture';
import { FrameAverager, processSpectrum, type LiveCurve, type RtaSmoothing } from './parameterRtaModel';
import { displayGrid } from './tuningDisplay';

/** The shared host capture with spectra switched on, as the overlays need it. */
export interface HostFftPort {
  /** Starts (or joins) the capture with spectra on; `release` gives the share back. */
  acquire(): { ready: Promise<void>; release(): void };
  onFft(handler: (data: FftData) => void): void;
  offFft(handler: (data: FftData) => void): void;
}

/** The amplifier's built-in microphone lease. */
export interface MicLeasePort {
  acquireMic(outputChannel: number): { ready: Promise<void>; release(): Promise<void> | void };
}

export interface MicCorrection {
  frequencies: readonly number[];
  db: readonly number[];
}

export interface HostFftCurveOptions {
  side: 'left' | 'right';
  smoothing?: RtaSmoothing;
  offsetDb?: number;
  correction?: MicCorrection | null;
  /** Weight of a new frame in the running power average (1: no running average). */
  alpha?: number;
  /** When given, the last n frames are averaged in power as well. */
  averagingFrames?: number;
  grid?: readonly number[];
}

/** Exponential power average per frame; a frame of another length starts over. */
export function exponentialPowerAverage(alpha: number) {
  let power: number[] | null = null;
  return (levelsDb: readonly number[]): number[] => {
    const p = levelsDb.map((v) => Math.pow(10, v / 10));
    power = power && power.length === p.length ? power.map((s, i) => alpha * p[i] + (1 - alpha) * s) : p;
    return power.map((s) => (s > 0 ? 10 * Math.log10(s) : -120));
  };
}

/** The FFT frame handler that turns spectra into live curves. */
export function hostFftCurveHandler(
  onCurve: (curve: LiveCurve) => void,
  o: HostFftCurveOptions,
): (data: FftData) => void {
  const grid = o.grid ?? displayGrid();
  const running = exponentialPowerAverage(o.alpha ?? 0.2);
  const frames = o.averagingFrames !== undefined ? new FrameAverager(o.averagingFrames) : null;
  const offset = o.offsetDb ?? 0;
  return (data) => {
    const levels = data?.[o.side];
    if (!Array.isArray(levels) || levels.length < 2 || !levels.every(Number.isFinite)) return;
    const frequencies = eventFrequencies(data, levels.length);
    if (!frequencies) return;
    const curve = processSpectrum(frequencies, levels, {
      grid,
      correction: o.correction ? { frequencies: o.correction.frequencies, db: o.correction.db } : null,
      smoothing: o.smoothing ?? '1/3',
    });
    if (!curve) return;
    const averaged = running(curve);
    const shown = frames ? frames.push(averaged) : averaged;
    onCurve({ frequencies: [...grid], magnitudes: shown.map((v) => v + offset), spectrumDomain: BAND_DOMAIN });
  };
}

/** Follows the host FFT until the result is called; a capture that cannot start goes to `onError`. */
export function runHostFftCurve(
  host: HostFftPort,
  onCurve: (curve: LiveCurve) => void,
  o: HostFftCurveOptions & { onError(error: unknown): void },
): () => void {
  const lease = host.acquire();
  const handler = hostFftCurveHandler(onCurve, o);
  let active = true;
  let subscribed = false;
  lease.ready.then(
    () => {
      if (!active) return;
      host.onFft(handler);
      subscribed = true;
    },
    (error: unknown) => active && o.onError(error),
  );
  return () => {
    active = false;
    if (subscribed) host.offFft(handler);
    lease.release();
  };
}

export const MIC_RELEASE_ATTEMPTS = 2;

/** Gives the microphone back, trying twice before logging that it stayed taken. */
export async function releaseMicLease(lease: { release(): Promise<void> | void }): Promise<boolean> {
  let last: unknown = null;
  for (let i = 0; i < MIC_RELEASE_ATTEMPTS; i++) {
    try {
      await lease.release();
      return true;
    } catch (error) {
      last = error;
    }
  }
  console.warn('[useMicRtaOverlay] MIC release remained unacknowledged:', last);
  return false;
}

/**
 * The built-in microphone's curve for an output: takes the microphone, then
 * follows the host FFT of single frames with the microphone's corrections and
 * no smoothing. The result stops it and gives the microphone back.
 */
export function runMicOverlay(
  mic: MicLeasePort,
  host: HostFftPort,
  outputChannel: number,
  onCurve: (curve: LiveCurve) => void,
  o: { correction?: MicCorrection | null; offsetDb?: number; averagingFrames?: number; onError(error: unknown): void },
): () => void {
  const lease = mic.acquireMic(outputChannel);
  let active = true;
  let stopFft: (() => void) | null = null;
  lease.ready.then(
    () => {
      if (!active) return;
      stopFft = runHostFftCurve(host, onCurve, {
        side: 'left',
        smoothing: 'none',
        alpha: 1,
        correction: o.correction,
        offsetDb: o.offsetDb,
        averagingFrames: o.averagingFrames,
        onError: o.onError,
      });
    },
    (error: unknown) => active && o.onError(error),
  );
  return () => {
    active = false;
    stopFft?.();
    void releaseMicLease(lease);
  };
}
