import { describe, expect, it } from 'vitest';
import { BridgeMode, SpeakerType } from '@/catalog';
import { carLayout, placeOf, speakerPlaces, zoneOf } from './carLayout';

const en = (key: string) =>
  ({
    'outputLabel.tweeter': 'TW',
    'outputLabel.woofer': 'WO',
    'outputLabel.component': 'COMP',
    'outputLabel.subMono': 'SUB MONO',
    'outputLabel.subFront': 'SUB FRONT',
  })[key] ?? key;

describe('car layout', () => {
  it.each([
    [SpeakerType.TweeterFL, 'FL'],
    [SpeakerType.WooferRR, 'RR'],
    [SpeakerType.MidrangeRureri, 'centre'],
    [SpeakerType.SubFront, 'centre'],
    [SpeakerType.SubMono, 'sub'],
    [SpeakerType.SubRear, 'sub'],
    [SpeakerType.NotConnected, null],
  ])('%s sits in %s', (type, zone) => {
    expect(zoneOf(type)).toBe(zone);
  });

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

describe('compact speaker places', () => {
  it.each([
    ['TweeterFL', 'tweeterFL'],
    ['TweeterRR', 'tweeterRR'],
    ['TweeterRureri', 'centre'],
    ['WooferFL', 'FL'],
    ['SubFront', 'centre'],
    ['MidrangeRureri', 'centre'],
    ['SubRear', 'sub'],
    ['SubMono', 'sub'],
    ['NotConnected', null],
  ])('%s sits at %s', (type, place) => {
    expect(placeOf(type)).toBe(place);
  });

  it('orders a place by speaker kind, then output, and leaves disabled outputs out', () => {
    const places = speakerPlaces([
      { index: 0, enabled: true, speakerType: 'WooferFL' },
      { index: 1, enabled: true, speakerType: 'ComponentFL', bridged: true },
      { index: 2, enabled: true, speakerType: 'MidrangeFL' },
      { index: 3, enabled: false, speakerType: 'CoaxialFL' },
      { index: 4, enabled: true, speakerType: 'TweeterFL' },
      { index: 5, enabled: true, speakerType: 'SubRear' },
    ]);
    expect(places).toEqual({
      FL: [
        { channel: 1, bridged: true },
        { channel: 2, bridged: false },
        { channel: 0, bridged: false },
      ],
      tweeterFL: [{ channel: 4, bridged: false }],
      sub: [{ channel: 5, bridged: false }],
    });
  });
});
