import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BridgeMode, SpeakerType } from '@/catalog';
import {
  MeterPoller,
  applyPolarity,
  bridgedPairOf,
  builtInOutputLabel,
  defaultOutputLabels,
  deriveOutputLabels,
  outputLabelFor,
  relabelOutputs,
  translateStoredLabels,
  wrapPhase,
  type MeterController,
} from './index';

describe('phase', () => {
  it.each([
    [-180, 180],
    [540, 180],
    [190, -170],
    [180, 180],
    [-181, 179],
    [0, 0],
    [-900, 180],
    [725, 5],
  ])('wrapPhase(%d) is %d', (input, wrapped) => {
    expect(wrapPhase(input)).toBe(wrapped);
  });

  it('turns inverted phases by 180° and copies the others', () => {
    const phases = [0, 90, -170];
    expect(applyPolarity(phases, true)).toEqual([180, -90, 10]);
    const same = applyPolarity(phases, false);
    expect(same).toEqual(phases);
    expect(same).not.toBe(phases);
  });
});

const identity = (key: string) => key;

describe('output labels', () => {
  it.each([
    [SpeakerType.TweeterFL, 'TW FL'],
    [SpeakerType.MidrangeRureri, 'MID C'],
    [SpeakerType.CoaxialRR, 'COAX RR'],
    [SpeakerType.FullRangeRL, 'FULL RL'],
    [SpeakerType.SubFront, 'SUB FRONT'],
    [SpeakerType.SubRear, 'SUB REAR'],
    [SpeakerType.SubMono, 'SUB MONO'],
    [SpeakerType.NotConnected, ''],
    ['Bogus', ''],
  ])('%s is labelled %s', (type, label) => {
    expect(outputLabelFor(type, identity)).toBe(label);
  });

  it('uses a translation only when it is a real text', () => {
    const de: Record<string, string> = { 'outputLabel.woofer': 'TT', 'outputLabel.mid': '' };
    const t = (key: string) => de[key] ?? key;
    expect(outputLabelFor(SpeakerType.WooferFR, t)).toBe('TT FR');
    expect(outputLabelFor(SpeakerType.MidrangeFL, t)).toBe('MID FL');
  });

  it('numbers subs of the same type', () => {
    const outputs = [
      { speakerType: SpeakerType.SubMono },
      { speakerType: SpeakerType.SubMono },
      { speakerType: SpeakerType.SubRear },
    ];
    expect(deriveOutputLabels(outputs, identity)).toEqual(['SUB MONO 1', 'SUB MONO 2', 'SUB REAR']);
  });

  it('gives a bridged Second half its First half’s label', () => {
    const outputs = [
      { speakerType: SpeakerType.TweeterFL },
      { speakerType: SpeakerType.TweeterFR },
      { speakerType: SpeakerType.WooferFL, bridged: BridgeMode.First },
      { speakerType: SpeakerType.WooferFL, bridged: BridgeMode.Second },
    ];
    expect(defaultOutputLabels(outputs)).toEqual(['TW FL', 'TW FR', 'WO FL', 'WO FL']);
    expect(bridgedPairOf(outputs, 3)).toEqual({ lo: 2, hi: 3, primary: 2 });
    expect(bridgedPairOf(outputs, 2)).toEqual({ lo: 2, hi: 3, primary: 2 });
    expect(bridgedPairOf(outputs, 0)).toBeNull();
  });

  it('keeps a bridged sub pair from being numbered twice', () => {
    const outputs = [
      { speakerType: SpeakerType.SubMono, bridged: BridgeMode.First },
      { speakerType: SpeakerType.SubMono, bridged: BridgeMode.Second },
      { speakerType: SpeakerType.SubMono },
    ];
    expect(defaultOutputLabels(outputs)).toEqual(['SUB MONO 1', 'SUB MONO 1', 'SUB MONO 2']);
  });

  it('refuses pairs with mismatched roles or speakers', () => {
    expect(
      bridgedPairOf(
        [
          { speakerType: SpeakerType.SubMono, bridged: BridgeMode.Second },
          { speakerType: SpeakerType.SubMono, bridged: BridgeMode.First },
        ],
        0,
      ),
    ).toEqual({ lo: 0, hi: 1, primary: 1 });
    expect(
      bridgedPairOf(
        [
          { speakerType: SpeakerType.SubMono, bridged: BridgeMode.First },
          { speakerType: SpeakerType.SubRear, bridged: BridgeMode.Second },
        ],
        0,
      ),
    ).toBeNull();
    expect(
      bridgedPairOf(
        [
          { speakerType: SpeakerType.SubMono, bridged: BridgeMode.First },
          { speakerType: SpeakerType.SubMono, bridged: BridgeMode.First },
        ],
        1,
      ),
    ).toBeNull();
  });

  it('writes the built-in labels into the outputs', () => {
    const outputs = [
      { speakerType: SpeakerType.ComponentFL, label: 'old' },
      { speakerType: SpeakerType.NotConnected, label: 'x' },
    ];
    relabelOutputs(outputs);
    expect(outputs.map((o) => o.label)).toEqual(['COMP FL', '']);
  });

  it('translates built-in short labels inside stored texts', () => {
    const de: Record<string, string> = {
      'outputLabel.tweeter': 'HT',
      'outputLabel.subMono': 'SUB MONO',
      'outputLabel.subFront': 'SUB VORNE',
    };
    const t = (key: string) => de[key] ?? key;
    expect(translateStoredLabels('TW FL + SUB FRONT 2', t)).toBe('HT FL + SUB VORNE 2');
    expect(translateStoredLabels('TWEETER FL, MIDX FR, COAX', t)).toBe('TWEETER FL, MIDX FR, COAX');
    expect(translateStoredLabels('TW C', builtInOutputLabel)).toBe('TW C');
  });
});

