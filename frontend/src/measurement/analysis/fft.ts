import FFT from 'fft.js';
import { isPowerOf2 } from './db';
import { MAX_POINTS } from './limits';

type Buffer = number[] | Float64Array;

// Real transforms run on fft.js (radix-4, twiddles from a table, double
// precision): about twice the speed of the radix-2 below on half the work.
// Its complex transform measured slower than the radix-2 in this engine, so
// complex data stays there. A plan holds a table of 2n numbers, so only the
// sizes used last are kept.
const KEPT_PLANS = 4;
const plans = new Map<number, FFT>();

function plan(n: number): FFT {
  let p = plans.get(n);
  if (p) {
    plans.delete(n);
  } else {
    p = new FFT(n);
    if (plans.size >= KEPT_PLANS) plans.delete(plans.keys().next().value as number);
  }
  plans.set(n, p);
  return p;
}

/**
 * Radix-2 complex FFT in place (forward e^{-iθ}; the inverse scales by 1/n).
 * Twiddles come from a per-stage recurrence: one sine and one cosine per stage.
 */
export function fftRadix2(re: Buffer, im: Buffer, inverse = false): void {
  if (re.length !== im.length) throw new Error('FFT real/imag lengths must match');
  const n = re.length;
  if (!isPowerOf2(n)) throw new Error(`FFT size must be a power of 2, got ${n}`);

  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    while (j & bit) {
      j ^= bit;
      bit >>= 1;
    }
    j |= bit;
    if (i < j) {
      let t = re[i];
      re[i] = re[j];
      re[j] = t;
      t = im[i];
      im[i] = im[j];
      im[j] = t;
    }
  }

  for (let m = 2; m <= n; m *= 2) {
    const theta = ((inverse ? 2 : -2) * Math.PI) / m;
    const wmRe = Math.cos(theta);
    const wmIm = Math.sin(theta);
    const half = m >> 1;
    for (let k = 0; k < n; k += m) {
      let wRe = 1;
      let wIm = 0;
      for (let j = 0; j < half; j++) {
        const a = k + j;
        const b = a + half;
        const tRe = wRe * re[b] - wIm * im[b];
        const tIm = wRe * im[b] + wIm * re[b];
        re[b] = re[a] - tRe;
        im[b] = im[a] - tIm;
        re[a] = re[a] + tRe;
        im[a] = im[a] + tIm;
        const nextRe = wRe * wmRe - wIm * wmIm;
        wIm = wRe * wmIm + wIm * wmRe;
        wRe = nextRe;
      }
    }
  }

  if (inverse) {
    const scale = 1 / n;
    for (let i = 0; i < n; i++) {
      re[i] *= scale;
      im[i] *= scale;
    }
  }
}

export interface RealSpectrum {
  re: number[]; // bins 0 … N/2
  im: number[];
  N: number;
}

/** FFT of real samples zero-padded to the next power of two (at least 1). */
export function fftReal(samples: ArrayLike<number>): RealSpectrum {
  const len = Math.max(samples.length, 1);
  if (len > MAX_POINTS) throw new RangeError(`FFT size exceeds the limit of ${MAX_POINTS} points`);
  let n = 1;
  while (n < len) n *= 2;
  const input = new Float64Array(n);
  let finite = true;
  for (let i = 0; i < samples.length; i++) {
    input[i] = samples[i];
    finite &&= Number.isFinite(input[i]);
  }
  if (n === 1) return { re: [input[0]], im: [0], N: 1 };
  const bins = n / 2 + 1;
  if (!finite) {
    // A sample that is not a finite number leaves no bin defined (the real
    // transform would keep the imaginary parts it knows to be zero).
    return { re: new Array<number>(bins).fill(NaN), im: new Array<number>(bins).fill(NaN), N: n };
  }
  // A real transform fills bins 0 … n/2 of the interleaved output.
  const out = new Float64Array(2 * n);
  plan(n).realTransform(out, input);
  const re = new Array<number>(bins);
  const im = new Array<number>(bins);
  for (let k = 0; k < bins; k++) {
    re[k] = out[2 * k];
    im[k] = out[2 * k + 1];
  }
  return { re, im, N: n };
}

/**
 * n real samples from the non-negative bins. Bins 1 … m−2 are mirrored as
 * complex conjugates and the last given bin is not: with fewer than n/2+1 bins
 * that bin contributes only half, unlike a textbook inverse real FFT.
 */
export function ifftReal(re: ArrayLike<number>, im: ArrayLike<number>, n: number): number[] {
  if (!isPowerOf2(n)) throw new Error(`IFFT size must be a power of 2, got ${n}`);
  if (n > MAX_POINTS) throw new RangeError(`IFFT size exceeds the limit of ${MAX_POINTS} points`);
  const xr = new Float64Array(n);
  const xi = new Float64Array(n);
  const m = Math.min(re.length, im.length, Math.floor(n / 2) + 1);
  for (let k = 0; k < m; k++) {
    xr[k] = re[k];
    xi[k] = im[k];
  }
  for (let k = 1; k + 1 < m; k++) {
    xr[n - k] = xr[k];
    xi[n - k] = -xi[k];
  }
  fftRadix2(xr, xi, true);
  return Array.from(xr);
}
