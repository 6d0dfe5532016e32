import { CrossoverType } from '@/catalog';
import { type Biquad, FS, firstOrderHighPass, firstOrderLowPass, highPassBiquad, lowPassBiquad } from './biquad';
import type { CrossoverFilter } from './types';

/** Highest design frequency of a crossover section. */
export const MAX_CROSSOVER_FREQ = 0.45 * FS;

interface SectionMaker {
  second(f: number, q: number): Biquad;
  first(f: number): Biquad;
}

const HIGH: SectionMaker = { second: highPassBiquad, first: firstOrderHighPass };
const LOW: SectionMaker = { second: lowPassBiquad, first: firstOrderLowPass };

/**
 * Butterworth of order N as second-order sections (and a first-order one for
 * odd N). Pole pairs of an order-N Butterworth have Q = 1/(2 cos θ) with θ the
 * pole angle from the real axis.
 */
function butterworth(order: number, f: number, make: SectionMaker): Biquad[] {
  const sections: Biquad[] = [];
  const pairs = Math.floor(order / 2);
  for (let k = 0; k < pairs; k += 1) {
    const q =
      order % 2 === 0
        ? 1 / (2 * Math.cos((Math.PI * (2 * k + 1)) / (2 * order)))
        : 1 / (2 * Math.cos(((k + 1) * Math.PI) / order));
    sections.push(make.second(f, q));
  }
  if (order % 2 === 1) sections.push(make.first(f));
  return sections;
}

/**
 * The 30 dB/oct "Butterworth" as the amplifiers build it from the type code:
 * a section of Q = 1/(2 sin(π/8)), a first-order section and a section of
 * Q = 1/√2 — not a fifth-order Butterworth. The devices compute this filter
 * themselves, so the editors draw what the device plays.
 */
function butterworth30(f: number, make: SectionMaker): Biquad[] {
  return [make.second(f, 1 / (2 * Math.sin(Math.PI / 8))), make.first(f), make.second(f, Math.SQRT1_2)];
}

/** Bessel corner factors: [low-pass f1, low-pass f2, high-pass f1, high-pass f2]. */
const BESSEL_FACTORS: Readonly<Record<number, readonly [number, number, number, number]>> = {
  12: [1.272, 1.272, 0.786, 0.786],
  18: [1.653, 1.703, 0.708, 0.518],
  24: [1.33, 1.753, 0.652, 0.562],
  30: [1.533, 2.5, 0.652, 0.402],
};

const BESSEL_Q = 1 / Math.sqrt(3);

function bessel(slope: number, f: number, highPass: boolean, make: SectionMaker): Biquad[] {
  const factors = BESSEL_FACTORS[slope] ?? [1, 1, 1, 1];
  const f1 = limit(f * (highPass ? factors[2] : factors[0]));
  const f2 = limit(f * (highPass ? factors[3] : factors[1]));
  switch (slope) {
    case 6:
      return [make.first(f)];
    case 12:
      return [make.second(f2, BESSEL_Q)];
    case 18:
      return [make.second(f2, BESSEL_Q), make.first(f1)];
    case 24:
      return [make.second(f2, BESSEL_Q), make.second(f2, BESSEL_Q)];
    case 30:
      return [make.second(f2, BESSEL_Q), make.second(f2, BESSEL_Q), make.first(f1)];
    default:
      return [];
  }
}

/** The devices' Chebyshev section for one slope. */
export function chebyshevSection(f: number, slope: number, highPass: boolean): Biquad {
  const w = (2 * Math.PI * f) / FS;
  const ripple = slope === 24 ? 0.5 : slope === 30 ? 0.7 : 0.3;
  const a = highPass ? 1 / Math.tan(w / 2) : Math.tan(w / 2);
  const e = Math.sqrt(10 ** (0.1 * ripple) - 1);
  const g0 = Math.sqrt(1 / (1 + e * e));
  const L = highPass ? 0.82 * Math.log10(1 / e + 1 / (e * e) + 1) : 1.5 * Math.log10(1 / e + 1 / (e * e + 1));
  const u = a * Math.sinh(L);
  const theta = (3 * Math.PI) / 4;
  const d = a * Math.sin(theta);
  const p = u * u + d * d;
  const h = 1 - 2 * u * Math.cos(theta) + p;
  const m = p / h;
  const trim = slope === 30 ? 0.7 : slope === 24 ? (highPass ? 0.49 : 0.48) : 0.3;
  const G = g0 * m * 10 ** (trim / 20);
  return {
    b0: G,
    b1: highPass ? -2 * G : 2 * G,
    b2: G,
    a1: ((highPass ? -2 : 2) * (p - 1)) / h,
    a2: (1 + 2 * u * Math.cos(theta) + p) / h,
  };
}

const CHEBYSHEV_COPIES: Readonly<Record<number, number>> = { 6: 1, 12: 2, 18: 3, 24: 3, 30: 3 };

function limit(f: number): number {
  return Math.min(f, MAX_CROSSOVER_FREQ);
}

/**
 * The cascade of sections that realises a crossover filter, as a high-pass
 * (`highPass` true) or a low-pass. Empty for a bypassed filter, slope 0, a
 * frequency at or below 0 and combinations the devices do not offer.
 */
export function crossoverSections(filter: CrossoverFilter, highPass: boolean): Biquad[] {
  if (filter.bypass || !(filter.slope > 0) || !(filter.freq > 0)) return [];
  const f = limit(filter.freq);
  const make = highPass ? HIGH : LOW;
  const slope = filter.slope;
  switch (filter.filterType) {
    case CrossoverType.Butterworth:
      if (slope === 30) return butterworth30(f, make);
      // The other slopes from 6 to 48 dB/oct are Butterworth filters of order slope / 6.
      if (slope % 6 !== 0 || slope > 48) return [];
      return butterworth(slope / 6, f, make);
    case CrossoverType.LinkwitzRiley:
      if (slope === 12) return [make.second(f, 0.5)];
      if (slope === 24) return [make.second(f, Math.SQRT1_2), make.second(f, Math.SQRT1_2)];
      return [];
    case CrossoverType.Bessel:
      return bessel(slope, f, highPass, make);
    case CrossoverType.Chebyshev: {
      const copies = CHEBYSHEV_COPIES[slope];
      if (!copies) return [];
      const section = chebyshevSection(f, slope, highPass);
      return Array.from({ length: copies }, () => section);
    }
    case CrossoverType.SelfDefined:
    case CrossoverType.AllPass:
      return [make.second(f, filter.q || 0.707)];
    default:
      return [];
  }
}
