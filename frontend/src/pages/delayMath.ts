/** Delay table arithmetic: time and distance, the distance mode and delay groups moving together. */
import { clamp, msToSamples, samplesToCm, SPEED_OF_SOUND_CM_PER_S } from '@/ui';

/** The largest distance of a channel: its maximum delay in cm (0 when maximum or rate is 0). */
export function largestDistanceCm(maxSamples: number, rate: number): number {
  if (!(maxSamples > 0) || !(rate > 0)) return 0;
  return samplesToCm(maxSamples, rate);
}

/** Distance (cm, rounded to 0.1) that stands for a delay: the farthest speaker has no delay. */
export function distanceOfDelay(samples: number, maxSamples: number, rate: number): number {
  const largest = largestDistanceCm(maxSamples, rate);
  const d = largest - samplesToCm(samples, rate);
  return Math.round(clamp(d, 0, largest) * 10) / 10;
}

/** The delay (samples, clamped to 0 … maximum) a distance stands for. */
export function delayOfDistance(distanceCm: number, maxSamples: number, rate: number): number {
  const largest = largestDistanceCm(maxSamples, rate);
  const d = clamp(Math.round(distanceCm * 10) / 10, 0, largest);
  if (!(rate > 0)) return 0;
  return clamp(Math.round(((largest - d) / SPEED_OF_SOUND_CM_PER_S) * rate), 0, Math.max(0, maxSamples));
}

/** The typed ms as samples, clamped to 0 … maximum. */
export function delayOfMs(ms: number, maxSamples: number, rate: number): number {
  return clamp(msToSamples(ms, rate), 0, Math.max(0, maxSamples));
}

export interface DelayRow {
  index: number;
  samples: number;
  maxSamples: number;
  group: string;
}

export const NO_GROUP = 'None';

/**
 * A distance change of one row by Δ cm, and the same Δ on every other row of
 * its delay group (each clamped to its own range). Returns the new delays of
 * every changed row.
 */
export function distanceChange(
  rows: readonly DelayRow[],
  index: number,
  newDistance: number,
  rate: number,
): Map<number, number> {
  const out = new Map<number, number>();
  const row = rows.find((r) => r.index === index);
  if (!row) return out;
  const oldDistance = distanceOfDelay(row.samples, row.maxSamples, rate);
  const delta = newDistance - oldDistance;
  out.set(index, delayOfDistance(newDistance, row.maxSamples, rate));
  if (row.group !== NO_GROUP && row.group !== '') {
    for (const other of rows) {
      if (other.index === index || other.group !== row.group) continue;
      const d = distanceOfDelay(other.samples, other.maxSamples, rate) + delta;
      out.set(other.index, delayOfDistance(d, other.maxSamples, rate));
    }
  }
  for (const [i, samples] of [...out]) if (rows.find((r) => r.index === i)?.samples === samples) out.delete(i);
  return out;
}

/** The channels whose phase flips together with `index`: every other listed row of its delay group. */
export function phaseGroupOf(rows: readonly DelayRow[], index: number): number[] {
  const row = rows.find((r) => r.index === index);
  if (!row || row.group === NO_GROUP || row.group === '') return [index];
  return rows.filter((r) => r.index === index || r.group === row.group).map((r) => r.index);
}
