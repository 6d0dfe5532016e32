/**
 * The one way a measurement run changes: `reduceMeasurementRun` checks an
 * event's envelope, generation, phase and payload and returns the next run,
 * the same run (a stale or foreign result) or throws a
 * MeasurementTransitionError. The run passed in is never changed.
 */
import { snapLevel } from './catalogue';
import { deviceTimingGrid, delayMsToSamples } from './deviceTiming';
import { clone, deepFreeze, has, isFiniteNumber, isInteger, isNonEmptyString, isObject } from './json';
import {
  advancePipeline,
  attachPipeline,
  choosePipelineBranch,
  completePipelineStage,
  currentStageId,
  eqIntentFromSolution,
  jumpPipeline,
  markWriteIntentWritten,
  nextStageAfterTimingWrite,
  proposeWriteIntent,
  retreatPipeline,
  rewindPipeline,
  stageFocusIntent,
  timingIntentsFromSolution,
  verificationStagesRemaining,
} from './pipeline';
import { normalizeCrossoverDraft } from './recipes';
import { jsonValue, normalizeDraft, normalizeRequiredChannels, physicalOutputs, refuse, refuseDetail } from './run';
import {
  isEndPhase,
  type ActiveOperation,
  type CaptureBucket,
  type MeasurementPhase,
  type MeasurementRun,
  type MeasurementRunEvent,
  type Obj,
  type WriteIntent,
} from './runTypes';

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

type Changes = Partial<MeasurementRun>;
const UNCHANGED = Symbol('unchanged');
type Outcome = Changes | typeof UNCHANGED;

interface Ctx {
  run: MeasurementRun;
  ev: MeasurementRunEvent;
  p: Obj;
}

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

// ---------------------------------------------------------- operations

function matches(ctx: Ctx, kind: string): boolean {
  const op = ctx.run.activeOperation;
  return (
    !!op &&
    op.kind === kind &&
    op.generation === ctx.ev.generation &&
    op.operationId === ctx.ev.operationId &&
    op.attemptId === ctx.ev.attemptId
  );
}

function startOperation(
  ctx: Ctx,
  kind: string,
  extra: Obj = {},
  generation = ctx.run.generation,
  ids?: { operationId: unknown; attemptId: unknown },
): Changes {
  const operationId = ids ? ids.operationId : ctx.ev.operationId;
  const attemptId = ids ? ids.attemptId : ctx.ev.attemptId;
  const prefix = ids ? 'payload.restore' : 'event.';
  if (!isNonEmptyString(operationId))
    refuseDetail(
      'INVALID_EVENT',
      ids ? `${prefix}OperationId must be a non-empty string` : 'event.operationId must be a non-empty string',
    );
  if (!isNonEmptyString(attemptId))
    refuseDetail(
      'INVALID_EVENT',
      ids ? `${prefix}AttemptId must be a non-empty string` : 'event.attemptId must be a non-empty string',
    );
  if (ctx.run.attempts.some((a) => a.attemptId === attemptId))
    refuseDetail('DUPLICATE_ATTEMPT', `Attempt ${attemptId} already exists`);
  const op: ActiveOperation = { runId: ctx.run.runId, generation, operationId, attemptId, kind, ...extra };
  return { activeOperation: op, attempts: [...ctx.run.attempts, { ...op, status: 'running', startedAt: ctx.ev.at }] };
}

function settleAttempt(attempts: readonly Obj[], attemptId: unknown, status: string, extra: Obj = {}): Obj[] {
  return attempts.map((a) => (a.attemptId === attemptId ? { ...a, ...extra, status } : a));
}

const errorOr = (p: Obj, fallback: Obj): Obj => (isObject(p.error) ? p.error : fallback);

function startRestore(ctx: Ctx, reason: string, error: Obj | null): Changes {
  const { run, p } = ctx;
  const generation = run.generation + 1;
  let attempts = run.attempts;
  if (run.activeOperation) {
    attempts = settleAttempt(
      attempts,
      run.activeOperation.attemptId,
      reason === 'cancel' ? 'cancelled' : 'failed',
      error ? { error } : {},
    );
  }
  const started = startOperation({ ...ctx, run: { ...run, attempts } }, 'restore', { reason }, generation, {
    operationId: p.restoreOperationId,
    attemptId: p.restoreAttemptId,
  });
  return {
    ...started,
    generation,
    phase: 'restoring',
    restore: { reason, failure: error, returnPhase: reason === 'cancel' ? 'cancelled' : 'failed' },
    lastError: error,
  };
}

