/** Level floors used wherever a level of zero would be minus infinity. */
export const POWER_FLOOR_DB = -120;
export const AMPLITUDE_FLOOR_DB = -100;
export const ETC_FLOOR_DB = -80;

/** 10^(db/10). */
export function dbToPow(db: number): number {
  return Math.pow(10, db / 10);
}

/** 10·log10(power) for power > 0, else the power floor. */
export function powToDb(power: number): number {
  return power > 0 ? 10 * Math.log10(power) : POWER_FLOOR_DB;
}

/** 20·log10(amplitude) for amplitude > 0, else the amplitude floor. */
export function ampToDb(amplitude: number): number {
  return amplitude > 0 ? 20 * Math.log10(amplitude) : AMPLITUDE_FLOOR_DB;
}

/** Smallest power of two not below ceil(n); 1 when n is not a finite positive number. */
export function nextPowerOf2(n: number): number {
  if (!Number.isFinite(n) || !(n > 0)) return 1;
  const target = Math.ceil(n);
  let p = 1;
  while (p < target) p *= 2;
  return p;
}

export function isPowerOf2(n: number): boolean {
  return Number.isInteger(n) && n > 0 && nextPowerOf2(n) === n;
}

/**
 * Running sums of the powers of finite levels, taken from by subtraction. Kept
 * as double-double sums (hi + lo) so that a quiet window after a loud stretch
 * is not lost to cancellation.
 */
export interface PowerPrefix {
  sumHi: Float64Array; // n + 1 entries, [0] = 0
  sumLo: Float64Array;
  count: Uint32Array; // finite levels before index i
}

/** Adds x to the double-double pair acc = [hi, lo] (Knuth's two-sum). */
export function twoSumAdd(acc: [number, number], x: number): void {
  const s = acc[0] + x;
  const bp = s - acc[0];
  const err = acc[0] - (s - bp) + (x - bp);
  acc[0] = s;
  acc[1] += err;
}

export function buildDbPowerPrefix(levelsDb: ArrayLike<number>): PowerPrefix {
  const n = levelsDb.length;
  const sumHi = new Float64Array(n + 1);
  const sumLo = new Float64Array(n + 1);
  const count = new Uint32Array(n + 1);
  const acc: [number, number] = [0, 0];
  let c = 0;
  for (let i = 0; i < n; i++) {
    const v = levelsDb[i];
    if (Number.isFinite(v)) {
      twoSumAdd(acc, dbToPow(v));
      c++;
    }
    sumHi[i + 1] = acc[0];
    sumLo[i + 1] = acc[1];
    count[i + 1] = c;
  }
  return { sumHi, sumLo, count };
}

/** Power sum of the finite levels in [a, b). */
export function prefixPower(p: PowerPrefix, a: number, b: number): number {
  return p.sumHi[b] - p.sumHi[a] + (p.sumLo[b] - p.sumLo[a]);
}

/** Finite-level count in [a, b); an inverted range gives a count ≤ 0. */
export function prefixFinite(p: PowerPrefix, a: number, b: number): number {
  return p.count[b] - p.count[a];
}

/** Mean power of [a, b) in dB, or `fallback` when the range holds no finite level. */
export function prefixMeanDb(p: PowerPrefix, a: number, b: number, fallback: number): number {
  const k = prefixFinite(p, a, b);
  if (k <= 0) return fallback;
  return powToDb(prefixPower(p, a, b) / k);
}
