/** Demo input meters of the LEVEL page without hardware. */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { demoMeterStep, startDemoInputMeters } from './demoMeters';

const scripted = (values: number[]) => {
  let i = 0;
  return () => values[i++ % values.length];
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('demo input meters', () => {
  it('steps toward the target with noise, sometimes a new target, within −60..0', () => {
    // No new target (0.5 ≥ 0.1), noise 0: 15 % of the way from −40 to −20.
    expect(demoMeterStep({ value: -40, target: -20 }, scripted([0.5, 0.5]))).toEqual({ value: -37, target: -20 });
    // New target (0.05 < 0.1) at −45 + 0.5·35, then noise +1 dB.
    const s = demoMeterStep({ value: -30, target: -30 }, scripted([0.05, 0.5, 1]));
    expect(s.target).toBeCloseTo(-27.5);
    expect(s.value).toBeCloseTo(-30 + 2.5 * 0.15 + 1);
    expect(demoMeterStep({ value: -60, target: -60 }, scripted([0.5, 0])).value).toBe(-60);
  });

  it('publishes while disconnected and silence once connected', () => {
    const handlers: Array<(p: { connected: boolean }) => void> = [];
    const published: number[][] = [];
    const engine = {
      connected: false,
      on: (_: string, h: (p: { connected: boolean }) => void) => {
        handlers.push(h);
        return () => undefined;
      },
      getState: () => ({ inputMeters: new Array(12).fill(-100) }),
      storeInputMeters: (v: number[]) => published.push(v),
    };
    const stop = startDemoInputMeters(engine as never, scripted([0.3, 0.7]));
    vi.advanceTimersByTime(800);
    expect(published).toHaveLength(10);
    expect(published.every((v) => v.length === 12 && v.every((x) => x >= -60 && x <= 0))).toBe(true);
    engine.connected = true;
    handlers.forEach((h) => h({ connected: true }));
    expect(published.at(-1)).toEqual(new Array(12).fill(-100));
    const count = published.length;
    vi.advanceTimersByTime(800);
    expect(published).toHaveLength(count);
    stop();
  });
});
