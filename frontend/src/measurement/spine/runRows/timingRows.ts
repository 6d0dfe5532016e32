/** Rows of the measurement run's event table: the timing captures, the solution and its write. */
import { isInteger, isObject } from '../json';
import {
  jumpPipeline,
  markWriteIntentWritten,
  nextStageAfterTimingWrite,
  timingIntentsFromSolution,
} from '../pipeline';
import { refuse, refuseDetail } from '../run';
import { type MeasurementPhase, type Obj } from '../runTypes';
import {
  UNCHANGED,
  matches,
  startOperation,
  settleAttempt,
  errorOr,
  startRestore,
  resetTiming,
  buckets,
  requireKnownChannel,
  requireString,
  validReceipt,
  checkEqCoverage,
  validTimingSolution,
  checkRefinement,
  checkTimingCapture,
  acceptCapture,
  rejectResult,
  propose,
  speakerLabels,
  type Row,
} from './common';

/**
 * The stored solution as the amplifier holds it after the write: a high-pass
 * the write kept (the solution planned none for that output) replaces the
 * open one, so the final check compares against what was written.
 */
function withKeptHighPasses(solution: Obj | null, kept: unknown): Obj | null {
  const list = Array.isArray(kept)
    ? kept.filter((k) => isObject(k) && isInteger(k.channelIndex) && isObject(k.hpf))
    : [];
  if (!solution || !list.length || !Array.isArray(solution.channels)) return solution;
  return {
    ...solution,
    channels: solution.channels.map((c) => {
      const k = isObject(c) ? list.find((x) => x.channelIndex === c.channelIndex) : undefined;
      return k ? { ...c, hpf: k.hpf } : c;
    }),
  };
}

