import { describe, expect, it } from 'vitest';
import { runToVerifying, timingSolution } from '@/measurement/spine/runFixtures';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import { polarityHandoffs, revertRefinements, skipFinalVerification, verificationRejection } from './verificationSteps';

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
});
