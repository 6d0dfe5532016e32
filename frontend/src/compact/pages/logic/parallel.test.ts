import { describe, expect, it } from 'vitest';
import type { CompactParallelPair } from '@/sessions';
import { bridgeablePairs, parallelRows } from './parallel';

type Side = CompactParallelPair['sides'][number];
const side = (channel: number, speakerType = 'NotConnected', bridged: Side['bridged'] = 'None'): Side => ({
  channel,
  speakerType,
  bridged,
});
const pair = (
  left: Side,
  right: Side,
  o: { bridgeable?: boolean; refusal?: 'model' | 'a2b'; inactive?: boolean } = {},
): CompactParallelPair => ({
  sides: [left, right],
  bridgeable: o.bridgeable ?? true,
  ...(o.refusal ? { refusal: o.refusal } : {}),
  inactive: o.inactive ?? false,
});

describe('parallel rows', () => {
  it.each([
    ['no speaker: no row', pair(side(0), side(1)), []],
    [
      'one speaker: it is the primary, the other takes its type',
      pair(side(0, 'WooferFL'), side(1)),
      [{ kind: 'plan', plan: { mode: 'on', primary: 0, slave: 1, slaveType: 'WooferFL' }, parallel: false }],
    ],
    [
      'same right-hand type: the right channel leads',
      pair(side(2, 'WooferFR'), side(3, 'WooferFR')),
      [{ kind: 'plan', plan: { mode: 'on', primary: 3, slave: 2 }, parallel: false }],
    ],
    [
      'different speaker types: refused with the reason',
      pair(side(0, 'WooferFL'), side(1, 'TweeterFL')),
      [{ kind: 'refused', reason: 'types' }],
    ],
    [
      'a pair the model does not run in parallel',
      pair(side(6, 'Sub'), side(7), { bridgeable: false, refusal: 'model' }),
      [{ kind: 'refused', reason: 'model' }],
    ],
    [
      'a pair an A2B master keeps for the bus',
      pair(side(8, 'Sub'), side(9), { bridgeable: false, refusal: 'a2b' }),
      [{ kind: 'refused', reason: 'a2b' }],
    ],
    [
      'a parallel pair splits, even where the model no longer runs it',
      pair(side(6, 'Sub', 'First'), side(7, 'Sub', 'Second'), { bridgeable: false, inactive: true }),
      [{ kind: 'plan', plan: { mode: 'off', primary: 6, slave: 7 }, parallel: true, inactive: true }],
    ],
  ] as const)('%s', (_name, p, expected) => {
    const rows = parallelRows([p]);
    expect(rows).toHaveLength(expected.length);
    rows.forEach((row, i) => expect(row).toMatchObject(expected[i]));
  });

  it('lists the pairs that may run in parallel', () => {
    const pairs = [pair(side(0), side(1)), pair(side(2), side(3), { bridgeable: false, refusal: 'model' })];
    expect(bridgeablePairs(pairs)).toEqual(['CH 1 + 2']);
  });
});
