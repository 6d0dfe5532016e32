import { POWER_FLOOR_DB, nextPowerOf2 } from './db';
import { fftRadix2 } from './fft';

/** Two responses on one frequency grid: levels in dB, phases in degrees. */
export interface ResponsePair {
  frequencies: ArrayLike<number>;
  magnitudeADb: ArrayLike<number>;
  phaseADeg: ArrayLike<number>;
  magnitudeBDb: ArrayLike<number>;
  phaseBDeg: ArrayLike<number>;
}

export interface ComplexSumOptions {
  delayAMs?: number;
  delayBMs?: number;
  invertA?: boolean;
  invertB?: boolean;
}

export interface SummedResponse {
  magnitude: number[]; // dB, floored at −120 (where the two cancel)
  phase: number[]; // degrees
}

function pairLength(r: ResponsePair): number {
  return Math.min(
    r.frequencies.length,
    r.magnitudeADb.length,
    r.phaseADeg.length,
    r.magnitudeBDb.length,
    r.phaseBDeg.length,
  );
}

function phaseRad(phaseDeg: number, f: number, delayMs: number, invert: boolean): number {
  let phi = ((phaseDeg - (360 * f * delayMs) / 1000) * Math.PI) / 180;
  if (invert) phi += Math.PI;
  return phi;
}

/** What the two responses give together, each delayed (ms) and optionally inverted. */
export function complexSum(r: ResponsePair, options: ComplexSumOptions = {}): SummedResponse {
  const { delayAMs = 0, delayBMs = 0, invertA = false, invertB = false } = options;
  const n = pairLength(r);
  const magnitude = new Array<number>(n);
  const phase = new Array<number>(n);
  for (let i = 0; i < n; i++) {
    const f = r.frequencies[i];
    const a = Math.pow(10, r.magnitudeADb[i] / 20);
    const b = Math.pow(10, r.magnitudeBDb[i] / 20);
    const pa = phaseRad(r.phaseADeg[i], f, delayAMs, invertA);
    const pb = phaseRad(r.phaseBDeg[i], f, delayBMs, invertB);
    const x = a * Math.cos(pa) + b * Math.cos(pb);
    const y = a * Math.sin(pa) + b * Math.sin(pb);
    const h = Math.hypot(x, y);
    // Only an exact cancellation is floored; a tiny remainder keeps its own (very low) level.
    magnitude[i] = h === 0 ? POWER_FLOOR_DB : 20 * Math.log10(h);
    phase[i] = (Math.atan2(y, x) * 180) / Math.PI;
  }
  return { magnitude, phase };
}

export interface DelaySearchOptions {
  delayAMs?: number;
  invertA?: boolean;
  invertB?: boolean;
  /** Subtract mode: flips B's inversion once more. */
  subtract?: boolean;
  freqFrom?: number;
  freqTo?: number;
}

/**
 * Walk steps per millisecond: 0.01 ms, in whole divisions of it where the band
 * reaches past 20 kHz (to 1 µs), so every delay the answer can name is scored.
 */
function delayStepsPerMs(frequencies: readonly number[]): number {
  let fMax = 0;
  for (const f of frequencies) fMax = Math.max(fMax, Math.abs(f));
  return Math.min(1000, Math.max(100, 100 * Math.ceil(fMax / 20000)));
}

/** The used points of the delay search: A as a complex value, B's amplitude and phase. */
interface DelayPoints {
  fs: number[];
  aRe: number[];
  aIm: number[];
  bAmp: number[];
  bPhase: number[];
}

/** Quick scores of evenly spaced delays and the bound of their error against the exact score. */
interface QuickScores {
  scores: Float64Array;
  tolerance: number;
}

/** Below this many points (or off a uniform grid) each point's term is turned delay by delay. */
const CHIRP_MIN_POINTS = 1024;
/** Points per block of the chirp transform. */
const CHIRP_BLOCK = 8192;

/**
 * Score(d) = Σ |A|² + b² + 2·Re Σ conj(A)·b·e^{i(φB − 2πf·d/1000)}: the parts
 * that do not depend on the delay, and conj(A)·b·e^{iφB} per point.
 */
function crossTerms(p: DelayPoints): { base: number; weight: number; re: Float64Array; im: Float64Array } {
  const n = p.fs.length;
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  let base = 0;
  let weight = 0;
  for (let k = 0; k < n; k++) {
    base += p.aRe[k] * p.aRe[k] + p.aIm[k] * p.aIm[k] + p.bAmp[k] * p.bAmp[k];
    const br = p.bAmp[k] * Math.cos(p.bPhase[k]);
    const bi = p.bAmp[k] * Math.sin(p.bPhase[k]);
    re[k] = p.aRe[k] * br + p.aIm[k] * bi;
    im[k] = p.aRe[k] * bi - p.aIm[k] * br;
    weight += 2 * Math.hypot(re[k], im[k]);
  }
  return { base, weight, re, im };
}

