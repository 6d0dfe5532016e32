/** Number handling and value texts shared by the editors. */

export const SPEED_OF_SOUND_CM_PER_S = 34300;

export function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

/** Decimal places of a step (0.1 → 1, 0.01 → 2, 1 → 0). */
export function stepDecimals(step: number): number {
  if (!Number.isFinite(step) || step <= 0) return 0;
  const text = String(step);
  const exp = /e-(\d+)$/.exec(text);
  if (exp) return Number(exp[1]);
  const dot = text.indexOf('.');
  return dot < 0 ? 0 : text.length - dot - 1;
}

/**
 * Rounds to a multiple of the step counted from `origin` and removes the
 * binary noise of the multiplication (11.95 + 0.1 → 12.05, never 12.049999).
 */
export function roundToStep(value: number, step: number, origin = 0): number {
  if (!Number.isFinite(step) || step <= 0) return value;
  const n = Math.round((value - origin) / step);
  return Number((origin + n * step).toFixed(stepDecimals(step) + stepDecimals(origin)));
}

/** Rounds to the step, then clamps into the range. */
export function snapValue(value: number, min: number, max: number, step: number): number {
  return clamp(roundToStep(value, step), min, max);
}

/** Frequency in the short form: below 1 kHz the rounded number, above it kHz with "k" (1500 → "1.5k", 2000 → "2k"). */
export function formatFreqShort(freq: number): string {
  if (!Number.isFinite(freq)) return '—';
  if (freq < 1000) return String(Math.round(freq));
  const k = freq / 1000;
  const one = Math.round(k * 10) / 10;
  // eslint-disable-next-line no-restricted-syntax -- a neutral form; the page shows it through localizeDecimals
  return Number.isInteger(one) ? `${one}k` : `${one.toFixed(1)}k`;
}

/** Rounds to one decimal, halves away from zero. */
export function round1(value: number): number {
  return (Math.sign(value) * Math.round(Math.abs(value) * 10)) / 10;
}

/** Gain with one decimal, "+" in front of a positive value. */
export function formatGain(db: number): string {
  const rounded = round1(db);
  // eslint-disable-next-line no-restricted-syntax -- a neutral form; the page shows it through localizeDecimals
  const text = (Object.is(rounded, -0) ? 0 : rounded).toFixed(1);
  return rounded > 0 ? `+${text}` : text;
}

/** Scale label: rounded to 0.1, an integer without decimals, a positive value with "+". */
export function formatScaleLabel(value: number): string {
  const rounded = round1(value);
  const clean = Object.is(rounded, -0) ? 0 : rounded;
  // eslint-disable-next-line no-restricted-syntax -- a neutral form; the page shows it through localizeDecimals
  const text = Number.isInteger(clean) ? String(clean) : clean.toFixed(1);
  return clean > 0 ? `+${text}` : text;
}

/** Age of a history entry: "<n>s" below a minute, "<n>m" below an hour, else "<n>h". */
export function formatAge(ms: number): string {
  const seconds = Math.max(0, Math.round(ms / 1000));
  if (seconds < 60) return `${seconds}s`;
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes}m`;
  return `${Math.round(minutes / 60)}h`;
}

// ── Time and distance ───────────────────────────────────────────────────────

export function samplesToMs(samples: number, rate: number): number {
  return rate > 0 ? (samples / rate) * 1000 : 0;
}

export function msToSamples(ms: number, rate: number): number {
  return Math.round((ms * rate) / 1000);
}

export function samplesToCm(samples: number, rate: number): number {
  return rate > 0 ? (samples / rate) * SPEED_OF_SOUND_CM_PER_S : 0;
}

// eslint-disable-next-line no-restricted-syntax -- a neutral form; the page shows it through localizeDecimals
export const formatMs = (samples: number, rate: number): string => samplesToMs(samples, rate).toFixed(2);
// eslint-disable-next-line no-restricted-syntax -- a neutral form; the page shows it through localizeDecimals
export const formatCm = (samples: number, rate: number): string => samplesToCm(samples, rate).toFixed(1);

/**
 * The number typed into a value box: a comma counts as decimal point; null
 * when it is not a number. The result is clamped and rounded to the step.
 */
export function parseBoxValue(text: string, min: number, max: number, step: number): number | null {
  const cleaned = text.trim().replace(',', '.');
  if (cleaned === '' || !/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(cleaned)) return null;
  const value = Number(cleaned);
  if (!Number.isFinite(value)) return null;
  return clamp(roundToStep(value, step), min, max);
}
