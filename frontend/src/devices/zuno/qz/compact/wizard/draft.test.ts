import { describe, expect, it } from 'vitest';
import { BridgeMode, InputSpeakerType, InputType, SpeakerType } from '@/catalog';
import { DeviceModel } from '@/catalog';
import { cableTreesOf, INPUT_PRESETS } from '@/devices/zuno/qz/wizard/catalogues';
import {
  brokenPair,
  cableTreesFor,
  chooseCablePreset,
  chooseCableTree,
  chooseLayout,
  draftFromDevice,
  emptyDraft,
  finishArgs,
  fixRow,
  inputPairs,
  layoutsFor,
  mobileWizardSteps,
  resetChannels,
  routingRow,
  seedDigitalColumns,
  setAnalogType,
  setInputLabel,
  setInputMode,
  setKeepTuning,
  setParallel,
  setPosition,
  setRouteMode,
  setSpeakerKind,
  setWeight,
  settleStep,
  silentOutput,
  speakerCounts,
  speakerTypeOf,
  stepLock,
  swapPrimary,
  usableInput,
  type DraftContext,
  type WizardDraft,
} from './draft';

const inputs = [
  ...Array.from({ length: 10 }, (_, index) => ({ index, inputType: InputType.Analog as string })),
  { index: 10, inputType: InputType.Digital as string },
  { index: 11, inputType: InputType.Digital as string },
];

function grand(role: DraftContext['role'] = 'standalone'): DraftContext {
  return {
    model: DeviceModel.QZ_GRAND,
    outCount: 12,
    inCount: 12,
    analogCount: 10,
    role,
    reserved: new Set(role === 'master' ? [10, 11] : []),
    bridgePairs: [0, 2, 4, 6, 8],
    inputs,
    busInputs: [10, 11],
  };
}

const ctx = grand();
const fresh = (c: DraftContext = ctx) => emptyDraft(c, []);
/** Analog high-level with the given labels on IN 1…n. */
function analog(labels: Array<string | null>, mode: WizardDraft['inputMode'] = 'analog'): WizardDraft {
  let d = setAnalogType(setInputMode(fresh(), mode!), 'high-level');
  labels.forEach((l, i) => (d = setInputLabel(d, ctx, i, l)));
  return d;
}
const typed = (d: WizardDraft, kinds: Array<[number, Parameters<typeof setSpeakerKind>[3]]>) =>
  kinds.reduce((acc, [o, k]) => setSpeakerKind(acc, ctx, o, k), d);

describe('compact wizard draft: step list', () => {
  const base = fresh();
  it.each([
    ['new, nothing chosen', base, false, 'start input-type analog-config layout speakers sensitivity routing done'],
    ['digital only', setInputMode(base, 'digital'), true, 'start input-type layout speakers routing done'],
    [
      'measurements possible',
      setInputMode(base, 'analog'),
      true,
      'start input-type analog-config layout speakers sensitivity input-eq input-timing routing done',
    ],
    [
      'level skipped drops the measurements',
      { ...setInputMode(base, 'analog'), sensitivityMode: 'skip' as const },
      true,
      'start input-type analog-config layout speakers sensitivity routing done',
    ],
    [
      'a layout preset drops the speakers',
      { ...base, selectedPresetId: 'x', layoutChosen: true },
      false,
      'start input-type analog-config layout sensitivity routing done',
    ],
    [
      'a cable tree drops layout and speakers',
      { ...base, cableTreeId: 't' },
      false,
      'start input-type analog-config sensitivity routing done',
    ],
    [
      'edit mode has no layout step',
      { ...base, mode: 'edit' as const },
      false,
      'start input-type analog-config speakers sensitivity routing done',
    ],
  ])('%s', (_name, draft, possible, expected) => {
    expect(mobileWizardSteps(draft, possible).join(' ')).toBe(expected);
  });

  it('a step that drops out makes the last step current', () => {
    const steps = mobileWizardSteps(setInputMode(base, 'digital'), false);
    expect(settleStep(steps, 'sensitivity')).toBe('done');
    expect(settleStep(steps, 'routing')).toBe('routing');
  });
});

