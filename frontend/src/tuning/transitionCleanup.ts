/**
 * The clean-up of a channel's response beyond its crossover target window:
 * outside the window the target follows the measurement, except where a
 * resonance stands out of its surroundings — there the target asks for a cut,
 * and a few narrow cleanup cuts are added after the EQ fit, kept from leaking
 * more than 1 dB into the window at either edge.
 */
import { octaveSmooth } from '@/measurement';
import { bandDb, type PeqBand } from './peqSolver';

export interface HzRange {
  minHz: number;
  maxHz: number;
}

export interface ResonanceBand {
  minHz: number;
  maxHz: number;
  peakHz: number;
  prominenceDb: number;
  targetCutDb: number;
}

const round = (v: number, d: number) => Math.round(v * 10 ** d) / 10 ** d;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const inside = (f: number, w: HzRange) => f >= w.minHz && f <= w.maxHz;

/**
 * Resonances inside the correction window but outside the target window:
 * points whose 1/6-octave level stands 2 dB (3 dB for woofers and midbasses)
 * above the 1-octave level, grown while the neighbours stand 1 dB above it.
 * The target there is min(measured, 1-octave level − 7 dB); elsewhere outside
 * the target window it follows the measurement.
 */
export function resonanceCleanup(
  levelDb: readonly number[],
  freq: readonly number[],
  {
    correctionWindowHz,
    targetWindowHz,
    woofer = false,
  }: { correctionWindowHz: HzRange; targetWindowHz: HzRange; woofer?: boolean },
): { bands: ResonanceBand[]; targetDb: Array<number | null> } {
  const fine = octaveSmooth(levelDb, freq, 6);
  const broad = octaveSmooth(levelDb, freq, 1);
  const prominence = fine.map((v, i) => v - broad[i]);
  const threshold = woofer ? 3 : 2;
  const eligible = (i: number) => inside(freq[i], correctionWindowHz) && !inside(freq[i], targetWindowHz);
  const targetDb: Array<number | null> = freq.map((_, i) => (eligible(i) ? levelDb[i] : null));
  const bands: ResonanceBand[] = [];
  const taken = new Set<number>();
  for (let i = 0; i < freq.length; i++) {
    if (!eligible(i) || taken.has(i) || prominence[i] < threshold) continue;
    let lo = i;
    let hi = i;
    while (lo > 0 && eligible(lo - 1) && prominence[lo - 1] >= 1) lo--;
    while (hi < freq.length - 1 && eligible(hi + 1) && prominence[hi + 1] >= 1) hi++;
    let peak = lo;
    for (let k = lo; k <= hi; k++) {
      taken.add(k);
      if (prominence[k] > prominence[peak]) peak = k;
      targetDb[k] = Math.min(levelDb[k], broad[k] - 7);
    }
    bands.push({
      minHz: freq[lo],
      maxHz: freq[hi],
      peakHz: freq[peak],
      prominenceDb: round(prominence[peak], 2),
      targetCutDb: round(Math.min(10, prominence[peak] + 7), 2),
    });
  }
  return { bands, targetDb };
}

/**
 * Cleanup cuts for the resonances lying outside the target window by a
 * factor 1.35, strongest first, at most min(4, budget): each a cut of
 * min(10, target cut − the cut already there) (at least 1 dB), Q = peak /
 * width within 2.5 … 8; while its response at the nearer window edge leaks
 * more than what is left of that side's 1 dB, the Q rises by 0.5 up to 8,
 * then the cut shrinks (and is dropped when weaker than 1 dB).
 */
export function cleanupCuts(
  bands: readonly ResonanceBand[],
  targetWindowHz: HzRange,
  { budget = 4, existing = [] }: { budget?: number; existing?: readonly PeqBand[] } = {},
): PeqBand[] {
  const outside = bands
    .filter((b) => b.maxHz < targetWindowHz.minHz / 1.35 || b.minHz > targetWindowHz.maxHz * 1.35)
    .sort((a, b) => b.prominenceDb - a.prominenceDb)
    .slice(0, Math.max(0, Math.min(4, budget)));
  const leak = { low: 1, high: 1 };
  const cuts: PeqBand[] = [];
  for (const b of outside) {
    const already = existing.reduce((s, e) => s + Math.min(0, bandDb(e, b.peakHz)), 0);
    const want = Math.min(10, b.targetCutDb + already);
    if (want < 1) continue;
    const side = b.peakHz < targetWindowHz.minHz ? 'low' : 'high';
    const edge = side === 'low' ? targetWindowHz.minHz : targetWindowHz.maxHz;
    const width = Math.max(1, b.maxHz - b.minHz);
    let band: PeqBand = {
      f0: Math.round(b.peakHz),
      gainDb: -round(want, 1),
      Q: round(clamp(b.peakHz / width, 2.5, 8), 1),
    };
    const leaks = (x: PeqBand) => -bandDb(x, edge) > leak[side] + 1e-9;
    while (leaks(band) && band.Q < 8) band = { ...band, Q: round(Math.min(8, band.Q + 0.5), 1) };
    if (leaks(band)) {
      // Scale the cut until its leak fits what is left on that side.
      let lo = 0;
      let hi = -band.gainDb;
      for (let k = 0; k < 32; k++) {
        const mid = (lo + hi) / 2;
        if (leaks({ ...band, gainDb: -mid })) hi = mid;
        else lo = mid;
      }
      band = { ...band, gainDb: -Math.floor(lo * 10) / 10 };
    }
    if (-band.gainDb < 1) continue;
    leak[side] -= Math.max(0, -bandDb(band, edge));
    cuts.push(band);
  }
  return cuts;
}