/**
 * Quick scores of the delays d0 + k·step, each point's term turned from one
 * delay to the next by a fixed rotation (n·count steps: for short grids).
 */
function rotatedSums(
  p: DelayPoints,
  cross: ReturnType<typeof crossTerms>,
  d0: number,
  step: number,
  count: number,
): Float64Array {
  const sums = new Float64Array(count);
  for (let k = 0; k < p.fs.length; k++) {
    const w = (2 * Math.PI * p.fs[k]) / 1000;
    const c = Math.cos(w * d0);
    const s = -Math.sin(w * d0);
    let zr = cross.re[k] * c - cross.im[k] * s;
    let zi = cross.re[k] * s + cross.im[k] * c;
    const tr = Math.cos(w * step);
    const ti = -Math.sin(w * step);
    for (let j = 0; j < count; j++) {
      sums[j] += zr;
      const nr = zr * tr - zi * ti;
      zi = zr * ti + zi * tr;
      zr = nr;
    }
  }
  return sums;
}

/**
 * The same sums on a uniform frequency grid f0 + j·df as a chirp-z transform,
 * done blockwise by FFT convolution (O(n log n) instead of n·count): with
 * α = 2π·df·step/1000, Σ_j y_j·e^{−iα·j·k} = e^{−iα·k²/2}·(y·e^{−iα·j²/2} ∗ e^{iα·m²/2})_k.
 * Nothing when the grid is not uniform.
 */
function chirpSums(
  p: DelayPoints,
  cross: ReturnType<typeof crossTerms>,
  d0: number,
  step: number,
  count: number,
): Float64Array | undefined {
  const n = p.fs.length;
  const f0 = p.fs[0];
  const df = (p.fs[n - 1] - f0) / (n - 1);
  if (!(df > 0) || !Number.isFinite(df)) return undefined;
  const gridTolerance = 1e-9 * Math.max(Math.abs(p.fs[n - 1]), 1);
  for (let j = 0; j < n; j++) if (!(Math.abs(p.fs[j] - (f0 + j * df)) <= gridTolerance)) return undefined;

  const u = (2 * Math.PI) / 1000;
  const alpha = u * df * step;
  const block = Math.min(CHIRP_BLOCK, n);
  const size = nextPowerOf2(block + count - 1);
  // The chirp e^{iα m²/2} for m = −(block − 1) … count − 1, wrapped, transformed once.
  const hr = new Float64Array(size);
  const hi = new Float64Array(size);
  for (let m = 0; m < count; m++) {
    hr[m] = Math.cos((alpha * m * m) / 2);
    hi[m] = Math.sin((alpha * m * m) / 2);
  }
  for (let m = 1; m < block; m++) {
    hr[size - m] = Math.cos((alpha * m * m) / 2);
    hi[size - m] = Math.sin((alpha * m * m) / 2);
  }
  fftRadix2(hr, hi);

  const sumRe = new Float64Array(count);
  const sumIm = new Float64Array(count);
  const wr = new Float64Array(size);
  const wi = new Float64Array(size);
  for (let start = 0; start < n; start += block) {
    const len = Math.min(block, n - start);
    wr.fill(0);
    wi.fill(0);
    for (let j = 0; j < len; j++) {
      // Moved to the first delay, times the chirp e^{−iα j²/2}.
      const phase = -u * (start + j) * df * d0 - (alpha * j * j) / 2;
      const c = Math.cos(phase);
      const s = Math.sin(phase);
      wr[j] = cross.re[start + j] * c - cross.im[start + j] * s;
      wi[j] = cross.re[start + j] * s + cross.im[start + j] * c;
    }
    fftRadix2(wr, wi);
    for (let m = 0; m < size; m++) {
      const r = wr[m] * hr[m] - wi[m] * hi[m];
      wi[m] = wr[m] * hi[m] + wi[m] * hr[m];
      wr[m] = r;
    }
    fftRadix2(wr, wi, true);
    // The block's offset adds e^{−iα·start·k}.
    for (let k = 0; k < count; k++) {
      const phase = -alpha * k * (k / 2 + start);
      const c = Math.cos(phase);
      const s = Math.sin(phase);
      sumRe[k] += wr[k] * c - wi[k] * s;
      sumIm[k] += wr[k] * s + wi[k] * c;
    }
  }
  const out = new Float64Array(count);
  for (let k = 0; k < count; k++) {
    // Back from the grid's first point: e^{−i·2π·f0·d/1000}.
    const phase = -u * f0 * (d0 + k * step);
    out[k] = sumRe[k] * Math.cos(phase) - sumIm[k] * Math.sin(phase);
  }
  return out;
}

