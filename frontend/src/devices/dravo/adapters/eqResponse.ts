/** Magnitude response of a Dravo biquad chain at the device's 96 kHz. */
import {
  type Biquad,
  biquadResponse,
  crossoverSections,
  FS,
  highPassBiquad,
  highShelfBiquad,
  lowPassBiquad,
  lowShelfBiquad,
  peakingBiquad,
} from '@/dsp';
import { CrossoverType } from '@/catalog';
import { DravoFilterType as T, type DravoBiquad } from '../controller/registerMap';

const orDefault = (q: number, fallback: number) => (q > 0 ? q : fallback);

function notch(f0: number, q: number): Biquad {
  const w = (2 * Math.PI * f0) / FS;
  const alpha = Math.sin(w) / (2 * q);
  const n = 1 + alpha;
  return { b0: 1 / n, b1: (-2 * Math.cos(w)) / n, b2: 1 / n, a1: (-2 * Math.cos(w)) / n, a2: (1 - alpha) / n };
}

function magnitude(sections: readonly Biquad[], f: number): number {
  let m = 1;
  for (const s of sections) {
    const h = biquadResponse(s, f);
    m *= Math.hypot(h.re, h.im);
  }
  return m;
}

const RIAA_RAW: Biquad = {
  b0: 1 / 0.117096,
  b1: 1.866634 / 0.117096,
  b2: -0.8670602 / 0.117096,
  a1: -0.0999452 / 0.117096,
  a2: -0.0129345 / 0.117096,
};
const RIAA_NORM = magnitude([RIAA_RAW], 1000);
export const RIAA_SECTION: Biquad = {
  ...RIAA_RAW,
  b0: RIAA_RAW.b0 / RIAA_NORM,
  b1: RIAA_RAW.b1 / RIAA_NORM,
  b2: RIAA_RAW.b2 / RIAA_NORM,
};

const PASS_FAMILIES: Partial<Record<T, { family: CrossoverType; high: boolean; defaultSlope: number }>> = {
  [T.LowPassButterworth6]: { family: CrossoverType.Butterworth, high: false, defaultSlope: 6 },
  [T.LowPassButterworth12]: { family: CrossoverType.Butterworth, high: false, defaultSlope: 12 },
  [T.LowPassBessel]: { family: CrossoverType.Bessel, high: false, defaultSlope: 12 },
  [T.LowPassLinkwitzRiley]: { family: CrossoverType.LinkwitzRiley, high: false, defaultSlope: 12 },
  [T.LowPassChebychev]: { family: CrossoverType.Chebyshev, high: false, defaultSlope: 12 },
  [T.HighPassButterworth6]: { family: CrossoverType.Butterworth, high: true, defaultSlope: 6 },
  [T.HighPassButterworth12]: { family: CrossoverType.Butterworth, high: true, defaultSlope: 12 },
  [T.HighPassBessel]: { family: CrossoverType.Bessel, high: true, defaultSlope: 12 },
  [T.HighPassLinkwitzRiley]: { family: CrossoverType.LinkwitzRiley, high: true, defaultSlope: 12 },
  [T.HighPassChebychev]: { family: CrossoverType.Chebyshev, high: true, defaultSlope: 12 },
};

export function biquadSections(b: DravoBiquad): Biquad[] {
  const f = b.freq;
  if (!(f > 0)) return [];
  switch (b.type) {
    case T.AllPass:
    case T.BandPass:
    case T.PhaseShift:
      return [];
    case T.Equalizer:
      return [peakingBiquad(f, b.gainDb, orDefault(b.q, 0.707))];
    case T.EqualizerB:
      return [peakingBiquad(f, b.gainDb, b.slope > 0 ? f / b.slope : orDefault(b.q, 0.707))];
    case T.BassShelf:
      return [lowShelfBiquad(f, b.gainDb, orDefault(b.q, 0.707))];
    case T.TrebleShelf:
      return [highShelfBiquad(f, b.gainDb, orDefault(b.q, 0.707))];
    case T.Notch:
      return [notch(f, b.slope > 0 ? f / b.slope : orDefault(b.q, 1))];
    case T.LowPassVariableQ:
      return [lowPassBiquad(f, orDefault(b.q, 0.707))];
    case T.HighPassVariableQ:
      return [highPassBiquad(f, orDefault(b.q, 0.707))];
    case T.RIAA:
      return [RIAA_SECTION];
  }
  const pass = PASS_FAMILIES[b.type];
  if (!pass) return [];
  const slope = b.slope >= 1 && b.slope <= 8 ? 6 * b.slope : b.slope > 8 ? b.slope : pass.defaultSlope;
  return crossoverSections({ freq: f, slope, filterType: pass.family, q: 0.707, bypass: false }, pass.high);
}

/** 20·log10 of the product of every biquad's magnitude; −120 dB where it is 0. */
export function chainMagnitudeDb(chain: readonly DravoBiquad[], frequencies: readonly number[]): number[] {
  const sections = chain.flatMap(biquadSections);
  return frequencies.map((f) => {
    const m = magnitude(sections, f);
    return m > 0 ? 20 * Math.log10(m) : -120;
  });
}

/** The chain's phase in degrees, wrapped into −180…180 (the all-pass types add none here, as in the magnitude). */
export function chainPhaseDeg(chain: readonly DravoBiquad[], frequencies: readonly number[]): number[] {
  const sections = chain.flatMap(biquadSections);
  return frequencies.map((f) => {
    let re = 1;
    let im = 0;
    for (const s of sections) {
      const h = biquadResponse(s, f);
      [re, im] = [re * h.re - im * h.im, re * h.im + im * h.re];
    }
    return (Math.atan2(im, re) * 180) / Math.PI;
  });
}
