import { describe, expect, it } from 'vitest';
import {
  chooseReference,
  correlateInputPair,
  impulseSnr,
  inputDelaysFromArrivals,
  referencePriority,
  wizardErrorText,
} from './inputDelay';
import { checkSlot, SlotCheckError } from '@/devices/zuno/qz/inputTools/slotCheck';

const RATE = 48000;

/** A band-limited impulse (windowed sinc) at a fractional position. */
function impulse(length: number, at: number, gain = 1): Float64Array {
  const out = new Float64Array(length);
  for (let i = 0; i < length; i++) {
    const x = i - at;
    const sinc = x === 0 ? 1 : Math.sin(Math.PI * x * 0.9) / (Math.PI * x * 0.9);
    const w = Math.abs(x) < 64 ? 0.5 + 0.5 * Math.cos((Math.PI * x) / 64) : 0;
    out[i] = gain * sinc * w;
  }
  return out;
}

describe('input time alignment', () => {
  it.each([
    [0, 1],
    [24, 1],
    [-37.3, 1],
    [10.5, -1],
  ])('finds a lag of %f samples (polarity %i) within a quarter sample', (lag, polarity) => {
    const ref = impulse(4096, 1000);
    const ch = impulse(4096, 1000 + lag, polarity);
    const c = correlateInputPair(ref, ch, RATE);
    expect(Math.abs(c.samples - lag)).toBeLessThan(0.25);
    expect(c.polarity).toBe(polarity);
  });

  it('does not refine a peak at the edge of the ±30 ms window, and refuses signals without shared energy', () => {
    const ref = impulse(8192, 1000);
    const ch = impulse(8192, 1000 + 1440.3);
    const c = correlateInputPair(ref, ch, RATE);
    expect(Math.abs(c.samples)).toBe(1440);
    expect(c.marginRatio).toBe(1);
    expect(() => correlateInputPair(ref, new Float64Array(8192), RATE)).toThrow(
      'The two routed input signals contain no correlatable sweep energy.',
    );
    expect(() => correlateInputPair([], ref, RATE)).toThrow('usable two-channel impulse responses');
  });

  it('chooses the reference by label and the lower input on a tie', () => {
    expect(chooseReference([0, 1, 2], ['FullRangeL', 'FullRangeR', 'SubL'])).toBe(0);
    expect(chooseReference([0, 1], ['ComponentL', 'ComponentR'])).toBe(0);
    expect(chooseReference([0, 1, 2], ['TweeterL', 'WooferL', 'SubL'])).toBe(1);
    expect([referencePriority('Front L'), referencePriority('Sub Front'), referencePriority('HT links')]).toEqual([
      450, 150, 100,
    ]);
  });

  it('delays the earlier inputs to the latest one: 0.5 ms later at 96 kHz is 48 device samples', () => {
    // Input 1 arrives 0.5 ms (24 samples at 48 kHz) after the reference (input 0).
    const delays = inputDelaysFromArrivals(
      new Map([
        [0, 0],
        [1, 24],
      ]),
    );
    expect(delays.get(1)).toBe(0);
    expect(delays.get(0)).toBe(48);
    expect(() =>
      inputDelaysFromArrivals(
        new Map([
          [0, 0],
          [1, 700],
        ]),
      ),
    ).toThrow(
      'Input 1 arrives 14.58 ms before the latest input and would need 1400 delay samples; the QZ limit is 1300 samples (13.54 ms).',
    );
  });

  it('measures the strength of an impulse response', () => {
    const ir = impulse(2048, 300);
    expect(impulseSnr(ir).snrDb).toBeGreaterThan(18);
    expect(impulseSnr(new Float64Array(8)).snrDb).toBe(-Infinity);
  });
});

describe('wizardErrorText', () => {
  const engine = (selectedPreset: number) => ({ getState: () => ({ selectedPreset }) }) as never;

  it('gives the wizard its preset texts', async () => {
    const changed = await checkSlot(engine(1), { getActiveSlot: async () => 1 }, 0, 'during y').catch((e) => e);
    expect(changed).toBeInstanceOf(SlotCheckError);
    expect(wizardErrorText(changed)).toEqual({ key: 'app.wizard.inputDelay.error.preset', params: { slot: 1 } });
    const unavailable = await checkSlot(engine(0), {} as never, 0, 'during y').catch((e) => e);
    expect(wizardErrorText(unavailable)?.key).toBe('app.wizard.inputDelay.error.presetCheck');
  });
});
