import { buildDbPowerPrefix, prefixFinite, prefixMeanDb, prefixPower } from './db';

export interface FdwOptions {
  lowFreq?: number;
  highFreq?: number;
  lowCycles?: number;
  highCycles?: number;
}

type Values = ArrayLike<number>;

/** First index whose frequency is not below x (sorted frequencies). */
function lowerIndex(f: Values, x: number): number {
  let lo = 0;
  let hi = f.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (f[mid] < x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** First index whose frequency is above x (sorted frequencies). */
function upperIndex(f: Values, x: number): number {
  let lo = 0;
  let hi = f.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (!(x < f[mid])) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function ascending(f: Values): boolean {
  for (let i = 1; i < f.length; i++) if (!(f[i - 1] <= f[i])) return false;
  return true;
}

/**
 * First index whose frequency is not below x (sorted frequencies), walked
 * from `from`, the answer for a nearby x: windows that slide along the
 * spectrum move their edges a few bins at a time.
 */
function lowerIndexFrom(f: Values, x: number, from: number): number {
  let i = from;
  while (i < f.length && f[i] < x) i++;
  while (i > 0 && !(f[i - 1] < x)) i--;
  return i;
}

/** First index whose frequency is above x (sorted frequencies), walked from `from`. */
function upperIndexFrom(f: Values, x: number, from: number): number {
  let i = from;
  while (i < f.length && !(x < f[i])) i++;
  while (i > 0 && x < f[i - 1]) i--;
  return i;
}

/** The values as a plain array (a loop: far quicker than Array.from on a typed array). */
function copyOf(values: Values, n = values.length): number[] {
  const out = new Array<number>(n);
  for (let i = 0; i < n; i++) out[i] = values[i];
  return out;
}

/** Mean of the finite values in [a, b), or `fallback` when there are none. */
type WindowMean = (a: number, b: number, fallback: number) => number;

function linearMeans(values: Values): WindowMean {
  const sum = new Float64Array(values.length + 1);
  const lo = new Float64Array(values.length + 1);
  const count = new Uint32Array(values.length + 1);
  let hi = 0;
  let err = 0;
  let c = 0;
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    if (Number.isFinite(v)) {
      const s = hi + v;
      const bp = s - hi;
      err += hi - (s - bp) + (v - bp);
      hi = s;
      c++;
    }
    sum[i + 1] = hi;
    lo[i + 1] = err;
    count[i + 1] = c;
  }
  return (a, b, fallback) => {
    const k = count[b] - count[a];
    if (k <= 0) return fallback;
    return (sum[b] - sum[a] + (lo[b] - lo[a])) / k;
  };
}

function powerMeans(levelsDb: Values): WindowMean {
  const prefix = buildDbPowerPrefix(levelsDb);
  return (a, b, fallback) => prefixMeanDb(prefix, a, b, fallback);
}

function fdwWith(values: Values, frequencies: Values, options: FdwOptions, means: (v: Values) => WindowMean): number[] {
  const n = values.length;
  const out = copyOf(values);
  if (n === 0 || frequencies.length !== n) return out;
  const { lowFreq = 200, highFreq = 4000, lowCycles = 20, highCycles = 3 } = options;
  const mean = means(values);
  const logLow = Math.log10(lowFreq);
  const logSpan = Math.log10(highFreq) - logLow;
  const cMin = Math.min(lowCycles, highCycles);
  const cMax = Math.max(lowCycles, highCycles);
  // On an ascending grid the window edges are walked from the last point's
  // (the same indices as a binary search, found in a few steps); any other
  // grid is searched as before.
  const walk = ascending(frequencies);
  let a = 0;
  let b = 0;
  for (let i = 0; i < n; i++) {
    const f = frequencies[i];
    if (!(f > 0)) continue;
    const x = (Math.log10(Math.max(f, 1)) - logLow) / logSpan;
    let c = lowCycles + x * (highCycles - lowCycles);
    if (Number.isNaN(c)) continue;
    c = Math.min(Math.max(c, cMin), cMax);
    const r = Math.pow(2, 1 / (2 * c));
    a = walk ? lowerIndexFrom(frequencies, f / r, a) : lowerIndex(frequencies, f / r);
    b = walk ? upperIndexFrom(frequencies, f * r, b) : upperIndex(frequencies, f * r);
    if (b <= a) continue;
    out[i] = mean(a, b, values[i]);
  }
  return out;
}

function octaveWith(
  values: Values,
  frequencies: Values,
  bandsPerOctave: number,
  means: (v: Values) => WindowMean,
): number[] {
  const n = values.length;
  const out = copyOf(values);
  if (n === 0 || frequencies.length !== n || !(bandsPerOctave > 0.5)) return out;
  const mean = means(values);
  const r = Math.pow(2, 1 / (2 * bandsPerOctave));
  let lo = 0;
  let hi = 0;
  for (let i = 0; i < n; i++) {
    const f = frequencies[i];
    if (!(f > 0)) continue;
    const low = f / r;
    const high = f * r;
    while (lo < n && frequencies[lo] < low) lo++;
    hi = Math.max(hi, lo);
    while (hi < n && !(frequencies[hi] > high)) hi++;
    out[i] = mean(lo, hi, values[i]);
  }
  return out;
}

/**
 * Frequency-dependent-window smoothing: at each point the power mean over a
 * window 1/c octave wide, c moving log-linearly from lowCycles (20) at lowFreq
 * (200 Hz) to highCycles (3) at highFreq (4000 Hz). Levels are returned
 * unchanged when the lists are empty or differ in length; a point whose window
 * holds no finite level (or is inverted, as negative cycles give) keeps its level.
 */
export function fdwSmooth(levelsDb: Values, frequencies: Values, options: FdwOptions = {}): number[] {
  return fdwWith(levelsDb, frequencies, options, powerMeans);
}

/** FDW smoothing of linear values (phase and the like): arithmetic means, no dB. */
export function fdwSmoothLinear(values: Values, frequencies: Values, options: FdwOptions = {}): number[] {
  return fdwWith(values, frequencies, options, linearMeans);
}

/** Power mean over ±1/(2B) octave at each point; unchanged for B ≤ 0.5. */
export function octaveSmooth(levelsDb: Values, frequencies: Values, bandsPerOctave: number): number[] {
  return octaveWith(levelsDb, frequencies, bandsPerOctave, powerMeans);
}

/** Octave smoothing of linear values: arithmetic means, no dB. */
export function octaveSmoothLinear(values: Values, frequencies: Values, bandsPerOctave: number): number[] {
  return octaveWith(values, frequencies, bandsPerOctave, linearMeans);
}

function bandLevelSmooth(frequencies: Values, levelsDb: Values, q: number): number[] {
  const n = Math.min(frequencies.length, levelsDb.length);
  const levels = copyOf(levelsDb, n);
  const out = levels.slice();
  if (n === 0) return out;
  const binWidth = n === 1 ? 1 : frequencies[1] - frequencies[0];
  // A grid without a positive finite spacing has no band level to scale to.
  if (!Number.isFinite(binWidth) || !(binWidth > 0)) return out;
  const prefix = buildDbPowerPrefix(levels);
  const up = Math.pow(2, q / 2);
  const down = Math.pow(2, -q / 2);
  let lo = 0;
  let hi = 0;
  for (let i = 0; i < n; i++) {
    const f = frequencies[i];
    if (!(f > 0)) continue;
    const u = f * up;
    const l = f * down;
    while (hi < n && frequencies[hi] <= u) hi++;
    while (lo < hi && frequencies[lo] < l) lo++;
    const k = prefixFinite(prefix, lo, hi);
    if (k <= 0) continue;
    const power = prefixPower(prefix, lo, hi);
    if (!(power > 0)) continue;
    out[i] = 10 * Math.log10((((u - l) / binWidth) * power) / k);
  }
  return out;
}

/**
 * Smoothing by a fraction text such as "1/6". "none", malformed texts and
 * non-positive fractions return the levels unchanged. The two parts are read
 * with the platform's number conversion (spaces allowed, an empty part is 0).
 * With `bandLevel` the result is the level of a sliding constant-percentage
 * band (the power sum scaled to the band width) instead of a mean.
 */
export function fractionalOctaveSmooth(
  frequencies: Values,
  levelsDb: Values,
  fraction = 'none',
  bandLevel = false,
): number[] {
  const unchanged = () => copyOf(levelsDb);
  if (fraction === 'none') return unchanged();
  const parts = fraction.split('/');
  if (parts.length !== 2) return unchanged();
  const num = Number(parts[0]);
  const den = Number(parts[1]);
  if (Number.isNaN(num) || Number.isNaN(den) || den === 0) return unchanged();
  const q = num / den;
  if (!Number.isFinite(q) || !(q > 0)) return unchanged();
  if (!bandLevel) return octaveSmooth(levelsDb, frequencies, 1 / q);
  return bandLevelSmooth(frequencies, levelsDb, q);
}
