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
import { createGuidedWrites, type GuidedWritePort } from '@/measurement';
import { runToTimingReady, runToVerifying, timingSolution } from '@/measurement/spine/runFixtures';
import { guidedWritePort, createApplyRegistry } from '@/tuning';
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
  const base = guidedWritePort({ tuning, device: measurement, registry, ownerId: () => d.run.runId });
  const port: GuidedWritePort = {
    ...base,
    readProcessing: (channels) => {
      options.deviate?.();
      return base.readProcessing(channels);
    },
    readEq: (channels) => {
      options.deviateEq?.();
      return base.readEq(channels);
    },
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
  const hardware = () => structuredClone(rig.sim.slots[rig.engine.getState().selectedPreset]);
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
    // what the outputs hold before the write, then the read-back and its two re-reads
    expect(reads).toBe(4);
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

  it('writes the planned crossovers and records them once the amplifier reads them back', async () => {
    const { d, writes } = setup();
    const lr = (freq: number) => ({ freq, slope: 24, filterType: 'LinkwitzRiley', q: 0.7, bypass: false });
    const open = (freq: number) => ({ freq, slope: 0, filterType: 'Butterworth', q: 0.7, bypass: true });
    await settle(
      writes.applyCrossover(
        [
          { channelIndex: 0, label: 'Woofer FL', hpf: open(20), lpf: lr(2500) },
          { channelIndex: 2, label: 'Sub', hpf: open(20), lpf: lr(80) },
        ],
        'crossover-plan',
      ),
    );
    expect(d.run.crossover.applied).toMatchObject({ count: 1, source: 'crossover-plan' });
  });

  it('keeps the high-pass the amplifier holds where a timing solution plans none', async () => {
    const d = runToTimingReady();
    const tuning = new QzTuningWritePort(rig.engine);
    const base = guidedWritePort({
      tuning,
      device: qzMeasurementPort(rig.engine),
      registry: createApplyRegistry(),
      ownerId: () => d.run.runId,
    });
    let n = 0;
    const writes = createGuidedWrites({
      run: () => d.run,
      send: (type, payload, envelope) => d.send(type, payload, envelope ? { ...envelope } : {}),
      next: () => ++n,
      port: base,
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      now: () => '2026-01-01T00:00:00Z',
      translator: createUiTranslator('en'),
    });
    // the crossover write of the run holds a high-pass on the first output
    const hp = { freq: 2500, slope: 24, filterType: 'LinkwitzRiley', q: 0.7, bypass: false };
    const open = { freq: 20, slope: 0, filterType: 'Butterworth', q: 0.7, bypass: true };
    await settle(
      writes.applyCrossover([{ channelIndex: 0, label: 'Tweeter FL', hpf: hp, lpf: open }], 'crossover-plan'),
    );
    const held = (await settle(base.readProcessing([0]))).get(0)?.hpf;
    expect(held).toMatchObject({ freq: 2500, slope: 24 });
    // a timing solution with no high-pass planned for it
    const solution = timingSolution(d.run, [1, 2, 0.5]);
    const [first, ...rest] = solution.channels as Record<string, unknown>[];
    solution.channels = [{ ...first, speakerType: 'TweeterFL', hpf: open }, ...rest];
    d.send('timing-solution-previewed', { solution });
    await settle(writes.applyTiming());
    expect(d.run.phase).toBe('verifying');
    const after = await settle(base.readProcessing([0, 1, 2]));
    expect(after.get(0)?.hpf).toEqual(held);
    expect(after.get(0)?.xoverBypassDirections?.hpf).not.toBe(true);
    expect([0, 1, 2].map((c) => after.get(c)?.delaySamples)).toEqual([96, 192, 48]);
    // the run's solution says what the amplifier holds, so the final check compares against it
    const stored = (d.run.timing.solution?.channels as { channelIndex: number; hpf: unknown }[])[0];
    expect(stored.hpf).toMatchObject({ freq: held?.freq, slope: held?.slope, bypass: false });
  });
});
