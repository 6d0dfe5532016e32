/** Runs fake time inside React's act() in steps until the check holds, then asserts it. */
import { act } from '@testing-library/react';
import { expect, vi } from 'vitest';

export async function actUntil(check: () => boolean, maxMs: number, stepMs = 200): Promise<void> {
  for (let t = 0; t < maxMs && !check(); t += stepMs) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(stepMs);
    });
  }
  expect(check()).toBe(true);
}
