/**
 * The outcome of a write made through the Morvik editing models reaches the
 * caller against the simulated amplifier. The amplifier answers a write it
 * takes with its echo; one it leaves alone without an echo counts as
 * refused once the confirmation time has passed.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PendingWrite, WriteOutcome } from '@/models';
import type { DemoMorvikConnection } from '../sim/demoMorvikConnection';
import type { MorvikDSP } from '../engine/morvikDsp';
import { attachSimEngine } from '../testing/simEngine';
import { MorvikNotConfirmedError } from '../errors';
import { CHANNEL_LEVEL_IDS, MorvikParam } from '../protocol/params';
import { createChannelGainModel, createDelayModel, createPhaseModel, createXoverModel } from './semantics';

const out = (channel: number) => ({ kind: 'per-output' as const, channel });

let engine: MorvikDSP;
let demo: DemoMorvikConnection;

beforeEach(async () => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  ({ engine, demo } = await attachSimEngine());
});

afterEach(() => {
  engine.detach();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function settle(write: PendingWrite): Promise<WriteOutcome> {
  const outcome = write.then((o) => o);
  await vi.advanceTimersByTimeAsync(10_000);
  return outcome;
}

const WRITES: Array<{ name: string; id: number; write: () => PendingWrite }> = [
  { name: 'level', id: CHANNEL_LEVEL_IDS[1], write: () => createChannelGainModel(engine).setDb(out(1), -12) },
  { name: 'mute', id: MorvikParam.ChMuteState, write: () => createChannelGainModel(engine).setMute(out(1), true) },
  { name: 'delay', id: MorvikParam.BulkDelayDistance, write: () => createDelayModel(engine).setSamples(out(1), 480) },
  { name: 'phase', id: MorvikParam.Phase180, write: () => createPhaseModel(engine).setInverted(out(1), true) },
  { name: 'crossover', id: MorvikParam.HiFreq, write: () => createXoverModel(engine).setHpf(out(1), { freq: 123 }) },
];

describe('Morvik write outcomes through the editing models', () => {
  it.each(WRITES)('a refused $name write reaches the caller as a refusal', async ({ id, write }) => {
    demo.device.ignore.add(id);
    const outcome = await settle(write());
    expect(outcome).toMatchObject({ status: 'refused', reason: 'device' });
    expect((outcome as { error: unknown }).error).toBeInstanceOf(MorvikNotConfirmedError);
  });

  it.each(WRITES)('a $name write the amplifier takes is confirmed', async ({ write }) => {
    expect(await settle(write())).toEqual({ status: 'confirmed' });
  });

  it('refuses every write while no amplifier is connected', async () => {
    engine.detach();
    expect(await settle(createChannelGainModel(engine).setDb(out(1), -3))).toMatchObject({
      status: 'refused',
      reason: 'notConnected',
    });
  });
});
