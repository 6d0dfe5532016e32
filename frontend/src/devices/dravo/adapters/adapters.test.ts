import { afterEach, describe, expect, it, vi } from 'vitest';
import { dravoRig, steppedClock } from '../testing/rig';
import {
  dravoChannelGain,
  dravoChannels,
  dravoDelay,
  dravoEqChain,
  dravoGain,
  dravoPhase,
  dravoRouting,
  dravoTelemetry,
} from './index';

afterEach(() => vi.restoreAllMocks());

const out = (channel: number) => ({ kind: 'per-output' as const, channel });
const inp = (channel: number) => ({ kind: 'per-input' as const, channel });

describe('channel gains and mutes', () => {
  it('maps scopes to gain groups and clamps to the scale', async () => {
    const rig = await dravoRig();
    const gains = dravoChannelGain(rig.engine);
    await gains.load(out(0));
    expect(gains.getRange(out(0))).toEqual({ minDb: -111.5, maxDb: 16, stepDb: 0.5 });
    expect(await gains.setDb(out(0), -200)).toEqual({ status: 'confirmed' });
    expect(rig.device.gains.out[0]).toBe(0);
    expect(gains.getDb(out(0))).toBe(-111.5);
    await gains.setDb(inp(6), -3); // first S/PDIF input
    expect(rig.device.gains.spdif[0]).toBe(249);
    await gains.setDb(inp(1), 1);
    expect(rig.device.gains.in[1]).toBe(225);
    expect([gains.supports(out(8)), gains.supports(inp(8)), gains.getMute(inp(0))]).toEqual([false, false, false]);
    rig.done();
  });

  it('lets a local mute win over device reports for 750 ms', async () => {
    const { clock, advance } = steppedClock();
    const rig = await dravoRig({ clock });
    const gains = dravoChannelGain(rig.engine);
    await gains.load(out(0));
    await gains.setMute(out(0), true);
    rig.device.mutes[0] = false; // changed on the device by someone else
    advance(500);
    await rig.controller.setOutputMute(2, true); // the device then reports every mute
    expect(gains.getMute(out(0))).toBe(true);
    advance(300);
    await rig.controller.setOutputMute(3, true);
    expect(gains.getMute(out(0))).toBe(false);
    rig.done();
  });

  it('reads a value back after a refused write', async () => {
    const rig = await dravoRig({ refuseSets: ['gain.out.2'] });
    const gains = dravoChannelGain(rig.engine);
    await gains.load(out(0));
    const outcome = await gains.setDb(out(1), -10);
    expect(outcome).toMatchObject({ status: 'refused', reason: 'device' });
    expect(gains.getDb(out(1))).toBe(0);
    rig.done();
  });
});

describe('master gain', () => {
  it('moves all outputs by the same offset and restores them on the way back', async () => {
    const rig = await dravoRig();
    rig.device.gains.out[1] = 211; // −6 dB
    const master = dravoGain(rig.engine);
    rig.engine.emit('stateLoaded', rig.engine.state);
    await vi.waitFor(() => expect(master.list()).toHaveLength(1));
    expect(master.list()[0]).toMatchObject({ id: 'master', valueDb: 0, muted: false, supportsMute: false });
    await master.setGain('master', -3);
    expect(rig.device.gains.out.slice(0, 3)).toEqual([217, 205, 217]);
    await master.setGain('master', 0);
    expect(rig.device.gains.out.slice(0, 3)).toEqual([223, 211, 223]);
    expect(master.list()[0].actualDb).toBe(0);
    rig.done();
  });
});

describe('delays, phases and channels', () => {
  it('limits delays to 5840 samples and offers input delay only with the capability', async () => {
    const rig = await dravoRig();
    const delay = dravoDelay(rig.engine);
    await delay.setSamples(out(0), 7000);
    expect(rig.device.delays.out[0]).toBe(5840);
    await delay.setSamples(inp(2), 96.4);
    expect(rig.device.delays.in[2]).toBe(96);
    expect(delay.availableScopes).toEqual(['per-input', 'per-output']);
    expect([delay.getMaxSamples(out(7)), delay.getMaxSamples(out(8))]).toEqual([5840, 0]);
    const phase = dravoPhase(rig.engine);
    expect(phase.supports(out(0))).toBe(true);
    await phase.setInverted(out(3), true);
    expect(rig.device.phases[3]).toBe(true);
    expect(
      dravoChannels(rig.engine)
        .getChannels('out')
        .map((c) => c.label),
    ).toEqual(['FRONT L', 'FRONT R', 'REAR L', 'REAR R', 'RURERI', 'SUB', 'SIDE L', 'SIDE R']);
    expect(
      dravoChannels(rig.engine)
        .getChannels('in')
        .map((c) => c.subtype),
    ).toEqual([...new Array(6).fill('analog'), 'digital', 'digital']);
    rig.done();
  });
});