/**
 * Quick scores of the evenly spaced delays d0 + k·step; `tolerance` bounds
 * their rounding against the exact score.
 */
function quickScores(p: DelayPoints, d0: number, step: number, count: number): QuickScores {
  const cross = crossTerms(p);
  const sums =
    (p.fs.length >= CHIRP_MIN_POINTS ? chirpSums(p, cross, d0, step, count) : undefined) ??
    rotatedSums(p, cross, d0, step, count);
  const scores = new Float64Array(count);
  for (let j = 0; j < count; j++) scores[j] = cross.base + 2 * sums[j];
  // Rounding of the transforms, of the grid and of the walked delays stays near 1e-12 of the scale.
  const tolerance = Number.isFinite(cross.base + cross.weight) ? 1e-8 * (cross.base + cross.weight) : Infinity;
  return { scores, tolerance };
}

/** The delay search's final rounding to 0.01 ms (halves upward). */
export function roundDelayHundredths(ms: number): number {
  return Math.round(ms * 100) / 100;
}

/**
 * Delay of B in ms (−10 … 10, 0.01 ms resolution) that maximises the summed
 * power over the band (20 … 20000 Hz); 0 when no point lies in the band. The
 * whole range is walked at the answer's resolution before the fine walk around
 * the best, so a main lobe narrower than 0.1 ms is found.
 */
export function findOptimalDelay(r: ResponsePair, options: DelaySearchOptions = {}): number {
  const { delayAMs = 0, invertA = false, invertB = false, subtract = false, freqFrom = 20, freqTo = 20000 } = options;
  const n = pairLength(r);
  const p: DelayPoints = { fs: [], aRe: [], aIm: [], bAmp: [], bPhase: [] };
  const flipB = invertB !== subtract;
  for (let i = 0; i < n; i++) {
    const f = r.frequencies[i];
    if (!(f >= freqFrom && f <= freqTo)) continue;
    const a = Math.pow(10, r.magnitudeADb[i] / 20);
    const pa = phaseRad(r.phaseADeg[i], f, delayAMs, invertA);
    let pb = (r.phaseBDeg[i] * Math.PI) / 180;
    if (flipB) pb += Math.PI;
    p.fs.push(f);
    p.aRe.push(a * Math.cos(pa));
    p.aIm.push(a * Math.sin(pa));
    p.bAmp.push(Math.pow(10, r.magnitudeBDb[i] / 20));
    p.bPhase.push(pb);
  }
  if (p.fs.length === 0) return 0;

  const score = (d: number): number => {
    let total = 0;
    for (let k = 0; k < p.fs.length; k++) {
      const angle = p.bPhase[k] - (2 * Math.PI * p.fs[k] * d) / 1000;
      const re = p.aRe[k] + p.bAmp[k] * Math.cos(angle);
      const im = p.aIm[k] + p.bAmp[k] * Math.sin(angle);
      total += re * re + im * im;
    }
    return total;
  };
  let best = 0;
  let bestScore = -Infinity;
  // Walks the delays in order (strictly larger scores win, ties keep the
  // earlier delay), scoring exactly only those whose quick score comes within
  // reach of the best.
  const search = (delays: number[]): void => {
    let quick: QuickScores | undefined;
    let threshold = -Infinity;
    if (delays.length >= 2) {
      const step = (delays[delays.length - 1] - delays[0]) / (delays.length - 1);
      quick = quickScores(p, delays[0], step, delays.length);
      let max = -Infinity;
      for (const v of quick.scores) if (v > max) max = v;
      threshold = Number.isFinite(max) ? max - 2 * quick.tolerance : -Infinity;
    }
    delays.forEach((d, k) => {
      if (quick && quick.scores[k] < threshold) return;
      const v = score(d);
      if (v > bestScore) {
        bestScore = v;
        best = d;
      }
    });
  };
  // The whole range at the answer's resolution (finer for content above
  // 20 kHz): a walk in 0.1 ms steps would step over a main lobe of about
  // ±1/(4·fmax) and settle on a side lobe.
  const perMs = delayStepsPerMs(p.fs);
  search(Array.from({ length: 20 * perMs + 1 }, (_, k) => -10 + k / perMs));
  const fine: number[] = [];
  for (let d = best - 0.5; d <= best + 0.5; d += 0.01) fine.push(d);
  search(fine);
  return roundDelayHundredths(best);
}
