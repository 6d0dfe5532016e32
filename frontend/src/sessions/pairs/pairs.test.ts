import { describe, expect, it, vi } from 'vitest';
import { DeviceModel, LinkType } from '@/catalog';
import { createChannelLinking, EqsBypassPartnerError, partnerFailureText } from '@/models';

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
