/** Geometry of the EQ page's response plot (1024 × 200 units, 20 Hz … 20 kHz, ±24 dB). */
import { svgNumber } from '@/ui';

export const PLOT_WIDTH = 1024;
export const PLOT_HEIGHT = 200;
export const PLOT_MIN_FREQ = 20;
export const PLOT_MAX_FREQ = 20000;
export const PLOT_DB_RANGE = 24;
export const CURVE_POINTS = 256;

/** `count` frequencies spaced logarithmically from 20 Hz to 20 kHz (one gives only 20 Hz, none gives none). */
export function curveFrequencies(count = CURVE_POINTS): number[] {
  const n = Math.max(0, Math.floor(count));
  if (n === 0) return [];
  if (n === 1) return [PLOT_MIN_FREQ];
  const span = Math.log10(PLOT_MAX_FREQ / PLOT_MIN_FREQ);
  return Array.from({ length: n }, (_, i) =>
    i === n - 1 ? PLOT_MAX_FREQ : PLOT_MIN_FREQ * 10 ** ((span * i) / (n - 1)),
  );
}

export function plotX(freq: number): number {
  return (
    ((Math.log10(freq) - Math.log10(PLOT_MIN_FREQ)) / (Math.log10(PLOT_MAX_FREQ) - Math.log10(PLOT_MIN_FREQ))) *
    PLOT_WIDTH
  );
}

export function plotY(db: number): number {
  const clamped = Math.max(-PLOT_DB_RANGE, Math.min(PLOT_DB_RANGE, Number.isFinite(db) ? db : 0));
  return PLOT_HEIGHT * (1 - (clamped + PLOT_DB_RANGE) / (2 * PLOT_DB_RANGE));
}

/** SVG path of a curve; empty without points. */
export function curvePath(freqs: readonly number[], magnitudeDb: readonly number[]): string {
  const n = Math.min(freqs.length, magnitudeDb.length);
  const parts: string[] = [];
  for (let i = 0; i < n; i++)
    parts.push(`${i === 0 ? 'M' : 'L'}${svgNumber(plotX(freqs[i]))},${svgNumber(plotY(magnitudeDb[i]))}`);
  return parts.join(' ');
}

export const FREQ_GRID: ReadonlyArray<{ freq: number; label: string }> = Object.freeze([
  { freq: 50, label: '50' },
  { freq: 100, label: '100' },
  { freq: 200, label: '200' },
  { freq: 500, label: '500' },
  { freq: 1000, label: '1k' },
  { freq: 2000, label: '2k' },
  { freq: 5000, label: '5k' },
  { freq: 10000, label: '10k' },
]);

export const DB_GRID: readonly number[] = Object.freeze([-18, -12, -6, 0, 6, 12, 18]);

/** The band editors of the EQ page: one column per band up to eight bands, else a table. */
export function eqLayoutFor(bandCount: number, forced?: 'slider' | 'table'): 'slider' | 'table' {
  return forced ?? (bandCount <= 8 ? 'slider' : 'table');
}
