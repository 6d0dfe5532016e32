import { describe, expect, it } from 'vitest';
import { decidePolarityCheck, type PolarityHandoff, type TakeLevels } from './polarityCheck';

function handoff(id: string, low: number, high: number, extra: Partial<PolarityHandoff> = {}): PolarityHandoff {
  return {
    handoffId: id,
    transitionIds: [id],
    side: 'shared',
    pairKey: null,
    cornerHz: 1000,
    bandHz: [1000 / Math.SQRT2, 1000 * Math.SQRT2],
    lowChannelIndex: low,
    highChannelIndexes: [high],
    memberChannelIndexes: [low, high],
    flipChannelIndex: high,
    label: id,
    ...extra,
  };
}

const FREQ = Array.from({ length: 40 }, (_, i) => 500 * 2 ** (i / 20));
const flat = (db: number): TakeLevels => ({ freq: FREQ, magnitudeDb: FREQ.map(() => db) });

/** Takes whose inverted level lies `delta` dB above the normal one. */
function takes(deltas: Record<string, number>): Map<string, TakeLevels> {
  const m = new Map<string, TakeLevels>();
  for (const [id, d] of Object.entries(deltas)) {
    m.set(`${id}:normal`, flat(80));
    m.set(`${id}:inverted`, flat(80 + d));
  }
  return m;
}

describe('polarity check decision', () => {
  it.each([
    [2.5, 'flip', 'flip', [1]],
    [2.3, 'undecided', 'keep', []],
    [-2.4, 'keep', 'keep', []],
  ])('a handoff with Δ = %s dB is %s', (delta, measured, applied, changed) => {
    const r = decidePolarityCheck([handoff('h', 0, 1)], takes({ h: delta }), new Map());
    expect(r.handoffs[0]).toMatchObject({ measured, applied, deltaDb: delta, normalDb: 80 });
    expect(r.changedChannelIndexes).toEqual(changed);
  });

  it('mirrored handoffs with +1.5 and +1.4 dB both flip by their sum', () => {
    const hs = [
      handoff('L', 0, 2, { side: 'left', pairKey: 'woofer:tweeter:FL|FR' }),
      handoff('R', 1, 3, { side: 'right', pairKey: 'woofer:tweeter:FL|FR' }),
    ];
    const r = decidePolarityCheck(hs, takes({ L: 1.5, R: 1.4 }), new Map());
    expect(r.handoffs.map((h) => [h.applied, h.unifiedBy])).toEqual([
      ['flip', 'pair-sum'],
      ['flip', 'pair-sum'],
    ]);
    expect(r.changedChannelIndexes).toEqual([2, 3]);
  });

  it('a decided side carries its mirror; opposite decisions are asymmetric', () => {
    const hs = [
      handoff('L', 0, 2, { side: 'left', pairKey: 'k' }),
      handoff('R', 1, 3, { side: 'right', pairKey: 'k' }),
    ];
    expect(decidePolarityCheck(hs, takes({ L: 3, R: 0.2 }), new Map()).handoffs.map((h) => h.unifiedBy)).toEqual([
      'measured',
      'mirror',
    ]);
    const asym = decidePolarityCheck(hs, takes({ L: 3, R: -3 }), new Map());
    expect(asym.handoffs.every((h) => h.asymmetric)).toBe(true);
    expect(asym.warnings).toContain('asymmetric-pair:k');
  });

  it('withdraws the flips of a contradicting cycle and names the channel', () => {
    // woofer 0 → mid 1 says flip, mid 1 → tweeter 2 and woofer 0 → tweeter 2 say keep: no assignment satisfies all three.
    const hs = [handoff('wm', 0, 1), handoff('mt', 1, 2), handoff('wt', 0, 2)];
    const r = decidePolarityCheck(hs, takes({ wm: 4, mt: -4, wt: -4 }), new Map());
    expect(r.warnings.some((w) => w.startsWith('polarity-conflict:'))).toBe(true);
    expect(r.conflicts[0].withdrawnHandoffIds).toEqual(['wm']);
    expect(r.handoffs[0]).toMatchObject({ applied: 'keep', unifiedBy: 'conflict' });
    expect(r.changedChannelIndexes).toEqual([]);
  });

  it('changes the fewest channels and starts from the current polarities', () => {
    // Sub 0 hands off to woofers 1 (inverted now) and 2; both handoffs flip. Flipping the sub alone changes one channel instead of two.
    const r = decidePolarityCheck(
      [handoff('s1', 0, 1), handoff('s2', 0, 2)],
      takes({ s1: 3, s2: 3 }),
      new Map([[1, true]]),
    );
    expect(r.channels).toEqual([
      { channelIndex: 0, before: false, after: true, changed: true },
      { channelIndex: 1, before: true, after: true, changed: false },
      { channelIndex: 2, before: false, after: false, changed: false },
    ]);
  });

  it('reports a missing take and keeps that handoff', () => {
    const r = decidePolarityCheck([handoff('h', 0, 1)], new Map([['h:normal', flat(80)]]), new Map());
    expect(r.handoffs[0]).toMatchObject({ measured: 'missing', applied: 'keep', deltaDb: null });
    expect(r.warnings).toEqual(['missing-take:h']);
  });
});
