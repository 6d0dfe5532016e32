/**
 * What the rows of the measurement run's event table share: the context of
 * an event, the operation and attempt bookkeeping, the payload checks and
 * the resets a new generation makes.
 */
import { deviceTimingGrid, delayMsToSamples } from '../deviceTiming';
import { has, isFiniteNumber, isInteger, isNonEmptyString, isObject } from '../json';
import { jumpPipeline, proposeWriteIntent } from '../pipeline';
import { physicalOutputs, refuse, refuseDetail } from '../run';
import {
  type ActiveOperation,
  type CaptureBucket,
  type MeasurementPhase,
  type MeasurementRun,
  type MeasurementRunEvent,
  type Obj,
  type WriteIntent,
} from '../runTypes';

export type Changes = Partial<MeasurementRun>;
export const UNCHANGED = Symbol('unchanged');
export type Outcome = Changes | typeof UNCHANGED;

export interface Ctx {
  run: MeasurementRun;
  ev: MeasurementRunEvent;
  p: Obj;
}

// ---------------------------------------------------------- operations

export function matches(ctx: Ctx, kind: string): boolean {
  const op = ctx.run.activeOperation;
  return (
    !!op &&
    op.kind === kind &&
    op.generation === ctx.ev.generation &&
    op.operationId === ctx.ev.operationId &&
    op.attemptId === ctx.ev.attemptId
  );
}

