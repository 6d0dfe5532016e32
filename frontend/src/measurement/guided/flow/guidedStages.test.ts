import { describe, expect, it } from 'vitest';
import {
  runToPlanReady,
  runToPostEqCapture,
  runToPostEqReady,
  runToTimingReady,
  runToVerifying,
  timingSolution,
} from '@/measurement/spine/runFixtures';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import { createReviewGate, type GuidedWrites, type TimingSolve } from '@/measurement/guided/steps';
import type { GuidedFlowController } from './guidedFlow';
import { createGuidedStages, eqWriteTargets } from './guidedStages';

type Obj = Record<string, unknown>;

function stagesFor(run: () => MeasurementRun, options: { fallback?: boolean; timingError?: boolean } = {}) {
  const calls: string[] = [];
  let automatic = true;
  const reviews = createReviewGate({ isAutomatic: () => automatic, setAutomatic: (on) => void (automatic = on) });
  const writes = {
    applyEqualization: async (targets: unknown[]) => void calls.push(`eq ${targets.length}`),
    freezeAndStartTiming: async (targets: unknown[], acceptance: Obj) =>
      void calls.push(`freeze ${targets.length} ${String(acceptance.allowed)}`),
    applyTiming: async () => void calls.push('timing'),
  } as unknown as GuidedWrites;
  const timing = {
    solveTiming: async () => void calls.push('solve'),
    state: () => ({
      fallback: options.fallback ? {} : null,
      error: options.timingError ? { key: 'rtaSuite.guided.error.timingIncomplete', text: 'x' } : null,
    }),
  } as unknown as TimingSolve;
  const flow = {
    get run() {
      return run();
    },
    send: () => run(),
  } as unknown as GuidedFlowController;
  const stages = createGuidedStages({
    flow,
    writes,
    timing,
    reviews,
    solveEq: () => ({ channels: {} }),
    workspace: () => ({ records: [] }),
    currentLevelDb: () => null,
  });
  return { stages, calls, reviews };
}

describe('the guided stages after the captures', () => {
  it.each([
    ['crossover-plan-ready', () => runToPlanReady().run, 'solveEqualization'],
    ['post-eq-spatial-capture', () => runToPostEqCapture().run, null],
    ['post-eq-spatial-ready', () => runToPostEqReady().run, 'freezeAndStartTiming'],
    ['timing-ready', () => runToTimingReady().run, 'solveTiming'],
    ['verifying', () => runToVerifying().run, null],
  ])('in %s the next action is the one its phase asks for', (_phase, make, key) => {
    const run = make();
    const { stages } = stagesFor(() => run);
    expect(stages.nextAction(run)?.key ?? null).toBe(key);
  });

  it('writes the previewed EQ, then the timing preview, and waits while a review is open or a fallback is offered', async () => {
    const d = runToPlanReady();
    d.send('eq-solution-previewed', {
      solution: {
        solutionId: 'eq-1',
        scope: 'eq-only',
        protectionRevision: 'prot-1',
        channels: {
          'out-1': {
            channelIndex: 0,
            filters: [{ mode: 'Parametric', freq: 150, gain: -4, q: 2 }],
            outputLevelTargetDb: -6.5,
            levelCompensationDeltaDb: -0.5,
          },
          'out-2': { channelIndex: 1, filters: [{ mode: 'Parametric', freq: 160, gain: -3, q: 2 }] },
          'out-3': { channelIndex: 2, filters: [] },
        },
      },
    });
    expect(eqWriteTargets(d.run)).toEqual([
      {
        channelIndex: 0,
        label: 'Woofer FL',
        bands: [{ mode: 'Parametric', freq: 150, gain: -4, q: 2 }],
        requestedLevelChangeDb: -0.5,
        levelTargetDb: -6.5,
      },
      {
        channelIndex: 1,
        label: 'Woofer FR',
        bands: [{ mode: 'Parametric', freq: 160, gain: -3, q: 2 }],
        requestedLevelChangeDb: null,
        levelTargetDb: null,
      },
      { channelIndex: 2, label: 'Sub', bands: [], requestedLevelChangeDb: null, levelTargetDb: null },
    ]);
    const { stages, calls, reviews } = stagesFor(() => d.run);
    reviews.beginEqualizationReview();
    expect(stages.nextAction(d.run)).toBeNull();
    reviews.completeEqualizationReview();
    const action = stages.nextAction(d.run)!;
    expect(action.key).toBe('applyEqualization');
    await action.run();
    expect(calls).toEqual(['eq 3']);

    const t = runToTimingReady();
    expect(stagesFor(() => t.run, { fallback: true }).stages.nextAction(t.run)).toBeNull();
    t.send('timing-solution-previewed', { solution: timingSolution(t.run) });
    const timing = stagesFor(() => t.run);
    const apply = timing.stages.nextAction(t.run)!;
    expect(apply.key).toBe('applyTiming');
    await apply.run();
    expect(timing.calls).toEqual(['timing']);
  });

  it('a timing solve that ends with its error fails the action with that text', async () => {
    const t = runToTimingReady();
    const { stages } = stagesFor(() => t.run, { timingError: true });
    await expect(stages.nextAction(t.run)!.run()).rejects.toThrow(
      'Every selected speaker needs a timing measurement first',
    );
  });
});
