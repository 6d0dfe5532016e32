/** Input auto-linearisation against the simulated QZ amplifier, with a scripted capture. */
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
import type { ChannelSpectrum, captureInputSpectrum } from '@/measurement';
import { InputAutoLinearize, isActiveBand } from './autoLinearize';

let rig: EngineRig;
const CH = 2;

/** A head unit's per-bin pink noise: passband 50 Hz … 14 kHz with a 5 dB bump at 2 kHz. */
function headUnitSpectrum(): ChannelSpectrum {
  const n = 4097;
  const frequencies = Array.from({ length: n }, (_, i) => (i * 24000) / (n - 1));
  const magnitudeDb = frequencies.map((f) => {
    if (f <= 0) return -100;
    const pink = -10 * Math.log10(f / 1000) - 40;
    const hp = -10 * Math.log10(1 + (50 / f) ** 8);
    const lp = -10 * Math.log10(1 + (f / 14000) ** 8);
    const bump = 5 * Math.exp(-((Math.log2(f / 2000) / 0.4) ** 2));
    return pink + hp + lp + bump;
  });
  return {
    frequencies,
    magnitudeDb,
    referenceKind: 'analytic-pink',
    spectrumDomain: undefined,
    frameCount: 40,
    stabilityDb: 0.05,
    maxRmsDb: -18,
    clipped: false,
    elapsedMs: 5000,
  };
}

const fakeCapture = (() =>
  Promise.resolve({ left: headUnitSpectrum(), right: headUnitSpectrum() })) as unknown as typeof captureInputSpectrum;

const audio = {} as never;
const session = (channel = CH) =>
  new InputAutoLinearize({
    engine: rig.engine,
    channel,
    audio,
    capture: fakeCapture,
    log: { error: () => undefined, warn: () => undefined },
  });
const sets = (code: number) =>
  rig.sim
    .getRequestLog()
    .filter((e) => e.cmdHi === CMD_SET && e.cmdLo === code)
    .map((e) => e.payload);
const hardwareBands = async () => {
  await settle(rig.engine.loadInputEQ(CH));
  return rig.engine.getInputChannel(CH)!.eqBands.map((b) => [Math.round(b.freq), Math.round(b.gain * 10) / 10]);
};

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  rig.engine.getState().inputChannels[CH].inputType = InputType.Analog;
  rig.sim.global.rtaRouting = [1, 4, 5];
  rig.sim.clearRequestLog();
});

afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
});

