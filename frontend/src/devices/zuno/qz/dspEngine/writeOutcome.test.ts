import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandNotSentError, WriteCancelledError } from '@/devices/zuno/qz/engine/commandQueue';
import { CMD_SET, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import { DeviceStatusError } from '@/devices/zuno/qz/protocol/errors';
import type { DSP } from './dsp';
import { advance, attachAndSettle, closeEngineRig, openEngineRig, type EngineRig } from './testing/engineRig';

let rig: EngineRig;

const sets = (code: number): number[][] =>
  rig.sim
    .getRequestLog()
    .filter((e) => e.cmdHi === CMD_SET && e.cmdLo === code)
    .map((e) => e.payload);

/** The outcome of a write as a value: "confirmed" or the error it was rejected with. */
const outcomeOf = (written: Promise<void>): Promise<unknown> =>
  written.then(
    () => 'confirmed',
    (error: unknown) => error,
  );

/** Keeps the queue busy for `ms` so that writes queued meanwhile wait. */
const holdQueue = (ms: number): Promise<unknown> =>
  rig.engine.runCommandAsync('hold', () => new Promise((resolve) => setTimeout(resolve, ms)));

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
});

afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
});

type Write = { name: string; code: number; write: (engine: DSP) => Promise<void> };

const WRITES: Write[] = [
  { name: 'a plain write', code: SetCmd.OutputPhase, write: (e) => e.setOutputPhase(2, 180) },
  { name: 'a throttled write', code: SetCmd.OutputEQ, write: (e) => e.setOutputEQBand(1, 3, { gain: 4 }) },
  { name: 'a latest-value write', code: SetCmd.MasterVolume, write: (e) => e.setMasterVolume(-20) },
];

describe('a write settles with what the amplifier answered to it', () => {
  it.each(WRITES)('$name resolves once the amplifier confirmed it', async ({ code, write }) => {
    const outcome = outcomeOf(write(rig.engine));
    // Not before the frame went out and its answer came back.
    expect(sets(code)).toEqual([]);
    await advance(200);
    expect(await outcome).toBe('confirmed');
    expect(sets(code)).toHaveLength(1);
  });

  it.each(WRITES)('$name rejects with the refusal the amplifier answered', async ({ code, write }) => {
    rig.sim.failCommand(CMD_SET, code, ResponseStatus.InvalidParameter, 1);
    const outcome = outcomeOf(write(rig.engine));
    await advance(200);
    const error = await outcome;
    expect(error).toBeInstanceOf(DeviceStatusError);
    expect(error).toMatchObject({
      status: ResponseStatus.InvalidParameter,
      message: expect.stringContaining('status 0x03'),
    });
  });

  it('tells apart two writes of the same kind: only the refused one rejects', async () => {
    const first = outcomeOf(rig.engine.setOutputMute(0, true));
    await advance(50);
    rig.sim.failCommand(CMD_SET, SetCmd.OutputMuting, ResponseStatus.InvalidParameter, 1);
    const second = outcomeOf(rig.engine.setOutputMute(1, true));
    const third = outcomeOf(rig.engine.setOutputMute(2, true));
    await advance(200);
    expect(await first).toBe('confirmed');
    expect(await second).toBeInstanceOf(DeviceStatusError);
    expect(await third).toBe('confirmed');
    expect(rig.sim.slots[0].outputMuting.slice(0, 3)).toEqual([1, 0, 1]);
  });

  it('resolves at once when there is nothing to write, and rejects at once when nothing can be sent', async () => {
    const level = rig.engine.getState().outputChannels[0].outputLevel;
    await expect(rig.engine.setOutputLevel(0, level)).resolves.toBeUndefined();
    await expect(rig.engine.setOutputPhase(99, 180)).resolves.toBeUndefined();
    rig.engine.detachControllerSilent();
    await expect(rig.engine.setOutputPhase(1, 180)).rejects.toBeInstanceOf(CommandNotSentError);
  });
});

describe('coalesced writes settle with the write that carried their value', () => {
  it('throttled: a replaced trailing write takes the outcome of the write that replaced it', async () => {
    const first = outcomeOf(rig.engine.setOutputLevel(0, -1));
    await advance(10);
    expect(await first).toBe('confirmed');
    rig.sim.failCommand(CMD_SET, SetCmd.OutputAttenuation, ResponseStatus.InvalidParameter, 1);
    // Within the throttle window: -2 waits as the trailing write and -3 replaces it.
    const second = outcomeOf(rig.engine.setOutputLevel(0, -2));
    const third = outcomeOf(rig.engine.setOutputLevel(0, -3));
    await advance(200);
    const [a, b] = [await second, await third];
    expect(a).toBeInstanceOf(DeviceStatusError);
    expect(a).toBe(b);
    // Two frames: the first value, then one trailing frame carrying -3 dB (step 114).
    expect(sets(SetCmd.OutputAttenuation).map((p) => p[1])).toEqual([118, 114]);
  });

  it.each([
    ['confirmed', false],
    ['refused', true],
  ])('latest value: writes replaced while they waited are %s with the one frame that was sent', async (_, refuse) => {
    if (refuse) rig.sim.failCommand(CMD_SET, SetCmd.MasterVolume, ResponseStatus.InvalidParameter, 1);
    const held = holdQueue(100);
    const outcomes = [-10, -15, -20].map((db) => outcomeOf(rig.engine.setMasterVolume(db)));
    await advance(300);
    await held;
    const results = await Promise.all(outcomes);
    expect(sets(SetCmd.MasterVolume)).toHaveLength(1);
    if (refuse) {
      expect(results[0]).toBeInstanceOf(DeviceStatusError);
      expect(new Set(results).size).toBe(1);
    } else {
      expect(results).toEqual(['confirmed', 'confirmed', 'confirmed']);
      expect(rig.sim.global.masterVolume).toBe(80); // -20 dB
    }
  });

  it('a trailing write dropped by a preset recall rejects as never sent', async () => {
    await outcomeOf(rig.engine.setOutputEQBand(0, 0, { gain: 1 }));
    const trailing = outcomeOf(rig.engine.setOutputEQBand(0, 0, { gain: 2 }));
    void rig.engine.recallPreset(0);
    await advance(300);
    expect(await trailing).toBeInstanceOf(WriteCancelledError);
  });
});

describe('a lost connection rejects the writes it interrupts', () => {
  it.each([
    [
      'the link drops',
      (): Promise<void> => rig.link.disconnect(),
      /pending command outcome may be unknown/,
      /disconnected or reconnecting/,
    ],
    [
      'the engine detaches',
      (): void => rig.engine.detachController(),
      /ProtocolService destroyed/,
      /Queue aborted by disconnect/,
    ],
  ])(
    'when %s, the write on the wire and the write queued behind it reject',
    async (_, lose, onWireError, queuedError) => {
      rig.sim.setSilent(true);
      const onWire = outcomeOf(rig.engine.setOutputPhase(0, 180));
      const queued = outcomeOf(rig.engine.setOutputMute(1, true));
      await advance(100);
      expect(sets(SetCmd.OutputPhase)).toHaveLength(1);
      await lose();
      await advance(100);
      const [a, b] = [await onWire, await queued];
      expect(a).toBeInstanceOf(Error);
      expect((a as Error).message).toMatch(onWireError);
      expect(b).toBeInstanceOf(Error);
      expect((b as Error).message).toMatch(queuedError);
      expect(sets(SetCmd.OutputMuting)).toEqual([]);
    },
  );
});
