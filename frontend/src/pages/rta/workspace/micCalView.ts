/**
 * The microphone calibration the workspace lays over its measured curves:
 * the calibration the audio configuration selects for the microphone
 * channel a record was captured on (else for the configured microphone
 * channel), while the display's `applyMicCal` is on. Curves that did not
 * come through that microphone (simulated measurements, curves imported
 * from a file, captures whose stored level already carries it) are shown as
 * they are.
 */
import type { MeasurementRecord } from '@/measurement';
import {
  micCalibrationForChannel,
  resolveAudioRouting,
  routingMicCalibration,
  type MicCalibration,
  type RtaAudioConfig,
} from '@/tuning';

/** Calibration points as the series of the SPL view take them (dB added at a frequency). */
export type MicCalPoints = { freq: number; db: number }[];

/** The points of a record's calibration, or null when none applies to it. */
export type RecordMicCalibration = (record: MeasurementRecord) => MicCalPoints | null;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;

/** Whether the record's level is the microphone's own reading (so its calibration belongs on it). */
export function capturedByMicrophone(record: MeasurementRecord): boolean {
  const capture = isObject(record.capture) ? record.capture : {};
  if (capture.simulated === true || capture.imported === true) return false;
  const cal = capture.micCalibration;
  return !(isObject(cal) && cal.appliedToStoredMagnitude === true);
}

/** The calibration the configuration selects for the microphone channel the record was captured on. */
export function calibrationForRecord(
  config: Partial<RtaAudioConfig> | null | undefined,
  record: MeasurementRecord,
): MicCalibration | null {
  const normal = resolveAudioRouting(config).config;
  if (!normal) return null;
  const capture = isObject(record.capture) ? record.capture : {};
  const channel =
    Number.isInteger(capture.micChannel) && (capture.micChannel as number) >= 0
      ? (capture.micChannel as number)
      : normal.micChannel;
  return micCalibrationForChannel(normal, channel);
}

/** The calibration's usable points: positive frequencies and finite corrections. */
export function calibrationPoints(cal: MicCalibration): MicCalPoints {
  const out: MicCalPoints = [];
  for (let i = 0; i < Math.min(cal.frequencies.length, cal.corrections.length); i++) {
    const freq = Number(cal.frequencies[i]);
    const db = Number(cal.corrections[i]);
    if (Number.isFinite(freq) && freq > 0 && Number.isFinite(db)) out.push({ freq, db });
  }
  return out;
}

/** The calibration the configuration selects now (for its microphone channel), or null. */
export const selectedCalibration = (config: Partial<RtaAudioConfig> | null | undefined) =>
  routingMicCalibration(config);

/**
 * Per record the calibration points the SPL view adds, or null when the
 * display has the calibration off (then no record gets any).
 */
export function micCalibrationView(
  config: Partial<RtaAudioConfig> | null | undefined,
  display: Record<string, unknown>,
): RecordMicCalibration | null {
  if (display.applyMicCal === false || !config) return null;
  const points = new Map<MicCalibration, MicCalPoints>();
  return (record) => {
    if (!capturedByMicrophone(record)) return null;
    const cal = calibrationForRecord(config, record);
    if (!cal) return null;
    let list = points.get(cal);
    if (!list) points.set(cal, (list = calibrationPoints(cal)));
    return list.length ? list : null;
  };
}
