import { describe, expect, it } from 'vitest';
import { runToVerifying, timingSolution } from '@/measurement/spine/runFixtures';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import { reduceMeasurementRun } from '@/measurement/spine/reducer';
import {
  polarityHandoffs,
  recordLrSolve,
  resolvePolarity,
  revertRefinements,
  skipFinalVerification,
  verificationRejection,
} from './verificationSteps';

describe('closing step decisions', () => {
  it('aborts a polarity revert that would push a delay past 1300 samples', () => {
    const channels = [
      { channelIndex: 0, delaySamples: 1290 },
      { channelIndex: 1, delaySamples: 40 },
      { channelIndex: 2, delaySamples: 0, isSubwoofer: true },
    ];
    expect(revertRefinements(channels, [{ channelIndex: 1, fromSamples: -20 }])).toEqual({
      ok: false,
      reason: 'revert-out-of-range',
      channelIndex: 0,
    });
    const fine = revertRefinements(channels, [{ channelIndex: 1, fromSamples: -5 }]);
    expect(fine).toEqual({
      ok: true,
      channels: [
        { channelIndex: 0, delaySamples: 1295 },
        { channelIndex: 1, delaySamples: 0 },
        { channelIndex: 2, delaySamples: 0, isSubwoofer: true },
      ],
    });
  });

  it.each([
    [1, 'repeat-set'],
    [2, 'repeat-set'],
    [3, 'offer-override'],
  ])('strict failure %d of a set leads to %s', (failures, action) => {
    const r = verificationRejection({
      code: 'RTA_VERIFICATION_OUT_OF_TOLERANCE',
      strictFailures: failures,
      retryable: true,
      hasTimingSolution: true,
      evaluated: true,
    });
    expect(r.action).toBe(action);
  });

  it('repeats the set after a transport slip, retries a retryable capture and fails the run otherwise', () => {
    const base = { strictFailures: 1, hasTimingSolution: true, evaluated: true };
    expect(
      verificationRejection({ ...base, code: 'RTA_VERIFICATION_CAPTURE_UNSTABLE', retryable: false, slipFrames: 97 }),
    ).toEqual({
      action: 'repeat-set',
      key: 'rtaSuite.guided.error.virtualTransportSlip',
      values: { frames: 97 },
    });
    expect(verificationRejection({ ...base, code: 'RTA_SWEEP_LOW_SNR', retryable: true }).action).toBe('retry-capture');
    expect(verificationRejection({ ...base, code: 'RTA_SWEEP_INVALID', retryable: false, evaluated: false })).toEqual({
      action: 'fail-run',
      overrideRestored: false,
      key: 'rtaSuite.guided.verify.unevaluated',
    });
  });

  it('refuses to skip the final check after a kept low-quality solution', () => {
    const run = runToVerifying().run;
    expect(skipFinalVerification(run).action).toBe('accept');
    expect(skipFinalVerification(run, { sequenceRunning: true }).action).toBe('queue-pause');
    const kept = {
      ...run,
      timing: {
        ...run.timing,
        solution: { ...run.timing.solution, diagnostics: { timingQualityOverride: { verificationRequired: true } } },
      },
    } as MeasurementRun;
    expect(skipFinalVerification(kept)).toEqual({
      action: 'refuse',
      key: 'rtaSuite.guided.error.verifyRequiredAfterKeep',
    });
  });

  it('tests each transition at the geometric mean of its filters, once per pair', () => {
    const run = runToVerifying().run;
    const solution = {
      ...timingSolution(run),
      transitions: [
        { transitionId: 'a', lowChannelIndex: 2, highChannelIndex: 0 },
        { transitionId: 'b', lowChannelIndex: 0, highChannelIndex: 2 },
      ],
    };
    const speakers = [
      { channelIndex: 0, speakerType: 'WooferFL', label: 'Woofer FL' },
      { channelIndex: 2, speakerType: 'Sub', label: 'Sub' },
    ];
    const handoffs = polarityHandoffs(solution, speakers);
    expect(handoffs).toHaveLength(1);
    expect(handoffs[0]).toMatchObject({
      lowChannelIndex: 2,
      highChannelIndex: 0,
      cornerHz: 80,
      label: 'Sub → Woofer FL',
    });
  });

  it('completes match-lr and write-eq as skipped when there is no band to correct, without a write', () => {
    const start = runToVerifying().run;
    let run: MeasurementRun = {
      ...start,
      pipeline: {
        recipeId: 'r',
        label: 'r',
        stages: [{ id: 'match-lr' }, { id: 'write-eq' }],
        cursor: 0,
        history: [],
        graph: null,
        choices: {},
        pendingChoice: null,
      },
    };
    const sent: string[] = [];
    const ctx = {
      run: () => run,
      send: (type: string, payload: Record<string, unknown>) => {
        sent.push(type);
        run = reduceMeasurementRun(run, { type, runId: run.runId, generation: run.generation, payload });
        return run;
      },
    };
    expect(recordLrSolve(ctx, { error: { code: 'LR_MATCH_NO_BAND' } })).toBe('skipped');
    expect(run.pipeline!.history.map((h) => [h.id, h.summary])).toEqual([
      ['match-lr', 'skipped: no correctable L/R band'],
      ['write-eq', 'skipped: no L/R match corrections'],
    ]);
    expect(sent).toEqual(['pipeline-stage-completed', 'pipeline-stage-completed', 'operator-result-accepted']);
    expect(run.phase).toBe('complete');
    expect(recordLrSolve(ctx, { error: { code: 'OTHER' } })).toBe('failed');
  });

  describe('polarity resolution', () => {
    const speakers = [
      { channelIndex: 0, speakerType: 'WooferFL' },
      { channelIndex: 1, speakerType: 'TweeterFL' },
      { channelIndex: 2, speakerType: 'Sub' },
    ];
    const solution = {
      solutionId: 's',
      channels: [
        { channelIndex: 0, delaySamples: 1290, polarityInverted: false },
        { channelIndex: 1, delaySamples: 40, polarityInverted: false },
        { channelIndex: 2, delaySamples: 0, polarityInverted: false },
      ],
      transitions: [{ transitionId: 'wt', lowChannelIndex: 0, highChannelIndex: 1 }],
    };
    const ports = (changed: number[]) => ({
      decide: () => ({ changedChannelIndexes: changed, handoffs: [{ handoffId: 'wt' }], warnings: [] }),
      refine: (s: Record<string, unknown>) => s,
      reattachSubwoofers: (s: Record<string, unknown>) => ({ ...s, ok: true }),
    });

    it('leaves the flipped solution unrefined when a revert would pass 1300 samples', () => {
      const r = resolvePolarity(
        solution,
        speakers,
        [{ channelIndex: 1, fromSamples: -20, transitionId: 'wt' }],
        ports([1]),
      );
      expect(r.refinement).toMatchObject({ applied: false, reason: 'revert-out-of-range' });
      expect(
        (r.solution.channels as { delaySamples: number; polarityInverted: boolean }[]).map((c) => [
          c.delaySamples,
          c.polarityInverted,
        ]),
      ).toEqual([
        [1290, false],
        [40, true],
        [0, false],
      ]);
      expect(r.summary).toEqual({ key: 'rtaSuite.guided.polarityCheck.summaryChanged', values: { count: 1 } });
    });

    it('reports no flip, and attaches the subwoofer again when it flipped', () => {
      expect(resolvePolarity(solution, speakers, [], ports([])).refinement).toEqual({
        applied: false,
        reason: 'no-flip',
      });
      const r = resolvePolarity(solution, speakers, [], ports([2]));
      expect(r.refinement).toMatchObject({
        applied: true,
        reason: 'sub-flipped',
        subReattachment: { reason: 'sub-flipped' },
      });
    });
  });
});