describe('compact wizard draft: lock texts', () => {
  const twoLabels = analog([InputSpeakerType.FullRangeL, InputSpeakerType.FullRangeR]);
  it.each([
    ['input-type', fresh(), {}, 'mobile.wizard.lockReason.inputType'],
    ['input-type', setInputMode(fresh(), 'both'), {}, null],
    ['analog-config', setInputMode(fresh(), 'analog'), {}, 'mobile.wizard.lockReason.analogType'],
    ['analog-config', setAnalogType(fresh(), 'rca'), {}, 'mobile.wizard.lockReason.analogAssign'],
    ['analog-config', twoLabels, {}, null],
    ['layout', fresh(), {}, 'mobile.wizard.lockReason.layout'],
    ['layout', chooseLayout(fresh(), null), {}, null],
    [
      'speakers',
      { ...fresh(), bridged: [BridgeMode.First, ...fresh().bridged.slice(1)] },
      {},
      'mobile.wizard.lockReason.brokenPair',
    ],
    ['sensitivity', fresh(), {}, 'mobile.wizard.lockReason.levelMode'],
    ['sensitivity', { ...fresh(), sensitivityMode: 'automatic' as const }, {}, 'mobile.wizard.lockReason.calibration'],
    ['sensitivity', { ...fresh(), sensitivityMode: 'automatic' as const }, { calibrationDone: true }, null],
    ['sensitivity', { ...fresh(), sensitivityMode: 'manual' as const }, {}, null],
    ['input-eq', fresh(), {}, 'mobile.wizard.lockReason.measure'],
    ['input-timing', fresh(), { measurementReady: true }, null],
    ['routing', fresh(), {}, null],
  ] as const)('%s → %s', (step, draft, facts, lock) => {
    expect(stepLock(draft as WizardDraft, step, facts)).toBe(lock);
  });
});

describe('compact wizard draft: inputs', () => {
  it.each([
    [ctx, [0, 7, 8, 9], [true, true, true, true]],
    [grand('slave'), [0, 7, 8, 9], [true, true, false, false]],
    [{ ...ctx, analogCount: 6 }, [5, 6, 10], [true, false, true]],
  ])('usable analog inputs', (c, indices, usable) => {
    expect(indices.map((i) => usableInput(c, i))).toEqual(usable);
  });

  it('changing the analog type clears a cable tree, labels and preset; the same type keeps them', () => {
    const tree = cableTreesFor(ctx)[0];
    const withTree = chooseCableTree(setInputMode(fresh(), 'analog'), ctx, tree);
    expect(withTree.layoutChosen).toBe(true);
    expect(withTree.routeConfigs.every((r) => r.mode === 'custom')).toBe(true);
    expect(mobileWizardSteps(withTree, false)).not.toContain('speakers');
    const same = setAnalogType(withTree, withTree.analogType!);
    expect(same).toBe(withTree);
    const other = setAnalogType(withTree, withTree.analogType === 'rca' ? 'high-level' : 'rca');
    expect(other).toMatchObject({ cableTreeId: null, inputLabels: null, analogPresetId: null, layoutChosen: false });
    expect(other.seededRouting).toBe(false);
    expect(other.routeConfigs.every((r) => r.mode === 'auto')).toBe(true);
    expect(mobileWizardSteps(other, false)).toEqual(expect.arrayContaining(['layout', 'speakers']));
  });

  it('a cable preset sets one label per analog input; a custom label marks the assignment custom', () => {
    const preset = INPUT_PRESETS.highlevel.find((p) => p.id === 'front-rear')!;
    const d = chooseCablePreset(setAnalogType(fresh(), 'high-level'), ctx, preset);
    expect(d.inputLabels).toEqual([...preset.signalTypes, ...Array(10 - preset.signalTypes.length).fill(null)]);
    expect(d.analogPresetId).toBe('front-rear');
    const custom = setInputLabel(d, ctx, 0, '—');
    expect(custom.inputLabels?.[0]).toBeNull();
    expect(custom.analogPresetId).toBe('custom');
  });

  it('offers only the cable trees that fit the amplifier and its reserved outputs', () => {
    const all = cableTreesOf(DeviceModel.QZ_GRAND);
    expect(cableTreesFor(ctx).length).toBeGreaterThan(0);
    const master = cableTreesFor(grand('master'));
    for (const t of master)
      expect(t.outputs.slice(10).every((o) => o.speakerType === SpeakerType.NotConnected)).toBe(true);
    expect(master.length).toBeLessThanOrEqual(all.length);
  });

  it('input pairs: analog by even index, then digital two by two', () => {
    const d = analog([InputSpeakerType.FullRangeL, InputSpeakerType.FullRangeR, InputSpeakerType.SubMono], 'both');
    expect(inputPairs(d, ctx).map((p) => p.label)).toEqual(['IN 1-2', 'IN 3', 'DIG L-R']);
    expect(inputPairs({ ...d, inputMode: 'both' }, grand('slave')).map((p) => p.label)).toEqual([
      'IN 1-2',
      'IN 3',
      'A2B IN L-R',
    ]);
  });
});

