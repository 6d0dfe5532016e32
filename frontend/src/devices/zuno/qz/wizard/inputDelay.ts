/**
 * The arithmetic of the wizard's input time alignment: which input is the
 * reference, how two routed impulse responses are correlated (phase-transform
 * weighted, parabolic peak refinement, polarity), how strong a response is,
 * and which input delays line every input up with the latest one.
 */
import { fftRadix2 } from '@/measurement';
import { MAX_DELAY_SAMPLES } from '@/devices/zuno/qz/dspEngine/state';
import { SlotCheckError } from '@/devices/zuno/qz/inputTools/slotCheck';
import { keyed } from '@/devices/zuno/qz/protocol/errors';

/** Device delay unit: samples at 96 kHz. */
export const DEVICE_RATE = 96000;
/** The analysis rate of the capture-only sweep; one of its samples is two device samples. */
export const ANALYSIS_RATE = 48000;
export const VERIFY_TOLERANCE_SAMPLES = 24;
export const LAG_WINDOW_MS = 30;
export const SPECTRAL_GATE = 0.1;
export const MIN_SNR_DB = 18;
export const MIN_PEAK = 1e-5;

/** A measurement failure with its English text and the key and values of its translated text. */
export class InputDelayError extends Error {
  constructor(
    readonly key: string,
    message: string,
    readonly params: Record<string, string | number> = {},
  ) {
    super(message);
    this.name = 'InputDelayError';
    keyed(this, key, params);
  }
}

/** The wizard's text of a measurement failure (key and values), or null for a failure without one. */
export function wizardErrorText(e: unknown): { key: string; params: Record<string, string | number> } | null {
  if (e instanceof InputDelayError) return { key: e.key, params: e.params };
  if (e instanceof SlotCheckError)
    return e.reason === 'preset-changed'
      ? { key: 'app.wizard.inputDelay.error.preset', params: { slot: e.expectedSlot } }
      : { key: 'app.wizard.inputDelay.error.presetCheck', params: {} };
  return null;
}

/** How well an input's label suits as the timing reference. */
export function referencePriority(label: string | null | undefined): number {
  const lower = String(label ?? '').toLowerCase();
  const squashed = lower.replace(/[\s_-]/g, '');
  const words = lower.split(/[^a-z0-9]+/);
  if (squashed.includes('fullrange') || squashed.includes('vollbereich')) return 500;
  if (
    ['front', 'rear', 'rureri'].some((w) => squashed.includes(w)) &&
    !['sub', 'woofer', 'tweeter', 'mid'].some((w) => squashed.includes(w))
  )
    return 450;
  if (lower.includes('woofer') || lower.includes('tiefton') || words.includes('tt')) return 350;
  if (lower.includes('mid') || lower.includes('mittelton') || words.includes('mt')) return 250;
  if (lower.includes('sub')) return 150;
  if (lower.includes('tweeter') || lower.includes('hochton') || words.includes('ht')) return 100;
  return 200;
}

/** The reference: highest label priority, the lowest input on a tie. */
export function chooseReference(channels: readonly number[], labels: ReadonlyArray<string | null | undefined>): number {
  let best = channels[0];
  for (const ch of channels)
    if (
      referencePriority(labels[ch]) > referencePriority(labels[best]) ||
      (referencePriority(labels[ch]) === referencePriority(labels[best]) && ch < best)
    )
      best = ch;
  return best;
}

/** 20·log10(peak / RMS away from the peak); −∞ for responses shorter than 16 samples. */
export function impulseSnr(ir: ArrayLike<number>): { snrDb: number; peak: number } {
  const n = ir.length;
  if (n < 16) return { snrDb: -Infinity, peak: 0 };
  let at = 0;
  for (let i = 1; i < n; i++) if (Math.abs(ir[i]) > Math.abs(ir[at])) at = i;
  const peak = Math.abs(ir[at]);
  const guard = Math.max(8, Math.round(0.02 * n));
  let sum = 0;
  let count = 0;
  for (let i = 0; i < n; i++)
    if (Math.abs(i - at) > guard) {
      sum += ir[i] * ir[i];
      count++;
    }
  const rms = count > 0 ? Math.sqrt(sum / count) : 0;
  return { snrDb: rms > 0 ? 20 * Math.log10(peak / rms) : peak > 0 ? Infinity : -Infinity, peak };
}

export interface Correlation {
  samples: number;
  milliseconds: number;
  polarity: 1 | -1;
  prominence: number;
  marginRatio: number;
}

