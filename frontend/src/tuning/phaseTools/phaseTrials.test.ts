import { describe, expect, it } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { describeError } from '@/i18n/errors';
import { FakeWritePort } from '../testing/fakeWritePort';
import { createPhaseTrials } from './phaseTrials';

const pair = [
  { channelIndex: 0, label: 'Woofer', delaySamples: 0, delayMs: 0, delayBypass: false, inverted: false, gainDb: 0 },
  { channelIndex: 1, label: 'Tweeter', delaySamples: 48, delayMs: 0.5, delayBypass: false, inverted: true, gainDb: -3 },
];

describe('phase tool trials', () => {
  it('writes a pair, reads it back from the amplifier, and undo puts the earlier values back', async () => {
    const port = new FakeWritePort();
    port.channels[1].delay = 7;
    const before = JSON.stringify(port.channels);
    const trials = createPhaseTrials(() => port);
    const read = await trials.apply(pair, 'Manual alignment');
    expect(read.get(1)).toMatchObject({ delaySamples: 48, polarityInverted: true, outputLevelDb: -3 });
    expect(port.channels[1]).toMatchObject({ delay: 48, phase: 180 });
    expect(trials.activeChannels()).toEqual([0, 1]);
    // A second trial on the same outputs starts from the same earlier values.
    await trials.apply([{ ...pair[1], delaySamples: 24 }], 'Manual alignment');
    const undone = await trials.undo();
    expect(undone.get(1)).toMatchObject({ delaySamples: 7, polarityInverted: false });
    expect(JSON.stringify(port.channels)).toBe(before);
    expect(trials.activeChannels()).toEqual([]);
  });

  it.each([
    [
      'reads back another delay',
      (p: FakeWritePort) => p.deviations.set(1, { delaySamples: 1 }),
      /^Der Verstärker hält nach dem Schreiben andere Werte \(Ausgang 2\)/,
    ],
    [
      'refuses a write once',
      (p: FakeWritePort) => {
        let refused = false;
        p.refuse = (w) => !refused && w.channel === 1 && w.op === 'delay' && (refused = true);
      },
      /refused/,
    ],
  ])('an amplifier that %s keeps its earlier values, and the user is told in German', async (_, fault, want) => {
    const port = new FakeWritePort();
    const before = JSON.stringify(port.channels);
    fault(port);
    const trials = createPhaseTrials(() => port);
    const error = await trials.apply(pair, 'Manual alignment').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    port.deviations.clear();
    port.refuse = null;
    expect(JSON.stringify(port.channels)).toBe(before);
    expect(trials.activeChannels()).toEqual([]);
    expect(describeError(error, createUiTranslator('de'))).toMatch(want);
  });

  it('refuses without a connected amplifier', async () => {
    const port = new FakeWritePort();
    port.state = { ...port.state, connected: false };
    await expect(createPhaseTrials(() => port).apply(pair, 'x')).rejects.toThrow();
    await expect(createPhaseTrials(() => null).undo()).rejects.toThrow();
  });
});
