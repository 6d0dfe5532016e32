/**
 * The guided timing solve on known systems: every speaker is a pure delay
 * with a known polarity, heard through Butterworth or Linkwitz-Riley
 * transitions; the solve run by the guided flow must find each delay within
 * half a sample of the amplifier's 96 kHz grid and every polarity.
 */
import { describe, expect, it } from 'vitest';
import { combineWithFrozenEq, createTimingSolve, createMeasurementRun } from '@/measurement';
import type { Obj } from '@/measurement/spine/runTypes';
import type { CrossoverFilter } from '@/dsp';
import { guidedTimingSolvers } from './guidedPorts';
import { runTask } from './solverProtocol';
import { BW24, LR24, speakersOf, type SyntheticDriver, timingRecord } from './testing/syntheticCar';

/** Half a sample of the amplifier's grid: a whole-sample error fails. */
const TOLERANCE_SAMPLES = 0.5;

/**
 * A two-way front on both sides with arrivals off the sample grid and the
 * given drivers wired inverted (mirrored woofers alike: the solver resets a
 * woofer pair that disagrees, as it cannot tell which side is wrong).
 */
function car(xo: (f: number) => CrossoverFilter, inverted: readonly number[] = [1]): SyntheticDriver[] {
  const drivers: SyntheticDriver[] = [
    { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 3.4127, lpf: xo(2500) },
    { channelIndex: 1, speakerType: 'TweeterFL', arrivalMs: 2.1733, hpf: xo(2500) },
    { channelIndex: 2, speakerType: 'WooferFR', arrivalMs: 4.0391, lpf: xo(2500) },
    { channelIndex: 3, speakerType: 'TweeterFR', arrivalMs: 2.9052, hpf: xo(2500) },
  ];
  return drivers.map((d) => ({ ...d, inverted: inverted.includes(d.channelIndex) }));
}

/** The delay (96 kHz samples) that brings each driver in with the latest one. */
const truthSamples = (drivers: SyntheticDriver[], d: SyntheticDriver) =>
  ((Math.max(...drivers.map((x) => x.arrivalMs)) - d.arrivalMs) * 96000) / 1000;

async function guidedSolve(drivers: SyntheticDriver[], biasSamples = 0) {
  const channels = drivers.map((d) => ({ id: `out-${d.channelIndex + 1}`, label: d.speakerType }));
  const run = createMeasurementRun('run-accuracy', channels, {}, '2026-01-01T00:00:00Z');
  const records = drivers.map((d) =>
    timingRecord({ ...d, arrivalMs: d.arrivalMs + (d.channelIndex === 1 ? (biasSamples * 1000) / 96000 : 0) }),
  );
  const previews: Obj[] = [];
  const solve = createTimingSolve({
    run: () => run,
    stage: () => 'impulse',
    send: (type, payload) => {
      if (type === 'timing-solution-previewed') previews.push(payload.solution as Obj);
    },
    timingRecord: (c) => records.find((r) => r.channelIndex === Number(c.id.slice(4)) - 1) ?? null,
    speakers: () => speakersOf(drivers),
    transitions: () => [
      { transitionId: 'L', lowChannelIndex: 0, highChannelIndex: 1, fc: 2500, lpFreq: 2500, hpFreq: 2500 },
      { transitionId: 'R', lowChannelIndex: 2, highChannelIndex: 3, fc: 2500, lpFreq: 2500, hpFreq: 2500 },
    ],
    guidance: () => ({}),
    availablePhaseEqSlots: () => ({}),
    combineWithFrozenEq: (s) =>
      combineWithFrozenEq(s, {
        eqId: 'eq',
        targets: drivers.map((d) => ({ channelIndex: d.channelIndex, bands: [] })),
      }),
    remeasuredChannelIds: () => [],
    solvers: guidedTimingSolvers(),
    now: () => 0,
  });
  await solve.solveTiming();
  expect(solve.state().error).toBeNull();
  expect(previews).toHaveLength(1);
  return previews[0].channels as {
    channelIndex: number;
    delaySamples: number;
    delayMs: number;
    polarityInverted: boolean;
  }[];
}

describe('guided timing solve accuracy', () => {
  it.each([
    ['Linkwitz-Riley 24 dB', LR24, [1]],
    ['Butterworth 24 dB', BW24, [1]],
    ['Linkwitz-Riley 24 dB', LR24, [0, 2, 3]],
    ['Butterworth 24 dB', BW24, [0, 2, 3]],
  ])('finds every delay within half a sample and every polarity (%s, inverted %j)', async (_, xo, inverted) => {
    const drivers = car(xo, inverted);
    const solved = await guidedSolve(drivers);
    const errors = drivers.map((d) => {
      const c = solved.find((x) => x.channelIndex === d.channelIndex)!;
      expect([d.channelIndex, c.polarityInverted]).toEqual([d.channelIndex, Boolean(d.inverted)]);
      expect(c.delayMs).toBeCloseTo((c.delaySamples * 1000) / 96000, 9);
      return Math.abs(c.delaySamples - truthSamples(drivers, d));
    });
    expect(Math.max(...errors)).toBeLessThanOrEqual(TOLERANCE_SAMPLES);
  });

  it('a one-sample error in an arrival does not pass the tolerance', async () => {
    const drivers = car(LR24);
    const solved = await guidedSolve(drivers, 1.2);
    const tweeter = solved.find((c) => c.channelIndex === 1)!;
    expect(Math.abs(tweeter.delaySamples - truthSamples(drivers, drivers[1]))).toBeGreaterThan(TOLERANCE_SAMPLES);
  });
});

