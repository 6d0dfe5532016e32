/**
 * The capture-only sweep of the input timing measurement on the phone: the
 * amplifier's USB audio return is recorded through the shared capture stream
 * while the head unit plays its timing sweep, and each of the two routed
 * channels is deconvolved with the known sweep into an impulse response. The
 * responses are cut to one window around the stronger arrival, the same for
 * both channels, so their time difference stays as it was recorded.
 */
import { fftReal, ifftReal, oemSweep } from '@/measurement';
import type { PcmBlock, UsbAudioStream } from '@/compact';
import type { SweepOptions, SweepProgress, SweepResult } from '@/platform';
import type { DelaySignal } from '@/devices/zuno/qz/wizard/inputDelayRun';

/** Samples of each returned impulse response, and how many of them lie before the arrival. */
export const IR_WINDOW = 8192;
export const IR_LEAD = 2048;
/** Regularisation of the deconvolution, relative to the sweep's strongest bin. */
const EPSILON = 1e-6;

type CaptureStream = Pick<UsbAudioStream, 'acquire' | 'release' | 'addSink' | 'removeSink' | 'sampleRate'>;

export class CaptureCancelled extends Error {
  constructor() {
    super('sweep cancelled');
    this.name = 'AbortError';
  }
}

const sweepSpectra = new Map<string, ReturnType<typeof fftReal>>();

/** The impulse responses of the recorded channels, deconvolved with the sweep at the capture's rate. */
export function deconvolve(channels: readonly Float32Array[], rate: number): number[][] {
  const sweep = oemSweep(rate);
  const length = Math.max(...channels.map((c) => c.length)) + sweep.length;
  let n = 1;
  while (n < length) n *= 2;
  const key = `${rate}:${n}`;
  let s = sweepSpectra.get(key);
  if (!s) {
    const padded = new Float64Array(n);
    padded.set(sweep);
    s = fftReal(padded);
    sweepSpectra.set(key, s);
  }
  let strongest = 0;
  for (let k = 0; k < s.re.length; k++) strongest = Math.max(strongest, s.re[k] ** 2 + s.im[k] ** 2);
  const floor = strongest * EPSILON;
  const full = channels.map((samples) => {
    const padded = new Float64Array(n);
    padded.set(samples);
    const x = fftReal(padded);
    const re = new Float64Array(x.re.length);
    const im = new Float64Array(x.re.length);
    for (let k = 0; k < x.re.length; k++) {
      // X · conj(S) / (|S|² + ε)
      const d = s.re[k] ** 2 + s.im[k] ** 2 + floor;
      re[k] = (x.re[k] * s.re[k] + x.im[k] * s.im[k]) / d;
      im[k] = (x.im[k] * s.re[k] - x.re[k] * s.im[k]) / d;
    }
    return ifftReal(re, im, n);
  });
  let peakAt = 0;
  let peak = -1;
  for (const ir of full)
    for (let i = 0; i < ir.length; i++)
      if (Math.abs(ir[i]) > peak) {
        peak = Math.abs(ir[i]);
        peakAt = i;
      }
  const start = Math.max(0, Math.min(peakAt - IR_LEAD, n - IR_WINDOW));
  return full.map((ir) => ir.slice(start, start + IR_WINDOW));
}

/**
 * The signal service part the input timing measurement needs, over the USB
 * audio stream: `runCaptureOnly` records `captureSeconds` of both channels
 * and answers their impulse responses; a cancel ends the recording.
 */
export function usbCaptureSignal(stream: CaptureStream): DelaySignal {
  const listeners = new Set<(p: SweepProgress) => void>();
  const running = new Map<string, () => void>();
  return {
    onSweepProgress: (handler) => void listeners.add(handler),
    offSweepProgress: (handler) => void listeners.delete(handler),
    cancelSweep: async (id) => {
      if (id === undefined || id === null) for (const stop of running.values()) stop();
      else running.get(String(id))?.();
    },
    async runCaptureOnly(options: SweepOptions): Promise<SweepResult> {
      const id = String(options.operationId ?? 'usb-capture');
      const owner = { capture: id };
      await stream.acquire(owner);
      try {
        const rate = stream.sampleRate ?? 48000;
        const seconds = Number(options.captureSeconds) > 0 ? Number(options.captureSeconds) : 18;
        const wanted = Math.round(seconds * rate);
        const left = new Float32Array(wanted);
        const right = new Float32Array(wanted);
        let frames = 0;
        let lastReport = -1;
        await new Promise<void>((resolve, reject) => {
          const sink = (block: PcmBlock) => {
            const [a, b] = block.channels;
            const take = Math.min(a.length, wanted - frames);
            left.set(a.subarray(0, take), frames);
            right.set((b ?? a).subarray(0, take), frames);
            frames += take;
            const fraction = frames / wanted;
            if (Math.floor(fraction * 100) !== lastReport) {
              lastReport = Math.floor(fraction * 100);
              for (const l of listeners) l({ stage: 'capture', progress: fraction, operation_id: id });
            }
            if (frames >= wanted) done(null);
          };
          const done = (error: Error | null) => {
            stream.removeSink(sink);
            running.delete(id);
            if (error) reject(error);
            else resolve();
          };
          running.set(id, () => done(new CaptureCancelled()));
          stream.addSink(sink);
        });
        const [a, b] = deconvolve([left, right], rate);
        return {
          impulse_response: [],
          frequencies: [],
          magnitude: [],
          phase: [],
          sample_rate: rate,
          bin_count: 0,
          channels: [{ impulse_response: a }, { impulse_response: b }],
        };
      } finally {
        await stream.release(owner);
      }
    },
  };
}
