/** Curve shapes and editing rules of the volume-reactive EQ. */
import {
  VR_DELTA_MAX_STEP,
  VR_DELTA_MIN_STEP,
  VR_LEVEL_MAX_DB,
  VR_LEVEL_MIN_DB,
  VR_MAX_POINTS,
  VrCurveMode,
  VrTarget,
} from '@/devices/zuno/qz/protocol/constants';
import { formatNumber } from '@/ui';
import { vrCurveGain, type VrCurve, type VrPoint } from '@/devices/zuno/qz/protocol/volEq';

export interface CurveShape {
  id: 'loudness-soft' | 'loudness-strong' | 'quiet-threshold' | 'tame-loud' | 'flat';
  labelKey: string;
  curve: VrCurve;
}

const pts = (...list: Array<[number, number]>): VrPoint[] => list.map(([levelDb, gainStep]) => ({ levelDb, gainStep }));

export const CURVE_SHAPES: readonly CurveShape[] = Object.freeze([
  {
    id: 'loudness-soft',
    labelKey: 'volEq.preset.loudnessSoft',
    curve: { mode: VrCurveMode.Interp, points: pts([-60, 60], [-40, 40], [-20, 15], [0, 0]) },
  },
  {
    id: 'loudness-strong',
    labelKey: 'volEq.preset.loudnessStrong',
    curve: { mode: VrCurveMode.Interp, points: pts([-60, 100], [-45, 80], [-30, 50], [-15, 20], [0, 0]) },
  },
  {
    id: 'quiet-threshold',
    labelKey: 'volEq.preset.quietThreshold',
    curve: { mode: VrCurveMode.Step, points: pts([-60, 60], [-25, 0]) },
  },
  {
    id: 'tame-loud',
    labelKey: 'volEq.preset.tameLoud',
    curve: { mode: VrCurveMode.Interp, points: pts([-60, 0], [-20, 0], [0, -60]) },
  },
  {
    id: 'flat',
    labelKey: 'volEq.preset.flat',
    curve: { mode: VrCurveMode.Interp, points: pts([-60, 0], [0, 0]) },
  },
] as CurveShape[]);

export const cloneCurve = (c: VrCurve): VrCurve => ({ mode: c.mode, points: c.points.map((p) => ({ ...p })) });
export const defaultCurve = (): VrCurve => cloneCurve(CURVE_SHAPES[0].curve);

export const sameCurve = (a: VrCurve, b: VrCurve): boolean =>
  a.mode === b.mode &&
  a.points.length === b.points.length &&
  a.points.every((p, i) => p.levelDb === b.points[i].levelDb && p.gainStep === b.points[i].gainStep);

/** The curve's offset in 0.1 dB at a level (dBFS). */
export const curveValue = (curve: VrCurve, levelDb: number): number => vrCurveGain(curve, levelDb);

export const ATTACK_DEFAULT_STEP = 60;
export const RELEASE_DEFAULT_STEP = 200;
/** A fader time (ms) as a stored step of 5 ms, 0 … 255. */
export const timeStepOf = (ms: number): number =>
  Math.min(255, Math.max(0, Math.round((Number.isFinite(ms) ? ms : 0) / 5)));

export type AddPointResult = { curve: VrCurve; selected: number } | { refusal: 'full' };

/** Adds a point in the widest gap (see the editor's "Point" button). */
export function addPoint(curve: VrCurve): AddPointResult {
  const points = curve.points;
  if (points.length >= VR_MAX_POINTS) return { refusal: 'full' };
  if (points.length < 2) {
    const only = points[0];
    const level = only && only.levelDb === VR_LEVEL_MAX_DB ? VR_LEVEL_MIN_DB : VR_LEVEL_MAX_DB;
    const next = [...points.map((p) => ({ ...p })), { levelDb: level, gainStep: only?.gainStep ?? 0 }].sort(
      (a, b) => a.levelDb - b.levelDb,
    );
    return { curve: { mode: curve.mode, points: next }, selected: next.findIndex((p) => p.levelDb === level) };
  }
  type Gap = { from: number; to: number; kind: 'inner' | 'lead' | 'trail'; left: number };
  const gaps: Gap[] = [];
  for (let i = 0; i + 1 < points.length; i++)
    gaps.push({ from: points[i].levelDb, to: points[i + 1].levelDb, kind: 'inner', left: i });
  gaps.push({ from: VR_LEVEL_MIN_DB, to: points[0].levelDb, kind: 'lead', left: -1 });
  gaps.push({ from: points[points.length - 1].levelDb, to: VR_LEVEL_MAX_DB, kind: 'trail', left: points.length - 1 });
  let best = gaps[0];
  for (const g of gaps.slice(1)) if (g.to - g.from > best.to - best.from) best = g;
  if (best.to - best.from < 2) return { refusal: 'full' };
  const level = Math.round((best.from + best.to) / 2);
  let gain: number;
  if (best.kind === 'lead') gain = points[0].gainStep;
  else if (best.kind === 'trail') gain = points[points.length - 1].gainStep;
  else if (curve.mode === VrCurveMode.Step) gain = points[best.left].gainStep;
  else gain = Math.round(curveValue(curve, level));
  const next = [...points.map((p) => ({ ...p })), { levelDb: level, gainStep: gain }].sort(
    (a, b) => a.levelDb - b.levelDb,
  );
  return { curve: { mode: curve.mode, points: next }, selected: next.findIndex((p) => p.levelDb === level) };
}

/** Removes a point unless fewer than 2 would remain. */
export function removePoint(curve: VrCurve, index: number): VrCurve | null {
  if (curve.points.length <= 2 || index < 0 || index >= curve.points.length) return null;
  return { mode: curve.mode, points: curve.points.filter((_, i) => i !== index).map((p) => ({ ...p })) };
}

/** Moves a point by keys: level kept strictly between its neighbours, offset clamped. */
export function nudgePoint(curve: VrCurve, index: number, dLevel: number, dStep: number): VrCurve {
  const points = curve.points.map((p) => ({ ...p }));
  const p = points[index];
  if (!p) return curve;
  const lo = index > 0 ? points[index - 1].levelDb + 1 : VR_LEVEL_MIN_DB;
  const hi = index + 1 < points.length ? points[index + 1].levelDb - 1 : VR_LEVEL_MAX_DB;
  p.levelDb = Math.min(hi, Math.max(lo, p.levelDb + dLevel));
  p.gainStep = Math.min(VR_DELTA_MAX_STEP, Math.max(VR_DELTA_MIN_STEP, p.gainStep + dStep));
  return { mode: curve.mode, points };
}

/** The panel scope key as a binding target: "out:<n>", "in:<n>" (digital from 10), else null. */
export function scopeOfKey(key: string | null): { target: VrTarget; channel: number } | null {
  const m = /^(out|in):(\d+)$/.exec(key ?? '');
  if (!m) return null;
  const n = Number(m[2]);
  if (m[1] === 'out') return { target: VrTarget.Output, channel: n };
  return n < 10 ? { target: VrTarget.AnalogInput, channel: n } : { target: VrTarget.DigitalInput, channel: n - 10 };
}

/** The marker text of a live offset in `language`: rounded to 0.5 dB, with sign and one decimal. */
export function markerText(deltaStep: number, language: string): string {
  return formatNumber(Math.round((deltaStep / 10) * 2) / 2, language, { signed: true });
}
