import { describe, expect, it } from 'vitest';
import type { KeyedError } from '@/i18n/errors';
import {
  applyMeasuredSolution,
  bridgedPartnerOf,
  buildPresetResetIntents,
  presetLayerPlan,
  type ProcessingReadback,
  processingMatches,
  readOutputProcessing,
  restoreSavedPresetLayers,
  verifyCrossoverReadback,
} from './readback';
import { FakeWritePort } from './testing/fakeWritePort';
import { createApplyRegistry, type RollbackFailure, takeSnapshot } from './trials';
import { currentBinding } from './writePort';

async function failure(p: Promise<unknown> | (() => unknown)): Promise<KeyedError> {
  try {
    await (typeof p === 'function' ? p() : p);
  } catch (e) {
    return e as KeyedError;
  }
  throw new Error('expected a failure');
}

const LR24 = (freq: number) => ({ freq, slope: 24, filterType: 'LinkwitzRiley', q: 0.707, bypass: false });

describe('single trials', () => {
  it.each([
    [5, 480],
    [13.5417, 1300],
    [0.004, 0],
  ])('a delay trial of %s ms writes %s samples', async (ms, samples) => {
    const port = new FakeWritePort();
    const reg = createApplyRegistry();
    expect(await reg.applyDelayTrial(1, ms, { port })).toMatchObject({ samples, clamped: false });
    expect(port.channels[1].delay).toBe(samples);
    expect(port.channels[1].delayBypass).toBe(false);
  });

  // A delay the line cannot hold is refused rather than shortened: the shortened one would read back as written.
  it.each([[20], [13.55], [-1], [NaN]])('refuses a delay trial of %s ms and writes nothing', async (ms) => {
    const port = new FakeWritePort();
    const e = await failure(createApplyRegistry().applyDelayTrial(1, ms, { port }));
    expect(e.code).toBe('RTA_APPLY_DELAY_OUT_OF_RANGE');
    expect(port.applied).toEqual([]);
  });

  it('refuses a solution with one delay beyond the line before writing any channel', async () => {
    const port = new FakeWritePort();
    const e = await failure(
      createApplyRegistry().applyCrossoverSolution(
        {
          channels: [
            { channelIndex: 0, delaySamples: 10 },
            { channelIndex: 1, delayMs: 13.6 },
          ],
        },
        { port },
      ),
    );
    expect(e.code).toBe('RTA_APPLY_DELAY_OUT_OF_RANGE');
    expect(port.applied).toEqual([]);
  });

  it.each([
    [-7.3, -7.5, true],
    [20, 12, true],
    [-6, -6, false],
    [-61, -60, true],
  ])('a level trial of %s dB writes %s dB', async (asked, written, clamped) => {
    const port = new FakeWritePort();
    expect(await createApplyRegistry().applyLevelTrial(0, asked, { port })).toEqual({ db: written, clamped });
    expect(port.channels[0].outputLevel).toBe(written);
  });

  it.each([['abc'], [NaN], [null], [undefined]])('refuses a level trial of %j and writes nothing', async (value) => {
    const port = new FakeWritePort();
    port.channels[0].outputLevel = -20;
    const reg = createApplyRegistry();
    const e = await failure(reg.applyLevelTrial(0, value, { port }));
    expect(e.code).toBe('RTA_APPLY_INVALID_LEVEL');
    expect(port.applied).toEqual([]);
    expect(port.channels[0].outputLevel).toBe(-20);
    expect(reg.listTrials()).toEqual([]);
  });

  it('a second filter trial restores the state before the first, and the entry keeps the first snapshot', async () => {
    const port = new FakeWritePort();
    port.channels[2].eqBands[3] = { freq: 40, gain: -4, q: 2, mode: 'Parametric' };
    const before = takeSnapshot(port, 2);
    const reg = createApplyRegistry();
    await reg.applyFilterTrial(2, [{ freq: 1000, gain: -3, q: 1.4, mode: 'Parametric' }], { port, ownerId: 'run-1' });
    await reg.applyFilterTrial(2, [{ freq: 2000, gain: 2, q: 1, mode: 'Parametric' }], { port, ownerId: 'run-1' });
    const bands = port.channels[2].eqBands;
    expect(bands.some((b) => b.freq === 1000 && b.gain === -3)).toBe(false);
    expect(bands.some((b) => b.freq === 2000 && b.gain === 2)).toBe(true);
    expect(bands[3]).toEqual({ freq: 40, gain: -4, q: 2, mode: 'Parametric' });
    expect(reg.listTrials()[0].snapshot).toEqual(before);
    // Reverting writes the first snapshot back.
    expect(await reg.revertOwnerTrials('run-1')).toEqual([]);
    expect(takeSnapshot(port, 2)).toEqual(before);
    expect(reg.listTrials()).toEqual([]);
  });

  it('refuses while a capture owns the device, and when another owner holds the channel', async () => {
    const port = new FakeWritePort();
    let owners: string[] = ['sweep:1'];
    const reg = createApplyRegistry({ captureOwners: () => owners });
    const e = await failure(reg.applyPolarityTrial(0, true, { port }));
    expect(e).toMatchObject({ code: 'RTA_APPLY_CAPTURE_ACTIVE', phase: 'before polarity trial' });
    expect(e.message).toBe('RTA trial refused: measurement sweep:1 owns the DSP');
    expect(port.applied).toEqual([]);
    owners = [];
    await reg.applyPolarityTrial(0, true, { port, ownerId: 'a' });
    const c = await failure(reg.applyDelayTrial(0, 1, { port, ownerId: 'b' }));
    expect(c).toMatchObject({
      code: 'RTA_APPLY_OWNERSHIP_CONFLICT',
      channelIndex: 0,
      expectedOwnerId: 'a',
      actualOwnerId: 'b',
    });
    expect(c.message).toBe('RTA channel 1 is owned by another temporary apply');
  });

  it('reverting after the preset was switched fails and keeps the entry', async () => {
    const port = new FakeWritePort();
    const reg = createApplyRegistry();
    await reg.applyPolarityTrial(0, true, { port });
    port.state.selectedPreset = 2;
    const failures = await reg.revertTrials(reg.listTrials());
    expect(failures).toEqual([{ channelIndex: 0, error: 'The DSP preset changed.' }]);
    expect(reg.listTrials()).toHaveLength(1);
    expect(port.channels[0].phase).toBe(180);
  });
});

