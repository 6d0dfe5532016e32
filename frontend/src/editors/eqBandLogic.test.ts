import { describe, expect, it } from 'vitest';
import {
  changedParam,
  cycleIndex,
  defaultBandAt,
  historyChangeText,
  horizontalScrollToShow,
  normalizeBand,
  nudgeGain,
  offBandValue,
  resetPlan,
  sortPlan,
  typeBadge,
  type BandValue,
} from './eqBandLogic';

const types = [
  { id: 'Notch', label: 'Notch', hasGain: false, hasQ: true },
  { id: 'Parametric', label: 'Parametric', hasGain: true, hasQ: true },
];
const FREQS = [31, 63, 125, 250, 500, 1000, 2000];
const flat = (freq: number): BandValue => ({ gain: 0, freq, q: 4.3, mode: 'Parametric' });

describe('band values', () => {
  it('reads missing values as gain 0, freq 1000, q 1, mode ""', () => {
    expect(normalizeBand(undefined)).toEqual({ gain: 0, freq: 1000, q: 1, mode: '' });
    expect(normalizeBand({ gain: 2 })).toEqual({ gain: 2, freq: 1000, q: 1, mode: '' });
  });

  it('takes the page default, else the first type at the default frequency with Q 4.3', () => {
    expect(defaultBandAt(2, { defaultBands: [null, null, { gain: 1, freq: 90, q: 2, mode: 'X' }] })).toEqual({
      gain: 1,
      freq: 90,
      q: 2,
      mode: 'X',
    });
    expect(defaultBandAt(1, { defaultFrequencies: FREQS, filterTypes: types })).toEqual({
      gain: 0,
      freq: 63,
      q: 4.3,
      mode: 'Notch',
    });
    expect(defaultBandAt(9, { bands: [], filterTypes: [] })).toEqual({ gain: 0, freq: 1000, q: 4.3, mode: '' });
    expect(defaultBandAt(0, { bands: [{ freq: 77 }] })).toMatchObject({ freq: 77 });
  });

  it('names the first changed parameter of gain, freq, q, mode', () => {
    expect(changedParam({ q: 2, freq: 100 })).toBe('freq');
    expect(changedParam({ mode: 'Notch' })).toBe('mode');
  });

  it('switches a band off as the first type with gain, flat', () => {
    expect(offBandValue({ gain: 5, freq: 200, q: 2, mode: 'Notch' }, types)).toEqual({
      gain: 0,
      freq: 200,
      q: 2,
      mode: 'Parametric',
    });
    expect(offBandValue({ gain: 5, freq: 200, q: 2, mode: 'Own' }, [])).toEqual({
      gain: 0,
      freq: 200,
      q: 2,
      mode: 'Own',
    });
  });
});

describe('sort and reset', () => {
  it('puts 100 Hz first, 1000 Hz second and defaults after them', () => {
    const bands = [
      flat(31),
      { gain: 3, freq: 1000, q: 2, mode: 'Parametric' },
      flat(125),
      { gain: -2, freq: 100, q: 1, mode: 'Parametric' },
      flat(500),
      flat(1000),
      flat(2000),
    ];
    const plan = sortPlan(bands, (i) => flat(FREQS[i]));
    expect(plan[0]).toEqual({ gain: -2, freq: 100, q: 1, mode: 'Parametric' });
    expect(plan[1]).toEqual({ gain: 3, freq: 1000, q: 2, mode: 'Parametric' });
    expect(plan.slice(2)).toEqual(FREQS.slice(2).map(flat));
  });

  it('resets every band to its default', () => {
    expect(resetPlan(3, (i) => flat(FREQS[i]))).toEqual([flat(31), flat(63), flat(125)]);
  });
});

describe('keys', () => {
  it.each([
    [11.95, 0.1, 12],
    [11.95, 1, 12],
    [-23.95, -0.1, -24],
    [0.1, -0.1, 0],
    [1.04, 0.1, 1.1],
  ])('gain %s moved by %s gives %s', (g, d, out) => expect(nudgeGain(g, d, -24, 12)).toBe(out));

  it('wraps band selection at both ends', () => {
    expect(cycleIndex(6, 1, 7)).toBe(0);
    expect(cycleIndex(0, -1, 7)).toBe(6);
  });
});

describe('texts', () => {
  it.each([
    ['Parametric', 'PEQ'],
    ['Low Shelf', 'LS'],
    ['High Shelf', 'HS'],
    ['Notch', 'NT'],
    ['Band Pass', 'BP'],
    ['Tilt', 'TLT'],
    ['All Pass', 'AP'],
    ['Linkwitz transform', 'LIN'],
    ['Peak', 'PEQ'],
    ['Peaking', 'PEQ'],
  ])('%s has the badge %s', (label, badge) => expect(typeBadge(label)).toBe(badge));

  it('describes band history entries', () => {
    const after = { gain: 2.5, freq: 1500, q: 2.25, mode: 'Notch' };
    const labels = { gain: 'Gain', freq: 'Freq', q: 'Q', type: 'Type' };
    expect(historyChangeText('gain', after, labels, 'en')).toBe('Gain → +2.5 dB');
    expect(historyChangeText('freq', after, labels, 'en')).toBe('Freq → 1.5k Hz');
    expect(historyChangeText('q', after, labels, 'en')).toBe('Q → Q 2.3');
    expect(historyChangeText('mode', after, labels, 'en')).toBe('Type → Notch');
    expect(historyChangeText('gain', after, labels, 'de')).toBe('Gain → +2,5 dB');
    expect(historyChangeText('freq', after, labels, 'de')).toBe('Freq → 1,5k Hz');
    expect(historyChangeText('q', after, labels, 'de')).toBe('Q → Q 2,3');
  });
});

describe('band row scrolling', () => {
  const row = { left: 100, right: 500 };
  it.each([
    ['inside', { left: 200, right: 240 }, 0],
    ['cut off on the left', { left: 80, right: 120 }, -20],
    ['cut off on the right', { left: 480, right: 520 }, 20],
    ['wider than the row, on the right', { left: 450, right: 1000 }, 350],
  ])('an item %s moves the row by %s', (_, item, by) => expect(horizontalScrollToShow(row, item)).toBe(by));
});
