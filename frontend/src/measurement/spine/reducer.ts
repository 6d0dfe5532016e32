/**
 * The one way a measurement run changes: `reduceMeasurementRun` checks an
 * event's envelope, generation, phase and payload and returns the next run,
 * the same run (a stale or foreign result) or throws a
 * MeasurementTransitionError. The run passed in is never changed.
 */
import { deepFreeze, has, isInteger, isNonEmptyString, isObject } from './json';
import { advancePipeline, rewindPipeline } from './pipeline';
import { jsonValue, refuse, refuseDetail } from './run';
import { isEndPhase, type MeasurementPhase, type MeasurementRun, type MeasurementRunEvent, type Obj } from './runTypes';
import { type Changes, UNCHANGED, type Outcome, type Ctx, matches, type Phases, type Row } from './runRows/common';
import { DRAFT_ROWS } from './runRows/draftRows';
import { CAPTURE_ROWS } from './runRows/captureRows';
import { EQ_ROWS } from './runRows/eqRows';
import { TIMING_ROWS } from './runRows/timingRows';
import { VERIFICATION_ROWS } from './runRows/verificationRows';
import { RESTORE_ROWS } from './runRows/restoreRows';
import { FINISH_ROWS } from './runRows/finishRows';
export { checkEqHardwareSnapshot, capabilityBlockers } from './runRows/common';

export const MEASUREMENT_EVENT_TYPES = [
  'draft-updated',
  'draft-fields-updated',
  'capability-check-started',
  'capability-check-succeeded',
  'capability-check-failed',
  'pre-eq-spatial-capture-started',
  'spatial-capture-started',
  'spatial-capture-accepted',
  'spatial-capture-rejected',
  'crossover-plan-accepted',
  'crossover-applied',
  'eq-solution-previewed',
  'eq-apply-started',
  'eq-apply-succeeded',
  'eq-apply-failed',
  'post-eq-skipped',
  'eq-frozen',
  'timing-capture-started',
  'timing-channel-started',
  'timing-channels-remeasure-requested',
  'timing-channel-accepted',
  'timing-channel-rejected',
  'timing-peak-override-updated',
  'timing-solution-previewed',
  'timing-apply-started',
  'timing-apply-succeeded',
  'timing-apply-failed',
  'verification-channel-started',
  'verification-channel-accepted',
  'verification-channel-rejected',
  'operator-result-accepted',
  'step-rerun-requested',
  'eq-configuration-changed',
  'crossover-configuration-changed',
  'cancel-requested',
  'capture-failure-requested',
  'restore-succeeded',
  'restore-failed',
  'restore-retry-requested',
  'stage-focus-recorded',
  'lr-match-record-captured',
  'lr-match-previewed',
  'lr-match-apply-started',
  'lr-match-apply-succeeded',
  'lr-match-apply-failed',
  'polarity-check-record-captured',
  'polarity-check-resolved',
  'pipeline-stage-completed',
  'pipeline-stage-retreated',
  'pipeline-branch-chosen',
  'preset-stash-captured',
  'preset-finish-applied',
] as const;

const LATE_RESULTS = new Set([
  'capability-check-succeeded',
  'capability-check-failed',
  'spatial-capture-accepted',
  'spatial-capture-rejected',
  'eq-apply-succeeded',
  'eq-apply-failed',
  'timing-channel-accepted',
  'timing-channel-rejected',
  'timing-apply-succeeded',
  'timing-apply-failed',
  'verification-channel-accepted',
  'verification-channel-rejected',
  'restore-succeeded',
  'restore-failed',
  'lr-match-apply-succeeded',
  'lr-match-apply-failed',
]);

const TERMINAL_ALLOWED = new Set([
  'eq-configuration-changed',
  'crossover-configuration-changed',
  'step-rerun-requested',
  'preset-finish-applied',
  'pipeline-stage-completed',
  'restore-retry-requested',
]);

// ------------------------------------------------------------ envelope

