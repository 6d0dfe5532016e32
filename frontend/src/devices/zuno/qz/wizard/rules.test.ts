import { describe, expect, it } from 'vitest';
import { BridgeMode, DeviceModel, InputType, SpeakerType, getModelSpec } from '@/catalog';
import { dropSpeaker, assignToChannel, incompletePair, moveSpeaker, removeSpeaker, type Board } from './placement';
import { defaultWizardRouting, routingInputs, routingOutputs, startRouting } from './routing';
import { nextStage, nextStep, progressIndicator, skippedWizardSteps, type WizardStepId } from './steps';
import { lockedOutputs } from './catalogues';

const empty = (n: number): Board => ({
  channels: Array.from({ length: n }, () => ({ speakerType: SpeakerType.NotConnected, bridged: BridgeMode.None })),
  aliases: new Array<string>(n).fill(''),
});
const grand = { spec: getModelSpec(DeviceModel.QZ_GRAND), locked: new Set<number>() };
const short = (b: Board) =>
  b.channels.map((c) =>
    c.bridged === BridgeMode.None ? c.speakerType : `${c.speakerType}/${c.bridged === BridgeMode.First ? 1 : 2}`,
  );

function walk(skipped: Set<WizardStepId>): WizardStepId[] {
  const out: WizardStepId[] = ['start'];
  for (let s = nextStep('start', skipped); s; s = nextStep(s, skipped)) out.push(s);
  return out;
}

describe('wizard navigation', () => {
  it.each([
    [
      { inputMode: 'digital', editMode: false, usedPreset: true, usedCableTree: false },
      'START INPUT LAYOUT ROUTING DONE',
    ],
    [
      { inputMode: 'analog', editMode: true, usedPreset: false, usedCableTree: false },
      'START INPUT ANALOG SPEAKERS CALIBRATION ROUTING DONE',
    ],
    [
      { inputMode: 'analog', editMode: false, usedPreset: true, usedCableTree: true },
      'START INPUT ANALOG CALIBRATION ROUTING DONE',
    ],
  ] as const)('shows the indicator for %o', (input, labels) => {
    const skipped = skippedWizardSteps(input);
    expect(
      progressIndicator('start', skipped)
        .map((e) => e.label)
        .join(' '),
    ).toBe(labels);
  });

  it('skips the stage and walks the steps', () => {
    const skipped = skippedWizardSteps({
      inputMode: 'analog',
      editMode: false,
      usedPreset: false,
      usedCableTree: false,
    });
    expect(nextStage('sensitivity', skipped)).toBe('routing');
    expect(walk(skipped)).toHaveLength(10);
    const ind = progressIndicator('linearization', skipped);
    expect(ind.find((e) => e.state === 'active')?.label).toBe('CALIBRATION');
    expect(ind.filter((e) => e.state === 'done').map((e) => e.label)).toEqual([
      'START',
      'INPUT',
      'ANALOG',
      'LAYOUT',
      'SPEAKERS',
    ]);
  });
});

