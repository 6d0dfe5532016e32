/**
 * The measurement-run document: creation, the refusal error, the stored
 * form's validation, parsing with upgrades of older documents and
 * serialising.
 */
import { makeError, type TextValues } from '@/i18n/errors';
import { normalizeCurvePoints, snapLevel } from './catalogue';
import { deepFreeze, has, isInteger, isNonEmptyString, isObject, JsonShapeError, toJson } from './json';
import { buildPipelineRecord } from './pipeline';
import { normalizeCrossoverDraft } from './recipes';
import {
  isEndPhase,
  MEASUREMENT_PHASES,
  type MeasurementRun,
  type MeasurementRunEvent,
  type Obj,
  type RequiredChannel,
} from './runTypes';

export const RUN_KIND = 'measurement-session';
export const RUN_SCHEMA_VERSION = 1;

export class MeasurementTransitionError extends Error {
  override readonly name = 'MeasurementTransitionError';
  constructor(
    readonly code: string | null,
    readonly phase: string | null,
    readonly eventType: string | null,
    readonly i18nKey: string,
    readonly i18nParams?: TextValues,
  ) {
    super(makeError(i18nKey, i18nParams).message);
  }
}

/** A refusal with a UI text key. */
export function refuse(
  code: string | null,
  key: string,
  params?: TextValues,
  phase: string | null = null,
  eventType: string | null = null,
): never {
  throw new MeasurementTransitionError(code, phase, eventType, key, params);
}

/** A refusal whose text is a technical detail (shown as an internal error). */
export function refuseDetail(
  code: string | null,
  detail: string,
  phase: string | null = null,
  eventType: string | null = null,
): never {
  throw new MeasurementTransitionError(code, phase, eventType, 'rtaSuite.errors.internal', { detail });
}

/** A JSON copy of any value stored in a run; odd data is refused with its path. */
export function jsonValue<T>(value: unknown, path: string): T {
  try {
    return toJson(value, path) as T;
  } catch (error) {
    if (error instanceof JsonShapeError) refuseDetail('INVALID_EVENT', error.message);
    throw error;
  }
}

// ------------------------------------------------------------ channels

const OUT_ID = /^out-(\d+)$/;

/** The physical outputs of a channel: its indexes, else n-1 of an "out-<n>" id. */
export function physicalOutputs(channel: RequiredChannel): number[] {
  if (channel.channelIndexes?.length) return channel.channelIndexes;
  const m = OUT_ID.exec(channel.id);
  return m && Number(m[1]) >= 1 ? [Number(m[1]) - 1] : [];
}

export function normalizeRequiredChannels(value: unknown): RequiredChannel[] {
  if (!Array.isArray(value) || value.length === 0)
    refuse('INVALID_CHANNEL_SELECTION', 'rtaSuite.errors.run.noChannels');
  const channels = value.map((raw, i): RequiredChannel => {
    if (!isObject(raw)) refuseDetail(null, `requiredChannels[${i}] must be an object`);
    if (!isNonEmptyString(raw.id))
      refuseDetail('INVALID_EVENT', `requiredChannels[${i}].id must be a non-empty string`);
    const role = raw.role === 'subwoofer' ? 'subwoofer' : 'speaker';
    const method = raw.timingMethod ?? (role === 'subwoofer' ? 'phase-overlap' : 'ir-arrival');
    if (method !== 'ir-arrival' && method !== 'phase-overlap')
      refuseDetail(null, `requiredChannels[${i}].timingMethod is invalid`);
    if (role === 'subwoofer' && method !== 'phase-overlap')
      refuseDetail(null, `Subwoofer channel ${raw.id} must use phase-overlap timing`);
    const channel: RequiredChannel = {
      id: raw.id,
      label: typeof raw.label === 'string' && raw.label.trim() ? raw.label : raw.id,
      role,
      timingMethod: method,
    };
    if (raw.channelIndexes !== undefined) {
      const list = raw.channelIndexes;
      if (!Array.isArray(list) || list.some((n) => !isInteger(n) || n < 0) || new Set(list).size !== list.length) {
        refuseDetail(null, `requiredChannels[${i}].channelIndexes must contain unique output indexes`);
      }
      if (list.length) channel.channelIndexes = [...(list as number[])];
    }
    return channel;
  });
  if (new Set(channels.map((c) => c.id)).size !== channels.length)
    refuseDetail('INVALID_CHANNEL_SELECTION', 'Measurement channel ids must be unique');
  const owner = new Map<number, string>();
  for (const channel of channels) {
    for (const output of physicalOutputs(channel)) {
      const first = owner.get(output);
      if (first !== undefined) {
        refuse('INVALID_CHANNEL_SELECTION', 'rtaSuite.errors.run.outputSharedByChannels', {
          output: output + 1,
          first,
          second: channel.id,
        });
      }
      owner.set(output, channel.id);
    }
  }
  if (channels.some((c) => c.role === 'subwoofer') && !channels.some((c) => c.role !== 'subwoofer')) {
    refuse('INVALID_CHANNEL_SELECTION', 'rtaSuite.errors.run.subNeedsReference');
  }
  return channels;
}

