/**
 * The outcome of a write made through the Dravo editing models reaches the
 * caller against the simulated device: a refused level, mute, delay or
 * phase write settles as a refusal with its reason, a taken one as
 * confirmed. Dravo crossovers live in the EQ chain as filter cascades, so
 * the crossover model refuses every write without sending anything.
 */
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { PendingWrite, XoverModel } from '@/models';
import { DravoDeviceError } from '../protocol/errors';
import { dravoRig } from '../testing/rig';
import { createXoverModel } from './channels';
import { dravoChannelGain, dravoDelay, dravoPhase } from './index';

afterEach(() => vi.restoreAllMocks());

const out = (channel: number) => ({ kind: 'per-output' as const, channel });
type Rig = Awaited<ReturnType<typeof dravoRig>>;

const WRITES: Array<{ name: string; register: string; write: (r: Rig) => PendingWrite }> = [
  { name: 'level', register: 'gain.out.2', write: (r) => dravoChannelGain(r.engine).setDb(out(1), -12) },
  { name: 'mute', register: 'mute.out.2', write: (r) => dravoChannelGain(r.engine).setMute(out(1), true) },
  { name: 'delay', register: 'delay.out.2', write: (r) => dravoDelay(r.engine).setSamples(out(1), 240) },
  { name: 'phase', register: 'phase.out.2', write: (r) => dravoPhase(r.engine).setInverted(out(1), true) },
];

/** A rig with the gain scales read, as the pages have them before a level is written. */
async function ready(options: Parameters<typeof dravoRig>[0] = {}): Promise<Rig> {
  const rig = await dravoRig(options);
  await dravoChannelGain(rig.engine).load(out(0));
  return rig;
}

describe('Dravo write outcomes through the editing models', () => {
  it.each(WRITES)('a refused $name write reaches the caller as a refusal', async ({ register, write }) => {
    const rig = await ready({ refuseSets: [register] });
    const outcome = await write(rig);
    expect(outcome).toMatchObject({ status: 'refused', reason: 'device' });
    expect((outcome as { error: unknown }).error).toBeInstanceOf(DravoDeviceError);
    rig.done();
  });

  it.each(WRITES)('a $name write the device takes is confirmed', async ({ write }) => {
    const rig = await ready();
    expect(await write(rig)).toEqual({ status: 'confirmed' });
    rig.done();
  });

  it('refuses a crossover write as unsupported: the crossovers are EQ cascades', async () => {
    const rig = await dravoRig();
    const before = rig.device.received.length;
    const xover: XoverModel = createXoverModel();
    expect(await xover.setHpf(out(1), { freq: 120 })).toMatchObject({
      status: 'refused',
      reason: 'unsupported',
    });
    expect(rig.device.received.length).toBe(before);
    rig.done();
  });
});
