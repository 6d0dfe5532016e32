/**
 * Greedy parametric EQ: the worst remaining deviation gets one peaking band
 * whose width follows the deviation's own width; its response is added to
 * the error and the next worst deviation follows. Boosts are then kept out
 * of no-boost zones, duplicates merged and the total boost limited.
 */
import { biquadResponse, peakingBiquad } from '@/dsp';

export interface PeqBand {
  f0: number;
  gainDb: number;
  Q: number;
}

export interface NoBoostZone {
  lowHz: number;
  highHz: number;
}

export interface PeqOptions {
  numBands?: number;
  fMin?: number;
  fMax?: number;
  qMin?: number;
  qMax?: number;
  qStep?: number;
  minPeakDb?: number;
  maxBoostDb?: number;
  maxCutDb?: number;
  maxBoostQ?: number;
  maxTotalBoostDb?: number;
  noBoostBands?: readonly NoBoostZone[];
  boostPenalty?: number;
  minRureriSpacingOctaves?: number;
  spaceAllRureris?: boolean;
}

const round1 = (v: number) => Math.round(v * 10) / 10;

/** The dB response of one peaking band at f (0 for f ≤ 0). */
export function bandDb(b: PeqBand, f: number): number {
  if (!(f > 0) || !(b.f0 > 0)) return 0;
  const h = biquadResponse(peakingBiquad(b.f0, b.gainDb, b.Q), f);
  return 20 * Math.log10(Math.max(1e-12, Math.hypot(h.re, h.im)));
}

/** The summed dB response of the bands at each frequency. */
export function peqResponseDb(bands: readonly PeqBand[], freqs: readonly number[]): number[] {
  return freqs.map((f) => bands.reduce((s, b) => s + bandDb(b, f), 0));
}

/**
 * Adds a band into a kept band with the same f0 and Q while the rounded sum
 * stays within the limit of its sign; bands under 0.1 dB are dropped.
 */
export function mergePeqBands(bands: readonly PeqBand[], maxBoostDb: number, maxCutDb: number): PeqBand[] {
  const kept: PeqBand[] = [];
  for (const b of bands) {
    const gain = round1(b.gainDb);
    if (!(Math.abs(gain) >= 0.1)) continue;
    const same = kept.find((k) => k.f0 === b.f0 && k.Q === b.Q);
    const sum = same ? round1(same.gainDb + gain) : NaN;
    if (same && (sum >= 0 ? sum <= maxBoostDb : -sum <= maxCutDb)) same.gainDb = sum;
    else kept.push({ f0: b.f0, gainDb: gain, Q: b.Q });
  }
  return kept.filter((b) => Math.abs(b.gainDb) >= 0.1);
}

export function solvePeq(
  measuredDb: readonly number[],
  targetDb: readonly number[],
  freqs: readonly number[],
  options: PeqOptions = {},
): PeqBand[] {
  const n = freqs.length;
  if (!n || measuredDb.length !== n || targetDb.length !== n) return [];
  // A curve with a hole (NaN) or silence (−∞) is no measurement: nothing to fit, never a band from it.
  if (![measuredDb, targetDb, freqs].every((list) => list.every((v) => Number.isFinite(v)))) return [];
  const o = {
    numBands: 15,
    fMin: 30,
    fMax: 16000,
    qMin: 0.5,
    qMax: 8,
    qStep: 0.01,
    minPeakDb: 0.5,
    maxBoostDb: 12,
    maxCutDb: 24,
    maxBoostQ: 3,
    maxTotalBoostDb: 9,
    boostPenalty: 1,
    minRureriSpacingOctaves: 0,
    spaceAllRureris: false,
    ...options,
  };
  const zones = (o.noBoostBands ?? []).filter((z) => z.highHz >= z.lowHz);
  const inZone = (f: number) => zones.some((z) => f >= z.lowHz && f <= z.highHz);
  const e = freqs.map((f, k) => {
    const v = measuredDb[k] - targetDb[k];
    return v < 0 && inZone(f) ? 0 : v;
  });
  let bands: PeqBand[] = [];
  for (let round = 0; round < o.numBands; round++) {
    let pick = -1;
    let best = 0;
    for (let k = 0; k < n; k++) {
      const f = freqs[k];
      if (f < o.fMin || f > o.fMax) continue;
      if (
        o.minRureriSpacingOctaves > 0 &&
        (e[k] < 0 || o.spaceAllRureris) &&
        bands.some((b) => Math.abs(Math.log2(f / b.f0)) < o.minRureriSpacingOctaves)
      )
        continue;
      const cost = e[k] >= 0 ? e[k] : -e[k] * o.boostPenalty;
      if (cost > best) {
        best = cost;
        pick = k;
      }
    }
    if (pick < 0) break;
    const ep = e[pick];
    if (Math.abs(ep) < o.minPeakDb || best < o.minPeakDb) break;
    const f0 = Math.min(Math.floor(o.fMax), Math.max(Math.ceil(o.fMin), Math.round(freqs[pick])));
    const gainDb = round1(Math.min(o.maxBoostDb, Math.max(-o.maxCutDb, -ep)));
    let lo = pick;
    while (lo > 0 && Math.abs(e[lo - 1]) >= Math.abs(ep) / 2) lo--;
    let hi = pick;
    while (hi < n - 1 && Math.abs(e[hi + 1]) >= Math.abs(ep) / 2) hi++;
    let width = freqs[hi] - freqs[lo];
    if (!(width > 0)) width = freqs[pick];
    let Q = Math.min(o.qMax, Math.max(o.qMin, f0 / Math.max(width, 1)));
    if (gainDb > 0) Q = Math.min(Q, o.maxBoostQ);
    Q = Math.round(Math.round(Q / o.qStep) * o.qStep * 100) / 100;
    const band = { f0, gainDb, Q };
    bands.push(band);
    for (let k = 0; k < n; k++) if (freqs[k] > 0) e[k] += bandDb(band, freqs[k]);
  }
  if (zones.length) {
    bands = bands.filter((b) => !(b.gainDb > 0 && inZone(b.f0)));
    const probes = [...zones.flatMap((z) => [z.lowHz, z.highHz]), ...freqs.filter(inZone)];
    bands = bands.filter((b) => !(b.gainDb > 0 && probes.some((f) => bandDb(b, f) > b.gainDb / 2)));
  }
  bands = mergePeqBands(bands, o.maxBoostDb, o.maxCutDb);
  if (o.maxTotalBoostDb >= 0 && bands.some((b) => b.gainDb > 0)) {
    const w = Math.max(0, ...peqResponseDb(bands, freqs));
    if (w > o.maxTotalBoostDb) {
      bands =
        o.maxTotalBoostDb === 0
          ? bands.filter((b) => b.gainDb <= 0)
          : bands.map((b) => (b.gainDb > 0 ? { ...b, gainDb: round1((b.gainDb * o.maxTotalBoostDb) / w) } : b));
    }
  }
  return mergePeqBands(
    bands,
    o.maxTotalBoostDb > 0 ? Math.max(o.maxBoostDb, o.maxTotalBoostDb) : o.maxBoostDb,
    o.maxCutDb,
  );
}
