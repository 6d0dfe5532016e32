import { describe, expect, it } from 'vitest';
import {
  DEFAULT_WORDS,
  decayFromWord,
  decayToWord,
  decodeSourceDetect,
  holdFromWord,
  holdOfSwitchDelay,
  holdToWord,
  isUnsupportedError,
  sensitivityLevel,
  sensitivityPctOf,
  switchDelayPctOf,
  thresholdFromWord,
  thresholdOfSensitivity,
  thresholdToWord,
} from './codec';

describe('Source Detect words', () => {
  it.each([
    ['threshold 00000000 reads −90 dBFS', () => thresholdFromWord([0, 0, 0, 0]), -90],
    ['a negative threshold word reads −90 dBFS', () => thresholdFromWord([0xff, 0xff, 0xff, 0xff]), -90],
    ['hold FFFFFFFF (−1 sample) reads 0 ms', () => holdFromWord([0xff, 0xff, 0xff, 0xff]), 0],
    ['default hold reads 2000 ms', () => holdFromWord(DEFAULT_WORDS.hold), 2000],
    ['default decay reads 200', () => decayFromWord(DEFAULT_WORDS.decay), 200],
    ['a threshold above full scale is clamped to 0 dBFS', () => thresholdFromWord([0x02, 0, 0, 0]), 0],
  ])('%s', (_, read, expected) => {
    expect(read()).toBe(expected);
  });

  it.each([
    ['−90 dBFS', () => thresholdToWord(-90), [0x00, 0x00, 0x02, 0x13]],
    ['−120 dBFS clamps to −90', () => thresholdToWord(-120), [0x00, 0x00, 0x02, 0x13]],
    ['0 dBFS', () => thresholdToWord(0), [0x01, 0x00, 0x00, 0x00]],
    ['hold 60001 ms clamps to 60000 ms', () => holdToWord(60001), [0x00, 0x57, 0xe4, 0x00]],
    ['hold −5 ms clamps to 0', () => holdToWord(-5), [0, 0, 0, 0]],
    ['decay 0 clamps to 1', () => decayToWord(0), [0x00, 0x00, 0x00, 0x02]],
    ['decay NaN falls back to 1', () => decayToWord(Number.NaN), [0x00, 0x00, 0x00, 0x02]],
    ['decay 200', () => decayToWord(200), [0x00, 0x00, 0x01, 0x6c]],
  ])('writes %s', (_, write, expected) => {
    expect(write()).toEqual(expected);
  });

  it('reads the factory default as about −50 dBFS, 2000 ms and 200', () => {
    const v = decodeSourceDetect(DEFAULT_WORDS);
    expect(v.thresholdDbfs).toBeCloseTo(-50.006, 3);
    expect(v).toMatchObject({ holdMs: 2000, decayValue: 200 });
    expect(thresholdToWord(v.thresholdDbfs)).toEqual(DEFAULT_WORDS.threshold);
  });
});

describe('the user dialog mapping', () => {
  it.each([
    [0, -25],
    [50, -52.5],
    [100, -80],
  ])('sensitivity %s %% is %s dBFS and back', (pct, db) => {
    expect(thresholdOfSensitivity(pct)).toBeCloseTo(db, 9);
    expect(sensitivityPctOf(db)).toBe(pct);
  });

  it('clamps thresholds outside −80 … −25 to the slider ends', () => {
    expect(sensitivityPctOf(-90)).toBe(100);
    expect(sensitivityPctOf(-10)).toBe(0);
  });

  it.each([
    [0, 200],
    [100, 8000],
    [50, 4100],
  ])('switch delay %s %% is %s ms', (pct, ms) => {
    expect(holdOfSwitchDelay(pct)).toBe(ms);
    expect(switchDelayPctOf(ms)).toBe(pct);
  });

  it.each([
    [-70, 'veryHigh'],
    [-65, 'veryHigh'],
    [-55, 'high'],
    [-50, 'normal'],
    [-40, 'low'],
    [-30, 'veryLow'],
  ])('labels %s dBFS as %s', (db, level) => {
    expect(sensitivityLevel(db)).toBe(level);
  });

  it.each([
    ['Get SourceDetect failed: status 0xAE', true],
    ['Command TIMEOUT', true],
    ['device busy', false],
  ])('"%s" means unsupported firmware: %s', (text, yes) => {
    expect(isUnsupportedError(text)).toBe(yes);
  });
});
