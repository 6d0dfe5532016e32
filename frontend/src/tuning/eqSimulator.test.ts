import { describe, expect, it } from 'vitest';
import { autoEQ, bandEffect, estimateQ, interpolate } from './eqSimulator';

describe('EQ simulation', () => {
  it('interpolates linearly in frequency when a bracket frequency is 0', () => {
    expect(interpolate([0, 100], [0, 10], [50])).toEqual([5]);
    expect(interpolate([10, 1000], [0, 10], [100, 1, 5000])).toEqual([5, 0, 10]);
    expect(interpolate([], [], [1])).toEqual([0]);
  });

  it('a residual peak whose half-level points lie one octave apart gives Q 1.414', () => {
    const f = [500, 707, 1000, 1414, 2000];
    const r = [0, 2.5, 6, 2.5, 0];
    // half level 3: walking stops at 707 and 1414, one octave apart
    expect(estimateQ(f, r, 2)).toBeCloseTo(Math.SQRT2, 2);
    expect(estimateQ(f, r, 9)).toBe(1);
  });

  it('a flat response within tolerance needs no band, and proposals stay within boost, cut and size limits', () => {
    const freqs = Array.from({ length: 200 }, (_, i) => 100 * 200 ** (i / 199));
    expect(
      autoEQ(
        freqs,
        freqs.map(() => 80.4),
      ),
    ).toEqual({ bands: [], targetLevel: expect.closeTo(80.4, 9) });
    const dip = freqs.map(
      (f) =>
        80 - 20 * Math.exp(-((Math.log2(f / 1000) / 0.2) ** 2)) + 15 * Math.exp(-((Math.log2(f / 5000) / 0.3) ** 2)),
    );
    const { bands } = autoEQ(freqs, dip);
    expect(bands.length).toBeGreaterThan(0);
    for (const b of bands) {
      expect(b.gain).toBeLessThanOrEqual(6);
      expect(b.gain).toBeGreaterThanOrEqual(-12);
      expect(Math.abs(b.gain)).toBeGreaterThanOrEqual(0.5);
    }
  });

  it("a band's effect peaks at its gain at its frequency", () => {
    const targets = Array.from({ length: 512 }, (_, i) => 20 * 1000 ** (i / 511));
    const e = bandEffect({ freq: 1000, gain: -6, q: 2, mode: 'Parametric' }, targets);
    expect(Math.min(...e)).toBeCloseTo(-6, 1);
    expect(Math.abs(e[0])).toBeLessThan(0.3);
  });
});
