import { describe, expect, it } from 'vitest';
import { inputEqGraph, interpolateLog, levelAxis, REFERENCE_POINTS } from './inputEqGraph';
import { normalizeBands } from './inputEqRun';

const flatBands = normalizeBands([]);

describe('input EQ graph', () => {
  it('previews hand-made bands on the flat 0 dB reference before anything is measured', () => {
    expect(REFERENCE_POINTS).toHaveLength(192);
    expect(REFERENCE_POINTS[0]).toBe(20);
    expect(REFERENCE_POINTS[191]).toBeCloseTo(20000, 6);
    expect(REFERENCE_POINTS[1]).toBeCloseTo(20 * 1000 ** (1 / 191), 9);
    const bands = normalizeBands([{ freq: 1000, gain: 6, q: 2 }]);
    const g = inputEqGraph({
      measured: null,
      verification: null,
      live: null,
      displayOffsetDb: 0,
      target: null,
      passband: null,
      bands,
    });
    expect(g.reference).toBe(true);
    expect(g.target).toBe(0);
    const at1k = g.frequencies.findIndex((f) => Math.abs(f - 1000) < 20);
    expect(g.preview[at1k]).toBeGreaterThan(5.5);
    expect(g.expected[at1k]).toBeCloseTo(g.preview[at1k], 9);
    expect(g.preview[0]).toBeCloseTo(0, 1);
    expect([g.yMin, g.yMax]).toEqual([-10, 10]);
  });

  it('adds the bands to the measurement, draws the verification onto its points and the live curve with its offset', () => {
    const measured = { frequencies: [10, 100, 1000, 10000, 30000], levels: [0, -20, -10, -20, 0] };
    const g = inputEqGraph({
      measured,
      verification: { frequencies: [100, 10000], levels: [-12, -8] },
      live: { frequencies: [100], levels: [-40] },
      displayOffsetDb: 25,
      target: null,
      passband: { lowHz: 80, highHz: 12000 },
      bands: flatBands,
    });
    expect(g.frequencies).toEqual([100, 1000, 10000]);
    expect(g.target).toBe(-20);
    expect(g.expected).toEqual([-20, -10, -20]);
    // Halfway between 100 Hz and 10 kHz on a log scale.
    expect(g.verified).toEqual([-12, -10, -8]);
    expect(g.live?.levels).toEqual([-15]);
    expect([g.yMin, g.yMax]).toEqual([-30, -5]);
  });

  it.each([
    { values: [], target: 0, axis: [-10, 10] },
    { values: [-1, 1], target: 0, axis: [-10, 10] },
    { values: [-31], target: -30, axis: [-40, -20] },
    { values: [-50, 4], target: -10, axis: [-55, 10] },
    { values: [NaN, -2], target: -2, axis: [-15, 10] },
  ])('level axis of $values around $target', ({ values, target, axis }) => {
    expect(Object.values(levelAxis(values, target))).toEqual(axis);
  });

  it('leaves points outside the verified range out', () => {
    const got = interpolateLog({ frequencies: [100, 200], levels: [0, 6] }, [50, 100, Math.SQRT2 * 100, 400]);
    expect(got[0]).toBeNaN();
    expect(got[1]).toBe(0);
    expect(got[2]).toBeCloseTo(3, 9);
    expect(got[3]).toBeNaN();
  });
});
