import { describe, expect, it } from 'vitest';
import type { RoutingColumnType } from '@/models';
import { cellEntry, sumFix, sumWarning } from './routingRules';

const types: RoutingColumnType[] = ['analog', 'analog', 'analog', 'digital', 'digital', 'a2b'];
const inputs = [0, 1, 2, 3, 4, 5];

describe('routing sums', () => {
  it.each([
    [
      '60 + 60 analog',
      [60, 60, 0, 0, 0, 0],
      { analog: 120, digital: null },
      [
        { input: 0, weight: 50 },
        { input: 1, weight: 50 },
      ],
    ],
    [
      'three analog at 50',
      [50, 50, 50, 0, 0, 0],
      { analog: 150, digital: null },
      [0, 1, 2].map((input) => ({ input, weight: 33 })),
    ],
    [
      'digital 100 + 10',
      [0, 0, 0, 100, 10, 0],
      { analog: null, digital: 110 },
      [
        { input: 3, weight: 50 },
        { input: 4, weight: 50 },
      ],
    ],
    [
      'both groups',
      [70, 70, 0, 90, 90, 0],
      { analog: 140, digital: 180 },
      [0, 1, 3, 4].map((input) => ({ input, weight: 50 })),
    ],
  ])('%s warns and is fixed', (_, row, warning, fix) => {
    expect(sumWarning(row, inputs, types)).toEqual(warning);
    expect(sumFix(row, inputs, types)).toEqual(fix);
  });

  it.each([
    ['exactly 100 in each group', [50, 50, 0, 100, 0, 0]],
    ['A2B columns do not count', [100, 0, 0, 0, 0, 100]],
    ['hidden columns do not count', [100, 0, 0, 0, 0, 0, 100]],
  ])('%s: no warning', (_, row) => {
    expect(sumWarning(row, inputs, types)).toBeNull();
    expect(sumFix(row, inputs, types)).toEqual([]);
  });
});

describe('cell entries', () => {
  it.each([
    ['150', 0, 100],
    ['-3', 0, 0],
    ['42.5', 0, 43],
    ['42,4', 0, 42],
    ['70 %', 0, 70],
    ['', 0, 0],
    ['abc', 0, 0],
    ['abc', 60, 60],
  ])('"%s" (unparsable → %s) commits %s', (text, fallback, expected) => {
    expect(cellEntry(text, fallback)).toBe(expected);
  });
});
