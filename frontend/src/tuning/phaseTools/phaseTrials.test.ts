import { describe, expect, it } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { describeError } from '@/i18n/errors';
import { fakeEqReader, FakeWritePort } from '../testing/fakeWritePort';
import { createPhaseTrials, trialFailureText } from './phaseTrials';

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
    expect(read.processing.get(1)).toMatchObject({ delaySamples: 48, polarityInverted: true, outputLevelDb: -3 });
    expect(port.channels[1]).toMatchObject({ delay: 48, phase: 180 });
    expect(trials.activeChannels()).toEqual([0, 1]);
    // A second trial on the same outputs starts from the same earlier values.
    await trials.apply([{ ...pair[1], delaySamples: 24 }], 'Manual alignment');
    const undone = await trials.undo();
    expect(undone.processing.get(1)).toMatchObject({ delaySamples: 7, polarityInverted: false });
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

  it('an amplifier that keeps refusing writes: the outputs it may have left muted are named, on apply and on undo', async () => {
    const de = createUiTranslator('de');
    const port = new FakeWritePort();
    port.channels[2].muted = true;
    const trials = createPhaseTrials(() => port);
    // The trial's group is refused after its mutes went out, and so is every write after that.
    port.refuse = (w) => w.op !== 'mute' || port.applied.some((x) => x.op === 'mute' && x.value === true);
    const channels = [...pair, { ...pair[0], channelIndex: 2 }];
    const error = await trials.apply(channels, 'Manual alignment').catch((e: unknown) => e);
    expect(port.channels[0].muted).toBe(true);
    const text = trialFailureText('rtaWorkspace.phase.applyFailed', error, de);
    expect(text).toMatch(/^A\/B konnte nicht angewendet werden: .*refused.* Auch das Zurücknehmen schlug fehl: /);
    // Wherever the error is shown, the outputs are named.
    expect(describeError(error, de)).toMatch(/refused.* OUT 1, OUT 2 sind möglicherweise noch stummgeschaltet/);
    // OUT 3 was muted before: it is not among the outputs the user has to look after.
    expect(text).toContain('OUT 1, OUT 2 sind möglicherweise noch stummgeschaltet');

    const fresh = new FakeWritePort();
    const undoTrials = createPhaseTrials(() => fresh);
    await undoTrials.apply(pair, 'Manual alignment');
    fresh.refuse = (w) => w.op !== 'mute' || w.value === false;
    const undoError = await undoTrials.undo().catch((e: unknown) => e);
    expect(trialFailureText(null, undoError, de)).toMatch(
      /^Die früheren Werte konnten nicht zurückgeschrieben werden: .* OUT 1, OUT 2 sind möglicherweise noch stummgeschaltet/,
    );
    expect(undoTrials.activeChannels()).toEqual([0, 1]);
  });

  it('refuses without a connected amplifier', async () => {
    const port = new FakeWritePort();
    port.state = { ...port.state, connected: false };
    await expect(createPhaseTrials(() => port).apply(pair, 'x')).rejects.toThrow();
    await expect(createPhaseTrials(() => null).undo()).rejects.toThrow();
  });
});

describe('EQ trials', () => {
  const reader = fakeEqReader;
  const eq = [
    { channelIndex: 2, label: 'Mid', replaceEq: true, eqBands: [{ freq: 400, gain: -4.5, q: 4, mode: 'Parametric' }] },
  ];

  it('writes EQ bands as a trial and reads them back from the EQ slots; undo restores the slots', async () => {
    const port = new FakeWritePort();
    const before = JSON.stringify(port.channels);
    const trials = createPhaseTrials(
      () => port,
      undefined,
      () => reader(port),
    );
    const read = await trials.apply(eq, 'EQ stage');
    expect(read.eq.get(2)!.slots.filter((s) => s.active)).toEqual([expect.objectContaining({ freq: 400, gain: -4.5 })]);
    await trials.undo();
    expect(JSON.stringify(port.channels)).toBe(before);
  });

  it('a slot that reads back 0.5 dB off takes the trial back', async () => {
    const port = new FakeWritePort();
    const before = JSON.stringify(port.channels);
    const trials = createPhaseTrials(
      () => port,
      undefined,
      () => reader(port, 0.5),
    );
    await expect(trials.apply(eq, 'EQ stage')).rejects.toThrow(/output 3/);
    expect(JSON.stringify(port.channels)).toBe(before);
  });
});