describe('meter poller', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function setup(interval = 100) {
    const pending: Array<(bytes: number[]) => void> = [];
    const controller: MeterController = {
      getInputRMS: vi.fn(() => new Promise<number[]>((resolve) => pending.push(resolve))),
      getOutputRMS: vi.fn(async () => [9]),
    };
    let current: MeterController | null = controller;
    const onInputRms = vi.fn();
    const onOutputRms = vi.fn();
    const poller = new MeterPoller({
      intervalMs: () => interval,
      getController: () => current,
      onInputRms,
      onOutputRms,
    });
    return {
      poller,
      controller,
      pending,
      onInputRms,
      onOutputRms,
      setController: (c: MeterController | null) => (current = c),
    };
  }

  it('polls at once, then every interval, skipping while a poll runs', async () => {
    const { poller, controller, pending, onInputRms } = setup();
    poller.enableInput();
    poller.enableInput();
    expect(controller.getInputRMS).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(250);
    expect(controller.getInputRMS).toHaveBeenCalledTimes(1);
    pending.shift()!([1, 2]);
    await vi.advanceTimersByTimeAsync(0);
    expect(onInputRms).toHaveBeenCalledWith([1, 2]);
    await vi.advanceTimersByTimeAsync(100);
    expect(controller.getInputRMS).toHaveBeenCalledTimes(2);
  });

  it('stops with the last disable and drops answers of a stopped side', async () => {
    const { poller, controller, pending, onInputRms } = setup();
    poller.enableInput();
    poller.enableInput();
    poller.disableInput();
    await vi.advanceTimersByTimeAsync(0);
    poller.disableInput();
    poller.disableInput();
    pending.shift()!([7]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(onInputRms).not.toHaveBeenCalled();
    expect(controller.getInputRMS).toHaveBeenCalledTimes(1);
    // Counts never went below zero: one enable starts polling again.
    poller.enableInput();
    expect(controller.getInputRMS).toHaveBeenCalledTimes(2);
  });

  it('keeps the sides apart and ignores failures and missing controllers', async () => {
    const { poller, onOutputRms, setController, controller } = setup();
    setController(null);
    poller.enableOutput();
    await vi.advanceTimersByTimeAsync(0);
    expect(onOutputRms).not.toHaveBeenCalled();
    setController({ ...controller, getOutputRMS: vi.fn(async () => Promise.reject(new Error('busy'))) });
    await vi.advanceTimersByTimeAsync(100);
    expect(onOutputRms).not.toHaveBeenCalled();
    setController(controller);
    await vi.advanceTimersByTimeAsync(100);
    expect(onOutputRms).toHaveBeenCalledWith([9]);
    expect(controller.getInputRMS).not.toHaveBeenCalled();
  });

  it('resets both sides', async () => {
    const { poller, controller, pending } = setup();
    poller.enableInput();
    poller.enableOutput();
    poller.reset();
    await vi.advanceTimersByTimeAsync(1000);
    expect(controller.getInputRMS).toHaveBeenCalledTimes(1);
    expect(controller.getOutputRMS).toHaveBeenCalledTimes(1);
    pending.shift()!([1]);
    poller.enableInput();
    expect(controller.getInputRMS).toHaveBeenCalledTimes(2);
  });
});
