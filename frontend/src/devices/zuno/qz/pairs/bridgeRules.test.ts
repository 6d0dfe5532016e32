import { describe, expect, it } from 'vitest';
import { BridgeMode, ChannelGroup, DeviceModel, getModelSpec, LinkType, SpeakerType } from '@/catalog';
import { bridgePairLabel } from '@/sessions';
import {
  allowedBridgeChannels,
  bridgeCodesFor,
  bridgePairState,
  bridgedPairsNotAllowed,
  clearInvalidBridges,
  clearParallelPairLinks,
  isPairBridgeAllowed,
  sanitizeBridgeCodes,
  validateBridgeCodes,
} from './bridgeRules';

const out = (bridged: BridgeMode, linkType = 0) => ({
  bridged,
  speakerType: SpeakerType.WooferFL,
  delayGroup: ChannelGroup.None,
  linkType,
});

describe('bridge rules', () => {
  it.each([
    [0, 0, 'own'],
    [1, 0, 'own'],
    [1, 2, 'evenSource'],
    [2, 1, 'oddSource'],
    [1, 1, 'invalid'],
    [2, 2, 'invalid'],
    [3, 0, 'invalid'],
  ])('codes (%i, %i) are %s', (a, b, state) => {
    expect(bridgePairState(a, b)).toBe(state);
  });

  it('allows all five pairs on the QZ Grand and pairs 0 and 1 elsewhere', () => {
    expect(allowedBridgeChannels(DeviceModel.QZ_GRAND)).toEqual([0, 2, 4, 6, 8]);
    expect(allowedBridgeChannels(DeviceModel.QZ_COMPACT)).toEqual([0, 2]);
    expect(isPairBridgeAllowed(DeviceModel.QZ_GRAND, 5)).toBe(false);
  });

  it('refuses codes on pair 3 of a QZ Compact and sanitises them away', () => {
    const codes = [1, 2, 0, 0, 0, 0, 1, 2, 0, 0];
    expect(validateBridgeCodes(DeviceModel.QZ_COMPACT, codes)).toBe(false);
    expect(sanitizeBridgeCodes(DeviceModel.QZ_COMPACT, codes)).toBe(8);
    expect(codes).toEqual([1, 2, 0, 0, 0, 0, 0, 0, 0, 0]);
    expect(validateBridgeCodes(DeviceModel.QZ_GRAND, [1, 1])).toBe(false);
  });

  it('builds the codes for the model spec and finds and clears pairs it does not allow', () => {
    const spec = getModelSpec(DeviceModel.QZ_COMPACT);
    const outputs = [
      out(BridgeMode.First),
      out(BridgeMode.Second),
      out(BridgeMode.First),
      out(BridgeMode.Second),
      out(BridgeMode.First),
      out(BridgeMode.First),
    ];
    expect(bridgeCodesFor(outputs, spec)).toEqual([1, 2, 0, 0, 0, 0, 0, 0, 0, 0]);
    expect(bridgedPairsNotAllowed(outputs, spec)).toEqual([2, 4]);
    expect(clearInvalidBridges(outputs, spec)).toEqual([2, 4]);
    expect(outputs.map((o) => o.bridged)).toEqual(['First', 'Second', 'None', 'None', 'None', 'None']);
    expect(bridgePairLabel(4)).toBe('CH 5 + 6');
  });

  it('clears the links of bridged pairs in a list without sending anything', () => {
    const outputs = [
      out(BridgeMode.First, LinkType.Filters),
      out(BridgeMode.Second, LinkType.Level),
      out(BridgeMode.None, LinkType.EQs),
      out(BridgeMode.None),
    ];
    expect(clearParallelPairLinks(outputs)).toEqual([0, 1]);
    expect(outputs.map((o) => o.linkType)).toEqual([0, 0, LinkType.EQs, 0]);
  });
});
