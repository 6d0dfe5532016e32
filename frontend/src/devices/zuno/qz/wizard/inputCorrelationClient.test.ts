import { describe, expect, it, vi } from 'vitest';
import { correlateOffPage } from './inputCorrelationClient';
import { correlateInputPair, InputDelayError } from './inputDelay';
import { fakeCorrelationWorkers } from './testing/correlationWorker';

const RATE = 48000;
function impulse(length: number, at: number, gain = 1): number[] {
  return Array.from({ length }, (_, i) => {
    const x = i - at;
    const sinc = x === 0 ? 1 : Math.sin(Math.PI * x * 0.9) / (Math.PI * x * 0.9);
    return gain * sinc * (Math.abs(x) < 64 ? 0.5 + 0.5 * Math.cos((Math.PI * x) / 64) : 0);
  });
}
const ref = impulse(4096, 1000);
const late = impulse(4096, 1024.4, -1);
const quiet = () => ({ warn: vi.fn() });

describe('input correlation off the page', () => {
  it('answers in the worker exactly as on the page, one worker per pair, ended afterwards', async () => {
    const w = fakeCorrelationWorkers();
    const got = await correlateOffPage(ref, late, RATE, { createWorker: w.create, logger: quiet() });
    expect(w.requests).toHaveLength(1);
    expect(w.requests[0].rate).toBe(RATE);
    expect(w.terminated()).toBe(1);
    expect(got).toEqual(correlateInputPair(ref, late, RATE));
    expect(got.polarity).toBe(-1);
    expect(Math.abs(got.samples - 24.4)).toBeLessThan(0.25);
  });

  it("brings the measurement's own error with its text back from the worker", async () => {
    const w = fakeCorrelationWorkers();
    const work = correlateOffPage(ref, new Array(4096).fill(0), RATE, { createWorker: w.create, logger: quiet() });
    await expect(work).rejects.toBeInstanceOf(InputDelayError);
    await expect(work).rejects.toMatchObject({ key: 'app.wizard.inputDelay.error.noEnergy' });
    expect(w.terminated()).toBe(1);
  });

  it.each([
    ['no worker in the web view', () => null],
    ['a worker that cannot start', () => fakeCorrelationWorkers({ failToStart: true }).create()],
    [
      'a worker constructor that throws',
      () => {
        throw new Error('blocked');
      },
    ],
  ])('runs on the page with %s', async (_, createWorker) => {
    const logger = quiet();
    const got = await correlateOffPage(ref, late, RATE, { createWorker, logger });
    expect(got).toEqual(correlateInputPair(ref, late, RATE));
  });
});
