import { describe, expect, it } from 'vitest';
import { BridgeMode, DeviceModel, InputSpeakerType, SpeakerType, getModelSpec } from '@/catalog';
import { createInitialState, type QzDeviceState } from '@/devices/zuno/qz/dspEngine/state';
import { presetDataOf } from '@/devices/zuno/qz/dspEngine/presetStore';
import {
  LINK_LOST_BEFORE_ROLE,
  a2bSlaveRouteWeights,
  buildWizardState,
  finalizeWizard,
  type FinalizeArgs,
  type FinalizeEngine,
} from './finalize';

const spec = getModelSpec(DeviceModel.QZ_GRAND);
const base = (): QzDeviceState => {
  const s = createInitialState();
  s.outputChannels[2].eqBands[0].gain = -5;
  s.outputChannels[2].delay = 40;
  s.inputChannels[0].delay = 200;
  s.inputChannels[1].delay = 300;
  return s;
};
const factory = presetDataOf(createInitialState());
const build = (args: FinalizeArgs, s = base()) => buildWizardState(s, args, { spec, factory });
const speakers = (list: string[]) => ({
  channels: list.map((t) => {
    const [name, half] = t.split('/');
    return {
      speakerType: name as SpeakerType,
      bridged: half === '1' ? BridgeMode.First : half === '2' ? BridgeMode.Second : BridgeMode.None,
    };
  }),
  aliases: [],
});

describe('building the wizard state', () => {
  it('a slave with analog inputs leaves the bus inputs alone but sets force and priority to 8', () => {
    const s = build({ a2bMode: 'slave', inputMode: 'analog' });
    expect([s.digitalForce, s.digitalPriority]).toEqual([8, 8]);
    expect(s.inputChannels[10].notConnected).toBe(true);
    const both = build({
      a2bMode: 'slave',
      inputMode: 'both',
      speakerConfig: speakers(['WooferFL', 'WooferFR', 'SubRear']),
    });
    expect(both.inputChannels[10]).toMatchObject({
      notConnected: false,
      signalType: InputSpeakerType.DigitalL,
      attenuation: 0,
    });
    expect([both.routingMatrix[0][10], both.routingMatrix[0][11]]).toEqual([100, 0]);
    expect([both.routingMatrix[2][10], both.routingMatrix[2][11]]).toEqual([50, 50]);
  });

  it("a master's bus outputs become full range with bypassed filters, routed from the sides", () => {
    const s = build({
      a2bMode: 'master',
      inputMode: 'analog',
      inputLabels: ['FullRangeL', 'FullRangeR', 'SubMono'],
      speakerConfig: speakers([...new Array(10).fill('NotConnected'), 'SubRear', 'SubRear']),
    });
    expect(s.outputChannels[10]).toMatchObject({ speakerType: SpeakerType.FullRangeFL, bridged: BridgeMode.None });
    expect(s.outputChannels[11].speakerType).toBe(SpeakerType.FullRangeFR);
    expect([s.outputChannels[10].hpf.bypass, s.outputChannels[10].lpf.bypass]).toEqual([true, true]);
    expect(s.routingMatrix[10].slice(0, 3)).toEqual([100, 0, 100]);
    expect(s.routingMatrix[11].slice(0, 3)).toEqual([0, 100, 100]);
  });

  it('EDIT with no resets keeps the tuning; a reset channel takes the factory tuning and the default crossover', () => {
    const list = ['TweeterFL', 'TweeterFR', 'MidrangeFL'];
    const kept = build({ editMode: true, speakerConfig: speakers(list), resetChannels: new Set() });
    expect(kept.outputChannels[2].eqBands[0].gain).toBe(-5);
    expect(kept.outputChannels[2].delay).toBe(40);
    const reset = build({ editMode: true, speakerConfig: speakers(list), resetChannels: new Set([2]) });
    expect(reset.outputChannels[2].eqBands[0].gain).toBe(0);
    expect(reset.outputChannels[2].delay).toBe(0);
    expect(reset.outputChannels[2].hpf).toMatchObject({ freq: 500, slope: 12, q: 0.7, bypass: false });
    expect(reset.outputChannels[2].lpf).toMatchObject({ freq: 4000, slope: 12 });
  });

  it('clamps input delays, keeps other inputs, and keeps a delay in EDIT mode when only the EQ was measured', () => {
    const s = build({ inputMode: 'analog', inputDelays: { 0: 1500, 1: -3 } });
    expect([s.inputChannels[0].delay, s.inputChannels[1].delay]).toEqual([1300, 0]);
    const eq = [{ freq: 100, gain: -3, q: 2 }];
    const edit = build({ editMode: true, inputMode: 'analog', inputLinearization: { 0: eq } });
    expect(edit.inputChannels[0].delay).toBe(200);
    expect(edit.inputChannels[0].eqBands).toHaveLength(7);
    expect(edit.inputChannels[0].eqBands[0]).toMatchObject({ freq: 100, gain: -3, q: 2 });
    expect(edit.inputChannels[0].eqBands[1].gain).toBe(0);
    expect(edit.inputChannels[1].delay).toBe(300);
    const fresh = build({ inputMode: 'analog', inputLinearization: { 0: eq } });
    expect(fresh.inputChannels[0].delay).toBe(0);
    const withDelay = build({
      editMode: true,
      inputMode: 'analog',
      inputLinearization: { 0: { bands: eq, delaySamples: 48.4 } },
    });
    expect(withDelay.inputChannels[0].delay).toBe(48);
  });

  it('drops a bridged pair the model cannot run and clears its second half', () => {
    const compact = getModelSpec(DeviceModel.QZ_COMPACT);
    const dropped: number[][] = [];
    const s = buildWizardState(
      base(),
      {
        speakerConfig: speakers(['TweeterFL', 'TweeterFR', 'NotConnected', 'NotConnected', 'WooferFL/1', 'WooferFL/2']),
      },
      { spec: compact, factory, announceDropped: (p) => dropped.push(p) },
    );
    expect(dropped).toEqual([[4]]);
    expect(s.outputChannels[4]).toMatchObject({ speakerType: SpeakerType.WooferFL, bridged: BridgeMode.None });
    expect(s.outputChannels[5]).toMatchObject({ speakerType: SpeakerType.NotConnected, bridged: BridgeMode.None });
  });

  it('weights a slave output from the given row, else by its side', () => {
    expect(a2bSlaveRouteWeights('WooferRR', undefined, 10, 11)).toEqual([0, 100]);
    expect(a2bSlaveRouteWeights('WooferRR', { 10: 30, 11: Number.NaN }, 10, 11)).toEqual([30, 0]);
  });
});

