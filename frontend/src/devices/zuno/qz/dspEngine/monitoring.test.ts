import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CMD_GET, CMD_SET, GetCmd, NtfCmd, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import { decodeMeters, meterDb } from './monitoring';
import { OwnLoadTracker } from './presetStore';
import { markOpenSystemMute } from './systemMute';
import { advance, attachAndSettle, closeEngineRig, openEngineRig, type EngineRig } from './testing/engineRig';

let rig: EngineRig;

const run = advance;

const attach = (r: EngineRig = rig): Promise<void> => attachAndSettle(r, true);

const requests = (hi: number, code: number): number[][] =>
  rig.sim
    .getRequestLog()
    .filter((e) => e.cmdHi === hi && e.cmdLo === code)
    .map((e) => e.payload);

/** Holds the engine's queue on a command until the returned function is called. */
function blockQueue(): () => void {
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  rig.engine.queue.enqueue('test gate', () => gate, true);
  return release;
}

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
});

afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
});

describe('meter values', () => {
  it.each([
    [[0, 0x80, 0, 0], 20 * Math.log10(0.5) + 2.1],
    [[1, 0, 0, 0], 0],
    [[0, 0, 0, 0], -100],
    [[0, 0, 0, 1], -60],
  ])('%j reads %f dB', (bytes, db) => {
    expect(meterDb(bytes, 0)).toBeCloseTo(db, 6);
  });

  it('reads a channel with fewer than four bytes as silent', () => {
    expect(decodeMeters([1, 0, 0, 0, 0, 0x80], 3)).toEqual([0, -100, -100]);
  });
});

describe('changes by other clients', () => {
  it('re-reads an output EQ changed elsewhere even while another channel is being dragged', async () => {
    await attach();
    rig.engine.setOutputEQBand(9, 3, { gain: 2 });
    await run(10); // the leading write and its echo are through
    rig.engine.setOutputEQBand(9, 3, { gain: 3 }); // the trailing write waits
    expect(rig.engine.queue.isThrottleActive('outEQ:9:')).toBe(true);
    // another client writes band 1 of output 1
    rig.sim.applyForeign(CMD_SET, SetCmd.OutputEQ, [0, 0b1, 0, 1, 0xe8, 0x03, 30, 0, 20, 0]);
    await run(100);
    const reads = requests(CMD_GET, GetCmd.OutputEQ).map((p) => p[1]);
    expect(reads).toContain(0);
    expect(reads).not.toContain(9);
    expect(rig.engine.getState().outputChannels[0].eqBands[1]).toMatchObject({ freq: 1000, gain: 3, q: 2 });
    expect(rig.engine.getState().outputChannels[9].eqBands[3].gain).toBe(3);
  });

  it('queues a single re-read for ten notifications of the same change', async () => {
    await attach();
    const release = blockQueue();
    for (let i = 0; i < 10; i++) rig.sim.injectNotification(NtfCmd.ParamChanged, [1, SetCmd.OutputMuting, 0, 1, 0]);
    await run(100);
    release();
    await run(100);
    expect(requests(CMD_GET, GetCmd.OutputMuting)).toHaveLength(1);
  });

  it('does not re-read the echo of its own write', async () => {
    await attach();
    rig.engine.setOutputPhase(1, 180);
    await run(300);
    expect(requests(CMD_SET, SetCmd.OutputPhase)).toHaveLength(1);
    expect(requests(CMD_GET, GetCmd.OutputPhase)).toHaveLength(0);
  });

  it('ignores volume notifications while its own master-volume write is younger than 200 ms', async () => {
    await attach();
    const seen: number[] = [];
    rig.engine.on('masterVolume', (p: { value: number }) => seen.push(p.value));
    rig.engine.setMasterVolume(-12);
    await run(20);
    rig.sim.injectNotification(NtfCmd.Volume, [120 - 60]); // -30 dB, a stale echo
    await run(50);
    expect(rig.engine.getState().masterVolume).toBe(-12);
    await run(300);
    rig.sim.injectNotification(NtfCmd.Volume, [120 - 50]); // the panel turns it to -25 dB
    await run(20);
    expect(rig.engine.getState().masterVolume).toBe(-25);
    expect(seen).toEqual([-12, -25]);
  });
});

