/**
 * The filter chain an output had while a capture was taken, and where that
 * chain alone puts a direct arrival: a capture taken through a crossover
 * carries the crossover's own delay, which must come off before the arrivals
 * of two drivers are compared.
 */
import { crossoverSections, filterSignal, peakingBiquad, sectionsResponse } from '@/dsp';
import type { Biquad } from '@/dsp';
import { fftRadix2, ifftReal } from '@/measurement';
import type { CrossoverFilter } from '@/dsp';
import { analyzePeak, peakWindowMs } from './directImpulseTiming';
import { ARRIVAL_FRACTION, firstArrival } from './transitionAlignment';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
const stateOf = (r: Obj): Obj => (isObj(r.channelState) ? r.channelState : {});

/** Filters are modelled at the devices' rate. */
const CHAIN_RATE = 96000;

export type Side = 'hpf' | 'lpf';

/** A filter entry normalised (defaults for the missing fields); null when it is no object. */
export function normaliseFilter(raw: unknown, side: Side, forcedBypass = false): CrossoverFilter | null {
  if (!isObj(raw)) return null;
  const slope = finite(raw.slope) ? raw.slope : 0;
  return {
    freq: finite(raw.freq) ? raw.freq : side === 'hpf' ? 20 : 20000,
    slope,
    filterType: text(raw.filterType) || text(raw.type) || 'Butterworth',
    q: finite(raw.q) ? raw.q : Math.SQRT1_2,
    bypass: raw.bypass === true || forcedBypass || slope <= 0,
  };
}

/** The record's captured filter of a side, normalised; null when the state has none. */
export const capturedFilter = (record: Obj, side: Side): CrossoverFilter | null =>
  normaliseFilter(stateOf(record)[side], side, stateOf(record).xoverBypass === true);

export const isActive = (f: CrossoverFilter | null | undefined): f is CrossoverFilter =>
  !!f && !f.bypass && f.slope > 0 && f.freq > 0;

const chainCache = new Map<string, number[] | null>();

/** The biquads of a chain of filters and parametric bands (empty when nothing is active). */
function chainSections(hpf: CrossoverFilter | null, lpf: CrossoverFilter | null, eqBands: unknown): Biquad[] {
  const bands = (Array.isArray(eqBands) ? eqBands : []).filter(
    (b): b is Obj =>
      isObj(b) && b.mode === 'Parametric' && finite(b.freq) && finite(b.gain) && finite(b.q) && (b.q as number) > 0,
  );
  return [
    ...(isActive(hpf) ? crossoverSections(hpf, true) : []),
    ...(isActive(lpf) ? crossoverSections(lpf, false) : []),
    ...bands.filter((b) => b.gain !== 0).map((b) => peakingBiquad(b.freq as number, b.gain as number, b.q as number)),
  ];
}

/** The impulse response (96 kHz) of a chain of filters and parametric bands; null when the chain is empty. */
function chainImpulse(hpf: CrossoverFilter | null, lpf: CrossoverFilter | null, eqBands: unknown): number[] | null {
  const key = JSON.stringify([isActive(hpf) ? hpf : null, isActive(lpf) ? lpf : null, eqBands ?? null]);
  if (chainCache.has(key)) return chainCache.get(key) as number[] | null;
  const sections = chainSections(hpf, lpf, eqBands);
  let x: number[] | null = null;
  if (sections.length) {
    const impulse = new Array<number>(8192).fill(0);
    impulse[0] = 1;
    x = filterSignal(sections, impulse);
  }
  if (chainCache.size > 256) chainCache.clear();
  chainCache.set(key, x);
  return x;
}

/** Where the first arrival (0.3 of the peak) of a chain of filters and parametric bands lies (ms). */
export function chainFirstArrivalMs(
  hpf: CrossoverFilter | null,
  lpf: CrossoverFilter | null,
  eqBands: unknown,
): number {
  const x = chainImpulse(hpf, lpf, eqBands);
  return x ? (firstArrival(x, ARRIVAL_FRACTION) * 1000) / CHAIN_RATE : 0;
}

/** Where the direct peak of a chain lies (ms), read as the direct-impulse analysis reads a capture. */
export function chainPeakMs(
  hpf: CrossoverFilter | null,
  lpf: CrossoverFilter | null,
  eqBands: unknown,
  type: string,
): number {
  const x = chainImpulse(hpf, lpf, eqBands);
  return x ? (analyzePeak(x, CHAIN_RATE, peakWindowMs(type)).peakSample * 1000) / CHAIN_RATE : 0;
}

/** Below this level (−36 dB) of the chain the division gives way instead of lifting noise. */
const DEEMBED_FLOOR = 10 ** (-36 / 20);
const deembedded = new WeakMap<Obj, number[]>();

/**
 * A record's impulse with the filter chain it was captured through divided
 * out (regularised where the chain is below −36 dB), so its direct sound is
 * the driver's own: a low-pass moves a capture's direct peak later by about
 * its group delay (about 1.6 ms for a fourth-order one at 230 Hz) and a
 * steep high-pass can turn its first lobe over. The impulse itself when the
 * chain is empty or the record has no impulse.
 */
export function impulseWithoutCapturedChain(record: Obj): number[] {
  const ir = Array.isArray(record.impulse) ? (record.impulse as number[]) : [];
  const sections = chainSections(capturedFilter(record, 'hpf'), capturedFilter(record, 'lpf'), stateOf(record).eqBands);
  const rate = finite(record.sampleRate) && record.sampleRate > 0 ? record.sampleRate : 0;
  if (ir.length < 2 || !sections.length || !rate) return ir;
  const cached = deembedded.get(record);
  if (cached) return cached;
  // Twice the length, so that the division's tails do not wrap onto the direct sound.
  let n = 1;
  while (n < 2 * ir.length) n *= 2;
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  for (let i = 0; i < ir.length; i++) re[i] = ir[i];
  fftRadix2(re, im, false);
  const outRe: number[] = [];
  const outIm: number[] = [];
  const eps2 = DEEMBED_FLOOR * DEEMBED_FLOOR;
  for (let k = 0; k <= n / 2; k++) {
    const f = (k * rate) / n;
    const h = f > 0 ? sectionsResponse(sections, f) : sectionsResponse(sections, 1e-3);
    const p = h.re * h.re + h.im * h.im;
    // X · conj(H) / (|H|² + ε²): the division where the chain passes, a gentle fade where it stops.
    const d = p + eps2;
    outRe.push((re[k] * h.re + im[k] * h.im) / d);
    outIm.push((im[k] * h.re - re[k] * h.im) / d);
  }
  const out = ifftReal(outRe, outIm, n).slice(0, ir.length);
  deembedded.set(record, out);
  return out;
}
