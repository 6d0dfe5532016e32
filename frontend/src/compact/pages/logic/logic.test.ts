import { describe, expect, it } from 'vitest';
import {
  applyEntryAction,
  entryDecimals,
  levelBar,
  logPosition,
  logValue,
  parseEntry,
  snapToStep,
  steppedPositions,
} from './values';
import {
  cmToSamples,
  customLabel,
  digitalSourceKey,
  levelLimits,
  outputDistanceCm,
  resetPlan,
  samplesForDistance,
  samplesToCm,
  samplesToMs,
} from './channels';
import {
  legOnWrite,
  modeWrites,
  pairStatusKey,
  parallelPlan,
  phaseFlipTargets,
  typeChangeWrite,
  xoverMode,
} from './outputs';
import { faderGain, gainGrid, magnifierBox, magnifierGain, toggleTrace } from './eq';
import { averagingSeconds, createBandAverager, rtaRoute, rtaStatus, rtaTaps, type RtaStatusInput } from './rta';
import {
  autosaveVerdict,
  changedForAutosave,
  cutPresetName,
  rawVolumeDb,
  shownPriority,
  slotName,
  type AutosaveState,
} from './presets';
import type { XoverFilter, XoverFilterTypeInfo } from '@/models';

describe('entry and slider numbers', () => {
  it.each([
    [1.26, -60, 12, 0.5, 1.5],
    [13, -60, 12, 0.5, 12],
    [0.123456, 0, 1, 0.01, 0.12],
    [7.6, 0, 10, undefined, 8],
    [-0.04, -1, 1, 0.1, 0],
  ])('snaps %s in %s…%s by %s to %s', (value, min, max, step, want) => {
    expect(snapToStep(value, min, max, step)).toBe(want);
  });

  it('reads typed text with a decimal comma and keeps the value for empty or wrong text', () => {
    expect(parseEntry('-3,5', 0)).toBe(-3.5);
    expect(parseEntry('', 2)).toBe(2);
    expect(parseEntry('abc', 2)).toBe(2);
  });

  it('nudges, multiplies and flips inside the range', () => {
    const range = { min: 20, max: 20000, step: 1 };
    expect(applyEntryAction(1000, { times: 2 }, range)).toBe(2000);
    expect(applyEntryAction(15000, { times: 2 }, range)).toBe(20000);
    expect(applyEntryAction(25, { add: -10 }, range)).toBe(20);
    expect(applyEntryAction(3, { flip: true }, { min: -12, max: 12, step: 0.1 })).toBe(-3);
    expect(entryDecimals(0.01)).toBe(2);
    expect(entryDecimals(1)).toBe(0);
  });

  it('gives a stepped slider its own ends and whole multiples between', () => {
    expect(steppedPositions(0.5, 1.9, 0.5)).toEqual([0.5, 1, 1.5, 1.9]);
    expect(steppedPositions(-0.3, 1, 0.5)).toEqual([-0.3, 0, 0.5, 1]);
  });

  it('maps a logarithmic slider both ways', () => {
    expect(logPosition(20, 20, 20000)).toBe(0);
    expect(logPosition(20000, 20, 20000)).toBe(1000);
    expect(logValue(logPosition(632, 20, 20000), 20, 20000, 1)).toBeCloseTo(632, -1);
  });

  it('colours and labels a level bar', () => {
    expect(levelBar(-2)).toMatchObject({ tone: 'hot', label: '-2.0' });
    expect(levelBar(-8).tone).toBe('warm');
    expect(levelBar(-59.95).label).toBe('−∞');
    expect(levelBar(-6, true).fill).toBe(0);
  });
});

