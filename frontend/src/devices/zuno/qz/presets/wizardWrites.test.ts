/**
 * The wizard's preset writes, the measurement flattening and the restore
 * engine against the simulated amplifier: what reaches the amplifier is read
 * back, failures unmute and write nothing further.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CrossoverType, SpeakerType } from '@/catalog';
import { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { CMD_SAVE_SLOT, CMD_SET, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import { xoverFrequency, decodeXover } from '@/devices/zuno/qz/protocol/codecs';
import {
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  settle,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { parseBackupFile } from '@/devices/zuno/qz/files/backupFile';
import { measurementProtection, PREPARE_OUTPUTS_OWNER } from './measurementFlat';
import { wizardSourceFlags } from './wizardWrites';

let rig: EngineRig;

const failure = (promise: Promise<unknown>) =>
  settle(promise).then(
    () => new Error('expected a failure'),
    (e: unknown) => e as Error,
  );
const systemMutes = () =>
  rig.sim
    .getRequestLog()
    .filter((e) => e.cmdHi === CMD_SET && e.cmdLo === SetCmd.SystemMute)
    .map((e) => e.payload[0]);
const saves = () => rig.sim.getRequestLog().filter((e) => e.cmdHi === CMD_SAVE_SLOT.hi && e.cmdLo === CMD_SAVE_SLOT.lo);

describe('protection filters for a measurement', () => {
  const LR = CrossoverType.LinkwitzRiley;
  const BW = CrossoverType.Butterworth;
  it.each([
    ['not connected', SpeakerType.NotConnected, undefined, [20, 0, BW]],
    ['tweeter of unknown size', SpeakerType.TweeterFL, undefined, [1800, 24, LR]],
    ['25 mm tweeter', SpeakerType.TweeterFR, '25mm', [2121, 24, LR]],
    ['16 cm woofer', SpeakerType.WooferFL, '16cm', [42, 24, LR]],
    ['woofer of unknown size', SpeakerType.WooferRL, 'unknown', [30, 24, LR]],
    ['sub', SpeakerType.SubMono, undefined, [20, 24, LR]],
    ['12 in sub', SpeakerType.SubRear, '12in', [16, 24, LR]],
    ['coaxial', SpeakerType.CoaxialRR, undefined, [40, 24, LR]],
    ['component', SpeakerType.ComponentFL, undefined, [40, 24, LR]],
    ['full range', SpeakerType.FullRangeFL, undefined, [40, 24, LR]],
    ['midrange of unknown size', SpeakerType.MidrangeFL, undefined, [20, 0, BW]],
    ['5 cm midrange keeps its size limit', SpeakerType.MidrangeFR, '5cm', [283, 24, LR]],
  ])('%s', (_, type, size, [freq, slope, kind]) => {
    const { hpf, lpf } = measurementProtection(type, size);
    expect([hpf.freq, hpf.slope, hpf.filterType, hpf.q, hpf.bypass]).toEqual([freq, slope, kind, 0.707, false]);
    expect([lpf.freq, lpf.slope, lpf.bypass]).toEqual([20000, 0, false]);
  });
});

describe('wizard source flags', () => {
  const inputs = (analog: boolean, digital: boolean) =>
    Array.from({ length: 12 }, (_, n) => ({ notConnected: n < 10 ? !(analog && n === 0) : !(digital && n === 10) }));
  it.each([
    ['analog only', inputs(true, false), 0, null, [true, false, false]],
    ['digital, read flags added', inputs(false, true), 0, [true, false, false], [true, true, false]],
    ['digital over A2B ignores the amplifier', inputs(false, true), 8, [true, true, false], [false, false, true]],
    ['failed read uses own flags', inputs(true, true), 1, null, [true, true, false]],
  ])('%s', (_, list, force, read, flags) => {
    expect(wizardSourceFlags(list, force, read)).toEqual(flags);
  });
});

describe('wizard writes and measurement flattening on the simulated amplifier', () => {
  beforeEach(async () => {
    vi.useFakeTimers();
    rig = await openEngineRig();
    await attachAndSettle(rig, true);
  });
  afterEach(async () => {
    await closeEngineRig(rig);
    vi.useRealTimers();
  });

  it("writes the wizard's preset into slot 2 with the system output muted around it", async () => {
    const s = rig.engine.getState();
    s.outputChannels[1].hpf = { freq: 80, slope: 24, filterType: CrossoverType.LinkwitzRiley, q: 0.7, bypass: false };
    s.outputChannels[1].outputLevel = -6;
    s.routingMatrix[1][0] = 75;
    s.inputChannels[2].eqBands[1] = { ...s.inputChannels[2].eqBands[1], gain: 3 };
    const events: string[] = [];
    rig.engine.on('presetSaved', () => events.push('presetSaved'));
    const percents: number[] = [];
    await settle(rig.engine.saveWizardPreset(2, (p) => percents.push(p)));

    const slot = rig.sim.slots[2];
    expect(rig.sim.global.activeSlot).toBe(2);
    expect(slot.routing[1][0]).toBe(75);
    expect(xoverFrequency(decodeXover(slot.xover[1][1], 0))).toBe(80);
    expect(slot.xover[1][1][2]).toBe(24);
    expect(slot.outputAttenuation[1]).not.toBe(rig.sim.slots[0].outputAttenuation[0]);
    expect(systemMutes()).toEqual([1, 0]);
    expect(saves()).toHaveLength(1);
    expect(events).toEqual(['presetSaved']);
    expect(percents.at(-1)).toBe(100);
    expect(rig.engine.isPresetDirty()).toBe(false);

    // A fresh load of the slot reads the written values back.
    await settle(rig.engine.recallPreset(2));
    expect(rig.engine.getRoutingMatrix()[1][0]).toBe(75);
    expect(rig.engine.getOutputChannel(1)?.hpf).toMatchObject({ freq: 80, slope: 24 });
    expect(rig.engine.getOutputChannel(1)?.outputLevel).toBe(-6);
  });

  it('a refused write stops the wizard before the save and still unmutes the system output', async () => {
    rig.sim.failCommand(CMD_SET, SetCmd.AnalogInputConfig, ResponseStatus.InvalidParameter);
    const error = await failure(rig.engine.saveWizardPresetFull(1));
    expect(error.message).toMatch(/AnalogInputConfig/);
    expect(saves()).toHaveLength(0);
    expect(systemMutes()).toEqual([1, 0]);
    expect(rig.logs.some((l) => l.text.startsWith('[DSP] Wizard full save failed:'))).toBe(true);
  });

  it('refuses a push to another amplifier or slot than the wizard was set up for', () => {
    const s = rig.engine.getState();
    expect(() => rig.engine.enqueueTargetBindingGuard(s.model, s.serialNumber + 1, s.selectedPreset)).toThrow(
      'Wizard DSP serial changed during push',
    );
    expect(() => rig.engine.enqueueTargetBindingGuard(s.model, s.serialNumber, 3)).toThrow(
      'Wizard preset changed during push (expected 4)',
    );
  });

  it('flattens the outputs with protection filters and reads the result back', async () => {
    const s = rig.engine.getState();
    s.outputChannels[0].speakerType = SpeakerType.TweeterFL;
    s.outputChannels[2].speakerType = SpeakerType.WooferFL;
    rig.sim.slots[0].outputEq[4][7] = [0xe8, 0x03, 0x3c, 0x00, 20, 0];
    rig.sim.slots[0].outputDelay[3] = 200;
    const held: boolean[] = [];
    rig.engine.on('measurementHold', (p: { held: boolean }) => held.push(p.held));
    await settle(rig.engine.prepareOutputsForMeasurement({ 2: '16cm' }));

    const slot = rig.sim.slots[0];
    const hpf = (ch: number) => decodeXover(slot.xover[ch][1], 0);
    expect([xoverFrequency(hpf(0)), hpf(0).slope, hpf(0).bypass]).toEqual([1800, 24, 0]);
    expect(xoverFrequency(hpf(2))).toBe(42);
    expect(slot.outputDelay[3]).toBe(0);
    expect(slot.outputEq[4][7]).toEqual(slot.outputEq[5][7]);
    expect(slot.outputEqBypass.slice(0, 12).every((b) => b === 0)).toBe(true);
    expect(rig.engine.getOutputChannel(0)?.hpf).toMatchObject({ freq: 1800, slope: 24, bypass: false });
    expect(rig.engine.getOutputChannel(4)?.eqBands[7].gain).toBe(0);
    expect(held).toEqual([true, false]);
    expect(rig.engine.outputsHeldForMeasurement).toBe(false);
  });

  it('writes nothing when the expected slot is not the selected one, and names the check', async () => {
    rig.sim.clearRequestLog();
    const error = await failure(rig.engine.prepareOutputsForMeasurement({}, { slot: 3 }));
    expect(error.message).toBe('Measurement preset changed before reset writes (expected 4)');
    expect(rig.sim.getRequestLog().filter((e) => e.cmdHi === CMD_SET)).toEqual([]);
    expect(rig.engine.outputsHeldForMeasurement).toBe(false);
  });

  it('a refused crossover write aborts the flattening and releases the outputs', async () => {
    rig.sim.failCommand(CMD_SET, SetCmd.OutputXover, ResponseStatus.InvalidParameter, 1);
    const error = await failure(rig.engine.prepareOutputsForMeasurement());
    expect(error.message).toMatch(/OutputXover/);
    expect(rig.engine.outputsHeldForMeasurement).toBe(false);
  });

  it('fails the verification when the read-back crossover differs from the protection filter', async () => {
    const controller = rig.engine.getController()!;
    const read = controller.getOutputXover.bind(controller);
    vi.spyOn(controller, 'getOutputXover').mockImplementation(async (slot) => {
      const list = await read(slot);
      list[3] = { ...list[3], highPass: { ...list[3].highPass, freqLo: list[3].highPass.freqLo + 1 } };
      return list;
    });
    const error = await failure(rig.engine.prepareOutputsForMeasurement());
    expect(error.message).toBe('Measurement protection crossover mismatch on output 4');
    expect(rig.engine.outputsHeldForMeasurement).toBe(false);
  });

  it('restores a backup through an engine made for the identity, without an attach', async () => {
    const json = await settle(rig.engine.createBackup());
    rig.sim.slots[0].routing[0][0] = 13;
    const s = rig.engine.getState();
    const restore = DSP.forRestore(rig.controller, { model: s.model, serialNumber: s.serialNumber });
    await settle(restore.importBackup(parseBackupFile(json), { unsavedEdits: 'discard' }));
    expect(rig.sim.slots[0].routing[0][0]).not.toBe(13);
    restore.detachControllerSilent();
  });
});

describe('offline wizard write', () => {
  it('stores the slot copy and reports the save at once', async () => {
    const engine = new DSP(1, {}, { log: { debug() {}, info() {}, warn() {}, error() {} } });
    const seen: string[] = [];
    engine.on('presetSaved', () => seen.push('presetSaved'));
    engine.on('stateLoaded', () => seen.push('stateLoaded'));
    const percents: number[] = [];
    await engine.saveWizardPreset(1, (p) => percents.push(p));
    expect(seen).toEqual(['presetSaved', 'stateLoaded']);
    expect(percents).toEqual([100]);
    expect(engine.hasPreset(1)).toBe(true);
    expect(PREPARE_OUTPUTS_OWNER).toBe('prepare-outputs');
  });
});
