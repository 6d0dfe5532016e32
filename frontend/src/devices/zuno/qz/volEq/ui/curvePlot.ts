/**
 * Geometry and pointer rules of the volume-EQ curve plot: level (dBFS) runs
 * left to right from −60 to 0, the offset up and down over ±R dB.
 */
import {
  VR_DELTA_MAX_STEP,
  VR_DELTA_MIN_STEP,
  VR_LEVEL_MAX_DB,
  VR_LEVEL_MIN_DB,
  VR_MAX_POINTS,
  VrCurveMode,
} from '@/devices/zuno/qz/protocol/constants';
import type { VrCurve } from '@/devices/zuno/qz/protocol/volEq';
import { svgNumber } from '@/ui';

export const PLOT = Object.freeze({ width: 480, height: 226, left: 38, right: 16, top: 22, bottom: 40, inset: 10 });
export const PLOT_WIDTH = PLOT.width - PLOT.left - PLOT.right;
export const PLOT_HEIGHT = PLOT.height - PLOT.top - PLOT.bottom;
/** How close (plot units) a double-click must be to a point to remove it. */
export const HIT_RADIUS = 14;
const RANGES = [6, 12, 24] as const;
const LEVEL_SPAN = VR_LEVEL_MAX_DB - VR_LEVEL_MIN_DB;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The smallest of 6, 12 and 24 dB that covers the curve's largest offset, never below `floor`. */
export function plotRange(curve: VrCurve, floor = 0): number {
  const largest = Math.max(0, ...curve.points.map((p) => Math.abs(p.gainStep) / 10));
  return RANGES.find((r) => r >= largest && r >= floor) ?? RANGES[RANGES.length - 1];
}

export const levelX = (level: number): number => PLOT.left + ((level - VR_LEVEL_MIN_DB) / LEVEL_SPAN) * PLOT_WIDTH;

export const stepY = (step: number, range: number): number =>
  PLOT.top + PLOT.inset + (1 - (step / 10 + range) / (2 * range)) * (PLOT_HEIGHT - 2 * PLOT.inset);

/** A pointer position as a level (whole dB, −60 … 0) and a step (a multiple of 5, ±240). */
export function pointerValue(x: number, y: number, range: number): { level: number; step: number } {
  const level = clamp(Math.round(VR_LEVEL_MIN_DB + ((x - PLOT.left) / PLOT_WIDTH) * LEVEL_SPAN), -60, 0);
  const db =
    ((PLOT.top + PLOT.inset + (PLOT_HEIGHT - 2 * PLOT.inset) - y) / (PLOT_HEIGHT - 2 * PLOT.inset)) * 2 * range;
  const step = clamp(Math.round((db - range) * 2) * 5, VR_DELTA_MIN_STEP, VR_DELTA_MAX_STEP);
  return { level, step: step === 0 ? 0 : step };
}

/** The index of the point within `radius` plot units of (x, y), nearest first; −1 if none. */
export function pointAt(curve: VrCurve, x: number, y: number, range: number, radius = HIT_RADIUS): number {
  let best = -1;
  let bestDistance = radius;
  curve.points.forEach((p, i) => {
    const d = Math.hypot(levelX(p.levelDb) - x, stepY(p.gainStep, range) - y);
    if (d <= bestDistance) {
      best = i;
      bestDistance = d;
    }
  });
  return best;
}

export type PressResult = { curve: VrCurve; index: number; inserted: boolean } | { refusal: 'full' };

/** A press on the plot: the point at that level is taken, else a new point is inserted there. */
export function pressAt(curve: VrCurve, level: number, step: number): PressResult {
  const existing = curve.points.findIndex((p) => p.levelDb === level);
  if (existing >= 0) return { curve, index: existing, inserted: false };
  if (curve.points.length >= VR_MAX_POINTS) return { refusal: 'full' };
  const points = [...curve.points.map((p) => ({ ...p })), { levelDb: level, gainStep: step }].sort(
    (a, b) => a.levelDb - b.levelDb,
  );
  return { curve: { mode: curve.mode, points }, index: points.findIndex((p) => p.levelDb === level), inserted: true };
}

/** Moves a point to (level, step), its level kept at least 1 dB inside its neighbours'. */
export function dragPoint(curve: VrCurve, index: number, level: number, step: number): VrCurve {
  const points = curve.points.map((p) => ({ ...p }));
  const p = points[index];
  if (!p) return curve;
  const lo = index > 0 ? points[index - 1].levelDb + 1 : VR_LEVEL_MIN_DB;
  const hi = index + 1 < points.length ? points[index + 1].levelDb - 1 : VR_LEVEL_MAX_DB;
  p.levelDb = clamp(level, lo, hi);
  p.gainStep = clamp(step, VR_DELTA_MIN_STEP, VR_DELTA_MAX_STEP);
  return { mode: curve.mode, points };
}

/** The drawn line: flat from −60 to the first point and from the last point to 0; Step mode as holds. */
export function curvePath(curve: VrCurve, range: number): string {
  const pts = curve.points;
  if (pts.length === 0) return '';
  const xy: Array<[number, number]> = [[VR_LEVEL_MIN_DB, pts[0].gainStep]];
  pts.forEach((p, i) => {
    if (curve.mode === VrCurveMode.Step && i > 0) xy.push([p.levelDb, pts[i - 1].gainStep]);
    xy.push([p.levelDb, p.gainStep]);
  });
  xy.push([VR_LEVEL_MAX_DB, pts[pts.length - 1].gainStep]);
  return xy.map(([l, s], i) => `${i === 0 ? 'M' : 'L'}${svgNumber(levelX(l))},${svgNumber(stepY(s, range))}`).join(' ');
}

/** The area between the drawn line and 0 dB. */
export function curveAreaPath(curve: VrCurve, range: number): string {
  const line = curvePath(curve, range);
  if (!line) return '';
  const zero = svgNumber(stepY(0, range));
  return `${line} L${svgNumber(levelX(VR_LEVEL_MAX_DB))},${zero} L${svgNumber(levelX(VR_LEVEL_MIN_DB))},${zero} Z`;
}

/** Key moves on the selected point: level by 1 dB (5 with Shift), offset by 0.5 dB (2 dB with Shift). */
export function keyMove(key: string, shift: boolean): { dLevel: number; dStep: number } | null {
  switch (key) {
    case 'ArrowLeft':
      return { dLevel: shift ? -5 : -1, dStep: 0 };
    case 'ArrowRight':
      return { dLevel: shift ? 5 : 1, dStep: 0 };
    case 'ArrowUp':
      return { dLevel: 0, dStep: shift ? 20 : 5 };
    case 'ArrowDown':
      return { dLevel: 0, dStep: shift ? -20 : -5 };
    default:
      return null;
  }
}

/** A curve the device takes: Interp or Step, no points or 2 … 8 rising whole levels in −60 … 0, steps in ±240. */
export { isValidVrCurve as isValidCurve } from '@/devices/zuno/qz/protocol/volEq';
