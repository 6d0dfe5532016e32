import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  advance,
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { runWorkspaceSweepCapture, flattenOutputsForRun } from '@/measurement';
import { fakeCaptureServices } from '@/measurement/guided/capture/testing/fakeCaptureServices';
import type { SweepResult } from '@/platform';
import { NtfCmd } from '@/devices/zuno/qz/protocol/constants';
import { DigitalSource } from './digitalSource';
import { qzCaptureDsp } from './qzCaptureDsp';

let rig: EngineRig;

async function settle<T>(promise: Promise<T>): Promise<T> {
  let done = false;
  promise.then(
    () => (done = true),
    () => (done = true),
  );
  for (let i = 0; i < 1000 && !done; i += 1) await advance(20);
  return promise;
}

/** The amplifier's own copy of the running slot's output processing. */
const slotOutputs = () => {
  const s = rig.sim.activeSlot() as unknown as Record<string, unknown>;
  return JSON.stringify(Object.fromEntries(Object.entries(s).filter(([k]) => k.startsWith('output'))));
};

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
});

afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
});

describe('the QZ amplifier as the capture amplifier', () => {
  it('flattens every output for a run and puts the old tuning back exactly', async () => {
    const e = rig.engine;
    await settle(e.setOutputLevel(0, -6, false));
    await settle(e.setOutputPhase(1, 180));
    await settle(e.setOutputDelay(2, 240, false));
    await settle(e.setOutputEQBand(0, 3, { gain: -4.5, q: 2 }, false));
    await settle(e.setOutputHPF(3, { freq: 2500, slope: 24 }));
    const before = slotOutputs();
    const dsp = qzCaptureDsp(e);
    const flat = await settle(flattenOutputsForRun(dsp));
    const o = dsp.getOutputChannel(0)!;
    expect([o.outputLevel, dsp.getOutputChannel(1)!.phase, dsp.getOutputChannel(2)!.delay]).toEqual([0, 0, 0]);
    expect(o.eqBands.every((b) => b.gain === 0)).toBe(true);
    expect(slotOutputs()).not.toBe(before);
    await settle(flat.restore());
    expect(slotOutputs()).toBe(before);
    expect(dsp.getOutputChannel(0)!.outputLevel).toBe(-6);
  });

  it('solos an output with protection for a sweep and restores mutes and crossovers', async () => {
    const dsp = qzCaptureDsp(rig.engine);
    const before = slotOutputs();
    const mutesDuring: boolean[][] = [];
    const { s } = fakeCaptureServices({ mutes: () => [] } as never, async () => {
      mutesDuring.push(
        rig.sim
          .activeSlot()
          .outputMuting.slice(0, dsp.outputCount())
          .map((m: number) => m === 1),
      );
      return { frequencies: [], magnitude: [], phase: [] } as unknown as SweepResult;
    });
    s.virtual = { call: async () => 0, now: () => 0, sleep: async () => undefined };
    await settle(
      runWorkspaceSweepCapture({
        channelIndex: 1,
        params: {},
        dspApi: dsp,
        expectedBinding: dsp.binding(),
        services: s,
      }),
    );
    expect(mutesDuring).toHaveLength(1);
    expect(mutesDuring[0].map((m, i) => (m ? null : i)).filter((i) => i !== null)).toEqual([1]);
    expect(slotOutputs()).toBe(before);
  });

  /** The digital force the amplifier holds in its running preset. */
  const ampForce = () => (rig.sim.activeSlot() as unknown as { digitalForce: number }).digitalForce;

  it.each([
    {
      name: 'the one input heard is held and let go',
      heard: [DigitalSource.USB],
      forced: 0,
      pin: { pinned: true, input: 'USB', reason: 'only-source' },
      held: DigitalSource.USB,
    },
    {
      name: 'of two inputs heard the newest is held',
      heard: [DigitalSource.SPDIF, DigitalSource.USB],
      forced: 0,
      pin: { pinned: true, input: 'USB', reason: 'most-recent' },
      held: DigitalSource.USB,
    },
    {
      name: 'an input the operator forced stays as it is',
      heard: [DigitalSource.USB],
      forced: DigitalSource.SPDIF,
      pin: { pinned: false, reason: 'operator-forced', input: 'SPDIF' },
      held: DigitalSource.SPDIF,
    },
    {
      name: 'nothing playing is nothing to hold',
      heard: [DigitalSource.OFF],
      forced: 0,
      pin: { pinned: false, reason: 'no-digital-source', input: null },
      held: 0,
    },
  ])('the digital input of a head-unit run: $name', async ({ heard, forced, pin, held }) => {
    const e = rig.engine;
    if (forced) await settle(e.setDigitalForce(forced));
    // the amplifier reports the inputs it plays, before and after the measurement page opens
    rig.sim.notify(NtfCmd.DigitalInput, [heard[0]]);
    await advance(200);
    const dsp = qzCaptureDsp(e);
    for (const source of heard.slice(1)) {
      rig.sim.notify(NtfCmd.DigitalInput, [source]);
      await advance(200);
    }
    expect(dsp.digitalInput!()).toEqual({
      active: heard.at(-1) ? 'USB' : 'Off',
      force: forced ? 'SPDIF' : 'Off',
      priority: 'Off',
    });
    expect(await settle(dsp.pinDigitalInput!())).toEqual(pin);
    expect(ampForce()).toBe(held);
    expect(await settle(dsp.releaseDigitalInput!())).toBe(pin.pinned);
    expect(ampForce()).toBe(forced);
  });
});