// --------------------------------------------------------------- resets

const resetTiming = (reason: string | null): MeasurementRun['timing'] => ({
  solution: null,
  transaction: null,
  invalidatedBy: reason,
});
const RESET_LR: MeasurementRun['lrMatch'] = { preview: null, applied: false, records: null, analysis: null };
const RESET_POLARITY: MeasurementRun['polarityCheck'] = { plan: null, records: null, result: null };
const resetEq = (reason: string): MeasurementRun['eq'] => ({
  preview: null,
  transaction: null,
  appliedSnapshot: null,
  frozenSnapshot: null,
  appliedCount: 0,
  invalidatedBy: reason,
});
const RESET_XO: MeasurementRun['crossover'] = { candidate: null, plan: null, applied: null };
const buckets = (run: MeasurementRun, empty: CaptureBucket[]) => {
  const out = { ...run.captures };
  for (const b of empty) out[b] = {};
  return out;
};

// --------------------------------------------------------------- checks

const channelIds = (run: MeasurementRun) => run.requiredChannels.map((c) => c.id);
const allPresent = (run: MeasurementRun, bucket: CaptureBucket) =>
  run.requiredChannels.every((c) => isObject(run.captures[bucket][c.id]));

function requireKnownChannel(run: MeasurementRun, id: unknown): string {
  if (!isNonEmptyString(id)) refuseDetail('INVALID_EVENT', 'payload.channelId must be a non-empty string');
  if (!channelIds(run).includes(id)) refuseDetail('UNKNOWN_CHANNEL', `Channel ${id} is not required by this run`);
  return id;
}

function requireString(value: unknown, field: string): string {
  if (!isNonEmptyString(value)) refuseDetail('INVALID_EVENT', `${field} must be a non-empty string`);
  return value;
}

function validEqSolution(run: MeasurementRun, solution: unknown): Obj {
  if (!isObject(solution)) refuseDetail('INVALID_EVENT', 'payload.solution must be an object');
  requireString(solution.solutionId, 'payload.solution.solutionId');
  if (solution.scope !== 'eq-only')
    refuseDetail('EQ_SCOPE_INVALID', 'EQ solution must be eq-only; crossover filters are solved later');
  if ((solution.protectionRevision ?? null) !== run.capability.protectionRevision)
    refuse('PROTECTION_MISMATCH', 'rtaSuite.errors.run.eqProtectionMismatch');
  if (!isObject(solution.channels)) refuseDetail('INVALID_EVENT', 'payload.solution.channels must be an object');
  return solution;
}

function validReceipt(receipt: Obj): void {
  for (const f of ['transactionId', 'appliedSnapshotId', 'readbackSnapshotId'])
    requireString(receipt[f], `payload.${f}`);
  if (receipt.readbackMatches !== true) refuse('READBACK_NOT_VERIFIED', 'rtaSuite.errors.run.readbackNotVerified');
}

const presetSlotOf = (run: MeasurementRun): unknown => {
  const binding = run.capability.report?.deviceBinding;
  return isObject(binding) ? binding.presetSlot : undefined;
};

