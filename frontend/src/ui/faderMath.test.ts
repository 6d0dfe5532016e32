import { describe, expect, it } from 'vitest';
import {
  horizontalKeyValue,
  horizontalValueAt,
  positionOf,
  valueAtPosition,
  verticalKeyValue,
  verticalValueAt,
} from './faderMath';

const gain = { min: -24, max: 12, step: 0.1 };
const freq = { min: 20, max: 20000, step: 1, scale: 'log' as const };

describe('vertical fader', () => {
  it.each([
    [0, 12],
    [100, -24],
    [50, -6],
    [-20, 12],
    [140, -24],
    [25, 3],
  ])('a pointer at y=%s of a 100-unit track gives %s', (y, v) => expect(verticalValueAt(y, 0, 100, gain)).toBe(v));

  it.each([
    ['ArrowUp', false, 0.1],
    ['ArrowUp', true, 1],
    ['ArrowDown', false, -0.1],
    ['PageUp', false, 1],
    ['PageDown', false, -1],
    ['Home', false, -24],
    ['End', false, 12],
    ['x', false, null],
  ])('%s (shift %s) from 0 gives %s', (key, shift, v) => expect(verticalKeyValue(key, shift, 0, gain)).toBe(v));

  it('stops at the maximum', () => expect(verticalKeyValue('ArrowUp', true, 11.5, gain)).toBe(12));
});

describe('horizontal fader', () => {
  it('places values on a logarithmic scale and back', () => {
    expect(positionOf(20, freq)).toBe(0);
    expect(positionOf(20000, freq)).toBe(1);
    expect(positionOf(632.455532, freq)).toBeCloseTo(0.5, 6);
    expect(valueAtPosition(0.5, freq)).toBe(632);
    expect(horizontalValueAt(150, 100, 100, freq)).toBe(632);
  });

  it('falls back to linear when the range is not positive', () => {
    expect(positionOf(0, { min: -10, max: 10, step: 1, scale: 'log' })).toBe(0.5);
  });

  it.each([
    ['ArrowRight', false, 1000, { keyStep: 10 }, 1010],
    ['ArrowRight', true, 1003, { keyStep: 10 }, 1100],
    ['ArrowLeft', false, 1003, { keyStep: 10 }, 990],
    ['ArrowLeft', false, 25, { keyStep: 10 }, 20],
    ['Home', false, 500, {}, 20],
    ['End', false, 500, {}, 20000],
  ])('%s (shift %s) from %s with %o gives %s', (key, shift, value, extra, expected) => {
    expect(horizontalKeyValue(key, shift, value, { ...freq, ...extra })).toBe(expected);
  });

  it('moves the position by 0.01 (0.05 with Shift) on a log scale without key step', () => {
    const right = horizontalKeyValue('ArrowRight', false, 1000, freq)!;
    expect(positionOf(right, freq) - positionOf(1000, freq)).toBeCloseTo(0.01, 3);
    const far = horizontalKeyValue('ArrowRight', true, 1000, freq)!;
    expect(positionOf(far, freq) - positionOf(1000, freq)).toBeCloseTo(0.05, 3);
  });

  it('moves a linear fader by the step, ten with Shift', () => {
    const lin = { min: 0, max: 1300, step: 1 };
    expect(horizontalKeyValue('ArrowRight', false, 5, lin)).toBe(6);
    expect(horizontalKeyValue('ArrowLeft', true, 5, lin)).toBe(0);
  });
});
