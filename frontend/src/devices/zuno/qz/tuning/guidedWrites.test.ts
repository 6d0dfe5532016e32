/**
 * The guided timing write against the simulated QZ amplifier: a write the
 * amplifier refuses, a read-back that differs and a cancel during the write
 * each end with the amplifier holding exactly what it held before.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CMD_SET, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import {
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  settle,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { createUiTranslator } from '@/i18n';
import { createGuidedWrites, type GuidedWritePort } from '@/measurement/guided/steps';
import { runToTimingReady, runToVerifying, timingSolution } from '@/measurement/spine/runFixtures';
import { readOutputEqSnapshot } from '@/measurement/spine/safety';
import { readOutputProcessing } from '@/tuning/readback';
import { createApplyRegistry, takeSnapshot, writeSnapshot } from '@/tuning/trials';
import { type ChannelSnapshot, currentBinding } from '@/tuning/writePort';
import { qzMeasurementPort } from '../measurement/qzMeasurementPort';
import { QzTuningWritePort } from './qzWritePort';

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

/** A run with a timing solution in preview, the guided writes over the simulated amplifier, and its hooks. */
function setup(options: { deviate?: () => void; deviateEq?: () => void; verifying?: boolean } = {}) {
  const d = options.verifying ? runToVerifying() : runToTimingReady();
  if (!options.verifying) d.send('timing-solution-previewed', { solution: timingSolution(d.run, [1, 2, 0.5]) });
  const tuning = new QzTuningWritePort(rig.engine);
  const measurement = qzMeasurementPort(rig.engine);
  const registry = createApplyRegistry();
  const slot = () => rig.engine.getState().selectedPreset;
  const port: GuidedWritePort = {
    async writeTargets(label, targets) {
      const result = await registry.applyCrossoverSolution(
        { channels: targets },
        { port: tuning, label, ownerId: d.run.runId },
      );
      return {
        written: result.channels.filter((c) => c.skipped === 0).map((c) => c.channelIndex),
        skipped: result.channels.filter((c) => c.skipped > 0).map((c) => c.channelIndex),
      };
    },
    readProcessing: async (channels) => {
      options.deviate?.();
      return readOutputProcessing(tuning, channels);
    },
    readEq: async (channels) => {
      options.deviateEq?.();
      return new Map(
        await Promise.all(
          channels.map(async (ch) => [ch, await readOutputEqSnapshot(measurement, ch, slot())] as const),
        ),
      );
    },
    captureRollback: async (channels) => channels.map((ch) => takeSnapshot(tuning, ch)),
    applyRollback: (label, captured) =>
      tuning.runWriteGroup(label, () => {
        for (const snapshot of captured as ChannelSnapshot[]) writeSnapshot(tuning, snapshot, currentBinding(tuning));
      }),
    restoreRunTrials: async () => (await registry.revertOwnerTrials(d.run.runId)).map((f) => f.error),
  };
  let n = 0;
  const writes = createGuidedWrites({
    run: () => d.run,
    send: (type, payload, envelope) => d.send(type, payload, envelope ? { ...envelope } : {}),
    next: () => ++n,
    port,
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    now: () => '2026-01-01T00:00:00Z',
    translator: createUiTranslator('en'),
  });
  const hardware = () => structuredClone(rig.sim.slots[slot()]);
  return { d, writes, hardware };
}

describe('guided timing write on the simulated QZ amplifier', () => {
  it('writes the delays, reads them back and moves the run on', async () => {
    const { d, writes } = setup();
    await settle(writes.applyTiming());
    expect(d.run.phase).toBe('verifying');
    const slot = rig.sim.slots[rig.engine.getState().selectedPreset];
    expect(slot.outputDelay.slice(0, 3)).toEqual([96, 192, 48]);
    expect(d.run.timing.transaction).toMatchObject({ receipt: { readbackMatches: true } });
  });

  it('restores exactly what the amplifier held when it refuses a write', async () => {
    const { d, writes, hardware } = setup();
    const before = hardware();
    rig.sim.failCommand(CMD_SET, SetCmd.OutputDelay, ResponseStatus.InvalidParameter, 1);
    await settle(writes.applyTiming());
    expect(d.run.phase).toBe('failed');
    expect(d.run.restore).toMatchObject({ reason: 'timing-apply-failed', receipt: { restored: true } });
    expect(String((d.run.lastError as { message: string }).message)).toMatch(/status 0x03/);
    expect(hardware()).toEqual(before);
  });

  it('restores exactly when the amplifier holds another delay than written, after the two re-reads', async () => {
    let reads = 0;
    const { d, writes, hardware } = setup({
      deviate: () => {
        reads += 1;
        rig.sim.slots[rig.engine.getState().selectedPreset].outputDelay[1] = 195;
      },
    });
    const before = hardware();
    await settle(writes.applyTiming());
    expect(reads).toBe(3);
    expect(d.run.phase).toBe('failed');
    expect((d.run.lastError as { message: string }).message).toBe(
      'The DSP does not hold the written timing on OUT 2: delay 195≠192.',
    );
    expect(hardware()).toEqual(before);
  });

  it('a cancel during the write restores only after the write has ended, and exactly', async () => {
    const { d, writes, hardware } = setup();
    const before = hardware();
    const write = writes.applyTiming();
    await Promise.resolve();
    const cancel = writes.cancelAndRestore();
    expect(d.run.phase).toBe('restoring');
    await settle(Promise.all([write, cancel]));
    expect(d.run.phase).toBe('cancelled');
    expect(d.run.history.map((e) => e.type).slice(-3)).toEqual([
      'timing-apply-started',
      'cancel-requested',
      'restore-succeeded',
    ]);
    expect(hardware()).toEqual(before);
  });

  it('rolls an L/R match back when the amplifier does not hold it, and the run stays in verifying', async () => {
    let reads = 0;
    const { d, writes, hardware } = setup({
      verifying: true,
      // The first read is the rollback set, the next three read the written EQ back: the amplifier bypasses it.
      deviateEq: () => {
        reads += 1;
        if (reads >= 2 && reads <= 4) rig.sim.slots[rig.engine.getState().selectedPreset].outputEqBypass[0] = 1;
      },
    });
    const band = { freq: 1000, gain: -2, q: 2, mode: 'Parametric' };
    d.send('lr-match-previewed', { solution: { channels: { 0: { channelIndex: 0, eqBands: [band] } } } });
    const before = hardware();
    await settle(writes.applyLrMatch([{ channelIndex: 0, label: 'Woofer FL', bands: [band] }]));
    expect(reads).toBe(5);
    expect(d.run.phase).toBe('verifying');
    expect(d.run.lrMatch.applied).toBe(false);
    const rejected = d.run.attempts.at(-1) as { status: string; error: { code: string; message: string } };
    expect(rejected.error.code).toBe('lr-match-apply-failed');
    expect(rejected.error.message).toBe(
      'The L/R match was not confirmed and has been rolled back: Woofer FL (OUT 1) does not hold the L/R match EQ. DSP EQ is bypassed',
    );
    expect(hardware()).toEqual(before);
  });
});