describe('crossover solutions', () => {
  it('refuses a solution listing a channel twice before writing anything', async () => {
    const port = new FakeWritePort();
    const e = await failure(
      createApplyRegistry().applyCrossoverSolution({ channels: [{ channelIndex: 2 }, { channelIndex: 2 }] }, { port }),
    );
    expect(e.message).toBe('Internal error: Crossover solution contains channel 2 more than once');
    expect(port.applied).toEqual([]);
  });

  it.each([
    [{}, 'Crossover solution must contain a channels array'],
    [{ channels: [5] }, 'Crossover solution channel 0 is invalid'],
    [{ channels: [{ channelIndex: -1 }] }, 'Crossover solution channel 0 has an invalid channel index'],
    [{ channels: [{ channelIndex: 1, delayMs: NaN }] }, 'Crossover solution channel 1 has an invalid delay'],
    [{ channels: [{ channelIndex: 1, gainDb: 'x' }] }, 'Crossover solution channel 1 has an invalid level'],
    [{ channels: [{ channelIndex: 1, hpf: 80 }] }, 'Crossover solution channel 1 has an invalid HPF'],
    [
      { channels: [{ channelIndex: 1, eqBands: [{ freq: 1, gain: 1, q: 1, mode: 'Weird' }] }] },
      'Crossover solution channel 1 has an invalid EQ band',
    ],
  ])('normalisation refuses %j', async (solution, text) => {
    const port = new FakeWritePort();
    expect((await failure(createApplyRegistry().applyCrossoverSolution(solution, { port }))).message).toBe(
      `Internal error: ${text}`,
    );
  });

  it('writes filters, delay, polarity and level muted, unmutes to the old state and reads back what it wrote', async () => {
    const port = new FakeWritePort();
    port.channels[1].muted = true;
    const reg = createApplyRegistry();
    const solution = {
      channels: [
        {
          channelIndex: 0,
          lpf: LR24(80),
          delayMs: 2.5,
          inverted: true,
          gainDb: -3.26,
          eqBands: [{ freq: 60, gain: -4, q: 3, mode: 'Parametric' }],
        },
        { channelIndex: 1, hpf: LR24(80), delaySamples: 10 },
      ],
    };
    const r = await reg.applyCrossoverSolution(solution, { port, ownerId: 'run' });
    expect(r.channels[0]).toMatchObject({
      delay: { samples: 240, clamped: false },
      gain: { db: -3.5, clamped: true },
      written: 1,
    });
    const mutes = port.applied.filter((w) => w.op === 'mute');
    expect(mutes.map((w) => [w.channel, w.value])).toEqual([
      [0, true],
      [1, true],
      [0, false],
      [1, true],
    ]);
    const read = await readOutputProcessing(port, [0, 1]);
    const intents = [
      {
        channelIndex: 0,
        lpf: LR24(80),
        delayMs: 2.5,
        inverted: true,
        gainDb: -3.26,
        xoverBypassDirections: { lpf: false, hpf: true },
      },
      { channelIndex: 1, hpf: LR24(80), delaySamples: 10, xoverBypassDirections: { lpf: true, hpf: false } },
    ];
    for (const i of intents) expect(processingMatches(read.get(i.channelIndex) as ProcessingReadback, i)).toBe(true);
    expect(reg.listTrials().map((e) => e.source)).toEqual(['crossover-solution', 'crossover-solution']);
    expect(port.guards.length).toBeGreaterThan(0);
  });

  it('an EQ that does not fit fails and leaves the amplifier as it was', async () => {
    const port = new FakeWritePort(4, 2);
    port.channels[0].muted = false;
    const before = takeSnapshot(port, 0);
    const reg = createApplyRegistry();
    const bands = [100, 200, 300].map((freq) => ({ freq, gain: -2, q: 1, mode: 'Parametric' }));
    const e = await failure(
      reg.applyCrossoverSolution({ channels: [{ channelIndex: 0, lpf: LR24(90), eqBands: bands }] }, { port }),
    );
    expect(e).toMatchObject({ code: 'RTA_CROSSOVER_EQ_CAPACITY' });
    expect(e.message).toBe('Cannot apply crossover solution to channel 1: 1 EQ band(s) did not fit');
    expect(takeSnapshot(port, 0)).toEqual(before);
    expect(reg.listTrials()).toEqual([]);
  });

  it('commit without confirmation rolls the live state back itself: muted, restored, unmuted to the old state', () => {
    const port = new FakeWritePort(4, 2);
    port.channels[0].lpf = LR24(120);
    const before = takeSnapshot(port, 0);
    const reg = createApplyRegistry();
    const bands = [100, 200, 300].map((freq) => ({ freq, gain: -2, q: 1, mode: 'Parametric' }));
    let error: KeyedError | undefined;
    try {
      reg.commitCrossoverSolution({ channels: [{ channelIndex: 0, lpf: LR24(90), eqBands: bands }] }, { port });
    } catch (e) {
      error = e as KeyedError;
    }
    expect(error?.code).toBe('RTA_CROSSOVER_EQ_CAPACITY');
    expect(error?.rollbackErrors).toEqual([]);
    expect(takeSnapshot(port, 0)).toEqual(before);
    const mutes = port.applied.filter((w) => w.op === 'mute').map((w) => w.value);
    expect(mutes[mutes.length - 1]).toBe(false);
    expect(mutes).toContain(true);
  });

  it('a write the device refuses mid-group is rolled back to the state just before the solution', async () => {
    const port = new FakeWritePort();
    port.channels[3].delay = 77;
    port.channels[3].outputLevel = -12;
    const before = takeSnapshot(port, 3);
    const reg = createApplyRegistry();
    port.refuse = (w) => w.op === 'level' && w.channel === 3 && w.value === -2;
    const e = await failure(
      reg.applyCrossoverSolution(
        { channels: [{ channelIndex: 3, hpf: LR24(300), delaySamples: 5, gainDb: -2 }] },
        { port },
      ),
    );
    expect(e.message).toMatch(/refused/);
    expect(e.rollbackErrors).toEqual([]);
    expect(port.groups).toEqual(['Apply RTA crossover trial', 'Apply RTA crossover trial rollback']);
    expect(takeSnapshot(port, 3)).toEqual(before);
    expect(reg.listTrials()).toEqual([]);
  });

  it('a failed rollback is reported, not hidden', async () => {
    const port = new FakeWritePort();
    const reg = createApplyRegistry();
    port.refuse = (w) => w.op === 'level' && w.channel === 3;
    const e = await failure(reg.applyCrossoverSolution({ channels: [{ channelIndex: 3, gainDb: -2 }] }, { port }));
    expect((e.rollbackErrors as RollbackFailure[])[0]).toMatchObject({ channelIndex: null });
  });

  it('a solution that drops a channel of the previous one restores that channel, unless told to skip', async () => {
    const port = new FakeWritePort();
    const reg = createApplyRegistry();
    await reg.applyCrossoverSolution(
      {
        channels: [
          { channelIndex: 0, lpf: LR24(80) },
          { channelIndex: 1, hpf: LR24(80) },
        ],
      },
      { port },
    );
    await reg.applyCrossoverSolution({ channels: [{ channelIndex: 0, lpf: LR24(100) }] }, { port });
    expect(port.channels[1].hpf?.bypass).toBe(true);
    expect(reg.listTrials().map((e) => e.channelIndex)).toEqual([0]);
    await reg.applyCrossoverSolution(
      { channels: [{ channelIndex: 2, lpf: LR24(90) }] },
      { port, skipPreviousRestore: true },
    );
    expect(reg.listTrials().map((e) => e.channelIndex)).toEqual([0, 2]);
    expect(port.channels[0].lpf?.freq).toBe(100);
  });

  it('refuses a solution for another device and does not write', async () => {
    const port = new FakeWritePort();
    const expected = {
      ...(currentBinding(port) as NonNullable<ReturnType<typeof currentBinding>>),
      serialNumber: 'QZ-9999',
    };
    const e = await failure(
      createApplyRegistry().applyCrossoverSolution(
        { channels: [{ channelIndex: 0, gainDb: 0 }] },
        { port, expectedBinding: expected },
      ),
    );
    expect(e).toMatchObject({ code: 'RTA_CROSSOVER_DEVICE_MISMATCH', field: 'serial', phase: 'before apply' });
    expect(e.message).toBe('A different DSP is connected (serial number changed).');
    expect(port.applied).toEqual([]);
  });
});

