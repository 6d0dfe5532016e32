import { describe, expect, it } from 'vitest';
import { generateLogGrid } from '@/measurement';
import { crossoverResponseDb } from './channelEq';
import { peqResponseDb } from './peqSolver';
import {
  addCustomTargetCurve,
  analyzeSpeakerResponse,
  anchorTarget,
  autoEq,
  interpolateTarget,
  protectInCarBass,
  safeEqWindow,
  setCustomTargetCurves,
  targetCurveById,
  targetCurveOptions,
} from './targetCurves';

const freqs = generateLogGrid(20, 20000, undefined, 24);
const bump = (f0: number, db: number, widthOct: number) => (f: number) =>
  db * Math.exp(-((Math.log2(f / f0) / widthOct) ** 2));

describe('target curve options', () => {
  it('offers off, the built-in curves in order, then the custom ones', () => {
    setCustomTargetCurves([]);
    addCustomTargetCurve({
      id: 'mine',
      label: 'Mine',
      points: [
        { hz: 20, db: 0 },
        { hz: 20000, db: -3 },
      ],
    });
    expect(targetCurveOptions()).toEqual([
      { value: 'off', label: 'Aus', labelKey: 'app.rtaSuite.targetCurve.off' },
      { value: 'zuno', label: 'ZUNO' },
      { value: 'zuno_warm', label: 'ZUNO warm' },
      { value: 'harman', label: 'Harman' },
      { value: 'flat', label: 'Flat', labelKey: 'app.rtaSuite.targetCurve.flat' },
      { value: 'free_field', label: 'Free-field', labelKey: 'app.rtaSuite.targetCurve.freeField' },
      { value: 'mine', label: 'Mine', custom: true },
    ]);
    setCustomTargetCurves([]);
  });
});

describe('auto-EQ', () => {
  const house = interpolateTarget(targetCurveById('zuno')!, freqs);
  it('corrects part of a 6 dB peak at 1 kHz with a gentle cut and boosts at most 3 dB', () => {
    const measured = freqs.map((f, i) => house[i] + bump(1000, 6, 0.25)(f));
    const bands = autoEq(measured, freqs);
    const at1k = peqResponseDb(bands, [1000])[0];
    expect(at1k).toBeLessThan(-2);
    expect(at1k).toBeGreaterThan(-6);
    expect(Math.max(0, ...peqResponseDb(bands, freqs))).toBeLessThanOrEqual(3 + 0.05);
  });

  it.each([
    ['mismatched lists', [0, 0], [100, 200, 300]],
    ['a NaN level', [0, NaN, 0], [100, 200, 300]],
    ['a single point', [0], [100]],
  ])('refuses %s with no bands', (_, m, f) => {
    expect(autoEq(m as number[], f as number[])).toEqual([]);
  });

  it('in-car bass protection scales the bass cuts to at most 6 dB in total below 160 Hz', () => {
    const bands = [
      { f0: 60, gainDb: -6, Q: 1 },
      { f0: 90, gainDb: -6, Q: 1 },
      { f0: 2000, gainDb: -6, Q: 2 },
    ];
    const before = Math.min(
      ...peqResponseDb(
        bands,
        freqs.filter((f) => f <= 160),
      ),
    );
    expect(before).toBeLessThan(-6);
    const out = protectInCarBass(bands, freqs);
    expect(
      Math.min(
        ...peqResponseDb(
          out,
          freqs.filter((f) => f <= 160),
        ),
      ),
    ).toBeGreaterThanOrEqual(-6.1);
    expect(out[2]).toEqual(bands[2]);
  });
});

describe('speaker response analysis', () => {
  it('a woofer between 45 Hz and 700 Hz with a narrow 12 dB resonance at 350 Hz', () => {
    const x = {
      hpf: { freq: 45, slope: 24, filterType: 'LinkwitzRiley', q: 0.707, bypass: false },
      lpf: { freq: 700, slope: 24, filterType: 'LinkwitzRiley', q: 0.707, bypass: false },
    };
    const shape = crossoverResponseDb(freqs, x);
    const magnitude = freqs.map((f, i) => 85 + shape[i] + bump(350, 12, 0.08)(f));
    const r = analyzeSpeakerResponse(magnitude, freqs, 'WooferFL')!;
    expect(r.usableRange.lowHz).toBeGreaterThan(30);
    expect(r.usableRange.lowHz).toBeLessThan(50);
    expect(r.usableRange.highHz).toBeGreaterThan(600);
    expect(r.usableRange.highHz).toBeLessThan(1100);
    expect(Math.abs(r.sensitivityDb - 85)).toBeLessThan(1.5);
    expect(r.resonances[0].rureriHz / 350).toBeGreaterThan(0.9);
    expect(r.resonances[0].rureriHz / 350).toBeLessThan(1.1);
    expect(analyzeSpeakerResponse([1, 2, NaN, 4, 5], [1, 2, 3, 4, 5], 'WooferFL')).toBeNull();
  });
});

describe('safe EQ window', () => {
  it.each([
    ['TweeterFL', null, null, null, { fMin: 2000, fMax: 16000, valid: true }],
    ['MidrangeFL', null, 'dash', null, { fMin: 400, fMax: 4000, valid: true }],
    ['WooferFL', { lowHz: 50, highHz: 800 }, null, null, { fMin: 42, fMax: 952, valid: true }],
    ['SubMono', { lowHz: 30, highHz: 90 }, null, 'ported', { fMin: 30, fMax: 90, valid: true }],
  ] as const)('%s %j %s %s', (type, usable, placement, enclosure, window) => {
    expect(safeEqWindow(type, usable, placement, enclosure)).toEqual(window);
  });

  it('anchoring is unchanged by the new helpers', () => {
    expect(anchorTarget([0, 0], [3, 5], [500, 1000])).toEqual([4, 4]);
  });
});