/** Checks one output's EQ read-back: 30 slots matching the active mask, not bypassed, right preset. */
export function checkEqHardwareSnapshot(
  snapshot: unknown,
  path: string,
  channelIndex: number,
  presetSlot: unknown,
): void {
  const fail = (where: string): never =>
    refuse('EQ_HARDWARE_SNAPSHOT_INVALID', 'rtaSuite.errors.run.eqSnapshotInvalid', { path: where });
  if (!isObject(snapshot)) return fail(path);
  if (snapshot.channelIndex !== channelIndex) fail(`${path}.channelIndex`);
  if (snapshot.presetSlot !== presetSlot || !isInteger(snapshot.presetSlot)) fail(`${path}.presetSlot`);
  if (snapshot.eqsBypass !== false) fail(`${path}.eqsBypass`);
  const mask = snapshot.activeMask;
  if (!isInteger(mask) || mask < 0 || mask > 0xffffffff) fail(`${path}.activeMask`);
  const slots = snapshot.slots;
  if (!Array.isArray(slots) || slots.length !== 30) return fail(`${path}.slots`);
  slots.forEach((slot, i) => {
    const at = `${path}.slots[${i}]`;
    if (!isObject(slot)) return fail(at);
    const bit = Math.floor((mask as number) / 2 ** i) % 2 === 1;
    if (slot.slotIndex !== i || slot.active !== bit) fail(at);
    if (
      !isFiniteNumber(slot.freq) ||
      !isFiniteNumber(slot.gain) ||
      !isFiniteNumber(slot.q) ||
      !isInteger(slot.wireType) ||
      !isNonEmptyString(slot.mode)
    )
      fail(at);
  });
}

function checkEqCoverage(run: MeasurementRun, coverage: unknown, path: string): void {
  if (!isObject(coverage)) refuse('EQ_HARDWARE_COVERAGE', 'rtaSuite.errors.run.eqSnapshotCoverage', { path });
  const outputs = run.requiredChannels.flatMap(physicalOutputs);
  const expected = new Set(outputs.map((o) => `out-${o + 1}`));
  const keys = Object.keys(coverage);
  if (!outputs.length || keys.length !== expected.size || keys.some((k) => !expected.has(k))) {
    refuse('EQ_HARDWARE_COVERAGE', 'rtaSuite.errors.run.eqSnapshotCoverage', { path });
  }
  for (const key of keys)
    checkEqHardwareSnapshot(coverage[key], `${path}.${key}`, Number(key.slice(4)) - 1, presetSlotOf(run));
}

function checkChannelSnapshot(run: MeasurementRun, channelId: string, snapshot: unknown, path: string): void {
  const channel = run.requiredChannels.find((c) => c.id === channelId)!;
  const outputs = physicalOutputs(channel);
  const index =
    isObject(snapshot) && outputs.includes(snapshot.channelIndex as number)
      ? (snapshot.channelIndex as number)
      : (outputs[0] ?? -1);
  checkEqHardwareSnapshot(snapshot, path, index, presetSlotOf(run));
}

const EQ_MODES = new Set(['parametric', 'lowshelf', 'highshelf', 'notch', 'bandpass', 'allpass', 'tilt']);

function validFilter(f: unknown): boolean {
  return (
    isObject(f) &&
    isFiniteNumber(f.freq) &&
    f.freq > 0 &&
    isFiniteNumber(f.slope) &&
    f.slope >= 0 &&
    isNonEmptyString(f.filterType) &&
    isFiniteNumber(f.q) &&
    f.q > 0 &&
    typeof f.bypass === 'boolean'
  );
}

function validBand(b: unknown): boolean {
  if (!isObject(b) || typeof b.mode !== 'string' || !EQ_MODES.has(b.mode.toLowerCase())) return false;
  if (!isFiniteNumber(b.freq) || b.freq < 20 || b.freq > 20000) return false;
  if (!isFiniteNumber(b.q) || b.q < 0.1 || b.q > 15) return false;
  if (!isFiniteNumber(b.gain) || b.gain < -24 || b.gain > 12) return false;
  return b.mode.toLowerCase() !== 'allpass' || Math.abs(b.gain) <= 1e-9;
}

