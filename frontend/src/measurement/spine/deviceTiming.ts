/**
 * The amplifier's timing grid. A delay is written in whole samples of the
 * device rate and can never exceed the model's largest delay: a delay
 * beyond it is refused, never clamped, so a clamped write can never pass a
 * read-back as the requested timing.
 */
import { isFiniteNumber, isInteger, isObject } from './json';

export interface DeviceTimingGrid {
  sampleRate: number;
  maxDelaySamples: number;
}

export const DEFAULT_DEVICE_TIMING: DeviceTimingGrid = Object.freeze({ sampleRate: 96000, maxDelaySamples: 1300 });

/** The grid a model's measurement description gives, else the default one. */
export function deviceTimingGrid(description: unknown): DeviceTimingGrid {
  if (!isObject(description)) return DEFAULT_DEVICE_TIMING;
  const rate = description.sampleRate;
  const max = description.maxDelaySamples;
  return {
    sampleRate: isFiniteNumber(rate) && rate > 0 ? rate : DEFAULT_DEVICE_TIMING.sampleRate,
    maxDelaySamples: isInteger(max) && max >= 0 ? max : DEFAULT_DEVICE_TIMING.maxDelaySamples,
  };
}

/** Rounds half away from zero. */
const roundHalfAway = (value: number) => Math.sign(value) * Math.round(Math.abs(value));

/** The whole-sample delay of a time in ms, or null when the device cannot hold it. */
export function delayMsToSamples(delayMs: unknown, grid: DeviceTimingGrid = DEFAULT_DEVICE_TIMING): number | null {
  if (!isFiniteNumber(delayMs) || delayMs < 0) return null;
  const samples = roundHalfAway((delayMs * grid.sampleRate) / 1000);
  return samples <= grid.maxDelaySamples ? samples : null;
}

export const samplesToDelayMs = (samples: number, grid: DeviceTimingGrid = DEFAULT_DEVICE_TIMING) =>
  (samples * 1000) / grid.sampleRate;

/** The largest delay the device holds, in ms. */
export const maxDelayMs = (grid: DeviceTimingGrid = DEFAULT_DEVICE_TIMING) =>
  samplesToDelayMs(grid.maxDelaySamples, grid);

/**
 * Whether a delay read back from the device is the requested one: the
 * target converts to whole samples without clamping and equals the read-back.
 */
export function delayReadbackMatches(
  targetMs: unknown,
  readbackSamples: unknown,
  grid: DeviceTimingGrid = DEFAULT_DEVICE_TIMING,
): boolean {
  const target = delayMsToSamples(targetMs, grid);
  return target !== null && isInteger(readbackSamples) && readbackSamples === target;
}