describe('input auto-linearisation', () => {
  it('refuses a digital input before anything is muted', async () => {
    rig.engine.getState().inputChannels[CH].inputType = InputType.Digital;
    const s = session();
    await settle(s.start());
    expect(s.getSnapshot()).toMatchObject({ state: 'idle', error: { key: 'autoLinearize.error.analogOnly' } });
    expect(rig.sim.getRequestLog().filter((e) => e.cmdHi === CMD_SET)).toEqual([]);
    expect(s.requestClose()).toBe('closed');
  });

  it('measures muted with the EQ bypassed, applies the correction and restores routing and mute on close', async () => {
    const mutedBefore = rig.engine.getState().generalMuting;
    const s = session();
    await settle(s.start());
    const v = s.getSnapshot();
    expect(v.state).toBe('preview');
    expect(v.message?.key).toBe('autoLinearize.status.found');
    expect(v.preview!.bands.length).toBeGreaterThan(0);
    // A cut near the bump at 2 kHz.
    expect(v.preview!.bands.some((b) => b.gain < -2 && b.freq > 1200 && b.freq < 3300)).toBe(true);
    expect(rig.engine.getState().generalMuting).toBe(true);
    expect(rig.sim.global.rtaRouting).toEqual([0, 2, 3]);
    expect(rig.engine.getInputChannel(CH)!.eqsBypass).toBe(true);

    await settle(s.apply());
    expect(s.getSnapshot()).toMatchObject({
      state: 'done',
      applied: true,
      message: { key: 'autoLinearize.status.applied' },
    });
    const written = await hardwareBands();
    v.preview!.bands.forEach((b, i) => expect(written[i]).toEqual([Math.round(b.freq), Math.round(b.gain * 10) / 10]));
    expect(written.slice(v.preview!.bands.length).every(([, g]) => g === 0)).toBe(true);
    expect(rig.engine.getInputChannel(CH)!.eqsBypass).toBe(false);
    // The mute stays until the user says the file stopped.
    expect(s.requestClose()).toBe('confirm-stop');
    expect(rig.engine.getState().generalMuting).toBe(true);
    expect(await settle(s.restoreAndClose())).toBe(true);
    expect(s.getSnapshot().state).toBe('closed');
    expect(rig.sim.global.rtaRouting).toEqual([1, 4, 5]);
    expect(rig.engine.getState().generalMuting).toBe(mutedBefore);
    expect(await hardwareBands()).toEqual(written);
  });

  it('refuses the write after a reconnect between preview and APPLY', async () => {
    const s = session();
    await settle(s.start());
    expect(s.getSnapshot().state).toBe('preview');
    rig.sim.clearRequestLog();
    rig.engine.getState().connectionGeneration += 1;
    await settle(s.apply());
    expect(s.getSnapshot()).toMatchObject({
      state: 'preview',
      error: { key: 'autoLinearize.error.connectionChanged', phase: { when: 'before', step: 'apply' } },
    });
    expect(sets(SetCmd.InputEQ)).toEqual([]);
  });

  it('asks before clearing active bands; a 0.04 dB band is not active', async () => {
    expect(isActiveBand({ mode: 'Parametric', gain: 0.04 })).toBe(false);
    expect(isActiveBand({ mode: 'Notch', gain: 0 })).toBe(true);
    await settle(rig.engine.setInputEQBand(CH, 0, { freq: 500, gain: 0.04, q: 1, mode: 'Parametric' }));
    const quiet = session();
    await settle(quiet.start());
    expect(quiet.getSnapshot().activeBands).toBe(0);
    await settle(quiet.apply());
    expect(quiet.getSnapshot().state).toBe('done');
    await settle(quiet.restoreAndClose());

    // Another input with one band of 1 dB.
    rig.engine.getState().inputChannels[0].inputType = InputType.Analog;
    await settle(rig.engine.setInputEQBand(0, 0, { freq: 500, gain: 1, q: 1, mode: 'Parametric' }));
    const s = session(0);
    await settle(s.start());
    expect(s.getSnapshot().activeBands).toBe(1);
    await settle(s.apply());
    expect(s.getSnapshot().state).toBe('confirm-clear');
    await settle(s.apply(true));
    expect(s.getSnapshot().state).toBe('done');
  });

  it('rolls a failed write back to the stored bands and bypass', async () => {
    await settle(rig.engine.setInputEQBand(CH, 1, { freq: 300, gain: -3, q: 2, mode: 'Parametric' }));
    const before = await hardwareBands();
    const s = session();
    await settle(s.start());
    rig.sim.failCommand(CMD_SET, SetCmd.InputEQ, ResponseStatus.InvalidParameter, 1);
    await settle(s.apply(true));
    expect(s.getSnapshot()).toMatchObject({ state: 'preview', error: { key: 'autoLinearize.error.writeFailed' } });
    expect(await hardwareBands()).toEqual(before);
    // The bypass of the measurement is taken back too.
    expect(rig.engine.getInputChannel(CH)!.eqsBypass).toBe(false);
  });

  it('stops on a preset change mid-run without writing into the other preset, and restores on the safe close', async () => {
    const before = await hardwareBands();
    const bypassBefore = rig.engine.getInputChannel(CH)!.eqsBypass;
    const slowCapture = (() => {
      // The preset changes on the amplifier while the capture runs.
      rig.engine.getState().selectedPreset += 1;
      return Promise.resolve({ left: headUnitSpectrum(), right: headUnitSpectrum() });
    }) as unknown as typeof captureInputSpectrum;
    const s = new InputAutoLinearize({
      engine: rig.engine,
      channel: CH,
      audio,
      capture: slowCapture,
      log: { error: () => undefined, warn: () => undefined },
    });
    await settle(s.start());
    expect(s.getSnapshot()).toMatchObject({ state: 'idle', error: { key: 'autoLinearize.error.presetChanged' } });
    // Nothing of the dialog's preset is written into the other one.
    expect(rig.engine.getInputChannel(CH)!.eqsBypass).toBe(true);
    expect(rig.engine.getState().generalMuting).toBe(true);
    // Back on the dialog's preset, the safe close takes everything back.
    rig.engine.getState().selectedPreset -= 1;
    expect(s.requestClose()).toBe('confirm-stop');
    expect(await settle(s.restoreAndClose())).toBe(true);
    expect(await hardwareBands()).toEqual(before);
    expect(rig.engine.getInputChannel(CH)!.eqsBypass).toBe(bypassBefore);
    expect(rig.sim.global.rtaRouting).toEqual([1, 4, 5]);
  });
});
