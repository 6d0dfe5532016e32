import { describe, expect, it } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { eqMatchesTarget, outputMatchesTarget, readbackMismatchText } from './deviceMatch';

const band = (freq: number, gain: number, q = 1, mode = 'Parametric') => ({ freq, gain, q, mode });

describe('device matching', () => {
  it('pairs read-back bands in another slot order, but not one 1.2 Hz off the rounded target', () => {
    const target = [band(100.4, -3), band(1000, 2), band(5000, -1.5, 2)];
    const state = { eqsBypass: false, eqBands: [band(5000, -1.5, 2), band(0, 0), band(100, -3), band(1000, 2.1)] };
    expect(eqMatchesTarget(state, target)).toBe(true);
    expect(eqMatchesTarget({ ...state, eqBands: [band(5000, -1.5, 2), band(101.2, -3), band(1000, 2)] }, target)).toBe(
      false,
    );
    expect(eqMatchesTarget({ ...state, eqsBypass: true }, target)).toBe(false);
  });

  it('matches a target gain of -3.26 dB with an output level of -3.5 dB, and never a delay the device cannot hold', () => {
    const output = { eqsBypass: false, eqBands: [], outputLevel: -3.5, delay: 1300, delayBypass: false, phase: 0 };
    expect(outputMatchesTarget({ channelIndex: 0, eqBands: [], gainDb: -3.26 }, output)).toBe(true);
    expect(outputMatchesTarget({ channelIndex: 0, eqBands: [], delayMs: 1300 / 96 }, output)).toBe(true);
    // 13.6 ms would be clamped to the 1300 samples the output holds: it is not the requested timing.
    expect(outputMatchesTarget({ channelIndex: 0, eqBands: [], delayMs: 13.6 }, output)).toBe(false);
    expect(outputMatchesTarget({ channelIndex: 0, eqBands: [], inverted: true }, output)).toBe(false);
  });

  it('describes a read-back that differs, in both languages', () => {
    const snapshot = {
      presetSlot: 0,
      channelIndex: 0,
      eqsBypass: false,
      activeMask: 1,
      slots: [{ slotIndex: 0, active: true, freq: 99.6, gain: -2.96, q: 1.004, mode: 'Parametric', wireType: 0 }],
    };
    expect(readbackMismatchText(snapshot, [band(1000, 2)], createUiTranslator('en'))).toBe(
      'Actual [100 Hz/-3.0 dB/Q1.00] · target [1000 Hz/2.0 dB/Q1.00]',
    );
    expect(readbackMismatchText(snapshot, [band(1000, 2)], createUiTranslator('de'))).toContain(
      '[100 Hz/-3,0 dB/Q1,00]',
    );
    expect(readbackMismatchText(null, [], createUiTranslator('de'))).toBe('keine Rücklesung');
  });
});
