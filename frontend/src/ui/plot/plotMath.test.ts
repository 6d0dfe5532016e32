import { describe, expect, it } from 'vitest';
import {
  traceSegments,
  autoRange,
  axisScale,
  axisTicks,
  decimateTrace,
  fadeColor,
  formatFrequency,
  heatColor,
  nearestIndex,
  paletteColor,
  recordColors,
  zoomRange,
} from './plotMath';

describe('axes', () => {
  it.each([
    [300, [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000], [30, 40, 60, 70, 80, 90, 300]],
    [200, [100, 1000, 10000], [20, 30, 50, 200, 500]],
  ])(
    'a log axis 20..20000 Hz on %i px has the stated majors and the other multiples as minors',
    (px, majors, minors) => {
      const t = axisTicks({ min: 20, max: 20000, log: true, pxSpan: px });
      expect(t.major.map((m) => m.value)).toEqual(majors);
      for (const v of minors) expect(t.minor).toContain(v);
      expect(t.minor.filter((v) => majors.includes(v))).toEqual([]);
    },
  );

  it('labels frequencies in thousands with "k"', () => {
    expect([20, 100, 1000, 2500, 12.5, 20000].map(formatFrequency)).toEqual(['20', '100', '1k', '2.5k', '12.5', '20k']);
  });

  it('a linear axis -180..180 with step 45 has majors at every 45°; automatic steps are round', () => {
    const t = axisTicks({ min: -180, max: 180, log: false, pxSpan: 200, step: 45 });
    expect(t.major.map((m) => m.value)).toEqual([-180, -135, -90, -45, 0, 45, 90, 135, 180]);
    expect(t.minor).toEqual([]);
    // 300 px → 5 intervals of 60 px: 70/5 = 14 → 20.
    const auto = axisTicks({ min: -60, max: 10, log: false, pxSpan: 300 });
    expect(auto.major.map((m) => m.label)).toEqual(['-60', '-40', '-20', '0']);
    expect(axisTicks({ min: 0, max: 0.1, log: false, pxSpan: 120 }).major.map((m) => m.label)).toEqual([
      '0.00',
      '0.05',
      '0.10',
    ]);
    expect(axisTicks({ min: 1, max: 1, log: false, pxSpan: 100 }).major).toEqual([]);
  });

  it('scales map both ways, the y scale from the bottom pixel', () => {
    const x = axisScale({ min: 20, max: 20000, log: true, pxMin: 58, pxMax: 658 });
    expect(x.toPx(20)).toBeCloseTo(58, 9);
    expect(x.toPx(632.456)).toBeCloseTo(358, 2);
    expect(x.fromPx(658)).toBeCloseTo(20000, 6);
    const y = axisScale({ min: -60, max: 10, log: false, pxMin: 300, pxMax: 12 });
    expect(y.toPx(-60)).toBe(300);
    expect(y.toPx(10)).toBe(12);
    expect(y.fromPx(156)).toBeCloseTo(-25, 9);
  });

  it('the automatic range of values over -47..3 with step 5 and one padding step is -55..10', () => {
    const values = Array.from({ length: 51 }, (_, i) => -47 + i);
    expect(autoRange([{ values }], { step: 5, padSteps: 1, percentile: 0 })).toEqual({ min: -55, max: 10 });
    expect(autoRange([{ values: [Number.NaN] }, { values: null }])).toBeNull();
  });

  it.each([
    ['zooming in stops at a ratio of 1.15', 900, 1000, 950, 0.1, (lo: number, hi: number) => hi / lo >= 1.15 - 1e-9],
    ['zooming out stops at 5 Hz', 10, 40000, 1000, 5, (lo: number) => lo >= 5],
    ['zooming out stops at 40 kHz', 10, 40000, 1000, 5, (_: number, hi: number) => hi <= 40000],
  ])('%s', (_, min, max, at, factor, ok) => {
    const [lo, hi] = zoomRange(min, max, at, factor, true);
    expect(ok(lo, hi)).toBe(true);
  });
});

