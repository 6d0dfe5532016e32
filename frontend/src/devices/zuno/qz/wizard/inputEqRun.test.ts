/** The wizard's input EQ measurement against the simulated amplifier, with a scripted capture. */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  settle,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import type { captureInputSpectrum } from '@/measurement';
import { headUnitSpectrum } from './testing/stepFixtures';
import {
  linkDecision,
  measureInputEq,
  normalizeBands,
  verificationAccepted,
  verificationMs,
  type EqRunOptions,
} from './inputEqRun';

let rig: EngineRig;
beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  rig.sim.global.rtaRouting.splice(0, 3, 1, 4, 5);
});
afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
});

const snapshot = () => ({
  eq: JSON.stringify(rig.sim.activeSlot().inputEq.slice(0, 3)),
  bypass: rig.sim.activeSlot().inputEqBypass.slice(0, 3),
  attenuation: rig.sim.activeSlot().inputAttenuation.slice(0, 4),
  routing: [...rig.sim.global.rtaRouting],
});

const scripted = (bumps: { left: number; right: number }, during?: () => void) => {
  const calls: string[][] = [];
  const fn = (async (sides: readonly string[]) => {
    calls.push([...sides]);
    during?.();
    const held = rig.engine.outputsHeldForMeasurement;
    expect(held).toBe(true);
    return { left: headUnitSpectrum(bumps.left), right: headUnitSpectrum(bumps.right) };
  }) as unknown as typeof captureInputSpectrum;
  return { fn, calls };
};

const run = (capture: typeof captureInputSpectrum, extra: Partial<EqRunOptions> = {}) =>
  settle(
    measureInputEq({
      engine: rig.engine,
      audio: {} as never,
      channels: [0, 1, 2],
      capture,
      sensitivities: [0, 0, 0],
      log: { error: () => undefined },
      ...extra,
    }),
  );

describe('input EQ measurement on the simulated amplifier', () => {
  it('solves a matching pair once, the lone left input alone, verifies and writes the amplifier back', async () => {
    const before = snapshot();
    const cap = scripted({ left: 5, right: 5.5 });
    const result = await run(cap.fn);
    expect(result.outcome).toBe('complete');
    expect(cap.calls).toEqual([['left', 'right'], ['left', 'right'], ['left'], ['left']]);
    const [l, r, lone] = result.channels;
    expect(l.linkReason).toBe('withinTolerance');
    expect(l.bands).toEqual(r.bands);
    expect(lone.linkReason).toBe('separate');
    expect(result.channels.map((c) => c.status)).toEqual(['verified', 'verified', 'verified']);
    expect(l.bands.some((b) => b.gain < -1 && b.freq > 1500 && b.freq < 2800)).toBe(true);
    expect(Object.keys(result.draft)).toEqual(['0', '1', '2']);
    expect(snapshot()).toEqual(before);
    expect(rig.engine.outputsHeldForMeasurement).toBe(false);
  });

  it('solves sides apart when they differ by more than the link tolerance', async () => {
    const result = await run(scripted({ left: 0, right: 6 }).fn, { channels: [0, 1] });
    expect(result.channels[0].linkReason).toBe('exceedsTolerance');
    expect(result.channels[0].bands).not.toEqual(result.channels[1].bands);
  });

  it('ends with the preset text and writes nothing into the other preset when it changes during the capture', async () => {
    const before = snapshot();
    const cap = scripted({ left: 5, right: 5 }, () => {
      rig.engine.getState().selectedPreset = 3;
    });
    const deferred: Array<{ retry(): Promise<void>; hold: { release(): void } }> = [];
    const result = await run(cap.fn, { deferRestore: ((r: (typeof deferred)[0]) => deferred.push(r)) as never });
    expect(result.outcome).toBe('error');
    expect(result.error?.key).toBe('app.wizard.inputDelay.error.preset');
    // The restore refuses to write the snapshot into the other preset and says so.
    expect(result.restoreError?.key).toBe('app.wizard.inputDelay.error.preset');
    expect(snapshot().eq).toEqual(before.eq);
    expect(snapshot().routing).toEqual(before.routing);
    // The outputs stay held and the restore waits for the amplifier to run the slot again.
    expect(result.restoreDeferred).toBe(true);
    expect(deferred).toHaveLength(1);
    expect(rig.engine.outputsHeldForMeasurement).toBe(true);
    expect(snapshot().bypass).not.toEqual(before.bypass);
    rig.engine.getState().selectedPreset = 0;
    await settle(deferred[0].retry());
    expect(snapshot()).toEqual(before);
    deferred[0].hold.release();
    expect(rig.engine.outputsHeldForMeasurement).toBe(false);
  });

  it('is cancelled by STOP during the capture and restores the amplifier', async () => {
    const before = snapshot();
    const abort = new AbortController();
    const cap = scripted({ left: 5, right: 5 }, () => abort.abort());
    const result = await run(cap.fn, { abort: abort.signal });
    expect(result.outcome).toBe('cancelled');
    expect(snapshot()).toEqual(before);
    expect(rig.engine.outputsHeldForMeasurement).toBe(false);
    expect(result.restoreDeferred).toBe(false);
  });
});

describe('input EQ rules', () => {
  it.each([
    ['auto', 1.5, true, 'withinTolerance'],
    ['auto', 1.6, false, 'exceedsTolerance'],
    ['auto', NaN, false, 'unknownDifference'],
    ['linked', 9, true, 'forced'],
    ['separate', 0, false, 'separate'],
  ] as const)('link %s with %s dB', (mode, diff, linked, reason) => {
    expect(linkDecision(mode, diff)).toEqual({ linked, reason });
  });

  it.each([
    [2, 2.4, true],
    [2, 2.5, true],
    [2, 2.6, false],
    [2, Infinity, false],
  ])('flatness %s dB before and %s dB after accepted: %s', (before, after, ok) => {
    expect(verificationAccepted(before, after)).toBe(ok);
  });

  it('verifies for five sixths of the capture length', () => {
    expect([6, 12, 20].map(verificationMs)).toEqual([5000, 10000, 17000]);
  });

  it('normalises a band list to seven bands', () => {
    const bands = normalizeBands([
      { freq: 5, gainDb: 30, q: Number.NaN } as never,
      { freq: 1234.4, gain: -3.26, q: 20 },
    ]);
    expect(bands[0]).toEqual({ freq: 20, gain: 12, q: 1, mode: 'Parametric' });
    expect(bands[1]).toEqual({ freq: 1234, gain: -3.3, q: 15, mode: 'Parametric' });
    expect(bands.slice(2).map((b) => b.freq)).toEqual([125, 250, 500, 1000, 2000]);
  });
});
