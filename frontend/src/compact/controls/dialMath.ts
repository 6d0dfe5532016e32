/**
 * The rotary dial's geometry and gestures, apart from drawing: the dial
 * sweeps 270° (−135° … +135°, clockwise from straight up). Absolute dials
 * follow the pointer's angle and pin at the ends; relative dials are armed
 * by a tap and then turned (rotary) or dragged (vertical).
 */

export const SWEEP_START = -135;
export const SWEEP = 270;
export const ARM_MS = 4000;
export const ACTIVE_LOOK_MS = 1200;
export const DRAG_ENGAGE_PX = 4;
export const VERTICAL_TRAVEL_PX = 200;
export const MAX_ANGLE_STEP = 30;
/** Presses within this share of the radius take no angle. */
export const DEAD_CENTRE = 0.25;
/** Presses within this share of the radius are not on the ring. */
export const OFF_RING = 0.45;

/** Decimals a stepped value is fixed to. */
export const stepDecimals = (step: number): number => Math.min(6, Math.max(0, Math.ceil(-Math.log10(step)) + 1));

/** Rounds to the step (to an integer without one) and clamps to the range. */
export function snapValue(value: number, min: number, max: number, step?: number): number {
  let v: number;
  if (step && step > 0) v = Number((Math.round(value / step) * step).toFixed(stepDecimals(step)));
  else v = Math.round(value);
  return Math.min(max, Math.max(min, v));
}

/** The fraction of the range a value stands at; 0 for an empty range. */
export const fractionOf = (value: number, min: number, max: number): number =>
  max > min ? Math.min(1, Math.max(0, (value - min) / (max - min))) : 0;

/** The angle a value is drawn at. */
export const valueAngle = (value: number, min: number, max: number): number =>
  SWEEP_START + fractionOf(value, min, max) * SWEEP;

/** Pointer angle in degrees, clockwise from straight up. */
export const pointerAngle = (dx: number, dy: number): number => (Math.atan2(dx, -dy) * 180) / Math.PI;

/** An angle step normalised to (−180°, 180°]. */
export function normaliseStep(step: number): number {
  let s = step % 360;
  if (s <= -180) s += 360;
  if (s > 180) s -= 360;
  return s;
}

/** A point on the dial: radius r, angle a (degrees clockwise from up). */
export function polar(r: number, angle: number): { x: number; y: number } {
  const rad = (angle * Math.PI) / 180;
  return { x: r * Math.sin(rad), y: -r * Math.cos(rad) };
}

export interface DialRange {
  min: number;
  max: number;
  step?: number;
}

/** Absolute mode: the value follows the pointer's angle; outside the sweep it pins to an end. */
export class AbsoluteTracker {
  private pinned: 'min' | 'max' | null = null;
  private lastFraction: number | null = null;
  constructor(private readonly range: DialRange) {}

  /** The value for a pointer at (dx, dy) from the centre. */
  move(dx: number, dy: number): number {
    const { min, max, step } = this.range;
    const angle = pointerAngle(dx, dy);
    const inside = angle >= SWEEP_START && angle <= SWEEP_START + SWEEP;
    let fraction: number;
    if (inside) {
      const f = (angle - SWEEP_START) / SWEEP;
      // A pinned end holds until the pointer comes back into the sweep on its own side.
      if (this.pinned === 'max' && f < 0.5) fraction = 1;
      else if (this.pinned === 'min' && f >= 0.5) fraction = 0;
      else {
        this.pinned = null;
        fraction = f;
      }
    } else {
      // The end already pinned, else the end nearer the last fraction, else the side of the angle.
      this.pinned ??=
        this.lastFraction !== null ? (this.lastFraction >= 0.5 ? 'max' : 'min') : angle > 0 ? 'max' : 'min';
      fraction = this.pinned === 'max' ? 1 : 0;
    }
    this.lastFraction = fraction;
    return snapValue(min + fraction * (max - min), min, max, step);
  }
}

export type Gesture = 'rotary' | 'vertical';

/**
 * Which gesture a drag on an armed relative dial is: rotary when it moves
 * sideways at least as much as up or down; vertical when the press was off
 * the ring; else by whether it moved more along the radius than around it.
 */
export function chooseGesture(dx: number, dy: number, pressAngle: number | null, pressRadiusShare: number): Gesture {
  if (Math.abs(dy) <= Math.abs(dx)) return 'rotary';
  if (pressAngle === null || pressRadiusShare < OFF_RING) return 'vertical';
  const a = (pressAngle * Math.PI) / 180;
  const radial = dx * Math.sin(a) - dy * Math.cos(a);
  const tangential = dx * Math.cos(a) + dy * Math.sin(a);
  return Math.abs(radial) > Math.abs(tangential) + 1e-9 ? 'vertical' : 'rotary';
}

/** A vertical drag: 200 px of travel (upward positive) cover the whole range. */
export function verticalValue(start: number, travelUp: number, range: DialRange): number {
  const { min, max, step } = range;
  const span = max - min;
  if (span <= 0) return min;
  const lo = ((min - start) * VERTICAL_TRAVEL_PX) / span;
  const hi = ((max - start) * VERTICAL_TRAVEL_PX) / span;
  const travel = Math.min(hi, Math.max(lo, travelUp));
  return snapValue(start + (travel * span) / VERTICAL_TRAVEL_PX, min, max, step);
}

/** A rotary drag: angle steps of at most ±30° add up, clamped so the value stays in the range. */
export class RotaryTracker {
  private rotation = 0;
  private lastAngle: number | null = null;
  constructor(
    private readonly start: number,
    private readonly range: DialRange,
  ) {}

  /** The value for a pointer at (dx, dy) from the centre, `radiusShare` of the radius away. */
  move(dx: number, dy: number, radiusShare: number): number {
    const { min, max, step } = this.range;
    const span = max - min;
    if (radiusShare < DEAD_CENTRE) {
      this.lastAngle = null;
    } else {
      const angle = pointerAngle(dx, dy);
      if (this.lastAngle !== null) {
        const delta = Math.max(-MAX_ANGLE_STEP, Math.min(MAX_ANGLE_STEP, normaliseStep(angle - this.lastAngle)));
        const lo = span > 0 ? ((min - this.start) * SWEEP) / span : 0;
        const hi = span > 0 ? ((max - this.start) * SWEEP) / span : 0;
        this.rotation = Math.min(hi, Math.max(lo, this.rotation + delta));
      }
      this.lastAngle = angle;
    }
    if (span <= 0) return min;
    return snapValue(this.start + (this.rotation / SWEEP) * span, min, max, step);
  }
}
