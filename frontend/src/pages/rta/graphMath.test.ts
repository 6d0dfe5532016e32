import { describe, expect, it } from 'vitest';
import {
  addMarker,
  defaultView,
  fitView,
  formatDistance,
  formatX,
  formatY,
  limitLevelRange,
  liveAxis,
  markerPairs,
  phaseDegrees,
  phaseLine,
  wheelZoom,
  xGrid,
  yGrid,
} from './graphMath';

describe('graph helpers', () => {
  it('keeps the level span and bounds', () => {
    const v = defaultView('freq');
    const cases: [number, number, number, number][] = [
      [-10, -5, -12.5, -2.5], // 5 dB span → 10
      [-150, 50, -110, 10], // 200 dB → 120, then moved inside −120 … 30
      [-140, -100, -120, -80], // below −120 keeps the span
      [20, 60, -10, 30],
    ];
    for (const [yMin, yMax, a, b] of cases) {
      const r = limitLevelRange({ ...v, yMin, yMax }, 'freq');
      expect([r.yMin, r.yMax]).toEqual([a, b]);
    }
    expect(limitLevelRange({ ...v, yMin: -1, yMax: 1 }, 'phase').yMin).toBe(-1);
  });

  it('wheel zoom works on both axes around the pointer and stays within 5 Hz … 30 kHz and the level limits', () => {
    let z = defaultView('freq');
    for (let i = 0; i < 40; i++) z = wheelZoom(z, { x: 100, y: -25 }, 1, 'freq');
    expect(z.xMin).toBe(5);
    expect(z.xMax).toBe(30000);
    expect(z.yMax - z.yMin).toBe(120);
    const inward = wheelZoom({ xMin: 0, xMax: 50, yMin: -1, yMax: 1 }, { x: 10, y: 0 }, -1, 'impulse');
    expect(inward).toEqual({ xMin: 10 - 10 * 0.9, xMax: 10 + 40 * 0.9, yMin: -0.9, yMax: 0.9 });
    let near = defaultView('freq');
    for (let i = 0; i < 40; i++) near = wheelZoom(near, { x: 1000, y: -25 }, -1, 'freq');
    expect(near.yMax - near.yMin).toBe(10);
  });

  it('breaks a wrapping phase line at the ±180 edges and outside the view', () => {
    const view = { xMin: 20, xMax: 20000, yMin: -200, yMax: 200 };
    const line = phaseLine([100, 200, 400, 30000, 500], [170, -170, -160, 0, 10], view);
    // 170 → −170 crosses +180 halfway (in log frequency) between 100 and 200 Hz
    expect(line.values).toEqual([170, 180, -180, -170, -160, 10]);
    expect(line.freq[1]).toBeCloseTo(100 * Math.SQRT2, 9);
    expect(line.breakBefore).toEqual([true, false, true, false, false, true]);
  });

  it('grids the axes', () => {
    const v = defaultView('freq');
    expect(
      xGrid(v, 'freq')
        .filter((g) => g.label)
        .map((g) => g.label),
    ).toEqual(['20', '50', '100', '200', '500', '1k', '2k', '5k', '10k', '20k']);
    expect(xGrid({ xMin: 0, xMax: 50, yMin: 0, yMax: 1 }, 'impulse').map((g) => g.value)).toEqual([
      0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50,
    ]);
    expect(yGrid(v, 'freq', 'en').map((g) => g.value)).toEqual([-60, -50, -40, -30, -20, -10, 0, 10]);
    expect(yGrid(defaultView('phase'), 'phase', 'en')[0].value).toBe(-180);
  });

  it('fits to the data on 5 dB steps and formats readouts', () => {
    expect(fitView(defaultView('freq'), [-42, -38], 'freq')).toMatchObject({ yMin: -50, yMax: -30 });
    expect(fitView(defaultView('freq'), [], 'freq')).toBeNull();
    expect([formatX(999.94, 'freq', 'en'), formatX(1500, 'freq', 'en'), formatX(3.14159, 'impulse', 'en')]).toEqual([
      '999.9 Hz',
      '1.50 kHz',
      '3.14 ms',
    ]);
    expect([
      formatY(-3.21, 'freq', 'en'),
      formatY(12.3, 'phase', 'en'),
      formatY(0.5, 'impulse', 'en'),
      formatY(1.234, 'gd', 'en'),
    ]).toEqual(['-3.2 dB', '12.3°', '0.5000', '1.23 ms']);
    expect([formatX(1500, 'freq', 'de'), formatY(-3.21, 'freq', 'de'), formatDistance(0.5, 'impulse', 'de')]).toEqual([
      '1,50 kHz',
      '-3,2 dB',
      '0,500 ms',
    ]);
  });

  it('draws explicit band frequencies from the first entry and a linear spectrum from bin 1', () => {
    expect(liveAxis({ frequencies: [20, 25, 31.5] }, [1, 2, 3])).toMatchObject({ start: 0, count: 3 });
    expect(liveAxis({ sample_rate: 48000, bin_count: 5 }, [0, 0, 0, 0, 0])).toMatchObject({ start: 1, count: 5 });
    expect(liveAxis({ sample_rate: 0 }, [0, 0])).toBeNull();
  });

  it('adds at most six markers and pairs neighbours in x order', () => {
    let m = addMarker([], 1000, 1);
    m = addMarker(m, 100, 2);
    m = addMarker(m, 500, 3);
    for (let i = 0; i < 5; i++) m = addMarker(m, 50 + i, 10 + i);
    expect(m).toHaveLength(6);
    expect(markerPairs(m.slice(0, 3))).toEqual([
      { a: 2, b: 3, distance: 400 },
      { a: 3, b: 1, distance: 500 },
    ]);
  });

  it('takes the phase unit from the data source, not from the values', () => {
    phaseDegrees([3.1, 90, -200], 'deg').forEach((v, i) => expect(v).toBeCloseTo([3.1, 90, 160][i], 9));
    expect(phaseDegrees([Math.PI / 2], 'rad')[0]).toBeCloseTo(90, 9);
  });
});
