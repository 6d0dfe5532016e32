import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BridgeMode, CrossoverType, EqMode, SpeakerType } from '@/catalog';
import {
  MeterPoller,
  applyPolarity,
  bridgedPairOf,
  builtInOutputLabel,
  checkQzProtocolRevision,
  crossoverTypeFromCode,
  crossoverTypeToCode,
  defaultOutputLabels,
  deriveOutputLabels,
  encodeCrossover,
  encodeEqBand,
  eqModeFromCode,
  eqModeToCode,
  outputLabelFor,
  relabelOutputs,
  shutdownReasonName,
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

describe('records', () => {
  it.each([
    [EqMode.Parametric, 0],
    [EqMode.LowShelf, 1],
    [EqMode.HighShelf, 2],
    [EqMode.Allpass, 8],
    [EqMode.Notch, 9],
    [EqMode.Bandpass, 10],
    [EqMode.Tilt, 11],
  ])('EQ mode %s has code %i', (mode, code) => {
    expect(eqModeToCode(mode)).toBe(code);
    expect(eqModeFromCode(code)).toBe(mode);
  });

  it.each([
    [CrossoverType.Butterworth, 3],
    [CrossoverType.Bessel, 4],
    [CrossoverType.Chebyshev, 5],
    [CrossoverType.LinkwitzRiley, 6],
    [CrossoverType.SelfDefined, 7],
    [CrossoverType.AllPass, 8],
  ])('crossover type %s has code %i', (type, code) => {
    expect(crossoverTypeToCode(type)).toBe(code);
    expect(crossoverTypeFromCode(code)).toBe(type);
  });

  it('reads unknown codes and writes unknown names as the defaults', () => {
    expect(eqModeFromCode(5)).toBe(EqMode.Parametric);
    expect(eqModeToCode('Wobble')).toBe(0);
    expect(crossoverTypeFromCode(0)).toBe(CrossoverType.Butterworth);
    expect(crossoverTypeToCode('Elliptic')).toBe(3);
  });

  const band = (freq: number, gain: number, q: number, mode: EqMode = EqMode.Parametric) => ({ freq, gain, q, mode });
  const filter = (
    freq: number,
    slope: number,
    q: number,
    bypass = false,
    filterType = CrossoverType.LinkwitzRiley,
  ) => ({
    freq,
    slope,
    filterType,
    q,
    bypass,
  });

  it.each([
    ['the reference band', band(1000, -3.5, 2.5), [232, 3, 221, 255, 25, 0]],
    ['a notch', band(60, 0, 4.3, EqMode.Notch), [60, 0, 0, 0, 43, 9]],
    ['a fractional frequency and half tenths', band(100.5, 0.25, 0.05, EqMode.Tilt), [101, 0, 3, 0, 1, 11]],
    ['a negative half tenth of gain rounded away from zero', band(1000, -0.25, 1), [232, 3, 0xfd, 0xff, 10, 0]],
    ['-1.25 dB as -13 tenths', band(1000, -1.25, 1), [232, 3, 0xf3, 0xff, 10, 0]],
    ['Q 25.5, the largest one byte holds', band(1000, 0, 25.5), [232, 3, 0, 0, 255, 0]],
    ['Q 30 held at 25.5 instead of wrapping to 4.4', band(1000, 0, 30), [232, 3, 0, 0, 255, 0]],
    ['a negative Q held at 0', band(1000, 0, -2), [232, 3, 0, 0, 0, 0]],
    ['a NaN Q written as 0', band(1000, 0, Number.NaN), [232, 3, 0, 0, 0, 0]],
    ['70 kHz held at 65535 instead of wrapping', band(70000, 0, 1), [255, 255, 0, 0, 10, 0]],
    ['a negative frequency held at 0', band(-20, 0, 1), [0, 0, 0, 0, 10, 0]],
    ['a gain beyond the 16-bit range held at its end', band(1000, -4000, 1), [232, 3, 0, 128, 10, 0]],
  ])('EQ band record of %s', (_name, input, bytes) => {
    expect([...encodeEqBand(input)]).toEqual(bytes);
  });

  it('writes a disabled band as six zero bytes', () => {
    expect([...encodeEqBand(band(1000, -3.5, 2.5), true)]).toEqual([0, 0, 0, 0, 0, 0]);
  });

  it.each([
    ['the reference filter', filter(80, 24, 0.707), [80, 0, 24, 6, 7, 0]],
    ['a bypassed Butterworth', filter(20000, 12, 0.7, true, CrossoverType.Butterworth), [32, 78, 12, 3, 7, 1]],
    ['Q 40 held at 25.5', filter(80, 12, 40), [80, 0, 12, 6, 255, 0]],
    ['100 kHz held at 65535', filter(100000, 12, 0.7), [255, 255, 12, 6, 7, 0]],
    ['a slope beyond one byte held at 255', filter(80, 300, 0.7), [80, 0, 255, 6, 7, 0]],
  ])('crossover record of %s', (_name, input, bytes) => {
    expect([...encodeCrossover(input)]).toEqual(bytes);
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

describe('shutdown reasons', () => {
  it.each([
    [0, 'remoteOff'],
    [1, 'user'],
    [2, 'fault'],
    [3, 'reboot'],
    [4, 'unknown'],
    [-1, 'unknown'],
  ])('shutdown code %i is %s', (code, name) => {
    expect(shutdownReasonName(code)).toBe(name);
  });
});

describe('protocol revision', () => {
  it('accepts revision 1 and no revision, refuses others', () => {
    expect(checkQzProtocolRevision(1)).toBeNull();
    expect(checkQzProtocolRevision()).toBeNull();
    expect(checkQzProtocolRevision(null)).toBeNull();
    expect(checkQzProtocolRevision(2)).toBe(
      "The amp speaks QZ protocol revision v2, but this app implements v1. Update the app (or the amp's firmware) before connecting — no settings were written.",
    );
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
