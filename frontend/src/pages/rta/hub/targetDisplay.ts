/**
 * What the EQ target panel shows of a target: the points it is drawn from,
 * its plot (160 log-spaced samples with room above and below), its voicing
 * and its name.
 */
import { interpolateTarget, parseVoicedTargetId, targetCurveById } from '@/tuning';

export interface PanelPoint {
  freq: number;
  db: number;
}

export interface CustomTarget {
  id: string;
  name: string;
  points: readonly PanelPoint[];
}

export const BUILT_IN_TARGET_IDS: readonly string[] = ['zuno', 'zuno_warm', 'harman', 'flat', 'free_field'];

const FLAT: PanelPoint[] = [
  { freq: 20, db: 0 },
  { freq: 20000, db: 0 },
];

/** The points a target is drawn from: its own custom points, else the built-in (or voiced) curve, else flat. */
export function targetPoints(id: string, customs: readonly CustomTarget[]): PanelPoint[] {
  const builtIn = targetCurveById(id);
  const custom = customs.find((c) => c.id === id);
  if (custom && custom.points.length >= 2 && !builtIn) return custom.points.map((p) => ({ ...p }));
  if (builtIn) return builtIn.points.map((p) => ({ freq: p.hz, db: p.db }));
  return FLAT.map((p) => ({ ...p }));
}

export const PLOT_POINTS = 160;

/** 160 frequencies spaced evenly on a log scale from 20 Hz to 20 kHz. */
export const plotFrequencies = (): number[] =>
  Array.from({ length: PLOT_POINTS }, (_, i) => 20 * 1000 ** (i / (PLOT_POINTS - 1)));

export interface TargetPlot {
  /** The sampled curve: frequencies and levels. */
  freqs: number[];
  values: number[];
  /** Outline, in plot coordinates. */
  line: { x: number; y: number }[];
  minDb: number;
  maxDb: number;
  /** x of a frequency. */
  xOf(freq: number): number;
}

/** The plot of a target: 160 samples, range widened to at least ±3 dB plus 1.5 dB room, 10/12 px insets. */
export function targetPlot(points: readonly PanelPoint[], width: number, height: number): TargetPlot {
  const freqs = plotFrequencies();
  const curve = { id: 'plot', label: '', points: points.map((p) => ({ hz: p.freq, db: p.db })) };
  const values = interpolateTarget(curve, freqs);
  const minDb = Math.min(-3, ...values) - 1.5;
  const maxDb = Math.max(3, ...values) + 1.5;
  const x0 = 10;
  const x1 = width - 10;
  const y0 = 12;
  const y1 = height - 12;
  const xOf = (f: number) => x0 + ((Math.log10(f) - Math.log10(20)) / 3) * (x1 - x0);
  const yOf = (db: number) => y1 - ((db - minDb) / (maxDb - minDb)) * (y1 - y0);
  return { freqs, values, line: freqs.map((f, i) => ({ x: xOf(f), y: yOf(values[i]) })), minDb, maxDb, xOf };
}

/** A voicing value as the panel shows it: "+2 dB", "−1.5 dB" (U+2212) or "0 dB", in the given number format. */
export function voicingValue(v: number, format: (n: number) => string): string {
  if (!v) return '0 dB';
  return `${v > 0 ? '+' : '−'}${format(Math.abs(v))} dB`;
}

export interface TargetName {
  /** Text key and default of the base name, or a custom curve's own name. */
  key: string | null;
  fallback: string;
  voicing: { bassDb: number; trebleDb: number } | null;
}

/** The name of a target: a voiced target's base name with its voicing, "flat", a custom name, or the built-in's key. */
export function targetName(id: string, customs: readonly CustomTarget[]): TargetName {
  const voiced = parseVoicedTargetId(id);
  const baseId = voiced?.baseId ?? id;
  const voicing = voiced ? { bassDb: voiced.bassDb, trebleDb: voiced.trebleDb } : null;
  if (baseId === 'flat') return { key: 'app.rtaSuite.targetCurve.flat', fallback: 'Flat', voicing };
  const custom = customs.find((c) => c.id === baseId);
  if (custom && !targetCurveById(baseId)) return { key: null, fallback: custom.name, voicing };
  const builtIn = targetCurveById(baseId);
  const key =
    baseId === 'free_field' ? 'app.rtaSuite.guided.setup.target.free_field' : `rtaSuite.guided.setup.target.${baseId}`;
  return { key, fallback: builtIn?.label ?? baseId, voicing };
}
