/**
 * Geometry of the EQ response chart: frequency and level positions on a log
 * or third-octave band scale, curve paths, grid lines and the trace colours
 * of stored measurements.
 */
import { MEASUREMENT_PALETTE } from './measurementStore';
import { svgNumber, formatNumber } from '@/ui';

export const BAND_SCALE_HZ = [
  25, 32, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3200, 4000,
  5000, 6300, 8000, 10000, 12500, 16000, 20000,
] as const;
export const LOG_GRID_HZ = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000] as const;
const LOG_MIN = Math.log10(10);
const LOG_MAX = Math.log10(24000);

export type ChartScale = 'log' | 'band';

export interface ChartRange {
  top: number;
  bottom: number;
}

/** The magnitude axis: dbMin (else −dbRange, else −24) … dbMax (else dbRange, else 12). */
export function magnitudeRange(o: { dbRange?: number; dbMin?: number; dbMax?: number }): ChartRange {
  const bottom = o.dbMin ?? (o.dbRange !== undefined ? -o.dbRange : -24);
  const top = o.dbMax ?? (o.dbRange !== undefined ? o.dbRange : 12);
  return { top, bottom };
}

export const PHASE_RANGE: ChartRange = { top: 180, bottom: -180 };

export function xOf(f: number, width: number, scale: ChartScale): number {
  if (scale === 'log') return ((Math.log10(f) - LOG_MIN) / (LOG_MAX - LOG_MIN)) * width;
  const n = BAND_SCALE_HZ.length;
  if (f < BAND_SCALE_HZ[0]) return -1;
  if (f > BAND_SCALE_HZ[n - 1]) return width + 1;
  const step = width / (n - 1);
  for (let i = 0; i < n - 1; i++) {
    const a = BAND_SCALE_HZ[i];
    const b = BAND_SCALE_HZ[i + 1];
    if (f <= b) return (i + (f - a) / (b - a)) * step;
  }
  return width;
}

export function yOf(v: number, height: number, range: ChartRange): number {
  const y = Number.isFinite(v) ? ((range.top - v) / (range.top - range.bottom)) * height : 10 * height;
  return Math.max(-10 * height, Math.min(10 * height, y));
}

const wrap180 = (deg: number): number => {
  const w = ((((deg + 180) % 360) + 360) % 360) - 180;
  return w;
};

/** The phase as drawn: +180° when inverted, minus the delay's phase, wrapped into −180 … 180. */
export function displayPhase(
  freq: readonly number[],
  phase: readonly number[],
  inverted: boolean,
  delaySamples: number,
  sampleRate: number,
): number[] {
  return phase.map((p, i) => {
    let v = inverted ? wrap180(p + 180) : p;
    if (delaySamples) v = wrap180(v - (360 * freq[i] * delaySamples) / sampleRate);
    return v;
  });
}

/** "M x,y L x,y …" with one decimal. */
export function curvePath(
  freq: readonly number[],
  values: readonly number[],
  width: number,
  height: number,
  scale: ChartScale,
  range: ChartRange,
): string {
  const parts: string[] = [];
  for (let i = 0; i < Math.min(freq.length, values.length); i++) {
    if (!(freq[i] > 0)) continue;
    const x = svgNumber(xOf(freq[i], width, scale));
    const y = svgNumber(yOf(values[i], height, range));
    parts.push(`${parts.length === 0 ? 'M' : 'L'}${x},${y}`);
  }
  return parts.join(' ');
}

/** The magnitude curve closed down to the 0 dB line, extended one chart width each side. */
export function fillPath(
  freq: readonly number[],
  values: readonly number[],
  width: number,
  height: number,
  scale: ChartScale,
  range: ChartRange,
): string {
  const line = curvePath(freq, values, width, height, scale, range);
  if (line === '') return '';
  const zero = svgNumber(yOf(0, height, range));
  const first = svgNumber(yOf(values[0], height, range));
  const last = svgNumber(yOf(values[values.length - 1], height, range));
  return `M${svgNumber(-width)},${zero} L${svgNumber(-width)},${first} ${line.replace(/^M/, 'L')} L${svgNumber(2 * width)},${last} L${svgNumber(2 * width)},${zero} Z`;
}

/** A frequency tick label in `language` ("500", "1.5k"). */
export function formatHz(f: number, language: string): string {
  return f >= 1000 ? `${formatNumber(f / 1000, language, { trim: true })}k` : `${f}`;
}

/** Horizontal grid values: every 3 dB from −24 to +12 (or 45° in phase mode) within the range. */
export function levelGrid(range: ChartRange, phase: boolean): number[] {
  const out: number[] = [];
  if (phase) for (let v = -180; v <= 180; v += 45) out.push(v);
  else for (let v = -24; v <= 12; v += 3) if (v >= range.bottom && v <= range.top) out.push(v);
  return out;
}

function parseColor(c: string): [number, number, number] | null {
  const s = c.trim().toLowerCase();
  let m = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/.exec(s);
  if (m) return [parseInt(m[1] + m[1], 16), parseInt(m[2] + m[2], 16), parseInt(m[3] + m[3], 16)];
  m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/.exec(s);
  if (m) return [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)];
  m = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*([\d.]+)\s*)?\)$/.exec(s);
  if (m && (m[4] === undefined || Number(m[4]) === 1)) return [Number(m[1]), Number(m[2]), Number(m[3])];
  return null;
}

/** A palette colour is drawn through its style variable, so themes can restyle it; other colours as given. */
export function measurementTraceColor(color: string | null | undefined): string {
  if (!color) return 'var(--zuno-rta-overlay-line, #51b4ff)';
  const rgb = parseColor(color);
  if (rgb) {
    const k = MEASUREMENT_PALETTE.findIndex((p) => {
      const q = parseColor(p) as [number, number, number];
      return q[0] === rgb[0] && q[1] === rgb[1] && q[2] === rgb[2];
    });
    if (k >= 0) return `var(--zuno-meas-${k + 1}, ${MEASUREMENT_PALETTE[k]})`;
  }
  return color;
}
