/** Position and value arithmetic of the faders, apart from any component. */
import { clamp, snapValue } from './values';

export type FaderScale = 'linear' | 'log';

export interface FaderRange {
  min: number;
  max: number;
  step: number;
  scale?: FaderScale;
}

/** A logarithmic scale is used only when both ends are positive. */
export function isLogScale(range: FaderRange): boolean {
  return range.scale === 'log' && range.min > 0 && range.max > 0;
}

/** Position 0 … 1 of a value on the fader. */
export function positionOf(value: number, range: FaderRange): number {
  const { min, max } = range;
  if (max === min) return 0;
  if (isLogScale(range)) {
    const v = Math.max(value, min);
    return clamp((Math.log10(v) - Math.log10(min)) / (Math.log10(max) - Math.log10(min)), 0, 1);
  }
  return clamp((value - min) / (max - min), 0, 1);
}

/** The value at a position 0 … 1, rounded to the step and clamped. */
export function valueAtPosition(fraction: number, range: FaderRange): number {
  const f = clamp(fraction, 0, 1);
  const { min, max, step } = range;
  const raw = isLogScale(range)
    ? 10 ** (Math.log10(min) + f * (Math.log10(max) - Math.log10(min)))
    : min + f * (max - min);
  return snapValue(raw, min, max, step);
}

/** Vertical fader: the value under a pointer at `y` inside a track from `top` with `height` (top = maximum). */
export function verticalValueAt(y: number, top: number, height: number, range: FaderRange): number {
  const fraction = height > 0 ? clamp((y - top) / height, 0, 1) : 0;
  return snapValue(range.min + (1 - fraction) * (range.max - range.min), range.min, range.max, range.step);
}

/** Horizontal fader: the value under a pointer at `x` inside a track from `left` with `width`. */
export function horizontalValueAt(x: number, left: number, width: number, range: FaderRange): number {
  const fraction = width > 0 ? clamp((x - left) / width, 0, 1) : 0;
  return valueAtPosition(fraction, range);
}

/** Vertical fader keys: one step (ten with Shift), Page keys ten steps, Home/End the ends. Null for other keys. */
export function verticalKeyValue(key: string, shift: boolean, value: number, range: FaderRange): number | null {
  const { min, max, step } = range;
  const move = (steps: number) => snapValue(value + steps * step, min, max, step);
  switch (key) {
    case 'ArrowUp':
      return move(shift ? 10 : 1);
    case 'ArrowDown':
      return move(shift ? -10 : -1);
    case 'PageUp':
      return move(10);
    case 'PageDown':
      return move(-10);
    case 'Home':
      return min;
    case 'End':
      return max;
    default:
      return null;
  }
}

/**
 * Horizontal fader keys Right/Left, Home/End. With a key step the value moves by
 * it (ten times with Shift) and snaps to its multiples; on a logarithmic scale
 * without key step the position moves by 0.01 (0.05 with Shift); else by the
 * step (ten with Shift). Null for other keys.
 */
export function horizontalKeyValue(
  key: string,
  shift: boolean,
  value: number,
  range: FaderRange & { keyStep?: number },
): number | null {
  const { min, max, step, keyStep } = range;
  if (key === 'Home') return min;
  if (key === 'End') return max;
  const dir = key === 'ArrowRight' ? 1 : key === 'ArrowLeft' ? -1 : 0;
  if (dir === 0) return null;
  if (keyStep && keyStep > 0) {
    const moved = value + dir * keyStep * (shift ? 10 : 1);
    return clamp(Math.round(moved / keyStep) * keyStep, min, max);
  }
  if (isLogScale(range)) {
    const position = positionOf(value, range) + dir * (shift ? 0.05 : 0.01);
    return valueAtPosition(position, range);
  }
  return snapValue(value + dir * step * (shift ? 10 : 1), min, max, step);
}
