/**
 * The timing after the polarity check flipped channels, on a known car:
 * every driver is a pure delay with a known wiring polarity, heard through
 * Linkwitz-Riley or Butterworth transitions; the arrivals lie on the
 * amplifier's 96 kHz grid, so each right delay is a whole number of samples
 * and any error is at least one.
 */
import { describe, expect, it } from 'vitest';
import type { CrossoverFilter } from '@/dsp';
import { newRun } from '@/measurement/spine/runFixtures';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import { guidedPolarityCheck } from './guidedPolarity';
import { solveSubPhase, type TimingChannel, type TimingSolution } from './impulseTiming';
import { refineAfterPolarityFlip } from './polarityRefinement';
import { BW24, LR24, type SyntheticDriver, speakersOf, timingRecord } from './testing/syntheticCar';

type Obj = Record<string, unknown>;
/** Half a sample of the amplifier's grid: a whole-sample error fails. */
const TOLERANCE_SAMPLES = 0.5;

/** Two-way front on both sides and a trunk subwoofer; the left tweeter and the sub are wired inverted. */
function car(xo: (f: number) => CrossoverFilter): SyntheticDriver[] {
  return [
    { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 327 / 96, hpf: xo(80), lpf: xo(2500) },
    { channelIndex: 1, speakerType: 'TweeterFL', arrivalMs: 209 / 96, hpf: xo(2500), inverted: true },
    { channelIndex: 2, speakerType: 'WooferFR', arrivalMs: 388 / 96, hpf: xo(80), lpf: xo(2500) },
    { channelIndex: 3, speakerType: 'TweeterFR', arrivalMs: 279 / 96, hpf: xo(2500) },
    { channelIndex: 4, speakerType: 'Sub', arrivalMs: 590 / 96, lpf: xo(80), inverted: true },
  ];
}
/** A timing capture of a guided run (one run, one EQ generation, one verified loopback). */
const guidedRecord = (d: SyntheticDriver) => ({
  ...timingRecord(d),
  capture: { measurementRun: { runId: 'run-1', eqGeneration: 1 }, loopbackChannel: 1 },
});
const TRANSITIONS = [
  { transitionId: 'L', lowChannelIndex: 0, highChannelIndex: 1 },
  { transitionId: 'R', lowChannelIndex: 2, highChannelIndex: 3 },
  { transitionId: 'S-L', lowChannelIndex: 4, highChannelIndex: 0 },
  { transitionId: 'S-R', lowChannelIndex: 4, highChannelIndex: 2 },
];

/** The right delays: every driver arrives with the latest one (the sub with them). */
function truth(drivers: SyntheticDriver[]): Map<number, number> {
  const latest = Math.max(...drivers.map((d) => d.arrivalMs * 96));
  return new Map(drivers.map((d) => [d.channelIndex, Math.round(latest - d.arrivalMs * 96)]));
}

/** A written solution: the right delays and polarities, then the given channels changed. */
function written(
  drivers: SyntheticDriver[],
  changes: Record<number, { delta?: number; polarity?: boolean }>,
  diagnostics: Obj = {},
): Obj {
  const right = truth(drivers);
  return {
    solutionId: 'timing-1',
    channels: drivers.map((d) => {
      const samples = right.get(d.channelIndex)! + (changes[d.channelIndex]?.delta ?? 0);
      const inverted = changes[d.channelIndex]?.polarity ?? Boolean(d.inverted);
      return {
        channelIndex: d.channelIndex,
        delaySamples: samples,
        delayMs: (samples * 1000) / 96000,
        polarityInverted: inverted,
        hpf: d.hpf ?? { freq: 20, slope: 0, filterType: 'Butterworth', q: 0.707, bypass: true },
        lpf: d.lpf ?? { freq: 20000, slope: 0, filterType: 'Butterworth', q: 0.707, bypass: true },
        eqBands: [],
      };
    }),
    diagnostics,
  };
}

/** How far (samples) each channel's arrival with its delay lies from where the right delays put it. */
function errors(drivers: SyntheticDriver[], solution: Obj): number[] {
  const channels = solution.channels as { channelIndex: number; delaySamples: number }[];
  const landed = drivers.map(
    (d) => channels.find((c) => c.channelIndex === d.channelIndex)!.delaySamples + d.arrivalMs * 96,
  );
  // a common shift of every channel is no error
  const right = drivers.map((d) => truth(drivers).get(d.channelIndex)! + d.arrivalMs * 96);
  const shift = landed[0] - right[0];
  return landed.map((l, i) => Math.abs(l - shift - right[i]));
}
const polarities = (solution: Obj) =>
  (solution.channels as { polarityInverted: boolean }[]).map((c) => c.polarityInverted);