describe('routing', () => {
  it('keeps the SYM cells out of edits and writes the others into the active scene', async () => {
    const rig = await dravoRig();
    const routing = dravoRouting(rig.engine);
    await vi.waitFor(() => expect(routing.getMatrix()[0][9]).toBe(1));
    expect(routing.rowLabels.slice(0, 4)).toEqual(['SYM R', 'SYM L', 'FRONT R', 'FRONT L']);
    await routing.setWeight(0, 9, 50);
    expect(rig.device.mixerCell(1, 1, 10)).toBe(1);
    await routing.setWeight(0, 7, 50.4);
    expect(rig.device.mixerCell(1, 1, 8)).toBe(50);
    routing.setActiveScene(2);
    await routing.setWeight(3, 0, 140);
    expect(rig.device.mixerCell(3, 4, 1)).toBe(100);
    await vi.waitFor(() => expect(rig.device.mixerPosition).toBe(3));
    rig.done();
  });

  it('clears the 96 free cells of a scene with progress', async () => {
    const rig = await dravoRig();
    const routing = dravoRouting(rig.engine);
    await routing.setWeight(4, 4, 60);
    const steps: number[] = [];
    rig.engine.on('hydrating', (p) => steps.push((p as { progress: number }).progress));
    await routing.reset();
    expect(rig.sent('set.1 mixer.1.')).toHaveLength(97);
    expect(rig.device.mixerCell(1, 5, 5)).toBe(0);
    expect(rig.device.mixerCell(1, 1, 10)).toBe(1);
    expect(steps.at(-1)).toBe(100);
    rig.done();
  });

  it('fails a reset with a refused cell, after clearing the others, and reads the scene again', async () => {
    const rig = await dravoRig({ refuseSets: ['mixer.1.3.3'] });
    const routing = dravoRouting(rig.engine);
    await routing.setWeight(4, 4, 60);
    rig.device.mixer[0][2 * 10 + 2] = 40;
    await expect(routing.reset()).rejects.toThrow();
    expect(rig.device.mixerCell(1, 5, 5)).toBe(0);
    expect(rig.device.mixerCell(1, 10, 10)).toBe(0);
    await vi.waitFor(() => expect(routing.getMatrix()[2][2]).toBe(40));
    rig.done();
  });
});

describe('telemetry', () => {
  it('reads the temperature while someone listens', async () => {
    const rig = await dravoRig();
    const telemetry = dravoTelemetry(rig.engine);
    const seen: Array<number | null> = [];
    const stop = telemetry.subscribe(() => seen.push(telemetry.get().temperatureCelsius));
    await vi.waitFor(() => expect(seen).toEqual([42.4]));
    stop();
    rig.done();
  });
});

describe('loading on demand', () => {
  it('each model reads what the device holds on first use, for one scope or for all, and no more', async () => {
    const rig = await dravoRig();
    Object.assign(rig.device.delays.out, { 2: 480, 7: 96 });
    Object.assign(rig.device.phases, { 1: true, 6: true });
    Object.assign(rig.device.gains.out, { 4: 200, 5: 180 });
    rig.device.biquads.set('4.3', [4, 2500, 60, 1400, 0, 128]); // output 4, third band
    const delay = dravoDelay(rig.engine);
    const phase = dravoPhase(rig.engine);
    const gains = dravoChannelGain(rig.engine);
    const eq = dravoEqChain(rig.engine);

    await delay.ensureLoaded(out(2));
    await phase.ensureLoaded(out(1));
    await gains.ensureLoaded(out(4));
    expect(eq.getSlot(out(3), 2)).toBeNull();
    await eq.ensureLoaded(out(3));
    expect([delay.getSamples(out(2)), phase.isInverted(out(1)), gains.getDb(out(4))]).toEqual([480, true, -11.5]);
    expect(eq.getSlot(out(3), 2)).toMatchObject({ freq: 2500 });

    await Promise.all([delay.ensureLoaded(), phase.ensureLoaded(), gains.ensureLoaded()]);
    expect([delay.getSamples(out(7)), phase.isInverted(out(6)), gains.getDb(out(5))]).toEqual([96, true, -21.5]);

    // A chain held already is not read again.
    const before = rig.device.received.length;
    await eq.ensureLoaded(out(3));
    expect(rig.device.received.length).toBe(before);
    rig.done();
  });
});
