/** Rows of the measurement run's event table: the finishing stages: stage focus, L/R match, polarity check, the pipeline and the preset. */
import { clone, isFiniteNumber, isInteger, isNonEmptyString, isObject } from '../json';
import {
  choosePipelineBranch,
  completePipelineStage,
  eqIntentFromSolution,
  markWriteIntentWritten,
  proposeWriteIntent,
  retreatPipeline,
  stageFocusIntent,
} from '../pipeline';
import { refuseDetail } from '../run';
import { type Obj } from '../runTypes';
import {
  UNCHANGED,
  matches,
  startOperation,
  settleAttempt,
  requireString,
  rejectResult,
  propose,
  speakerLabels,
  type Row,
  NON_END,
} from './common';

export const FINISH_ROWS: Record<string, Row> = {
  'stage-focus-recorded': {
    phases: ['verifying'],
    noOp: true,
    handle: ({ run, p, ev }) => {
      const applied = p.applied === true;
      const bands = isObject(p.bands) ? p.bands : null;
      const stageFocus = {
        result: isObject(p.result) ? p.result : null,
        applied,
        skipped: p.skipped === true,
        reason: isNonEmptyString(p.reason) ? p.reason : null,
        bands,
      };
      let writeIntents = run.writeIntents;
      const intent = applied && bands ? stageFocusIntent(bands, ev.at, speakerLabels(run)) : null;
      if (intent) writeIntents = markWriteIntentWritten(proposeWriteIntent(writeIntents, intent), 'eq', ev.at);
      return { stageFocus, writeIntents };
    },
  },
  'lr-match-record-captured': {
    phases: ['verifying'],
    noOp: true,
    handle: ({ run, p }) => {
      if (p.side !== 'left' && p.side !== 'right' && p.side !== 'all')
        refuseDetail('INVALID_EVENT', 'payload.side must be left, right or all');
      if (!isObject(p.record) || !Array.isArray(p.record.magnitude) || !p.record.magnitude.length)
        refuseDetail('INVALID_EVENT', 'payload.record must have a magnitude');
      return {
        lrMatch: {
          ...run.lrMatch,
          records: { ...(run.lrMatch.records ?? {}), [p.side as string]: p.record },
          preview: null,
          applied: false,
          analysis: null,
        },
      };
    },
  },
  'lr-match-previewed': {
    phases: ['verifying'],
    noOp: true,
    handle: ({ run, p, ev }) => {
      const solution = p.solution;
      if (!isObject(solution) || !isObject(solution.channels) || !Object.keys(solution.channels).length)
        refuseDetail('INVALID_EVENT', 'payload.solution.channels must be a non-empty object');
      const diag = isObject(solution.diagnostics) ? solution.diagnostics : {};
      const intent = isObject(p.writeIntent)
        ? { ...p.writeIntent, at: ev.at }
        : eqIntentFromSolution(solution, ev.at, speakerLabels(run), 'match-lr');
      return {
        lrMatch: {
          preview: solution,
          applied: false,
          records: isObject(p.records) ? p.records : run.lrMatch.records,
          analysis: isObject(p.analysis) ? p.analysis : isObject(diag.analysis) ? diag.analysis : null,
        },
        writeIntents: propose(run.writeIntents, [intent]),
      };
    },
  },
  'lr-match-apply-started': {
    phases: ['verifying'],
    noOp: true,
    handle: (ctx) => {
      if (!ctx.run.lrMatch.preview) refuseDetail('MISSING_SOLUTION', 'L/R match apply needs a preview');
      const transactionId = requireString(ctx.p.transactionId, 'payload.transactionId');
      return startOperation(ctx, 'lr-match-apply', { transactionId });
    },
  },
  'lr-match-apply-succeeded': {
    phases: ['verifying'],
    handle: (ctx) => {
      if (!matches(ctx, 'lr-match-apply')) return UNCHANGED;
      const { run, p, ev } = ctx;
      if (p.transactionId !== run.activeOperation!.transactionId)
        refuseDetail('TRANSACTION_MISMATCH', 'L/R match receipt belongs to a different transaction');
      const updates = isObject(p.channels)
        ? Object.values(p.channels).filter(isObject)
        : Array.isArray(p.channels)
          ? p.channels.filter(isObject)
          : [];
      let solution = run.timing.solution;
      let transaction = run.timing.transaction;
      if (solution && Array.isArray(solution.channels)) {
        solution = {
          ...solution,
          channels: solution.channels.map((c) => {
            const u = isObject(c) ? updates.find((x) => x.channelIndex === c.channelIndex) : undefined;
            return u && isObject(c)
              ? { ...c, eqBands: u.eqBands, replaceEq: true, ...(isFiniteNumber(u.gainDb) ? { gainDb: u.gainDb } : {}) }
              : c;
          }),
        };
      }
      const receipt = transaction && isObject(transaction.receipt) ? clone(transaction.receipt) : null;
      if (receipt) {
        const targets = isObject(receipt.processingHardwareTargets) ? receipt.processingHardwareTargets : null;
        for (const u of updates) {
          const key = String(u.channelIndex);
          if (targets && isObject(targets[key]) && isFiniteNumber(u.gainDb))
            (targets[key] as Obj).outputLevelDb = u.gainDb;
        }
        if (isObject(p.eqHardwareTargets)) receipt.eqHardwareTargets = p.eqHardwareTargets;
        transaction = { ...transaction, receipt };
      }
      const onlyMatch = run.pipeline?.stages.length === 1 && run.pipeline.stages[0].id === 'match-lr';
      return {
        timing: { ...run.timing, solution, transaction },
        lrMatch: { ...run.lrMatch, applied: true, appliedSnapshot: p },
        attempts: settleAttempt(run.attempts, ev.attemptId, 'accepted'),
        activeOperation: null,
        writeIntents: markWriteIntentWritten(run.writeIntents, 'eq', ev.at),
        ...(onlyMatch ? { phase: 'complete' as const } : {}),
      };
    },
  },
  'lr-match-apply-failed': {
    phases: ['verifying'],
    handle: (ctx) =>
      matches(ctx, 'lr-match-apply') ? rejectResult(ctx, { code: 'lr-match-apply-failed' }) : UNCHANGED,
  },
  'polarity-check-record-captured': {
    phases: ['verifying'],
    noOp: true,
    handle: ({ run, p }) => {
      const takeId = requireString(p.takeId, 'payload.takeId');
      if (!isObject(p.record) || !Array.isArray(p.record.magnitude) || !p.record.magnitude.length)
        refuseDetail('INVALID_EVENT', 'payload.record must have a magnitude');
      const plan = isObject(p.plan) && Array.isArray(p.plan.takes) ? p.plan : run.polarityCheck.plan;
      return {
        polarityCheck: { plan, records: { ...(run.polarityCheck.records ?? {}), [takeId]: p.record }, result: null },
      };
    },
  },
  'polarity-check-resolved': {
    phases: ['verifying'],
    noOp: true,
    handle: ({ run, p }) => {
      if (!isObject(p.result) || !Array.isArray(p.result.handoffs) || !Array.isArray(p.result.channels))
        refuseDetail('INVALID_EVENT', 'payload.result must list handoffs and channels');
      const plan = isObject(p.plan) && Array.isArray(p.plan.takes) ? p.plan : run.polarityCheck.plan;
      return { polarityCheck: { ...run.polarityCheck, plan, result: p.result } };
    },
  },
  'pipeline-stage-completed': {
    phases: 'any',
    noOp: true,
    handle: ({ run, p, ev }) => {
      if (!run.pipeline?.stages.length) refuseDetail('INVALID_EVENT', 'The run has no pipeline stages');
      return { pipeline: completePipelineStage(run.pipeline, { ...p, at: p.at ?? ev.at }) };
    },
  },
  'pipeline-stage-retreated': {
    phases: NON_END,
    noOp: true,
    handle: ({ run }) => {
      if (!run.pipeline?.stages.length) refuseDetail('INVALID_EVENT', 'The run has no pipeline stages');
      return { pipeline: retreatPipeline(run, run.pipeline) };
    },
  },
  'pipeline-branch-chosen': {
    phases: NON_END,
    noOp: true,
    handle: ({ run, p }) => {
      if (!run.pipeline?.pendingChoice) refuseDetail('INVALID_EVENT', 'The pipeline has no pending fork');
      return { pipeline: choosePipelineBranch(run.pipeline, p) };
    },
  },
  'preset-stash-captured': {
    phases: NON_END,
    noOp: true,
    handle: ({ p }) => {
      if (!isObject(p.stash) || !Array.isArray(p.stash.channels) || !p.stash.channels.length)
        refuseDetail('INVALID_EVENT', 'payload.stash must list channels');
      return { presetStash: p.stash };
    },
  },
  'preset-finish-applied': {
    phases: 'any',
    noOp: true,
    handle: ({ p, ev }) => {
      if (p.action !== 'save' && p.action !== 'restore')
        refuseDetail('INVALID_EVENT', 'payload.action must be save or restore');
      return { presetFinish: { action: p.action, at: ev.at, slot: isInteger(p.slot) ? p.slot : null } };
    },
  },
};