describe('speaker placement', () => {
  it('places a woofer and its mirror', () => {
    const b = dropSpeaker(empty(8), grand, { type: 'Woofer', bridged: false }, 'FrontLeft');
    expect(short(b).slice(0, 3)).toEqual(['WooferFL', 'WooferFR', 'NotConnected']);
  });

  it('places a bridged woofer on the first two free pairs, the mirror Second/First', () => {
    let b = empty(12);
    b = assignToChannel(b, grand, { type: 'Tweeter', bridged: false }, 0);
    const after = dropSpeaker(b, grand, { type: 'Woofer', bridged: true }, 'FrontLeft');
    expect(short(after).slice(0, 6)).toEqual([
      'TweeterFL',
      'NotConnected',
      'WooferFL/1',
      'WooferFL/2',
      'WooferFR/2',
      'WooferFR/1',
    ]);
    expect(incompletePair(after.channels)).toBeNull();
  });

  it('never uses the bus outputs of a master and accepts only subwoofers in the sub zone', () => {
    const rules = {
      spec: getModelSpec(DeviceModel.QZ_COMPACT),
      locked: lockedOutputs(DeviceModel.QZ_COMPACT, 'master'),
    };
    let b = dropSpeaker(empty(8), rules, { type: 'Tweeter', bridged: false }, 'FrontLeft');
    b = dropSpeaker(b, rules, { type: 'Midrange', bridged: false }, 'FrontLeft');
    expect(short(b).slice(0, 6)).toEqual([
      'TweeterFL',
      'TweeterFR',
      'NotConnected',
      'NotConnected',
      'MidrangeFL',
      'MidrangeFR',
    ]);
    expect(dropSpeaker(b, rules, { type: 'Woofer', bridged: false }, 'SubRear')).toBe(b);
    expect(short(dropSpeaker(b, rules, { type: 'Sub', bridged: false }, 'SubMono'))[6]).toBe('SubRear');
    expect(removeSpeaker(b, rules, 2)).toBe(b);
  });

  it('blocks NEXT when a bridged First turns plain', () => {
    let b = assignToChannel(empty(12), grand, { type: 'Woofer', bridged: true }, 2);
    expect(short(b).slice(2, 4)).toEqual(['WooferFL/1', 'WooferFL/2']);
    b = assignToChannel(b, grand, { type: 'Tweeter', bridged: false }, 2);
    expect(incompletePair(b.channels)).toBe(3);
    expect(assignToChannel(b, grand, { type: 'Tweeter', bridged: false }, 3)).toBe(b);
  });

  it('moves pairs and single speakers with their aliases, and removes a pair whole', () => {
    let b = assignToChannel(empty(12), grand, { type: 'Woofer', bridged: true }, 0);
    b.aliases[0] = 'door';
    b = moveSpeaker(b, grand, 0, 4);
    expect(short(b).slice(0, 6)).toEqual([
      'NotConnected',
      'NotConnected',
      'NotConnected',
      'NotConnected',
      'WooferFL/1',
      'WooferFL/2',
    ]);
    expect(b.aliases[4]).toBe('door');
    b = removeSpeaker(b, grand, 5);
    expect(b.channels.every((c) => c.speakerType === SpeakerType.NotConnected)).toBe(true);
    expect(b.aliases[4]).toBe('');
  });
});

describe('default wizard routing', () => {
  const analog = (n: number) => Array.from({ length: n }, (_, index) => ({ index, inputType: InputType.Analog }));
  const digital = [
    { index: 10, inputType: InputType.Digital },
    { index: 11, inputType: InputType.Digital },
  ];
  const outs = routingOutputs(
    ['TweeterFL', 'TweeterFR', 'WooferFL', 'WooferFR', 'CoaxialRL', 'CoaxialRR', 'SubRear', 'SubRear'].map((t) => ({
      speakerType: t as SpeakerType,
      bridged: BridgeMode.None,
    })),
    8,
  );

  it('routes front and rear full range and falls back to 50/50 for subs', () => {
    const labels = ['FullRangeL', 'FullRangeR', 'FullRangeRL', 'FullRangeRR'];
    const ins = routingInputs({
      inputs: [...analog(10), ...digital],
      inputMode: 'analog',
      analogType: 'highlevel',
      modelAnalogInputs: 10,
      inputLabels: labels,
    });
    expect(ins.map((i) => i.index)).toEqual([0, 1, 2, 3]);
    const m = defaultWizardRouting(outs, ins, 'analog', labels);
    expect(m[0]).toEqual({ 0: 100 });
    expect(m[3]).toEqual({ 1: 100 });
    expect(m[4]).toEqual({ 2: 100 });
    expect(m[5]).toEqual({ 3: 100 });
    expect(m[6]).toEqual({ 0: 50, 1: 50 });
  });

  it('ignores the analog inputs entirely in digital mode', () => {
    const ins = routingInputs({
      inputs: [...analog(10), ...digital],
      inputMode: 'digital',
      analogType: null,
      modelAnalogInputs: 10,
      inputLabels: null,
    });
    expect(ins.map((i) => i.index)).toEqual([10, 11]);
    const m = defaultWizardRouting(outs, ins, 'digital', null);
    expect(m[0]).toEqual({ 10: 100 });
    expect(m[1]).toEqual({ 11: 100 });
    expect(m[6]).toEqual({ 10: 50, 11: 50 });
    expect(Object.values(m).every((row) => Object.keys(row).every((k) => Number(k) >= 10))).toBe(true);
  });

  it('keeps a start matrix except for outputs marked for defaults', () => {
    const labels = ['FullRangeL', 'FullRangeR'];
    const ins = routingInputs({
      inputs: [...analog(10), ...digital],
      inputMode: 'both',
      analogType: 'rca',
      modelAnalogInputs: 10,
      inputLabels: labels,
    });
    const defaults = defaultWizardRouting(outs, ins, 'both', labels);
    const m = startRouting(defaults, { 0: { 1: 30 }, 1: { 11: 100 } }, outs, ins, new Set([2]));
    expect(m[0]).toEqual({ 1: 30, 10: 100 });
    expect(m[1]).toEqual({ 11: 100 });
    expect(m[2]).toEqual(defaults[2]);
  });
});
