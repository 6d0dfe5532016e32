/** Rows of the measurement run's event table: the EQ: preview, write, skip, freeze and changed settings. */
import { isNonEmptyString, isObject } from '../json';
import { eqIntentFromSolution, markWriteIntentWritten } from '../pipeline';
import { refuse, refuseDetail } from '../run';
import { type Obj } from '../runTypes';
import {
  UNCHANGED,
  matches,
  settleAttempt,
  errorOr,
  startRestore,
  resetTiming,
  RESET_LR,
  RESET_POLARITY,
  buckets,
  allPresent,
  requireString,
  validEqSolution,
  validReceipt,
  checkEqCoverage,
  propose,
  speakerLabels,
  type Row,
  startOperation,
  resetEq,
} from './common';

export const EQ_ROWS: Record<string, Row> = {
  'eq-solution-previewed': {
    phases: ['pre-eq-spatial-ready', 'crossover-plan-ready', 'eq-preview', 'post-eq-spatial-ready'],
    noOp: true,
    handle: ({ run, p, ev }) => {
      const solution = validEqSolution(run, p.solution);
      const intent = isObject(p.writeIntent)
        ? { ...p.writeIntent, at: ev.at }
        : eqIntentFromSolution(solution, ev.at, speakerLabels(run));
      return {
        phase: 'eq-preview',
        eq: { ...run.eq, preview: solution, invalidatedBy: null },
        writeIntents: propose(run.writeIntents, [intent]),
      };
    },
  },
  'eq-apply-started': {
    phases: ['eq-preview'],
    noOp: true,
    handle: (ctx) => {
      const transactionId = requireString(ctx.p.transactionId, 'payload.transactionId');
      requireString(ctx.p.beforeSnapshotId, 'payload.beforeSnapshotId');
      return {
        ...startOperation(ctx, 'eq-apply', { transactionId }),
        phase: 'eq-applying',
        eq: { ...ctx.run.eq, transaction: ctx.p },
      };
    },
  },
  'eq-apply-succeeded': {
    phases: ['eq-applying'],
    handle: (ctx) => {
      if (!matches(ctx, 'eq-apply')) return UNCHANGED;
      const { run, p, ev } = ctx;
      if (p.transactionId !== run.activeOperation!.transactionId)
        refuseDetail('TRANSACTION_MISMATCH', 'EQ receipt belongs to a different transaction');
      validReceipt(p);
      return {
        phase: 'post-eq-spatial-capture',
        attempts: settleAttempt(run.attempts, ev.attemptId, 'accepted'),
        activeOperation: null,
        captures: buckets(run, ['postEq', 'timing', 'verification']),
        eq: {
          ...run.eq,
          transaction: { ...(run.eq.transaction ?? {}), receipt: p },
          appliedSnapshot: p,
          frozenSnapshot: null,
          appliedCount: run.eq.appliedCount + 1,
        },
        timing: resetTiming('eq-applied'),
        lrMatch: RESET_LR,
        polarityCheck: RESET_POLARITY,
        writeIntents: markWriteIntentWritten(run.writeIntents, 'eq', ev.at),
      };
    },
  },
  'eq-apply-failed': {
    phases: ['eq-applying'],
    handle: (ctx) =>
      matches(ctx, 'eq-apply')
        ? startRestore(ctx, 'eq-apply-failed', errorOr(ctx.p, { code: 'eq-apply-failed' }))
        : UNCHANGED,
  },
  'post-eq-skipped': {
    phases: ['post-eq-spatial-capture'],
    noOp: true,
    handle: ({ run, ev }) => {
      if (!run.eq.preview || !allPresent(run, 'preEq'))
        refuse('MISSING_CHANNELS', 'rtaSuite.errors.run.postEqSkipNotReady');
      const postEq: Record<string, Obj> = {};
      for (const c of run.requiredChannels) {
        const pre = run.captures.preEq[c.id];
        if (!isNonEmptyString(pre.measurementId))
          refuse('MISSING_CHANNELS', 'rtaSuite.errors.run.preEqCaptureMissing', { channel: c.id });
        postEq[c.id] = {
          measurementId: pre.measurementId,
          protectionRevision: run.capability.protectionRevision,
          skipped: true,
          validation: {
            passed: true,
            withinTolerance: true,
            skipped: true,
            metrics: { improvementDb: 0, realizationRmsDb: 0 },
          },
        };
      }
      return {
        captures: { ...run.captures, postEq },
        phase: 'post-eq-spatial-ready',
        eq: { ...run.eq, postEqSkipped: true, postEqSkippedAt: ev.at },
      };
    },
  },
  'eq-frozen': {
    phases: ['post-eq-spatial-ready'],
    noOp: true,
    handle: ({ run, p }) => {
      if (!allPresent(run, 'postEq')) refuse('MISSING_CHANNELS', 'rtaSuite.errors.run.postEqIncomplete');
      requireString(p.snapshotId, 'payload.snapshotId');
      checkEqCoverage(run, p.hardwareSnapshots, 'payload.hardwareSnapshots');
      return { phase: 'eq-frozen', eq: { ...run.eq, frozenSnapshot: p, invalidatedBy: null } };
    },
  },
  'eq-configuration-changed': {
    phases: [
      'crossover-plan-ready',
      'eq-preview',
      'post-eq-spatial-capture',
      'post-eq-spatial-ready',
      'eq-frozen',
      'timing-capture',
      'timing-ready',
      'timing-preview',
      'verifying',
      'complete',
    ],
    noOp: true,
    handle: ({ run, p }) => {
      const solution = validEqSolution(run, p.solution);
      return {
        generation: run.generation + 1,
        phase: 'eq-preview',
        captures: buckets(run, ['postEq', 'timing', 'verification']),
        eq: { ...resetEq('eq-change'), preview: solution },
        crossover: { ...run.crossover, candidate: null },
        timing: resetTiming('eq-change'),
        lrMatch: RESET_LR,
        polarityCheck: RESET_POLARITY,
      };
    },
  },
};
