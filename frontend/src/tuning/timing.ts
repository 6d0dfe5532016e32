/**
 * Timing and polarity from measurements: direct arrivals of impulse
 * responses, the summation deficit of two measured responses over a handoff
 * band, the relative delay and polarity that make a crossover pair sum best,
 * and the two-take acoustic polarity decision.
 */
import { complexSum } from '@/measurement';
import { analyticEnvelope, envelopePeak } from './impulseAnalysis';
import { DELAY_SAMPLE_RATE, roundHalfAway } from './writePort';

/** The polarity toggle and confidence margin of the timing steps. */
export const CONFIDENCE_MARGIN_DB = 2.4;

export interface Arrival {
  /** Sub-sample position of the direct arrival at the measurement's rate. */
  arrivalSamples: number;
  arrivalMs: number;
  /** Whether the direct arrival's main lobe points down. */
  polarityInverted: boolean;
  valid: boolean;
}

/**
 * The direct arrival of an impulse response: the analytic envelope's peak
 * (parabolic sub-sample), and the sign of the largest sample within half a
 * millisecond of it.
 */
export function impulseArrival(impulse: ArrayLike<number>, sampleRate: number): Arrival {
  const env = analyticEnvelope(impulse);
  const peak = envelopePeak(impulse, env);
  if (!(peak.peakAbs > 0) || !(sampleRate > 0))
    return { arrivalSamples: 0, arrivalMs: 0, polarityInverted: false, valid: false };
  const reach = Math.max(1, roundHalfAway(0.0005 * sampleRate));
  let best = peak.peakIdx;
  for (let i = Math.max(0, peak.peakIdx - reach); i <= Math.min(impulse.length - 1, peak.peakIdx + reach); i++) {
    if (Math.abs(impulse[i]) > Math.abs(impulse[best])) best = i;
  }
  return {
    arrivalSamples: peak.exactIdx,
    arrivalMs: (peak.exactIdx / sampleRate) * 1000,
    polarityInverted: impulse[best] < 0,
    valid: true,
  };
}

/** Milliseconds as whole samples of the devices' delay grid (no clamping). */
export function deviceSamples(ms: number): number {
  return roundHalfAway((ms / 1000) * DELAY_SAMPLE_RATE);
}

/** A measured response on a frequency grid (dB, degrees). */
export interface MeasuredResponse {
  freq: readonly number[];
  magnitudeDb: readonly number[];
  phaseDeg: readonly number[];
}

export interface MemberSetting {
  delayMs?: number;
  inverted?: boolean;
}

export interface Deficit {
  meanDeficitDb: number;
  worstDeficitDb: number;
  worstHz: number | null;
}

/**
 * How far the sum of two responses (on one grid) falls below their coherent
 * ceiling, the arithmetic sum of amplitudes, inside [lowHz, highHz]: 0 dB for
 * a perfect in-phase sum, negative otherwise.
 */
export function summationDeficit(
  a: MeasuredResponse,
  b: MeasuredResponse,
  lowHz: number,
  highHz: number,
  settingA: MemberSetting = {},
  settingB: MemberSetting = {},
): Deficit {
  const inside: number[] = [];
  for (let i = 0; i < a.freq.length; i++) if (a.freq[i] >= lowHz && a.freq[i] <= highHz) inside.push(i);
  const pick = (v: readonly number[]): number[] => inside.map((i) => v[i]);
  a = { freq: pick(a.freq), magnitudeDb: pick(a.magnitudeDb), phaseDeg: pick(a.phaseDeg) };
  b = { freq: pick(b.freq), magnitudeDb: pick(b.magnitudeDb), phaseDeg: pick(b.phaseDeg) };
  const sum = complexSum(
    {
      frequencies: a.freq,
      magnitudeADb: a.magnitudeDb,
      phaseADeg: a.phaseDeg,
      magnitudeBDb: b.magnitudeDb,
      phaseBDeg: b.phaseDeg,
    },
    {
      delayAMs: settingA.delayMs ?? 0,
      delayBMs: settingB.delayMs ?? 0,
      invertA: settingA.inverted ?? false,
      invertB: settingB.inverted ?? false,
    },
  );
  let total = 0;
  let count = 0;
  let worst = 0;
  let worstHz: number | null = null;
  for (let i = 0; i < sum.magnitude.length; i++) {
    const f = a.freq[i];
    if (!(f >= lowHz && f <= highHz)) continue;
    const ceiling = 10 ** (a.magnitudeDb[i] / 20) + 10 ** (b.magnitudeDb[i] / 20);
    if (!(ceiling > 0)) continue;
    const d = sum.magnitude[i] - 20 * Math.log10(ceiling);
    total += d;
    count += 1;
    if (worstHz === null || d < worst) {
      worst = d;
      worstHz = f;
    }
  }
  if (count === 0) return { meanDeficitDb: 0, worstDeficitDb: 0, worstHz: null };
  return { meanDeficitDb: total / count, worstDeficitDb: worst, worstHz };
}

/** The handoff band around a corner: corner/√2 … corner·√2. */
export function handoffBand(cornerHz: number): [number, number] {
  return [cornerHz / Math.SQRT2, cornerHz * Math.SQRT2];
}

export interface PairPolarity {
  toggleLow: boolean;
  marginDb: number;
  normalScore: number;
  invertedScore: number;
}

