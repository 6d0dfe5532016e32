/** Compact EQ editor rules: band lists, tokens, fader mapping, graph coordinates and trace toggles. */
import type { EqChainBand, EqChainModel, EqScope } from '@/models';
import { DEFAULT_BAND_Q, typeBadge, type BandValue } from '@/editors';
import { clamp, svgNumber } from '@/ui';

export interface CompactBand {
  /** Model slot of the band. */
  slot: number;
  band: BandValue;
  defaults: BandValue;
  /** A cascade: shown once, no gain and no Q. */
  cascade: boolean;
}

export const toBandValue = (b: EqChainBand): BandValue => ({
  gain: b.gainDb,
  freq: b.freq,
  q: b.q,
  mode: b.filterType,
});
export const toChainBand = (b: BandValue): EqChainBand => ({
  filterType: b.mode,
  freq: b.freq,
  gainDb: b.gain,
  q: b.q,
  slope: 0,
});

/** Bands of a scope in slot order; the further slots of a cascade are left out. */
export function bandList(chain: EqChainModel, scope: EqScope): CompactBand[] {
  const types = chain.filterTypes(scope);
  const out: CompactBand[] = [];
  const count = chain.getBandCount(scope);
  for (let slot = 0; slot < count; slot++) {
    const group = chain.getBandGroup(scope, slot);
    if (group && group.slotCount > 1 && slot !== group.startIndex) continue;
    const raw = chain.getBand(scope, slot);
    const band: BandValue = raw ? toBandValue(raw) : { gain: 0, freq: 1000, q: 1, mode: types[0]?.id ?? '' };
    const cascade = !!group && group.slotCount > 1;
    if (cascade && group.variantId) band.mode = group.variantId;
    const def = chain.defaultBand(scope, slot);
    out.push({
      slot,
      band,
      defaults: def
        ? toBandValue(def)
        : { mode: types[0]?.id ?? '', gain: 0, freq: band.freq || 1000, q: DEFAULT_BAND_Q },
      cascade,
    });
  }
  return out;
}

/** The short type token of a band; "PEQ" is not shown. */
export function typeToken(type: { label: string } | undefined, mode: string): string {
  const token = typeBadge(type?.label ?? mode);
  return token === 'PEQ' ? '' : token;
}

/** Frequency in the pill form: kHz with one decimal and "k" from 1000 Hz, else whole Hz. */
export function pillFreq(freq: number, format: (v: number, d: number) => string): string {
  return freq >= 1000 ? `${format(freq / 1000, 1)}k` : format(Math.round(freq), 0);
}

/** A frequency with its unit: "1.5 kHz" from 1000 Hz up, else "800 Hz". */
export function freqWithUnit(freq: number, format: (v: number, d: number) => string, space = ' '): string {
  return freq >= 1000 ? `${format(freq / 1000, 1)}${space}kHz` : `${format(Math.round(freq), 0)}${space}Hz`;
}

/** A fader height fraction t (0 at the top) as a gain: min + (1 − t)(max − min), in 0.1 dB and clamped. */
export function faderGain(t: number, min: number, max: number): number {
  const tt = clamp(t, 0, 1);
  const v = Math.round((min + (1 - tt) * (max - min)) * 10) / 10;
  const out = clamp(v, min, max);
  return Object.is(out, -0) ? 0 : out;
}

/** Height fraction of a gain on the fader (0 top, 1 bottom). */
export const faderFraction = (gain: number, min: number, max: number): number =>
  max > min ? 1 - (clamp(gain, min, max) - min) / (max - min) : 0.5;

export const MAGNIFIER = { width: 72, height: 300, header: 56, footer: 36, track: 208, margin: 8 } as const;

/** Where the magnifier sits so that the band's value lies under the finger, kept 8 px inside the window. */
export function magnifierBox(
  finger: { x: number; y: number },
  gain: number,
  range: { min: number; max: number },
  viewport: { width: number; height: number },
): { left: number; top: number } {
  const left = clamp(
    finger.x - MAGNIFIER.width / 2,
    MAGNIFIER.margin,
    viewport.width - MAGNIFIER.width - MAGNIFIER.margin,
  );
  const valueY = MAGNIFIER.header + faderFraction(gain, range.min, range.max) * MAGNIFIER.track;
  return { left, top: finger.y - valueY };
}

