import { describe, expect, it } from 'vitest';
import { BridgeMode, SpeakerType } from '@/catalog';
import { carLayout } from './carLayout';

const en = (key: string) =>
  ({
    'outputLabel.tweeter': 'TW',
    'outputLabel.woofer': 'WO',
    'outputLabel.component': 'COMP',
    'outputLabel.subMono': 'SUB MONO',
    'outputLabel.subFront': 'SUB FRONT',
  })[key] ?? key;

describe('car layout', () => {
  it('numbers two SubMono outputs and sorts a zone by kind, then channel', () => {
    const outputs = [
      SpeakerType.WooferFL,
      SpeakerType.TweeterFL,
      SpeakerType.ComponentFL,
      ...Array(5).fill(SpeakerType.NotConnected),
      SpeakerType.SubMono,
      SpeakerType.SubMono,
    ].map((speakerType) => ({ speakerType, bridged: BridgeMode.None }));
    const zones = carLayout(outputs, en);
    expect(zones.FL.map((t) => t.label)).toEqual(['TW FL', 'COMP FL', 'WO FL']);
    expect(zones.sub.map((t) => [t.channel + 1, t.label])).toEqual([
      [9, 'SUB MONO 1'],
      [10, 'SUB MONO 2'],
    ]);
    expect(zones.RL).toEqual([]);
  });
});