describe('read-back', () => {
  it.each([
    [{ delaySamples: 1 }, { channelIndex: 0, delayMs: 5 }, true],
    [{ delaySamples: 2 }, { channelIndex: 0, delayMs: 5 }, false],
    // A line that shortened the delay reads back 1300 (480 + 820) for 1301 or for 14 ms: never a match.
    [{ delaySamples: 820 }, { channelIndex: 0, delaySamples: 1300 }, true],
    [{ delaySamples: 820 }, { channelIndex: 0, delaySamples: 1301 }, false],
    [{ delaySamples: 820 }, { channelIndex: 0, delayMs: 14 }, false],
    [{ levelDb: 0.5 }, { channelIndex: 0, gainDb: -6 }, false],
    [{ invertPhase: true }, { channelIndex: 0, inverted: true }, false],
    [
      {},
      {
        channelIndex: 0,
        hpf: { freq: 80.6, slope: 24, filterType: 'linkwitzriley', q: 0.8, bypass: false },
        xoverBypassDirections: { lpf: true, hpf: false },
      },
      true,
    ],
    [{ hpfFreqHz: 2 }, { channelIndex: 0, hpf: LR24(80) }, false],
    [{ qSteps: 2 }, { channelIndex: 0, hpf: LR24(80) }, false],
    [{ flipDirections: true }, { channelIndex: 0, hpf: LR24(80) }, false],
  ])('deviation %j against %j matches: %s', async (deviation, intent, matches) => {
    const port = new FakeWritePort();
    const reg = createApplyRegistry();
    await reg.applyCrossoverSolution(
      { channels: [{ channelIndex: 0, hpf: { ...LR24(80), q: 0.7 }, delaySamples: 480, gainDb: -6, inverted: true }] },
      { port },
    );
    port.deviations.set(0, deviation);
    const read = await readOutputProcessing(port, [0]);
    expect(processingMatches(read.get(0) as ProcessingReadback, intent)).toBe(matches);
  });

  it('an intent with crossover bypass but no filters expects both directions bypassed and ignores the records', async () => {
    const port = new FakeWritePort();
    const read = await readOutputProcessing(port, [0]);
    expect(processingMatches(read.get(0) as ProcessingReadback, { channelIndex: 0, xoverBypass: true })).toBe(true);
  });

  it('retries: a read-back that fails twice and matches the third time returns null after two waits', async () => {
    const port = new FakeWritePort();
    await createApplyRegistry().applyCrossoverSolution({ channels: [{ channelIndex: 0, hpf: LR24(80) }] }, { port });
    port.deviations.set(0, { hpfFreqHz: 5 });
    const waits: number[] = [];
    let attempts = 0;
    port.beforeRead = (what) => {
      if (what !== 'crossovers') return;
      attempts += 1;
      if (attempts === 3) port.deviations.delete(0);
    };
    const r = await verifyCrossoverReadback(port, [{ channelIndex: 0, hpf: LR24(80) }], undefined, {
      sleep: async (ms) => void waits.push(ms),
    });
    expect(r).toBeNull();
    expect(waits).toEqual([150, 150]);
  });

  it('reports the last mismatch with read and expected values', async () => {
    const port = new FakeWritePort();
    await createApplyRegistry().applyCrossoverSolution({ channels: [{ channelIndex: 0, hpf: LR24(80) }] }, { port });
    port.deviations.set(0, { hpfFreqHz: 5 });
    const r = await verifyCrossoverReadback(port, [{ channelIndex: 0, label: 'Woofer', hpf: LR24(80) }], undefined, {
      sleep: async () => undefined,
    });
    expect(r?.channelIndex).toBe(0);
    expect(r?.detail).toMatch(/^hpf \{"freq":85,.*\}≠\{"freq":80,/);
  });

  it('fails when the preset changes before or during the read, or a channel is missing', async () => {
    const port = new FakeWritePort();
    port.beforeRead = (what) => {
      if (what === 'crossovers') port.state.selectedPreset = 1;
    };
    expect((await failure(readOutputProcessing(port, [0]))).message).toBe('Device preset changed (expected preset 1).');
    port.beforeRead = null;
    expect((await failure(readOutputProcessing(port, [0], 0))).message).toBe(
      'Preset changed before output-processing readback (expected 1).',
    );
    expect((await failure(readOutputProcessing(port, [0, 0], 1))).message).toBe(
      'Internal error: Output-processing readback requires unique channel indices',
    );
    expect((await failure(readOutputProcessing(port, [40], 1))).message).toBe(
      'Output channel 41 is missing from hardware readback.',
    );
  });
});

describe('measured solutions and preset layers', () => {
  const outputs = [
    { bridged: 'First' as const, speakerType: 'Woofer' },
    { bridged: 'Second' as const, speakerType: 'Woofer' },
    { bridged: 'First' as const, speakerType: 'Sub' },
    { bridged: 'Second' as const, speakerType: 'Sub' },
  ];
  it('bridged partners need the complementary flag, the same type and an active pair', () => {
    expect(bridgedPartnerOf(0, outputs)).toBe(1);
    expect(bridgedPartnerOf(3, outputs)).toBe(2);
    expect(bridgedPartnerOf(2, outputs, [2])).toBeNull();
    expect(bridgedPartnerOf(1, [outputs[0], { bridged: 'Second', speakerType: 'Tweeter' }])).toBeNull();
  });

  it('applies to the bridged partner, flattening its EQ, and keeps the device magnitude EQ in front', async () => {
    const port = new FakeWritePort(4, 4);
    port.channels[0].eqBands[0] = { freq: 20, gain: -3, q: 1, mode: 'Parametric' };
    port.channels[0].eqBands[1] = { freq: 25, gain: 0, q: 1, mode: 'Allpass' };
    const reg = createApplyRegistry();
    const r = await applyMeasuredSolution(
      {
        channels: [
          { channelIndex: 0, replaceEq: true, eqBands: [{ freq: 500, gain: 2, q: 1, mode: 'Parametric' }], gainDb: -4 },
        ],
        port,
        outputs,
        preserveDeviceMagnitudeEq: true,
        flattenBridgedSecondEq: true,
      },
      (s, o) => reg.applyCrossoverSolution(s, o),
    );
    expect(r.readbackMatches).toBe(true);
    expect(port.channels[0].eqBands.filter((b) => b.gain !== 0).map((b) => [b.freq, b.gain])).toEqual([
      [20, -3],
      [500, 2],
    ]);
    expect(port.channels[0].outputLevel).toBe(-4);
    expect(port.channels[1].eqBands.every((b) => b.gain === 0)).toBe(true);
    expect(port.channels[1].outputLevel).toBe(0);
  });

  it('a reset of the delay and gain layers writes only zero delay and 0 dB', async () => {
    expect(presetLayerPlan({ presetSaveLayers: ['gain', 'bogus', 'gain'], presetResetLayers: ['delay'] })).toEqual({
      savedLayers: ['delay', 'gain'],
      resetLayers: ['delay'],
    });
    expect(presetLayerPlan({})).toEqual({
      savedLayers: ['eq', 'delay', 'polarity', 'crossover', 'gain'],
      resetLayers: ['eq', 'delay', 'polarity', 'crossover', 'gain'],
    });
    const port = new FakeWritePort();
    Object.assign(port.channels[0], { delay: 50, outputLevel: -6, lpf: LR24(80) });
    port.channels[0].eqBands[2] = { freq: 31.5, gain: -5, q: 2, mode: 'Parametric' };
    const intents = buildPresetResetIntents([takeSnapshot(port, 0)], ['delay', 'gain']);
    await createApplyRegistry().applyCrossoverSolution({ channels: intents }, { port });
    expect(port.channels[0]).toMatchObject({ delay: 0, outputLevel: 0, lpf: LR24(80) });
    expect(port.channels[0].eqBands[2].gain).toBe(-5);
  });

  it('restoring the saved layers brings back cuts, and an unmute failure is an error, not a success', async () => {
    const port = new FakeWritePort();
    port.channels[0].eqBands[4] = { freq: 50, gain: -6, q: 4, mode: 'Parametric' };
    Object.assign(port.channels[0], { delay: 33, phase: 180, outputLevel: -9 });
    const stash = { channels: [takeSnapshot(port, 0)], savedLayers: ['eq', 'delay', 'polarity', 'gain'] as const };
    const reg = createApplyRegistry();
    await reg.applyCrossoverSolution(
      { channels: buildPresetResetIntents(stash.channels, ['eq', 'delay', 'polarity', 'gain']) },
      { port },
    );
    expect(port.channels[0].eqBands.every((b) => b.gain === 0)).toBe(true);
    const r = await restoreSavedPresetLayers(
      { ...stash, savedLayers: [...stash.savedLayers] },
      port,
      createApplyRegistry(),
    );
    expect(r.readbackMatches).toBe(true);
    expect(port.channels[0]).toMatchObject({ delay: 33, phase: 180, outputLevel: -9, muted: false });
    expect(port.channels[0].eqBands.some((b) => b.freq === 50 && b.gain === -6)).toBe(true);

    port.refuse = (w) => w.op === 'mute' && w.value === false;
    const e = await failure(restoreSavedPresetLayers({ ...stash, savedLayers: ['gain'] }, port, createApplyRegistry()));
    expect(e.message).toMatch(/refused/);
  });
});
