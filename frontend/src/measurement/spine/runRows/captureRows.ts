/** Rows of the measurement run's event table: the spatial captures and the crossover plan. */
import { isNonEmptyString, isObject } from '../json';
import { markWriteIntentWritten } from '../pipeline';
import { normalizeCrossoverDraft } from '../recipes';
import { refuse, refuseDetail } from '../run';
import {
  UNCHANGED,
  matches,
  startOperation,
  resetTiming,
  RESET_XO,
  buckets,
  allPresent,
  requireKnownChannel,
  requireString,
  acceptCapture,
  rejectResult,
  propose,
  type Row,
  NON_END,
} from './common';

export const CAPTURE_ROWS: Record<string, Row> = {
  'pre-eq-spatial-capture-started': {
    phases: ['capability-ready'],
    noOp: true,
    handle: ({ run }) => {
      if (run.capability.blockers.length || !run.capability.report)
        refuse('UNSAFE_OR_UNSUPPORTED', 'rtaSuite.errors.run.blockersUnresolved');
      return { phase: 'pre-eq-spatial-capture', captures: buckets(run, ['preEq']), crossover: RESET_XO };
    },
  },
  'spatial-capture-started': {
    phases: ({ p }) =>
      p.stage === 'pre-eq' ? ['pre-eq-spatial-capture'] : p.stage === 'post-eq' ? ['post-eq-spatial-capture'] : 'any',
    noOp: true,
    handle: (ctx) => {
      const stage = ctx.p.stage;
      if (stage !== 'pre-eq' && stage !== 'post-eq')
        refuseDetail('INVALID_EVENT', 'payload.stage must be pre-eq or post-eq');
      const channelId = requireKnownChannel(ctx.run, ctx.p.channelId);
      return startOperation(ctx, 'spatial-capture', { stage, channelId });
    },
  },
  'spatial-capture-accepted': {
    matchFirst: 'spatial-capture',
    phases: ({ run }) =>
      run.activeOperation?.stage === 'post-eq' ? ['post-eq-spatial-capture'] : ['pre-eq-spatial-capture'],
    handle: (ctx) => {
      const result = isObject(ctx.p.result) ? ctx.p.result : {};
      requireString(result.measurementId, 'payload.result.measurementId');
      if ((result.protectionRevision ?? null) !== ctx.run.capability.protectionRevision)
        refuse('PROTECTION_MISMATCH', 'rtaSuite.errors.run.captureProtectionMismatch');
      const post = ctx.run.activeOperation!.stage === 'post-eq';
      return acceptCapture(
        ctx,
        post ? 'postEq' : 'preEq',
        post ? 'post-eq-spatial-ready' : 'pre-eq-spatial-ready',
        result,
      );
    },
  },
  'spatial-capture-rejected': {
    phases: NON_END,
    handle: (ctx) =>
      matches(ctx, 'spatial-capture')
        ? rejectResult(ctx, { code: 'spatial-capture-rejected', channelId: ctx.run.activeOperation!.channelId })
        : UNCHANGED,
  },
  'crossover-plan-accepted': {
    phases: ['pre-eq-spatial-ready', 'crossover-plan-ready', 'eq-preview'],
    noOp: true,
    handle: ({ run, p, ev }) => {
      if (!allPresent(run, 'preEq')) refuse('MISSING_CHANNELS', 'rtaSuite.errors.run.crossoverPlanNeedsSurvey');
      if (!isObject(p.transitionGuidance) || !Object.keys(p.transitionGuidance).length)
        refuseDetail('INVALID_EVENT', 'payload.transitionGuidance must be a non-empty object');
      const draft = {
        ...run.draft,
        crossover: normalizeCrossoverDraft({
          ...(isObject(run.draft.crossover) ? run.draft.crossover : {}),
          transitionGuidance: p.transitionGuidance,
        }),
      };
      return {
        phase: run.phase === 'eq-preview' ? 'eq-preview' : 'crossover-plan-ready',
        draft,
        crossover: {
          ...run.crossover,
          plan: {
            acceptedAt: ev.at,
            transitionGuidance: p.transitionGuidance,
            notes: Array.isArray(p.notes) ? p.notes : [],
            source: isNonEmptyString(p.source) ? p.source : 'workshop',
          },
        },
        writeIntents: isObject(p.writeIntent)
          ? propose(run.writeIntents, [{ ...p.writeIntent, at: ev.at }])
          : run.writeIntents,
      };
    },
  },
  'crossover-applied': {
    phases: ['crossover-plan-ready', 'eq-preview', 'timing-ready', 'timing-preview'],
    noOp: true,
    handle: ({ run, p, ev }) => ({
      crossover: {
        ...run.crossover,
        applied: {
          count: (run.crossover.applied?.count ?? 0) + 1,
          at: ev.at,
          source: isNonEmptyString(p.source) ? p.source : 'write-crossover',
        },
      },
      writeIntents: markWriteIntentWritten(run.writeIntents, 'crossover', ev.at),
    }),
  },
  'crossover-configuration-changed': {
    phases: ['eq-frozen', 'timing-capture', 'timing-ready', 'timing-preview', 'verifying', 'complete'],
    noOp: true,
    handle: ({ run, p }) => {
      if (!run.eq.frozenSnapshot) refuse('EQ_NOT_FROZEN', 'rtaSuite.errors.run.crossoverBeforeEqFrozen');
      requireString(p.configurationId, 'payload.configurationId');
      if (
        p.timingStrategy !== undefined &&
        p.timingStrategy !== 'phase-primary' &&
        p.timingStrategy !== 'impulse-primary'
      ) {
        refuseDetail('TIMING_STRATEGY_INVALID', 'Timing strategy must be phase-primary or impulse-primary');
      }
      const crossover = isObject(run.draft.crossover) ? run.draft.crossover : {};
      return {
        phase: allPresent(run, 'timing') ? 'timing-ready' : 'timing-capture',
        captures: buckets(run, ['verification']),
        crossover: { ...run.crossover, candidate: p },
        draft: { ...run.draft, crossover: { ...crossover, timingStrategy: p.timingStrategy } },
        timing: resetTiming('crossover-change'),
      };
    },
  },
};
