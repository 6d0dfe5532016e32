/**
 * The outcome of a write made through the Quella editing models reaches the
 * caller against the simulated processor: a set command it answers with
 * "cmd not found" (as it does a value it cannot take) settles as a refusal
 * with its reason, a taken one as confirmed.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PendingWrite, WriteOutcome } from '@/models';
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import { QuellaProtocolError } from '@/devices/quella/errors';
import { connected } from '@/devices/quella/testing/simRig';
import { createQuellaChannelGainModel, createQuellaDelayModel, createQuellaPhaseModel } from './channels';
import { createQuellaXoverModel } from './xover';

const out = (channel: number) => ({ kind: 'per-output' as const, channel });

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const WRITES: Array<{ name: string; command: string; write: (e: QuellaDSP) => PendingWrite }> = [
  { name: 'level', command: 'setOutputGain', write: (e) => createQuellaChannelGainModel(e).setDb(out(1), -12) },
  { name: 'mute', command: 'setMute', write: (e) => createQuellaChannelGainModel(e).setMute(out(1), true) },
  { name: 'delay', command: 'setDelay', write: (e) => createQuellaDelayModel(e).setSamples(out(1), 480) },
  { name: 'phase', command: 'setOutputPhase', write: (e) => createQuellaPhaseModel(e).setInverted(out(1), true) },
  { name: 'crossover', command: 'setHighpass', write: (e) => createQuellaXoverModel(e).setHpf(out(1), { freq: 123 }) },
];

async function outcomeOf(write: PendingWrite): Promise<WriteOutcome> {
  const outcome = write.then((o) => o);
  await vi.runAllTimersAsync();
  return outcome;
}

describe('Quella write outcomes through the editing models', () => {
  it.each(WRITES)('a refused $name write reaches the caller as a refusal', async ({ command, write }) => {
    const { sim, engine } = await connected({ model: 'Quella A1' });
    sim.refuse.add(command);
    const outcome = await outcomeOf(write(engine));
    expect(outcome).toMatchObject({ status: 'refused', reason: 'device' });
    expect((outcome as { error: unknown }).error).toBeInstanceOf(QuellaProtocolError);
  });

  it.each(WRITES)('a $name write the processor takes is confirmed', async ({ write }) => {
    const { engine } = await connected({ model: 'Quella A1' });
    expect(await outcomeOf(write(engine))).toEqual({ status: 'confirmed' });
  });
});
