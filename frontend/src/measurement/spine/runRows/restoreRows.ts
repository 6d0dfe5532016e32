/** Rows of the measurement run's event table: cancel, capture failure and the restore of the amplifier. */
import { isObject } from '../json';
import { refuse, refuseDetail } from '../run';
import { type MeasurementPhase } from '../runTypes';
import { UNCHANGED, matches, settleAttempt, errorOr, startRestore, type Row, NON_END } from './common';

export const RESTORE_ROWS: Record<string, Row> = {
  'cancel-requested': {
    phases: NON_END,
    handle: (ctx) => (ctx.run.phase === 'restoring' ? UNCHANGED : startRestore(ctx, 'cancel', null)),
  },
  'capture-failure-requested': {
    phases: NON_END,
    handle: (ctx) =>
      ctx.run.phase === 'restoring'
        ? UNCHANGED
        : startRestore(ctx, 'capture-failed', errorOr(ctx.p, { code: 'capture-retries-exhausted' })),
  },
  'restore-succeeded': {
    phases: ['restoring'],
    handle: (ctx) => {
      if (!matches(ctx, 'restore')) return UNCHANGED;
      const restore = ctx.run.restore;
      if (!restore) return refuseDetail('INVALID_PHASE', 'Restore state is missing', ctx.run.phase, ctx.ev.type);
      return {
        phase: restore.returnPhase as MeasurementPhase,
        attempts: settleAttempt(ctx.run.attempts, ctx.ev.attemptId, 'accepted'),
        activeOperation: null,
        restore: { ...restore, receipt: ctx.p },
        lastError: isObject(restore.failure) ? restore.failure : null,
      };
    },
  },
  'restore-failed': {
    phases: ['restoring'],
    handle: (ctx) => {
      if (!matches(ctx, 'restore')) return UNCHANGED;
      const restore = ctx.run.restore;
      if (!restore) return refuseDetail('INVALID_PHASE', 'Restore state is missing', ctx.run.phase, ctx.ev.type);
      const failure = errorOr(ctx.p, { code: 'restore-failed' });
      return {
        phase: 'failed',
        attempts: settleAttempt(ctx.run.attempts, ctx.ev.attemptId, 'failed', { error: failure }),
        activeOperation: null,
        restore: { ...restore, cause: restore.failure ?? null, failure },
        lastError: failure,
      };
    },
  },
  'restore-retry-requested': {
    phases: ['failed'],
    noOp: true,
    handle: (ctx) => {
      const restore = ctx.run.restore;
      if (!restore || isObject(restore.receipt)) refuse('RESTORE_NOT_FAILED', 'rtaSuite.errors.run.restoreNotFailed');
      const cause = isObject(restore.cause) ? restore.cause : isObject(restore.failure) ? restore.failure : null;
      return startRestore(ctx, typeof restore.reason === 'string' ? restore.reason : 'capture-failed', cause);
    },
  },
};
