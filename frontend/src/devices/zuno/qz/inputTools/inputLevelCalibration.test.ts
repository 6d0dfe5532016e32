/** Input level calibration against the simulated QZ amplifier and a head unit whose level follows the sensitivity. */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { InputType } from '@/catalog';
import { CMD_SET, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import {
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  settle,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import {
  InputLevelCalibration,
  classifyPeak,
  finalVerdict,
  nextAllowed,
  settlingMs,
  statusName,
  targetSensitivity,
  type CalibrationState,
} from './inputLevelCalibration';

let rig: EngineRig;
let meterTimer: ReturnType<typeof setInterval> | null = null;
/** The head unit's peak per input at sensitivity 0 dB (the meter shows level + sensitivity). */
let source: number[];

const slotState = () => rig.sim.slots[rig.sim.global.activeSlot];
/** Meter values as the amplifier would report them from the attenuations it holds now. */
function startHeadUnit() {
  meterTimer = setInterval(() => {
    const codes = slotState().inputAttenuation;
    const values = source.map((level, i) => level + (32 - codes[i]));
    rig.engine.emit('inputMeters', { values });
  }, 100);
}

const quiet = { error: () => undefined, warn: () => undefined };
const attSets = () =>
  rig.sim
    .getRequestLog()
    .filter((e) => e.cmdHi === CMD_SET && e.cmdLo === SetCmd.InputAttenuation)
    .map((e) => [...e.payload]);

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  for (let i = 0; i < 4; i++) rig.engine.getState().inputChannels[i].inputType = InputType.Analog;
  source = [-3, 11.5, -38, -60];
  startHeadUnit();
});

afterEach(async () => {
  if (meterTimer) clearInterval(meterTimer);
  await closeEngineRig(rig);
  vi.useRealTimers();
});

describe('level rules', () => {
  it.each([
    [-50, 'NO SIGNAL'],
    [Number.NaN, 'NO SIGNAL'],
    [-0.5, 'CLIP'],
    [-2, 'TOO HOT'],
    [-30, 'TOO LOW'],
    [-15, 'OK'],
    [-3, 'OK'],
  ])('a peak of %s dBFS is %s', (peak, verdict) => expect(classifyPeak(peak)).toBe(verdict));

  it('targets, final verdicts and settling times', () => {
    expect(targetSensitivity(-15)).toBe(0);
    expect(targetSensitivity(-0.5)).toBe(-12);
    expect(targetSensitivity(-50)).toBeNull();
    expect(targetSensitivity(-40, 0)).toBe(12);
    expect(finalVerdict(-3, 0, 0)).toBe('OK');
    expect(finalVerdict(-2, -12, -12)).toBe('TOO HOT');
    expect(finalVerdict(-20, 12, 12)).toBe('TOO LOW');
    expect(finalVerdict(-0.5, -12, -12)).toBe('CLIP');
    expect([0, 4, 20, 40].map(settlingMs)).toEqual([1000, 7000, 20000, 20000]);
  });
});

