import { describe, expect, it } from 'vitest';
import { SpeakerType } from '@/catalog';
import { placeOf, speakerPlaces, zoneOf } from './speakerPlaces';

describe('car zones', () => {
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
});

describe('speaker places of the compact car drawing', () => {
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
