/**
 * The audio service of the input EQ measurement on the phone: the amplifier's
 * USB audio return, recorded through the shared capture stream, turned into
 * the spectrum and level events the input spectrum capture reads. Each frame
 * is a Hann-windowed FFT long enough to resolve 1/24-octave bands at 20 Hz,
 * summed into 1/24-octave band levels with half overlap between frames, the
 * same frames the desktop application's capture delivers.
 */
import { BAND_DOMAIN, CaptureFaultError, fftReal, fractionalOctaveBandEnergy, type CaptureAudio } from '@/measurement';
import type { PcmBlock, UsbAudioStream } from '@/compact';
import type { FftData, RmsData } from '@/platform';

/** The width of the 1/24-octave band centred on 20 Hz. */
const LOWEST_BAND_WIDTH_HZ = 0.5776427259467254;
const FLOOR_DB = -100;
/**
 * Power of a bin without signal. Far below any real noise floor, so that the
 * sum over the thousands of bins of a high band of a silent capture still
 * reads as silence.
 */
const FLOOR_POWER = 1e-20;

type SpectrumStream = Pick<
  UsbAudioStream,
  'acquire' | 'release' | 'addSink' | 'removeSink' | 'sampleRate' | 'onStopped'
>;

/** FFT length for a sample rate: a power of two spanning 1.5 lowest bands' worth of resolution. */
export function frameLength(rate: number): number {
  const wanted = Math.max(2, Math.ceil((Math.max(rate, 1) * 1.5) / LOWEST_BAND_WIDTH_HZ));
  let n = 2;
  while (n < wanted) n *= 2;
  return n;
}

/** Level of a block in dB full scale (−100 for silence), at most 0. */
export function blockLevelDb(samples: ArrayLike<number>): number {
  if (samples.length === 0) return FLOOR_DB;
  let sum = 0;
  for (let i = 0; i < samples.length; i++) sum += samples[i] * samples[i];
  const mean = sum / samples.length;
  if (!(mean > 0)) return FLOOR_DB;
  return Math.min(0, Math.max(-120, 10 * Math.log10(mean)));
}

/** Splits two-channel PCM into band-level frames; `push` answers a frame when one is complete. */
export class BandFrames {
  private readonly n: number;
  private readonly window: Float64Array;
  private readonly invNorm: number;
  private readonly history: [number[], number[]] = [[], []];

  constructor(private readonly rate: number) {
    this.n = frameLength(rate);
    this.window = new Float64Array(this.n);
    let sumSq = 0;
    for (let i = 0; i < this.n; i++) {
      this.window[i] = 0.5 * (1 - Math.cos((2 * Math.PI * i) / this.n));
      sumSq += this.window[i] ** 2;
    }
    this.invNorm = 1 / (this.n * sumSq);
  }

  private bands(samples: readonly number[]) {
    const windowed = new Float64Array(this.n);
    for (let i = 0; i < this.n; i++) windowed[i] = this.window[i] * samples[i];
    const { re, im } = fftReal(windowed);
    const frequencies = re.map((_, k) => (k * this.rate) / this.n);
    const magnitudeDb = re.map((r, k) => {
      const c = k === 0 || k === this.n / 2 ? 1 : 2;
      const p = c * (r * r + im[k] * im[k]) * this.invNorm;
      return 10 * Math.log10(p > 0 ? p : FLOOR_POWER);
    });
    return fractionalOctaveBandEnergy({
      frequencies,
      magnitudeDb,
      measurementWindowHz: { minHz: 20, maxHz: Math.min(this.rate / 2, 20000) },
      bandsPerOctave: 24,
    });
  }

  push(left: ArrayLike<number>, right: ArrayLike<number>): FftData | null {
    for (let i = 0; i < left.length; i++) {
      this.history[0].push(left[i]);
      this.history[1].push(right[i]);
    }
    if (this.history[0].length < this.n) return null;
    const [a, b] = this.history.map((h) => this.bands(h.slice(h.length - this.n)));
    const keep = this.n - this.n / 2;
    for (const h of this.history) h.splice(0, h.length - keep);
    return {
      left: a.magnitude,
      right: b.magnitude,
      sample_rate: this.rate,
      bin_count: a.magnitude.length,
      channels: [a.magnitude, b.magnitude],
      frequencies: a.frequencies,
      spectrum_domain: BAND_DOMAIN,
    };
  }
}

/**
 * A capture audio service over the USB audio stream. Starting it takes a
 * share of the stream; a native stop of the recording is reported as a
 * capture fault, so a measurement in progress ends instead of waiting.
 */
export function usbCaptureAudio(stream: SpectrumStream): CaptureAudio {
  const fft = new Set<(data: FftData) => void>();
  const rms = new Set<(data: RmsData) => void>();
  const owner = { capture: 'input-eq' };
  let fftOn = false;
  let frames: BandFrames | null = null;
  let started = false;
  const sink = (block: PcmBlock) => {
    const [left, right = left] = block.channels;
    const level: RmsData = { left: blockLevelDb(left), right: blockLevelDb(right) };
    for (const h of rms) h(level);
    if (!fftOn) return;
    if (!frames) frames = new BandFrames(block.sampleRate);
    const frame = frames.push(left, right);
    if (frame) for (const h of fft) h(frame);
  };
  return {
    isActive: async () => started,
    async start() {
      await stream.acquire(owner);
      frames = null;
      started = true;
      stream.addSink(sink);
    },
    async stop() {
      if (!started) return;
      started = false;
      stream.removeSink(sink);
      frames = null;
      await stream.release(owner);
    },
    setFftEnabled: async (enabled) => {
      fftOn = enabled;
    },
    getSampleRate: async () => stream.sampleRate ?? 48000,
    onFft: (h) => void fft.add(h),
    offFft: (h) => void fft.delete(h),
    onRms: (h) => void rms.add(h),
    offRms: (h) => void rms.delete(h),
    onCaptureFault: (handler) =>
      stream.onStopped(() => {
        if (started) handler(new CaptureFaultError('capture-stopped', 'Android stopped the USB audio recording.'));
      }),
  };
}
