/**
 * Microphone calibrations: calibration files, the built-in "ZUNO Mic K2"
 * table, fingerprints, and mapping a calibration onto a measurement grid.
 */
import { type CurvePoint, parseCurveText } from './curveFiles';

export interface MicCalibration {
  name: string;
  /** Hz */
  frequencies: number[];
  /** dB, added to the measured level at that frequency */
  corrections: number[];
}

export interface MicCalibrationFile extends MicCalibration {
  sensitivityDb: number | null;
  serial: string | null;
  angleDeg: 90 | 0 | null;
  fileName: string | null;
  skippedLines: number;
}

const SENSITIVITY = /Sens\s*Factor\s*=\s*([-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?)\s*dB/i;
const SERIAL = /SERNO\s*[:=]\s*([A-Za-z0-9_-]+)/i;
const ANGLE_90 = /(?<!\d)90\s*(?:deg|grad|°)/i;
const ANGLE_0 = /(?<!\d)0\s*(?:deg|grad|°)/i;

/** The largest calibration file read (real ones are a few kilobytes) and the most points kept. */
export const MAX_CALIBRATION_FILE_BYTES = 1024 * 1024;
export const MAX_CALIBRATION_POINTS = 4096;

function lastSegment(path: string | null | undefined): string | null {
  if (!path) return null;
  const parts = path.split(/[/\\]/);
  const last = parts[parts.length - 1];
  return last === '' ? null : last;
}

function stem(fileName: string | null): string | null {
  if (!fileName) return null;
  const dot = fileName.lastIndexOf('.');
  const s = dot > 0 ? fileName.slice(0, dot) : fileName;
  return s === '' ? null : s;
}

/** A calibration file: its points, name, sensitivity, serial number and measuring angle. */
export function parseMicCalibrationFile(text: string, fileName?: string | null): MicCalibrationFile {
  const curve = parseCurveText(text, fileName);
  const base = lastSegment(fileName);
  const sens = SENSITIVITY.exec(text);
  const serial = SERIAL.exec(text);
  const angleText = `${text.slice(0, 2000)}${fileName ?? ''}`;
  const angleDeg = ANGLE_90.test(angleText) ? 90 : ANGLE_0.test(angleText) ? 0 : null;
  const sensitivityDb = sens ? Number(sens[1]) : null;
  return {
    name: curve.name ?? stem(base) ?? 'Calibration',
    frequencies: curve.points.map((p) => p.f),
    corrections: curve.points.map((p) => p.db),
    sensitivityDb: sensitivityDb !== null && Number.isFinite(sensitivityDb) ? sensitivityDb : null,
    serial: serial ? serial[1] : null,
    angleDeg,
    fileName: base,
    skippedLines: curve.skippedLines,
  };
}

// ── Plausibility ─────────────────────────────────────────────────────────────

/** A microphone calibration needs at least this many points to describe a curve. */
export const MIN_CALIBRATION_POINTS = 3;
/** Frequencies a calibration may name, Hz. */
export const CALIBRATION_BAND_HZ: readonly [number, number] = [1, 100_000];
/** Largest correction a microphone calibration plausibly holds, dB. */
export const MAX_CALIBRATION_DB = 40;

export interface CalibrationProblem {
  /** Text key of the reason, with its values. */
  key: string;
  values: Record<string, number>;
}

/**
 * Why a parsed calibration cannot be a microphone's curve, or null when it
 * can: no points, too few, frequencies not rising or outside the band, or
 * corrections far beyond what a microphone needs. Every check on a file's
 * points belongs here, so a file is judged in one place.
 */
export function calibrationProblem(
  file: Pick<MicCalibration, 'frequencies' | 'corrections'>,
): CalibrationProblem | null {
  const { frequencies: f, corrections: db } = file;
  if (f.length === 0) return { key: 'app.rtaConfig.micCalibrationNoPoints', values: {} };
  if (f.length < MIN_CALIBRATION_POINTS)
    return { key: 'app.rtaConfig.micCalibrationTooFew', values: { count: f.length, min: MIN_CALIBRATION_POINTS } };
  const [low, high] = CALIBRATION_BAND_HZ;
  for (let i = 0; i < f.length; i++) {
    if (!(f[i] >= low && f[i] <= high)) return { key: 'app.rtaConfig.micCalibrationOutsideBand', values: { hz: f[i] } };
    if (i > 0 && !(f[i] > f[i - 1]))
      return { key: 'app.rtaConfig.micCalibrationOrder', values: { hz: f[i], previous: f[i - 1] } };
    if (!(Math.abs(db[i]) <= MAX_CALIBRATION_DB))
      return { key: 'app.rtaConfig.micCalibrationTooLarge', values: { db: db[i], hz: f[i], max: MAX_CALIBRATION_DB } };
  }
  return null;
}

// ── Fingerprint ───────────────────────────────────────────────────────────────

export interface CalibrationFingerprint {
  name: string;
  pointCount: number;
  fingerprint: string;
}

/** 32-bit FNV-1a over UTF-16 code units, as 8 lower-case hex digits. */
export function fnv1a32(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

function calibrationPoints(source: MicCalibration | readonly CurvePoint[]): Array<[number, number]> {
  const pairs: Array<[number, number]> = Array.isArray(source)
    ? (source as readonly CurvePoint[]).map((p) => [p.f, p.db])
    : (source as MicCalibration).frequencies.map((f, i) => [f, (source as MicCalibration).corrections[i]]);
  return pairs.filter(([f, c]) => Number.isFinite(f) && f > 0 && Number.isFinite(c));
}

/** Identifies a calibration by its name and points; null when it has no usable point. */
export function calibrationFingerprint(
  source: MicCalibration | readonly CurvePoint[] | null | undefined,
  name?: string | null,
): CalibrationFingerprint | null {
  if (!source) return null;
  const points = calibrationPoints(source);
  if (points.length === 0) return null;
  const label = name ?? (Array.isArray(source) ? '' : (source as MicCalibration).name) ?? '';
  const text = `${label}\u0000${points.map(([f, c]) => `${String(f)}:${String(c)}`).join(';')}`;
  return { name: label, pointCount: points.length, fingerprint: `fnv1a-${fnv1a32(text)}` };
}

// ── Mapping onto a grid ───────────────────────────────────────────────────────

/**
 * One correction per target frequency: held at both ends, linear in
 * natural-log frequency between the bracketing points.
 */
export function interpolateCalibration(
  points: readonly CurvePoint[] | MicCalibration,
  targets: readonly number[],
): number[] {
  const pairs = (
    Array.isArray(points)
      ? (points as readonly CurvePoint[]).map((p): [number, number] => [p.f, p.db])
      : (points as MicCalibration).frequencies.map((f, i): [number, number] => [
          f,
          (points as MicCalibration).corrections[i],
        ])
  ).sort((a, b) => a[0] - b[0]);
  if (pairs.length === 0) return targets.map(() => 0);
  if (pairs.length === 1) return targets.map(() => pairs[0][1]);
  const last = pairs.length - 1;
  return targets.map((u) => {
    if (u <= pairs[0][0]) return pairs[0][1];
    if (u >= pairs[last][0]) return pairs[last][1];
    let lo = 0;
    let hi = last;
    while (hi - lo > 1) {
      const mid = (lo + hi) >> 1;
      if (pairs[mid][0] <= u) lo = mid;
      else hi = mid;
    }
    const [f0, c0] = pairs[lo];
    const [f1, c1] = pairs[hi];
    if (f1 === f0) return c0;
    return c0 + ((c1 - c0) * Math.log(u / f0)) / Math.log(f1 / f0);
  });
}

// ── Built-in calibration ──────────────────────────────────────────────────────

export const ZUNO_MIC_K2_NAME = 'ZUNO Mic K2';
export const ZUNO_MIC_K2_FILE = 'zuno-mic-k2.txt';
export const ZUNO_MIC_K2_POINTS = 958;
/** The grid ends at this frequency; point k lies 1/96 octave × (k − 957) from it. */
const K2_TOP_HZ = 20036.322221;

/**
 * The correction curve of the built-in microphone, as knots (grid index,
 * dB) joined by a shape-preserving cubic in log frequency. The curve is flat
 * within ±0.4 dB from 20 Hz to 2 kHz, rises to a +1.364 dB presence bump at
 * 5 kHz, and corrects the capsule's top-octave rise (−2.16 dB at 10 kHz, the
 * deepest −6.696 dB near 17 kHz, −6.483 dB at the top). Knots sit on grid
 * points, and the cubic never overshoots its knots, so the table's extremes
 * and the anchor rows are exactly the knot values.
 */
const K2_KNOTS: ReadonlyArray<readonly [number, number]> = [
  [0, 0.375],
  [48, 0.08],
  [223, -0.21],
  [383, -0.06],
  [542, 0.021],
  [672, 0.35],
  [765, 1.364],
  [820, 0.4],
  [861, -2.16],
  [934, -6.696],
  [957, -6.483],
];

/** Monotone piecewise-cubic (Fritsch–Carlson) through the knots, evaluated at every integer index. */
function pchip(knots: ReadonlyArray<readonly [number, number]>, count: number): number[] {
  const x = knots.map((k) => k[0]);
  const y = knots.map((k) => k[1]);
  const n = knots.length;
  const h = x.slice(1).map((v, i) => v - x[i]);
  const d = h.map((hi, i) => (y[i + 1] - y[i]) / hi);
  const m = new Array<number>(n).fill(0);
  m[0] = d[0];
  m[n - 1] = d[n - 2];
  for (let i = 1; i < n - 1; i++) {
    if (d[i - 1] * d[i] <= 0) m[i] = 0;
    else {
      const w1 = 2 * h[i] + h[i - 1];
      const w2 = h[i] + 2 * h[i - 1];
      m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i]);
    }
  }
  // End slopes must not overshoot the first and last interval.
  if (d[0] * m[0] <= 0) m[0] = 0;
  if (d[n - 2] * m[n - 1] <= 0) m[n - 1] = 0;
  const out = new Array<number>(count);
  let seg = 0;
  for (let k = 0; k < count; k++) {
    while (seg < n - 2 && k > x[seg + 1]) seg++;
    const t = (k - x[seg]) / h[seg];
    const t2 = t * t;
    const t3 = t2 * t;
    out[k] =
      (2 * t3 - 3 * t2 + 1) * y[seg] +
      (t3 - 2 * t2 + t) * h[seg] * m[seg] +
      (-2 * t3 + 3 * t2) * y[seg + 1] +
      (t3 - t2) * h[seg] * m[seg + 1];
  }
  return out;
}

