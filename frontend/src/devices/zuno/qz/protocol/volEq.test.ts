import { describe, expect, it } from 'vitest';
import {
  decodeVrCurve,
  defaultVrCurve,
  encodeVrCurve,
  isValidVrCurve,
  isValidVrEntry,
  newVrEntry,
  vrCurveGain,
  vrEntryConflict,
  type VrEntry,
} from './volEq';

const entry = (over: Partial<VrEntry>): VrEntry => ({ ...newVrEntry(), target: 0, ...over });

describe('volume-reactive EQ rules', () => {
  it('gains of the default curve', () => {
    const c = defaultVrCurve();
    expect([-70, -60, -50, -40, -30, -20, -10, 0, 5].map((l) => vrCurveGain(c, l))).toEqual([
      60, 60, 50, 40, 28, 15, 8, 0, 0,
    ]);
    const step = { ...c, mode: 1 };
    expect([-50, -40, -30, -20, -1].map((l) => vrCurveGain(step, l))).toEqual([60, 40, 40, 15, 15]);
    expect(vrCurveGain({ mode: 0, points: [{ levelDb: -10, gainStep: 5 }] }, 0)).toBe(0);
    expect(
      vrCurveGain(
        {
          mode: 0,
          points: [
            { levelDb: -60, gainStep: 240 },
            { levelDb: 0, gainStep: 240 },
          ],
        },
        -30,
      ),
    ).toBe(240);
  });

  it.each<[string, VrEntry, boolean]>([
    ['a free entry', newVrEntry(), true],
    ['output channel 11 band 29', entry({ channel: 11, band: 29 }), true],
    ['output band 30', entry({ band: 30 }), false],
    ['analog input channel 10', entry({ target: 1, channel: 10 }), false],
    ['digital input band 7', entry({ target: 2, channel: 1, band: 7 }), false],
    ['input-channel source 12', entry({ source: 2, sourceChannel: 12 }), false],
    ['curve 16', entry({ curveId: 16 }), false],
    ['unknown target', entry({ target: 3 }), false],
    ['attack 256', entry({ attack: 256 }), false],
  ])('entry validity: %s', (_n, e, valid) => {
    expect(isValidVrEntry(e)).toBe(valid);
  });

  it('curve validity and byte layout', () => {
    expect(isValidVrCurve({ mode: 0, points: [] })).toBe(true);
    expect(isValidVrCurve({ mode: 2, points: [] })).toBe(false);
    expect(isValidVrCurve({ mode: 0, points: [{ levelDb: -20, gainStep: 0 }] })).toBe(false);
    expect(
      isValidVrCurve({
        mode: 0,
        points: [
          { levelDb: -20, gainStep: 0 },
          { levelDb: -20, gainStep: 0 },
        ],
      }),
    ).toBe(false);
    expect(
      isValidVrCurve({
        mode: 0,
        points: [
          { levelDb: -61, gainStep: 0 },
          { levelDb: 0, gainStep: 0 },
        ],
      }),
    ).toBe(false);
    expect(
      isValidVrCurve({
        mode: 0,
        points: [
          { levelDb: -60, gainStep: 241 },
          { levelDb: 0, gainStep: 0 },
        ],
      }),
    ).toBe(false);
    const bytes = encodeVrCurve(defaultVrCurve());
    expect(bytes).toEqual([0, 4, 0xc4, 60, 0, 0xd8, 40, 0, 0xec, 15, 0, 0, 0, 0, ...new Array(12).fill(0)]);
    expect(decodeVrCurve(bytes, 0)).toEqual(defaultVrCurve());
  });

  it('conflicts', () => {
    const list = [
      entry({ band: 1 }),
      entry({ band: 2 }),
      entry({ band: 3 }),
      entry({ band: 4 }),
      entry({ band: 5 }),
      newVrEntry(),
    ];
    expect(vrEntryConflict(list, entry({ band: 2 }), 5)).toBe('Band 3 on this channel is already volume-reactive.');
    expect(vrEntryConflict(list, entry({ band: 9 }), 5)).toBe('This channel already uses all 5 volume-reactive bands.');
    expect(vrEntryConflict(list, entry({ band: 9 }), 4)).toBeNull();
    expect(vrEntryConflict(list, entry({ channel: 1, band: 2 }), 5)).toBeNull();
  });
});
