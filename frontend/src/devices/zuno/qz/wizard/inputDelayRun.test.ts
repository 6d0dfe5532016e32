/**
 * The input time measurement against the simulated amplifier: a fake capture
 * builds each routed input's impulse from the amplifier's present routing and
 * input delays, so the verification pass sees what the measurement wrote.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  settle,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { measureInputDelays, type DelayProgress, type DelaySignal } from './inputDelayRun';
import { fakeCapture } from './testing/delayCapture';

describe('input time measurement on the simulated amplifier', () => {
  let rig: EngineRig;
  const before = [5, 7, 9, 11, 0, 0, 0, 0, 0, 0];

  beforeEach(async () => {
    vi.useFakeTimers();
    rig = await openEngineRig();
    await attachAndSettle(rig);
    rig.sim.activeSlot().inputDelay.splice(0, 10, ...before);
    rig.sim.global.rtaRouting.splice(0, 3, 1, 4, 5);
  });
  afterEach(async () => {
    await closeEngineRig(rig);
    vi.useRealTimers();
  });

  const run = (signal: DelaySignal, extra: Partial<Parameters<typeof measureInputDelays>[0]> = {}) =>
    measureInputDelays({
      engine: rig.engine,
      signal,
      channels: [2, 0, 1],
      visibleAnalogInputs: 4,
      labels: ['FullRangeL', 'FullRangeR', 'SubL', 'SubR'],
      ...extra,
    });

  const restored = () => {
    expect([...rig.sim.activeSlot().inputDelay]).toEqual(before);
    expect(rig.sim.activeSlot().inputAttenuation.slice(0, 4)).toEqual([32, 32, 32, 32]);
    expect(rig.sim.activeSlot().analogInputType).toBe(1);
    expect([...rig.sim.global.rtaRouting]).toEqual([1, 4, 5]);
    expect(rig.engine.outputsHeldForMeasurement).toBe(false);
  };

  it('lines the inputs up with the latest, verifies, finds inverted polarity and writes the old delays back', async () => {
    // Input 2 (FullRangeR) arrives 0.5 ms after the reference; input 3 (SubL) 10 samples before it, inverted.
    const fake = fakeCapture(rig, { arrival: [0, 24, -10, 0], inverted: [2] });
    const progress: DelayProgress[] = [];
    let heldDuring = false;
    fake.signal.onSweepProgress(() => (heldDuring ||= rig.engine.outputsHeldForMeasurement));
    const result = await settle(
      run(fake.signal, {
        onProgress: (p) => progress.push(p),
        sensitivities: [3, 0, -6, 12],
        analogType: 0,
      }),
    );
    expect(result.referenceChannel).toBe(0);
    expect(result.delays).toEqual({ 0: 48, 1: 0, 2: 68 });
    expect(result.phases).toEqual({ 0: 0, 1: 0, 2: 180 });
    expect(result.channels.map((c) => [c.verificationErrorSamples, c.verificationWithinTolerance])).toEqual([
      [0, true],
      [0, true],
      [0, true],
    ]);
    // Two baseline captures at zeroed delays, two verification captures at the applied ones.
    expect(fake.seen.map((s) => s.routing)).toEqual([
      [0, 1],
      [0, 2],
      [0, 1],
      [0, 2],
    ]);
    expect(fake.seen[0].delays.slice(0, 4)).toEqual([0, 0, 0, 11]);
    expect(fake.seen[2].delays.slice(0, 4)).toEqual([48, 0, 68, 11]);
    expect(heldDuring).toBe(true);
    // Measured at the wizard's sensitivities (input 4 is not measured) and analog path.
    expect(fake.seen[0].attenuations.slice(0, 4)).toEqual([29, 32, 38, 32]);
    expect(fake.seen[0].analogType).toBe(0);
    expect(progress.map((p) => p.stage)).toContain('verification');
    expect(progress.find((p) => p.stage === 'baseline' && p.percent === 13)).toBeTruthy();
    expect(progress.at(-1)?.stage).toBe('restoring');
    restored();
  });

  it("measures through the input EQ draft and writes the amplifier's own EQ back, also after a failure", async () => {
    const slot = rig.sim.activeSlot();
    slot.inputEqBypass[0] = 1;
    const eqBefore = JSON.stringify(slot.inputEq.slice(0, 4));
    const bands = [
      { freq: 120, gain: -4.5, q: 2, mode: 'Parametric' },
      { freq: 3000, gain: 3, q: 1.5, mode: 'Parametric' },
    ];
    const eqDraft = { 0: bands, 2: { bands } };
    for (const [wiring, fails] of [
      [{ arrival: [0, 24, -10, 0] }, false],
      [{ arrival: [0, 0, 0, 0], peak: 1e-6 }, true],
    ] as Array<[Parameters<typeof fakeCapture>[1], boolean]>) {
      const fake = fakeCapture(rig, wiring);
      const work = settle(run(fake.signal, { eqDraft }));
      if (fails) await expect(work).rejects.toThrow(/too weak/);
      else await work;
      for (const seen of fake.seen) {
        expect(seen.eqBypass.slice(0, 3)).toEqual([0, 0, 0]);
        const during = JSON.parse(seen.eq) as number[][][];
        expect(during[0]).toEqual(during[2]);
        expect(JSON.stringify(during[1])).toBe(JSON.stringify(JSON.parse(eqBefore)[1]));
        expect(JSON.stringify(during[0])).not.toBe(JSON.stringify(JSON.parse(eqBefore)[0]));
      }
      expect(JSON.stringify(slot.inputEq.slice(0, 4))).toBe(eqBefore);
      expect(slot.inputEqBypass.slice(0, 3)).toEqual([1, 0, 0]);
      restored();
    }
  });

  it.each([
    ['too weak', { arrival: [0, 0, 0, 0], peak: 1e-6 }, /too weak or noisy for timing/, 1],
    [
      'beyond the delay limit',
      { arrival: [0, 700, 0, 0] },
      /Input 1 arrives .* the QZ limit is 1300 samples \(13\.54 ms\)\./,
      2,
    ],
  ])('stops %s and leaves the amplifier as it was', async (_name, wiring, message, captures) => {
    const fake = fakeCapture(rig, wiring);
    await expect(settle(run(fake.signal))).rejects.toThrow(message);
    expect(fake.seen).toHaveLength(captures);
    restored();
  });

  it('a stop during a capture cancels the sweep by its id and restores', async () => {
    const abort = new AbortController();
    const fake = fakeCapture(rig, { arrival: [0, 0, 0, 0] }, { onCapture: () => abort.abort() });
    await expect(settle(run(fake.signal, { abort: abort.signal }))).rejects.toMatchObject({ name: 'AbortError' });
    expect(fake.cancelled).toHaveLength(1);
    expect(fake.cancelled[0]).toMatch(/^wizard-input-delay-2:/);
    restored();
  });

  it('refuses fewer than two inputs before touching the amplifier', async () => {
    const fake = fakeCapture(rig, { arrival: [0, 0, 0, 0] });
    await expect(run(fake.signal, { channels: [1, 7] })).rejects.toThrow(
      'At least two connected analog inputs are required for delay calibration.',
    );
    expect(fake.seen).toHaveLength(0);
  });
});
