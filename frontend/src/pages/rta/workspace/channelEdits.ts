/**
 * The ranges, steps and conversions of the workspace's channel editor: an
 * output's level, its delay in milliseconds or samples on the amplifier's
 * timing grid, and the bands of its EQ slots. A value typed into a field is
 * brought into its range here before anything is written.
 */
import { isBandActive, type EqBand } from '@/dsp';
import {
  DELAY_SAMPLE_RATE,
  MAX_DELAY_SAMPLES,
  MAX_OUTPUT_LEVEL_DB,
  MIN_OUTPUT_LEVEL_DB,
  type ChannelSnapshot,
} from '@/tuning';
import { formatFixed } from '@/ui';

export const LEVEL_STEP_DB = 0.5;
export const DELAY_MS_STEP = 0.01;
/** The band types the editor offers (what the amplifier's slots hold in common). */
export const CHANNEL_EQ_MODES = ['Parametric', 'LowShelf', 'HighShelf', 'Notch', 'Allpass'] as const;
export const EQ_FREQ_RANGE = [20, 20000] as const;
export const EQ_GAIN_RANGE = [-24, 12] as const;
export const EQ_GAIN_STEP = 0.1;
export const EQ_Q_RANGE = [0.1, 15] as const;
export const EQ_Q_STEP = 0.05;

/** Band types without a gain: written with 0 dB. */
const GAINLESS = new Set(['Notch', 'Allpass', 'Bandpass']);
export const hasGain = (mode: string) => !GAINLESS.has(mode);
/** A tilt band has no Q. */
export const hasQ = (mode: string) => mode !== 'Tilt';

export interface TimingGrid {
  sampleRate: number;
  maxDelaySamples: number;
}

/** The amplifier's delay grid: whole samples at 96 kHz, at most 1300 of them. */
export const CHANNEL_TIMING: TimingGrid = Object.freeze({
  sampleRate: DELAY_SAMPLE_RATE,
  maxDelaySamples: MAX_DELAY_SAMPLES,
});

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
/** Round half away from zero onto a step. */
const onStep = (v: number, step: number) => Math.sign(v) * Math.round(Math.abs(v) / step) * step;
const tidy = (v: number, digits: number) => Number(v.toFixed(digits)) + 0;

/** A level in dB within −60 … +12 on the 0.5 dB grid. */
export function clampLevel(db: number): number {
  return tidy(clamp(onStep(db, LEVEL_STEP_DB), MIN_OUTPUT_LEVEL_DB, MAX_OUTPUT_LEVEL_DB), 1);
}

/** A delay in whole samples within 0 … the grid's maximum. */
export function clampDelaySamples(samples: number, grid: TimingGrid = CHANNEL_TIMING): number {
  return clamp(Math.round(samples), 0, grid.maxDelaySamples);
}

/** A delay in ms as the whole samples written: rounded to the grid, then clamped to 0 … maximum. */
export function delaySamplesFromMs(ms: number, grid: TimingGrid = CHANNEL_TIMING): number {
  return clampDelaySamples((ms * grid.sampleRate) / 1000, grid);
}

export const delayMsOf = (samples: number, grid: TimingGrid = CHANNEL_TIMING) => (samples * 1000) / grid.sampleRate;

/** The largest delay in ms the grid holds. */
export const maxDelayMs = (grid: TimingGrid = CHANNEL_TIMING) => delayMsOf(grid.maxDelaySamples, grid);

export type BandField = 'mode' | 'freq' | 'gain' | 'q';

/** The band with one field changed and every field in its range; a gainless type carries 0 dB. */
export function editedBand(band: EqBand, field: BandField, value: number | string): EqBand {
  const next: EqBand = { ...band };
  if (field === 'mode') next.mode = String(value);
  else if (typeof value === 'number' && Number.isFinite(value)) next[field] = value;
  next.freq = tidy(clamp(Math.round(next.freq), EQ_FREQ_RANGE[0], EQ_FREQ_RANGE[1]), 0);
  next.gain = hasGain(String(next.mode))
    ? tidy(clamp(onStep(next.gain, EQ_GAIN_STEP), EQ_GAIN_RANGE[0], EQ_GAIN_RANGE[1]), 1)
    : 0;
  next.q = tidy(clamp(onStep(next.q, EQ_Q_STEP), EQ_Q_RANGE[0], EQ_Q_RANGE[1]), 2);
  return next;
}

/** A cleared slot: a flat parametric band at the slot's frequency. */
export const clearedBand = (band: EqBand): EqBand => ({ freq: band.freq, gain: 0, q: 1, mode: 'Parametric' });

/** How many of the output's slots shape its sound, of how many it has. */
export function activeSlots(snapshot: Pick<ChannelSnapshot, 'eqBands'>): { active: number; total: number } {
  return { active: snapshot.eqBands.filter((b) => isBandActive(b)).length, total: snapshot.eqBands.length };
}

/** The output's crossover as "HP <Hz> Hz · LP <Hz> Hz" (the active legs), or null without any. */
export function crossoverText(snapshot: Pick<ChannelSnapshot, 'hpf' | 'lpf' | 'xoverBypass'>, lang: string) {
  if (snapshot.xoverBypass) return null;
  const legs = [
    snapshot.hpf && !snapshot.hpf.bypass ? `HP ${formatFixed(snapshot.hpf.freq, 0, lang)} Hz` : null,
    snapshot.lpf && !snapshot.lpf.bypass ? `LP ${formatFixed(snapshot.lpf.freq, 0, lang)} Hz` : null,
  ].filter((leg): leg is string => leg !== null);
  return legs.length ? legs.join(' · ') : null;
}

/** A number typed in either language (decimal comma or point), or null. */
export function parseTyped(text: string): number | null {
  const trimmed = text.trim().replace(/\s/g, '').replace(',', '.').replace('−', '-');
  if (trimmed === '') return null;
  const v = Number(trimmed);
  return Number.isFinite(v) ? v : null;
}