/** The timing solution's checks, including that every delay fits the device's timing grid. */
function validTimingSolution(run: MeasurementRun, solution: unknown): Obj {
  if (!isObject(solution)) refuseDetail('INVALID_EVENT', 'payload.solution must be an object');
  requireString(solution.solutionId, 'payload.solution.solutionId');
  if (solution.alignmentBasis !== 'frequency-domain' || solution.distanceDerived !== false) {
    refuseDetail('TIMING_SOLUTION_BASIS_INVALID', 'Timing solution must use measured frequency-domain phase');
  }
  const channels = solution.channels;
  if (!Array.isArray(channels) || channels.length !== run.requiredChannels.length) {
    refuseDetail('TIMING_CHANNEL_COVERAGE', 'Timing solution must cover every channel exactly once');
  }
  const outputs = run.requiredChannels.flatMap(physicalOutputs);
  if (outputs.length < run.requiredChannels.length)
    refuseDetail('TIMING_CHANNEL_COVERAGE', 'Required channel ids are not hardware-addressable');
  const seen = new Set<number>();
  const grid = deviceTimingGrid(
    isObject(run.capability.report) ? run.capability.report.deviceTiming : run.draft.deviceTiming,
  );
  for (const c of channels as unknown[]) {
    if (!isObject(c) || !isInteger(c.channelIndex) || !outputs.includes(c.channelIndex) || seen.has(c.channelIndex)) {
      refuseDetail('TIMING_CHANNEL_COVERAGE', 'Timing solution contains an unknown or duplicate channel');
    }
    seen.add(c.channelIndex as number);
    if (!isFiniteNumber(c.delayMs) || c.delayMs < 0 || c.delayMs > 14 || delayMsToSamples(c.delayMs, grid) === null) {
      refuse('TIMING_DELAY_RANGE', 'rtaSuite.errors.run.timingDelayRange');
    }
    if (
      typeof c.polarityInverted !== 'boolean' ||
      c.xoverBypass !== false ||
      c.eqsBypass !== false ||
      !validFilter(c.hpf) ||
      !validFilter(c.lpf)
    ) {
      refuseDetail('TIMING_TARGET_INVALID', 'Timing solution contains an invalid channel target');
    }
    if (c.eqBands !== undefined && c.eqBands !== null && (!Array.isArray(c.eqBands) || !c.eqBands.every(validBand))) {
      refuseDetail('TIMING_TARGET_INVALID', 'Timing solution contains an invalid complete EQ target');
    }
  }
  const diag = solution.diagnostics;
  if (!isObject(diag) || diag.runId !== run.runId || diag.eqGeneration !== run.generation)
    refuse('TIMING_CONTEXT_MISMATCH', 'rtaSuite.errors.run.timingContextMismatch');
  return solution;
}

const CHANGED = 'Verification refinement may only change delay/polarity or remove measured harmful allpasses';

function checkRefinement(stored: Obj, next: Obj): void {
  if (!Array.isArray(stored.channels) || !Array.isArray(stored.transitions) || !Array.isArray(next.transitions)) {
    refuseDetail(
      'TIMING_REFINEMENT_PROCESSING_CHANGED',
      'Verification refinement requires an existing complete processing target',
    );
  }
  const diag = isObject(next.diagnostics) ? next.diagnostics : {};
  const refinement = isObject(diag.verificationRefinement) ? diag.verificationRefinement : {};
  const list = refinement.removedPhaseEqChannels;
  const quality = isObject(refinement.phaseEqRemovalQuality) ? refinement.phaseEqRemovalQuality : {};
  const after = isObject(quality.after) ? quality.after.measuredLimitCount : undefined;
  const before = isObject(quality.before) ? quality.before.measuredLimitCount : undefined;
  const removable =
    Array.isArray(list) &&
    list.length > 0 &&
    list.every(isInteger) &&
    new Set(list).size === list.length &&
    refinement.filtersLocked === true &&
    refinement.sourceSolutionId === stored.solutionId &&
    isFiniteNumber(after) &&
    isFiniteNumber(before) &&
    after > before
      ? new Set(list as number[])
      : new Set<number>();
  const storedChannels = (stored.channels as unknown[]).filter(isObject);
  const nextChannels = (next.channels as unknown[]).filter(isObject);
  const fail = () => refuseDetail('TIMING_REFINEMENT_PROCESSING_CHANGED', CHANGED);
  if (storedChannels.length !== nextChannels.length) fail();
  const same = (a: unknown, b: unknown) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
  const isAllpass = (b: unknown) => isObject(b) && typeof b.mode === 'string' && b.mode.toLowerCase() === 'allpass';
  for (const old of storedChannels) {
    const now = nextChannels.find((c) => c.channelIndex === old.channelIndex);
    if (!now) return fail();
    for (const f of ['channelIndex', 'hpf', 'lpf', 'xoverBypass', 'eqsBypass']) if (!same(old[f], now[f])) fail();
    if (removable.has(old.channelIndex as number)) {
      const oldBands = Array.isArray(old.eqBands) ? old.eqBands : [];
      if (
        !oldBands.some(isAllpass) ||
        !same(
          oldBands.filter((b) => !isAllpass(b)),
          now.eqBands,
        )
      )
        fail();
    } else if (!same(old.eqBands, now.eqBands)) fail();
  }
  for (const index of removable) if (!storedChannels.some((c) => c.channelIndex === index)) fail();
  const oldT = (stored.transitions as unknown[]).filter(isObject);
  const newT = (next.transitions as unknown[]).filter(isObject);
  if (oldT.length !== newT.length) fail();
  oldT.forEach((t, i) => {
    for (const f of ['transitionId', 'groupId', 'lowChannelIndex', 'highChannelIndex', 'lpf', 'hpf'])
      if (!same(t[f], newT[i][f])) fail();
  });
}

