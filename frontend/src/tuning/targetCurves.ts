/**
 * Target curves the tuning aims at: the built-in ones, voiced variants of
 * them (a bass and a treble shelf), custom curves handed in by the caller,
 * and how a curve is anchored to a measurement.
 */
import { highShelfBiquad, lowShelfBiquad } from '@/dsp/biquad';
import { sectionsResponse } from '@/dsp/response';
import { interpolateLog } from '@/measurement/analysis';

export interface TargetPoint {
  hz: number;
  db: number;
}

export interface TargetCurve {
  id: string;
  label: string;
  points: TargetPoint[];
}

const pts = (list: ReadonlyArray<readonly [number, number]>): TargetPoint[] => list.map(([hz, db]) => ({ hz, db }));

const HOUSE: TargetPoint[] = pts([
  [12, 11],
  [20.3, 11],
  [22.8, 10.94],
  [28, 10.61],
  [35.1, 10],
  [51.2, 8.63],
  [64.1, 7.73],
  [76, 6.95],
  [102.7, 5.35],
  [141.4, 3.24],
  [164.4, 2.46],
  [184.1, 2.03],
  [214, 1.58],
  [312, 0.78],
  [481, 0.28],
  [1102, -0.19],
  [2571, -0.94],
  [3747, -1.18],
  [4970, -1.25],
  [22000, -1.25],
]);

const BUILT_IN: readonly TargetCurve[] = Object.freeze([
  {
    id: 'flat',
    label: 'Flat',
    points: pts([
      [20, 0],
      [20000, 0],
    ]),
  },
  { id: 'zuno', label: 'ZUNO', points: HOUSE },
  {
    id: 'harman',
    label: 'Harman',
    points: pts([
      [12, 5.4],
      [40.051, 5.399],
      [62.935, 4.901],
      [80.392, 3.974],
      [126.328, 1.588],
      [158.359, 0.547],
      [202.285, -0.11],
      [317.87, -0.503],
      [499.498, -0.7],
      [626.148, -0.7],
      [799.83, -0.9],
      [2475.773, -1.496],
      [3964.374, -1.893],
      [4969.552, -1.997],
      [9975.245, -2.598],
      [12042.29, -2.904],
      [20023.036, -3.5],
      [22000, -3.5],
    ]),
  },
  {
    id: 'free_field',
    label: 'Free-field',
    points: pts([
      [20, 3],
      [60, 3],
      [200, 0],
      [20000, 0],
    ]),
  },
]);

/** Ids that earlier versions stored; they all read as the house curve now. */
const LEGACY_IDS: readonly string[] = ['car_hifi', 'car_compact', 'car_suv', 'harman_auto', 'bk'];

export function normalizeTargetId(id: string): { id: string; replacedFrom?: string } {
  return LEGACY_IDS.includes(id) ? { id: 'zuno', replacedFrom: id } : { id };
}

const voicingStep = (v: number) => {
  const r = Math.round(Math.min(6, Math.max(-6, v)) * 2) / 2;
  return r === 0 ? 0 : r;
};

/** "voiced:<base>:<bass>:<treble>", or the plain base id when both are 0. */
export function voicedTargetId(baseId: string, voicing: { bassDb?: number; trebleDb?: number }): string {
  const bass = voicingStep(voicing.bassDb ?? 0);
  const treble = voicingStep(voicing.trebleDb ?? 0);
  return bass === 0 && treble === 0 ? baseId : `voiced:${baseId}:${bass}:${treble}`;
}

export function parseVoicedTargetId(id: string): { baseId: string; bassDb: number; trebleDb: number } | null {
  const m = /^voiced:([^:]+):(-?[\d.]+):(-?[\d.]+)$/.exec(id);
  if (!m) return null;
  const bassDb = voicingStep(Number(m[2]));
  const trebleDb = voicingStep(Number(m[3]));
  return Number.isFinite(bassDb) && Number.isFinite(trebleDb) ? { baseId: m[1], bassDb, trebleDb } : null;
}

const signed = (v: number) => `${v > 0 ? '+' : v < 0 ? '−' : ''}${Math.abs(v)}`;
const voicedCache = new Map<string, TargetCurve>();