describe('channel numbers', () => {
  it('falls back to −60…+12 dB in 0.5 dB steps for an empty range', () => {
    expect(levelLimits({ minDb: 0, maxDb: 0, stepDb: 0 })).toEqual({ minDb: -60, maxDb: 12, stepDb: 0.5 });
  });

  it('converts delays: 48 samples at 48 kHz are 1.00 ms and 34.3 cm', () => {
    expect(samplesToMs(48, 48000).toFixed(2)).toBe('1.00');
    expect(samplesToCm(48, 48000).toFixed(1)).toBe('34.3');
    expect(cmToSamples(34.3, 48000, 1300)).toBe(48);
  });

  it('gives an output at 0 samples (max 1300, 48 kHz) 929.0 cm and 0 cm the full delay', () => {
    expect(outputDistanceCm(0, 1300, 48000).toFixed(1)).toBe('929.0');
    expect(samplesForDistance(0, 1300, 48000)).toBe(1300);
    expect(samplesForDistance(5000, 1300, 48000)).toBe(0);
  });

  it.each([
    [
      [
        { channel: 0, db: -10 },
        { channel: 1, db: 2 },
      ],
      [1, 0],
      10,
      true,
    ],
    [[{ channel: 0, db: -3 }], [0], 3, false],
    [[{ channel: 0, db: -3.01 }], [0], 3.01, true],
    [
      [
        { channel: 0, db: -2 },
        { channel: 1, db: -2 },
      ],
      [0, 1],
      2,
      false,
    ],
    [[{ channel: 0, db: 4 }], [0], 0, false],
  ])('plans a reset of %j: order %j, rise %s, danger %s', (entries, order, raise, danger) => {
    expect(resetPlan(entries)).toEqual({ order, raise, danger });
  });

  it('hides default labels and names digital sources', () => {
    expect(customLabel({ index: 2, enabled: true, label: 'CH 3' })).toBeNull();
    expect(customLabel({ index: 8, enabled: true, label: 'Digital L', subtype: 'digital' })).toBeNull();
    expect(customLabel({ index: 0, enabled: true, label: 'Radio' })).toBe('Radio');
    expect(digitalSourceKey(6)).toEqual({ name: 'S/PDIF' });
    expect(digitalSourceKey(0x1b).params).toEqual({ code: '0x1B' });
  });
});

describe('output rules', () => {
  it('flips the other outputs of the delay group with PHASE', () => {
    const groups: Record<number, string> = { 0: 'Group1', 1: 'Group1', 2: 'None', 3: 'Group1' };
    expect(phaseFlipTargets(1, [0, 1, 2, 3], (c) => groups[c])).toEqual([1, 0, 3]);
    expect(phaseFlipTargets(2, [0, 1, 2, 3], (c) => groups[c])).toEqual([2]);
  });

  const types: XoverFilterTypeInfo[] = [
    { id: 'LR', label: 'Linkwitz', slopes: [12, 24, 48], hasQ: false },
    { id: 'SD', label: 'Self defined', slopes: [12], hasQ: true },
  ];
  const leg = (x: Partial<XoverFilter>): XoverFilter => ({
    freq: 120,
    slope: 24,
    filterType: 'LR',
    q: 0.7,
    bypass: false,
    ...x,
  });

  it('switches crossover legs on and off and keeps the stored leg', () => {
    expect(xoverMode(leg({}), leg({ bypass: true }))).toBe('hp');
    expect(modeWrites('off', leg({}), null, types)).toEqual({ hp: { bypass: true } });
    expect(modeWrites('lp', null, null, types)).toEqual({
      lp: { freq: 2500, filterType: 'LR', slope: 24, q: 0.7, bypass: false },
    });
    // Off and on again: the stored frequency, type and slope stay.
    expect(legOnWrite('lp', leg({ bypass: true, freq: 3000, slope: 48 }), types)).toEqual({ bypass: false });
    expect(legOnWrite('lp', leg({ bypass: true, slope: 18 }), types)).toEqual({ bypass: false, slope: 24 });
    expect(legOnWrite('lp', leg({ bypass: true, filterType: 'XX', slope: 0 }), types).freq).toBe(2500);
    expect(typeChangeWrite(leg({ slope: 24 }), types[1])).toEqual({ filterType: 'SD', slope: 12 });
    expect(typeChangeWrite(leg({ filterType: 'SD', slope: 12 }), types[0])).toEqual({
      filterType: 'LR',
      slope: 12,
      q: 0.7,
    });
  });

  it.each([
    ['equal types, right-hand FR primary', 'DoorFR', 'DoorFR', true, { mode: 'on', primary: 1, slave: 0 }],
    ['equal left types', 'DoorFL', 'DoorFL', true, { mode: 'on', primary: 0, slave: 1 }],
    [
      'one side with a speaker',
      'NotConnected',
      'SubFront',
      true,
      { mode: 'on', primary: 1, slave: 0, slaveType: 'SubFront' },
    ],
    ['different types', 'DoorFL', 'TweeterFL', true, null],
    ['not bridgeable', 'DoorFL', 'DoorFL', false, null],
  ] as const)('parallel plan: %s', (_, a, b, bridgeable, want) => {
    const plan = parallelPlan(
      { channel: 0, speakerType: a, bridged: 'None' },
      { channel: 1, speakerType: b, bridged: 'None' },
      bridgeable,
    );
    expect(plan).toEqual(want);
  });

  it.each([
    [
      { parallel: true, eqLinked: false, levelLinked: false, configured: true, bothEnabled: false },
      'mobile.tuning.bridged',
      false,
    ],
    [
      { parallel: false, eqLinked: true, levelLinked: true, configured: true, bothEnabled: true },
      'mobile.output.eqAndLevelLinked',
      false,
    ],
    [
      { parallel: false, eqLinked: false, levelLinked: false, configured: true, bothEnabled: false },
      'mobile.tuning.independent',
      true,
    ],
    [
      { parallel: true, inactive: true, eqLinked: false, levelLinked: false, configured: true, bothEnabled: true },
      'mobile.output.parallelInactive',
      false,
    ],
  ])('pair status of %j is %s', (pair, key, partial) => {
    expect(pairStatusKey(pair)).toEqual({ key, partial });
  });

  it('plans a split for a parallel pair', () => {
    expect(
      parallelPlan(
        { channel: 4, speakerType: 'Sub', bridged: 'Second' },
        { channel: 5, speakerType: 'Sub', bridged: 'First' },
        true,
      ),
    ).toEqual({ mode: 'off', primary: 5, slave: 4 });
  });
});

