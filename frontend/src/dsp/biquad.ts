/**
 * Second-order section designs at the devices' processing rate, and the
 * complex response of a section.
 */

/** Processing rate of every design and evaluation in this library. */
export const FS = 96000;

/** A section normalised so that a0 = 1: (b0 + b1 z⁻¹ + b2 z⁻²) / (1 + a1 z⁻¹ + a2 z⁻²). */
export interface Biquad {
  readonly b0: number;
  readonly b1: number;
  readonly b2: number;
  readonly a1: number;
  readonly a2: number;
}

export interface Complex {
  readonly re: number;
  readonly im: number;
}

export const IDENTITY_BIQUAD: Biquad = Object.freeze({ b0: 1, b1: 0, b2: 0, a1: 0, a2: 0 });

/** H(e^jw) of a section at a frequency in Hz; (1, 0) where the denominator vanishes. */
export function biquadResponse(biquad: Biquad, frequency: number): Complex {
  const w = (2 * Math.PI * frequency) / FS;
  const h = { re: 1, im: 0 };
  return sectionAt(biquad, Math.cos(w), -Math.sin(w), Math.cos(2 * w), -Math.sin(2 * w), h) ? h : { re: 1, im: 0 };
}

/**
 * H of one section at z⁻¹ = c1 + i·s1, z⁻² = c2 + i·s2, written into `h`;
 * false (and `h` untouched) where the denominator vanishes.
 */
function sectionAt(b: Biquad, c1: number, s1: number, c2: number, s2: number, h: { re: number; im: number }): boolean {
  const nr = b.b0 + b.b1 * c1 + b.b2 * c2;
  const ni = b.b1 * s1 + b.b2 * s2;
  const dr = 1 + b.a1 * c1 + b.a2 * c2;
  const di = b.a1 * s1 + b.a2 * s2;
  const dd = dr * dr + di * di;
  if (dd < 1e-30) return false;
  h.re = (nr * dr + ni * di) / dd;
  h.im = (ni * dr - nr * di) / dd;
  return true;
}

/**
 * The complex product of the sections' responses at one frequency: the
 * sines and cosines taken once for all sections, no object per section (a
 * redraw of many outputs evaluates tens of thousands of sections).
 */
export function cascadeResponse(sections: readonly Biquad[], frequency: number): Complex {
  const w = (2 * Math.PI * frequency) / FS;
  const c1 = Math.cos(w);
  const s1 = -Math.sin(w);
  const c2 = Math.cos(2 * w);
  const s2 = -Math.sin(2 * w);
  const h = { re: 1, im: 0 };
  let re = 1;
  let im = 0;
  for (const section of sections) {
    if (!sectionAt(section, c1, s1, c2, s2, h)) continue;
    const nextRe = re * h.re - im * h.im;
    im = re * h.im + im * h.re;
    re = nextRe;
  }
  return { re, im };
}

interface Angles {
  /** cos w */
  c: number;
  /** sin w / (2q) */
  alpha: number;
  /** 1 + alpha */
  s: number;
}

function angles(f: number, q: number): Angles {
  const w = (2 * Math.PI * f) / FS;
  const alpha = Math.sin(w) / (2 * q);
  return { c: Math.cos(w), alpha, s: 1 + alpha };
}

function prewarp(f: number): number {
  return Math.tan((Math.PI * f) / FS);
}

export function peakingBiquad(f: number, gain: number, q: number): Biquad {
  const { c, alpha } = angles(f, q);
  const A = 10 ** (gain / 40);
  const d = 1 + alpha / A;
  const b1 = (-2 * c) / d;
  return { b0: (1 + alpha * A) / d, b1, b2: (1 - alpha * A) / d, a1: b1, a2: (1 - alpha / A) / d };
}

export function lowShelfBiquad(f: number, gain: number, q: number): Biquad {
  if (gain === 0) return IDENTITY_BIQUAD;
  const K = prewarp(f);
  const V = 10 ** (gain / 20);
  const k = 1 / q;
  const K2 = K * K;
  if (gain > 0) {
    const D = 1 + k * K + K2;
    const sv = Math.sqrt(V);
    return {
      b0: (1 + sv * k * K + V * K2) / D,
      b1: (2 * (V * K2 - 1)) / D,
      b2: (1 - sv * k * K + V * K2) / D,
      a1: (2 * (K2 - 1)) / D,
      a2: (1 - k * K + K2) / D,
    };
  }
  const W = 1 / V;
  const sw = Math.sqrt(W);
  const D = 1 + k * sw * K + W * K2;
  return {
    b0: (1 + k * K + K2) / D,
    b1: (2 * (K2 - 1)) / D,
    b2: (1 - k * K + K2) / D,
    a1: (2 * (W * K2 - 1)) / D,
    a2: (1 - k * sw * K + W * K2) / D,
  };
}