describe('compact wizard draft: speakers', () => {
  it.each([
    ['sub', 'Rear', SpeakerType.SubRear],
    ['sub', 'FL', SpeakerType.SubRear],
    ['woofer', 'FL', SpeakerType.WooferFL],
    ['mid', 'Rureri', SpeakerType.MidrangeRureri],
    ['tweeter', 'Mono', SpeakerType.NotConnected],
    ['none', 'FL', SpeakerType.NotConnected],
  ] as const)('%s at %s is %s', (kind, position, type) => {
    expect(speakerTypeOf(kind, position)).toBe(type);
  });

  it.each([
    [0, null, 'woofer', SpeakerType.WooferFL],
    [1, null, 'woofer', SpeakerType.WooferFR],
    [2, SpeakerType.TweeterRL, 'woofer', SpeakerType.WooferRL],
    [3, SpeakerType.TweeterRR, 'sub', SpeakerType.SubRear],
    [4, SpeakerType.SubMono, 'coaxial', SpeakerType.CoaxialFL],
  ] as const)('output %i typed from %s as %s is %s', (o, before, kind, after) => {
    let d = fresh();
    if (before) d = { ...d, outputSpeakerTypes: d.outputSpeakerTypes.map((t, i) => (i === o ? before : t)) };
    expect(setSpeakerKind(d, ctx, o, kind).outputSpeakerTypes[o]).toBe(after);
  });

  it('typing resets the route to AUTO (pair kept) and clears the layout preset', () => {
    let d = chooseLayout(fresh(), layoutsFor(ctx)[0]);
    d = setRouteMode(d, ctx, 0, 'custom');
    d = { ...d, routeConfigs: d.routeConfigs.map((r, i) => (i === 0 ? { ...r, pairIdx: 1 } : r)) };
    const next = setPosition(d, ctx, 0, 'RL');
    expect(next.routeConfigs[0]).toEqual({ mode: 'auto', pairIdx: 1 });
    expect(next.customRows[0]).toBeNull();
    expect(next.selectedPresetId).toBeNull();
  });

  it('reserved outputs never take a speaker', () => {
    const master = grand('master');
    const d = fresh(master);
    expect(setSpeakerKind(d, master, 10, 'woofer')).toBe(d);
  });

  it('parallel: partner takes the type; the same kind again makes the odd output first; "—" on a first disconnects both', () => {
    let d = typed(fresh(), [
      [0, 'woofer'],
      [2, 'woofer'],
    ]);
    d = setParallel(d, ctx, 0, true);
    expect(d.bridged.slice(0, 2)).toEqual([BridgeMode.First, BridgeMode.Second]);
    expect(d.outputSpeakerTypes[1]).toBe(SpeakerType.WooferFL);
    d = setRouteMode(d, ctx, 2, 'off');
    d = setParallel(d, ctx, 2, true);
    expect(d.bridged.slice(2, 4)).toEqual([BridgeMode.Second, BridgeMode.First]);
    expect(d.routeConfigs[3].mode).toBe('off');
    expect(d.routeConfigs[2].mode).toBe('auto');
    expect(brokenPair(d)).toBeNull();
    const swapped = swapPrimary(d, 2);
    expect(swapped.bridged.slice(2, 4)).toEqual([BridgeMode.First, BridgeMode.Second]);
    expect(swapped.routeConfigs[2].mode).toBe('off');
    const gone = setSpeakerKind(d, ctx, 0, 'none');
    expect(gone.outputSpeakerTypes.slice(0, 2)).toEqual([SpeakerType.NotConnected, SpeakerType.NotConnected]);
    expect(gone.bridged.slice(0, 2)).toEqual([BridgeMode.None, BridgeMode.None]);
    const other = setSpeakerKind(d, ctx, 0, 'mid');
    expect(other.outputSpeakerTypes[1]).toBe(SpeakerType.MidrangeFL);
  });

  it.each([
    ['odd output', 1, true],
    ['not a bridge pair of the model', 10, false],
    ['no speaker', 4, false],
  ])('parallel refused: %s', (_n, o, typedFirst) => {
    let d = fresh();
    if (typedFirst) d = typed(d, [[o, 'woofer']]);
    expect(setParallel(d, { ...ctx, bridgePairs: [0, 2, 4, 6, 8] }, o, true)).toBe(d);
  });

  it('a half pair is broken', () => {
    const d = typed(fresh(), [[0, 'woofer']]);
    expect(brokenPair({ ...d, bridged: d.bridged.map((b, i) => (i === 0 ? BridgeMode.First : b)) })).toBe(0);
  });
});

