/**
 * The outcome of a write made through the editing models reaches the caller
 * against the simulated amplifier: a refused level, mute, delay, phase or
 * crossover write settles as a refusal with its reason, a confirmed one as
 * confirmed, and a write replaced by a later one as coalesced.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChannelScope, PendingWrite, WriteOutcome } from '@/models';
import { CMD_SET, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import { DeviceStatusError } from '@/devices/zuno/qz/protocol/errors';
import {
  advance,
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { createChannelGainModel, createDelayModel, createPhaseModel } from './levels';
import { createXoverModel } from './xover';

let rig: EngineRig;

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
});

afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
});

const out = (channel: number): ChannelScope => ({ kind: 'per-output', channel });

async function settle(write: PendingWrite): Promise<WriteOutcome> {
  const outcome = write.then((o) => o);
  await advance(300);
  return outcome;
}

const WRITES: Array<{ name: string; code: number; write: (r: EngineRig) => PendingWrite }> = [
  { name: 'level', code: SetCmd.OutputAttenuation, write: (r) => createChannelGainModel(r.engine).setDb(out(1), -12) },
  { name: 'mute', code: SetCmd.OutputMuting, write: (r) => createChannelGainModel(r.engine).setMute(out(1), true) },
  { name: 'delay', code: SetCmd.OutputDelay, write: (r) => createDelayModel(r.engine).setSamples(out(1), 240) },
  { name: 'phase', code: SetCmd.OutputPhase, write: (r) => createPhaseModel(r.engine).setInverted(out(1), true) },
  {
    name: 'crossover',
    code: SetCmd.OutputXover,
    write: (r) => createXoverModel(r.engine).setHpf(out(1), { freq: 123 }),
  },
];

describe('QZ write outcomes through the editing models', () => {
  it.each(WRITES)('a refused $name write reaches the caller as a refusal', async ({ code, write }) => {
    rig.sim.failCommand(CMD_SET, code, ResponseStatus.InvalidParameter, 1);
    const outcome = await settle(write(rig));
    expect(outcome).toMatchObject({ status: 'refused', reason: 'device' });
    expect((outcome as { error: unknown }).error).toBeInstanceOf(DeviceStatusError);
  });

  it.each(WRITES)('a $name write the amplifier takes is confirmed', async ({ write }) => {
    expect(await settle(write(rig))).toEqual({ status: 'confirmed' });
  });

  it('reports a write that a later one replaced as coalesced; the later one reports the answer', async () => {
    // The first write is refused, but the second one puts the control right: only the second one counts.
    rig.sim.failCommand(CMD_SET, SetCmd.OutputAttenuation, ResponseStatus.InvalidParameter, 1);
    const gain = createChannelGainModel(rig.engine);
    const first = gain.setDb(out(2), -10).then((o) => o);
    const second = gain.setDb(out(2), -11).then((o) => o);
    await advance(300);
    expect(await first).toEqual({ status: 'coalesced' });
    expect(await second).toEqual({ status: 'confirmed' });
    expect(rig.engine.getOutputChannel(2)?.outputLevel).toBe(-11);
  });

  it('reports a write on a channel the amplifier does not have as unsupported, sending nothing', async () => {
    rig.sim.clearRequestLog();
    const outcome = await settle(createChannelGainModel(rig.engine).setDb(out(99), -3));
    expect(outcome).toMatchObject({ status: 'refused', reason: 'unsupported' });
    expect(rig.sim.getRequestLog()).toEqual([]);
  });
});