export function highShelfBiquad(f: number, gain: number, q: number): Biquad {
  if (gain === 0) return IDENTITY_BIQUAD;
  const K = prewarp(f);
  const V = 10 ** (gain / 20);
  const k = 1 / q;
  const K2 = K * K;
  if (gain > 0) {
    const D = 1 + k * K + K2;
    const sv = Math.sqrt(V);
    return {
      b0: (V + sv * k * K + K2) / D,
      b1: (2 * (K2 - V)) / D,
      b2: (V - sv * k * K + K2) / D,
      a1: (2 * (K2 - 1)) / D,
      a2: (1 - k * K + K2) / D,
    };
  }
  const W = 1 / V;
  const sw = Math.sqrt(W);
  const U = W + k * sw * K + K2;
  const E = 1 + (k / sw) * K + K2 / W;
  return {
    b0: (1 + k * K + K2) / U,
    b1: (2 * (K2 - 1)) / U,
    b2: (1 - k * K + K2) / U,
    a1: (2 * (K2 / W - 1)) / E,
    a2: (1 - (k / sw) * K + K2 / W) / E,
  };
}

export function notchBiquad(f: number, q: number): Biquad {
  const { c, alpha, s } = angles(f, q);
  return { b0: 1 / s, b1: (-2 * c) / s, b2: 1 / s, a1: (-2 * c) / s, a2: (1 - alpha) / s };
}

/** Band-pass with 0 dB at its centre. */
export function bandpassBiquad(f: number, q: number): Biquad {
  const { c, alpha, s } = angles(f, q);
  return { b0: alpha / s, b1: 0, b2: -alpha / s, a1: (-2 * c) / s, a2: (1 - alpha) / s };
}

export function allpassBiquad(f: number, q: number): Biquad {
  const { c, alpha, s } = angles(f, q > 0 ? q : 0.7);
  return { b0: (1 - alpha) / s, b1: (-2 * c) / s, b2: 1, a1: (-2 * c) / s, a2: (1 - alpha) / s };
}

/** First-order tilt around f. */
export function tiltBiquad(f: number, gain: number): Biquad {
  if (gain === 0) return IDENTITY_BIQUAD;
  const K = prewarp(f);
  const r = 10 ** (gain / 40);
  const i = r + K;
  return { b0: (r * K + 1) / i, b1: (r * K - 1) / i, b2: 0, a1: (K - r) / i, a2: 0 };
}

export function highPassBiquad(f: number, q: number): Biquad {
  const { c, alpha, s } = angles(f, q);
  return {
    b0: (1 + c) / (2 * s),
    b1: -(1 + c) / s,
    b2: (1 + c) / (2 * s),
    a1: (-2 * c) / s,
    a2: (1 - alpha) / s,
  };
}

export function lowPassBiquad(f: number, q: number): Biquad {
  const { c, alpha, s } = angles(f, q);
  return {
    b0: (1 - c) / (2 * s),
    b1: (1 - c) / s,
    b2: (1 - c) / (2 * s),
    a1: (-2 * c) / s,
    a2: (1 - alpha) / s,
  };
}

function firstOrderDenominator(f: number): { n: number; c: number; i: number } {
  const w = (2 * Math.PI * f) / FS;
  const n = Math.sin(w);
  const c = Math.cos(w);
  return { n, c, i: n + c + 1 };
}

export function firstOrderHighPass(f: number): Biquad {
  const { n, c, i } = firstOrderDenominator(f);
  return { b0: (1 + c) / i, b1: -(1 + c) / i, b2: 0, a1: (n - c - 1) / i, a2: 0 };
}

export function firstOrderLowPass(f: number): Biquad {
  const { n, c, i } = firstOrderDenominator(f);
  return { b0: n / i, b1: n / i, b2: 0, a1: (n - c - 1) / i, a2: 0 };
}
