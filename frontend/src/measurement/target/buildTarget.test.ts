import { describe, expect, it } from 'vitest';
import {
  PendingWrite,
  refused,
  type ChannelGainModel,
  type ChannelModel,
  type DelayModel,
  type EqChainModel,
  type PhaseModel,
  type XoverModel,
} from '@/models';
import {
  buildMeasurementTarget,
  eqModeOf,
  filterTypeOfMode,
  measurementModels,
  serialCommandRunner,
  type MeasurementCapabilities,
} from './buildTarget';

const CAPS: MeasurementCapabilities = {
  level: 'workspace',
  providesSpeakerTypes: false,
  supportsPolarity: true,
  supportsOutputLevel: true,
  supportsMute: true,
  supportsProcessingBypass: false,
  supportsStrictMute: true,
  supportsBuiltInMic: false,
  supportsDigitalSourcePin: false,
  supportsBackup: false,
  outputLabelsAreCodes: false,
};

function fakes(failDelay: () => boolean, bandCount = { value: 2 }) {
  const delays: number[] = [0, 0];
  const chain = {
    filterTypes: () => [
      { id: 'peaking', label: 'Peaking', hasGain: true, hasQ: true, hasSlope: false },
      { id: 'lowShelf', label: 'Low Shelf', hasGain: true, hasQ: true, hasSlope: false },
    ],
    getBandCount: () => bandCount.value,
    getBand: (_s: unknown, i: number) =>
      i === 0 ? { filterType: 'lowShelf', freq: 80, gainDb: 3, q: 0.7, slope: 0 } : null,
    defaultBand: () => ({ filterType: 'peaking', freq: 1000, gainDb: 0, q: 1, slope: 0 }),
    setBand: async () => {},
    gainRange: () => ({ minDb: -12, maxDb: 12 }),
  } as unknown as EqChainModel;
  const delay = {
    sampleRate: 48000,
    getSamples: (s: { channel: number }) => delays[s.channel],
    getMaxSamples: () => 960,
    setSamples: (s: { channel: number }, n: number) => {
      delays[s.channel] = n;
      return (failDelay() ? Promise.reject(new Error('delay refused')) : Promise.resolve()) as unknown as void;
    },
  } as unknown as DelayModel;
  const models = {
    createEqChain: chain,
    createXoverModel: { supports: () => false } as unknown as XoverModel,
    createDelayModel: delay,
    createPhaseModel: { supports: () => true, isInverted: () => false, setInverted: () => {} } as unknown as PhaseModel,
    createChannelGainModel: {
      supports: () => true,
      getDb: () => -3,
      getMute: () => false,
      setDb: () => {},
      setMute: () => {},
    } as unknown as ChannelGainModel,
    createChannelModel: {
      getChannels: () => [
        { index: 0, enabled: true, label: 'OUT 1' },
        { index: 1, enabled: true, label: 'OUT 2' },
      ],
    } as unknown as ChannelModel,
  };
  return { models, delays };
}

describe('measurement target', () => {
  it('derives the surface, reads unloaded bands as flat and maps modes both ways', () => {
    const { models } = fakes(() => false);
    const target = buildMeasurementTarget({
      models,
      readState: () => ({ connected: true, model: 13, serialNumber: null, selectedPreset: 1 }),
      capabilities: CAPS,
    });
    expect(target.measurement).toMatchObject({
      sampleRate: 48000,
      outputEqSlots: 2,
      maxDelaySamples: 960,
      eqGainRange: { minDb: -12, maxDb: 12 },
    });
    expect(target.getOutputChannel(0).eqBands).toEqual([
      { gain: 3, freq: 80, q: 0.7, mode: 'LowShelf' },
      { gain: 0, freq: 0, q: 0, mode: 'Parametric' },
    ]);
    expect([eqModeOf('HIGHSHELF'), eqModeOf('peaking')]).toEqual(['HighShelf', 'Parametric']);
    expect([
      filterTypeOfMode(models.createEqChain, 0, 'LowShelf'),
      filterTypeOfMode(models.createEqChain, 0, 'Notch'),
    ]).toEqual(['lowShelf', 'peaking']);
    expect(() => measurementModels((name) => (name === 'createPhaseModel' ? null : {}))).toThrow(
      'measurement target: family has no "createPhaseModel" adapter',
    );
  });

  it('throws a failed write once at the flush, and checks the binding against the preset', async () => {
    let fail = true;
    let preset = 1;
    const { models, delays } = fakes(() => fail);
    const target = buildMeasurementTarget({
      models,
      readState: () => ({ connected: true, model: 13, serialNumber: null, selectedPreset: preset }),
      capabilities: CAPS,
    });
    target.setOutputDelay(1, 48);
    expect(delays[1]).toBe(48);
    await expect(target.hwFlush()).rejects.toThrow('delay refused');
    await expect(target.hwFlush()).resolves.toBeUndefined();
    fail = false;
    target.enqueueTargetBindingGuard({ model: 13, serial: null, slot: 1 });
    await expect(target.runHardwareWriteGroup('g', () => 7)).resolves.toBe(7);
    preset = 2;
    await expect(target.hwFlush()).rejects.toThrow(
      'measurement target changed mid-operation: expected 13/null/slot 1, found 13/null/slot 2',
    );
  });

  it('keeps one frozen surface while the adapters hold and follows them when the device becomes known', () => {
    const bands = { value: 0 };
    const { models } = fakes(() => false, bands);
    const target = buildMeasurementTarget({
      models,
      readState: () => ({ connected: false, model: null, serialNumber: null, selectedPreset: null }),
      capabilities: CAPS,
    });
    const before = target.measurement;
    expect(Object.isFrozen(before)).toBe(true);
    expect(target.measurement).toBe(before);
    expect(before.outputEqSlots).toBe(0);
    bands.value = 2;
    expect(target.measurement.outputEqSlots).toBe(2);
    expect(target.measurement).not.toBe(before);
  });

  it('takes a write that resolves with a refusal as a failure', async () => {
    const { models } = fakes(() => false);
    (models.createEqChain as unknown as { setBand: () => PromiseLike<unknown> }).setBand = () =>
      PendingWrite.settled(refused('device', new Error('band refused')));
    const target = buildMeasurementTarget({
      models,
      readState: () => ({ connected: true, model: 13, serialNumber: '', selectedPreset: 1 }),
      capabilities: CAPS,
    });
    await target.setOutputEQBand(0, 1, { gain: 2 });
    await expect(target.hwFlush()).rejects.toThrow('band refused');
    target.enqueueTargetBindingGuard({ model: 13, serial: 'A1', slot: null });
    await expect(target.hwFlush()).resolves.toBeUndefined();
  });

  it('runs device commands one after another, past a failed one and a missing device', async () => {
    const order: string[] = [];
    let attached = false;
    const run = serialCommandRunner(() => {
      if (!attached) throw new Error('no device attached');
      return { getActiveSlot: () => 3, setOutputMuting: async () => {}, getOutputMuting: () => [] };
    });
    await expect(run('a', async () => order.push('a'))).rejects.toThrow('no device attached');
    attached = true;
    const slow = (name: string, ms: number) =>
      run(name, async (d) => {
        await new Promise((r) => setTimeout(r, ms));
        order.push(`${name}:${(d as { getActiveSlot(): number }).getActiveSlot()}`);
        if (name === 'b') throw new Error('b failed');
      });
    const b = slow('b', 20);
    const c = slow('c', 0);
    await expect(b).rejects.toThrow('b failed');
    await c;
    expect(order).toEqual(['b:3', 'c:3']);
  });
});
