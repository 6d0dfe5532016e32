/**
 * Runs work that puts the amplifier into a temporary state (muted, soloed,
 * EQ bypassed, sensitivities changed) as a critical operation: a close of the
 * window is refused until the work has ended and written the amplifier's own
 * settings back (closing the window would otherwise disconnect it in that
 * state). The count begins at once, before any render.
 */
import { beginCriticalOperation } from '@/platform';

export async function guardedRun<T>(work: () => Promise<T>): Promise<T> {
  const release = beginCriticalOperation();
  try {
    return await work();
  } finally {
    release();
  }
}
