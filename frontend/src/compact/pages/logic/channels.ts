/** Channel rules shared by the compact input and output pages: tags, limits, delays, group resets. */
import type { ChannelDescriptor, LevelRange } from '@/models';
import { SPEED_OF_SOUND_CM_PER_S, clamp } from '@/ui';

/** Level range of a channel; an empty range reads as −60 … +12 dB in 0.5 dB steps. */
export function levelLimits(range: LevelRange | null | undefined): LevelRange {
  if (!range || !(range.maxDb > range.minDb) || !(range.stepDb > 0)) return { minDb: -60, maxDb: 12, stepDb: 0.5 };
  return range;
}

export const DEFAULT_MAX_DELAY_SAMPLES = 1300;

/** The delay maximum of a channel: the model's, or 1300 samples when it gives none. */
export const delayMax = (modelMax: number): number => (modelMax > 0 ? modelMax : DEFAULT_MAX_DELAY_SAMPLES);

export const samplesToMs = (samples: number, rate: number): number => (rate > 0 ? (samples / rate) * 1000 : 0);
export const samplesToCm = (samples: number, rate: number): number =>
  rate > 0 ? (samples / rate) * SPEED_OF_SOUND_CM_PER_S : 0;
export const msToSamples = (ms: number, rate: number, max: number): number =>
  clamp(Math.round((ms / 1000) * rate), 0, max);
export const cmToSamples = (cm: number, rate: number, max: number): number =>
  clamp(Math.round((cm / SPEED_OF_SOUND_CM_PER_S) * rate), 0, max);

/** Listening distance of an output: the acoustic path of (max − delay) samples. */
export const outputDistanceCm = (samples: number, max: number, rate: number): number =>
  samplesToCm(Math.max(0, max - samples), rate);

/** Delay of an output for a distance: a closer speaker gets more delay. */
export function samplesForDistance(cm: number, max: number, rate: number): number {
  const dmax = samplesToCm(max, rate);
  const d = clamp(cm, 0, dmax);
  return clamp(Math.round(((dmax - d) / SPEED_OF_SOUND_CM_PER_S) * rate), 0, max);
}

/** The tag of an input: analog inputs "IN n", others their label. */
export function inputTag(c: ChannelDescriptor): string {
  if (c.subtype === 'digital' || c.a2b) return c.label || `IN ${c.index + 1}`;
  return `IN ${c.index + 1}`;
}

/** The custom label shown under a tag, or null when it only repeats the default. */
export function customLabel(c: ChannelDescriptor): string | null {
  const label = (c.label ?? '').trim();
  if (!label || label === `CH ${c.index + 1}` || label === inputTag(c)) return null;
  if (c.subtype === 'digital' && /^digital [lr]$/i.test(label)) return null;
  return label;
}

export const outputTag = (c: { index: number }): string => `CH ${c.index + 1}`;

export interface ResetEntry {
  channel: number;
  db: number;
}

export interface ResetPlan {
  /** Channels in write order: loudest first, ties in list order. */
  order: number[];
  /** The largest rise to 0 dB, 0 when nothing rises. */
  raise: number;
  /** A rise of more than 3 dB (compared on hundredths): the dialog warns. */
  danger: boolean;
}

/** The order and warning of a reset to 0 dB. */
export function resetPlan(entries: readonly ResetEntry[]): ResetPlan {
  const order = entries
    .map((e, i) => ({ ...e, i }))
    .sort((a, b) => b.db - a.db || a.i - b.i)
    .map((e) => e.channel);
  const hundredths = entries.reduce((m, e) => Math.max(m, Math.round(-e.db * 100)), 0);
  return { order, raise: hundredths / 100, danger: hundredths > 300 };
}

/** A digital source code as a text key, or as the source's own name (the same in every language). */
export function digitalSourceKey(code: number): { key?: string; name?: string; params?: Record<string, string> } {
  switch (code) {
    case 0:
      return { key: 'mobile.inputTuning.sourceOff' };
    case 2:
      return { name: 'Bluetooth' };
    case 4:
      return { name: 'USB' };
    case 6:
      return { name: 'S/PDIF' };
    case 8:
      return { name: 'A2B' };
    default:
      return {
        key: 'mobile.inputTuning.sourceUnknown',
        params: { code: `0x${(code & 0xff).toString(16).toUpperCase().padStart(2, '0')}` },
      };
  }
}

/** The 1-based position clamped to a list of `count` (1 for an empty list). */
export const clampPosition = (position: number, count: number): number =>
  count <= 0 ? 1 : clamp(Math.round(position) || 1, 1, count);
