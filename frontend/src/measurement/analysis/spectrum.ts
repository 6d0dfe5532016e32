import { ampToDb } from './db';
import { fftReal } from './fft';
import { MAX_POINTS } from './limits';
import { unwrapPhase } from './phase';
import { hannPeriodic } from './windows';

export const DEFAULT_IMPULSE_SAMPLE_LIMIT = 32768;

export interface ImpulseSpectrum {
  frequencies: number[]; // k·fs/N for k = 0 … N/2
  magnitudeDb: number[]; // 20·log10(|X_k|/N), floor −100
  phaseRad: number[]; // unwrapped
  fftSize: number;
}

/**
 * Spectrum of an impulse response: the first h = min(limit, length) samples
 * (limit = max(maxSamples, 1), 32768 when absent) are weighted with the first h
 * values of an N-point periodic Hann window, N the next power of two.
 */
export function spectrumFromImpulse(
  impulse: ArrayLike<number>,
  sampleRate: number,
  maxSamples?: number,
): ImpulseSpectrum {
  if (!Number.isFinite(sampleRate) || !(sampleRate > 0)) {
    throw new RangeError('spectrumFromImpulse needs a positive sample rate');
  }
  const limit =
    maxSamples === undefined ? DEFAULT_IMPULSE_SAMPLE_LIMIT : Math.max(maxSamples > 0 ? Math.floor(maxSamples) : 0, 1);
  const h = Math.min(limit, impulse.length);
  if (h > MAX_POINTS) throw new RangeError(`FFT size exceeds the limit of ${MAX_POINTS} points`);
  let n = 1;
  while (n < h) n *= 2;
  const window = hannPeriodic(n);
  const windowed = new Float64Array(n);
  for (let i = 0; i < h; i++) windowed[i] = impulse[i] * window[i];
  const { re, im } = fftReal(windowed);

  const bins = Math.floor(n / 2) + 1;
  const frequencies = new Array<number>(bins);
  const magnitudeDb = new Array<number>(bins);
  const phase = new Array<number>(bins);
  for (let k = 0; k < bins; k++) {
    frequencies[k] = (k * sampleRate) / n;
    magnitudeDb[k] = ampToDb(Math.sqrt(re[k] * re[k] + im[k] * im[k]) / n);
    phase[k] = Math.atan2(im[k], re[k]);
  }
  return { frequencies, magnitudeDb, phaseRad: unwrapPhase(phase), fftSize: n };
}
