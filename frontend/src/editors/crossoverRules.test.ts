import { describe, expect, it } from 'vitest';
import { CrossoverType } from '@/catalog';
import {
  nearestOption,
  normalizeXover,
  readXoverFreqStep,
  slopeOptionsFor,
  slopeStep,
  stepOption,
  typeChangePatch,
} from './crossoverRules';

const leg = (slope: number, q = 1.3) =>
  normalizeXover({ freq: 80, slope, filterType: CrossoverType.Butterworth, q, bypass: false }, 'hpf');

describe('crossover type change', () => {
  it.each([
    [CrossoverType.LinkwitzRiley, { filterType: CrossoverType.LinkwitzRiley, slope: 24, q: 0.7 }],
    [CrossoverType.Bessel, { filterType: CrossoverType.Bessel, q: 0.7 }],
    [CrossoverType.SelfDefined, { filterType: CrossoverType.SelfDefined, slope: 12 }],
    [CrossoverType.Chebyshev, { filterType: CrossoverType.Chebyshev, q: 0.7 }],
  ])('a Butterworth leg at 18 dB/oct switched to %s sends %o', (type, patch) => {
    expect(typeChangePatch(leg(18), type)).toEqual(patch);
  });

  it('keeps a slope that the new type offers', () => {
    expect(typeChangePatch(leg(12), CrossoverType.LinkwitzRiley)).toEqual({
      filterType: CrossoverType.LinkwitzRiley,
      q: 0.7,
    });
  });
});

describe('slope options', () => {
  it.each([
    [CrossoverType.Butterworth, [0, 6, 12, 18, 24, 30]],
    [CrossoverType.Bessel, [0, 6, 12, 18, 24, 30]],
    [CrossoverType.Chebyshev, [0, 6, 12, 18, 24, 30]],
    [CrossoverType.LinkwitzRiley, [0, 12, 24]],
    [CrossoverType.SelfDefined, [12]],
    [CrossoverType.AllPass, [0]],
    ['Mystery', [0, 6, 12, 18, 24, 30]],
  ])('%s offers %o', (type, options) => expect([...slopeOptionsFor(type)]).toEqual(options));

  it('steps the fader by the first difference and snaps to options', () => {
    expect(slopeStep([0, 12, 24])).toBe(12);
    expect(slopeStep([12])).toBe(6);
    expect(nearestOption(17, [0, 12, 24])).toBe(12);
    expect(nearestOption(19, [0, 12, 24])).toBe(24);
    expect(stepOption(12, 1, [0, 12, 24])).toBe(24);
    expect(stepOption(24, 1, [0, 12, 24])).toBe(24);
    expect(stepOption(0, -1, [0, 12, 24])).toBe(0);
  });
});

describe('defaults and the stored step', () => {
  it('fills a missing leg', () => {
    expect(normalizeXover(undefined, 'hpf')).toEqual({
      freq: 20,
      slope: 0,
      filterType: CrossoverType.Butterworth,
      q: 0.7,
      bypass: true,
    });
    expect(normalizeXover({ slope: 24 }, 'lpf')).toEqual({
      freq: 20000,
      slope: 24,
      filterType: CrossoverType.Butterworth,
      q: 0.7,
      bypass: true,
    });
  });

  it.each([
    [null, 10],
    ['abc', 10],
    ['25', 25],
    ['0', 10],
    ['-5', 10],
    ['2.5', 10],
  ])('a stored step %j behaves as %s', (stored, step) => {
    expect(readXoverFreqStep({ getItem: () => stored })).toBe(step);
  });

  it('treats an unreadable storage as the default', () => {
    expect(
      readXoverFreqStep({
        getItem: () => {
          throw new Error('denied');
        },
      }),
    ).toBe(10);
  });
});
