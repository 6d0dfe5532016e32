/** The analyzer's per-frame maths: channel combination, power averaging and banding at the chosen resolution. */
import { BAND_LEVEL_DOMAIN, fftFrequencyAxis, parseOctaveFraction, rtaBandsFromSpectrum } from '@/measurement';
import type { FftData } from '@/platform';
import { isSilentLevel, NO_MIC_DB } from './diagnosis';

export const RESOLUTIONS = ['1/1', '1/3', '1/6', '1/12', '1/24', '1/48'] as const;
export const AVERAGING = [
  { key: 'realtime', factor: 1 },
  { key: 'fast', factor: 0.5 },
  { key: 'medium', factor: 0.2 },
  { key: 'slow', factor: 0.08 },
  { key: 'verySlow', factor: 0.03 },
] as const;
export const MEASUREMENT_LEVELS = [-18, -12, -6, 0] as const;

export interface GraphRecord {
  left: number[];
  right: null;
  frequencies: number[];
  sample_rate: number;
  bin_count: number;
  raw_bin_count: number;
  spectrum_domain: typeof BAND_LEVEL_DOMAIN;
}

export interface FrameOptions {
  /** Combine left and right in power (a device channel sent to both sides). */
  combineSides: boolean;
  /** Take this entry of `channels` instead of left (a computer input's microphone channel). */
  channel?: number | null;
  averaging: number;
  resolution: string;
}

/** The running power average (null before the first frame). */
export type PowerAverage = Float64Array | null;

/** The levels one frame contributes, before averaging. */
export function frameLevels(frame: FftData, options: Pick<FrameOptions, 'combineSides' | 'channel'>): number[] | null {
  const picked =
    options.channel !== null && options.channel !== undefined && options.channel >= 0
      ? frame.channels?.[options.channel]
      : frame.left;
  if (!picked || !frame.sample_rate) return null;
  const v = frame.bin_count || picked.length;
  const right = frame.right;
  const both = options.combineSides && Array.isArray(right) && right.length === v && picked === frame.left;
  const out = new Array<number>(v);
  for (let i = 0; i < v; i++) {
    const l = picked[i];
    out[i] = both
      ? Math.max(-120, 10 * Math.log10((Math.pow(10, l / 10) + Math.pow(10, right[i] / 10)) / 2))
      : Math.max(-120, l);
  }
  return out;
}

/**
 * Folds a frame into the power average and returns the graph record, or null
 * when the frame carries nothing usable or cannot be banded (that frame is
 * dropped; the average keeps it).
 */
export function analyzeFrame(
  frame: FftData,
  average: PowerAverage,
  options: FrameOptions,
): { average: PowerAverage; record: GraphRecord | null } {
  const levels = frameLevels(frame, options);
  if (!levels) return { average, record: null };
  const v = levels.length;
  const a = options.averaging;
  let avg = average;
  if (!avg || avg.length !== v) {
    avg = new Float64Array(v);
    for (let i = 0; i < v; i++) avg[i] = Math.pow(10, levels[i] / 10);
  } else {
    for (let i = 0; i < v; i++) avg[i] = a * Math.pow(10, levels[i] / 10) + (1 - a) * avg[i];
  }
  const db = new Array<number>(v);
  for (let i = 0; i < v; i++) db[i] = avg[i] > 0 ? 10 * Math.log10(avg[i]) : -100;
  const frequencies = fftFrequencyAxis(frame, v);
  try {
    const bands = rtaBandsFromSpectrum({
      frequencies,
      magnitudeDb: db,
      sampleRate: frame.sample_rate,
      bandsPerOctave: parseOctaveFraction(options.resolution),
    });
    return {
      average: avg,
      record: {
        left: bands.magnitude,
        right: null,
        frequencies: bands.frequencies,
        sample_rate: frame.sample_rate,
        bin_count: bands.frequencies.length,
        raw_bin_count: v,
        spectrum_domain: BAND_LEVEL_DOMAIN,
      },
    };
  } catch {
    return { average: avg, record: null };
  }
}

/** The channel the analyzer uses: the chosen one when listed, else the first that is not the microphone, else the first. */
export function correctChannel<T extends { value: number }>(list: readonly T[], chosen: number | null): number | null {
  if (chosen !== null && list.some((e) => e.value === chosen)) return chosen;
  return (list.find((e) => e.value !== -1) ?? list[0])?.value ?? null;
}

/** The upper median (element ⌊n/2⌋ of the sorted values). */
export function upperMedian(values: readonly number[]): number | null {
  if (values.length === 0) return null;
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.floor(sorted.length / 2)];
}

/**
 * The hint after the microphone level: none, "no data" (a silent stream: at or
 * below −117 dB or the host's digital silence) or "no microphone signal" (below −90 dB).
 */
export function micLevelHint(level: number | null): 'noData' | 'noMicSignal' | null {
  if (level === null) return null;
  if (isSilentLevel(level)) return 'noData';
  if (level < NO_MIC_DB) return 'noMicSignal';
  return null;
}
