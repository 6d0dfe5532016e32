/**
 * Helpers that draw tuning curves on a frequency axis: the display grid,
 * chart ticks and their labels, the "lin" scale over third-octave centres,
 * channel colours and labels, filter type names, and the delay units with
 * the distance view of a delay.
 */
import { formatNumber } from '@/ui';

export const DISPLAY_POINTS = 512;
export const DISPLAY_MIN_HZ = 10;
export const DISPLAY_MAX_HZ = 24000;

/** 512 log-spaced points from 10 Hz to 24 kHz. */
export function displayGrid(points = DISPLAY_POINTS, minHz = DISPLAY_MIN_HZ, maxHz = DISPLAY_MAX_HZ): number[] {
  const ratio = Math.log(maxHz / minHz);
  return Array.from({ length: points }, (_, i) => minHz * Math.exp((ratio * i) / (points - 1)));
}

export const CHART_TICKS_HZ = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000] as const;

/** "20", "1k", "2.5k": kilohertz with one decimal only when needed, in `language`. */
export function frequencyTickLabel(hz: number, language = 'en'): string {
  if (hz < 1000) return String(Math.round(hz));
  return `${formatNumber(Math.round(hz / 100) / 10, language, { decimals: 1, trim: true })}k`;
}

/** The 30 third-octave centres of the "lin" scale, 25 Hz .. 20 kHz. */
export const LIN_SCALE_CENTRES_HZ = [
  25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000,
  5000, 6300, 8000, 10000, 12500, 16000, 20000,
] as const;

/**
 * Position of a frequency on the "lin" scale of `width`: the centres at equal
 * spacing, log-interpolated between them; below the first -1, above the last width + 1.
 */
export function linScaleX(hz: number, width: number): number {
  const c = LIN_SCALE_CENTRES_HZ;
  if (hz < c[0]) return -1;
  if (hz > c[c.length - 1]) return width + 1;
  const step = width / (c.length - 1);
  for (let i = 0; i < c.length - 1; i++) {
    if (hz <= c[i + 1]) {
      const f = Math.log(hz / c[i]) / Math.log(c[i + 1] / c[i]);
      return (i + f) * step;
    }
  }
  return width;
}

const DARK_PALETTE = [
  '#ff6b6b', '#ffa94d', '#ffd43b', '#a9e34b', '#51cf66', '#3bc9db',
  '#4dabf7', '#748ffc', '#9775fa', '#da77f2', '#f783ac', '#ced4da',
] as const; // prettier-ignore
const LIGHT_PALETTE = [
  '#c92a2a', '#d9480f', '#e67700', '#5c940d', '#2b8a3e', '#0b7285',
  '#1864ab', '#364fc7', '#5f3dc4', '#862e9c', '#a61e4d', '#495057',
] as const; // prettier-ignore

/** The 12 channel colours of the theme the document shows (`data-theme`). */
export function channelPalette(
  doc: Pick<Document, 'documentElement'> | null = globalThis.document ?? null,
): readonly string[] {
  return doc?.documentElement.getAttribute('data-theme') === 'light' ? LIGHT_PALETTE : DARK_PALETTE;
}

export const channelColor = (channel: number, palette: readonly string[] = channelPalette()): string =>
  palette[((channel % palette.length) + palette.length) % palette.length];

export const CHANNEL_LABELS = Array.from({ length: 10 }, (_, i) => `CH ${i + 1}`);

export const FILTER_TYPE_NAMES = ['Butterworth', 'Bessel', 'Chebyshev', 'LinkwitzRiley', 'SelfDefined'] as const;

// ── Delay units ─────────────────────────────────────────────────────────────

export const SPEED_OF_SOUND_CM_S = 34300;

export const samplesToMs = (samples: number, rate: number) => (samples / rate) * 1000;
export const msToSamples = (ms: number, rate: number) => Math.round((ms * rate) / 1000);
export const samplesToCm = (samples: number, rate: number) => (samples / rate) * SPEED_OF_SOUND_CM_S;
export const cmToSamples = (cm: number, rate: number) => Math.round((cm / SPEED_OF_SOUND_CM_S) * rate);

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const tenth = (v: number) => Math.round(v * 10) / 10;

/** The distance shown for delay `d` of at most `max` samples: the room left, in cm, to 0.1. */
export function delayDistanceCm(d: number, max: number, rate: number): number {
  if (!(max > 0) || !(rate > 0)) return 0;
  return tenth(samplesToCm(max - clamp(d, 0, max), rate));
}

/** The delay in samples for an entered distance of `cm`, clamped to 0..max. */
export function delayFromDistanceCm(cm: number, max: number, rate: number): number {
  if (!(max > 0) || !(rate > 0)) return 0;
  const room = samplesToCm(max, rate);
  return clamp(Math.round(((room - clamp(cm, 0, room)) / SPEED_OF_SOUND_CM_S) * rate), 0, max);
}
