import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import type { QzCommands } from '@/devices/zuno/qz/protocol/commands';
import { closeQzRig, openQzRig, type QzRig } from '@/devices/zuno/qz/testing/rig';
import { QzCommandQueue } from './commandQueue';
import { type MicController, MicrophoneLease } from './microphoneLease';

let rig: QzRig;
let connected = true;
let warn: ReturnType<typeof vi.fn>;

function leaseOverSimulator() {
  const queue = new QzCommandQueue<QzCommands>({
    controller: () => (connected ? rig.cmds : null),
    setBusy: () => undefined,
    log: { warn: () => undefined, error: () => undefined },
  });
  const lease = new MicrophoneLease<QzCommands>({
    connected: () => connected,
    controller: () => (connected ? rig.cmds : null),
    runCommandAsync: (label, fn, readonly) => queue.runCommandAsync(label, fn, readonly),
    enqueue: (label, execute, readonly, onDropped) => queue.enqueue(label, execute, readonly, onDropped),
    outputCount: () => 12,
    log: { warn },
  });
  return { queue, lease };
}

/** SET Microphone / MicMute / RTARouting requests the amplifier received, as [command, ...payload]. */
function micTraffic(): number[][] {
  const codes = new Set<number>([SetCmd.Microphone, SetCmd.MicMute, SetCmd.RTARouting]);
  return rig.link.master
    .getRequestLog()
    .filter((r) => r.cmdHi === 1 && codes.has(r.cmdLo))
    .map((r) => [r.cmdLo, ...r.payload]);
}

const MIC = SetCmd.Microphone;
const MUTE = SetCmd.MicMute;

beforeEach(async () => {
  vi.useFakeTimers();
  connected = true;
  warn = vi.fn();
  rig = await openQzRig();
  rig.link.master.enableRequestLog();
});

afterEach(async () => {
  await closeQzRig(rig);
  vi.useRealTimers();
});

