import { describe, expect, it } from 'vitest';
import {
  formatAge,
  formatCm,
  formatFreqShort,
  formatGain,
  formatMs,
  formatScaleLabel,
  msToSamples,
  parseBoxValue,
  roundToStep,
} from './values';

describe('value texts', () => {
  it.each([
    [999.6, '1000'],
    [440.4, '440'],
    [1000, '1k'],
    [1500, '1.5k'],
    [2000, '2k'],
    [12500, '12.5k'],
    [1234, '1.2k'],
    [19999, '20k'],
  ])('frequency %s reads %s', (f, text) => expect(formatFreqShort(f)).toBe(text));

  it.each([
    [3, '+3.0'],
    [0, '0.0'],
    [-0.04, '0.0'],
    [-2.25, '-2.3'],
    [11.95, '+12.0'],
  ])('gain %s reads %s', (g, text) => expect(formatGain(g)).toBe(text));

  it.each([
    [12, '+12'],
    [-6, '-6'],
    [-24, '-24'],
    [0, '0'],
    [-5.95, '-6'],
    [1.25, '+1.3'],
  ])('scale label %s reads %s', (v, text) => expect(formatScaleLabel(v)).toBe(text));

  it.each([
    [0, '0s'],
    [59_400, '59s'],
    [60_000, '1m'],
    [59 * 60_000, '59m'],
    [3_600_000, '1h'],
    [5.4 * 3_600_000, '5h'],
  ])('an entry %s ms old reads %s', (ms, text) => expect(formatAge(ms)).toBe(text));

  it('shows a 1.5 ms delay at 96 kHz as 1.50 ms and 51.5 cm', () => {
    const samples = msToSamples(1.5, 96000);
    expect(samples).toBe(144);
    expect(formatMs(samples, 96000)).toBe('1.50');
    expect(formatCm(samples, 96000)).toBe('51.5');
  });

  it('rounds to a step without binary noise', () => {
    expect(roundToStep(11.95 + 0.1, 0.1)).toBe(12);
    expect(roundToStep(0.1 * 3, 0.1)).toBe(0.3);
    expect(roundToStep(0.30000000000000004, 0.1)).toBe(0.3);
    expect(roundToStep(17, 6)).toBe(18);
  });
});

describe('value box input', () => {
  it.each([
    ['1,5', 0.1, 15, 0.1, 1.5],
    [' 2.26 ', 0.1, 15, 0.1, 2.3],
    ['99', 0.1, 15, 0.1, 15],
    ['-3', 0.1, 15, 0.1, 0.1],
    ['1000.4', 10, 20000, 1, 1000],
    ['abc', 10, 20000, 1, null],
    ['', 10, 20000, 1, null],
    ['1.2.3', 10, 20000, 1, null],
  ])('%j in %s…%s step %s gives %s', (text, min, max, step, expected) => {
    expect(parseBoxValue(text, min, max, step)).toBe(expected);
  });
});
