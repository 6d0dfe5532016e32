import { describe, expect, it } from 'vitest';
import { CONFIRMED, COALESCED, PendingWrite, createWriteTracker, isRefusalAwaited, refused } from './writeOutcome';

const settled = (o: Parameters<typeof PendingWrite.settled>[0]) => PendingWrite.settled(o);

describe('write outcomes', () => {
  it.each([
    ['confirmed only', [CONFIRMED, CONFIRMED], CONFIRMED],
    ['a coalesced one', [CONFIRMED, COALESCED], COALESCED],
    [
      'the first refusal wins',
      [COALESCED, refused('unsupported', 'a'), refused('device', 'b')],
      refused('unsupported', 'a'),
    ],
  ])('one outcome for several writes: %s', async (_name, outcomes, expected) => {
    expect(await PendingWrite.all(outcomes.map(settled))).toEqual(expected);
  });

  it('takes a write that throws at once, or rejects, as a refusal by its classifier and never rejects', async () => {
    const write = createWriteTracker((e) => (e instanceof RangeError ? 'unsupported' : 'device'));
    const thrown = new RangeError('no such channel');
    expect(
      await write('a', () => {
        throw thrown;
      }),
    ).toEqual(refused('unsupported', thrown));
    const rejected = new Error('refused');
    expect(await write('b', () => Promise.reject(rejected))).toEqual(refused('device', rejected));
  });

  it('claims a refusal only for a caller who awaited it', async () => {
    const write = createWriteTracker(() => 'device');
    const awaitedError = new Error('awaited');
    const leftError = new Error('left alone');
    await write('a', () => Promise.reject(awaitedError));
    const left = write('b', () => Promise.reject(leftError));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect([isRefusalAwaited(awaitedError), isRefusalAwaited(leftError), left.isAwaited]).toEqual([true, false, false]);
  });
});
