import { describe, expect, it } from 'vitest';
import { interpolateLinear, logGrid, roundDbList, roundList, roundSummary, roundTo } from './numeric';

describe('log grid', () => {
  it('has round(octaves × points) + 1 points with both ends', () => {
    const grid = logGrid(20, 20000, 12);
    expect(grid).toHaveLength(Math.round(Math.log2(1000) * 12) + 1);
    expect(grid[0]).toBeCloseTo(20, 9);
    expect(grid[grid.length - 1]).toBeCloseTo(20000, 6);
    const step = 1000 ** (1 / (grid.length - 1));
    for (let i = 1; i < grid.length; i++) expect(grid[i] / grid[i - 1]).toBeCloseTo(step, 12);
  });

  it('keeps at least two points', () => {
    expect(logGrid(1000, 1001, 1)).toHaveLength(2);
  });
});

describe('linear interpolation', () => {
  const x = [100, 200, 400];
  const y = [0, 10, -10];

  it('is linear inside and holds the ends outside', () => {
    expect(interpolateLinear(x, y, [50, 100, 150, 200, 300, 400, 800])).toEqual([0, 0, 5, 10, 0, -10, -10]);
  });

  it('gives a one-point curve its value everywhere', () => {
    expect(interpolateLinear([1000], [3], [10, 1000, 5000])).toEqual([3, 3, 3]);
  });

  it('handles repeated x values', () => {
    expect(interpolateLinear([1, 1, 2], [5, 7, 9], [1, 1.5, 2])).toEqual([5, 8, 9]);
  });
});

describe('rounding', () => {
  it.each([
    [1.234, 2, 1.23],
    [1.235, 1, 1.2],
    [-2.5, 0, -3],
    [2.5, 0, 3],
    [-0.04, 1, 0],
    [123.456789, 5, 123.45679],
  ])('%d to %d decimals is %d', (value, decimals, expected) => {
    expect(roundTo(value, decimals)).toBe(expected);
  });

  it('keeps non-finite values and rounds lists', () => {
    expect(roundTo(Number.NaN, 2)).toBeNaN();
    expect(roundTo(Number.NEGATIVE_INFINITY, 2)).toBe(Number.NEGATIVE_INFINITY);
    expect(roundDbList([1.006, -3.333])).toEqual([1.01, -3.33]);
    expect(roundList([0.12345, 9.99999], 3)).toEqual([0.123, 10]);
    expect(roundSummary(87.66)).toBe(87.7);
  });
});
