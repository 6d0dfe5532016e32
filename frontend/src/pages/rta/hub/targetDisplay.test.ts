import { describe, expect, it } from 'vitest';
import { voicedTargetId } from '@/tuning';
import { plotFrequencies, targetName, targetPlot, targetPoints, voicingValue } from './targetDisplay';

const CUSTOM = [
  {
    id: 'curve-1',
    name: 'My car',
    points: [
      { freq: 30, db: 8 },
      { freq: 15000, db: -4 },
    ],
  },
  { id: 'curve-short', name: 'Short', points: [{ freq: 100, db: 1 }] },
];

describe('EQ target display', () => {
  it('draws a custom curve from its own points, a built-in from the library, and flat otherwise', () => {
    expect(targetPoints('curve-1', CUSTOM)).toEqual(CUSTOM[0].points);
    expect(targetPoints('harman', CUSTOM)[0]).toEqual({ freq: 12, db: 5.4 });
    expect(targetPoints('curve-short', CUSTOM)).toEqual([
      { freq: 20, db: 0 },
      { freq: 20000, db: 0 },
    ]);
    expect(targetPoints('nothing', [])).toEqual(targetPoints('flat', []));
  });

  it('samples 160 log-spaced points and widens the range to ±3 dB plus 1.5 dB room', () => {
    const f = plotFrequencies();
    expect(f).toHaveLength(160);
    expect(f[0]).toBeCloseTo(20, 9);
    expect(f[159]).toBeCloseTo(20000, 6);
    expect(f[1] / f[0]).toBeCloseTo(f[159] / f[158], 9);
    const flat = targetPlot(targetPoints('flat', []), 720, 168);
    expect([flat.minDb, flat.maxDb]).toEqual([-4.5, 4.5]);
    expect(flat.line[0].x).toBeCloseTo(10, 9);
    expect(flat.line[159].x).toBeCloseTo(710, 9);
    expect(flat.line.every((p) => Math.abs(p.y - 84) < 1e-9)).toBe(true);
    const custom = targetPlot(CUSTOM[0].points, 120, 36);
    expect([custom.minDb, custom.maxDb]).toEqual([-5.5, 9.5]);
    expect(custom.line[0].y).toBeCloseTo(13.2, 9); // 8 dB sits 1.5 dB below the top inset (12 px)
    expect(custom.line[159].y).toBeCloseTo(22.8, 9); // −4 dB 1.5 dB above the bottom inset (24 px)
  });

  it('writes voicing with a true minus and names voiced, flat, custom and built-in targets', () => {
    const fmt = (n: number) => String(n);
    expect([2, -1.5, 0].map((v) => voicingValue(v, fmt))).toEqual(['+2 dB', '−1.5 dB', '0 dB']);
    const voiced = voicedTargetId('harman', { bassDb: 2, trebleDb: -1 });
    expect(targetName(voiced, [])).toEqual({
      key: 'rtaSuite.guided.setup.target.harman',
      fallback: 'Harman',
      voicing: { bassDb: 2, trebleDb: -1 },
    });
    expect(targetName('flat', []).key).toBe('app.rtaSuite.targetCurve.flat');
    expect(targetName('curve-1', CUSTOM)).toEqual({ key: null, fallback: 'My car', voicing: null });
    expect(targetName('free_field', []).fallback).toBe('Free-field');
  });
});
