import { describe, expect, it } from 'vitest';
import { generateLogGrid } from '@/measurement';
import { mergePeqBands, peqResponseDb, solvePeq } from './peqSolver';
import { anchorTarget, normalizeTargetId, resolveTargetCurve, targetCurveById, voicedTargetId } from './targetCurves';

const GRID = generateLogGrid(20, 20000, undefined, 48);
const zero = GRID.map(() => 0);

describe('greedy parametric EQ', () => {
  it('a measurement equal to the target gives no band; mismatched lists give none', () => {
    expect(solvePeq(zero, zero, GRID)).toEqual([]);
    expect(solvePeq(zero.slice(1), zero, GRID)).toEqual([]);
  });

  it('a single peak is matched by one cut of its gain and width', () => {
    const measured = peqResponseDb([{ f0: 1000, gainDb: 10, Q: 4 }], GRID);
    const [first] = solvePeq(measured, zero, GRID, { numBands: 1 });
    expect(first.f0).toBeCloseTo(1000, -1);
    expect(first.gainDb).toBe(-10);
    expect(first.Q).toBeCloseTo(4, 0);
  });

  it('a 15 dB dip boosts 12 dB at Q ≤ 3, then all boosts are scaled to a 9 dB summed peak', () => {
    const measured = peqResponseDb([{ f0: 500, gainDb: -15, Q: 2 }], GRID);
    const bands = solvePeq(measured, zero, GRID, { numBands: 1, maxTotalBoostDb: 100 });
    expect(bands[0]).toMatchObject({ gainDb: 12 });
    expect(bands[0].Q).toBeLessThanOrEqual(3);
    const scaled = solvePeq(measured, zero, GRID);
    expect(Math.max(...peqResponseDb(scaled, GRID))).toBeLessThanOrEqual(9.05);
  });

  it.each([
    ['no total boost removes every boost, cuts stay', { maxTotalBoostDb: 0 }],
    ['a dip inside a no-boost zone is ignored', { noBoostBands: [{ lowHz: 300, highHz: 800 }] }],
  ])('%s', (_, options) => {
    const measured = peqResponseDb(
      [
        { f0: 500, gainDb: -6, Q: 2 },
        { f0: 4000, gainDb: 6, Q: 2 },
      ],
      GRID,
    );
    const bands = solvePeq(measured, zero, GRID, options);
    expect(bands.some((b) => b.gainDb > 0)).toBe(false);
    expect(bands.some((b) => b.gainDb < 0 && Math.abs(b.f0 - 4000) < 200)).toBe(true);
  });

  it('merges equal bands within the limits and drops bands under 0.1 dB', () => {
    expect(
      mergePeqBands(
        [
          { f0: 100, gainDb: 4, Q: 1 },
          { f0: 100, gainDb: 3, Q: 1 },
          { f0: 200, gainDb: 0.04, Q: 1 },
        ],
        6,
        12,
      ),
    ).toEqual([
      { f0: 100, gainDb: 4, Q: 1 },
      { f0: 100, gainDb: 3, Q: 1 },
    ]);
  });
});

describe('target curves', () => {
  it('voicing the house curve with +2 dB bass is the warm curve; legacy ids read as the house curve', () => {
    expect(voicedTargetId('zuno', { bassDb: 2, trebleDb: 0 })).toBe('voiced:zuno:2:0');
    expect(targetCurveById('voiced:zuno:2:0')!.points).toEqual(targetCurveById('zuno_warm')!.points);
    expect(targetCurveById('voiced:zuno:1:-1.5')!.label).toBe('ZUNO · bass +1 dB, treble −1.5 dB');
    expect(normalizeTargetId('car_suv')).toEqual({ id: 'zuno', replacedFrom: 'car_suv' });
    expect(resolveTargetCurve({})!.id).toBe('zuno');
    expect(resolveTargetCurve({ targetCurveId: 'mine', targetCurvePoints: [{ freq: 20, db: 1 }] })).toBeNull();
  });

  it('anchors the target to the measured mean or percentile over 300 … 3000 Hz', () => {
    const freqs = [100, 500, 1000, 2000, 5000];
    expect(anchorTarget([0, 0, 0, 0, 0], [9, 1, 2, 3, 9], freqs)).toEqual([2, 2, 2, 2, 2]);
    expect(
      anchorTarget([0, 0, 0, 0, 0], [9, 1, 2, 3, 9], freqs, 300, 3000, { mode: 'percentile', percentile: 50 })[0],
    ).toBe(2);
  });
});