function normalizeEvent(run: MeasurementRun, raw: unknown): MeasurementRunEvent {
  if (!isObject(raw)) refuseDetail('INVALID_EVENT', 'Event must be an object');
  if (!isNonEmptyString(raw.type)) refuseDetail('INVALID_EVENT', 'event.type must be a non-empty string');
  const eventId = raw.eventId === undefined ? `${run.runId}:${run.sequence + 1}` : raw.eventId;
  if (!isNonEmptyString(eventId)) refuseDetail('INVALID_EVENT', 'event.eventId must be a non-empty string');
  if (raw.runId !== run.runId) refuseDetail('RUN_MISMATCH', 'Event belongs to a different run');
  if (!isInteger(raw.generation) || raw.generation < 1)
    refuseDetail('INVALID_EVENT', 'event.generation must be a positive integer');
  const payload = raw.payload === undefined || raw.payload === null ? {} : raw.payload;
  if (!isObject(payload)) refuseDetail('INVALID_EVENT', 'event.payload must be an object');
  return {
    eventId,
    sequence: run.sequence + 1,
    type: raw.type,
    runId: run.runId,
    generation: raw.generation,
    at: typeof raw.at === 'string' ? raw.at : run.updatedAt,
    attemptId: typeof raw.attemptId === 'string' ? raw.attemptId : null,
    operationId: typeof raw.operationId === 'string' ? raw.operationId : null,
    payload: jsonValue<Obj>(payload, 'payload'),
  };
}

/** Every event type the run takes, with the phases it is allowed in and its handler, by stage. */
const TABLE: Record<string, Row> = {
  ...DRAFT_ROWS,
  ...CAPTURE_ROWS,
  ...EQ_ROWS,
  ...TIMING_ROWS,
  ...VERIFICATION_ROWS,
  ...RESTORE_ROWS,
  ...FINISH_ROWS,
};

function phaseAllowed(phases: Phases, phase: MeasurementPhase): boolean {
  if (phases === 'any') return true;
  if (phases === 'non-end') return !isEndPhase(phase);
  return phases.includes(phase);
}

/** The next run after one event, the same run for a stale result, or a thrown MeasurementTransitionError. */
export function reduceMeasurementRun(run: MeasurementRun, rawEvent: unknown): MeasurementRun {
  const ev = normalizeEvent(run, rawEvent);
  if (ev.generation !== run.generation) {
    if (LATE_RESULTS.has(ev.type) && ev.generation < run.generation) return run;
    refuseDetail('GENERATION_MISMATCH', 'Event belongs to a different run generation', run.phase, ev.type);
  }
  if (isEndPhase(run.phase) && !TERMINAL_ALLOWED.has(ev.type)) {
    refuse('RUN_TERMINAL', 'rtaSuite.errors.run.runTerminal', { phase: run.phase }, run.phase, ev.type);
  }
  const row = TABLE[ev.type];
  if (!row) return refuseDetail('UNKNOWN_EVENT', `Unknown measurement event ${ev.type}`, run.phase, ev.type);
  const ctx: Ctx = { run, ev, p: ev.payload };
  if (row.matchFirst && !matches(ctx, row.matchFirst)) return run;
  const phases = typeof row.phases === 'function' ? row.phases(ctx) : row.phases;
  if (!phaseAllowed(phases, run.phase))
    refuseDetail('INVALID_PHASE', `${ev.type} is not allowed while ${run.phase}`, run.phase, ev.type);
  if (row.noOp && run.activeOperation) {
    refuse(
      'OPERATION_ACTIVE',
      'rtaSuite.errors.run.operationActive',
      { operation: run.activeOperation.kind },
      run.phase,
      ev.type,
    );
  }
  let outcome: Outcome;
  try {
    outcome = row.handle(ctx);
  } catch (error) {
    if (error instanceof Error && error.name === 'MeasurementTransitionError') {
      const e = error as Error & { phase: string | null; eventType: string | null };
      if (e.phase === null) Object.assign(e, { phase: run.phase, eventType: ev.type });
    }
    throw error;
  }
  if (outcome === UNCHANGED) return run;
  return commit(run, ev, outcome);
}

function commit(run: MeasurementRun, ev: MeasurementRunEvent, changes: Changes): MeasurementRun {
  let next: MeasurementRun = {
    ...run,
    ...changes,
    sequence: ev.sequence,
    updatedAt: ev.at,
    history: [...run.history, ev],
  };
  if (next.pipeline && next.pipeline.stages.length) {
    next.pipeline =
      next.generation !== run.generation
        ? rewindPipeline(next, next.pipeline)
        : advancePipeline(next, next.pipeline, ev.at, ev.type);
  }
  if (!isObject(next.timing.transaction?.receipt) && has(next, 'stageFocus')) next = { ...next, stageFocus: null };
  // new parts are fresh copies; frozen parts of the old run are shared
  return deepFreeze(next);
}
