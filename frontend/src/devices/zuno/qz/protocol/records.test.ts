import { describe, expect, it } from 'vitest';
import { CrossoverType, EqMode } from '@/catalog';
import {
  crossoverTypeFromCode,
  crossoverTypeToCode,
  encodeCrossover,
  encodeEqBand,
  eqModeFromCode,
  eqModeToCode,
} from './records';

describe('records', () => {
  it.each([
    [EqMode.Parametric, 0],
    [EqMode.LowShelf, 1],
    [EqMode.HighShelf, 2],
    [EqMode.Allpass, 8],
    [EqMode.Notch, 9],
    [EqMode.Bandpass, 10],
    [EqMode.Tilt, 11],
  ])('EQ mode %s has code %i', (mode, code) => {
    expect(eqModeToCode(mode)).toBe(code);
    expect(eqModeFromCode(code)).toBe(mode);
  });

  it.each([
    [CrossoverType.Butterworth, 3],
    [CrossoverType.Bessel, 4],
    [CrossoverType.Chebyshev, 5],
    [CrossoverType.LinkwitzRiley, 6],
    [CrossoverType.SelfDefined, 7],
    [CrossoverType.AllPass, 8],
  ])('crossover type %s has code %i', (type, code) => {
    expect(crossoverTypeToCode(type)).toBe(code);
    expect(crossoverTypeFromCode(code)).toBe(type);
  });

  it('reads unknown codes and writes unknown names as the defaults', () => {
    expect(eqModeFromCode(5)).toBe(EqMode.Parametric);
    expect(eqModeToCode('Wobble')).toBe(0);
    expect(crossoverTypeFromCode(0)).toBe(CrossoverType.Butterworth);
    expect(crossoverTypeToCode('Elliptic')).toBe(3);
  });

  const band = (freq: number, gain: number, q: number, mode: EqMode = EqMode.Parametric) => ({ freq, gain, q, mode });
  const filter = (
    freq: number,
    slope: number,
    q: number,
    bypass = false,
    filterType = CrossoverType.LinkwitzRiley,
  ) => ({
    freq,
    slope,
    filterType,
    q,
    bypass,
  });

  it.each([
    ['the reference band', band(1000, -3.5, 2.5), [232, 3, 221, 255, 25, 0]],
    ['a notch', band(60, 0, 4.3, EqMode.Notch), [60, 0, 0, 0, 43, 9]],
    ['a fractional frequency and half tenths', band(100.5, 0.25, 0.05, EqMode.Tilt), [101, 0, 3, 0, 1, 11]],
    ['a negative half tenth of gain rounded away from zero', band(1000, -0.25, 1), [232, 3, 0xfd, 0xff, 10, 0]],
    ['-1.25 dB as -13 tenths', band(1000, -1.25, 1), [232, 3, 0xf3, 0xff, 10, 0]],
    ['Q 25.5, the largest one byte holds', band(1000, 0, 25.5), [232, 3, 0, 0, 255, 0]],
    ['Q 30 held at 25.5 instead of wrapping to 4.4', band(1000, 0, 30), [232, 3, 0, 0, 255, 0]],
    ['a negative Q held at 0', band(1000, 0, -2), [232, 3, 0, 0, 0, 0]],
    ['a NaN Q written as 0', band(1000, 0, Number.NaN), [232, 3, 0, 0, 0, 0]],
    ['70 kHz held at 65535 instead of wrapping', band(70000, 0, 1), [255, 255, 0, 0, 10, 0]],
    ['a negative frequency held at 0', band(-20, 0, 1), [0, 0, 0, 0, 10, 0]],
    ['a gain beyond the 16-bit range held at its end', band(1000, -4000, 1), [232, 3, 0, 128, 10, 0]],
  ])('EQ band record of %s', (_name, input, bytes) => {
    expect([...encodeEqBand(input)]).toEqual(bytes);
  });

  it('writes a disabled band as six zero bytes', () => {
    expect([...encodeEqBand(band(1000, -3.5, 2.5), true)]).toEqual([0, 0, 0, 0, 0, 0]);
  });

  it.each([
    ['the reference filter', filter(80, 24, 0.707), [80, 0, 24, 6, 7, 0]],
    ['a bypassed Butterworth', filter(20000, 12, 0.7, true, CrossoverType.Butterworth), [32, 78, 12, 3, 7, 1]],
    ['Q 40 held at 25.5', filter(80, 12, 40), [80, 0, 12, 6, 255, 0]],
    ['100 kHz held at 65535', filter(100000, 12, 0.7), [255, 255, 12, 6, 7, 0]],
    ['a slope beyond one byte held at 255', filter(80, 300, 0.7), [80, 0, 255, 6, 7, 0]],
  ])('crossover record of %s', (_name, input, bytes) => {
    expect([...encodeCrossover(input)]).toEqual(bytes);
  });
});