/** The capability blockers of a check report. */
export function capabilityBlockers(run: MeasurementRun, report: unknown): { code: string; channelId: string | null }[] {
  const out: { code: string; channelId: string | null }[] = [];
  const r = isObject(report) ? report : {};
  const add = (code: string, channelId: string | null = null) => out.push({ code, channelId });
  for (const f of [
    'spatialCaptureSupported',
    'timingSweepSupported',
    'transactionalApplySupported',
    'readbackSupported',
    'restoreSupported',
  ]) {
    if (r[f] !== true) add(`capability.${f}`);
  }
  const b = isObject(r.deviceBinding) ? r.deviceBinding : null;
  if (
    !b ||
    !b.model ||
    !isNonEmptyString(b.serialNumber) ||
    !isInteger(b.presetSlot) ||
    !isInteger(b.connectionGeneration)
  )
    add('capability.device-binding');
  if (!isNonEmptyString(r.protectionRevision)) add('protection.revision-missing');
  const audio = isObject(r.audio) ? r.audio : {};
  const ref = isObject(audio.timingReference) ? audio.timingReference : {};
  if (audio.sourceMode === 'headUnit') {
    if (!(isObject(audio.oemSequence) && audio.oemSequence.supported === true && ref.kind === 'acoustic-sequence'))
      add('capability.oem-sequence');
  } else if (!(
    isObject(audio.loopbackProbe) &&
    audio.loopbackProbe.verified === true &&
    ref.kind === 'electrical-loopback' &&
    ref.signalVerified === true
  )) {
    add('capability.loopback-signal');
  }
  const channels = isObject(r.channels) ? r.channels : {};
  for (const c of run.requiredChannels) {
    const entry = isObject(channels[c.id]) ? (channels[c.id] as Obj) : {};
    if (entry.spatialCaptureSupported !== true) add('capability.spatial-channel', c.id);
    if (!Array.isArray(entry.timingMethods) || !entry.timingMethods.includes(c.timingMethod))
      add('capability.timing-method', c.id);
    const prot = isObject(entry.protection) ? entry.protection : {};
    if (prot.safe !== true) add('protection.unsafe', c.id);
    if (!(isFiniteNumber(prot.lowHz) && isFiniteNumber(prot.highHz) && prot.lowHz >= 0 && prot.highHz > prot.lowHz))
      add('protection.invalid-band', c.id);
    if (!(isFiniteNumber(prot.maxStimulusDbfs) && prot.maxStimulusDbfs <= 0)) add('protection.invalid-level', c.id);
  }
  return out;
}

