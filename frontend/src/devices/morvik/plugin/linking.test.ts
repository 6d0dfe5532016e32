import { afterEach, describe, expect, it } from 'vitest';
import { CommandLog } from '@/devices/commandLog';
import { MorvikController } from '../engine/controller';
import { MorvikDSP } from '../engine/morvikDsp';
import { MorvikUserError } from '../errors';
import { createDemoMorvikConnection } from '../sim/demoMorvikConnection';
import { createMorvikChannelLinking } from './linking';
import { createMorvikMeasurementTarget } from './measurement';

const quiet = { debug: () => {}, info: () => {}, warn: () => {}, error: () => {} };
let engine: MorvikDSP | null = null;

async function attached(variant: number) {
  const demo = createDemoMorvikConnection(variant, { random: () => 0 });
  await demo.connectWifi();
  engine = new MorvikDSP({
    createController: (c) => new MorvikController(c, { console: quiet, log: new CommandLog() }),
  });
  await engine.attachController(demo);
  const c = engine.getController()!;
  await expect.poll(() => c.state.dumpStep, { timeout: 5000 }).toBe(4);
  await expect.poll(() => c.state.eqOut.every((ch) => ch.every((b) => b !== null)), { timeout: 5000 }).toBe(true);
  return { demo, engine, c };
}

afterEach(() => {
  engine?.detach();
  engine = null;
});

describe('Morvik pair linking', () => {
  it('copies the source EQ and crossover to the partner, confirmed by the amplifier', async () => {
    const { demo, engine, c } = await attached(1);
    demo.device.state.outEq[1][3] = { freq: 250, gain: 120 - 45, q: 30, type: 1 };
    demo.device.state.hiFreq[1] = 123;
    c.state.eqOut[1][3] = null; // re-read below
    await c.cmds.requestParameters(4);
    await expect.poll(() => c.state.eqOut[1][3]?.freqHz).toBe(250);
    const linking = createMorvikChannelLinking(engine);
    expect(linking.supported).toBe(true);
    await linking.link({ kind: 'per-output', pair: 0 }, 'odd');
    expect(linking.isLinked({ kind: 'per-output', pair: 0 })).toBe(true);
    expect(demo.device.state.outEq[0][3]).toEqual(demo.device.state.outEq[1][3]);
    expect(demo.device.state.hiFreq[0]).toBe(123);
  });

  it('fails with the not-loaded text and leaves the pair unlinked', async () => {
    const { engine, c } = await attached(1);
    c.state.eqOut[0][5] = null;
    const linking = createMorvikChannelLinking(engine);
    const failure = await linking.link({ kind: 'per-output', pair: 0 }, 'even').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(MorvikUserError);
    expect((failure as Error).message).toBe(
      'Linking CH1 and CH2 failed: The EQ of CH1 has not been loaded from the amplifier yet - wait for it to finish and link again.',
    );
    expect(linking.isLinked({ kind: 'per-output', pair: 0 })).toBe(false);
    await expect(linking.link({ kind: 'per-output', pair: 4 }, 'even')).rejects.toThrow('There is no pair 5.');
  });
});

describe('Morvik measurement target', () => {
  it('reads outputs with their speaker types, writes through the models and reports a failed write at the flush', async () => {
    const { demo, engine, c } = await attached(0);
    const target = createMorvikMeasurementTarget(engine);
    expect(target.measurement).toMatchObject({
      level: 'workspace',
      outputEqSlots: 10,
      sampleRate: 96000,
      maxDelaySamples: 1920,
      supportsStrictMute: true,
    });
    expect(target.getState().outputChannels[0].speakerType).toBe('TweeterFL');
    target.setOutputPhase(2, 180);
    await target.hwFlush();
    await expect.poll(() => demo.device.state.phases[2]).toBe(true);
    await target.runCommandAsync!('mute', (d) =>
      (d as { setOutputMuting(m: number, on: boolean): Promise<void> }).setOutputMuting(0b101, true),
    );
    expect([demo.device.state.mutes[0], demo.device.state.mutes[1], demo.device.state.mutes[2]]).toEqual([
      true,
      false,
      true,
    ]);
    target.enqueueTargetBindingGuard({ model: engine.state.model, serial: null, slot: 0 });
    c.state.activeSlot = 1;
    await expect(target.hwFlush()).rejects.toThrow(/measurement target changed mid-operation/);
  });
});
