import { describe, expect, it } from 'vitest';
import { detectGroups } from '../adapters/cascades';
import { DravoFilterType as T } from '../controller/registerMap';
import {
  inputTabs,
  buildCrossoverCascade,
  defaultCopyTarget,
  delaysFromDistances,
  distancesFromDelays,
  formatIrCode,
  isEmptyIrCode,
  LINK_ECHO_TEXT,
  presenceRows,
  slopeAfterSwitch,
  templateSlots,
  cmToSamples,
  delayRowStep,
  nextEnabledOutput,
} from './logic';

describe('EQ templates', () => {
  it('writes only the slots inside a 38-slot chain for template 2', () => {
    const slots = templateSlots('2', 38);
    expect(slots).toHaveLength(38);
    const types = slots.map((s) => Number(s.band.filterType));
    expect(types.filter((t) => t === T.Equalizer)).toHaveLength(31);
    expect(types.filter((t) => t === T.HighPassVariableQ)).toHaveLength(2);
    expect(types.filter((t) => t === T.AllPass)).toHaveLength(5);
    expect(templateSlots('1', 60)).toHaveLength(50);
    expect(templateSlots('loudness', 60).map((s) => [s.band.filterType, s.band.freq, s.band.gainDb])).toEqual([
      ['14', 60, 2],
      ['15', 8000, 4],
    ]);
  });
});

describe('crossover cascade builder', () => {
  it('builds a Butterworth 24 high-pass that the chain reads back as one HP 24 band', () => {
    const bands = buildCrossoverCascade('butterworth', 24, 80, true);
    expect(bands.map((b) => [b.filterType, b.q, b.slope])).toEqual([
      ['13', 0.54, 2],
      ['13', 1.31, 2],
    ]);
    const biquads = bands.map((b) => ({ type: Number(b.filterType), freq: b.freq, gainDb: 0, q: b.q, slope: 0 }));
    expect(detectGroups(biquads)[0]).toMatchObject({ label: 'HP 24 dB/oct', slotCount: 2 });
  });

  it.each([
    ['nope', 24, 80, 'buildCrossoverCascade: unknown alignment "nope"'],
    ['bessel', 24, 80, 'buildCrossoverCascade: bessel has no 24 dB/oct entry (available: 12)'],
    ['butterworth', 24, 0, 'buildCrossoverCascade: invalid freq 0'],
  ])('refuses %s %d at %d Hz', (alignment, slope, freq, message) => {
    expect(() => buildCrossoverCascade(alignment, slope, freq, false)).toThrow(message);
  });

  it('keeps or resets the slope when the alignment changes', () => {
    expect(slopeAfterSwitch('bessel', 24)).toBe(12);
    expect(slopeAfterSwitch('butterworth', 48)).toBe(48);
  });
});

describe('delay and distance', () => {
  it('derives distances from delays and delays from distances', () => {
    expect(distancesFromDelays([0, 96, 192])).toEqual([69, 34, 0]);
    expect(delaysFromDistances([100, 34, 0], 5840)).toEqual([0, cmToSamples(66), cmToSamples(100)]);
  });
});

describe('tools', () => {
  it('formats IR codes and tells empty ones', () => {
    expect(formatIrCode([4660, 65535, 65535])).toBe('0x1234 0xFFFF 0xFFFF');
    expect(isEmptyIrCode([4660, 65535, 65535])).toBe(false);
    expect(isEmptyIrCode([65535, 65535, 65535])).toBe(true);
    expect(formatIrCode([])).toBe('—');
  });

  it('checks the hardware presence bit by bit', () => {
    expect(
      presenceRows({ comExpected: 7, comFound: 5, dspExpected: 3, dspFound: 3, otherExpected: 1, otherFound: 1 }),
    ).toEqual([
      { key: 'comms', text: '0x7 / 0x5', ok: false },
      { key: 'dsp', text: '0x3 / 0x3', ok: true },
      { key: 'other', text: '0x1 / 0x1', ok: true },
    ]);
  });

  it('has a 32-character echo text and picks the copy target', () => {
    expect(LINK_ECHO_TEXT).toHaveLength(32);
    expect([defaultCopyTarget(0), defaultCopyTarget(2)]).toEqual([1, 0]);
  });
});

describe('input tabs', () => {
  const analog = (enabled: boolean) => ({ enabled, subtype: 'analog' });
  const digital = (enabled: boolean) => ({ enabled, subtype: 'digital' });
  it.each([
    ['every input on, with a per-input delay', [analog(true), digital(true)], true, ['parameter', 'level', 'delay']],
    ['no per-input delay', [analog(true)], false, ['parameter', 'level']],
    ['only a digital input on', [analog(false), digital(true)], true, ['parameter', 'level']],
    ['every input off', [analog(false), digital(false)], true, []],
    ['no inputs', [], true, []],
  ] as const)('%s', (_what, inputs, delay, tabs) => {
    expect(inputTabs(inputs, delay)).toEqual(tabs);
  });
});

describe('delay rows and output stepping by keyboard', () => {
  it.each([
    ['delay', 0, 'ArrowRight', false, 1300, 1], // +0.01 ms is one sample at 96 kHz
    ['delay', 96, 'ArrowRight', true, 1300, 144], // 1 ms + 0.5 ms
    ['delay', 96, 'ArrowLeft', true, 1300, 48],
    ['delay', 10, 'ArrowLeft', true, 1300, 0],
    ['delay', 1299, 'ArrowRight', true, 1300, 1300],
    ['distance', 34, 'ArrowRight', false, 464, 35],
    ['distance', 34, 'ArrowLeft', true, 464, 24],
    ['distance', 460, 'ArrowRight', true, 464, 464],
    ['delay', 5, 'ArrowUp', false, 1300, null],
  ] as const)('%s %d with %s (Shift %s, max %d) gives %s', (mode, value, key, shift, max, expected) => {
    expect(delayRowStep(mode, value, key, shift, max)).toBe(expected);
  });

  it('steps through the enabled outputs only, cyclically', () => {
    const outputs = [0, 1, 2, 3, 4].map((index) => ({ index, enabled: index !== 1 && index !== 4 }));
    expect(nextEnabledOutput(outputs, 0, 1)).toBe(2);
    expect(nextEnabledOutput(outputs, 3, 1)).toBe(0);
    expect(nextEnabledOutput(outputs, 0, -1)).toBe(3);
    expect(nextEnabledOutput(outputs, 1, 1)).toBe(2); // from a disabled one
    expect(nextEnabledOutput(outputs, 4, -1)).toBe(3);
    expect(nextEnabledOutput([{ index: 0, enabled: false }], 0, 1)).toBe(0);
  });
});