describe('foreign preset loads', () => {
  it('aborts a wizard transaction, tells the user and reads the new preset completely', async () => {
    rig.sim.global.usedSlots = [true, true, true, true];
    rig.sim.slots[2].outputAttenuation[0] = 110;
    await attach();
    const aborted: unknown[] = [];
    rig.engine.on('presetWorkAborted', (p) => aborted.push(p));
    let wrote = 0;
    rig.engine.queue.enqueueGroup({
      kind: 'group',
      label: 'Wizard write preset 1',
      abortOnError: true,
      abortNotice: { kind: 'wizard', slot: 0 },
      commands: Array.from({ length: 20 }, (_, k) => ({
        label: `wizard ${k}`,
        execute: async (c) => {
          await c.setOutputPhase(0, new Array(12).fill(0));
          await new Promise((resolve) => setTimeout(resolve, 10));
          wrote++;
        },
      })),
    });
    await run(25);
    rig.sim.simulateForeignLoad(2);
    await run(500);
    await rig.engine.store.loadPromise;
    expect(wrote).toBeLessThan(20);
    expect(aborted).toEqual([{ kind: 'wizard', slot: 2 }]);
    expect(rig.engine.getState().selectedPreset).toBe(2);
    expect(rig.engine.getState().outputChannels[0].outputLevel).toBe(-5);
    expect(requests(CMD_GET, GetCmd.OutputConfig)).toEqual([[2]]);
    expect(requests(CMD_GET, GetCmd.OutputEQ).length).toBeGreaterThan(0);
  });

  it('reports lost edits when a dirty preset is replaced by another device', async () => {
    rig.sim.global.usedSlots = [true, true, true, true];
    await attach();
    rig.engine.setOutputMute(2, true);
    await run(100);
    const aborted: unknown[] = [];
    rig.engine.on('presetWorkAborted', (p) => aborted.push(p));
    rig.sim.simulateForeignLoad(1);
    await run(300);
    expect(aborted).toEqual([{ kind: 'edits', slot: 0, target: 1 }]);
    expect(rig.engine.isPresetDirty()).toBe(false);
  });
});

describe('own slot loads', () => {
  it('recognise their Preset notification up to 5 s after the command settled', () => {
    let now = 0;
    const tracker = new OwnLoadTracker(() => now);
    const settle = tracker.record(2);
    now = 60000; // still running: never expires
    expect(tracker.consume(2)).toBe(true);
    tracker.record(1)();
    now += 4999;
    expect(tracker.consume(3)).toBe(false);
    expect(tracker.consume(1)).toBe(true);
    tracker.record(1)();
    now += 5001;
    expect(tracker.consume(1)).toBe(false);
    settle();
  });
});

describe('keep-alive', () => {
  it('treats a changed boot id as a lost link', async () => {
    await attach();
    const connected: unknown[] = [];
    rig.engine.on('connected', (p) => connected.push(p));
    rig.sim.config.bootId = (rig.sim.config.bootId + 7) & 0xff;
    await run(5100);
    expect(connected).toEqual([{ connected: false }]);
    expect(rig.engine.getController()).toBeNull();
    expect(rig.logs.some((l) => l.text.includes('DSP rebooted, triggering reconnect'))).toBe(true);
  });

  it('keeps running after a recall dropped a waiting keep-alive', async () => {
    rig.sim.global.usedSlots = [true, true, false, false];
    await attach();
    const release = blockQueue();
    await run(5000); // a keep-alive is now waiting behind the gate
    void rig.engine.recallPreset(1);
    release();
    await run(600);
    const before = requests(CMD_GET, 0xff).length;
    await run(5000);
    expect(requests(CMD_GET, 0xff).length).toBe(before + 1);
  });
});

describe('system mute left open by an interrupted transaction', () => {
  it('is lifted at the next connect and the mark removed', async () => {
    markOpenSystemMute(rig.sim.global.serialNumber);
    await attach();
    rig.sim.enableRequestLog();
    expect(rig.marks.entries.size).toBe(0);
    expect(rig.logs.some((l) => l.text === '[DSP] lifted the system mute an earlier wizard write left open')).toBe(
      true,
    );
  });

  it('waits while a phone is connected over Bluetooth and lifts it when the phone leaves', async () => {
    const serial = rig.sim.global.serialNumber;
    markOpenSystemMute(serial);
    rig.sim.config.hostClients = 0b011;
    const done = rig.engine.attachController(rig.controller);
    await run(50);
    await done;
    await run(200);
    expect(requests(CMD_SET, SetCmd.SystemMute)).toEqual([]);
    expect(rig.marks.entries.size).toBe(1);
    rig.sim.setHostClients(0b001);
    await run(100);
    expect(requests(CMD_SET, SetCmd.SystemMute)).toEqual([[0]]);
    expect(rig.marks.entries.size).toBe(0);
    expect(
      rig.logs.some(
        (l) => l.text === '[heldBackUnmute] the other host is gone — the held-back system unmute is through',
      ),
    ).toBe(true);
  });
});
