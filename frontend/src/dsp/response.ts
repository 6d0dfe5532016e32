import { EqMode } from '@/catalog';
import {
  type Biquad,
  allpassBiquad,
  bandpassBiquad,
  cascadeResponse,
  highShelfBiquad,
  lowShelfBiquad,
  notchBiquad,
  peakingBiquad,
  tiltBiquad,
} from './biquad';
import { crossoverSections } from './crossover';
import type { CrossoverFilter, EqBand } from './types';

/** Whether a band changes the signal at all. */
export function isBandActive(band: EqBand): boolean {
  if (!(band.freq > 0)) return false;
  switch (band.mode) {
    case EqMode.Allpass:
      return true;
    case EqMode.Notch:
    case EqMode.Bandpass:
      return band.q > 0;
    default:
      return band.gain !== 0 && band.q > 0;
  }
}

/** The section a band is realised with. */
export function bandBiquad(band: EqBand): Biquad {
  switch (band.mode) {
    case EqMode.LowShelf:
      return lowShelfBiquad(band.freq, band.gain, band.q);
    case EqMode.HighShelf:
      return highShelfBiquad(band.freq, band.gain, band.q);
    case EqMode.Allpass:
      return allpassBiquad(band.freq, band.q);
    case EqMode.Notch:
      return notchBiquad(band.freq, band.q);
    case EqMode.Bandpass:
      return bandpassBiquad(band.freq, band.q);
    case EqMode.Tilt:
      return tiltBiquad(band.freq, band.gain);
    default:
      return peakingBiquad(band.freq, band.gain, band.q);
  }
}

export interface ChainResponse {
  frequencies: number[];
  /** dB */
  magnitudes: number[];
  /** degrees */
  phases: number[];
}

export const RESPONSE_MIN_FREQ = 10;
export const RESPONSE_MAX_FREQ = 24000;

/** `points` frequencies spaced logarithmically from 10 Hz to 24 kHz, both ends included. */
export function responseFrequencies(points = 256): number[] {
  const count = Math.max(1, Math.floor(points));
  if (count === 1) return [RESPONSE_MIN_FREQ];
  const ratio = Math.log(RESPONSE_MAX_FREQ / RESPONSE_MIN_FREQ);
  return Array.from({ length: count }, (_, i) =>
    i === count - 1 ? RESPONSE_MAX_FREQ : RESPONSE_MIN_FREQ * Math.exp((ratio * i) / (count - 1)),
  );
}

/** The sections of an output's chain: its active bands in order, then the high-pass, then the low-pass. */
export function chainSections(
  bands: readonly EqBand[],
  highPass?: CrossoverFilter | null,
  lowPass?: CrossoverFilter | null,
): Biquad[] {
  return [
    ...bands.filter(isBandActive).map(bandBiquad),
    ...(highPass ? crossoverSections(highPass, true) : []),
    ...(lowPass ? crossoverSections(lowPass, false) : []),
  ];
}

/** The complex product of the sections' responses at one frequency. */
export function sectionsResponse(sections: readonly Biquad[], frequency: number): { re: number; im: number } {
  return cascadeResponse(sections, frequency);
}

/**
 * Magnitude (dB, floored at -200 dB) and phase (degrees, −180..180) of a
 * cascade at each of the frequencies, each evaluated at the frequency itself
 * so that narrow bands keep their height.
 */
export function sectionsCurve(
  sections: readonly Biquad[],
  frequencies: readonly number[],
): { magnitudeDb: number[]; phaseDeg: number[] } {
  const magnitudeDb: number[] = [];
  const phaseDeg: number[] = [];
  for (const f of frequencies) {
    const { re, im } = sectionsResponse(sections, f);
    magnitudeDb.push(20 * Math.log10(Math.max(Math.hypot(re, im), 1e-10)));
    phaseDeg.push((Math.atan2(im, re) * 180) / Math.PI);
  }
  return { magnitudeDb, phaseDeg };
}

/** Magnitude (dB) and phase (degrees) of a channel's bands and crossover legs at the given frequencies. */
export function chainCurveAt(
  bands: readonly EqBand[],
  highPass: CrossoverFilter | null | undefined,
  lowPass: CrossoverFilter | null | undefined,
  frequencies: readonly number[],
): { freqs: number[]; magnitudeDb: number[]; phaseDeg: number[] } {
  return { freqs: [...frequencies], ...sectionsCurve(chainSections(bands, highPass, lowPass), frequencies) };
}

/** Magnitude (dB) and phase (degrees) of an output's EQ and crossover as the device realises them. */
export function filterChainResponse(
  bands: readonly EqBand[],
  highPass?: CrossoverFilter | null,
  lowPass?: CrossoverFilter | null,
  points = 256,
): ChainResponse {
  const frequencies = responseFrequencies(points);
  const { magnitudeDb, phaseDeg } = sectionsCurve(chainSections(bands, highPass, lowPass), frequencies);
  return { frequencies, magnitudes: magnitudeDb, phases: phaseDeg };
}

/** Samples passed through a cascade of sections (direct form I, at rest before the first sample). */
export function filterSignal(sections: readonly Biquad[], input: ArrayLike<number>): number[] {
  let x = Array.from(input);
  for (const s of sections) {
    const y = new Array<number>(x.length);
    let x1 = 0;
    let x2 = 0;
    let y1 = 0;
    let y2 = 0;
    for (let i = 0; i < x.length; i++) {
      const v = s.b0 * x[i] + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
      x2 = x1;
      x1 = x[i];
      y2 = y1;
      y1 = v;
      y[i] = v;
    }
    x = y;
  }
  return x;
}

/** The first `length` samples of the cascade's impulse response at the processing rate. */
export function sectionsImpulse(sections: readonly Biquad[], length: number): number[] {
  const delta = new Array<number>(length).fill(0);
  if (length > 0) delta[0] = 1;
  return filterSignal(sections, delta);
}