export const TIMING_ROWS: Record<string, Row> = {
  'timing-capture-started': {
    phases: ['eq-frozen'],
    noOp: true,
    handle: ({ run }) => ({
      phase: 'timing-capture',
      captures: buckets(run, ['timing', 'verification']),
      timing: resetTiming(null),
      stageFocus: null,
    }),
  },
  'timing-channel-started': {
    phases: ['timing-capture'],
    noOp: true,
    handle: (ctx) => {
      const channelId = requireKnownChannel(ctx.run, ctx.p.channelId);
      const method = ctx.run.requiredChannels.find((c) => c.id === channelId)!.timingMethod;
      return startOperation(ctx, 'timing-capture', { channelId, method });
    },
  },
  'timing-channel-accepted': {
    phases: ['timing-capture'],
    handle: (ctx) => {
      if (!matches(ctx, 'timing-capture')) return UNCHANGED;
      const result = isObject(ctx.p.result) ? ctx.p.result : {};
      checkTimingCapture(ctx.run, ctx.run.activeOperation!.channelId as string, result);
      return acceptCapture(ctx, 'timing', 'timing-ready', result);
    },
  },
  'timing-channel-rejected': {
    phases: ['timing-capture'],
    handle: (ctx) =>
      matches(ctx, 'timing-capture')
        ? rejectResult(ctx, { code: 'timing-capture-rejected', channelId: ctx.run.activeOperation!.channelId })
        : UNCHANGED,
  },
  'timing-channels-remeasure-requested': {
    phases: ['timing-ready', 'timing-preview'],
    noOp: true,
    handle: ({ run, p }) => {
      if (run.timing.transaction) refuse('TIMING_ALREADY_WRITTEN', 'rtaSuite.errors.run.timingAlreadyWritten');
      const ids = Array.isArray(p.channelIds)
        ? [...new Set(p.channelIds.filter((c): c is string => typeof c === 'string'))]
        : [];
      if (!ids.length) refuse('TIMING_REMEASURE_EMPTY', 'rtaSuite.errors.run.remeasureEmpty');
      for (const id of ids) requireKnownChannel(run, id);
      const earlier = run.timing.remeasuredChannelIds ?? [];
      const repeated = ids.filter((id) => earlier.includes(id));
      if (repeated.length)
        refuse('TIMING_REMEASURE_REPEATED', 'rtaSuite.errors.run.remeasureRepeated', { channels: repeated.join(', ') });
      const timing = { ...run.captures.timing };
      for (const id of ids) delete timing[id];
      return {
        captures: { ...run.captures, timing, verification: {} },
        phase: 'timing-capture',
        timing: { ...resetTiming('timing-channel-remeasure'), remeasuredChannelIds: [...earlier, ...ids] },
        stageFocus: null,
        ...(run.pipeline ? { pipeline: jumpPipeline(run.pipeline, 'sweep') } : {}),
      };
    },
  },
  'timing-peak-override-updated': {
    phases: ['timing-ready', 'timing-preview'],
    noOp: true,
    handle: ({ run, p }) => {
      const recordId = requireString(p.recordId, 'payload.recordId');
      const override = p.impulsePeakOverride ?? null;
      let found = false;
      const timing: Record<string, Obj> = {};
      for (const [id, entry] of Object.entries(run.captures.timing)) {
        const patch = (rec: unknown): unknown => {
          if (!isObject(rec) || rec.id !== recordId) return rec;
          if (override !== null) {
            const len = Array.isArray(rec.impulse) ? rec.impulse.length : 0;
            if (
              !isObject(override) ||
              override.version !== 1 ||
              override.source !== 'operator' ||
              !isInteger(override.peakSample) ||
              override.peakSample < 0 ||
              override.peakSample > len - 1
            ) {
              refuse('INVALID_IMPULSE_PEAK', 'rtaSuite.errors.run.impulsePeakOutside');
            }
          }
          found = true;
          return { ...rec, impulsePeakOverride: override };
        };
        const next: Obj = { ...entry, record: patch(entry.record) };
        if (Array.isArray(entry.positionRecords)) next.positionRecords = entry.positionRecords.map(patch);
        timing[id] = next;
      }
      if (!found) refuseDetail('TIMING_RECORD_NOT_FOUND', 'Timing record for manual peak was not found');
      return {
        captures: { ...run.captures, timing, verification: {} },
        phase: 'timing-ready',
        timing: resetTiming('impulse-peak-override'),
      };
    },
  },
  'timing-solution-previewed': {
    phases: ['timing-ready', 'timing-preview', 'verifying'],
    noOp: true,
    handle: ({ run, p, ev }) => {
      const solution = validTimingSolution(run, p.solution);
      const stored = run.timing.solution;
      const storedRefinement =
        stored && isObject(stored.diagnostics) ? stored.diagnostics.verificationRefinement : undefined;
      const refinement = run.phase === 'verifying' || (run.phase === 'timing-preview' && !!storedRefinement);
      let next = solution;
      if (refinement) {
        if (p.verificationRefinement !== true)
          refuseDetail(
            'TIMING_REFINEMENT_REQUIRED',
            'A timing solution from verification must be marked as a refinement',
          );
        checkRefinement(stored ?? {}, solution);
        const storedDiag = stored && isObject(stored.diagnostics) ? stored.diagnostics : {};
        const ownDiag = isObject(solution.diagnostics) ? solution.diagnostics : {};
        const marker =
          run.phase === 'verifying'
            ? (ownDiag.verificationRefinement ?? storedDiag.verificationRefinement ?? { locked: true })
            : (storedDiag.verificationRefinement ?? ownDiag.verificationRefinement ?? { locked: true });
        next = {
          ...solution,
          diagnostics: {
            ...ownDiag,
            ...(storedDiag.timingQualityOverride !== undefined
              ? { timingQualityOverride: storedDiag.timingQualityOverride }
              : {}),
            verificationRefinement: marker,
          },
        };
      }
      const intents = Array.isArray(p.writeIntents)
        ? p.writeIntents.filter(isObject).map((i) => ({ ...i, at: ev.at }))
        : isObject(p.writeIntent)
          ? [{ ...p.writeIntent, at: ev.at }]
          : (timingIntentsFromSolution(next, ev.at, speakerLabels(run)) as unknown as Obj[]);
      return {
        phase: 'timing-preview',
        timing: { ...run.timing, solution: next, invalidatedBy: null },
        ...(refinement ? { captures: buckets(run, ['verification']) } : {}),
        writeIntents: propose(run.writeIntents, intents),
      };
    },
  },
  'timing-apply-started': {
    phases: ['timing-preview'],
    noOp: true,
    handle: (ctx) => {
      const transactionId = requireString(ctx.p.transactionId, 'payload.transactionId');
      requireString(ctx.p.beforeSnapshotId, 'payload.beforeSnapshotId');
      return {
        ...startOperation(ctx, 'timing-apply', { transactionId }),
        phase: 'timing-applying',
        timing: { ...ctx.run.timing, transaction: ctx.p },
      };
    },
  },
  'timing-apply-succeeded': {
    phases: ['timing-applying'],
    handle: (ctx) => {
      if (!matches(ctx, 'timing-apply')) return UNCHANGED;
      const { run, p, ev } = ctx;
      if (p.transactionId !== run.activeOperation!.transactionId)
        refuseDetail('TRANSACTION_MISMATCH', 'Timing receipt belongs to a different transaction');
      validReceipt(p);
      checkEqCoverage(run, p.eqHardwareTargets, 'payload.eqHardwareTargets');
      const next = nextStageAfterTimingWrite(run);
      const phase: MeasurementPhase =
        next === 'sweep'
          ? 'timing-capture'
          : next && ['impulse', 'phase', 'sub-phase', 'write-timing', 'write-crossover'].includes(next)
            ? 'timing-ready'
            : 'verifying';
      return {
        phase,
        timing: {
          ...run.timing,
          solution: withKeptHighPasses(run.timing.solution, p.keptHighPasses),
          appliedCount: (run.timing.appliedCount ?? 0) + 1,
          transaction: { ...(run.timing.transaction ?? {}), receipt: p },
        },
        captures: buckets(run, ['verification']),
        attempts: settleAttempt(run.attempts, ev.attemptId, 'accepted'),
        activeOperation: null,
        writeIntents: markWriteIntentWritten(run.writeIntents, 'timing', ev.at),
      };
    },
  },
  'timing-apply-failed': {
    phases: ['timing-applying'],
    handle: (ctx) =>
      matches(ctx, 'timing-apply')
        ? startRestore(ctx, 'timing-apply-failed', errorOr(ctx.p, { code: 'timing-apply-failed' }))
        : UNCHANGED,
  },
};