// --------------------------------------------------------------- draft

export type TargetCurveResolver = (draft: Obj) => Obj | null;

/** Without the target-curve library a drawn curve is the snapshot; otherwise the stored one stays. */
let targetCurveResolver: TargetCurveResolver = (draft) => {
  const points = normalizeCurvePoints(draft.targetCurvePoints);
  if (points) {
    return {
      id: typeof draft.targetCurveId === 'string' ? draft.targetCurveId : 'custom',
      label: typeof draft.targetCurveName === 'string' ? draft.targetCurveName : 'Custom target',
      points,
    };
  }
  return isObject(draft.targetCurveSnapshot) ? draft.targetCurveSnapshot : null;
};

/** Lets the target-curve library resolve the snapshot of a draft's target. */
export function setTargetCurveResolver(resolver: TargetCurveResolver): void {
  targetCurveResolver = resolver;
}

export function normalizeDraft(value: unknown): Obj {
  const draft: Obj = isObject(value) ? jsonValue<Obj>(value, 'draft') : {};
  if (draft.levelDbfs !== undefined) draft.levelDbfs = snapLevel(draft.levelDbfs);
  draft.crossover = normalizeCrossoverDraft(draft.crossover);
  draft.targetCurveSnapshot = targetCurveResolver(draft);
  return draft;
}

// -------------------------------------------------------------- create

export function createMeasurementRun(
  runId: unknown,
  requiredChannels: unknown,
  draftInput: unknown = {},
  createdAt: string | null = null,
): MeasurementRun {
  if (!isNonEmptyString(runId)) refuseDetail('INVALID_EVENT', 'runId must be a non-empty string');
  if (createdAt !== null && !isNonEmptyString(createdAt))
    refuseDetail('INVALID_EVENT', 'createdAt must be a non-empty string');
  const channels = normalizeRequiredChannels(requiredChannels);
  const draft = normalizeDraft(draftInput);
  const creation: MeasurementRunEvent = {
    eventId: `${runId}:0`,
    sequence: 0,
    type: 'run-created',
    runId,
    generation: 1,
    at: createdAt,
    attemptId: null,
    operationId: null,
    payload: {},
  };
  const run: MeasurementRun = {
    kind: RUN_KIND,
    schemaVersion: RUN_SCHEMA_VERSION,
    runId,
    generation: 1,
    sequence: 0,
    phase: 'draft',
    createdAt,
    updatedAt: createdAt,
    requiredChannels: channels,
    draft,
    capability: { report: null, protectionRevision: null, blockers: [] },
    captures: { preEq: {}, postEq: {}, timing: {}, verification: {} },
    eq: {
      preview: null,
      transaction: null,
      appliedSnapshot: null,
      frozenSnapshot: null,
      appliedCount: 0,
      invalidatedBy: null,
    },
    crossover: { candidate: null, plan: null, applied: null },
    timing: { solution: null, transaction: null, invalidatedBy: null },
    activeOperation: null,
    attempts: [],
    restore: null,
    lastError: null,
    history: [creation],
    writeIntents: [],
    lrMatch: { preview: null, applied: false, records: null, analysis: null },
    polarityCheck: { plan: null, records: null, result: null },
    presetStash: null,
    presetFinish: null,
  };
  if (draft.pipeline !== undefined && draft.pipeline !== null) {
    run.pipeline = buildPipelineRecord(run, draft.pipeline);
    run.stageFocus = null;
  }
  return deepFreeze(run);
}