describe('compact wizard draft: routing', () => {
  const three = analog([InputSpeakerType.FullRangeL, InputSpeakerType.FullRangeR, InputSpeakerType.SubMono]);
  const woofers = typed(three, [
    [0, 'woofer'],
    [1, 'woofer'],
    [2, 'sub'],
  ]);
  it.each([
    ['auto, left woofer', 0, 'auto', 0, { 0: 100 }],
    ['auto, right woofer', 1, 'auto', 0, { 1: 100 }],
    ['off', 0, 'off', 0, {}],
    ['SUM with three analog inputs gives 33 % each', 0, 'sum', 0, { 0: 33, 1: 33, 2: 33 }],
    ['L of pair 1', 0, 'L', 0, { 0: 100 }],
    ['R of pair 1', 0, 'R', 0, { 1: 100 }],
    ['L+R of pair 1', 0, 'L+R', 0, { 0: 50, 1: 50 }],
    ['L+R of a pair without a right input gives the left 100 %', 0, 'L+R', 1, { 2: 100 }],
    ['a pair no longer offered falls back to the first', 0, 'L', 7, { 0: 100 }],
  ] as const)('%s', (_n, o, mode, pair, cells) => {
    const row = routingRow(setRouteMode(woofers, ctx, o, mode, pair), ctx, o);
    const expected = Array(12).fill(0);
    for (const [i, w] of Object.entries(cells)) expected[Number(i)] = w;
    expect(row).toEqual(expected);
  });

  it('a not-connected output, the second of a pair and a reserved output carry nothing', () => {
    expect(routingRow(woofers, ctx, 5).every((w) => w === 0)).toBe(true);
    const pair = setParallel(woofers, ctx, 0, true);
    expect(routingRow(pair, ctx, 1).every((w) => w === 0)).toBe(true);
  });

  it('CUSTOM seeds from the row of the mode before; a weight makes the row custom, rounded and clamped', () => {
    const d = setRouteMode(setRouteMode(woofers, ctx, 0, 'L+R'), ctx, 0, 'custom');
    expect(d.customRows[0]?.slice(0, 2)).toEqual([50, 50]);
    const w = setWeight(woofers, ctx, 1, 2, 140.4);
    expect(w.routeConfigs[1].mode).toBe('custom');
    expect(routingRow(w, ctx, 1).slice(0, 3)).toEqual([0, 100, 100]);
    expect(routingRow(setWeight(w, ctx, 1, 0, 33.6), ctx, 1)[0]).toBe(34);
  });

  it.each([
    [
      '60 + 60 analog → 50 / 50',
      [
        [0, 60],
        [1, 60],
      ],
      { 0: 50, 1: 50 },
    ],
    [
      'three at 50 → 33 each',
      [
        [0, 50],
        [1, 50],
        [2, 50],
      ],
      { 0: 33, 1: 33, 2: 33 },
    ],
    [
      'exactly 100 stays',
      [
        [0, 40],
        [1, 60],
      ],
      { 0: 40, 1: 60 },
    ],
  ] as const)('FIX: %s', (_n, cells, expected) => {
    let d = woofers;
    for (const [i, w] of cells) d = setWeight(d, ctx, 0, i, w);
    const row = routingRow(fixRow(d, ctx, 0), ctx, 0);
    for (const [i, w] of Object.entries(expected)) expect(row[Number(i)]).toBe(w);
  });

  it('digital and analog are summed apart', () => {
    const both = typed(analog([InputSpeakerType.FullRangeL, InputSpeakerType.FullRangeR], 'both'), [[0, 'woofer']]);
    let d = setWeight(both, ctx, 0, 0, 100);
    d = setWeight(d, ctx, 0, 10, 80);
    d = setWeight(d, ctx, 0, 11, 80);
    const row = routingRow(fixRow(d, ctx, 0), ctx, 0);
    expect([row[0], row[10], row[11]]).toEqual([100, 50, 50]);
  });

  it('silent outputs: used, not OFF, fed by no shown input', () => {
    const d = setRouteMode(woofers, ctx, 0, 'custom');
    const silent = setWeight(setWeight(d, ctx, 0, 0, 0), ctx, 0, 1, 0);
    expect(silentOutput(silent, ctx, 0)).toBe(true);
    expect(silentOutput(setRouteMode(silent, ctx, 0, 'off'), ctx, 0)).toBe(false);
    expect(silentOutput(woofers, ctx, 0)).toBe(false);
  });

  it('a seeded routing gets unused digital columns from the automatic routing', () => {
    const read = {
      a2bMode: 'standalone' as const,
      inputMode: 'both' as const,
      analogType: 'highlevel' as const,
      inputLabels: ['FullRangeL', 'FullRangeR', '—', '—', '—', '—', '—', '—', '—', '—'],
      attenuations: Array(12).fill(0),
      speakerChannels: Array.from({ length: 12 }, (_, i) => ({
        speakerType: i === 0 ? SpeakerType.WooferFL : i === 1 ? SpeakerType.WooferFR : SpeakerType.NotConnected,
        bridged: BridgeMode.None,
      })),
      routingMatrix: { 0: { 0: 100 }, 1: { 1: 100 } },
      initialSpeakerTypes: [],
      initialBaseTypes: [],
    };
    const d = draftFromDevice(ctx, read);
    expect(d).toMatchObject({ mode: 'edit', analogType: 'high-level', analogPresetId: 'custom', layoutChosen: true });
    expect(d.inputLabels?.slice(0, 3)).toEqual(['FullRangeL', 'FullRangeR', null]);
    const seeded = seedDigitalColumns(d, ctx);
    expect(routingRow(seeded, ctx, 0)[10]).toBe(100);
    expect(routingRow(seeded, ctx, 1)[11]).toBe(100);
    expect(routingRow(seeded, ctx, 0)[0]).toBe(100);
  });
});

