import { describe, expect, it, vi } from 'vitest';
import { BridgeMode, ChannelGroup, DeviceModel, getModelSpec, LinkType, SpeakerType } from '@/catalog';
import {
  allowedBridgeChannels,
  bridgeCodesFor,
  bridgePairLabel,
  bridgePairState,
  bridgedPairsNotAllowed,
  clearInvalidBridges,
  clearParallelPairLinks,
  isPairBridgeAllowed,
  sanitizeBridgeCodes,
  validateBridgeCodes,
} from './bridgeRules';
import { createChannelLinking, EqsBypassPartnerError, partnerFailureText } from '@/models';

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

function fakeEngine() {
  const outputs = Array.from({ length: 4 }, () => ({ linkType: 0, eqsBypass: false }));
  const engine = {
    outputs,
    preset: 0,
    getState: () => ({ model: DeviceModel.QZ_GRAND }),
    getOutputChannel: (i: number) => outputs[i],
    getInputChannel: (i: number) => outputs[i],
    linkOutputChannels: vi.fn(async () => undefined),
    linkInputChannels: vi.fn(async () => undefined),
    unlinkOutputChannels: vi.fn(async () => undefined),
    unlinkInputChannels: vi.fn(async () => undefined),
    setOutputEqsBypassAsync: vi.fn(async (ch: number, value: boolean) => {
      outputs[ch].eqsBypass = value;
    }),
    setInputEqsBypassAsync: vi.fn(async () => undefined),
    setInputEqsBypass: vi.fn(),
    eqLinkPartner: (_k: 'output' | 'input', ch: number) => (outputs[ch].linkType & LinkType.EQs ? ch ^ 1 : null),
    get selectedPreset(): number {
      return engine.preset;
    },
    setOutputLinkType: vi.fn((ch: number, bits: number) => {
      outputs[ch].linkType = bits;
    }),
    setInputLinkType: vi.fn(),
    on: () => () => undefined,
  };
  return engine;
}

describe('channel linking', () => {
  it('links with the chosen source and sets or clears only the level bit', async () => {
    const engine = fakeEngine();
    const linking = createChannelLinking(engine);
    expect(linking.supported).toBe(true);
    await linking.link({ kind: 'per-output', pair: 1 }, 'odd');
    expect(engine.linkOutputChannels).toHaveBeenCalledWith(2, 3);
    engine.outputs[2].linkType = LinkType.EQs | LinkType.Level;
    engine.outputs[3].linkType = LinkType.EQs | LinkType.Level;
    linking.setLevelLinked({ kind: 'per-output', pair: 1 }, false);
    expect([engine.outputs[2].linkType, engine.outputs[3].linkType]).toEqual([LinkType.EQs, LinkType.EQs]);
    expect(linking.isLinked({ kind: 'per-output', pair: 1 })).toBe(true);
    expect(linking.isLevelLinked({ kind: 'per-output', pair: 1 })).toBe(false);
  });

  it('puts the first channel back when the partner write fails', async () => {
    const engine = fakeEngine();
    engine.outputs[0].linkType = LinkType.EQs;
    engine.setOutputEqsBypassAsync.mockImplementation(async (ch: number, value: boolean) => {
      if (ch === 1) throw new Error('partner refused');
      engine.outputs[ch].eqsBypass = value;
    });
    const linking = createChannelLinking(engine);
    const error = await linking.setEqsBypassed({ kind: 'per-output', channel: 0 }, true).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(EqsBypassPartnerError);
    expect(error).toMatchObject({ message: 'partner refused', restored: true });
    expect(engine.outputs[0].eqsBypass).toBe(false);
  });

  it('keeps the first channel and reports it not restored when the preset changed during the partner write', async () => {
    const engine = fakeEngine();
    engine.outputs[0].linkType = LinkType.EQs;
    engine.setOutputEqsBypassAsync.mockImplementation(async (ch: number, value: boolean) => {
      if (ch === 1) {
        engine.preset = 2;
        throw new Error('Preset changed during the write');
      }
      engine.outputs[ch].eqsBypass = value;
    });
    const error = await createChannelLinking(engine)
      .setEqsBypassed({ kind: 'per-output', channel: 0 }, true)
      .catch((e: unknown) => e);
    expect(error).toMatchObject({ name: 'EqsBypassPartnerError', restored: false });
    expect(engine.outputs[0].eqsBypass).toBe(true);
    expect(partnerFailureText(false, (k) => k, 'EQ')).toBe('EQ: eqBypass.partnerFailedNotRestored');
  });
});