// ---------------------------------------------------------- validation

const S = 'rtaSuite.errors.session.';
const bad = (key: string, params?: TextValues): never => refuse('INVALID_SESSION', S + key, params);
const badObject = (params: TextValues): never => refuse('INVALID_SESSION', 'rtaSuite.errors.session.object', params);
const objectOrNull = (v: unknown, field: string) => {
  if (v !== null && !isObject(v)) bad('objectOrNull', { field });
};
const stringOrNull = (v: unknown, field: string) => {
  if (v !== null && typeof v !== 'string') bad('stringOrNull', { field });
};
const IR_KEYS = ['arrivalTimeMs', 'distanceMeters', 'impulseDelayMs', 'impulseResponse', 'irDistanceMeters'];

/** The stored run's rules, first broken rule first. */
export function validateStoredRun(doc: unknown): asserts doc is MeasurementRun {
  if (!isObject(doc)) return bad('rootObject');
  if (doc.kind !== RUN_KIND) bad('kind', { kind: RUN_KIND });
  if (doc.schemaVersion !== RUN_SCHEMA_VERSION) bad('schemaVersion', { version: RUN_SCHEMA_VERSION });
  if (!isNonEmptyString(doc.runId)) bad('required', { field: 'runId' });
  if (!isInteger(doc.generation) || doc.generation < 1) bad('positiveInteger', { field: 'generation' });
  if (!isInteger(doc.sequence) || doc.sequence < 0) bad('nonNegativeInteger', { field: 'sequence' });
  if (!(MEASUREMENT_PHASES as readonly unknown[]).includes(doc.phase)) bad('phaseUnknown');
  const channels = doc.requiredChannels;
  if (!Array.isArray(channels) || channels.length === 0) return bad('requiredChannelsEmpty');
  const ids = new Set<string>();
  for (const c of channels) {
    if (!isObject(c)) return bad('channelObject');
    if (!isNonEmptyString(c.id)) bad('channelIdRequired');
    if (ids.has(c.id as string)) bad('channelDuplicate', { channel: c.id });
    ids.add(c.id as string);
    if (c.role !== 'speaker' && c.role !== 'subwoofer') bad('channelRole');
    if (c.timingMethod !== 'ir-arrival' && c.timingMethod !== 'phase-overlap') bad('channelTimingMethod');
    if (c.role === 'subwoofer' && c.timingMethod !== 'phase-overlap') bad('subwooferPhaseOverlap');
  }
  const subs = channels.filter((c) => (c as Obj).role === 'subwoofer');
  if (subs.length && subs.length === channels.length) bad('subwooferReference');
  if (!isObject(doc.captures)) return bad('capturesRequired');
  for (const bucket of ['preEq', 'postEq', 'timing', 'verification']) {
    const b = doc.captures[bucket];
    if (!isObject(b)) return badObject({ field: `captures.${bucket}` });
    for (const [key, entry] of Object.entries(b)) {
      if (!ids.has(key)) bad('captureUnknownChannel', { bucket, channel: key });
      if (!isObject(entry)) badObject({ field: `captures.${bucket}.${key}` });
    }
  }
  if (!isObject(doc.draft)) badObject({ field: 'draft' });
  const cap = doc.capability;
  if (!isObject(cap)) return badObject({ field: 'capability' });
  objectOrNull(cap.report, 'capability.report');
  stringOrNull(cap.protectionRevision, 'capability.protectionRevision');
  if (!Array.isArray(cap.blockers)) bad('array', { field: 'capability.blockers' });
  const eq = doc.eq;
  if (!isObject(eq)) return badObject({ field: 'eq' });
  for (const f of ['preview', 'transaction', 'appliedSnapshot', 'frozenSnapshot']) objectOrNull(eq[f], `eq.${f}`);
  if (!isInteger(eq.appliedCount) || eq.appliedCount < 0) bad('nonNegativeInteger', { field: 'eq.appliedCount' });
  stringOrNull(eq.invalidatedBy, 'eq.invalidatedBy');
  if (isObject(eq.preview) && has(eq.preview, 'channels') && !isObject(eq.preview.channels))
    badObject({ field: 'eq.preview.channels' });
  const xo = doc.crossover;
  if (!isObject(xo)) return badObject({ field: 'crossover' });
  objectOrNull(xo.candidate, 'crossover.candidate');
  objectOrNull(xo.plan, 'crossover.plan');
  if (has(xo, 'applied')) objectOrNull(xo.applied, 'crossover.applied');
  const timing = doc.timing;
  if (!isObject(timing)) return badObject({ field: 'timing' });
  objectOrNull(timing.solution, 'timing.solution');
  objectOrNull(timing.transaction, 'timing.transaction');
  stringOrNull(timing.invalidatedBy, 'timing.invalidatedBy');
  if (isObject(timing.solution) && Array.isArray(timing.solution.channels)) {
    for (const c of timing.solution.channels) if (!isObject(c) || !isInteger(c.channelIndex)) bad('timingChannelIndex');
  }
  if (!Array.isArray(doc.writeIntents) || doc.writeIntents.some((w) => !isObject(w))) bad('writeIntentObject');
  const lr = doc.lrMatch;
  if (!isObject(lr)) return badObject({ field: 'lrMatch' });
  for (const f of ['preview', 'records', 'analysis']) objectOrNull(lr[f], `lrMatch.${f}`);
  if (typeof lr.applied !== 'boolean') bad('boolean', { field: 'lrMatch.applied' });
  if (isObject(lr.preview) && !isObject(lr.preview.channels)) badObject({ field: 'lrMatch.preview.channels' });
  if (has(doc, 'polarityCheck')) {
    const pc = doc.polarityCheck;
    if (!isObject(pc)) return bad('objectOrOmitted', { field: 'polarityCheck' });
    for (const f of ['plan', 'records', 'result']) objectOrNull(pc[f], `polarityCheck.${f}`);
  }
  objectOrNull(doc.presetStash, 'presetStash');
  if (isObject(doc.presetStash) && !Array.isArray(doc.presetStash.channels))
    bad('array', { field: 'presetStash.channels' });
  objectOrNull(doc.presetFinish, 'presetFinish');
  if (isObject(doc.presetFinish) && doc.presetFinish.action !== 'save' && doc.presetFinish.action !== 'restore')
    bad('presetFinishAction');
  objectOrNull(doc.restore, 'restore');
  objectOrNull(doc.lastError, 'lastError');
  for (const sub of subs) {
    const entry = (doc.captures.timing as Obj)[(sub as Obj).id as string];
    if (entry === undefined) continue;
    if (!isObject(entry)) return bad('subTimingObject');
    if (entry.method !== 'phase-overlap') bad('subTimingMethod');
    if (!isNonEmptyString(entry.referenceChannelId) || !ids.has(entry.referenceChannelId)) bad('subPhaseReference');
    if (IR_KEYS.some((k) => has(entry, k))) bad('subIrTiming');
    const record = entry.record;
    if (isObject(record)) {
      if (Array.isArray(record.impulse) && record.impulse.length) bad('subNestedImpulse');
      if (Array.isArray(record.loopbackImpulse) && record.loopbackImpulse.length) bad('subNestedLoopback');
      if (isObject(record.timingReference) && Number.isFinite(record.timingReference.relativeArrivalSamples))
        bad('subNestedArrival');
    }
  }
  const history = doc.history;
  if (!Array.isArray(history) || history.length === 0) return bad('array', { field: 'history' });
  for (const h of history) {
    if (!isObject(h)) return bad('historyEventObject');
    if (h.runId !== doc.runId) bad('historyEventRun');
    if (!isInteger(h.sequence) || h.sequence < 0) bad('historyEventSequence');
  }
  if ((history[history.length - 1] as Obj).sequence !== doc.sequence) bad('historySequence');
  if (!Array.isArray(doc.attempts)) bad('array', { field: 'attempts' });
  if (has(doc, 'pipeline') && doc.pipeline !== undefined) {
    const p = doc.pipeline;
    if (!isObject(p)) return badObject({ field: 'pipeline' });
    if (typeof p.recipeId !== 'string') bad('required', { field: 'pipeline.recipeId' });
    if (!Array.isArray(p.stages) || p.stages.some((s) => !isObject(s) || !isNonEmptyString(s.id)))
      bad('pipelineStageId');
    if (!isInteger(p.cursor) || p.cursor < 0) bad('nonNegativeInteger', { field: 'pipeline.cursor' });
    if (!Array.isArray(p.history)) bad('array', { field: 'pipeline.history' });
  }
  if (has(doc, 'stageFocus') && doc.stageFocus !== null && doc.stageFocus !== undefined && !isObject(doc.stageFocus))
    badObject({ field: 'stageFocus' });
  const op = doc.activeOperation;
  if (op !== null) {
    if (!isObject(op)) return bad('objectOrNull', { field: 'activeOperation' });
    if (op.runId !== doc.runId) bad('activeOperationRun');
    if (op.generation !== doc.generation) bad('activeOperationGeneration');
    if (!isNonEmptyString(op.attemptId)) bad('activeOperationAttempt');
    if (isEndPhase(doc.phase as string)) bad('terminalActiveOperation', { phase: doc.phase });
  }
}

