import { describe, expect, it } from 'vitest';
import {
  choiceWithDefault,
  idList,
  numberWithDefault,
  optionalNumber,
  requiredBoolean,
  requiredChoice,
  requiredNumber,
} from './validators';

describe('number validators', () => {
  const cases: Array<[string, () => unknown, unknown]> = [
    ['a number', () => requiredNumber({ x: 3.5 }, 'x'), 3.5],
    ['missing', () => requiredNumber({}, 'x'), "'x' must be a number"],
    ['a text', () => requiredNumber({ x: '5' }, 'x'), "'x' must be a number"],
    ['NaN', () => requiredNumber({ x: Number.NaN }, 'x'), "'x' must be a number"],
    ['null', () => requiredNumber({ x: null }, 'x'), "'x' must be a number"],
    [
      'a fraction for an integer',
      () => requiredNumber({ ch: 1.5 }, 'ch', { integer: true }),
      "'ch' must be an integer",
    ],
    ['below min', () => requiredNumber({ ch: -1 }, 'ch', { integer: true, min: 0 }), "'ch' must be >= 0"],
    ['above max', () => requiredNumber({ gain: 12.5 }, 'gain', { min: -60, max: 12 }), "'gain' must be <= 12"],
    ['fractional bounds', () => requiredNumber({ q: 0.1 }, 'q', { min: 0.5 }), "'q' must be >= 0.5"],
    ['on the bounds', () => requiredNumber({ gain: -60 }, 'gain', { min: -60, max: 12 }), -60],
    ['optional absent', () => optionalNumber({}, 'x'), undefined],
    ['optional null', () => optionalNumber({ x: null }, 'x', { min: 3 }), undefined],
    ['optional checked', () => optionalNumber({ x: 2 }, 'x', { min: 3 }), "'x' must be >= 3"],
    ['default when absent', () => numberWithDefault({}, 'averages', 3, 1, 16), 3],
    ['default when null', () => numberWithDefault({ averages: null }, 'averages', 3, 1, 16), 3],
    ['default keeps a fraction', () => numberWithDefault({ averages: 2.5 }, 'averages', 3, 1, 16), 2.5],
    [
      'default refuses a text',
      () => numberWithDefault({ averages: '5' }, 'averages', 3, 1, 16),
      "'averages' must be a number",
    ],
    ['default bounds', () => numberWithDefault({ averages: 17 }, 'averages', 3, 1, 16), "'averages' must be <= 16"],
  ];
  it.each(cases)('%s', (_, run, expected) => {
    if (typeof expected === 'string' && expected.startsWith("'")) expect(run).toThrow(new Error(expected));
    else expect(run()).toBe(expected);
  });
});

describe('boolean and choice validators', () => {
  it('needs true or false', () => {
    expect(requiredBoolean({ muted: false }, 'muted')).toBe(false);
    for (const value of [undefined, null, 0, 'true']) {
      expect(() => requiredBoolean({ muted: value }, 'muted')).toThrow("'muted' must be a boolean");
    }
  });

  it('checks choices', () => {
    const modes = ['target', 'flat', 'loud'] as const;
    expect(requiredChoice({ mode: 'flat' }, 'mode', modes)).toBe('flat');
    expect(() => requiredChoice({ mode: 'FLAT' }, 'mode', modes)).toThrow("'mode' must be one of: target, flat, loud");
    expect(() => requiredChoice({}, 'mode', modes)).toThrow("'mode' must be one of: target, flat, loud");
    expect(choiceWithDefault({}, 'mode', modes, 'target')).toBe('target');
    expect(choiceWithDefault({ mode: null }, 'mode', modes, 'target')).toBe('target');
    expect(choiceWithDefault({ mode: 'loud' }, 'mode', modes, 'target')).toBe('loud');
    expect(() => choiceWithDefault({}, 'mode', modes)).toThrow("'mode' is required");
    expect(() => choiceWithDefault({ mode: 3 }, 'mode', modes, 'target')).toThrow(
      "'mode' must be one of: target, flat, loud",
    );
  });
});

describe('id lists', () => {
  it.each([
    ['1,2,3', [1, 2, 3]],
    [' 4 , 5 ,6 ', [4, 5, 6]],
    ['0,-1,2.5,x,,7', [0, 7]],
    ['', []],
    ['12', [12]],
  ])('%j', (text, ids) => {
    expect(idList({ ids: text }, 'ids')).toEqual(ids);
  });

  it('reads nothing from other values', () => {
    expect(idList({}, 'ids')).toEqual([]);
    expect(idList({ ids: [1, 2] }, 'ids')).toEqual([]);
    expect(idList({ ids: 3 }, 'ids')).toEqual([3]);
  });
});