describe('guided complete search on a known car', () => {
  const lr = (freq: number): CrossoverFilter => ({
    freq,
    slope: 24,
    filterType: 'LinkwitzRiley',
    q: 0.707,
    bypass: false,
  });
  const drivers: SyntheticDriver[] = [
    // Arrivals on the amplifier's sample grid, so the right delays are whole samples and an error is one or more.
    { channelIndex: 0, speakerType: 'Sub', arrivalMs: 576 / 96, lpf: lr(80) },
    { channelIndex: 1, speakerType: 'WooferFL', arrivalMs: 300 / 96, hpf: lr(80), lpf: lr(2500) },
    { channelIndex: 2, speakerType: 'TweeterFL', arrivalMs: 231 / 96, hpf: lr(2500) },
    { channelIndex: 3, speakerType: 'WooferFR', arrivalMs: 405 / 96, hpf: lr(80), lpf: lr(2500) },
    { channelIndex: 4, speakerType: 'TweeterFR', arrivalMs: 318 / 96, hpf: lr(2500) },
  ];

  it('solves the front first, then the subwoofer with the front locked, and previews delays the amplifier holds', async () => {
    const channels = drivers.map((d) => ({ id: `out-${d.channelIndex + 1}`, label: d.speakerType }));
    const run = createMeasurementRun('simulated', channels, {}, '2026-01-01T00:00:00Z');
    const records = drivers.map(timingRecord);
    const previews: Obj[] = [];
    const labels: string[] = [];
    let clock = 0;
    const solve = createTimingSolve({
      run: () => run,
      stage: () => 'phase',
      send: (type, payload) => void (type === 'timing-solution-previewed' && previews.push(payload.solution as Obj)),
      timingRecord: (c) => records.find((r) => r.channelIndex === Number(c.id.slice(4)) - 1) ?? null,
      speakers: () => speakersOf(drivers),
      transitions: () => [
        { transitionId: '1:2', lowChannelIndex: 1, highChannelIndex: 2 },
        { transitionId: '3:4', lowChannelIndex: 3, highChannelIndex: 4 },
        { transitionId: '0:1', lowChannelIndex: 0, highChannelIndex: 1 },
        { transitionId: '0:3', lowChannelIndex: 0, highChannelIndex: 3 },
      ],
      guidance: () => ({}),
      availablePhaseEqSlots: () => ({}),
      combineWithFrozenEq: (s) =>
        combineWithFrozenEq(s, {
          eqId: 'eq',
          targets: drivers.map((d) => ({ channelIndex: d.channelIndex, bands: [] })),
        }),
      remeasuredChannelIds: () => [],
      solvers: guidedTimingSolvers((name, args, options) =>
        Promise.resolve(runTask(name, args, options?.onProgress ?? (() => undefined))),
      ),
      now: () => (clock += 50),
    });
    solve.subscribe(() => {
      const p = solve.state().progress;
      if (p) labels.push(p.label);
    });
    await solve.solveTiming();
    expect(solve.state().error, JSON.stringify([solve.state().error, solve.state().trace.slice(-4)])).toBeNull();
    expect(labels).toContain('rtaSuite.guided.solve.frontCrossover');
    expect(labels).toContain('rtaSuite.guided.solve.subAttaching');
    expect(previews).toHaveLength(1);
    const solved = previews[0].channels as { channelIndex: number; delaySamples: number }[];
    const d = (ch: number) => solved.find((c) => c.channelIndex === ch)!.delaySamples;
    // Every front driver arrives with the others: delay + arrival is one common time (their median), each
    // channel within half a sample of it.
    const aligned = drivers.slice(1).map((x) => d(x.channelIndex) + (x.arrivalMs * 96000) / 1000);
    const sorted = [...aligned].sort((a, b) => a - b);
    const common = (sorted[1] + sorted[2]) / 2;
    expect(Math.max(...aligned.map((a) => Math.abs(a - common)))).toBeLessThanOrEqual(TOLERANCE_SAMPLES);
    expect(Math.max(...solved.map((c) => c.delaySamples))).toBeLessThanOrEqual(1300);
    expect((previews[0].diagnostics as Obj).pipelineStages).toEqual(['phase']);
  }, 60000);
});