describe('two-pass calibration', () => {
  it('measures, corrects and restores every temporary change while the outputs stay held', async () => {
    const before = { codes: [...slotState().inputAttenuation], bypass: [...slotState().inputEqBypass] };
    const cal = new InputLevelCalibration(rig.engine, 4, [2, 2, 5, 0], { log: quiet });
    const phases: Array<[string | null, number]> = [];
    cal.subscribe(() => {
      const p = cal.getSnapshot().phase;
      if (phases.at(-1)?.[0] !== p) phases.push([p, Date.now()]);
    });
    let held = false;
    rig.engine.on('measurementHold', ({ held: h }) => (held = h));
    await settle(cal.start({ connectedChannels: [0, 1, 2] }));
    const s = cal.getSnapshot();
    expect(s.error).toBeNull();
    expect(s.testDone).toBe(true);
    // −15 dBFS at −12 → 0 dB, confirmed at −3 dBFS; −0.5 dBFS clips at the −12 limit; −50 dBFS keeps its value.
    expect(s.levels.slice(0, 3).map((l) => [l.attenuation, l.status])).toEqual([
      [0, 'OK'],
      [-12, 'CLIP'],
      [5, 'NO SIGNAL'],
    ]);
    expect(rig.engine.getState().generalMuting).toBe(true);
    expect(held).toBe(true);
    // Prepared at code 44, the candidate written with the measured channels replaced.
    const sets = attSets();
    expect(sets[0].slice(1, 4)).toEqual([44, 44, 44]);
    expect(sets[1].slice(1, 4)).toEqual([32, 44, 44]);
    // Pass 1 waited the 12 dB settling time (19 s) plus its 3 s window before adjusting.
    const at = (p: string) => phases.find(([q]) => q === p)![1];
    expect(at('ADJUSTING') - at('PASS 1/2')).toBeGreaterThanOrEqual(22000);
    expect(at('ADJUSTING') - at('PASS 1/2')).toBeLessThan(23000);
    expect(statusName(s)).toBe('awaitingNext');
    expect(nextAllowed(s, [0, 1, 2])).toBe(true);

    const ok = await settle(cal.restoreBeforeNext([0, 1, 2]));
    expect(ok).toBe(false); // restored, but one input clipped
    expect(cal.getSnapshot().inputStateRestored).toBe(true);
    expect(slotState().inputAttenuation).toEqual(before.codes);
    expect(slotState().inputEqBypass).toEqual(before.bypass);
    expect(held).toBe(false);
    expect(cal.getSnapshot().measurementActive).toBe(false);
  });

  it('a 4 dB change waits 7 s before the window opens; a measure-again keeps the snapshot', async () => {
    slotState().inputAttenuation[0] = 40; // −8 dB
    source = [-3, -60, -60, -60];
    const before = [...slotState().inputAttenuation];
    const cal = new InputLevelCalibration(rig.engine, 4, undefined, { log: quiet });
    const phases: Array<[string | null, number]> = [];
    cal.subscribe(() => {
      const p = cal.getSnapshot().phase;
      if (phases.at(-1)?.[0] !== p) phases.push([p, Date.now()]);
    });
    await settle(cal.start({ connectedChannels: [0] }));
    const at = (p: string) => phases.find(([q]) => q === p)![1];
    expect(at('ADJUSTING') - at('PASS 1/2')).toBeGreaterThanOrEqual(10000);
    expect(at('ADJUSTING') - at('PASS 1/2')).toBeLessThan(11000);
    expect(cal.getSnapshot().levels[0].status).toBe('OK');
    // RESTART measures again from the device's values without a new snapshot.
    const before2 = attSets().length;
    await settle(cal.start({ connectedChannels: [0] }));
    expect(cal.getSnapshot().error).toBeNull();
    expect(cal.getSnapshot().testDone).toBe(true);
    expect(attSets().length).toBeGreaterThan(before2);
    expect(await settle(cal.restoreBeforeNext([0]))).toBe(true);
    expect(slotState().inputAttenuation).toEqual(before);
  });

  it('refuses without channels and reports a failed preparation write', async () => {
    const cal = new InputLevelCalibration(rig.engine, 4, undefined, { log: quiet });
    await cal.start({ connectedChannels: [] });
    expect(cal.getSnapshot().error?.code).toBe('no-channels');
    rig.sim.failCommand(CMD_SET, SetCmd.InputAttenuation, ResponseStatus.InvalidParameter, 1);
    await settle(cal.start({ connectedChannels: [0] }));
    expect(cal.getSnapshot().error?.code).toBe('prepare-failed');
    expect(cal.getSnapshot().running).toBe(false);
    // START again without a prepared device is refused until it is restored.
    await settle(cal.start({ connectedChannels: [0] }));
    expect(cal.getSnapshot().error?.code).toBe('not-prepared');
    expect(await settle(cal.restoreBeforeNext([0]))).toBe(false);
    expect(cal.getSnapshot().measurementActive).toBe(false);
  });

  it('a preset change mid-run fails the run; a restore that cannot land leaves a deferred restore holding the outputs', async () => {
    const deferred: Array<{ retry: () => Promise<void> }> = [];
    const cal = new InputLevelCalibration(rig.engine, 4, undefined, {
      log: quiet,
      deferRestore: (input) => {
        deferred.push(input);
        return { settle: () => undefined };
      },
    });
    let held = false;
    rig.engine.on('measurementHold', ({ held: h }) => (held = h));
    const run = cal.start({ connectedChannels: [0] });
    await vi.advanceTimersByTimeAsync(5000);
    rig.engine.getState().selectedPreset += 1;
    await settle(run);
    const s: CalibrationState = cal.getSnapshot();
    expect(s.error?.code).toBe('verify-failed');
    expect(s.error?.detail).toMatch(/^Device preset changed before closed-loop input calibration write/);
    expect(await settle(cal.restoreBeforeNext([0]))).toBe(false);
    expect(cal.getSnapshot().error?.code).toBe('restore-failed');
    await settle(cal.dispose());
    expect(deferred).toHaveLength(1);
    expect(held).toBe(true);
    // Back on the slot, the deferred retry puts the inputs back.
    rig.engine.getState().selectedPreset -= 1;
    await settle(deferred[0].retry());
    expect(slotState().inputAttenuation[0]).toBe(32);
  });
});