function checkTimingCapture(run: MeasurementRun, channelId: string, result: Obj): void {
  requireString(result.measurementId, 'payload.result.measurementId');
  const channel = run.requiredChannels.find((c) => c.id === channelId)!;
  if (result.method !== channel.timingMethod)
    refuseDetail('TIMING_METHOD_MISMATCH', `Channel ${channelId} requires ${channel.timingMethod}`);
  if (channel.role === 'subwoofer') {
    if (
      ['arrivalTimeMs', 'distanceMeters', 'impulseDelayMs', 'impulseResponse', 'irDistanceMeters'].some((k) =>
        has(result, k),
      )
    ) {
      refuseDetail('SUBWOOFER_IR_FORBIDDEN', 'Subwoofer timing may not contain IR arrival or distance data');
    }
    const ref = result.referenceChannelId;
    const refChannel = run.requiredChannels.find((c) => c.id === ref);
    if (!refChannel) refuseDetail('UNKNOWN_CHANNEL', `Channel ${String(ref)} is not required by this run`);
    if (refChannel.role === 'subwoofer')
      refuseDetail('INVALID_PHASE_REFERENCE', 'Subwoofer timing requires a non-subwoofer phase reference');
    const rec = result.record;
    if (
      isObject(rec) &&
      ((Array.isArray(rec.impulse) && rec.impulse.length) ||
        (Array.isArray(rec.loopbackImpulse) && rec.loopbackImpulse.length) ||
        (isObject(rec.timingReference) && isFiniteNumber(rec.timingReference.relativeArrivalSamples)))
    ) {
      refuseDetail('SUBWOOFER_IR_FORBIDDEN', 'Subwoofer timing record must contain phase only, never IR arrival data');
    }
  }
  checkChannelSnapshot(run, channelId, result.eqHardwareSnapshot, 'payload.result.eqHardwareSnapshot');
  if ((result.protectionRevision ?? null) !== run.capability.protectionRevision)
    refuse('PROTECTION_MISMATCH', 'rtaSuite.errors.run.timingCaptureProtectionMismatch');
}

function acceptCapture(ctx: Ctx, bucket: CaptureBucket, ready: MeasurementPhase, entry: Obj): Changes {
  const { run, p } = ctx;
  const channelId = run.activeOperation!.channelId as string;
  const captures = { ...run.captures, [bucket]: { ...run.captures[bucket], [channelId]: entry } };
  const complete = run.requiredChannels.every((c) => isObject(captures[bucket][c.id]));
  const result = isObject(p.result) ? p.result : {};
  return {
    captures,
    phase: complete ? ready : run.phase,
    attempts: settleAttempt(run.attempts, run.activeOperation!.attemptId, 'accepted', {
      measurementId: result.measurementId,
    }),
    activeOperation: null,
    lastError: null,
  };
}

function rejectResult(ctx: Ctx, fallback: Obj): Changes {
  const error = errorOr(ctx.p, fallback);
  return {
    activeOperation: null,
    attempts: settleAttempt(ctx.run.attempts, ctx.ev.attemptId, 'rejected', { error }),
    lastError: error,
  };
}

const LAYERS = ['crossover', 'eq', 'timing'];
const propose = (intents: readonly WriteIntent[], list: Obj[]) =>
  list.reduce<WriteIntent[]>(
    (acc, intent) => {
      if (!LAYERS.includes(intent.layer as string))
        refuseDetail('INVALID_EVENT', 'payload.writeIntent.layer must be crossover, eq or timing');
      return proposeWriteIntent(acc, {
        sourceStage: 'eq',
        solutionId: null,
        summary: '',
        channels: [],
        ...intent,
      } as unknown as WriteIntent);
    },
    [...intents],
  );

const speakerLabels = (run: MeasurementRun): Record<number, string> => {
  const out: Record<number, string> = {};
  for (const c of run.requiredChannels) for (const o of physicalOutputs(c)) out[o] = c.label;
  return out;
};

// -------------------------------------------------------- transition table

type Phases = readonly MeasurementPhase[] | 'any' | 'non-end';
interface Row {
  phases: Phases | ((ctx: Ctx) => Phases);
  noOp?: boolean;
  matchFirst?: string;
  handle: (ctx: Ctx) => Outcome;
}

const NON_END: Phases = 'non-end';

function withSolutionGeneration(solution: Obj | null, generation: number): Obj | null {
  if (!solution) return null;
  return {
    ...solution,
    diagnostics: { ...(isObject(solution.diagnostics) ? solution.diagnostics : {}), eqGeneration: generation },
  };
}

