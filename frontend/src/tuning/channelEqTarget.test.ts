import { describe, expect, it } from 'vitest';
import { generateLogGrid } from '@/measurement';
import { crossoverResponseDb } from './channelEq';
import { buildTarget, channelEqTarget, interpolateTarget, safeEqWindow, targetCurveById } from './targetCurves';

const F = generateLogGrid(20, 20000, 240);
const at = (values: number[], hz: number) => values[F.findIndex((f) => f >= hz)];
const lr = (freq: number) => ({ freq, slope: 24, filterType: 'LinkwitzRiley', q: 0.707, bypass: false }) as const;
const mean = (v: number[]) => v.reduce((a, b) => a + b, 0) / v.length;
const within = (lo: number, hi: number) => F.flatMap((f, i) => (f >= lo && f <= hi ? [i] : []));

describe('buildTarget', () => {
  it('gives nothing for off or an unknown id, the plain curve without a measurement, else the anchored curve', () => {
    expect(buildTarget('off', F)).toBeNull();
    expect(
      buildTarget(
        'nope',
        F,
        F.map(() => 0),
      ),
    ).toBeNull();
    expect(buildTarget('harman', F)).toEqual(interpolateTarget(targetCurveById('harman')!, F));
    const measured = F.map((f) => 70 + 3 * Math.sin(f / 100));
    const t = buildTarget('zuno', F, measured)!;
    const band = within(300, 3000);
    expect(mean(band.map((i) => t[i]))).toBeCloseTo(mean(band.map((i) => measured[i])), 9);
  });
});

describe('channelEqTarget', () => {
  const flat = F.map(() => 80);

  it('follows the channel crossover: range between its filters, narrowed by the usable range, shape added', () => {
    const x = { hpf: lr(80), lpf: lr(3000) };
    const r = channelEqTarget('flat', F, flat, x)!;
    expect(r.range).toEqual({ fMin: 80, fMax: 3000, valid: true });
    expect(r.xoverDb).toEqual(crossoverResponseDb(F, x));
    expect(at(r.xoverDb, 80)).toBeCloseTo(-6, 0);
    expect(at(r.target, 1000) - at(r.target, 80)).toBeCloseTo(6, 0);
    const narrowed = channelEqTarget('flat', F, flat, x, { usableRange: { lowHz: 120, highHz: 5000 } })!;
    expect(narrowed.range).toEqual({ fMin: 120, fMax: 3000, valid: true });
    expect(channelEqTarget('flat', F, flat, null)!.range).toEqual({ fMin: 30, fMax: 16000, valid: true });
  });

  it('linearising ignores the crossover shape and works in the safe EQ window', () => {
    const usableRange = { lowHz: 60, highHz: 900 };
    const r = channelEqTarget(
      'flat',
      F,
      flat,
      { hpf: lr(80), lpf: lr(3000) },
      {
        linearize: true,
        speakerType: 'WooferFL',
        usableRange,
      },
    )!;
    expect(r.xoverDb.every((v) => v === 0)).toBe(true);
    expect(r.range).toEqual(safeEqWindow('WooferFL', usableRange));
  });

  it("keeps a sub's target within 2.5 dB of the cabin's bass gain below 160 Hz, a woofer's within 3.5 dB below 220 Hz", () => {
    const cabin = F.map((f) => 80 + (f < 100 ? 12 : 0));
    for (const [speakerType, below, cut] of [
      ['SubMono', 160, 2.5],
      ['WooferFL', 220, 3.5],
    ] as const) {
      const r = channelEqTarget('flat', F, cabin, null, { speakerType })!;
      F.forEach((f, i) => {
        if (f < below) expect(r.target[i]).toBeGreaterThanOrEqual(cabin[i] - cut - 1e-9);
      });
      expect(at(r.target, 50)).toBeCloseTo(cabin[F.findIndex((f) => f >= 50)] - cut, 6);
      const free = channelEqTarget('flat', F, cabin, null, { speakerType, preserveInCarBass: false })!;
      expect(at(free.target, 50)).toBeLessThan(at(cabin, 50) - cut - 5);
    }
  });

  it('a 10 dB dip a tenth of an octave wide at 120 Hz is a no-boost band; a 6 dB dip is not', () => {
    const dip = (depth: number) => F.map((f) => 80 - depth * Math.exp(-((Math.log2(f / 120) / 0.05) ** 2)));
    const deep = channelEqTarget('flat', F, dip(10), null)!.noBoostBands;
    expect(deep.some((z) => z.lowHz < 120 && z.highHz > 120)).toBe(true);
    expect(channelEqTarget('flat', F, dip(6), null)!.noBoostBands).toEqual([]);
  });

  it('refuses what it cannot read', () => {
    expect(
      channelEqTarget(
        'flat',
        F,
        F.slice(1).map(() => 0),
        null,
      ),
    ).toBeNull();
    expect(
      channelEqTarget(
        'flat',
        F,
        F.map((_, i) => (i === 3 ? NaN : 0)),
        null,
      ),
    ).toBeNull();
    expect(channelEqTarget('off', F, flat, null)).toBeNull();
  });
});
