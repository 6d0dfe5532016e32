/** Rows of the measurement run's event table: the draft and the capability check. */
import { snapLevel } from '../catalogue';
import { isFiniteNumber, isObject } from '../json';
import { attachPipeline, currentStageId } from '../pipeline';
import { normalizeCrossoverDraft } from '../recipes';
import { normalizeDraft, normalizeRequiredChannels } from '../run';
import { isEndPhase, type MeasurementRun, type Obj } from '../runTypes';
import {
  type Changes,
  UNCHANGED,
  matches,
  settleAttempt,
  capabilityBlockers,
  type Row,
  startOperation,
  rejectResult,
} from './common';

export const DRAFT_ROWS: Record<string, Row> = {
  'draft-updated': {
    phases: ['draft', 'capability-ready'],
    noOp: true,
    handle: ({ run, p }) => {
      const takeBoth = isObject(p.draft) && Array.isArray(p.requiredChannels);
      const requiredChannels = takeBoth ? normalizeRequiredChannels(p.requiredChannels) : run.requiredChannels;
      const draft = normalizeDraft(takeBoth ? p.draft : p);
      const next: Changes = {
        generation: run.phase === 'capability-ready' ? run.generation + 1 : run.generation,
        phase: 'draft',
        draft,
        requiredChannels,
        capability: { report: null, protectionRevision: null, blockers: [] },
        lastError: null,
      };
      const pipeline = attachPipeline({ ...run, ...next } as MeasurementRun, draft.pipeline);
      if (pipeline) next.pipeline = pipeline;
      return next;
    },
  },
  'draft-fields-updated': {
    phases: ({ run }) =>
      ['capability-check', 'eq-applying', 'timing-applying', 'restoring'].includes(run.phase) || isEndPhase(run.phase)
        ? []
        : 'any',
    handle: ({ run, p }) => {
      const draft: Obj = { ...run.draft };
      for (const f of ['wedelnDurationS', 'sweepLengthSamples']) if (isFiniteNumber(p[f]) && p[f] > 0) draft[f] = p[f];
      if (isFiniteNumber(p.levelDbfs)) draft.levelDbfs = snapLevel(p.levelDbfs);
      if (isObject(p.workshop)) draft.workshop = { ...(isObject(draft.workshop) ? draft.workshop : {}), ...p.workshop };
      if (isObject(p.crossover))
        draft.crossover = normalizeCrossoverDraft({
          ...(isObject(draft.crossover) ? draft.crossover : {}),
          ...p.crossover,
        });
      return { draft };
    },
  },
  'capability-check-started': {
    phases: ['draft'],
    noOp: true,
    handle: (ctx) => ({ ...startOperation(ctx, 'capability-check'), phase: 'capability-check' }),
  },
  'capability-check-succeeded': {
    phases: ['capability-check'],
    handle: (ctx) => {
      if (!matches(ctx, 'capability-check')) return UNCHANGED;
      const { run, p } = ctx;
      const report = isObject(p.report) ? p.report : null;
      const blockers = capabilityBlockers(run, report);
      const matchLrNext = currentStageId(run.pipeline) === 'match-lr';
      return {
        phase: blockers.length === 0 && matchLrNext ? 'verifying' : 'capability-ready',
        capability: {
          report,
          protectionRevision: typeof report?.protectionRevision === 'string' ? report.protectionRevision : null,
          blockers,
        },
        attempts: settleAttempt(run.attempts, ctx.ev.attemptId, 'accepted'),
        activeOperation: null,
      };
    },
  },
  'capability-check-failed': {
    phases: ['capability-check'],
    handle: (ctx) =>
      matches(ctx, 'capability-check')
        ? { ...rejectResult(ctx, { code: 'capability-check-failed' }), phase: 'draft' }
        : UNCHANGED,
  },
};