function rerun(ctx: Ctx): Outcome {
  const { run } = ctx;
  const step = typeof ctx.p.step === 'string' ? ctx.p.step.trim().toLowerCase() : '';
  const gen = run.generation + 1;
  const allowed = (phases: MeasurementPhase[]) => {
    if (!phases.includes(run.phase))
      refuseDetail('INVALID_PHASE', `step-rerun-requested is not allowed while ${run.phase}`, run.phase, ctx.ev.type);
  };
  const receipt = isObject(run.timing.transaction?.receipt);
  switch (step) {
    case 'pre-eq':
      allowed(['pre-eq-spatial-capture', 'pre-eq-spatial-ready', 'complete']);
      return {
        generation: gen,
        phase: 'pre-eq-spatial-capture',
        captures: buckets(run, ['preEq', 'postEq', 'timing', 'verification']),
        eq: resetEq('pre-eq-rerun'),
        crossover: RESET_XO,
        timing: resetTiming('pre-eq-rerun'),
        stageFocus: null,
        lrMatch: RESET_LR,
        polarityCheck: RESET_POLARITY,
      };
    case 'post-eq':
      allowed(['post-eq-spatial-capture', 'post-eq-spatial-ready', 'complete']);
      if (!run.eq.appliedSnapshot) refuse('EQ_NOT_APPLIED', 'rtaSuite.errors.run.rerunPostEqNeedsEq');
      return {
        generation: gen,
        phase: 'post-eq-spatial-capture',
        captures: buckets(run, ['postEq', 'timing', 'verification']),
        timing: resetTiming('post-eq-rerun'),
        stageFocus: null,
        lrMatch: RESET_LR,
        polarityCheck: RESET_POLARITY,
      };
    case 'crossover-plan':
    case 'xo-plan':
      allowed(['pre-eq-spatial-ready', 'crossover-plan-ready', 'eq-preview']);
      if (!allPresent(run, 'preEq')) refuse('MISSING_CHANNELS', 'rtaSuite.errors.run.rerunCrossoverNeedsSurvey');
      return {
        generation: gen,
        phase: 'pre-eq-spatial-ready',
        crossover: RESET_XO,
        eq: resetEq('crossover-plan-rerun'),
        captures: buckets(run, ['postEq', 'timing', 'verification']),
        timing: resetTiming('crossover-plan-rerun'),
      };
    case 'timing':
      allowed(['timing-capture', 'timing-ready', 'timing-preview', 'complete']);
      if (!run.eq.frozenSnapshot) refuse('EQ_NOT_FROZEN', 'rtaSuite.errors.run.rerunTimingNeedsFrozenEq');
      return {
        generation: gen,
        phase: 'timing-capture',
        captures: buckets(run, ['timing', 'verification']),
        timing: resetTiming('timing-rerun'),
        stageFocus: null,
        lrMatch: RESET_LR,
        polarityCheck: RESET_POLARITY,
      };
    case 'verification':
      allowed(['verifying', 'complete']);
      if (!run.timing.solution || !receipt)
        refuse('TIMING_NOT_APPLIED', 'rtaSuite.errors.run.rerunVerificationNeedsTiming');
      return {
        generation: gen,
        phase: 'verifying',
        captures: buckets(run, ['verification']),
        timing: { ...run.timing, solution: withSolutionGeneration(run.timing.solution, gen) },
      };
    case 'lr-match': {
      allowed(['verifying', 'complete']);
      const onlyMatch = run.pipeline?.stages.length === 1 && run.pipeline.stages[0].id === 'match-lr';
      if (!onlyMatch && (!run.timing.solution || !receipt))
        refuse('TIMING_NOT_APPLIED', 'rtaSuite.errors.run.rerunLrMatchNeedsTiming');
      return {
        generation: gen,
        phase: 'verifying',
        captures: buckets(run, ['verification']),
        lrMatch: RESET_LR,
        timing: { ...run.timing, solution: withSolutionGeneration(run.timing.solution, gen) },
        ...(run.pipeline ? { pipeline: jumpPipeline(run.pipeline, 'match-lr') } : {}),
      };
    }
    default:
      return refuseDetail('INVALID_STEP', `Unsupported measurement step: ${step || 'empty'}`, run.phase, ctx.ev.type);
  }
}

const TABLE: Record<string, Row> = {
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
            passed: true,
            acceptanceMode: 'operator-override',
            solutionId: solution.solutionId,
            diagnostics: { operatorOverride: true, message, stereoSystemVerification: stereo },
          },
          eqHardwareSnapshot:
            isObject(timing) && isObject(timing.eqHardwareSnapshot) ? timing.eqHardwareSnapshot : null,
          operatorOverride: true,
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
