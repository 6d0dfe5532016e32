/**
 * The editing services against the simulated processor, over Bluetooth LE
 * packets behind the fault link: what each page action sends, and what the
 * device state shows afterwards.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QuellaCommands as C } from '@/devices/quella/protocol/commands';
import { QuellaDSP } from '@/devices/quella/engine/dsp';
import { connected } from '@/devices/quella/testing/simRig';
import {
  createQuellaChannelGainModel,
  createQuellaChannelModel,
  createQuellaDelayModel,
  speakerTypeOfAlias,
} from './channels';
import { createQuellaMeasurementTarget } from './measurement';
import { createQuellaEqChain } from './eqChain';
import { createQuellaPresetStore } from './presets';
import { createQuellaRoutingModel } from './routing';
import { viewStateOf } from './viewState';
import { currentNamespace } from './namespaces';
import { createQuellaXoverModel, nearestSlopeIndex } from './xover';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('Quella editing services', () => {
  it('sends only the changed fields of an EQ band, in the device order', async () => {
    const { engine, newSets, act } = await connected({ model: 'Quella A1' });
    const eq = createQuellaEqChain(engine);
    const out = { kind: 'per-output' as const, channel: 0 };
    const band = eq.getBand(out, 3)!;
    expect(band).toMatchObject({ filterType: 'Parametric', freq: 40, gainDb: 0, q: 4.3 });

    await act(() => eq.setBand(out, 3, { ...band, gainDb: 2.54 }));
    expect(newSets()).toEqual(['setOutputEq?0:3=2.5']);
    expect(eq.getBand(out, 3)!.gainDb).toBe(2.5);

    // Type changed with the width untouched: no S write; then frequency and gain.
    await act(() => eq.setBand(out, 3, { ...eq.getBand(out, 3)!, filterType: 'LowShelf', freq: 99.6, gainDb: -30 }));
    expect(newSets()).toEqual(['setOutputEqMode?0:3=2', 'setOutputFreq?0:3=100', 'setOutputEq?0:3=-12']);
    expect(eq.getBand(out, 3)).toMatchObject({ filterType: 'LowShelf', freq: 100, gainDb: -12, q: 1 });

    // The curve shows the shelf: well below 0 dB at 20 Hz, flat at 10 kHz.
    const curve = eq.getCurve(out, [20, 10000]);
    expect(curve.magnitudeDb[0]).toBeLessThan(-8);
    expect(Math.abs(curve.magnitudeDb[1])).toBeLessThan(0.1);
  });

  it.each([
    ['LinkwitzRiley', 18, 1],
    ['LinkwitzRiley', 48, 5],
    ['Butterworth', 18, 2],
    ['Bessel', 40, 6],
  ] as const)('maps %s %i dB/octave to the nearest allowed slope index %i', (type, slope, index) => {
    const quellaType = { LinkwitzRiley: 0, Bessel: 1, Butterworth: 2 }[type];
    expect(nearestSlopeIndex(quellaType, slope)).toBe(index);
  });

  it('writes a Linkwitz-Riley high-pass asked for 18 dB/octave with 12 dB/octave and clamps its frequency', async () => {
    const { engine, newSets, act } = await connected({ model: 'Quella A1' });
    const xover = createQuellaXoverModel(engine);
    const out = { kind: 'per-output' as const, channel: 1 };
    await act(() => xover.setHpf(out, { filterType: 'LinkwitzRiley', slope: 18, freq: 5, bypass: false }));
    expect(newSets()).toEqual(['setHighpass?1:1,2,20']);
    expect(xover.getHpf(out)).toMatchObject({ filterType: 'LinkwitzRiley', slope: 12, freq: 20, bypass: false });
    expect(xover.supports({ kind: 'per-input', channel: 0 })).toBe(false);
  });

  it('maps input levels to the trim numbering, rounds to 0.5 dB and keeps them in range', async () => {
    const { engine, newSets, act } = await connected({ model: 'Quella A2' });
    const gain = createQuellaChannelGainModel(engine);
    const channels = createQuellaChannelModel(engine).getChannels('in');
    expect(channels.map((c) => c.label)).toEqual([
      'IN 1',
      'IN 2',
      'IN 3',
      'IN 4',
      'IN 5',
      'IN 6',
      'Optical L',
      'Optical R',
    ]);
    await act(() => gain.setDb({ kind: 'per-input', channel: 7 }, 3.3));
    await act(() => gain.setDb({ kind: 'per-input', channel: 0 }, 99));
    await act(() => gain.setDb({ kind: 'per-output', channel: 2 }, -4.76));
    // Digital R is trim channel 6 analog + 2 Bluetooth + 1; A2 firmware 1.4.2 has the expanded range (max +12).
    expect(newSets()).toEqual(['setInputGain?9:3.5', 'setInputGain?0:12', 'setOutputGain?2:-5']);
    expect(gain.getDb({ kind: 'per-input', channel: 7 })).toBe(3.5);
    expect(gain.getDb({ kind: 'per-output', channel: 2 })).toBe(-5);
  });

  it('sends delays in whole microseconds up to 20 ms', async () => {
    const { engine, newSets, act } = await connected({ model: 'Quella A1' });
    const delay = createQuellaDelayModel(engine);
    const out = { kind: 'per-output' as const, channel: 0 };
    await act(() => delay.setSamples(out, 100));
    await act(() => delay.setSamples(out, 5000));
    expect(newSets()).toEqual(['setDelay?0:1042', 'setDelay?0:20000']);
    expect(delay.getSamples(out)).toBe(1920);
  });

  it('refuses a third source on a staging row and writes whole rows', async () => {
    const { engine, newSets, act } = await connected({ model: 'Quella A5' });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const routing = createQuellaRoutingModel(engine);
    await act(() => engine.write(C.setOperationMode(1)));
    viewStateOf(engine).set({ routeStage: 'staging' });
    expect(routing.family()).toMatchObject({
      route: 'ExpertPart1GeneralRoute',
      rows: ['Staging 1 L', 'Staging 1 R', 'Staging 2 L', 'Staging 2 R'],
    });
    expect(routing.colLabels).toEqual(['IN 1', 'IN 2', 'IN 3', 'IN 4', 'Optical L', 'Optical R']);
    newSets();
    expect(await act(() => routing.setWeightAsync(0, 0, 100))).toBe(true);
    expect(await act(() => routing.setWeightAsync(0, 4, 49.6))).toBe(true);
    expect(await act(() => routing.setWeightAsync(0, 1, 100))).toBe(false);
    expect(newSets()).toEqual([
      'setExpertPart1GeneralRoute?0:100,0,0,0,0,0',
      'setExpertPart1GeneralRoute?0:100,0,0,0,50,0',
    ]);
    expect(warn).toHaveBeenCalledWith('[Quella routing] Staging 1 L already has 2 sources; remove one first');
    expect(routing.getMatrix()[0]).toEqual([100, 0, 0, 0, 50, 0]);

    // Back to standard: the stage and the input namespace fall back to what standard mode has.
    viewStateOf(engine).set({ inputNamespace: 'expertS1' });
    expect(currentNamespace(engine)?.id).toBe('expertS1');
    await act(() => engine.write(C.setOperationMode(0)));
    expect(currentNamespace(engine)?.id).toBe('standard');
    expect(routing.family()?.route).toBe('GeneralRoute');
  });

  it('strict-mutes the outputs of a mask in one command and refuses a mask that names none', async () => {
    const { engine, newSets, act } = await connected({ model: 'Quella A1' });
    const target = createQuellaMeasurementTarget(engine);
    await expect(target.strictMute(0x40, true)).rejects.toThrow('Quella strict mute: mask 0x40 names no output of 6');
    await act(() => target.strictMute(0x5, true));
    expect(newSets()).toEqual(['setMute?0:1?2:1']);
    expect(engine.deviceState()!.outputs.map((o) => o.mute)).toEqual([true, false, true, false, false, false]);
    await expect(createQuellaMeasurementTarget(new QuellaDSP()).strictMute(1, true)).rejects.toThrow(
      'Quella strict mute: device capabilities not loaded',
    );
  });

  it('measures through the generic target: surface from the connected device, strict mute as a device command', async () => {
    const bare = createQuellaMeasurementTarget(new QuellaDSP());
    expect(bare.measurement).toMatchObject({ level: 'guided', outputEqSlots: 0, maxDelaySamples: 0 });
    const { engine, newSets, act } = await connected({ model: 'Quella A1' });
    const target = createQuellaMeasurementTarget(engine);
    expect(target.measurement).toMatchObject({
      level: 'guided',
      outputEqSlots: 31,
      sampleRate: 96000,
      maxDelaySamples: 1920,
      supportsStrictMute: true,
    });
    expect(target.getOutputChannel(0).speakerType).toBe(speakerTypeOfAlias(engine.deviceState()!.outputs[0].alias));
    newSets();
    await act(() =>
      target.runCommandAsync!('solo', async (d) => {
        await (d as { setOutputMuting(mask: number, muted: boolean): Promise<void> }).setOutputMuting(0b11, true);
      }),
    );
    expect(newSets()).toEqual(['setMute?0:1?1:1']);
    expect(target.getState().outputChannels.map((o) => o.mute)).toEqual([true, true, false, false, false, false]);
  });

  it('saves, recalls and erases preset memories and refuses files', async () => {
    const { engine, newSets, act } = await connected({ model: 'Quella A1' });
    const store = createQuellaPresetStore(engine);
    await act(() => store.save(2));
    expect(store.list()[2]).toMatchObject({ filled: true, active: true, label: 'P3' });
    await act(() => store.select(5));
    await act(() => store.erase(2));
    expect(newSets()).toEqual(['saveConfig?2:P3', 'deleteConfig?2']);
    expect(store.list()[2].filled).toBe(false);
    await expect(store.export(0)).rejects.toThrow('Preset operation not supported on this device: export');
  });

  it('logs a write whose reply is lost instead of raising it, and keeps the reported value', async () => {
    const { engine, faulty, act } = await connected({ model: 'Quella A1' });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const gain = createQuellaChannelGainModel(engine);
    faulty.setIncomingFault({ kind: 'drop' });
    await act(() => gain.setDb({ kind: 'per-output', channel: 0 }, -6));
    faulty.setIncomingFault(null);
    expect(warn.mock.calls.some(([m]) => String(m).startsWith('[Quella gain] setOutputGain?0:-6 failed:'))).toBe(true);
    expect(gain.getDb({ kind: 'per-output', channel: 0 })).toBe(0);
  });

  it.each([
    [0, 'NotConnected'],
    [3, 'TweeterFL'],
    [14, 'WooferFR'],
    [23, 'FullRangeRureri'],
    [29, 'SubMono'],
  ] as const)('alias %i is speaker type %s', (alias, type) => {
    expect(speakerTypeOfAlias(alias)).toBe(type);
  });
});
