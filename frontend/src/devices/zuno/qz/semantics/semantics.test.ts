import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  BridgeMode,
  ChannelGroup,
  CrossoverType,
  DeviceModel,
  DeviceRole,
  EqMode,
  InputType,
  SpeakerType,
} from '@/catalog';
import { CMD_SET, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import {
  advance,
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { defaultBlePin, FACTORY_BLE_PIN } from './blePinDefault';
import { createUiTranslator } from '@/i18n';
import { ANALOG_INPUT_COUNT, genericInputLabel, inputLabel } from './channels';
import { registerQzBackupCodec, registerQzPresetCodec, type QzBackupCodec, type QzPresetCodec } from './codecs';
import { offDelayOptions, slotNameOf } from './deviceSettings';
import { applyEqProposalToFreeSlots, EqBandRefusedError, preferredSlot } from './eqChain';
import { QZ_SEMANTICS_TABLE as T } from './index';
import { supplyVoltageFromRaw, temperatureFromRaw } from './summary';
import { i18n } from '@/i18n';
import { fileActionErrorText } from '@/devices/zuno/qz/presets/notices';

const quiet = { debug: () => undefined, info: () => undefined, warn: () => undefined, error: () => undefined };
const offline = (model = DeviceModel.QZ_GRAND) => new DSP(1, { model }, { log: quiet, now: () => Date.now() });
const out = (channel: number) => ({ kind: 'per-output' as const, channel });
const inp = (channel: number) => ({ kind: 'per-input' as const, channel });

// ── Pure rules ──────────────────────────────────────────────────────────────

describe('telemetry conversions', () => {
  it.each([
    [0, null, false],
    [3036, 44.2, false],
    [3037, 46.0, false],
    [3178, 56.0, false],
    [3100, 44.2 + Math.trunc(((3100 - 3037) * 100) / 141) / 10 + 1.8, false],
    [4090, 260.6, false],
    [4091, null, true],
    [12.5, null, true],
    [-3, null, true],
  ])('raw %s reads %s °C (fault %s)', (raw, celsius, fault) => {
    const t = temperatureFromRaw(raw);
    expect(t.sensorFault).toBe(fault);
    if (celsius === null) expect(t.celsius).toBeNull();
    else expect(t.celsius).toBeCloseTo(celsius, 6);
  });

  it('converts the supply reading with the formula of the model', () => {
    expect(supplyVoltageFromRaw(0, DeviceModel.QZ_GRAND)).toBeNull();
    const v = (1800 * 3.3 * 9.09) / 4096;
    expect(supplyVoltageFromRaw(1800, DeviceModel.QZ_GRAND)).toBeCloseTo(0.041347 * v * v - 0.0072 * v + 7.2153, 9);
    expect(supplyVoltageFromRaw(1800, DeviceModel.QZ_COMPACT)).toBeCloseTo(0.463994 * v * v - 7.5788 * v + 41.5649, 9);
  });
});

describe('small settings rules', () => {
  it('offers the off delays plus a current one that is not among them, sorted', () => {
    expect(offDelayOptions(4)).toEqual([0, 1, 2, 3, 4, 5, 6, 10]);
    expect(offDelayOptions(5)).toEqual([0, 1, 2, 3, 5, 6, 10]);
    expect(offDelayOptions(null)).toEqual([0, 1, 2, 3, 5, 6, 10]);
  });

  it('keeps the first eight characters of a slot name', () => {
    expect(slotNameOf('SUBWOOFER1')).toBe('SUBWOOFE');
    expect(slotNameOf('Bühne')).toBe('Bühne');
  });

  it.each([
    [null, FACTORY_BLE_PIN],
    ['135790', '135790'],
    ['1234', FACTORY_BLE_PIN],
    ['12345a', FACTORY_BLE_PIN],
  ])('reads the stored default PIN %j as %s', (stored, pin) => {
    expect(defaultBlePin({ getItem: () => stored })).toBe(pin);
  });
});

// ── Models over an engine without a link ────────────────────────────────────

describe('gain list', () => {
  it('holds MASTER, FRONT, FL, FR, SUB, SUB_MONO for FL and FR tweeters and a mono sub', () => {
    const engine = offline();
    const s = engine.getState();
    s.outputChannels.forEach((o) => (o.speakerType = SpeakerType.NotConnected));
    s.outputChannels[0].speakerType = SpeakerType.TweeterFL;
    s.outputChannels[1].speakerType = SpeakerType.TweeterFR;
    s.outputChannels[4].speakerType = SpeakerType.SubMono;
    s.speakerGroupLevel[1] = 7;
    const list = T.createGainModel(engine).list();
    expect(list.map((e) => e.label)).toEqual(['MASTER', 'FRONT', 'FRONT LEFT', 'FRONT RIGHT', 'SUB', 'SUB MONO']);
    expect(list[0]).toMatchObject({ id: 'master', valueDb: -40, range: { minDb: -60, maxDb: 0 } });
    expect(list.find((e) => e.id === 'grp:1')?.valueDb).toBe(-3.5);
  });

  it('sets the master and a group through the engine', () => {
    const engine = offline();
    const gain = T.createGainModel(engine);
    gain.setGain('master', -12.3);
    gain.setMute('grp:7', true);
    expect(engine.getState().masterVolume).toBe(-12.5);
    expect(engine.getState().speakerGroupMute[7]).toBe(true);
  });
});

describe('delay model', () => {
  it('reads an output delay of 0 as 201 while A2B is active and writes 150 as 0', () => {
    const engine = offline();
    const delay = T.createDelayModel(engine);
    engine.getState().a2bActive = true;
    expect(delay.getSamples(out(0))).toBe(201);
    expect(delay.getMaxSamples(out(0))).toBe(1501);
    engine.getState().outputChannels[0].delay = 40;
    delay.setSamples(out(0), 150);
    expect(engine.getState().outputChannels[0].delay).toBe(0);
    delay.setSamples(out(0), 700);
    expect(engine.getState().outputChannels[0].delay).toBe(499);
    expect(delay.getSamples(out(0))).toBe(700);
  });

  it('has no delay on digital inputs and groups only on outputs', () => {
    const engine = offline();
    const delay = T.createDelayModel(engine);
    expect(delay.getMaxSamples(inp(ANALOG_INPUT_COUNT))).toBe(0);
    expect(delay.getMaxSamples(inp(0))).toBe(1300);
    expect(delay.supportsGroups(inp(0))).toBe(false);
    delay.setGroup(out(2), 'Group3');
    expect(engine.getState().outputChannels[2].delayGroup).toBe(ChannelGroup.Group3);
    expect(delay.getGroup(out(2))).toBe('Group3');
  });

  it('tells only the listeners of the changed channel', () => {
    const engine = offline();
    const delay = T.createDelayModel(engine);
    const own = vi.fn();
    const other = vi.fn();
    delay.subscribe(out(3), own);
    delay.subscribe(out(4), other);
    delay.setSamples(out(3), 20);
    expect(own).toHaveBeenCalled();
    expect(other).not.toHaveBeenCalled();
  });
});

describe('channel models', () => {
  it('marks the halves of a parallel pair and tells repeated labels apart', () => {
    const engine = offline();
    const s = engine.getState();
    s.outputChannels.forEach((o) => (o.speakerType = SpeakerType.NotConnected));
    s.outputChannels[0].speakerType = SpeakerType.WooferFL;
    s.outputChannels[1].speakerType = SpeakerType.WooferFL;
    s.outputChannels[0].bridged = BridgeMode.First;
    s.outputChannels[1].bridged = BridgeMode.Second;
    s.outputChannels[2].speakerType = SpeakerType.TweeterFL;
    s.outputChannels[3].speakerType = SpeakerType.TweeterFL;
    const outs = T.createChannelModel(engine).getChannels('out');
    expect(outs[0]).toMatchObject({ label: 'WO FL', bridged: true, enabled: true });
    expect(outs[1]).toMatchObject({ bridgedSecond: true, enabled: false });
    expect(outs[2].label).toBe('TW FL-3');
    expect(outs[3].label).toBe('TW FL-4');
    expect(outs[10]).toMatchObject({ label: 'CH 11', enabled: false });
    expect(outs).toHaveLength(12);
  });

  it('marks the A2B inputs of a slave and takes away its analog inputs 9 and 10', () => {
    const engine = offline();
    const s = engine.getState();
    s.role = DeviceRole.Slave;
    s.inputChannels.forEach((c) => (c.notConnected = false));
    s.inputChannels[0].label = 'FRONT L';
    const ins = T.createChannelModel(engine).getChannels('in');
    expect(ins[0].label).toBe('FRONT L');
    expect(ins[8].enabled).toBe(false);
    expect(ins[9].enabled).toBe(false);
    expect(ins[10]).toMatchObject({ a2b: true, label: 'A2B IN L', subtype: 'digital' });
    expect(ins[11]).toMatchObject({ a2b: true, label: 'A2B IN R' });
    expect(ins[7].enabled).toBe(true);
  });

  it.each([
    ['', 0, 'IN 1'],
    ['CH 3', 2, 'IN 3'],
    ['Digital L', 10, 'DIG L'],
    ['digital r', 11, 'DIG R'],
    ['Radio', 4, 'Radio'],
  ])('gives the stored input label %j at %s the column label %s', (stored, index, label) => {
    const engine = offline();
    engine.getState().inputChannels[index].label = stored;
    expect(genericInputLabel(engine.getState(), index)).toBe(label);
  });

  it.each([
    ['FullRange L', 'FullRange L', 'Breitband L'],
    ['Tweeter RL', 'Tweeter RL', 'Hochtöner RL'],
    ['Sub Mono', 'Sub Mono', 'Sub Mono'],
    ['FRONT R', 'FRONT R', 'VORNE R'],
    ['Radio', 'Radio', 'Radio'],
    ['', 'CH 3', 'CH 3'],
  ])('shows the stored input label %j as %j in English and %j in German', (stored, english, german) => {
    const ch = { ...offline().getState().inputChannels[2], label: stored };
    for (const [language, expected] of [
      ['en', english],
      ['de', german],
    ]) {
      const translator = createUiTranslator(language);
      expect(inputLabel(ch, 2, (key, params) => translator.t(key, params ?? {}))).toBe(expected);
    }
  });

  it('shows the inputs and outputs of a Compact in the routing matrix', () => {
    const engine = offline(DeviceModel.QZ_COMPACT);
    const routing = T.createRoutingModel(engine);
    expect(routing.shape).toBe('full-matrix');
    expect(routing.outputCount).toBe(8);
    expect(routing.inputIndices).toEqual([0, 1, 2, 3, 4, 5, 10, 11]);
    expect(routing.colLabels?.slice(10)).toEqual(['DIG L', 'DIG R']);
    expect(routing.colTypes?.slice(9)).toEqual(['analog', 'digital', 'digital']);
    expect(routing.fixedOutputs).toBeUndefined();
    routing.setWeight(9, 0, 50);
    routing.setWeight(1, 2, 150);
    expect(engine.getState().routingMatrix[1][2]).toBe(100);
  });

  it('reports the analog input type and switches it', () => {
    const engine = offline();
    const model = T.createAnalogInputTypeModel(engine);
    expect(model.getActiveId()).toBe('highlevel');
    model.setActiveId('rca');
    expect(engine.getState().analogInputType).toBe(0);
    expect(model.availableTypes().map((t) => t.analogChannelCount)).toEqual([8, 10]);
  });
});

describe('levels, phase, meters and crossover', () => {
  it('writes levels with or without the level link and mutes', () => {
    const engine = offline();
    const gain = T.createChannelGainModel(engine);
    engine.getState().outputChannels[2].linkType = 4;
    gain.setDb(out(2), -6, { mirrorLevelLink: false });
    expect(engine.getState().outputChannels[3].outputLevel).toBe(0);
    gain.setDb(out(2), -7);
    expect(engine.getState().outputChannels[3].outputLevel).toBe(-1);
    expect(gain.getRange(out(40))).toEqual({ minDb: 0, maxDb: 0, stepDb: 0 });
    expect(gain.supports(inp(11))).toBe(true);
    gain.setMute(out(5), true);
    expect(gain.getMute(out(5))).toBe(true);
  });

  it('inverts the phase of analog inputs and outputs only', () => {
    const engine = offline();
    const phase = T.createPhaseModel(engine);
    expect(phase.supports(inp(10))).toBe(false);
    phase.setInverted(out(1), true);
    expect(engine.getState().outputChannels[1].phase).toBe(180);
    expect(phase.isInverted(out(1))).toBe(true);
  });

  it('adds the input level to its meter, silences muted inputs and counts meter users', () => {
    const engine = offline();
    const enable = vi.spyOn(engine, 'enableInputRMS');
    const disable = vi.spyOn(engine, 'disableInputRMS');
    const meters = T.createMeterModel(engine);
    const s = engine.getState();
    s.inputMeters[0] = -20;
    s.inputChannels[0].attenuation = 3;
    s.inputMeters[1] = 4;
    s.inputChannels[1].attenuation = 6;
    s.inputChannels[2].mute = true;
    expect(meters.getDb({ kind: 'input', channel: 0 })).toBe(-17);
    expect(meters.getDb({ kind: 'input', channel: 1 })).toBe(6);
    expect(meters.getDb({ kind: 'input', channel: 2 })).toBe(-100);
    expect(meters.getDb({ kind: 'output', channel: 40 })).toBe(-100);
    const a = meters.attach('input');
    const b = meters.attach('input');
    a();
    a();
    expect(enable).toHaveBeenCalledTimes(1);
    expect(disable).not.toHaveBeenCalled();
    b();
    expect(disable).toHaveBeenCalledTimes(1);
  });

  it('passes only the given crossover fields and refuses input crossovers', async () => {
    const engine = offline();
    const xover = T.createXoverModel(engine);
    const before = { ...engine.getState().outputChannels[0].hpf };
    xover.setHpf(out(0), { freq: 80 });
    expect(engine.getState().outputChannels[0].hpf).toEqual({ ...before, freq: 80 });
    expect(xover.supports(inp(0))).toBe(false);
    expect(xover.getLpf(inp(0))).toBeNull();
    expect(await xover.setLpf(inp(0), { freq: 100 })).toMatchObject({
      status: 'refused',
      reason: 'unsupported',
      error: expect.objectContaining({ message: expect.stringMatching(/no input crossover/) }),
    });
    expect(xover.availableFilterTypes(out(0)).find((t) => t.id === CrossoverType.SelfDefined)).toMatchObject({
      slopes: [12],
      hasQ: true,
    });
  });
});

describe('EQ chain', () => {
  it('reports bands, defaults and the response curve with the crossover', () => {
    const engine = offline();
    const chain = T.createEqChain(engine);
    expect(chain.getBandCount(out(0))).toBe(30);
    expect(chain.getBandCount(inp(0))).toBe(7);
    expect(chain.defaultBand(out(0), 16)).toEqual({
      filterType: EqMode.Parametric,
      freq: 1000,
      gainDb: 0,
      q: 4.3,
      slope: 0,
    });
    expect(chain.defaultBand(out(0), 40).freq).toBe(1000);
    expect(chain.filterTypes(out(0)).map((t) => [t.label, t.hasGain, t.hasQ])).toEqual([
      ['Parametric', true, true],
      ['Low Shelf', true, true],
      ['High Shelf', true, true],
      ['Notch', false, true],
      ['All Pass', false, false],
    ]);
    engine.setOutputEQBand(0, 16, { gain: 6, freq: 1000, q: 2 });
    const curve = chain.getCurve(out(0), [100, 1000]);
    expect(curve.magnitudeDb[1]).toBeCloseTo(6, 1);
    expect(Math.abs(curve.magnitudeDb[0])).toBeLessThan(0.5);
    // A peaking band is real at its centre frequency: no phase shift there.
    expect(curve.phaseDeg?.[1]).toBeCloseTo(0, 6);
    engine.setOutputHPF(0, { freq: 200, slope: 24, filterType: CrossoverType.LinkwitzRiley, bypass: false });
    expect(chain.getCurve(out(0), [100]).magnitudeDb[0]).toBeLessThan(-20);
    engine.getState().outputChannels[0].eqsBypass = true;
    expect(chain.getCurve(out(0), [1000]).magnitudeDb[0]).toBeCloseTo(0, 0);
    // Bypassed, the fourth-order high-pass alone turns the phase by 180° at its frequency.
    expect(Math.abs(chain.getCurve(out(0), [200]).phaseDeg?.[0] ?? 0)).toBeCloseTo(180, 3);
  });

  it('places a +3 dB filter at 1 kHz into the nearest free neighbour of the active 1 kHz slot', () => {
    const engine = offline();
    engine.setOutputEQBand(0, 16, { gain: -2 });
    const result = applyEqProposalToFreeSlots(
      0,
      [
        { freq: 1000, gain: 3, q: 2 },
        { freq: 30, gain: 0, q: 1 },
      ],
      engine,
    );
    expect(result).toEqual({ written: 1, skipped: 0, details: ['1000 Hz → slot 16 (+3 dB)'] });
    expect(engine.getState().outputChannels[0].eqBands[15]).toMatchObject({ freq: 1000, gain: 3, q: 2 });
  });

  it('skips a filter when no slot is free and clamps placed frequencies', () => {
    const engine = offline();
    engine.getState().outputChannels[1].eqBands.forEach((b) => (b.gain = 1));
    engine.getState().outputChannels[1].eqBands[29].gain = 0;
    const result = applyEqProposalToFreeSlots(
      1,
      [
        { freq: 25000, gain: -4, q: 3 },
        { freq: 500, gain: 2, q: 1 },
      ],
      engine,
    );
    expect(result.details).toEqual(['20000 Hz → slot 30 (-4 dB)', '500 Hz (+2 dB): no empty slot available']);
    expect(result).toMatchObject({ written: 1, skipped: 1 });
  });

  it.each([
    [1000, 30, 16],
    [20, 30, 0],
    [25000, 30, 29],
    [25, 10, 0],
    [20000, 10, 9],
  ])('prefers slot %#: %s Hz of %s slots → %s', (freq, count, slot) => expect(preferredSlot(freq, count)).toBe(slot));
});

describe('preset store, dirty state and the other models', () => {
  it('needs a codec for files and a validated handle for imports', async () => {
    const engine = offline();
    const store = T.createPresetStore(engine);
    await expect(store.export(0)).rejects.toThrow('QZ DSP has no preset codec registered');
    const refusal = await store.validate(new Uint8Array([1, 2])).catch((e: unknown) => e);
    expect(refusal).toMatchObject({ name: 'FileCheckError', reason: 'notPreset' });
    // The page words the refusal from its reason: German never shows the English detail.
    expect(fileActionErrorText('import', refusal, (k, p) => i18n.getFixedT('de')(k, p))).toBe(
      'Die Datei wurde abgelehnt: Sie ist keine ZUNO-Preset-Datei.',
    );
    await expect(store.import({ codec: null, parsed: {} })).rejects.toThrow(
      'Invalid preset handle — call validate() first',
    );
    const codec: QzPresetCodec = {
      id: 'test',
      handles: (input) => typeof input !== 'string' && input[0] === 0x5a,
      parse: (input) => ({ size: (input as Uint8Array).length }),
      exportSlot: async (_e, slot) => ({
        data: new Uint8Array([slot]),
        suggestedName: `preset-${slot + 1}.zuno1`,
        mimeType: 'application/octet-stream',
      }),
      importInto: vi.fn(async () => undefined),
    };
    const unregister = registerQzPresetCodec(codec);
    try {
      expect((await store.export(2)).suggestedName).toBe('preset-3.zuno1');
      const handle = await store.validate(new Uint8Array([0x5a, 1, 2]));
      expect(handle.parsed).toEqual({ size: 3 });
      await store.import(handle);
      expect(codec.importInto).toHaveBeenCalledWith(engine, { size: 3 }, undefined);
    } finally {
      unregister();
    }
  });

  it('lists four slots, selects an empty one without recalling and blocks saving while outputs are held', async () => {
    const engine = offline();
    const store = T.createPresetStore(engine);
    expect(store.list()).toEqual([
      { index: 0, filled: true, active: true },
      { index: 1, filled: false, active: false },
      { index: 2, filled: false, active: false },
      { index: 3, filled: false, active: false },
    ]);
    const recall = vi.spyOn(engine, 'recallPreset');
    await store.select(2);
    expect(recall).not.toHaveBeenCalled();
    expect(store.activeSlot()).toBe(2);
    engine.holdOutputsForMeasurement('test');
    expect(store.saveBlockedReason()).toBe('measurement');
  });

  it('reports dirty state, firmware flow and the measurement surface', () => {
    const engine = offline();
    const dirty = T.createDirtyStateModel(engine);
    expect(dirty.isDirty()).toBe(false);
    engine.markPresetEdited();
    expect(dirty.isDirty()).toBe(true);
    expect(T.createFirmwareFlashModel(engine).flowName()).toBe('xmodem');
    const target = T.createMeasurementTarget(engine);
    expect(target).toBe(engine);
    expect(target.measurement).toMatchObject({
      level: 'guided',
      outputEqSlots: 30,
      maxDelaySamples: 1300,
      sampleRate: 96000,
    });
    expect(Object.keys(engine)).not.toContain('measurement');
    expect(() => {
      (engine as unknown as { measurement: unknown }).measurement = null;
    }).toThrow();
  });

  it('makes each model once per engine', () => {
    const engine = offline();
    expect(T.createEqChain(engine)).toBe(T.createEqChain(engine));
    expect(T.createEqChain(offline())).not.toBe(T.createEqChain(engine));
    expect(T.createDeviceBackup(engine)).toBe(T.createDeviceBackup(engine));
  });
});

// ── Models against the simulated amplifier ──────────────────────────────────

describe('against the simulated amplifier', () => {
  let rig: EngineRig;
  const sets = (code: number) =>
    rig.sim
      .getRequestLog()
      .filter((e) => e.cmdHi === CMD_SET && e.cmdLo === code)
      .map((e) => e.payload);

  beforeEach(async () => {
    vi.useFakeTimers();
    rig = await openEngineRig();
  });

  afterEach(async () => {
    await closeEngineRig(rig);
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('reports not hydrated while disconnected and hydrates after "connected"', async () => {
    const settings = T.createDeviceSettings(rig.engine);
    await advance(10);
    expect(settings.isHydrated()).toBe(false);
    expect(settings.getPinLock()).toBeNull();
    await attachAndSettle(rig);
    await advance(500);
    expect(settings.isHydrated()).toBe(true);
    expect(settings.getPinLock()).toEqual({ enabled: false });
    expect(settings.getDspVolumeMode()).toMatchObject({ startVolume: expect.any(Number) });
    expect(settings.getSpeakerGroupConfig()).not.toBeNull();
  });

  it.each([
    [null, FACTORY_BLE_PIN],
    ['246813', '246813'],
  ])('writes the default PIN (stored %j) when the PIN lock is turned off', async (stored, pin) => {
    vi.stubGlobal('localStorage', { getItem: (key: string) => (key === 'qz.bleDefaultPin' ? stored : null) });
    const settings = T.createDeviceSettings(rig.engine);
    await attachAndSettle(rig, true);
    const done = settings.setPinLock(false);
    await advance(200);
    await done;
    expect(sets(SetCmd.BlePIN)).toEqual([[0, ...Array.from(pin, (c) => c.charCodeAt(0))]]);
    expect(settings.getPinLock()).toEqual({ enabled: false });
    await expect(settings.setPinLock(true, '12')).rejects.toThrow(/six digits/);
  });

  it('writes a band and rejects a band the amplifier refused', async () => {
    await attachAndSettle(rig, true);
    const chain = T.createEqChain(rig.engine);
    const ok = chain.setBand(out(2), 4, { filterType: EqMode.Parametric, freq: 125, gainDb: -3.5, q: 2, slope: 0 });
    await advance(200);
    await ok;
    expect(sets(SetCmd.OutputEQ)).toEqual([[0, 0b100, 0, 4, 125, 0, 0xdd, 0xff, 20, 0]]);
    rig.sim.failCommand(CMD_SET, SetCmd.OutputEQ, ResponseStatus.InvalidParameter);
    const refused = chain.setBand(out(2), 5, { filterType: EqMode.Parametric, freq: 160, gainDb: 9, q: 2, slope: 0 });
    const outcome = refused.then(
      () => 'resolved',
      (error: unknown) => error,
    );
    await advance(500);
    const error = await outcome;
    expect(error).toBeInstanceOf(EqBandRefusedError);
    expect((error as Error).message).toMatch(/refused EQ band 6 of channel 3/);
  });

  it('sends a delay set while A2B is active 201 samples shorter', async () => {
    await attachAndSettle(rig, true);
    rig.engine.getState().a2bActive = true;
    T.createDelayModel(rig.engine).setSamples(out(1), 351);
    await advance(200);
    const last = sets(SetCmd.OutputDelay).at(-1)!;
    // [slot, 12 × 16-bit delays]: output 2 is bytes 3 and 4
    expect((last[3] << 8) | last[4]).toBe(150);
  });

  it('verifies a restored backup once the amplifier reports its state after a new connection', async () => {
    await attachAndSettle(rig, true);
    const report = { ok: true };
    const codec: QzBackupCodec = {
      id: 'test-backup',
      handles: (bytes) => bytes[0] === 0x42,
      parse: (bytes) => ({ model: bytes[1] === 1 ? 'QZ Compact' : 'QZ Grand' }),
      modelName: (parsed) => (parsed as { model: string }).model,
      exportBackup: async () => ({
        data: new Uint8Array([0x42]),
        suggestedName: 'b.vuvuzo1',
        mimeType: 'application/octet-stream',
      }),
      applyBackup: vi.fn(async () => undefined),
      verifyRestore: vi.fn(async () => report),
    };
    const unregister = registerQzBackupCodec(codec);
    try {
      const backup = T.createDeviceBackup(rig.engine);
      expect(backup.capabilities).toMatchObject({ export: true, import: true, verifies: true });
      expect(backup.canImport(new Uint8Array([0x42, 1]))).toBe(false);
      expect(backup.foreignModel(new Uint8Array([0x42, 1]))).toEqual({ file: 'QZ Compact', device: 'QZ Grand' });
      expect(backup.canImport(new Uint8Array([0x42, 2]))).toBe(true);
      await expect(backup.importBackup(new Uint8Array([7]))).rejects.toThrow('Unknown backup format');
      await expect(backup.importBackup(new Uint8Array([0x42, 2]), undefined, 'car.vuvuzo1')).resolves.toEqual({
        verificationPending: true,
      });
      expect(backup.getRestoreVerification()).toMatchObject({ status: 'pending', sourceLabel: 'car.vuvuzo1' });
      rig.engine.emit('stateLoaded', rig.engine.getState());
      await advance(10);
      expect(codec.verifyRestore).not.toHaveBeenCalled();
      rig.engine.getState().connectionGeneration += 1;
      rig.engine.emit('stateLoaded', rig.engine.getState());
      await advance(10);
      expect(backup.getRestoreVerification()).toMatchObject({ status: 'verified', report });
      report.ok = false;
      await backup.verifyLastRestore();
      expect(backup.getRestoreVerification()?.status).toBe('mismatch');
      backup.dismissRestoreVerification();
      expect(backup.getRestoreVerification()).toBeNull();
    } finally {
      unregister();
    }
  });

  it('names slots with their first eight characters and reads all slot names once', async () => {
    await attachAndSettle(rig, true);
    const settings = T.createDeviceSettings(rig.engine);
    await advance(300);
    const named = settings.setActivePresetName('SUBWOOFER1');
    await advance(200);
    await named;
    expect(settings.getActivePresetName()).toEqual({ slot: 0, name: 'SUBWOOFE' });
    const loading = settings.loadSlotNames();
    await advance(500);
    await loading;
    expect(settings.getSlotNames()[0]).toBe('SUBWOOFE');
    expect(settings.getSlotNames().every((n) => typeof n === 'string')).toBe(true);
  });

  it('keeps inputs of the input type it was given', () => {
    expect(rig.engine.getInputChannel(10)?.inputType).toBe(InputType.Digital);
  });
});
