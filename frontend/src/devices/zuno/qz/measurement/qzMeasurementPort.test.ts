import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CMD_SET, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import {
  advance,
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import {
  beginListen,
  endListen,
  beginOwnedOperation,
  createMeasurementLease,
  measurementOwners,
  readOutputEqSnapshot,
  soloOutputs,
  type MeasurementDevicePort,
} from '@/measurement';
import { qzMeasurementPort } from './qzMeasurementPort';

let rig: EngineRig;
let port: MeasurementDevicePort;

/** Lets fake time run until the promise settles. */
async function settle<T>(promise: Promise<T>): Promise<T> {
  let done = false;
  promise.then(
    () => (done = true),
    () => (done = true),
  );
  for (let i = 0; i < 500 && !done; i += 1) await advance(20);
  return promise;
}

const outputs = () => port.outputCount()!;
/** The amplifier's own mute flags of the running slot (true = muted). */
const simMutes = () =>
  rig.sim
    .activeSlot()
    .outputMuting.slice(0, outputs())
    .map((m) => m === 1);
const muteSets = () =>
  rig.sim
    .getRequestLog()
    .filter((e) => e.cmdHi === CMD_SET && e.cmdLo === SetCmd.OutputMuting)
    .map((e) => ({ mask: e.payload[1] | (e.payload[2] << 8), muted: e.payload[3] === 1 }));

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  port = qzMeasurementPort(rig.engine);
});

afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
});

describe('strict muting on the simulated QZ amplifier', () => {
  it('solo of outputs 1 and 3 mutes every output, opens exactly those two and reads them back', async () => {
    const n = outputs();
    expect(n).toBeGreaterThanOrEqual(4);
    const result = await settle(soloOutputs(port, [1, 3], port.identity()!));
    expect(muteSets()).toEqual([
      { mask: 2 ** n - 1, muted: true },
      { mask: 0b1010, muted: false },
    ]);
    const expected = Array.from({ length: n }, (_, i) => i !== 1 && i !== 3);
    expect(result).toEqual(expected);
    expect(simMutes()).toEqual(expected);
    // the engine's own flags follow the confirmed state, which is no edit of the preset
    expect(port.localOutputMutes()).toEqual(expected);
    expect(rig.engine.isPresetDirty()).toBe(false);
  });

  it('a refused write ends with every output muted and the fail-safe confirmed', async () => {
    rig.sim.failCommand(CMD_SET, SetCmd.OutputMuting, ResponseStatus.InvalidParameter, 1);
    const error = await settle(soloOutputs(port, [0], port.identity()!)).catch((e: unknown) => e);
    expect(error).toMatchObject({ i18nKey: 'rtaSuite.errors.mute.transactionFailed', failSafeConfirmed: true });
    expect(simMutes().every(Boolean)).toBe(true);
  });

  it('reads back all 30 output EQ slots of the running preset', async () => {
    const snapshot = await settle(readOutputEqSnapshot(port, 0, rig.engine.selectedPreset));
    expect(snapshot.slots).toHaveLength(30);
    expect(snapshot.channelIndex).toBe(0);
  });
});

describe('an owned measurement operation puts the mutes back on every way out', () => {
  const EXITS: {
    name: string;
    end: (
      op: ReturnType<typeof beginOwnedOperation>,
      lease: ReturnType<typeof createMeasurementLease>,
    ) => Promise<void>;
  }[] = [
    { name: 'finished', end: (op) => op.finish() },
    { name: 'cancelled', end: (op) => op.cancel() },
    { name: 'window closed (lease revoked)', end: (_op, lease) => lease.revoke() },
    {
      name: 'a step failed',
      end: async (op) => {
        await op
          .switchStep(async () => {
            await soloOutputs(port, [2], port.identity()!);
            throw new Error('capture failed');
          })
          .catch(() => undefined);
        await op.finish();
      },
    },
  ];

  it.each(EXITS)('$name', async ({ end }) => {
    // a state the user had: outputs 1 and 4 muted
    await settle(Promise.all([rig.engine.setOutputMute(1, true), rig.engine.setOutputMute(4, true)]));
    const before = simMutes();
    // once that is saved, the measurement's own mutes mark nothing edited
    rig.engine.clearDirty();
    const lease = createMeasurementLease();
    const cancelSweep = vi.fn(async () => undefined);
    const op = beginOwnedOperation({
      operationId: 'run-1',
      target: port,
      lease,
      cancelSweep,
      activate: async () => void (await soloOutputs(port, [0], port.identity()!)),
    });
    await settle(op.ready);
    expect(simMutes()).toEqual(before.map((_, i) => i !== 0));
    expect(measurementOwners()).toEqual(['run-1']);
    await settle(end(op, lease));
    expect(simMutes()).toEqual(before);
    expect(port.localOutputMutes()).toEqual(before);
    expect(measurementOwners()).toEqual([]);
    expect(rig.engine.isPresetDirty()).toBe(false);
  });
});

describe('listen stage on the simulated QZ amplifier', () => {
  it('opens the filtered outputs, pins the source and puts both back', async () => {
    const speakers = [
      { channelIndex: 0, speakerType: 'TweeterFL' },
      { channelIndex: 1, speakerType: 'TweeterFR' },
      { channelIndex: 2, speakerType: 'WooferFL' },
    ];
    const forceBefore = rig.engine.getState().digitalForce;
    const before = simMutes();
    const state = await settle(
      beginListen({ speakers, settings: { speakerFilter: { side: 'left' }, listenSource: 'spdif' }, device: port }),
    );
    expect(simMutes()).toEqual(before.map((_, i) => i !== 0 && i !== 2));
    expect(rig.engine.getState().digitalForce).toBe(6);
    await settle(endListen(state, port));
    expect(simMutes()).toEqual(before);
    expect(rig.engine.getState().digitalForce).toBe(forceBefore);
  });
});
