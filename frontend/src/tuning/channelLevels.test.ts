import { describe, expect, it } from 'vitest';
import { matchChannelLevels, speakerBase, type LevelChannel } from './channelLevels';
import { interpolateTarget, targetCurveById } from './targetCurves';

const ch = (
  channelIndex: number,
  speakerType: string,
  sensitivityDb: number,
  usableRange: LevelChannel['usableRange'] = null,
  label = speakerType,
): LevelChannel => ({ channelIndex, label, speakerType, sensitivityDb, usableRange });

const levels = (r: ReturnType<typeof matchChannelLevels>) => r.perChannel.map((c) => [c.channelIndex, c.levelDb]);

describe('matchChannelLevels', () => {
  it.each([
    ['Tweeter FL', 'tweeter'],
    ['Woofer Front', 'woofer'],
    ['Sub Mono', 'sub'],
    ['Midrange', 'midrange'],
  ])('the speaker base of %s is %s', (label, base) => expect(speakerBase(label)).toBe(base));

  it('quietest: every channel comes down to the quietest, within its floor, sorted by channel', () => {
    const r = matchChannelLevels([ch(3, 'TweeterFL', 95), ch(1, 'WooferFL', 88), ch(2, 'MidrangeFL', 104)]);
    expect(r.mode).toBe('quietest');
    expect(levels(r)).toEqual([
      [1, 0],
      [2, -12],
      [3, -7],
    ]);
  });

  it('lr: each side pair is matched to its quieter member only; rear channels take the rear fill', () => {
    const r = matchChannelLevels(
      [
        ch(0, 'TweeterFL', 95, null, 'Tweeter FL'),
        ch(1, 'TweeterFR', 93.44, null, 'Tweeter FR'),
        ch(2, 'WooferFL', 88, null, 'Woofer FL'),
        ch(3, 'WooferFR', 90, null, 'Woofer FR'),
        ch(4, 'CoaxialRL', 85, null, 'Coaxial RL'),
        ch(5, 'CoaxialRR', 85, null, 'Coaxial RR'),
        ch(6, 'SubMono', NaN, null, 'Sub'),
      ],
      { mode: 'lr', rearFillDb: 3 },
    );
    expect(levels(r)).toEqual([
      [0, -1.6],
      [1, 0],
      [2, 0],
      [3, -2],
      [4, -3],
      [5, -3],
    ]);
  });

  it('target: never raises a channel and never lowers a sub beyond 6 dB plus its allowance', () => {
    const curve = targetCurveById('zuno')!;
    const at = (f: number) => interpolateTarget(curve, [f])[0];
    const cases = [
      [ch(0, 'SubMono', 110, { lowHz: 25, highHz: 81 }), ch(1, 'WooferFL', 85), ch(2, 'TweeterFL', 90)],
      [ch(0, 'SubMono', 70), ch(1, 'WooferFL', 95), ch(2, 'TweeterFL', 100)],
      [ch(0, 'SubMono', 90), ch(1, 'SubMono', 80)],
    ];
    for (const channels of cases) {
      const r = matchChannelLevels(channels, { mode: 'target' });
      expect(r.perChannel).toHaveLength(channels.length);
      for (const c of r.perChannel) {
        expect(c.levelDb).toBeLessThanOrEqual(0);
        if (c.speakerType.startsWith('Sub')) {
          const centre = c.channelIndex === 0 && channels[0].usableRange ? Math.sqrt(25 * 81) : 45;
          const refCurve = Math.max(...channels.map((o) => at(o.speakerType.startsWith('Sub') ? 45 : 1000)));
          expect(c.levelDb).toBeGreaterThanOrEqual(-6 - Math.max(0, refCurve - at(centre)) - 1e-9);
        }
      }
    }
    // A far too loud sub against a quiet tweeter: the tweeter is the reference, the sub is cut to its floor.
    const loud = matchChannelLevels([ch(0, 'SubMono', 120), ch(1, 'TweeterFL', 80)], { mode: 'target' });
    expect(levels(loud)).toEqual([
      [0, -6],
      [1, 0],
    ]);
    // A far too loud tweeter against a sub reference may go below its floor by what the curve gives the sub over it.
    const bright = matchChannelLevels([ch(0, 'SubMono', 80), ch(1, 'TweeterFL', 130)], { mode: 'target' });
    expect(bright.perChannel[1].levelDb).toBeCloseTo(-12 - (at(45) - at(8000)), 6);
  });

  it('target: the centre frequency is shared with the mirrored speaker', () => {
    const left = ch(0, 'WooferFL', 90, { lowHz: 50, highHz: 800 });
    const right = ch(1, 'WooferFR', 90, { lowHz: 100, highHz: 400 });
    const tweeter = ch(2, 'TweeterFL', 100, { lowHz: 2000, highHz: 16000 });
    const r = matchChannelLevels([left, right, tweeter], { mode: 'target' });
    // Same sensitivity and the same shared centre: both woofers get the same level.
    expect(r.perChannel[0].levelDb).toBe(r.perChannel[1].levelDb);
  });
});
