import { describe, expect, it } from 'vitest';
import {
  FrameHistory,
  acceptLiveSpectrum,
  historyOpacity,
  levelRange,
  phaseOverlay,
  progressClock,
} from './liveSpectrum';

/** Values whose 96th percentile is `p` (all equal). */
const flat = (p: number) => Array.from({ length: 50 }, () => p);

describe('live spectrum payload', () => {
  it.each([
    ['matching lists', { freqs: [1, 2], meanDb: [0, 1], liveDb: [2, 3] }, true],
    ['live frame missing: the mean stands in', { freqs: [1, 2], meanDb: [0, 1] }, true],
    ['live frame of another length', { freqs: [1, 2], meanDb: [0, 1], liveDb: [2] }, false],
    ['a non-finite level', { freqs: [1, 2], meanDb: [0, Number.NaN] }, false],
    ['no payload', null, false],
  ])('%s', (_case, payload, ok) => {
    expect(acceptLiveSpectrum(payload) !== null).toBe(ok);
  });

  it('keeps spread and phase only when they fit', () => {
    const s = acceptLiveSpectrum({ freqs: [1, 2], meanDb: [0, 1], stddevDb: [1], phaseRad: [0, 1] })!;
    expect(s.stddevDb).toBeUndefined();
    expect(s.phaseRad).toEqual([0, 1]);
    expect(s.liveDb).toEqual([0, 1]);
  });
});

describe('level range', () => {
  it('follows the 96th percentile with hysteresis; −0 counts as 0', () => {
    const first = levelRange(flat(-23), null);
    expect(first).toEqual({ min: -60, max: -20, ticks: [-60, -50, -40, -30, -20] });
    expect(levelRange(flat(-23), null, { compact: true })).toMatchObject({ min: -50, max: -20 });
    expect(levelRange(flat(-25), null, { previous: first })).toBe(first);
    const moved = levelRange(flat(-12), null, { previous: first });
    expect(moved).toEqual({ min: -40, max: 0, ticks: [-40, -30, -20, -10, 0] });
    expect(Object.is(moved.max, -0)).toBe(false);
  });

  it('looks only at 20 Hz … 20 kHz and keeps the previous range (else the default) without values', () => {
    expect(levelRange([-5, -50], [10, 1000])).toMatchObject({ max: -40 });
    expect(levelRange([], null)).toEqual({ min: -60, max: 0, ticks: [-60, -40, -20, 0] });
    const previous = { min: -10, max: 30, ticks: [] };
    expect(levelRange([Number.NaN], null, { previous })).toBe(previous);
  });
});

describe('frame history, clock and phase overlay', () => {
  it('holds at most eight differing frames and starts empty at each new capture', () => {
    const h = new FrameHistory();
    for (let i = 0; i < 12; i++) h.push([i], true, 'a');
    expect(h.push([11], true, 'a')).toHaveLength(8);
    expect(h.push([11], true, 'a')[0]).toEqual([4]);
    h.push(null, false, 'a');
    expect(h.push([1], true, 'a')).toEqual([[1]]);
    expect(h.push([2], true, 'b')).toEqual([[2]]);
    expect([historyOpacity(0, 1), historyOpacity(0, 8), historyOpacity(7, 8)]).toEqual([0.22, 0.08, 0.26]);
  });

  it('clocks elapsed time from a fraction or a time, capped by the duration', () => {
    expect(progressClock(25, null, 0.5)).toEqual({ elapsedS: 12.5, durationS: 25, seconds: 12, fraction: 0.5 });
    expect(progressClock(10, 14)).toMatchObject({ elapsedS: 10, fraction: 1 });
    expect(progressClock(-3, 2)).toEqual({ elapsedS: 0, durationS: 0, seconds: 0, fraction: 0 });
  });

  it('maps π to the top and −π to the bottom and does not draw the step between them', () => {
    const o = phaseOverlay([0, Math.PI, -Math.PI, -Math.PI / 2], { min: -60, max: 0 });
    expect(o.values).toEqual([-30, 0, -60, -45]);
    expect(o.breakBefore).toEqual([false, true, true, false]);
  });
});
