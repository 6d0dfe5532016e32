/** Pure helpers of the noise play block: the drain before the speakers come back, the sink's display name. */

/** The rate the looping noise is built and played at. */
export const NOISE_RATE = 48000;

/** How long after the sound stopped the amplifier may still carry it. */
export const DRAIN_MS = 500;

/** Waits until the drain time after the stop has passed (at once when nothing sounded). */
export async function waitForDrain(
  stoppedAt: number | null,
  now: () => number = Date.now,
  sleep: (ms: number) => Promise<void> = (ms) => new Promise((r) => setTimeout(r, ms)),
): Promise<void> {
  if (stoppedAt === null) return;
  const left = stoppedAt + DRAIN_MS - now();
  if (left > 0) await sleep(left);
}

/** The Bluetooth sink's name without the platform's volume marker in front. */
export function displayDeviceName(name: string): string {
  return name.replace(/^dontapplycevolume[\s_:-]*/i, '');
}
