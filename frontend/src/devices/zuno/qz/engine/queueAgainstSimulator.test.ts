import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CONNECTION_EVENTS } from '@/devices/connection';
import type { QzCommands } from '@/devices/zuno/qz/protocol/commands';
import { ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import { ConnectionLostError } from '@/devices/zuno/qz/protocol/errors';
import { closeQzRig, openQzRig, type QzRig } from '@/devices/zuno/qz/testing/rig';
import { QzCommandQueue } from './commandQueue';

let rig: QzRig;
let queue: QzCommandQueue<QzCommands>;
let attached = true;

beforeEach(async () => {
  vi.useFakeTimers();
  attached = true;
  rig = await openQzRig();
  rig.link.master.enableRequestLog();
  queue = new QzCommandQueue<QzCommands>({
    controller: () => (attached ? rig.cmds : null),
    setBusy: () => undefined,
    log: { warn: () => undefined, error: () => undefined },
  });
});

afterEach(async () => {
  await closeQzRig(rig);
  vi.useRealTimers();
});

const sets = (code: number) =>
  rig.link.master
    .getRequestLog()
    .filter((r) => r.cmdHi === 1 && r.cmdLo === code)
    .map((r) => r.payload);

describe('QzCommandQueue against the simulated amplifier', () => {
  it('turns a slider drag into a leading and a trailing EQ write', async () => {
    const gains = [-10, -20, -30, -40, -50];
    for (const g of gains) {
      queue.enqueueThrottled('eq:out:0:3', `eq ${g}`, (c) => c.setOutputEQ(0, 1, 3, [232, 3, g & 0xff, 0xff, 10, 0]));
      await vi.advanceTimersByTimeAsync(5);
    }
    await vi.advanceTimersByTimeAsync(100);
    expect(sets(SetCmd.OutputEQ).map((p) => p[6])).toEqual([-10 & 0xff, -50 & 0xff]);
    const band = (await rig.cmds.getOutputEQ(0, 0, 0))[3];
    expect(band.gain).toBe(-5);
  });

  it('writes only the newest master volume and reads it back once', async () => {
    let readBacks = 0;
    const readBack = () => {
      readBacks++;
      queue.enqueue('refetch:volume', async (c) => c.getMasterVolume(), true);
    };
    queue.enqueue('slow read', (c) => c.getOutputXover(0), true);
    for (const v of [81, 82, 83, 84])
      queue.enqueueLatest('volume', `volume ${v}`, (c) => c.setMasterVolume(v), { readBack });
    await queue.flush();
    expect(sets(SetCmd.MasterVolume)).toEqual([[84]]);
    expect(readBacks).toBe(1);
    expect(await rig.cmds.getMasterVolume()).toBe(84);
  });

  it('aborts a write group on a refused command and still runs its cleanup', async () => {
    rig.link.master.failCommand(1, SetCmd.OutputDelay, ResponseStatus.InvalidParameter, 1);
    const result = queue.runHardwareWriteGroup('apply delays', () => {
      queue.enqueue('gain', (c) => c.setOutputAttenuation(0, [100]));
      queue.enqueue('delay', (c) => c.setOutputDelay(0, [100]));
      queue.enqueue('phase', (c) => c.setOutputPhase(0, [1]));
    });
    await expect(result).rejects.toThrow('SET:OutputDelay failed: device returned status 0x03');
    expect(sets(SetCmd.OutputPhase)).toEqual([]);
    expect((await rig.cmds.getOutputAttenuation(0))[0]).toBe(100);

    const done = vi.fn();
    queue.enqueueGroup({
      kind: 'group',
      label: 'measure',
      abortOnError: true,
      onComplete: done,
      commands: [
        { label: 'mute', execute: (c) => c.setOutputMuting(0xfff, true) },
        { label: 'bad', execute: (c) => c.setOutputBridged(0, [2, 2]) },
        { label: 'skipped', execute: (c) => c.setMasterVolume(1) },
        { label: 'unmute', execute: (c) => c.setOutputMuting(0xfff, false), cleanup: true },
      ],
    });
    await queue.flush();
    expect(done.mock.calls[0][0].message).toBe('SET:OutputBridged failed: device returned status 0x03');
    expect(sets(SetCmd.OutputMuting).map((p) => p[3])).toEqual([1, 0]);
    expect(sets(SetCmd.MasterVolume)).toEqual([]);
  });

  it('a barrier resolves once earlier writes have landed', async () => {
    queue.enqueue('w', (c) => c.setOffDelay(3));
    await queue.barrier();
    expect(sets(SetCmd.OffDelay)).toEqual([[3, 0]]);
  });

  it('a lost link ends the running command; the reconnect aborts the rest', async () => {
    rig.faulty.setIncomingFault({ kind: 'delay', ms: 500 });
    const first = queue.runCommandAsync('first', (c) => c.getMasterVolume(), true);
    const second = queue.runCommandAsync('second', (c) => c.getMasterVolume(), true);
    const firstResult = first.catch((e: unknown) => e);
    const secondResult = second.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(100);
    rig.faulty.raise(CONNECTION_EVENTS.RECONNECTING);
    attached = false;
    queue.abort('Queue aborted by reconnect');
    await vi.advanceTimersByTimeAsync(1000);
    expect(await firstResult).toBeInstanceOf(ConnectionLostError);
    expect(((await secondResult) as Error).message).toBe('Queue aborted by reconnect');
  });
});