/** The gain under a finger at height y on a magnifier placed at top. */
export function magnifierGain(y: number, top: number, range: { min: number; max: number }): number {
  return faderGain((y - top - MAGNIFIER.header) / MAGNIFIER.track, range.min, range.max);
}

// ── Graph (100 × 100 units) ─────────────────────────────────────────────────

export const GRAPH_MIN_HZ = 20;
export const GRAPH_MAX_HZ = 20000;

export function graphX(freq: number, log = true): number {
  if (log) {
    const f = Math.max(freq, 1e-9);
    return ((Math.log10(f) - Math.log10(GRAPH_MIN_HZ)) / (Math.log10(GRAPH_MAX_HZ) - Math.log10(GRAPH_MIN_HZ))) * 100;
  }
  return ((freq - GRAPH_MIN_HZ) / (GRAPH_MAX_HZ - GRAPH_MIN_HZ)) * 100;
}

export function graphY(db: number, min: number, max: number): number {
  const y = ((max - db) / (max - min)) * 100;
  return clamp(Number.isFinite(y) ? y : 0, -1000, 1000);
}

/** Gain grid lines: every 12 dB over spans above 48 dB, else every 6 dB. */
export function gainGrid(min: number, max: number): number[] {
  const step = max - min > 48 ? 12 : 6;
  const out: number[] = [];
  for (let v = Math.ceil(min / step) * step; v <= max; v += step) out.push(v);
  return out;
}

export const LOG_FREQ_GRID = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
export const LIN_FREQ_GRID = [32, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000];

/** `count` frequencies spaced logarithmically from 20 Hz to 20 kHz. */
export function logFrequencies(count = 241): number[] {
  const span = Math.log10(GRAPH_MAX_HZ / GRAPH_MIN_HZ);
  return Array.from({ length: count }, (_, i) => GRAPH_MIN_HZ * 10 ** ((span * i) / (count - 1)));
}

/** SVG path of a curve in graph units. */
export function graphPath(
  freqs: readonly number[],
  db: readonly number[],
  min: number,
  max: number,
  log = true,
): string {
  const n = Math.min(freqs.length, db.length);
  const parts: string[] = [];
  for (let i = 0; i < n; i++)
    parts.push(`${i === 0 ? 'M' : 'L'}${svgNumber(graphX(freqs[i], log), 2)},${svgNumber(graphY(db[i], min, max), 2)}`);
  return parts.join(' ');
}

export interface TraceState {
  freq: boolean;
  phase: boolean;
}

/** Toggles one trace; the last trace that is on stays on. */
export function toggleTrace(state: TraceState, which: keyof TraceState): TraceState {
  const next = { ...state, [which]: !state[which] };
  return next.freq || next.phase ? next : state;
}

/** A band counts as active when its type has gain and |gain| > 0.05, or when its type has no gain. */
export const bandActive = (band: BandValue, hasGain: boolean): boolean => !hasGain || Math.abs(band.gain) > 0.05;

export const CHANNEL_COLORS = [
  '#2ea043',
  '#9b6dff',
  '#4f9dff',
  '#3fd6e0',
  '#a6f797',
  '#95e2ae',
  '#e0b43c',
  '#8fbf4d',
  '#d429f5',
  '#008f8f',
  '#a9b8ff',
  '#ff4fa3',
] as const;
export const CHANNEL_COLORS_LIGHT = [
  '#1d9639',
  '#7a46f1',
  '#1945b8',
  '#331c69',
  '#658f08',
  '#1a9468',
  '#896c15',
  '#4d6d2d',
  '#d429f5',
  '#008f8f',
  '#3855d6',
  '#d2087c',
] as const;

export const channelColor = (position: number, light: boolean): string =>
  (light ? CHANNEL_COLORS_LIGHT : CHANNEL_COLORS)[((position % 12) + 12) % 12];
