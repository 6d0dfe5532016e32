import { describe, expect, it } from 'vitest';
import { DeviceModel } from '@/catalog';
import { decodeAmpFaultByte, decodeAmpFaultMask, faultedOutputs } from './faults';

describe('fault masks', () => {
  it.each([
    [0b11110, '26.9.3', DeviceModel.QZ_GRAND, 1],
    [0b11110, '26.9.4', DeviceModel.QZ_GRAND, 30],
    [0x1fe, '26.9.4', DeviceModel.QZ_GRAND, 0xfe],
    [0b01, '26.8.0', DeviceModel.QZ_COMPACT, 0b10],
    [0b01, null, DeviceModel.QZ_COMPACT, 0b01],
    [0b11110, '26.9.3-rc', DeviceModel.QZ_GRAND, 30],
  ])('fault byte %i on %s', (raw, firmware, model, decoded) => {
    expect(decodeAmpFaultByte(raw, firmware, model)).toBe(decoded);
  });

  it('keeps decoded masks within the model’s pairs', () => {
    expect(decodeAmpFaultMask(0xff, '26.9.4', DeviceModel.QZ_COMPACT)).toBe(3);
    expect(decodeAmpFaultMask(0b100, '26.9.0', DeviceModel.QZ_GRAND)).toBe(0b11011);
  });

  it('collects the outputs of faulted pairs', () => {
    expect([...faultedOutputs(0b10001, DeviceModel.QZ_GRAND)].sort((a, b) => a - b)).toEqual([0, 1, 8, 9]);
    expect([...faultedOutputs(0b10, DeviceModel.QZ_COMPACT)]).toEqual([2, 3]);
    expect(faultedOutputs(0xff, DeviceModel.Morvik_S2).size).toBe(0);
  });
});
