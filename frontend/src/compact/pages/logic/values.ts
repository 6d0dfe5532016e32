/** Number rules of the compact touch widgets: entry snapping and texts, slider positions. */
import { clamp, formatFixed, svgNumber } from '@/ui';

/** Decimals an entry shows by default for a step: 0 for steps of 1 and more, else up to 6. */
export function entryDecimals(step: number): number {
  if (!(step > 0) || step >= 1) return 0;
  return Math.min(6, Math.ceil(-Math.log10(step) - 1e-9));
}

/**
 * Snaps like the rotary dial: to the nearest multiple of the step with
 * min(6, max(0, ceil(−log10(step)) + 1)) decimals, or to an integer without
 * a step; then clamps into the range.
 */
export function snapToStep(value: number, min: number, max: number, step?: number): number {
  let v: number;
  if (step && step > 0) {
    const decimals = Math.min(6, Math.max(0, Math.ceil(-Math.log10(step) - 1e-9) + 1));
    v = Number((Math.round(value / step) * step).toFixed(decimals));
  } else v = Math.round(value);
  const out = clamp(v, min, max);
  return Object.is(out, -0) ? 0 : out;
}

/** The typed text of an entry: a comma is a decimal point; empty or not a number keeps the current value. */
export function parseEntry(text: string, current: number): number {
  const cleaned = text.trim().replace(',', '.');
  if (cleaned === '') return current;
  const value = Number(cleaned);
  return Number.isFinite(value) ? value : current;
}

/** The result of a nudge (add), multiplier (times) or sign flip, snapped and clamped. */
export function applyEntryAction(
  value: number,
  action: { add: number } | { times: number } | { flip: true },
  range: { min: number; max: number; step?: number },
): number {
  const raw = 'add' in action ? value + action.add : 'times' in action ? value * action.times : -value;
  return snapToStep(raw, range.min, range.max, range.step);
}

/** A signed amount as a nudge button label ("+0.1", "−3"), in `language`. */
export function nudgeLabel(amount: number, decimals: number, language = 'en'): string {
  const text = formatFixed(Math.abs(amount), decimals, language);
  return amount < 0 ? `−${text}` : `+${text}`;
}

/**
 * Positions of a stepped slider: min, every multiple of the step inside the
 * range, and max. The ends keep their own values (min and max are not
 * multiples of the step); the positions between are whole multiples.
 */
export function steppedPositions(min: number, max: number, step: number): number[] {
  if (!(step > 0) || !(max > min)) return [min];
  const decimals = Math.min(9, entryDecimals(step) + 1);
  const out = [min];
  for (let k = Math.floor(min / step) + 1; k * step < max - 1e-9; k++) {
    const v = Number((k * step).toFixed(decimals));
    if (v > min + 1e-9) out.push(v);
  }
  out.push(max);
  return out;
}

/** Whether a linear slider needs explicit positions: its min is not a multiple of its step. */
export function needsSteppedPositions(min: number, max: number, step: number): boolean {
  if (!(step > 0) || !(max > min)) return false;
  const k = min / step;
  return Math.abs(k - Math.round(k)) > 1e-9;
}

export const LOG_POSITIONS = 1000;

/** Position 0…1000 of a value on a logarithmic slider. */
export function logPosition(value: number, min: number, max: number): number {
  const v = clamp(value, min, max);
  return Math.round(((Math.log10(v) - Math.log10(min)) / (Math.log10(max) - Math.log10(min))) * LOG_POSITIONS);
}

/** The value of a logarithmic slider position, rounded to the step and clamped. */
export function logValue(position: number, min: number, max: number, step: number): number {
  const x = Math.log10(min) + (clamp(position, 0, LOG_POSITIONS) / LOG_POSITIONS) * (Math.log10(max) - Math.log10(min));
  return snapToStep(10 ** x, min, max, step);
}

/** Fill fraction and colour class of a level bar (−60 … 0 dB); the label is a plain number the bar formats. */
export function levelBar(db: number, disabled = false): { fill: number; tone: 'hot' | 'warm' | 'ok'; label: string } {
  const min = -60;
  const max = 0;
  const v = disabled || !Number.isFinite(db) ? min : clamp(db, min, max);
  const tone = v > -3 ? 'hot' : v > -10 ? 'warm' : 'ok';
  return { fill: (v - min) / (max - min), tone, label: v <= min + 0.1 ? '−∞' : svgNumber(v) };
}
