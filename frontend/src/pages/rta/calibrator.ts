/**
 * The acoustic calibrator: finding the calibrator's tone in a live spectrum,
 * its level, and the stored offset from dBFS to dB SPL.
 */
export const CALIBRATOR_LEVELS_DB = [94, 104, 114] as const;
export const TONE_SEARCH = { targetHz: 1000, toleranceHz: 60, minProminenceDb: 20, minAnalysisHz: 200 };
export const MIN_TONE_BINS = 8;
export const MIN_TONE_DBFS = -80;
export const LIVE_WINDOW = 20;
export const MIN_STORE_VALUES = 5;

export type ToneReason = 'ok' | 'off-frequency' | 'not-prominent' | 'no-spectrum';

export interface ToneDetection {
  detected: boolean;
  frequencyHz: number | null;
  peakDb: number | null;
  prominenceDb: number | null;
  reason: ToneReason;
  /** Index of the peak in the input lists (null without one). */
  peakIndex: number | null;
}

export interface SplCalibration {
  offsetDb: number;
  calibratorSplDb: number;
  toneRmsDbfs: number;
  calibratedAt: number;
  micChannel: number | null;
  note: string;
}

function median(sorted: number[]): number {
  const n = sorted.length;
  const mid = Math.floor(n / 2);
  return n % 2 === 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

export function detectCalibratorTone(
  frequencies: ArrayLike<number> | null | undefined,
  levels: ArrayLike<number> | null | undefined,
  options: Partial<typeof TONE_SEARCH> = {},
): ToneDetection {
  const o = { ...TONE_SEARCH, ...options };
  const n = Math.min(frequencies?.length ?? 0, levels?.length ?? 0);
  const collected: number[] = [];
  let peak = -1;
  for (let i = 0; i < n; i++) {
    const f = frequencies![i];
    const v = levels![i];
    if (!Number.isFinite(f) || f < o.minAnalysisHz || !Number.isFinite(v)) continue;
    collected.push(v);
    if (peak < 0 || v > levels![peak]) peak = i;
  }
  if (peak < 0 || collected.length < MIN_TONE_BINS) {
    return {
      detected: false,
      frequencyHz: null,
      peakDb: null,
      prominenceDb: null,
      reason: 'no-spectrum',
      peakIndex: null,
    };
  }
  const frequencyHz = frequencies![peak];
  const peakDb = levels![peak];
  const prominenceDb = peakDb - median(collected.sort((a, b) => a - b));
  const base = { frequencyHz, peakDb, prominenceDb, peakIndex: peak };
  if (Math.abs(frequencyHz - o.targetHz) > o.toleranceHz) return { ...base, detected: false, reason: 'off-frequency' };
  if (prominenceDb >= o.minProminenceDb) return { ...base, detected: true, reason: 'ok' };
  return { ...base, detected: false, reason: 'not-prominent' };
}

/**
 * The level of a detected tone: the power sum of its band and the two
 * neighbouring bands (the window spreads a tone near a band edge into the
 * next band). Band levels are energy sums, so a sine reads its RMS level;
 * the noise of the rest of the spectrum stays out of the reading.
 */
export function toneBandLevelDb(levels: ArrayLike<number>, peakIndex: number | null): number {
  if (peakIndex === null || peakIndex < 0 || peakIndex >= levels.length) return -Infinity;
  let power = 0;
  for (let i = Math.max(0, peakIndex - 1); i <= Math.min(levels.length - 1, peakIndex + 1); i++) {
    if (Number.isFinite(levels[i])) power += Math.pow(10, levels[i] / 10);
  }
  return power > 0 ? 10 * Math.log10(power) : -Infinity;
}

export function makeSplCalibration(args: {
  toneRmsDbfs: unknown;
  calibratorSplDb: unknown;
  micChannel?: number | null;
  note?: string;
  now?: number;
}): SplCalibration | null {
  const tone = Number(args.toneRmsDbfs);
  const calibrator = Number(args.calibratorSplDb);
  if (!Number.isFinite(tone) || !Number.isFinite(calibrator) || tone < MIN_TONE_DBFS) return null;
  return {
    offsetDb: calibrator - tone,
    calibratorSplDb: calibrator,
    toneRmsDbfs: tone,
    calibratedAt: args.now ?? Date.now(),
    micChannel: args.micChannel ?? null,
    note: args.note ?? '',
  };
}

export function splCalibrationAgeDays(
  calibration: Partial<SplCalibration> | null | undefined,
  now: number = Date.now(),
): number | null {
  if (!calibration || !calibration.calibratedAt) return null;
  return (now - calibration.calibratedAt) / 86_400_000;
}

/** The serial, angle and sensitivity of a parsed calibration file, joined by " · ". */
export function calibrationNameSuffix(file: {
  serial?: string | null;
  angleDeg?: number | null;
  sensitivityDb?: number | null;
}): string {
  const parts: string[] = [];
  if (file.serial) parts.push(`S/N ${file.serial}`);
  if (file.angleDeg !== null && file.angleDeg !== undefined) parts.push(`${file.angleDeg}°`);
  if (file.sensitivityDb !== null && file.sensitivityDb !== undefined && Number.isFinite(file.sensitivityDb)) {
    // eslint-disable-next-line no-restricted-syntax -- part of the stored calibration name, kept as the file writes it
    parts.push(`${file.sensitivityDb.toFixed(2)} dB`);
  }
  return parts.join(' · ');
}

/** Median of the live values (the reading shown and stored). */
export function liveMedian(values: readonly number[]): number | null {
  return values.length === 0 ? null : median([...values].sort((a, b) => a - b));
}