describe('compact wizard draft: FINISH', () => {
  const d = typed(analog([InputSpeakerType.FullRangeL, InputSpeakerType.FullRangeR]), [
    [0, 'woofer'],
    [1, 'woofer'],
  ]);
  const options = { a2bMode: 'standalone' as const, writeRole: false, inputPhase: true };

  it('passes the routing of used outputs over every shown input, and the levels only when set', () => {
    const steps = mobileWizardSteps(d, false);
    const args = finishArgs({ ...d, sensitivityMode: 'skip' }, ctx, { ...options, steps });
    expect(args.routingMatrix).toEqual({ 0: { 0: 100, 1: 0 }, 1: { 0: 0, 1: 100 } });
    expect(args.inputConfig).toBeNull();
    expect(args.analogType).toBe('highlevel');
    expect(args.speakerConfig?.aliases).toEqual([]);
    const manual = finishArgs({ ...d, sensitivityMode: 'manual' }, ctx, { ...options, steps });
    expect(manual.inputConfig?.attenuations).toHaveLength(12);
  });

  it('a digital-only input mode passes no input labels', () => {
    const digital = setInputMode(d, 'digital');
    const args = finishArgs(digital, ctx, { ...options, steps: mobileWizardSteps(digital, false) });
    expect(args.inputLabels).toBeNull();
  });

  it('measurement maps only for listed steps, phases only with the firmware', () => {
    const measured = { ...d, inputLinearization: { 0: [] }, inputDelays: { 0: 3 }, inputPhases: { 1: 180 } };
    const off = finishArgs(measured, ctx, { ...options, steps: mobileWizardSteps(d, false) });
    expect([off.inputLinearization, off.inputDelays, off.inputPhases]).toEqual([null, null, null]);
    const on = finishArgs(measured, ctx, { ...options, steps: mobileWizardSteps(d, true), inputPhase: false });
    expect([on.inputLinearization, on.inputDelays, on.inputPhases]).toEqual([{ 0: [] }, { 0: 3 }, null]);
  });

  it('edit mode resets the tuning of changed channels unless kept, with a first’s partner', () => {
    const edit: WizardDraft = {
      ...d,
      mode: 'edit',
      origBaseTypes: d.outputSpeakerTypes.map(() => 'NotConnected'),
    };
    edit.origBaseTypes![0] = 'Tweeter';
    edit.origBaseTypes![1] = 'Woofer';
    const paired = setParallel(edit, ctx, 0, true);
    expect([...resetChannels(paired)]).toEqual([0, 1]);
    expect([...resetChannels(setKeepTuning(paired, [0], true))]).toEqual([]);
  });

  it('on a master the bus outputs count neither as outputs nor speakers', () => {
    const master = grand('master');
    const m = {
      ...typed(fresh(master), [[0, 'woofer']]),
      outputSpeakerTypes: fresh(master).outputSpeakerTypes.map((t, i) =>
        i === 0 ? SpeakerType.WooferFL : i === 10 ? SpeakerType.FullRangeFL : t,
      ),
    };
    expect(speakerCounts(m, master)).toEqual({ outputs: 1, speakers: 1, total: 10 });
    expect(
      Object.keys(finishArgs(m, master, { ...options, a2bMode: 'master', steps: [] }).routingMatrix ?? {}),
    ).toEqual(['0']);
  });
});