describe('EQ editor numbers', () => {
  it('gives the range maximum at the very top of a fader and 0.1 dB steps', () => {
    expect(faderGain(0, -15, 12)).toBe(12);
    expect(faderGain(-0.3, -15, 12)).toBe(12);
    expect(faderGain(1, -15, 12)).toBe(-15);
    expect(faderGain(0.333333, -15, 15)).toBe(5);
    expect(Number.isInteger(Math.round(faderGain(0.4321, -15, 12) * 10))).toBe(true);
  });

  it('places the magnifier so the value lies under the finger', () => {
    const range = { min: -15, max: 15 };
    const box = magnifierBox({ x: 5, y: 400 }, 3, range, { width: 390, height: 844 });
    expect(box.left).toBe(8);
    expect(magnifierGain(400, box.top, range)).toBe(3);
  });

  it('keeps one trace on and draws the gain grid by span', () => {
    expect(toggleTrace({ freq: false, phase: true }, 'phase')).toEqual({ freq: false, phase: true });
    expect(toggleTrace({ freq: true, phase: true }, 'freq')).toEqual({ freq: false, phase: true });
    expect(gainGrid(-15, 15)).toEqual([-12, -6, 0, 6, 12]);
    expect(gainGrid(-40, 20)).toEqual([-36, -24, -12, 0, 12]);
  });
});