export function serializeMeasurementRun(run: MeasurementRun): string {
  const copy = jsonValue<Obj>(run, 'run');
  validateStoredRun(copy);
  return JSON.stringify(copy);
}

/** Parses a stored run, fills the fields older documents lack, validates and freezes it. */
export function parseMeasurementRun(text: unknown): MeasurementRun {
  if (typeof text !== 'string') return refuseDetail('INVALID_SESSION', 'Measurement session must be a string');
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch (error) {
    return refuse('INVALID_SESSION', 'rtaSuite.errors.session.malformedJson', { reason: (error as Error).message });
  }
  if (isObject(doc)) {
    if (isObject(doc.eq) && !has(doc.eq, 'appliedCount'))
      doc.eq.appliedCount = isObject(doc.eq.appliedSnapshot) ? 1 : 0;
    if (isObject(doc.crossover) && !has(doc.crossover, 'plan')) doc.crossover.plan = null;
    if (!has(doc, 'writeIntents')) doc.writeIntents = [];
    if (!has(doc, 'lrMatch')) doc.lrMatch = { preview: null, applied: false, records: null, analysis: null };
    if (!has(doc, 'presetStash')) doc.presetStash = null;
    if (!has(doc, 'presetFinish')) doc.presetFinish = null;
    if (!has(doc, 'polarityCheck')) doc.polarityCheck = { plan: null, records: null, result: null };
    if (isObject(doc.draft)) doc.draft = normalizeDraft(doc.draft);
  }
  validateStoredRun(doc);
  return deepFreeze(doc);
}
