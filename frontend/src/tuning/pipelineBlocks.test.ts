import { afterEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import { createBlockContext } from '@/measurement';
import { simulatedSweep } from '@/measurement/workspace/simulatedCar';
import { solveImpulseTiming, type TimingSolution } from './impulseTiming';
import {
  DEFAULT_PHASE_SOLVERS,
  TUNING_BLOCKS,
  runPhaseSolve,
  setPhaseSolvers,
  writeEq,
  writeTiming,
} from './pipelineBlocks';
import { planPolarityCheck } from './polarityPlan';
import { FakeWritePort } from './testing/fakeWritePort';
import { LR24, speakersOf, type SyntheticDriver, syntheticRecord } from './testing/syntheticCar';
import { createApplyRegistry } from './trials';

type Obj = Record<string, unknown>;
const block = (id: string) => TUNING_BLOCKS.find((b) => b.id === id)!;
const withPhase = { phase: [0, 1], impulse: [0, 1, 0] };

afterEach(() => setPhaseSolvers(DEFAULT_PHASE_SOLVERS));

describe('validation', () => {
  const two = [{ channelIndex: 0 }, { channelIndex: 1 }];
  it.each([
    ['phase', {}, ['missing-measurements', 'missing-speakers']],
    ['phase', { measurements: [withPhase, withPhase], speakers: two }, []],
    ['phase', { measurements: [withPhase, { phase: [1] }], speakers: two }, ['missing-measurements']],
    ['sub-phase', { measurements: [withPhase, withPhase], speakers: two }, ['missing-impulse-solution']],
    ['impulse', { measurements: [{ impulse: [1] }] }, ['missing-measurements']],
    ['speakers', {}, ['missing-speakers']],
    ['write-timing', { timing: { channels: [] } }, ['missing-timing']],
    ['write-crossover', {}, ['missing-crossover']],
    ['write-crossover', { settings: { transitions: [{ lowChannelIndex: 0, highChannelIndex: 1 }] } }, []],
    ['write-eq', { eqProposal: { channels: {} } }, ['missing-eq']],
    ['preset-save', {}, ['missing-speakers']],
    ['polarity-check', {}, ['polarity-check-no-transitions', 'polarity-check-no-timing']],
    ['report', {}, []],
    ['match-lr', {}, ['missing-stereo-system', 'missing-lr-speakers']],
    [
      'match-lr',
      {
        measurements: [{ speakerType: 'SystemLeft' }, { capture: { side: 'right' } }],
        speakers: [
          { channelIndex: 0, speakerType: 'WooferFL' },
          { channelIndex: 1, speakerType: 'WooferFR' },
        ],
      },
      [],
    ],
  ] as const)('%s with %j: %j', (id, input, codes) => {
    const issues = block(id).validate(input as Obj);
    expect(issues.map((i) => i.code)).toEqual(codes);
    for (const i of issues) expect(i.message).not.toMatch(/^rtaSuite\./);
  });

  it('uses the English texts the installer sees', () => {
    expect(block('phase').validate({})[0].message).toBe('Phase calc needs at least two sweeps with phase');
    expect(block('sub-phase').validate({ measurements: [withPhase, withPhase], speakers: two })[0].message).toBe(
      'Sub phase needs the impulse timing solution it attaches the sub to',
    );
  });
});

describe('phase solve routing', () => {
  it.each([
    ['three records of which two have phase', [withPhase, withPhase, { phase: [] }], {}, 'group'],
    ['four phase records', [withPhase, withPhase, withPhase, withPhase], {}, 'completeSystem'],
    [
      'three phase records in a chain (two groups)',
      [withPhase, withPhase, withPhase],
      {
        transitions: [
          { lowChannelIndex: 0, highChannelIndex: 1 },
          { lowChannelIndex: 1, highChannelIndex: 2 },
        ],
      },
      'completeSystem',
    ],
    [
      'a single-group request',
      [withPhase, withPhase, withPhase, withPhase],
      { lowChannelIndex: 0, highChannelIndexes: [1] },
      'group',
    ],
  ] as const)('%s runs the %s solve', (_, measurements, settings, which) => {
    const group = vi.fn(() => ({ ok: true, from: 'group' }));
    const completeSystem = vi.fn(() => ({ ok: true, from: 'completeSystem' }));
    setPhaseSolvers({ group, completeSystem });
    expect(runPhaseSolve({ measurements, settings })).toMatchObject({ from: which });
    const calls = (which === 'group' ? group : completeSystem).mock.calls as unknown as Array<[unknown, unknown, Obj]>;
    expect(calls[0][2]).toMatchObject({ minimumScore: 1 });
  });

  it('the simulated car without given transitions derives them from the speakers and solves, with its sub too', () => {
    const car = ['TweeterFL', 'TweeterFR', 'MidrangeFL', 'MidrangeFR', 'WooferFL', 'WooferFR'];
    const speakers = car.map((speakerType, i) => ({ channelIndex: i, speakerType, label: `OUT ${i + 1}` }));
    const records = car.map((speakerType, i) => ({
      ...simulatedSweep({ outputIndex: i, label: `OUT ${i + 1}`, speakerType }, { now: 1_700_000_000_000 }),
      id: `r${i}`,
    }));
    const input = { measurements: records, speakers, settings: {}, xoPlan: { transitionGuidance: {} } };
    const r = runPhaseSolve(input, createBlockContext({ mode: 'workspace', speakers }));
    expect(r.ok, JSON.stringify(r).slice(0, 300)).toBe(true);
    expect((r.channels as Obj[]).map((c) => c.channelIndex)).toEqual([0, 1, 2, 3, 4, 5]);
    // With the sub the solve gets past de-embedding the sub to 48 kHz and re-evaluating its chosen filters.
    const withSub = [...car, 'SubMono'];
    const r2 = runPhaseSolve(
      {
        ...input,
        measurements: withSub.map((speakerType, i) => ({
          ...simulatedSweep({ outputIndex: i, label: `OUT ${i + 1}`, speakerType }, { now: 1_700_000_000_000 }),
          id: `r${i}`,
        })),
        speakers: withSub.map((speakerType, i) => ({ channelIndex: i, speakerType, label: `OUT ${i + 1}` })),
      },
      createBlockContext({ mode: 'workspace', speakers }),
    );
    // The mono sub under left and right woofers of different levels is placed between them and the car solves.
    expect(r2.ok, JSON.stringify(r2).slice(0, 300)).toBe(true);
    expect((r2.channels as Obj[]).map((c) => c.channelIndex)).toEqual([0, 1, 2, 3, 4, 5, 6]);
  });

  it('a result that is not an object is "invalid-result"', () => {
    setPhaseSolvers({ group: () => 'nonsense' });
    expect(runPhaseSolve({ measurements: [withPhase, withPhase] })).toEqual({ ok: false, reason: 'invalid-result' });
  });
});

describe('write blocks on the simulated amplifier', () => {
  const drivers: SyntheticDriver[] = [
    { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 3.2, lpf: LR24(2000) },
    { channelIndex: 1, speakerType: 'TweeterFL', arrivalMs: 2.0, hpf: LR24(2000), inverted: true },
  ];
  const context = (port: FakeWritePort) => ({
    ...createBlockContext({ mode: 'auto', runId: 'run-1', dspApi: port, speakers: speakersOf(drivers) }),
    applyRegistry: createApplyRegistry(),
  });

  it('writes the solved delay, polarity and crossover and reads them back', async () => {
    const port = new FakeWritePort();
    const solution: TimingSolution = solveImpulseTiming({
      records: drivers.map(syntheticRecord),
      speakers: speakersOf(drivers),
      transitions: [{ lowChannelIndex: 0, highChannelIndex: 1, fc: 2000 }],
    });
    const r = await writeTiming({ timing: solution }, context(port));
    expect(r).toMatchObject({ skipped: 0, readbackMatches: true });
    expect(port.groups).toContain('Write measured delay, polarity and level');
    expect(Math.abs(port.channels[1].delay - 115.2)).toBeLessThanOrEqual(1);
    expect(port.channels[1].phase).toBe(180);
    expect(port.channels[1].hpf).toMatchObject({ freq: 2000, slope: 24, bypass: false });
  });

  it('refuses a timing whose delay the line cannot hold before writing anything', async () => {
    const port = new FakeWritePort();
    const solution = {
      channels: [
        { channelIndex: 0, delayMs: 0 },
        { channelIndex: 1, delayMs: 14 },
      ],
    };
    await expect(writeTiming({ timing: solution }, context(port))).rejects.toMatchObject({
      code: 'RTA_APPLY_DELAY_OUT_OF_RANGE',
    });
    expect(port.applied).toEqual([]);
  });

  it('writes an EQ proposal with its absolute level on the grid and returns the rollback set with the cuts', async () => {
    const port = new FakeWritePort();
    port.channels[0].eqBands[0] = { freq: 40, gain: -6, q: 3, mode: 'Parametric' };
    port.channels[0].outputLevel = -4;
    const proposal = {
      channels: {
        'out-1': {
          channelIndex: 0,
          label: 'Woofer L',
          outputLevelTargetDb: 13.2,
          filterSet: { filters: [{ freq: 250, gain: -3, q: 2, mode: 'Parametric' }] },
        },
      },
    };
    const r = await writeEq({ eqProposal: proposal }, context(port));
    expect(r).toMatchObject({ readbackMatches: true });
    expect(port.channels[0].outputLevel).toBe(12);
    expect(port.channels[0].eqBands.some((b) => b.freq === 250 && b.gain === -3)).toBe(true);
    expect(r.rollback[0]).toMatchObject({ label: 'Woofer L rollback', outputLevelTargetDb: -4 });
    expect(r.rollback[0].bands.map((b) => b.gain)).toEqual([-6]);
  });

  it('a level change without a target stops the EQ write before anything is written', async () => {
    const port = new FakeWritePort();
    const proposal = { channels: [{ channelIndex: 0, levelAdjustmentDb: 0.3, bands: [] }] };
    await expect(writeEq({ eqProposal: proposal }, context(port))).rejects.toMatchObject({
      code: 'RTA_EQ_LEVEL_TARGET_MISSING',
    });
    expect(port.applied).toEqual([]);
  });
});

describe('acoustic polarity check', () => {
  const speakers = [
    { channelIndex: 0, speakerType: 'WooferFL', label: 'Woofer L' },
    { channelIndex: 1, speakerType: 'TweeterFL', label: 'Tweeter L' },
    { channelIndex: 2, speakerType: 'WooferFR', label: 'Woofer R' },
    { channelIndex: 3, speakerType: 'TweeterFR', label: 'Tweeter R' },
    { channelIndex: 4, speakerType: 'Sub', label: 'Sub' },
  ];
  const written = {
    channels: [
      { channelIndex: 0, lpf: LR24(2500), hpf: LR24(80), polarityInverted: false },
      { channelIndex: 1, hpf: LR24(2500), polarityInverted: false },
      { channelIndex: 2, lpf: LR24(2500), hpf: LR24(80), polarityInverted: false },
      { channelIndex: 3, hpf: LR24(2500), polarityInverted: false },
      { channelIndex: 4, lpf: LR24(80), polarityInverted: false },
    ],
    diagnostics: { pipelineStages: ['impulse'] },
  };
  const transitions = [
    { transitionId: 'L', lowChannelIndex: 0, highChannelIndex: 1 },
    { transitionId: 'R', lowChannelIndex: 2, highChannelIndex: 3 },
    { transitionId: 'S0', lowChannelIndex: 4, highChannelIndex: 0 },
    { transitionId: 'S2', lowChannelIndex: 4, highChannelIndex: 2 },
  ];

  it('plans the front handoffs, the anchor pair and the sub, highest corner first, two takes each', () => {
    const plan = planPolarityCheck(written, transitions, speakers);
    expect(plan.handoffs.map((h) => [h.handoffId, h.side, Math.round(h.cornerHz)])).toEqual([
      ['L', 'left', 2500],
      ['R', 'right', 2500],
      ['pair:0:2', 'pair', Math.round(Math.sqrt(80 * 2500))],
      ['sub:4', 'shared', 80],
    ]);
    expect(plan.handoffs[0].bandHz[0]).toBeCloseTo(2500 / Math.SQRT2, 9);
    expect(plan.handoffs[3].label).toBe('Sub / Woofer L + Woofer R');
    expect(plan.takes.map((t) => t.id).slice(0, 2)).toEqual(['L:normal', 'L:inverted']);
    expect(plan.takes[1]).toMatchObject({ label: 'Woofer L / Tweeter L ⇅', flipChannelIndex: 1 });
    expect(plan.handoffs[0].pairKey).toBe(plan.handoffs[1].pairKey);
  });

  it('flips the tweeters when the inverted takes are louder and writes it into the timing', () => {
    const plan = planPolarityCheck(written, transitions, speakers);
    const level = (db: number) => ({ freq: [1500, 2000, 2500, 3000, 3500], magnitude: [db, db, db, db, db] });
    const measurements = plan.takes.map((t) => ({
      takeId: t.id,
      ...level(t.handoffId === 'L' || t.handoffId === 'R' ? (t.variant === 'inverted' ? 3 : 0) : 0),
    }));
    const out = block('polarity-check').solve!({
      timing: written,
      speakers,
      settings: { transitions },
      measurements,
    }) as {
      timing: { channels: Obj[]; diagnostics: Obj };
    };
    // The right tweeter hangs off the left side only through the (unmeasured) anchor pair: its own
    // measured flip still holds, and nothing is reported as a conflict.
    expect(out.timing.channels.map((c) => c.polarityInverted)).toEqual([false, true, false, true, false]);
    const check = out.timing.diagnostics.polarityCheck as { warnings: string[]; conflicts: unknown[] };
    expect(check.conflicts).toEqual([]);
    expect(check.warnings).toEqual(['missing-take:pair:0:2', 'missing-take:sub:4']);
    expect(out.timing.diagnostics.pipelineStages).toEqual(['impulse', 'polarity-check']);
  });
});