describe('RTA page rules', () => {
  const outs = [0, 1, 2, 3, 4];
  it('routes a tap to its pair and reads its half', () => {
    expect(rtaRoute('out', 3, outs)).toEqual({ sourceCode: 1, left: 2, right: 3, readRight: true });
    expect(rtaRoute('out', 2, outs)).toEqual({ sourceCode: 1, left: 2, right: 3, readRight: false });
    expect(rtaRoute('out', 4, outs)).toEqual({ sourceCode: 1, left: 4, right: 4, readRight: false });
    expect(rtaRoute('in', 1, [0, 1])).toMatchObject({ sourceCode: 0, left: 0, right: 1 });
  });

  it('offers inputs 0-9 only and names the taps', () => {
    const chans = Array.from({ length: 12 }, (_, index) => ({ index, enabled: index !== 1, label: '' }));
    const taps = rtaTaps('in', chans);
    expect(taps.map((t) => t.name)).toEqual(['IN 1', 'IN 3', 'IN 4', 'IN 5', 'IN 6', 'IN 7', 'IN 8', 'IN 9', 'IN 10']);
  });

  it('averages power and shows 32 frames as 1.6 s', () => {
    expect(averagingSeconds(32)).toBe(1.6);
    expect(averagingSeconds(4)).toBe(0.2);
    const avg = createBandAverager(2);
    avg.push([0, -127]);
    expect(avg.push([-10, -20])[0]).toBeCloseTo(10 * Math.log10((1 + 0.1) / 2), 9);
    expect(avg.push([-10, -20])[0]).toBeCloseTo(-10, 9);
  });

  const base: RtaStatusInput = {
    now: 0,
    hasTap: true,
    connected: true,
    running: true,
    routeFailed: false,
    confirmedAt: 0,
    startedAt: 0,
    lastFrameAt: null,
    generationHadFrames: false,
  };
  it.each([
    [{ hasTap: false }, 'off'],
    [{ running: false }, 'stopped'],
    [{ routeFailed: true, now: 5000 }, 'route-failed'],
    [{ confirmedAt: null, now: 100 }, 'routing'],
    [{ now: 249 }, 'routing'],
    [{ now: 1000 }, 'settling'],
    [{ now: 2000 }, 'waiting'],
    [{ now: 3000 }, 'no-frames'],
    [{ now: 3000, generationHadFrames: true }, 'idle'],
    [{ now: 3000, lastFrameAt: 2700 }, 'live'],
    [{ now: 3000, lastFrameAt: 2500 }, 'idle'],
  ] as const)('status of %j is %s', (change, want) => {
    expect(rtaStatus({ ...base, ...change })).toBe(want);
  });
});

describe('preset rules', () => {
  const dirtyOn: AutosaveState = {
    enabled: true,
    firmwareReportsPeers: true,
    saving: false,
    activeSlot: 0,
    peerAttached: false,
    outputsHeld: false,
    dirty: true,
  };
  it.each([
    [{}, 'save'],
    [{ dirty: false }, 'clean'],
    [{ peerAttached: true }, 'peer-attached'],
    [{ outputsHeld: true }, 'outputs-held'],
    [{ firmwareReportsPeers: false }, 'no-firmware'],
    [{ enabled: false }, 'off'],
    [{ saving: true }, 'busy'],
    [{ activeSlot: null }, 'no-slot'],
  ] as const)('autosave with %j: %s', (change, want) => {
    expect(autosaveVerdict({ ...dirtyOn, ...change })).toBe(want);
  });

  it('takes a preset as changed only from a model with dirty checks', () => {
    expect(changedForAutosave(null)).toBe(false);
    expect(changedForAutosave({ supportsDirtyCheck: () => false, isDirty: () => true })).toBe(false);
    expect(changedForAutosave({ supportsDirtyCheck: () => true, isDirty: () => false })).toBe(false);
    expect(changedForAutosave({ supportsDirtyCheck: () => true, isDirty: () => true })).toBe(true);
  });

  it('cuts names to 8, shows raw volumes in dB and names slots', () => {
    expect(cutPresetName('ABCDEFGHIJ')).toBe('ABCDEFGH');
    expect(rawVolumeDb(100).toFixed(1)).toBe('-10.0');
    expect(shownPriority(4, 6)).toBe(0);
    expect(shownPriority(0, 6)).toBe(6);
    const slot = { index: 1, filled: true, active: true };
    expect(slotName(slot, [], { slot: 1, name: 'Club' })).toBe('Club');
    expect(slotName(slot, ['A', ''], null)).toBeNull();
    expect(slotName(slot, ['A', 'Road'], null)).toBe('Road');
  });
});