/** The built-in calibration as the text file the program carries. */
export function zunoMicK2Text(): string {
  const corrections = pchip(K2_KNOTS, ZUNO_MIC_K2_POINTS);
  const rows = corrections.map((c, k) => {
    const f = K2_TOP_HZ * 2 ** ((k - (ZUNO_MIC_K2_POINTS - 1)) / 96);
    const v = Math.round(c * 1000) / 1000;
    // eslint-disable-next-line no-restricted-syntax -- calibration file rows, read by other tools
    return `${f.toFixed(6)}\t${(Object.is(v, -0) ? 0 : v).toFixed(3)}`;
  });
  return `* Die Korrektur ist für dieses Mikrofon invertiert; ihre Werte werden zur Messung addiert.\n${rows.join('\n')}\n`;
}

let builtIn: MicCalibration | null = null;

/** The built-in microphone's calibration, parsed on first use and then kept unchanged. */
export function zunoMicK2(): MicCalibration {
  if (!builtIn) {
    const parsed = parseMicCalibrationFile(zunoMicK2Text(), ZUNO_MIC_K2_FILE);
    builtIn = Object.freeze({
      name: ZUNO_MIC_K2_NAME,
      frequencies: Object.freeze(parsed.frequencies) as number[],
      corrections: Object.freeze(parsed.corrections) as number[],
    });
  }
  return builtIn;
}
