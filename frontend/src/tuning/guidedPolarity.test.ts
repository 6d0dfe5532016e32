import { describe, expect, it } from 'vitest';
import { newRun } from '@/measurement/spine/runFixtures';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import { guidedPolarityCheck } from './guidedPolarity';

const SPEAKERS = [
  { channelIndex: 0, label: 'Woofer left', speakerType: 'WooferFL' },
  { channelIndex: 1, label: 'Tweeter left', speakerType: 'TweeterFL' },
];

/** A woofer handing over to a tweeter at 2.5 kHz, as written by the timing solution. */
function runWith(inverted = false): MeasurementRun {
  const run = newRun();
  return {
    ...run,
    timing: {
      ...run.timing,
      solution: {
        solutionId: 't-1',
        channels: [
          { channelIndex: 0, delayMs: 0.2, polarityInverted: false, lpf: { freq: 2500 } },
          { channelIndex: 1, delayMs: 0, polarityInverted: inverted, hpf: { freq: 2500 } },
        ],
      },
    },
  } as MeasurementRun;
}

/** A take flat at `db` around the handoff. */
const take = (db: number) => ({
  freq: [500, 1000, 2000, 2500, 3000, 5000, 10000],
  magnitude: [db, db, db, db, db, db, db],
});

const check = guidedPolarityCheck({
  speakers: () => SPEAKERS,
  transitions: () => [{ lowChannelIndex: 0, highChannelIndex: 1 }],
});

describe('guided polarity check', () => {
  it('plans a normal and an inverted take of the handoff, the inverted one flipping the tweeter', () => {
    const plan = check.plan(runWith());
    expect(plan.takes.map((t) => [t.id, t.flipChannelIndex])).toEqual([
      ['0:1:normal', null],
      ['0:1:inverted', 1],
    ]);
  });

  it.each([
    ['the inverted take sums louder: the tweeter flips', -6, 0, true, 'rtaSuite.guided.polarityCheck.summaryChanged'],
    ['the normal take sums louder: nothing changes', 0, -6, false, 'rtaSuite.guided.polarityCheck.summaryUnchanged'],
    ['too close to call: kept', 0, -0.2, false, 'rtaSuite.guided.polarityCheck.summaryUnchanged'],
  ])('%s', async (_, normal, inverted, flipped, summary) => {
    const run = runWith();
    const r = await check.resolve(run, { '0:1:normal': take(normal), '0:1:inverted': take(inverted) });
    const channels = r.solution.channels as { channelIndex: number; polarityInverted: boolean; delayMs: number }[];
    expect(channels.map((c) => c.polarityInverted)).toEqual([false, flipped]);
    // without the run's timing captures the delays cannot be refined: they stay as written
    expect(channels.map((c) => c.delayMs)).toEqual([0.2, 0]);
    expect(r.summary.key).toBe(summary);
    expect(r.refinement).toMatchObject({ applied: false, reason: flipped ? 'missing-records' : 'no-flip' });
  });

  it('a run with no handoff says so, and a missing take keeps the polarity', async () => {
    const none = guidedPolarityCheck({ speakers: () => SPEAKERS, transitions: () => [] });
    expect((await none.resolve(runWith(), {})).summary.key).toBe('rtaSuite.guided.polarityCheck.summaryNoHandoffs');
    const r = await check.resolve(runWith(true), { '0:1:normal': take(-6) });
    expect((r.solution.channels as { polarityInverted: boolean }[]).map((c) => c.polarityInverted)).toEqual([
      false,
      true,
    ]);
    expect((r.result.warnings as string[]).some((w) => w.startsWith('missing-take'))).toBe(true);
  });
});
