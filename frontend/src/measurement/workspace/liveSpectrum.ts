/**
 * The live spectrum of a running capture: the payload check, the automatic
 * level range with its hysteresis, the history of recent frames, the
 * progress clock and the phase overlay mapped onto the level axis.
 */

export interface LiveSpectrum {
  freqs: number[];
  meanDb: number[];
  liveDb: number[];
  stddevDb?: number[];
  phaseRad?: number[];
}

export interface LevelRange {
  min: number;
  max: number;
  ticks: number[];
}

export const DEFAULT_LEVEL_RANGE: Readonly<LevelRange> = Object.freeze({ min: -60, max: 0, ticks: [-60, -40, -20, 0] });
export const FRAME_HISTORY_LIMIT = 8;

export const LIVE_COLOURS = Object.freeze({
  spatialMean: '#ff7442',
  mean: '#dc3c32',
  phase: 'rgba(95, 183, 255, 0.32)',
  live: 'rgba(180, 180, 180, 0.45)',
  spread: 'rgba(220, 60, 50, 0.18)',
  overlays: ['#53d18c', '#5fb7ff', '#c792ea', '#ffd24a', '#ff9f43'] as readonly string[],
});

const finiteList = (v: unknown): v is number[] =>
  Array.isArray(v) && v.every((x) => typeof x === 'number' && Number.isFinite(x));

/** The live spectrum of a progress payload, or null when it does not hold together. */
export function acceptLiveSpectrum(payload: unknown): LiveSpectrum | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as Record<string, unknown>;
  if (!finiteList(p.freqs) || !finiteList(p.meanDb) || p.freqs.length !== p.meanDb.length) return null;
  const n = p.freqs.length;
  const live = p.liveDb === undefined ? p.meanDb : p.liveDb;
  if (!finiteList(live) || live.length !== n) return null;
  const out: LiveSpectrum = { freqs: p.freqs, meanDb: p.meanDb, liveDb: live };
  if (finiteList(p.stddevDb) && p.stddevDb.length === n) out.stddevDb = p.stddevDb;
  if (finiteList(p.phaseRad) && p.phaseRad.length === n) out.phaseRad = p.phaseRad;
  return out;
}

const zero = (v: number) => (Object.is(v, -0) ? 0 : v);

/**
 * The level range of a curve: 96th percentile p of its values within
 * 20 Hz … 20 kHz, max = 10·ceil((p + 3)/10), a span of 40 dB (30 compact),
 * ticks every 10 dB; the previous range stays while p ≤ max − 1 and p ≥ min + 8.
 */
export function levelRange(
  values: readonly number[],
  frequencies: readonly number[] | null,
  options: { compact?: boolean; previous?: LevelRange | null } = {},
): LevelRange {
  const previous = options.previous ?? null;
  const usable = values.filter(
    (v, i) => Number.isFinite(v) && (!frequencies || (frequencies[i] >= 20 && frequencies[i] <= 20000)),
  );
  if (usable.length === 0) return previous ?? { ...DEFAULT_LEVEL_RANGE, ticks: [...DEFAULT_LEVEL_RANGE.ticks] };
  const sorted = [...usable].sort((a, b) => a - b);
  const pos = (sorted.length - 1) * 0.96;
  const lo = Math.floor(pos);
  const p = sorted[lo] + (sorted[Math.min(sorted.length - 1, lo + 1)] - sorted[lo]) * (pos - lo);
  if (previous && p <= previous.max - 1 && p >= previous.min + 8) return previous;
  const max = zero(10 * Math.ceil((p + 3) / 10));
  const min = max - (options.compact ? 30 : 40);
  const ticks: number[] = [];
  for (let t = min; t <= max; t += 10) ticks.push(zero(t));
  return { min, max, ticks };
}

/** Keeps the recent frames of a capture: a new frame that differs is appended, at most `limit`. */
export class FrameHistory {
  private frames: number[][] = [];
  private key: unknown = undefined;
  private wasCapturing = false;

  constructor(private readonly limit = FRAME_HISTORY_LIMIT) {}

  /** Takes the latest frame; returns the history. */
  push(frame: readonly number[] | null, capturing: boolean, resetKey?: unknown): readonly number[][] {
    if (resetKey !== this.key || (capturing && !this.wasCapturing)) {
      this.frames = [];
      this.key = resetKey;
    }
    this.wasCapturing = capturing;
    if (!capturing || !frame) return this.frames;
    const last = this.frames[this.frames.length - 1];
    if (!last || last.length !== frame.length || last.some((v, i) => v !== frame[i])) {
      this.frames = [...this.frames, [...frame]].slice(-this.limit);
    }
    return this.frames;
  }
}

/** The opacity of history frame i of n (newest most opaque). */
export const historyOpacity = (i: number, n: number) => (n <= 1 ? 0.22 : 0.08 + (i / (n - 1)) * 0.18);

export interface ProgressClock {
  elapsedS: number;
  durationS: number;
  seconds: number;
  fraction: number;
}

/** Elapsed time of a capture from its duration, an elapsed time and/or a progress fraction. */
export function progressClock(durationS: unknown, elapsedS?: number | null, fraction?: number | null): ProgressClock {
  const duration = typeof durationS === 'number' && Number.isFinite(durationS) && durationS > 0 ? durationS : 0;
  const given =
    typeof elapsedS === 'number' && Number.isFinite(elapsedS)
      ? elapsedS
      : typeof fraction === 'number' && Number.isFinite(fraction)
        ? fraction * duration
        : 0;
  const elapsed = Math.min(duration, Math.max(0, given));
  return {
    elapsedS: elapsed,
    durationS: duration,
    seconds: Math.floor(elapsed),
    fraction: duration > 0 ? Math.min(1, elapsed / duration) : 0,
  };
}

/**
 * The phase (radians) drawn over the level axis: wrapped into −π … π and
 * mapped from the bottom (−π) to the top (π); the line breaks before a point
 * that jumps more than 0.42 of the range from its neighbour, so wraps draw
 * no vertical strokes.
 */
export function phaseOverlay(
  phaseRad: readonly number[],
  range: Pick<LevelRange, 'min' | 'max'>,
): { values: number[]; breakBefore: boolean[] } {
  const span = range.max - range.min;
  const mapped = phaseRad.map((p) => {
    let w = ((((p + Math.PI) % (2 * Math.PI)) + 2 * Math.PI) % (2 * Math.PI)) - Math.PI;
    if (p === Math.PI) w = Math.PI;
    return range.min + ((w + Math.PI) / (2 * Math.PI)) * span;
  });
  return { values: mapped, breakBefore: mapped.map((v, i) => i > 0 && Math.abs(v - mapped[i - 1]) > 0.42 * span) };
}
