/**
 * What the guided panels show: the microphone meter (bands, noise-floor
 * class, needle position, readout, the median of recent levels) and the
 * capture and crossover settings as the panels offer them.
 */
import { DEFAULT_SWEEP_LENGTH, SWEEP_LENGTHS, snapLevel } from '@/measurement/spine/catalogue';

/** The signal levels a panel offers, and how a chosen level snaps to them. */
export { SIGNAL_LEVEL_STEPS_DBFS, snapLevel } from '@/measurement/spine/catalogue';

// ------------------------------------------------------------ microphone meter

export const METER_MIN_DBFS = -90;
export const METER_BANDS = [
  { band: 'dead', from: -90, to: -80 },
  { band: 'quiet', from: -80, to: -42 },
  { band: 'ok', from: -42, to: -18 },
  { band: 'hot', from: -18, to: -6 },
  { band: 'clip', from: -6, to: 0 },
] as const;

/** Each band's share of the meter's 90 dB span, in per cent. */
export const meterBandWidths = (): { band: string; percent: number }[] =>
  METER_BANDS.map((b) => ({ band: b.band, percent: ((b.to - b.from) / -METER_MIN_DBFS) * 100 }));

/** The needle position: the value clamped to −90..0 as a percentage of the span. */
export function meterPosition(v: number | null | undefined): number {
  if (typeof v !== 'number' || Number.isNaN(v)) return 0;
  const clamped = Math.min(0, Math.max(METER_MIN_DBFS, v));
  return ((clamped - METER_MIN_DBFS) / -METER_MIN_DBFS) * 100;
}

export type FloorClass = 'unset' | 'good' | 'noisy' | 'loud';

export function noiseFloorClass(f: number | null | undefined): FloorClass {
  if (typeof f !== 'number' || Number.isNaN(f)) return 'unset';
  if (f <= -50) return 'good';
  if (f <= -42) return 'noisy';
  return 'loud';
}

/** "—" for no reading, else the level with one decimal and " dBFS" (in the given number format). */
export function levelReadout(v: number | null | undefined, format: (n: number) => string): string {
  if (typeof v !== 'number' || !Number.isFinite(v) || v <= METER_MIN_DBFS) return '—';
  return `${format(v)} dBFS`;
}

export function median(values: readonly number[]): number | null {
  const finite = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (finite.length === 0) return null;
  const mid = finite.length >> 1;
  return finite.length % 2 ? finite[mid] : (finite[mid - 1] + finite[mid]) / 2;
}

export const LIVE_LEVEL_WINDOW = 12;
export const FLOOR_SAMPLE_MS = 800;

/** The last twelve levels joined by one more. */
export const pushLevel = (window: readonly number[], level: number): number[] =>
  [...window, level].slice(-LIVE_LEVEL_WINDOW);

/** The measurement microphone's level of a level event (never the loopback channel's). */
export function micLevelOf(
  event: { left?: number; right?: number; channels?: number[] },
  micChannel: number,
  loopbackChannel: number | null,
): number | null {
  if (micChannel === loopbackChannel) return null;
  const fromChannels = event.channels?.[micChannel];
  if (typeof fromChannels === 'number') return fromChannels;
  const stereo = micChannel === 0 ? event.left : micChannel === 1 ? event.right : undefined;
  return typeof stereo === 'number' ? stereo : null;
}

// ----------------------------------------------------------- capture settings

export const WEDELN_DURATIONS_S = [15, 25, 40] as const;

export interface PanelCaptureSettings {
  durationS: number;
  sweepLengthSamples: number;
  levelDbfs: number;
}

/** The capture sequence's settings from a stage's settings: known durations and sweep lengths, snapped level. */
export function captureSettingsOf(settings: Record<string, unknown>): PanelCaptureSettings {
  const d = settings.wedelnDurationS ?? settings.durationS;
  const len = settings.sweepLengthSamples;
  return {
    durationS: (WEDELN_DURATIONS_S as readonly unknown[]).includes(d) ? (d as number) : 25,
    sweepLengthSamples: SWEEP_LENGTHS.includes(len as number) ? (len as number) : DEFAULT_SWEEP_LENGTH,
    levelDbfs: snapLevel(settings.levelDbfs),
  };
}

export const MIN_QUALITY_CHOICES = [45, 55, 65, 75, 85] as const;

/** The minimum quality the crossover plan shows: the stored one when offered, else 65. */
export function minQualityShown(value: unknown): number {
  return (MIN_QUALITY_CHOICES as readonly unknown[]).includes(value) ? (value as number) : 65;
}

// ------------------------------------------------------------ effective level

/**
 * The level each channel is really measured at: the requested level,
 * limited by the most its protection lets the stimulus play (from the start
 * check). Null before the start check reported the channels' limits.
 */
export function effectiveLevelRange(
  run: { draft: Record<string, unknown>; capability: { report: Record<string, unknown> | null } },
  requested: number,
): { min: number; max: number } | null {
  const channels = run.capability.report?.channels;
  if (!channels || typeof channels !== 'object') return null;
  const levels = Object.values(channels as Record<string, unknown>).flatMap((c) => {
    const max = (c as { protection?: { maxStimulusDbfs?: unknown } } | null)?.protection?.maxStimulusDbfs;
    return typeof max === 'number' && Number.isFinite(max) ? [Math.min(requested, max)] : [];
  });
  return levels.length ? { min: Math.min(...levels), max: Math.max(...levels) } : null;
}