describe('MicrophoneLease against the simulated amplifier', () => {
  it('refuses output 12 of a 12-output amplifier without any command', async () => {
    const { lease } = leaseOverSimulator();
    const l = lease.acquire(12);
    await expect(l.ready).rejects.toThrow('Invalid microphone feedback output 12');
    await l.release();
    expect(micTraffic()).toEqual([]);
    await expect(lease.acquire(1.5).ready).rejects.toThrow('Invalid microphone feedback output 1.5');
  });

  it('follows the newest of two leases and disables with the last release', async () => {
    const { lease } = leaseOverSimulator();
    const two = lease.acquire(2);
    await two.ready;
    const five = lease.acquire(5);
    await five.ready;
    expect(lease.enabled).toBe(true);
    expect(lease.hardwareChannel).toBe(5);
    await five.release();
    expect(lease.hardwareChannel).toBe(2);
    await two.release();
    await two.release();
    expect(lease.enabled).toBe(false);
    expect(micTraffic()).toEqual([
      [MIC, 2, 1],
      [MUTE, 0],
      [MIC, 5, 1],
      [MUTE, 0],
      [MIC, 2, 1],
      [MUTE, 0],
      [MIC, 2, 0],
    ]);
    expect(lease.idle).toBe(true);
  });

  it('refuses to acquire while disconnected', async () => {
    const { lease } = leaseOverSimulator();
    connected = false;
    await expect(lease.acquire(0).ready).rejects.toThrow('Cannot acquire built-in microphone while disconnected');
    expect(lease.idle).toBe(true);
  });

  it('releases a lease whose enable the amplifier refused', async () => {
    const { lease } = leaseOverSimulator();
    rig.link.master.failCommand(1, SetCmd.Microphone, ResponseStatus.InvalidParameter, 1);
    await expect(lease.acquire(3).ready).rejects.toThrow('SET:Microphone failed: device returned status 0x03');
    expect(lease.enabled).toBe(false);
    expect(micTraffic()).toEqual([
      [MIC, 3, 1],
      [MIC, 0, 0],
    ]);
    expect(lease.idle).toBe(true);
  });

  it('fails a release after three refused attempts and keeps the routing back meanwhile', async () => {
    const { lease } = leaseOverSimulator();
    const l = lease.acquire(4);
    await l.ready;
    rig.link.master.failCommand(1, SetCmd.Microphone, ResponseStatus.InvalidParameter, 3);
    await expect(l.release()).rejects.toThrow('SET:Microphone failed: device returned status 0x03');
    expect(micTraffic().filter(([c, , on]) => c === MIC && on === 0)).toHaveLength(3);
    expect(lease.idle).toBe(false);
    await lease.setRtaRouting(1, 2, 3);
    await vi.advanceTimersByTimeAsync(0);
    const traffic = micTraffic();
    expect(traffic.slice(-2)).toEqual([
      [MIC, 4, 0],
      [SetCmd.RTARouting, 1, 2, 3],
    ]);
    expect(lease.idle).toBe(true);
  });

  it('queues the analyser routing only after the last lease has gone', async () => {
    const { lease } = leaseOverSimulator();
    const l = lease.acquire(1);
    await l.ready;
    const routed = lease.setRtaRoutingAsync(0, 4, 5);
    await vi.advanceTimersByTimeAsync(10);
    expect(micTraffic().some(([c]) => c === SetCmd.RTARouting)).toBe(false);
    await l.release();
    await routed;
    expect(micTraffic().slice(-2)).toEqual([
      [MIC, 1, 0],
      [SetCmd.RTARouting, 0, 4, 5],
    ]);
    expect(await rig.cmds.getRTARouting()).toEqual({ source: 0, leftCh: 4, rightCh: 5 });
  });

  it('skips the routing with a warning when the link is down', async () => {
    const { lease } = leaseOverSimulator();
    const l = lease.acquire(1);
    await l.ready;
    connected = false;
    await lease.setRtaRouting(0, 1, 2);
    expect(warn).toHaveBeenCalledWith(
      '[DSP] RTA routing skipped because MIC release did not complete:',
      expect.any(Error),
    );
    expect(warn.mock.calls[0][1].message).toBe('Cannot set RTA routing while disconnected');
  });

  it('confirms a release for disconnect when the link is gone', async () => {
    const { lease } = leaseOverSimulator();
    await lease.enableLegacy();
    await lease.enableLegacy();
    expect(micTraffic()).toEqual([
      [MIC, 0, 1],
      [MUTE, 0],
    ]);
    connected = false;
    await expect(lease.releaseForDisconnect()).resolves.toBeUndefined();
    expect(lease.enabled).toBe(false);
    await expect(lease.disableLegacy()).resolves.toBeUndefined();
  });

  it('restores a lease after a reconnect', async () => {
    const { lease } = leaseOverSimulator();
    const l = lease.acquire(6);
    await l.ready;
    lease.suspendHardwareSync();
    lease.markHardwareUnknown();
    expect(lease.enabled).toBe(false);
    const pending = lease.sync();
    await vi.advanceTimersByTimeAsync(10);
    expect(micTraffic()).toHaveLength(2);
    lease.resumeHardwareSync();
    await pending;
    expect(micTraffic().slice(-2)).toEqual([
      [MIC, 6, 1],
      [MUTE, 0],
    ]);
    expect(lease.enabled).toBe(true);
  });
});

describe('MicrophoneLease routing read-back', () => {
  it('fails when the amplifier reports another route', async () => {
    const controller: MicController = {
      setMicrophone: async () => undefined,
      setMicMute: async () => undefined,
      setRTARouting: async () => undefined,
      getRTARouting: async () => ({ source: 0, leftCh: 0, rightCh: 1 }),
    };
    const lease = new MicrophoneLease<MicController>({
      connected: () => true,
      controller: () => controller,
      runCommandAsync: (_label, fn) => fn(controller),
      enqueue: () => undefined,
      outputCount: () => 8,
    });
    await expect(lease.setRtaRoutingAsync(1, 2, 3)).rejects.toThrow(
      'RTA routing readback did not match the requested route',
    );
  });
});