describe('the role write', () => {
  const engine = (setA2BRole: () => Promise<void>): FinalizeEngine => {
    let state = { ...createInitialState(), connected: true, connectionGeneration: 4 };
    return {
      getState: () => state,
      defaultPresetData: () => factory,
      loadState: (s) => void (state = s),
      saveWizardPreset: async () => undefined,
      saveWizardPresetFull: async () => undefined,
      hwFlush: async () => undefined,
      announceDroppedBridgePairs: () => undefined,
      connected: true,
      deviceSpec: spec,
      getController: () => ({ setA2BRole }),
    };
  };
  const run = (setA2BRole: () => Promise<void>, events: string[]) =>
    finalizeWizard(
      engine(setA2BRole),
      { a2bMode: 'master', writeA2BRole: true },
      {
        isPrimary: () => true,
        expectReboot: () => void events.push('expect'),
        clearRebootWindow: () => void events.push('clear'),
        setTimer: (fn) => setTimeout(fn, 0),
        clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
        log: { info: () => undefined, warn: () => undefined },
      },
    );

  type Case = [string, () => Promise<void>, { written?: string; error?: string }, string[]];
  it.each<Case>([
    ['a clean ACK', async () => undefined, { written: 'master' }, ['expect']],
    ['no answer (restart)', () => new Promise<void>(() => undefined), { written: 'master' }, ['expect']],
    ['an error of the link', () => Promise.reject(new Error('timeout')), { written: 'master' }, ['expect']],
    [
      'a command that was never sent',
      () => Promise.reject(Object.assign(new Error('x'), { name: 'CommandNotSentError' })),
      { error: LINK_LOST_BEFORE_ROLE },
      ['expect', 'clear'],
    ],
    [
      'a refusal by the device',
      () => Promise.reject(new Error('device returned status 3')),
      { error: 'The A2B role could not be written: device returned status 3' },
      ['expect', 'clear'],
    ],
  ])('%s', async (_, setA2BRole, expected, trackerEvents) => {
    const events: string[] = [];
    const outcome = await run(setA2BRole, events).then(
      (r) => ({ written: r.a2bRoleWritten, generation: r.generationBeforeRoleWrite }),
      (e: Error) => ({ error: e.message }),
    );
    expect(outcome).toMatchObject(expected);
    if ('written' in expected) expect(outcome).toMatchObject({ generation: 4 });
    expect(events).toEqual(trackerEvents);
  });
});