export function startOperation(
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

export function settleAttempt(attempts: readonly Obj[], attemptId: unknown, status: string, extra: Obj = {}): Obj[] {
  return attempts.map((a) => (a.attemptId === attemptId ? { ...a, ...extra, status } : a));
}

export const errorOr = (p: Obj, fallback: Obj): Obj => (isObject(p.error) ? p.error : fallback);

export function startRestore(ctx: Ctx, reason: string, error: Obj | null): Changes {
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

export const resetTiming = (reason: string | null): MeasurementRun['timing'] => ({
  solution: null,
  transaction: null,
  invalidatedBy: reason,
});
export const RESET_LR: MeasurementRun['lrMatch'] = { preview: null, applied: false, records: null, analysis: null };
export const RESET_POLARITY: MeasurementRun['polarityCheck'] = { plan: null, records: null, result: null };
export const resetEq = (reason: string): MeasurementRun['eq'] => ({
  preview: null,
  transaction: null,
  appliedSnapshot: null,
  frozenSnapshot: null,
  appliedCount: 0,
  invalidatedBy: reason,
});
export const RESET_XO: MeasurementRun['crossover'] = { candidate: null, plan: null, applied: null };
export const buckets = (run: MeasurementRun, empty: CaptureBucket[]) => {
  const out = { ...run.captures };
  for (const b of empty) out[b] = {};
  return out;
};

// --------------------------------------------------------------- checks

export const channelIds = (run: MeasurementRun) => run.requiredChannels.map((c) => c.id);
export const allPresent = (run: MeasurementRun, bucket: CaptureBucket) =>
  run.requiredChannels.every((c) => isObject(run.captures[bucket][c.id]));

export function requireKnownChannel(run: MeasurementRun, id: unknown): string {
  if (!isNonEmptyString(id)) refuseDetail('INVALID_EVENT', 'payload.channelId must be a non-empty string');
  if (!channelIds(run).includes(id)) refuseDetail('UNKNOWN_CHANNEL', `Channel ${id} is not required by this run`);
  return id;
}

export function requireString(value: unknown, field: string): string {
  if (!isNonEmptyString(value)) refuseDetail('INVALID_EVENT', `${field} must be a non-empty string`);
  return value;
}

export function validEqSolution(run: MeasurementRun, solution: unknown): Obj {
  if (!isObject(solution)) refuseDetail('INVALID_EVENT', 'payload.solution must be an object');
  requireString(solution.solutionId, 'payload.solution.solutionId');
  if (solution.scope !== 'eq-only')
    refuseDetail('EQ_SCOPE_INVALID', 'EQ solution must be eq-only; crossover filters are solved later');
  if ((solution.protectionRevision ?? null) !== run.capability.protectionRevision)
    refuse('PROTECTION_MISMATCH', 'rtaSuite.errors.run.eqProtectionMismatch');
  if (!isObject(solution.channels)) refuseDetail('INVALID_EVENT', 'payload.solution.channels must be an object');
  return solution;
}

export function validReceipt(receipt: Obj): void {
  for (const f of ['transactionId', 'appliedSnapshotId', 'readbackSnapshotId'])
    requireString(receipt[f], `payload.${f}`);
  if (receipt.readbackMatches !== true) refuse('READBACK_NOT_VERIFIED', 'rtaSuite.errors.run.readbackNotVerified');
}

export const presetSlotOf = (run: MeasurementRun): unknown => {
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

export function checkEqCoverage(run: MeasurementRun, coverage: unknown, path: string): void {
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

export function checkChannelSnapshot(run: MeasurementRun, channelId: string, snapshot: unknown, path: string): void {
  const channel = run.requiredChannels.find((c) => c.id === channelId)!;
  const outputs = physicalOutputs(channel);
  const index =
    isObject(snapshot) && outputs.includes(snapshot.channelIndex as number)
      ? (snapshot.channelIndex as number)
      : (outputs[0] ?? -1);
  checkEqHardwareSnapshot(snapshot, path, index, presetSlotOf(run));
}

export const EQ_MODES = new Set(['parametric', 'lowshelf', 'highshelf', 'notch', 'bandpass', 'allpass', 'tilt']);

export function validFilter(f: unknown): boolean {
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

export function validBand(b: unknown): boolean {
  if (!isObject(b) || typeof b.mode !== 'string' || !EQ_MODES.has(b.mode.toLowerCase())) return false;
  if (!isFiniteNumber(b.freq) || b.freq < 20 || b.freq > 20000) return false;
  if (!isFiniteNumber(b.q) || b.q < 0.1 || b.q > 15) return false;
  if (!isFiniteNumber(b.gain) || b.gain < -24 || b.gain > 12) return false;
  return b.mode.toLowerCase() !== 'allpass' || Math.abs(b.gain) <= 1e-9;
}

/** The timing solution's checks, including that every delay fits the device's timing grid. */
export function validTimingSolution(run: MeasurementRun, solution: unknown): Obj {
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

export const CHANGED = 'Verification refinement may only change delay/polarity or remove measured harmful allpasses';

export function checkRefinement(stored: Obj, next: Obj): void {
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

export function checkTimingCapture(run: MeasurementRun, channelId: string, result: Obj): void {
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

export function acceptCapture(ctx: Ctx, bucket: CaptureBucket, ready: MeasurementPhase, entry: Obj): Changes {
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

export function rejectResult(ctx: Ctx, fallback: Obj): Changes {
  const error = errorOr(ctx.p, fallback);
  return {
    activeOperation: null,
    attempts: settleAttempt(ctx.run.attempts, ctx.ev.attemptId, 'rejected', { error }),
    lastError: error,
  };
}

export const LAYERS = ['crossover', 'eq', 'timing'];
export const propose = (intents: readonly WriteIntent[], list: Obj[]) =>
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

export const speakerLabels = (run: MeasurementRun): Record<number, string> => {
  const out: Record<number, string> = {};
  for (const c of run.requiredChannels) for (const o of physicalOutputs(c)) out[o] = c.label;
  return out;
};

// -------------------------------------------------------- transition table

export type Phases = readonly MeasurementPhase[] | 'any' | 'non-end';
export interface Row {
  phases: Phases | ((ctx: Ctx) => Phases);
  noOp?: boolean;
  matchFirst?: string;
  handle: (ctx: Ctx) => Outcome;
}

export const NON_END: Phases = 'non-end';

export function withSolutionGeneration(solution: Obj | null, generation: number): Obj | null {
  if (!solution) return null;
  return {
    ...solution,
    diagnostics: { ...(isObject(solution.diagnostics) ? solution.diagnostics : {}), eqGeneration: generation },
  };
}

export function rerun(ctx: Ctx): Outcome {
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
