import { describe, expect, it, vi } from 'vitest';
import { DeviceModel } from '@/catalog';
import { outputDelaySnapshot, outputKey, parseOutputKey, unitKey, unitOutputKey } from './outputKeys';

describe('output keys', () => {
  const engine = (serialNumber: number, delays = [0, 10, 20]) => {
    const state = {
      model: DeviceModel.QZ_GRAND,
      serialNumber,
      connectionGeneration: 3,
      selectedPreset: 1,
      outputChannels: delays.map((delay) => ({ delay })),
    };
    return {
      getState: () => state,
      setOutputDelay: vi.fn((ch: number, samples: number) => void (state.outputChannels[ch].delay = samples)),
    };
  };

  it('keys units by serial number, by connection generation without a valid one', () => {
    const a = engine(4711);
    const b = engine(65535);
    expect(unitOutputKey(a)).toMatch(/^qz\d+:QZ_GRAND:sn4711$/);
    expect(unitOutputKey(b)).toMatch(/^qz\d+:QZ_GRAND:gen3$/);
    expect(unitKey(a)).toBe('QZ_GRAND:sn4711');
    expect(unitKey(b)).toBeNull();
    expect(unitOutputKey(a)).toBe(unitOutputKey(a));
    expect(parseOutputKey(outputKey(a, 7))).toEqual({ unit: unitOutputKey(a), kind: 'out', index: 7 });
    expect(parseOutputKey(outputKey(b, 7))).toBeNull();
  });

  it('snapshots, zeroes and restores delays by key', () => {
    const a = engine(12);
    const snap = outputDelaySnapshot([
      { engine: a, index: 1 },
      { engine: a, index: 2 },
    ]);
    const [one, two] = snap.read();
    expect([one.samples, two.samples, one.selectedPreset]).toEqual([10, 20, 1]);
    snap.zero(one.key);
    expect(a.setOutputDelay).toHaveBeenLastCalledWith(1, 0, true, expect.any(Function));
    snap.restoreOne(one.key, 10);
    expect(a.setOutputDelay).toHaveBeenLastCalledWith(1, 10, false);
  });
});
