import { afterEach, describe, expect, it, vi } from 'vitest';
import { dravoRig } from '../testing/rig';
import { createPresetStore } from '../presets/presetStore';
import { createDravoMeasurementTarget } from './dravoTarget';
import { deviceKey, ManualSpeakerTypes } from '@/measurement';

afterEach(() => vi.restoreAllMocks());

function memoryStorage() {
  const data = new Map<string, string>();
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v) };
}

describe('Dravo measurement target', () => {
  it('throws a failed delay write once at the next flush', async () => {
    const rig = await dravoRig({ refuseSets: ['delay.out.2'] });
    const target = createDravoMeasurementTarget(rig.engine, {
      speakerTypes: new ManualSpeakerTypes(() => memoryStorage()),
    });
    void target.setOutputDelay(1, 96);
    void target.setOutputDelay(0, 48);
    await expect(target.hwFlush()).rejects.toThrow('Dravo device error: delay.out.2=refused');
    await expect(target.hwFlush()).resolves.toBeUndefined();
    expect(rig.device.delays.out[0]).toBe(48);
    rig.done();
  });

  it('fails the binding when the preset changes mid-operation', async () => {
    const rig = await dravoRig();
    const target = createDravoMeasurementTarget(rig.engine);
    target.enqueueTargetBindingGuard({ model: rig.engine.state.model, serial: null, slot: 0 });
    await expect(target.runHardwareWriteGroup('g', async () => 5)).resolves.toBe(5);
    await rig.controller.setActivePreset(2);
    await vi.waitFor(() => expect(rig.engine.state.activePreset).toBe(2));
    await expect(target.hwFlush()).rejects.toThrow(
      /^measurement target changed mid-operation: expected 14\/null\/slot 0, found 14\/\/slot 2$/,
    );
    rig.done();
  });

  it('runs commands one after another and mutes by mask', async () => {
    const rig = await dravoRig();
    const target = createDravoMeasurementTarget(rig.engine);
    await target.runCommandAsync!('mute', (async (ctx: { setOutputMuting(m: number, on: boolean): Promise<void> }) =>
      ctx.setOutputMuting(0b101, true)) as never);
    expect(rig.device.mutes.slice(0, 4)).toEqual([true, false, true, false]);
    expect(target.measurement).toMatchObject({
      level: 'workspace',
      sampleRate: 96000,
      maxDelaySamples: 5840,
      eqGainRange: { minDb: -24, maxDb: 12 },
    });
    rig.done();
  });

  it('writes EQ bands by mode, reports stored speaker types and exports the active preset', async () => {
    const rig = await dravoRig();
    const storage = memoryStorage();
    const types = new ManualSpeakerTypes(() => storage);
    types.set(deviceKey(rig.engine.state.model, ''), 2, 'Tweeter');
    const store = createPresetStore(rig.engine);
    const target = createDravoMeasurementTarget(rig.engine, { speakerTypes: types, presetStore: () => store });
    expect(target.getOutputChannel(2).speakerType).toBe('Tweeter');
    await target.setOutputEQBand(0, 1, { mode: 'EQ', freq: 400, gain: -4, q: 2 });
    await target.hwFlush();
    expect(rig.device.biquad(1, 2)).toEqual([1, 400, -40, 2000, 0, 128]);
    const bytes = await target.exportPreset!();
    expect(JSON.parse(new TextDecoder().decode(bytes!)).format).toBe('dravo-preset');
    storage.setItem('zuno.measurement.manualSpeakerTypes', '{"a":{"-1":"x","2":"","3":"Sub"},"b":5}');
    expect(types.getMap('a')).toEqual({ '3': 'Sub' });
    rig.done();
  });
});
