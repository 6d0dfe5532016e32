/** Rows of the measurement run's event table: the verification captures and the operator's results. */
import { isNonEmptyString, isObject } from '../json';
import { verificationStagesRemaining } from '../pipeline';
import { refuse } from '../run';
import { type Obj } from '../runTypes';
import {
  UNCHANGED,
  matches,
  startOperation,
  errorOr,
  buckets,
  requireKnownChannel,
  requireString,
  checkChannelSnapshot,
  acceptCapture,
  type Row,
  rerun,
  rejectResult,
} from './common';

export const VERIFICATION_ROWS: Record<string, Row> = {
  'verification-channel-started': {
    phases: ['verifying'],
    noOp: true,
    handle: (ctx) => {
      const channelId = requireKnownChannel(ctx.run, ctx.p.channelId);
      const solutionId = ctx.run.timing.solution?.solutionId ?? null;
      return startOperation(ctx, 'verification', { channelId, solutionId });
    },
  },
  'verification-channel-accepted': {
    phases: ['verifying'],
    handle: (ctx) => {
      if (!matches(ctx, 'verification')) return UNCHANGED;
      const { run } = ctx;
      const channelId = run.activeOperation!.channelId as string;
      const result = isObject(ctx.p.result) ? ctx.p.result : {};
      requireString(result.measurementId, 'payload.result.measurementId');
      checkChannelSnapshot(run, channelId, result.eqHardwareSnapshot, 'payload.result.eqHardwareSnapshot');
      const completes = run.requiredChannels.every(
        (c) => c.id === channelId || isObject(run.captures.verification[c.id]),
      );
      if (completes) {
        const v = isObject(result.validation) ? result.validation : {};
        if (v.ok !== true || v.passed !== true || v.solutionId !== run.timing.solution?.solutionId) {
          refuse('FINAL_VERIFICATION_REQUIRED', 'rtaSuite.errors.run.finalVerificationRequired');
        }
      }
      return acceptCapture(ctx, 'verification', 'complete', result);
    },
  },
  'verification-channel-rejected': {
    phases: ['verifying'],
    handle: (ctx) => {
      if (!matches(ctx, 'verification')) return UNCHANGED;
      const error = errorOr(ctx.p, { code: 'verification-rejected', channelId: ctx.run.activeOperation!.channelId });
      const discard =
        error.code === 'RTA_VERIFICATION_OUT_OF_TOLERANCE' || error.code === 'RTA_VERIFICATION_CAPTURE_UNSTABLE';
      return { ...rejectResult(ctx, error), ...(discard ? { captures: buckets(ctx.run, ['verification']) } : {}) };
    },
  },
  'operator-result-accepted': {
    phases: ['verifying'],
    noOp: true,
    handle: ({ run, p, ev }) => {
      const solution = run.timing.solution;
      if (!solution || !isNonEmptyString(solution.solutionId))
        return refuse('MISSING_SOLUTION', 'rtaSuite.errors.run.overrideNeedsTiming');
      const reason = isNonEmptyString(p.reason) ? p.reason : 'operator-override';
      const diag = isObject(solution.diagnostics) ? solution.diagnostics : {};
      const override = isObject(diag.timingQualityOverride) ? diag.timingQualityOverride : {};
      if (override.verificationRequired === true) {
        const measured = run.attempts.some(
          (a) =>
            a.kind === 'verification' &&
            a.status === 'rejected' &&
            a.solutionId === solution.solutionId &&
            isObject(a.error) &&
            a.error.code === 'RTA_VERIFICATION_OUT_OF_TOLERANCE',
        );
        if (reason === 'operator-skip-verification' || !measured)
          refuse('FINAL_VERIFICATION_REQUIRED', 'rtaSuite.errors.run.overrideNeedsVerification');
      }
      if (reason === 'pipeline-skip-verification' && verificationStagesRemaining(run.pipeline))
        refuse('PIPELINE_STAGES_REMAINING', 'rtaSuite.errors.run.stagesRemaining');
      const message = typeof p.message === 'string' ? p.message : null;
      const stereo = p.stereoSystemVerification ?? null;
      // The result is kept, but the final check did not pass it: the operator kept it after a failed
      // check, or the check was skipped (by the operator or by a recipe without one). A channel's
      // entry says which, and never that the check passed.
      const overridden = reason === 'operator-override';
      const verification: Record<string, Obj> = {};
      for (const c of run.requiredChannels) {
        const timing = run.captures.timing[c.id];
        verification[c.id] = {
          measurementId:
            isObject(timing) && isNonEmptyString(timing.measurementId)
              ? timing.measurementId
              : `operator-override-${c.id}`,
          validation: {
            ok: true,
            passed: false,
            acceptanceMode: overridden ? 'operator-override' : 'unverified',
            solutionId: solution.solutionId,
            diagnostics: {
              operatorOverride: overridden,
              verificationSkipped: !overridden,
              reason,
              message,
              stereoSystemVerification: stereo,
            },
          },
          eqHardwareSnapshot:
            isObject(timing) && isObject(timing.eqHardwareSnapshot) ? timing.eqHardwareSnapshot : null,
          operatorOverride: overridden,
        };
      }
      return {
        phase: 'complete',
        captures: { ...run.captures, verification },
        timing: {
          ...run.timing,
          solution: {
            ...solution,
            diagnostics: {
              ...diag,
              operatorOverride: { acceptedAt: ev.at, reason, message, stereoSystemVerification: stereo },
            },
          },
        },
      };
    },
  },
  'step-rerun-requested': { phases: 'any', noOp: true, handle: rerun },
};
