/**
 * What the crossover plan panel shows: the transitions in rows (mirrored
 * pairs together), each driver's sparkline and usable edge, a decision
 * learned in an earlier tune of the car, the guidance modes, and which
 * outputs carry the outermost high-pass or low-pass of their chain.
 */
import type { GuidanceEntry, Transition } from '@/measurement/guided/rules';
import { svgNumber } from '@/ui';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export const HZ_LIMITS = Object.freeze({ min: 10, max: 20000 });
export const OUTER_TYPES = ['Butterworth', 'LinkwitzRiley', 'Bessel', 'Chebyshev'] as const;

/** A typed frequency: empty stores null, anything else is kept within 10 … 20000 Hz. */
export function hzField(text: string): number | null {
  if (text.trim() === '') return null;
  const v = Number(text);
  if (!Number.isFinite(v)) return null;
  return Math.min(HZ_LIMITS.max, Math.max(HZ_LIMITS.min, Math.round(v)));
}

export type GuidanceMode = 'auto' | 'range' | 'fixed';
export const modeOf = (entry: GuidanceEntry | null | undefined): GuidanceMode =>
  entry?.strategy === 'range' || entry?.strategy === 'fixed' ? entry.strategy : 'auto';

/** The entry after the operator chose a mode: the values the entry had are kept where they fit. */
export function withMode(entry: GuidanceEntry | null | undefined, mode: GuidanceMode): GuidanceEntry {
  const base: GuidanceEntry = {
    ...(entry ?? { strategy: 'auto', source: 'operator' }),
    strategy: mode,
    source: 'operator',
  };
  if (mode === 'auto') return { strategy: 'auto', source: 'operator' };
  return base;
}

export type LearnedDecision =
  | { kind: 'fixed'; lpHz: number; hpHz: number }
  | { kind: 'range'; fromHz: number; toHz: number }
  | { kind: 'strategy'; name: string };

/** A decision remembered from an earlier tune of this car, as the panel shows it. */
export function learnedDecision(value: unknown): LearnedDecision | null {
  if (!isObj(value)) return null;
  const lp = value.preferredLpHz ?? value.lpHz;
  const hp = value.preferredHpHz ?? value.hpHz;
  if (finite(lp) && finite(hp)) return { kind: 'fixed', lpHz: lp, hpHz: hp };
  if (finite(value.minHz) && finite(value.maxHz)) return { kind: 'range', fromHz: value.minHz, toHz: value.maxHz };
  if (typeof value.strategy === 'string' && value.strategy) return { kind: 'strategy', name: value.strategy };
  return null;
}

/** The record of an output as the run keys it: "out-" and the 1-based output number. */
export const recordKeyOf = (channelIndex: number) => `out-${channelIndex + 1}`;

/** A sparkline of a record's level over 20 Hz … 20 kHz (log), scaled to its own range, as an SVG path. */
export function sparklinePath(record: Obj | null | undefined, width: number, height: number): string | null {
  const freq = Array.isArray(record?.freq) ? (record!.freq as number[]) : [];
  const mag = Array.isArray(record?.magnitude) ? (record!.magnitude as number[]) : [];
  const pts: [number, number][] = [];
  for (let i = 0; i < Math.min(freq.length, mag.length); i++)
    if (freq[i] >= 20 && freq[i] <= 20000 && Number.isFinite(mag[i])) pts.push([freq[i], mag[i]]);
  if (pts.length < 2) return null;
  const step = Math.max(1, Math.floor(pts.length / 120));
  const kept = pts.filter((_, i) => i % step === 0);
  const top = Math.max(...kept.map((p) => p[1]));
  const floor = Math.max(Math.min(...kept.map((p) => p[1])), top - 40);
  const x = (f: number) => (Math.log(f / 20) / Math.log(1000)) * width;
  const y = (db: number) => height - ((Math.max(floor, db) - floor) / Math.max(1e-9, top - floor)) * height;
  return kept.map(([f, db], i) => `${i ? 'L' : 'M'}${svgNumber(x(f))} ${svgNumber(y(db))}`).join(' ');
}

/** The outputs whose high-pass (no transition feeds them from below) or low-pass (none above) is a chain's outermost. */
export function outerFilterSides(
  transitions: readonly Transition[],
  channels: readonly number[],
): { channelIndex: number; side: 'hpf' | 'lpf' }[] {
  const out: { channelIndex: number; side: 'hpf' | 'lpf' }[] = [];
  for (const c of channels) {
    if (!transitions.some((t) => t.highChannelIndex === c)) out.push({ channelIndex: c, side: 'hpf' });
    if (!transitions.some((t) => t.lowChannelIndex === c)) out.push({ channelIndex: c, side: 'lpf' });
  }
  return out;
}

/** The mode of an output's outer filter in the draft: "measured" without an entry, "open" when bypassed, else "fixed". */
export function outerModeOf(
  outerFilters: unknown,
  channelIndex: number,
  side: 'hpf' | 'lpf',
): {
  mode: 'measured' | 'open' | 'fixed';
  freq: number | null;
  slope: 12 | 24;
  filterType: string;
} {
  const entry = isObj(outerFilters) ? outerFilters[String(channelIndex)] : null;
  const f = isObj(entry) ? entry[side] : null;
  if (!isObj(f)) return { mode: 'measured', freq: null, slope: 24, filterType: 'LinkwitzRiley' };
  if (f.bypass === true) return { mode: 'open', freq: null, slope: 24, filterType: 'LinkwitzRiley' };
  return {
    mode: 'fixed',
    freq: finite(f.freq) ? f.freq : null,
    slope: f.slope === 12 ? 12 : 24,
    filterType: typeof f.filterType === 'string' ? f.filterType : 'Butterworth',
  };
}