describe('decimation and look-up', () => {
  it('a trace of 100000 points on a 700 px wide plot keeps at most two points per pixel column', () => {
    const n = 100000;
    const xs = Array.from({ length: n }, (_, i) => 20 * 1000 ** (i / (n - 1)));
    const ys = xs.map((_, i) => Math.sin(i / 3) * 20);
    const x = axisScale({ min: 20, max: 20000, log: true, pxMin: 58, pxMax: 758 });
    const y = axisScale({ min: -30, max: 30, log: false, pxMin: 400, pxMax: 12 });
    const pts = decimateTrace(xs, ys, x, y);
    const columns = new Map<number, number>();
    for (let i = 0; i < pts.length; i += 2) columns.set(pts[i], (columns.get(pts[i]) ?? 0) + 1);
    expect(columns.size).toBeGreaterThan(690);
    expect(Math.max(...columns.values())).toBeLessThanOrEqual(2);
    // The extremes survive: the trace's full swing is still drawn.
    const yPx = pts.filter((_, i) => i % 2 === 1);
    expect(Math.min(...yPx)).toBeCloseTo(y.toPx(20), 0);
    expect(Math.max(...yPx)).toBeCloseTo(y.toPx(-20), 0);
  });

  it('keeps the order in which a column reached its extremes, and drops points off the area or not finite', () => {
    const x = axisScale({ min: 0, max: 10, log: false, pxMin: 0, pxMax: 10 });
    const y = axisScale({ min: 0, max: 10, log: false, pxMin: 10, pxMax: 0 });
    // Column 5: first high (y 9 → px 1), then low (y 1 → px 9).
    expect(decimateTrace([5, 5.1, 5.2, 50, Number.NaN], [5, 9, 1, 3, 3], x, y)).toEqual([5, 1, 5, 9]);
  });

  it.each([
    [[1, 2, 4, 8], 3, 2],
    [[1, 2, 4, 8], 2.9, 1],
    [[1, 2, 4, 8], 3.1, 2],
    [[1, 2, 4, 8], 100, 3],
    [[1, 2, 4, 8], -5, 0],
    [[], 1, -1],
    [[3, 2, 1], 2, -1],
  ])('nearestIndex(%j, %s) = %i', (list, x, want) => {
    expect(nearestIndex(list, x)).toBe(want);
  });
});

describe('colours', () => {
  it('palette indexes wrap around, shade 6 draws like shade 4, mono is its own ramp', () => {
    expect(paletteColor('warm', 8)).toBe(paletteColor('warm', 0));
    expect(paletteColor('spectrum', 0)).toBe('hsl(22 85% 58%)');
    expect(paletteColor('spectrum', 1, 6)).toBe(paletteColor('spectrum', 1, 4));
    expect(paletteColor('spectrum', 1, 4)).toBe('hsl(200 37% 88%)');
    expect(paletteColor('mono', 3, 1)).toBe('hsl(28 58% 71%)');
    expect(paletteColor('nonsense', 2)).toBe(paletteColor('spectrum', 2));
  });

  it('colours records per speaker with shades for older captures, or in order; a record’s own colour wins', () => {
    const recs = [
      { id: 'a', channelIndex: 3, capturedAt: '2026-01-01T10:00:00Z' },
      { id: 'b', channelIndex: 1, capturedAt: '2026-01-01T10:00:00Z' },
      { id: 'c', channelIndex: 3, capturedAt: '2026-01-02T10:00:00Z' },
      { id: 'd', channelIndex: 1, capturedAt: '2026-01-03T10:00:00Z', color: '#123456' },
    ];
    const bySpeaker = recordColors(recs);
    expect(bySpeaker.get('b')).toBe(paletteColor('spectrum', 0, 1));
    expect(bySpeaker.get('c')).toBe(paletteColor('spectrum', 1, 0));
    expect(bySpeaker.get('a')).toBe(paletteColor('spectrum', 1, 1));
    expect(bySpeaker.get('d')).toBe('#123456');
    const inOrder = recordColors(recs, { mode: 'order', palette: 'cool' });
    expect([...inOrder.values()].slice(0, 3)).toEqual([0, 1, 2].map((i) => paletteColor('cool', i)));
  });

  it('fades hsl colours, leaves others, and ramps the heat map', () => {
    expect(fadeColor('hsl(22 85% 58%)', 0.5)).toBe('hsl(22 59.5% 42.0%)');
    expect(fadeColor('hsl(22 85% 58%)', 3)).toBe('hsl(22 34.0% 26.0%)');
    expect(fadeColor('#ffffff', 0.5)).toBe('#ffffff');
    expect(heatColor(0)).toBe('rgb(12 14 28)');
    expect(heatColor(1)).toBe('rgb(252 222 152)');
    expect(heatColor(0.1)).toBe('rgb(35 18 60)');
    expect(heatColor(2, 0.5)).toBe('rgb(252 222 152 / 0.5)');
  });
});

describe('trace pieces', () => {
  it.each([
    ['no breaks', 4, null, [[0, 4]]],
    [
      'a break before point 2',
      4,
      [false, false, true, false],
      [
        [0, 2],
        [2, 4],
      ],
    ],
    ['a flag on the first point changes nothing', 3, [true, false, false], [[0, 3]]],
    [
      'breaks on the last two points',
      4,
      [false, false, true, true],
      [
        [0, 2],
        [2, 3],
        [3, 4],
      ],
    ],
    ['an empty trace', 0, null, []],
  ] as const)('%s', (_, length, breaks, expected) => {
    expect(traceSegments(length, breaks)).toEqual(expected);
  });
});
