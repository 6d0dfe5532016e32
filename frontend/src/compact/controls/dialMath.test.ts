import { describe, expect, it } from 'vitest';
import {
  AbsoluteTracker,
  RotaryTracker,
  chooseGesture,
  fractionOf,
  normaliseStep,
  polar,
  snapValue,
  stepDecimals,
  verticalValue,
} from './dialMath';

/** The pointer offset from the centre at an angle (clockwise from up) and radius. */
const at = (angle: number, r = 38) => {
  const p = polar(r, angle);
  return [p.x, p.y] as const;
};

describe('dial snapping', () => {
  it.each([
    // value, min, max, step, expected
    [3.14159, 0, 10, 0.01, 3.14],
    [0.07, 0, 1, 0.05, 0.05],
    [7.6, 0, 10, undefined, 8],
    [-3, 0, 10, 0.5, 0],
    [12.3, 0, 10, 0.5, 10],
    [-12.34, -80, 0, 0.1, -12.3],
  ])('snap(%f in %f..%f step %s) = %f', (value, min, max, step, expected) => {
    expect(snapValue(value, min, max, step)).toBe(expected);
  });

  it('fixes stepped values to min(6, max(0, ceil(-log10 step) + 1)) decimals', () => {
    expect([1, 0.5, 0.1, 0.01, 1e-9, 10].map(stepDecimals)).toEqual([1, 2, 2, 3, 6, 0]);
  });

  it('keeps an empty range still', () => {
    expect(fractionOf(5, 5, 5)).toBe(0);
    expect(verticalValue(5, 100, { min: 5, max: 5 })).toBe(5);
    expect(new RotaryTracker(5, { min: 5, max: 5 }).move(...at(90), 1)).toBe(5);
  });
});

describe('absolute dial', () => {
  it('maps the sweep onto the range and pins outside it', () => {
    const dial = new AbsoluteTracker({ min: 0, max: 270 });
    expect(dial.move(...at(-135))).toBe(0);
    expect(dial.move(...at(0))).toBe(135);
    expect(dial.move(...at(120))).toBe(255);
    // Past the top end (into the gap at the bottom): pinned to max, also on the min side of the gap.
    expect(dial.move(...at(170))).toBe(270);
    expect(dial.move(...at(-170))).toBe(270);
    // Back into the sweep on the far side keeps the pin; on its own side it follows again at once.
    expect(dial.move(...at(-130))).toBe(270);
    expect(dial.move(...at(130))).toBe(265);
  });

  it('pins a first press in the gap to the side of its angle', () => {
    expect(new AbsoluteTracker({ min: 0, max: 10 }).move(...at(-160))).toBe(0);
    expect(new AbsoluteTracker({ min: 0, max: 10 }).move(...at(160))).toBe(10);
  });
});

describe('relative dial gestures', () => {
  it.each([
    // dx, dy, press angle, press share of radius, gesture
    [10, 5, 90, 1, 'rotary'],
    [5, -10, null, 0.1, 'vertical'],
    [2, -10, 0, 0.3, 'vertical'],
    [0, -10, 0, 1, 'vertical'], // on the ring at the top, moving up is radial
    [0, -10, 90, 1, 'rotary'], // on the ring at the right, moving up is tangential
  ] as const)('drag (%i, %i) from %s° at %f → %s', (dx, dy, angle, share, gesture) => {
    expect(chooseGesture(dx, dy, angle, share)).toBe(gesture);
  });

  it('covers the whole range with 200 px of vertical travel, clamped', () => {
    const range = { min: -80, max: 0, step: 0.5 };
    expect(verticalValue(-40, 100, range)).toBe(0);
    expect(verticalValue(-40, 50, range)).toBe(-20);
    expect(verticalValue(-40, 500, range)).toBe(0);
    expect(verticalValue(-40, -500, range)).toBe(-80);
  });

  it('adds angle steps of at most 30°, stops at the end and turns back at once', () => {
    const dial = new RotaryTracker(0, { min: 0, max: 270 });
    expect(dial.move(...at(0), 1)).toBe(0);
    expect(dial.move(...at(90), 1)).toBe(30); // a 90° jump counts 30°
    for (let a = 120; a <= 720; a += 20) dial.move(...at(a), 1);
    expect(dial.move(...at(740), 1)).toBe(270);
    expect(dial.move(...at(730), 1)).toBe(260);
  });

  it('ignores pointer positions in the dead centre and restarts the angle there', () => {
    const dial = new RotaryTracker(100, { min: 0, max: 270 });
    dial.move(...at(0), 1);
    expect(dial.move(...at(180, 2), 0.05)).toBe(100);
    expect(dial.move(...at(20), 1)).toBe(100);
    expect(dial.move(...at(30), 1)).toBe(110);
  });

  it('normalises angle steps to (−180°, 180°]', () => {
    expect([190, -190, 180, -180, 540].map(normaliseStep)).toEqual([-170, 170, 180, 180, 180]);
  });
});