const earlierMove = (channel: number, deltaSamples: number, transitionId: string) => ({
  frontDelayRefinement: {
    refinements: [{ transitionId, movedChannelIndex: channel, deltaMs: (deltaSamples * 1000) / 96000, accepted: true }],
  },
});
const attachment = { subPhaseAttachments: [{ subChannelIndex: 4, wooferChannelIndex: 0 }] };

describe('timing after a polarity flip', () => {
  it.each([
    ['Linkwitz-Riley', LR24],
    ['Butterworth', BW24],
  ])('the check flips the left tweeter; its earlier move is taken back and the handoff refined (%s)', async (_, xo) => {
    const drivers = car(xo);
    const records = drivers.map(guidedRecord);
    // the solve had the tweeter the wrong way round and moved it 12 samples to make up for it
    const run = {
      ...newRun(),
      timing: {
        solution: written(
          drivers,
          { 1: { delta: 12, polarity: false } },
          { ...earlierMove(1, 12, 'L'), ...attachment },
        ),
      },
    } as unknown as MeasurementRun;
    const check = guidedPolarityCheck({
      speakers: () => speakersOf(drivers),
      transitions: () => TRANSITIONS,
      timingRecords: () => records,
    });
    const flat = (db: number) => ({ freq: [1000, 1500, 2000, 2500, 3000, 4000, 6000], magnitude: Array(7).fill(db) });
    const takes: Record<string, Obj> = {};
    for (const take of check.plan(run).takes)
      // the left handoff sums louder inverted, every other one as written
      takes[take.id] = flat((take.handoffId === 'L') === (take.variant === 'inverted') ? 0 : -6);
    const r = await check.resolve(run, takes);
    expect(polarities(r.solution)).toEqual(drivers.map((d) => Boolean(d.inverted)));
    expect(r.refinement).toMatchObject({ applied: true, reason: 'refined', affectedTransitionIds: ['L'] });
    expect(r.refinement.revertedMoves).toEqual([expect.objectContaining({ transitionId: 'L', channelIndex: 1 })]);
    expect(Math.max(...errors(drivers, r.solution))).toBeLessThanOrEqual(TOLERANCE_SAMPLES);
  });

  it('a complete-search solution (no earlier moves, no speaker fields) is pulled back onto the capture', () => {
    const drivers = car(LR24);
    const solution = written(drivers, { 1: { delta: 8 } });
    const r = refineAfterPolarityFlip({
      solution,
      changedChannelIndexes: [1],
      records: drivers.map(guidedRecord),
      speakers: speakersOf(drivers),
      transitions: TRANSITIONS,
    });
    expect(r.refinement).toMatchObject({ applied: true, reason: 'refined', revertedMoves: [] });
    expect(Math.max(...errors(drivers, r.solution))).toBeLessThanOrEqual(TOLERANCE_SAMPLES);
  });

  it('a one-sample error in the tweeter capture does not pass the tolerance', () => {
    const drivers = car(LR24);
    const records = drivers.map((d) =>
      guidedRecord(d.channelIndex === 1 ? { ...d, arrivalMs: d.arrivalMs + 1.2 / 96 } : d),
    );
    const r = refineAfterPolarityFlip({
      solution: written(drivers, { 1: { delta: 8 } }),
      changedChannelIndexes: [1],
      records,
      speakers: speakersOf(drivers),
      transitions: TRANSITIONS,
    });
    expect(Math.max(...errors(drivers, r.solution))).toBeGreaterThan(TOLERANCE_SAMPLES);
  });

  it.each([
    ['Linkwitz-Riley', LR24],
    ['Butterworth', BW24],
  ])('a flipped subwoofer is attached again to its woofer with the new polarity held (%s)', (_, xo) => {
    const drivers = car(xo);
    const records = drivers.map(guidedRecord);
    const speakers = speakersOf(drivers);
    // written with the sub the wrong way round and 40 samples off
    const solution = written(drivers, { 4: { delta: 40, polarity: false } }, attachment);
    const flipped = {
      ...solution,
      channels: (solution.channels as Obj[]).map((c) => (c.channelIndex === 4 ? { ...c, polarityInverted: true } : c)),
    };
    const r = refineAfterPolarityFlip({
      solution: flipped,
      changedChannelIndexes: [4],
      records,
      speakers,
      transitions: TRANSITIONS,
      handoffs: [
        { handoffId: 'sub:5', side: 'shared', channelIndexes: [4, 0, 2] },
        { handoffId: 'L', side: 'left', channelIndexes: [0, 1] },
      ],
    });
    expect(r.refinement).toMatchObject({ applied: true, reason: 'sub-flipped' });
    expect(r.refinement.subReattachment).toMatchObject({
      applied: true,
      reason: 'sub-flipped',
      staleHandoffIds: ['sub:5'],
    });
    expect(polarities(r.solution)).toEqual(drivers.map((d) => Boolean(d.inverted)));
    // the front keeps its alignment to the half sample, only waiting for the sub as a whole
    expect(Math.max(...errors(drivers, r.solution).slice(0, 4))).toBeLessThanOrEqual(TOLERANCE_SAMPLES);
    // the sub lands where the attachment puts it on the right solution: the 40 samples are gone
    const fresh = solveSubPhase({
      baseSolution: {
        ...(written(drivers, {}) as unknown as TimingSolution),
        channels: (written(drivers, {}).channels as Obj[]).map((c) => ({
          ...(c as unknown as TimingChannel),
          speakerType: drivers[c.channelIndex as number].speakerType,
        })),
      },
      records,
      speakers,
    });
    const subOf = (s: Obj) => (s.channels as { channelIndex: number; delaySamples: number }[])[4].delaySamples;
    const woofOf = (s: Obj) => (s.channels as { channelIndex: number; delaySamples: number }[])[0].delaySamples;
    expect(subOf(r.solution) - woofOf(r.solution)).toBe(subOf(fresh) - woofOf(fresh));
    // within a twentieth of a period at the 80 Hz handoff
    expect(errors(drivers, r.solution)[4]).toBeLessThan(96000 / 80 / 20);
  });

  it('a revert that makes the front wait moves the woofer against the sub: the sub follows', () => {
    const drivers = car(LR24);
    const right = truth(drivers);
    // the tweeter was moved 30 samples later than a delay of 0 allows back: everything else waits instead
    const solution = written(drivers, { 1: { delta: -right.get(1)! } }, { ...earlierMove(1, 30, 'L'), ...attachment });
    const r = refineAfterPolarityFlip({
      solution,
      changedChannelIndexes: [1],
      records: drivers.map(guidedRecord),
      speakers: speakersOf(drivers),
      transitions: TRANSITIONS,
    });
    expect(r.refinement.subReattachment).toMatchObject({ applied: true, reason: 'reference-woofer-moved' });
    const sub = (r.refinement.subReattachment as { subs: Obj[] }).subs[0];
    expect(sub.before).not.toEqual(sub.after);
  });

  it.each<[string, Partial<Parameters<typeof refineAfterPolarityFlip>[0]>, string, boolean]>([
    ['nothing flipped', { changedChannelIndexes: [] }, 'no-flip', false],
    ['no timing captures', { records: [] }, 'missing-records', false],
    [
      'taking an earlier move back would push a delay past 1300 samples',
      {
        solution: written(car(LR24), { 1: { delta: -281 }, 2: { delta: 1000 } }, earlierMove(1, 200, 'L')),
      },
      'revert-out-of-range',
      false,
    ],
    ['a flipped output in no front handoff', { transitions: TRANSITIONS.slice(2) }, 'no-affected-handoff', false],
  ])('%s: the delays stay as written (%s)', (_, change, reason, applied) => {
    const drivers = car(LR24);
    const input = {
      solution: written(drivers, {}),
      changedChannelIndexes: [1],
      records: drivers.map(guidedRecord),
      speakers: speakersOf(drivers),
      transitions: TRANSITIONS,
      ...change,
    };
    const r = refineAfterPolarityFlip(input);
    expect(r.refinement).toMatchObject({ reason, applied });
    expect(r.solution).toBe(input.solution);
  });

  it('a sub that cannot be attached again keeps the flipped solution unrefined and says why', () => {
    const drivers = car(LR24);
    const solution = written(drivers, {}, attachment);
    const r = refineAfterPolarityFlip({
      solution,
      changedChannelIndexes: [4],
      records: drivers.filter((d) => d.channelIndex !== 4).map(guidedRecord),
      speakers: speakersOf(drivers),
      transitions: TRANSITIONS,
    });
    expect(r.refinement).toMatchObject({ applied: false, reason: 'sub-reattach-failed' });
    expect(r.message).toEqual({
      key: 'rtaSuite.guided.polarityCheck.subReattachFailed',
      values: { reason: 'missing-sub-capture' },
    });
    expect(r.solution).toBe(solution);
  });
});
