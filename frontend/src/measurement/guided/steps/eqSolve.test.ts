import { describe, expect, it } from 'vitest';
import { runToPlanReady, runToPostEqReady } from '@/measurement/spine/runFixtures';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import { createReviewGate } from './eqReview';
import { type EqStageSolver, refineFromPostEq, solveEqualization } from './eqSolve';

type Obj = Record<string, unknown>;

type Driver = ReturnType<typeof runToPostEqReady>;
/** The run as the steps see it, with an optional overlay of fields the events do not reach. */
const withRound = (run: MeasurementRun, round: number): MeasurementRun => ({
  ...run,
  eq: {
    ...run.eq,
    preview: { ...run.eq.preview!, diagnostics: { ...(run.eq.preview!.diagnostics as Obj), refinementRound: round } },
  },
});

describe('guided EQ solve', () => {
  const harness = (
    d: Driver,
    levels: Record<string, number | null> = {},
    view: (run: MeasurementRun) => MeasurementRun = (run) => run,
  ) => {
    const inputs: Parameters<EqStageSolver>[0][] = [];
    const stored: string[] = [];
    let automatic = true;
    const reviews = createReviewGate({ isAutomatic: () => automatic, setAutomatic: (on) => void (automatic = on) });
    let n = 0;
    const ctx = {
      run: () => view(d.run),
      send: (type: string, payload: Obj) => d.send(type, payload),
      workspace: () => ({
        records: d.run.requiredChannels.flatMap((c) => [
          { id: `pre-${c.id}`, kind: 'wedeln', channelIndex: 0 },
          { id: `post-${c.id}`, kind: 'wedeln', channelIndex: 0 },
        ]),
      }),
      currentLevelDb: (c: { id: string }) => (c.id in levels ? levels[c.id] : -6),
      storeProposal: (recordId: string) => void stored.push(recordId),
      sequence: () => ++n,
      reviews,
      solve: ((input) => {
        inputs.push(input);
        return {
          boostStrategy: 'cut-priority',
          targetAnchor: input.targetAnchor ?? { mode: 'system', anchorAbsoluteDb: 82 },
          channels: Object.fromEntries(
            input.channels.map((c) => [
              c.channel.id,
              { channelIndex: 0, eqBands: [{ freq: 100, gain: -2, q: 1 }], levelCompensationDeltaDb: -1 },
            ]),
          ),
        };
      }) as EqStageSolver,
    };
    return { ctx, inputs, stored, reviews, isAutomatic: () => automatic };
  };

  it('solves on the post-EQ captures, refines at most three rounds and keeps the system anchor', () => {
    const d = runToPostEqReady();
    const h = harness(d);
    const first = refineFromPostEq(h.ctx, { targetToleranceDb: 1.5 });
    expect(first.solutionId).toBe(`${d.run.runId}-eq-${d.run.generation}-refinement-1-t1.5-1`);
    expect(h.inputs[0].channels.map((c) => c.record.id)).toEqual(['post-out-1', 'post-out-2', 'post-out-3']);
    expect(first.diagnostics).toMatchObject({
      basis: 'postEq',
      refinementRound: 1,
      targetToleranceDb: 1.5,
      boostStrategy: 'cut-priority',
      baselineRecordIds: { 'out-1': 'post-out-1' },
      targetAnchor: { anchorAbsoluteDb: 82 },
    });
    expect((first.channels as Obj)['out-1']).toMatchObject({
      levelCompensationDb: -1,
      levelCompensationDeltaDb: -1,
      outputLevelTargetDb: -7,
      outputLevelBaselineDb: -6,
    });
    expect(d.run.phase).toBe('eq-preview');
    expect(d.run.eq.preview?.solutionId).toBe(first.solutionId);
    expect(h.stored).toEqual(['post-out-1', 'post-out-2', 'post-out-3']);
    expect([h.reviews.isOpen('eq'), h.isAutomatic()]).toEqual([true, false]);

    // Rounds two and three: the written level moved by the first proposal, the compensation accumulates; a fourth is refused.
    for (const round of [2, 3, 4]) {
      const ids = d.start('eq-apply-started', { transactionId: `tx-${round}`, beforeSnapshotId: 'b' });
      d.send(
        'eq-apply-succeeded',
        { transactionId: `tx-${round}`, appliedSnapshotId: 'a', readbackSnapshotId: 'r', readbackMatches: true },
        ids,
      );
      for (const c of d.run.requiredChannels) {
        const s = d.start('spatial-capture-started', { stage: 'post-eq', channelId: c.id });
        d.send(
          'spatial-capture-accepted',
          { result: { measurementId: `post-${c.id}`, protectionRevision: 'prot-1' } },
          s,
        );
      }
      const view = (run: MeasurementRun) => withRound(run, round - 1);
      if (round === 4) {
        expect(() => refineFromPostEq(harness(d, {}, view).ctx)).toThrow(
          expect.objectContaining({ i18nKey: 'rtaSuite.guided.error.maxEqRefine', i18nParams: { max: 3 } }),
        );
        break;
      }
      const next = refineFromPostEq(harness(d, { 'out-1': -7 }, view).ctx);
      expect(next.diagnostics).toMatchObject({ refinementRound: round, targetAnchor: { anchorAbsoluteDb: 82 } });
      expect((next.channels as Obj)['out-1']).toMatchObject({ levelCompensationDb: -round, outputLevelBaselineDb: -6 });
    }
    expect(d.run.phase).toBe('post-eq-spatial-ready');
  });

  it('solves the initial EQ from the pre-EQ captures and names a channel whose capture is missing', () => {
    const d = runToPlanReady();
    expect(d.run.phase).toBe('crossover-plan-ready');
    const h = harness(d as Driver);
    const solution = solveEqualization(h.ctx);
    expect(solution.solutionId).toBe(`${d.run.runId}-eq-${d.run.generation}-initial-t1-1`);
    expect(solution.diagnostics).toMatchObject({ basis: 'preEq', refinementRound: 0, baselineRecordIds: null });
    expect(h.inputs[0].channels.map((c) => [c.record.id, c.levelChangeBeforeDb])).toEqual([
      ['pre-out-1', 0],
      ['pre-out-2', 0],
      ['pre-out-3', 0],
    ]);
    const gap = runToPlanReady();
    const missing = (run: MeasurementRun) => ({
      ...run,
      captures: { ...run.captures, preEq: { ...run.captures.preEq, 'out-2': {} } },
    });
    expect(() => solveEqualization(harness(gap as Driver, {}, missing).ctx)).toThrow(
      expect.objectContaining({
        i18nKey: 'rtaSuite.guided.error.preEqMeasurementMissing',
        i18nParams: { label: 'Woofer FR' },
      }),
    );
  });
});