/** The lag (in samples of `rate`) of `channel` behind `reference`; later arrival is positive. */
export function correlateInputPair(
  reference: ArrayLike<number>,
  channel: ArrayLike<number>,
  rate: number,
): Correlation {
  if (reference.length === 0 || channel.length === 0 || !(rate > 0))
    throw new InputDelayError(
      'app.wizard.inputDelay.error.noResponses',
      'The sweep did not return usable two-channel impulse responses.',
    );
  const longer = Math.max(reference.length, channel.length);
  let n = 1;
  while (n < 2 * longer) n *= 2;
  const ar = new Float64Array(n);
  const ai = new Float64Array(n);
  const br = new Float64Array(n);
  const bi = new Float64Array(n);
  ar.set(Array.from(reference));
  br.set(Array.from(channel));
  fftRadix2(ar, ai);
  fftRadix2(br, bi);
  const lo = Math.max(1, Math.ceil((20 * n) / rate));
  const hi = Math.min(n / 2, Math.floor((Math.min(20000, rate / 2) * n) / rate));
  let maxA = 0;
  let maxB = 0;
  for (let k = lo; k <= hi; k++) {
    maxA = Math.max(maxA, Math.hypot(ar[k], ai[k]));
    maxB = Math.max(maxB, Math.hypot(br[k], bi[k]));
  }
  if (maxA === 0 || maxB === 0)
    throw new InputDelayError(
      'app.wizard.inputDelay.error.noEnergy',
      'The two routed input signals contain no correlatable sweep energy.',
    );
  const xr = new Float64Array(n);
  const xi = new Float64Array(n);
  let used = 0;
  for (let k = lo; k <= hi; k++) {
    const ma = Math.hypot(ar[k], ai[k]);
    const mb = Math.hypot(br[k], bi[k]);
    if (ma < SPECTRAL_GATE * maxA || mb < SPECTRAL_GATE * maxB) continue;
    // channel × conj(reference), normalised to unit magnitude.
    const re = br[k] * ar[k] + bi[k] * ai[k];
    const im = bi[k] * ar[k] - br[k] * ai[k];
    const m = Math.hypot(re, im);
    if (m === 0) continue;
    xr[k] = re / m;
    xi[k] = im / m;
    if (k !== 0 && k !== n / 2) {
      xr[n - k] = xr[k];
      xi[n - k] = -xi[k];
    }
    used++;
  }
  if (used < 2)
    throw new InputDelayError(
      'app.wizard.inputDelay.error.littleEnergy',
      'The two routed input signals contain too little shared sweep energy.',
    );
  fftRadix2(xr, xi, true);
  const shorter = Math.min(reference.length, channel.length);
  const window = Math.min(Math.max(1, Math.round((rate * LAG_WINDOW_MS) / 1000)), Math.max(1, shorter - 1));
  const at = (lag: number) => xr[(lag + n) % n];
  let best = 0;
  let bestAbs = -1;
  let sumSq = 0;
  for (let lag = -window; lag <= window; lag++) {
    const v = Math.abs(at(lag));
    sumSq += v * v;
    if (Number.isFinite(v) && v > bestAbs) {
      bestAbs = v;
      best = lag;
    }
  }
  if (!(bestAbs > 0))
    throw new InputDelayError(
      'app.wizard.inputDelay.error.noCorrelation',
      'The two routed input signals could not be correlated.',
    );
  const polarity: 1 | -1 = at(best) >= 0 ? 1 : -1;
  let refined = best;
  if (best > -window && best < window) {
    const y0 = Math.abs(at(best - 1));
    const y1 = bestAbs;
    const y2 = Math.abs(at(best + 1));
    const curvature = y0 - 2 * y1 + y2;
    if (Math.abs(curvature) >= Number.EPSILON) {
      const offset = Math.max(-0.5, Math.min(0.5, (0.5 * (y0 - y2)) / curvature));
      refined = best + offset;
    }
  }
  const rms = Math.sqrt(sumSq / (2 * window + 1));
  return {
    samples: refined,
    milliseconds: (refined / rate) * 1000,
    polarity,
    prominence: rms > 0 ? bestAbs / rms : Infinity,
    marginRatio: Math.abs(best) / window,
  };
}

/**
 * Device delays (samples at 96 kHz) from the arrivals (48 kHz samples, the
 * reference at 0, later arrival positive): every input waits for the latest.
 */
export function inputDelaysFromArrivals(arrivals: ReadonlyMap<number, number>): Map<number, number> {
  const latest = Math.max(0, ...arrivals.values());
  const out = new Map<number, number>();
  for (const [ch, arrival] of arrivals) {
    const delay = Math.round((latest - arrival) * 2);
    if (delay < 0 || delay > MAX_DELAY_SAMPLES) {
      const ms = (delay / DEVICE_RATE) * 1000;
      const limitMs = (MAX_DELAY_SAMPLES / DEVICE_RATE) * 1000;
      // The developer message keeps the point; the shown text is written by the table in the page's language.
      /* eslint-disable no-restricted-syntax -- developer message, not shown */
      throw new InputDelayError(
        'app.wizard.inputDelay.error.limit',
        `Input ${ch + 1} arrives ${ms.toFixed(2)} ms before the latest input and would need ${delay} delay samples; the QZ limit is ${MAX_DELAY_SAMPLES} samples (${limitMs.toFixed(2)} ms).`,
        { channel: ch + 1, ms, samples: delay, limit: MAX_DELAY_SAMPLES, limitMs },
      );
      /* eslint-enable no-restricted-syntax */
    }
    out.set(ch, delay);
  }
  return out;
}
