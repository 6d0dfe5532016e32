import { AMPLITUDE_FLOOR_DB } from './db';

const C12194_SQ = 148693636;
const C20_6_SQ = 424.36;
const C107_7_SQ = 11599.29;
const C737_9_SQ = 544496.41;

function rA(f: number): number {
  const f2 = f * f;
  return (C12194_SQ * f2 * f2) / ((f2 + C20_6_SQ) * Math.sqrt((f2 + C107_7_SQ) * (f2 + C737_9_SQ)) * (f2 + C12194_SQ));
}

function rC(f: number): number {
  const f2 = f * f;
  return (C12194_SQ * f2) / ((f2 + C20_6_SQ) * (f2 + C12194_SQ));
}

const RA_1000 = rA(1000);
const RC_1000 = rC(1000);

/** A-weighting in dB (0 dB at 1 kHz); −100 for f not above 0. */
export function aWeighting(hz: number): number {
  if (!(hz > 0)) return AMPLITUDE_FLOOR_DB;
  return 20 * Math.log10(rA(hz) / RA_1000);
}

/** C-weighting in dB (0 dB at 1 kHz); −100 for f not above 0. */
export function cWeighting(hz: number): number {
  if (!(hz > 0)) return AMPLITUDE_FLOOR_DB;
  return 20 * Math.log10(rC(hz) / RC_1000);
}

export type Weighting = 'A' | 'C' | 'flat';

/**
 * Adds A- or C-weighting to the first min(#frequencies, #levels) levels; any
 * other name leaves the levels as they are.
 */
export function applyWeighting(
  frequencies: ArrayLike<number>,
  levelsDb: ArrayLike<number>,
  weighting: string,
): number[] {
  const out = Array.from(levelsDb);
  if (weighting !== 'A' && weighting !== 'C') return out;
  const curve = weighting === 'A' ? aWeighting : cWeighting;
  const n = Math.min(frequencies.length, levelsDb.length);
  for (let i = 0; i < n; i++) out[i] += curve(frequencies[i]);
  return out;
}