/** Whether inverting the low side of a handoff sums better by at least the confidence margin. */
export function handoffPolarity(
  low: MeasuredResponse,
  high: MeasuredResponse,
  cornerHz: number,
  low2: MemberSetting = {},
  high2: MemberSetting = {},
): PairPolarity {
  const [lo, hi] = handoffBand(cornerHz);
  const score = (d: Deficit): number => d.meanDeficitDb + 0.25 * d.worstDeficitDb;
  const normal = score(summationDeficit(low, high, lo, hi, low2, high2));
  const inverted = score(summationDeficit(low, high, lo, hi, { ...low2, inverted: !(low2.inverted ?? false) }, high2));
  return {
    toggleLow: inverted - normal >= CONFIDENCE_MARGIN_DB,
    marginDb: Math.abs(inverted - normal),
    normalScore: normal,
    invertedScore: inverted,
  };
}

export interface PairAlignment {
  /** Samples (96 kHz) to add to the low side; negative: add −value to the high side. */
  lowDelaySamples: number;
  /** Whether the high side must be inverted relative to the low side. */
  invertHigh: boolean;
  score: number;
  marginDb: number;
}

/**
 * The relative delay (on the devices' sample grid, within ±rangeMs) and
 * polarity that make a crossover pair sum best over its handoff band (score =
 * mean + 0.1·worst deficit; ties go to the smaller move).
 */
export function alignPair(
  low: MeasuredResponse,
  high: MeasuredResponse,
  cornerHz: number,
  rangeMs = 1.5,
): PairAlignment {
  const [lo, hi] = handoffBand(cornerHz);
  const range = deviceSamples(rangeMs);
  const best = { normal: { d: 0, s: -Infinity }, inverted: { d: 0, s: -Infinity } };
  for (let d = -range; d <= range; d++) {
    const ms = (Math.abs(d) / DELAY_SAMPLE_RATE) * 1000;
    const lowSet = { delayMs: d > 0 ? ms : 0 };
    for (const inverted of [false, true]) {
      const def = summationDeficit(low, high, lo, hi, lowSet, { delayMs: d < 0 ? ms : 0, inverted });
      const s = def.meanDeficitDb + 0.1 * def.worstDeficitDb;
      const slot = inverted ? best.inverted : best.normal;
      if (s > slot.s + 1e-9 || (Math.abs(s - slot.s) <= 1e-9 && Math.abs(d) < Math.abs(slot.d))) {
        slot.s = s;
        slot.d = d;
      }
    }
  }
  const invertHigh = best.inverted.s > best.normal.s;
  const chosen = invertHigh ? best.inverted : best.normal;
  return {
    lowDelaySamples: chosen.d,
    invertHigh,
    score: chosen.s,
    marginDb: Math.abs(best.inverted.s - best.normal.s),
  };
}

// ── Two-take polarity check ───────────────────────────────────────────────────

export type TakeDecision = 'missing' | 'flip' | 'keep' | 'undecided';

/** Power mean (dB) of the finite points inside the band; null with fewer than 3. */
export function takeLevelDb(
  freq: readonly number[],
  magnitudeDb: readonly number[],
  band: readonly [number, number],
): number | null {
  let power = 0;
  let count = 0;
  for (let i = 0; i < Math.min(freq.length, magnitudeDb.length); i++) {
    const f = freq[i];
    const m = magnitudeDb[i];
    if (!(f >= band[0] && f <= band[1]) || !Number.isFinite(m)) continue;
    power += 10 ** (m / 10);
    count += 1;
  }
  return count >= 3 ? 10 * Math.log10(power / count) : null;
}

/** Flip when the inverted take is louder in the handoff band by the margin, keep when quieter by it. */
export function decideTake(
  normalDb: number | null,
  invertedDb: number | null,
  marginDb = CONFIDENCE_MARGIN_DB,
): { measured: TakeDecision; deltaDb: number | null } {
  const m = marginDb > 0 ? marginDb : CONFIDENCE_MARGIN_DB;
  if (normalDb === null || invertedDb === null) return { measured: 'missing', deltaDb: null };
  const delta = invertedDb - normalDb;
  return { measured: delta >= m ? 'flip' : delta <= -m ? 'keep' : 'undecided', deltaDb: delta };
}

export interface MirroredDecision {
  applied: [TakeDecision, TakeDecision];
  unifiedBy: ['measured' | 'mirror' | 'pair-sum' | 'kept', 'measured' | 'mirror' | 'pair-sum' | 'kept'];
  asymmetric: boolean;
}

/** Keeps a mirrored left/right pair of handoffs consistent. */
export function unifyMirroredTakes(
  deltas: [number | null, number | null],
  marginDb = CONFIDENCE_MARGIN_DB,
): MirroredDecision {
  const d = deltas.map((x) =>
    x === null ? { measured: 'missing' as TakeDecision } : decideTake(0, x, marginDb),
  ) as Array<{ measured: TakeDecision }>;
  const decided = (t: TakeDecision): boolean => t === 'flip' || t === 'keep';
  const [a, b] = [d[0].measured, d[1].measured];
  if (decided(a) && decided(b)) {
    return { applied: [a, b], unifiedBy: ['measured', 'measured'], asymmetric: a !== b };
  }
  if (decided(a) !== decided(b)) {
    const v = decided(a) ? a : b;
    return {
      applied: [v, v],
      unifiedBy: decided(a) ? ['measured', 'mirror'] : ['mirror', 'measured'],
      asymmetric: false,
    };
  }
  const [x, y] = deltas;
  if (x !== null && y !== null) {
    const s = x + y;
    const half = marginDb / 2;
    if (
      Math.sign(x) === Math.sign(s) &&
      Math.sign(y) === Math.sign(s) &&
      Math.abs(x) >= half &&
      Math.abs(y) >= half &&
      Math.abs(s) >= marginDb
    ) {
      const v: TakeDecision = s > 0 ? 'flip' : 'keep';
      return { applied: [v, v], unifiedBy: ['pair-sum', 'pair-sum'], asymmetric: false };
    }
  }
  return { applied: ['keep', 'keep'], unifiedBy: ['kept', 'kept'], asymmetric: false };
}