/** A base curve with a 100 Hz low shelf and a 4 kHz high shelf (Q 0.707), on its points and a 1/6-octave grid. */
function voice(base: TargetCurve, bassDb: number, trebleDb: number, id: string): TargetCurve {
  const grid = Array.from({ length: 60 }, (_, k) => Math.round(20 * 2 ** (k / 6) * 10) / 10);
  const freqs = [...new Set([...base.points.map((p) => p.hz), ...grid])].sort((a, b) => a - b);
  const sections = [lowShelfBiquad(100, bassDb, 0.707), highShelfBiquad(4000, trebleDb, 0.707)];
  const baseDb = interpolateTarget(base, freqs);
  const parts = [
    ...(bassDb ? [`bass ${signed(bassDb)} dB`] : []),
    ...(trebleDb ? [`treble ${signed(trebleDb)} dB`] : []),
  ];
  return {
    id,
    label: `${base.label} · ${parts.join(', ')}`,
    points: freqs.map((hz, i) => {
      const h = sectionsResponse(sections, hz);
      return { hz, db: Math.round((baseDb[i] + 20 * Math.log10(Math.hypot(h.re, h.im))) * 100) / 100 };
    }),
  };
}

/** A built-in or voiced curve by id (legacy ids read as the house curve); null when unknown. */
export function targetCurveById(rawId: string): TargetCurve | null {
  const { id } = normalizeTargetId(rawId);
  if (id === 'zuno_warm') return { ...voice(BUILT_IN[1], 2, 0, 'zuno_warm'), label: 'ZUNO warm' };
  const builtIn = BUILT_IN.find((c) => c.id === id);
  if (builtIn) return builtIn;
  const voiced = parseVoicedTargetId(id);
  if (!voiced) return null;
  const base = targetCurveById(voiced.baseId);
  if (!base || voiced.baseId.startsWith('voiced:')) return null;
  const key = voicedTargetId(voiced.baseId, voiced);
  if (key === voiced.baseId) return base;
  let curve = voicedCache.get(key);
  if (!curve) voicedCache.set(key, (curve = voice(base, voiced.bassDb, voiced.trebleDb, key)));
  return curve;
}

export interface TargetSettings {
  targetCurveId?: string | null;
  targetCurvePoints?: ReadonlyArray<{ freq: number; db: number }> | null;
  targetCurveName?: string | null;
}

/**
 * The curve of a run's settings: a custom curve (at least two valid points)
 * under an id that is neither built in nor voiced, else the known curve.
 */
export function resolveTargetCurve(settings: TargetSettings): TargetCurve | null {
  const id = settings.targetCurveId || 'zuno';
  const known = targetCurveById(id);
  if (!known && Array.isArray(settings.targetCurvePoints)) {
    const points = settings.targetCurvePoints
      .filter((p) => Number.isFinite(p?.freq) && p.freq > 0 && Number.isFinite(p.db))
      .map((p) => ({ hz: p.freq, db: p.db }))
      .sort((a, b) => a.hz - b.hz);
    if (points.length >= 2) return { id, label: settings.targetCurveName || id, points };
  }
  return known;
}

/** The curve's level at each frequency: linear over log10 f, flat beyond the ends, 0 for f ≤ 0. */
export function interpolateTarget(curve: TargetCurve, freqs: readonly number[]): number[] {
  const values = interpolateLog(
    curve.points.map((p) => p.hz),
    curve.points.map((p) => p.db),
    freqs.map((f) => (f > 0 ? f : 1)),
  );
  return freqs.map((f, i) => (f > 0 ? values[i] : 0));
}

export interface AnchorOptions {
  mode?: 'mean' | 'percentile';
  percentile?: number;
  offsetDb?: number;
}

/** The p-th percentile (0 … 100) with linear interpolation between sorted values. */
export function percentileOf(values: readonly number[], p: number): number {
  if (!values.length) return NaN;
  const s = [...values].sort((a, b) => a - b);
  const x = (Math.min(100, Math.max(0, p)) / 100) * (s.length - 1);
  const lo = Math.floor(x);
  return s[lo] + (s[Math.min(s.length - 1, lo + 1)] - s[lo]) * (x - lo);
}

/**
 * The target shifted so that, over the points between lowHz and highHz
 * where both are finite, its mean equals the measured mean (or percentile)
 * plus the offset. Without such points it is returned unchanged.
 */
export function anchorTarget(
  target: readonly number[],
  measured: readonly number[],
  freqs: readonly number[],
  lowHz = 300,
  highHz = 3000,
  options: AnchorOptions = {},
): number[] {
  const t: number[] = [];
  const m: number[] = [];
  freqs.forEach((f, i) => {
    if (f >= lowHz && f <= highHz && Number.isFinite(target[i]) && Number.isFinite(measured[i])) {
      t.push(target[i]);
      m.push(measured[i]);
    }
  });
  if (!t.length) return [...target];
  const mean = (v: number[]) => v.reduce((a, b) => a + b, 0) / v.length;
  const level = options.mode === 'percentile' ? percentileOf(m, options.percentile ?? 25) : mean(m);
  const shift = level + (options.offsetDb ?? 0) - mean(t);
  return target.map((v) => v + shift);
}
