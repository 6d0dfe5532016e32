/**
 * The pipeline bookkeeping inside a measurement run: the evidence by which
 * a stage counts as done, the cursor (advance, rewind, jump, retreat,
 * branch choice), the progress shown to the user and the write intents.
 */
import { makeError } from '@/i18n/errors';
import { lookupStage } from './catalogue';
import { isFiniteNumber, isInteger, isObject } from './json';
import { graphSignature, normalizeRecipe, walkRecipe, type PendingChoice } from './recipes';
import { MEASUREMENT_PHASES } from './runTypes';
import type { MeasurementRun, Obj, PipelineRecord, WriteIntent, WriteIntentChannel } from './runTypes';
import { formatFixed } from '@/ui';
import { i18n } from '@/i18n';

// -------------------------------------------------------------- evidence

export interface StageEvidence {
  accepted: number;
  required: number;
  done: boolean;
}

const count = (bucket: Record<string, unknown> | undefined, run: MeasurementRun) =>
  run.requiredChannels.filter((c) => bucket && isObject(bucket[c.id])).length;

const solutionStages = (run: MeasurementRun): string[] | null => {
  const solution = run.timing.solution;
  if (!solution) return null;
  const stages = isObject(solution.diagnostics) ? solution.diagnostics.pipelineStages : undefined;
  return Array.isArray(stages) ? stages.filter((s): s is string => typeof s === 'string') : [];
};

export const eqAppliedCount = (run: MeasurementRun): number =>
  isInteger(run.eq.appliedCount) && run.eq.appliedCount > 0 ? run.eq.appliedCount : run.eq.appliedSnapshot ? 1 : 0;

export const timingAppliedCount = (run: MeasurementRun): number =>
  isInteger(run.timing.appliedCount) ? run.timing.appliedCount : isObject(run.timing.transaction?.receipt) ? 1 : 0;

const flag = (done: boolean): StageEvidence => ({ accepted: done ? 1 : 0, required: 1, done });

/** Whether the stage at `index` of `stages` is done, read from the run's own fields. */
export function stageEvidence(
  run: MeasurementRun,
  stages: readonly string[],
  index: number,
  waitNode = false,
): StageEvidence {
  const id = stages[index];
  const occurrence = stages.slice(0, index + 1).filter((s) => s === id).length;
  const n = run.requiredChannels.length;
  const buckets = (bucket: Record<string, unknown>): StageEvidence => {
    const c = count(bucket, run);
    return { accepted: c, required: n, done: c >= n };
  };
  const history = run.pipeline?.history ?? [];
  const result = ((): StageEvidence => {
    switch (id) {
      case 'spatial':
        return buckets(occurrence === 1 ? run.captures.preEq : run.captures.postEq);
      case 'crossover-plan':
        return flag(run.crossover.plan !== null);
      case 'write-crossover':
        return flag((run.crossover.applied?.count ?? 0) >= occurrence);
      case 'eq':
        if (occurrence === 1) return flag(run.eq.preview !== null);
        return flag(
          isObject(run.eq.preview?.diagnostics) &&
            isFiniteNumber(run.eq.preview.diagnostics.refinementRound) &&
            run.eq.preview.diagnostics.refinementRound > 0,
        );
      case 'write-eq':
        if (stages[index - 1] === 'match-lr') return flag(run.lrMatch.applied === true);
        return flag(eqAppliedCount(run) >= occurrence);
      case 'eq-freeze':
        return flag(run.eq.frozenSnapshot !== null);
      case 'sweep':
        return buckets(run.captures.timing);
      case 'impulse': {
        const s = solutionStages(run);
        return flag(s !== null && (s.length === 0 || s.includes('impulse') || s.includes('phase')));
      }
      case 'phase': {
        if (occurrence === 1) return flag(solutionStages(run)?.includes('phase') ?? false);
        const written = timingAppliedCount(run) > 0;
        const c = count(run.captures.verification, run);
        return { accepted: c > 0 ? 1 : 0, required: 1, done: written && c >= n };
      }
      case 'sub-phase': {
        const s = solutionStages(run);
        return flag(s !== null && (s.includes('sub-phase') || s.includes('phase')));
      }
      case 'write-timing':
        return flag(timingAppliedCount(run) >= occurrence);
      case 'stage-focus': {
        const f = run.stageFocus;
        return flag(!!f && (f.result != null || f.skipped === true || f.applied === true));
      }
      case 'match-lr': {
        const preview = run.lrMatch.preview !== null;
        const only = stages.length === 1;
        return { accepted: preview ? 1 : 0, required: 1, done: preview && (!only || run.lrMatch.applied) };
      }
      case 'polarity-check':
        return flag(run.polarityCheck.result !== null);
      case 'verify-sweep':
        return buckets(run.captures.verification);
      case 'verify-spatial':
      case 'use-measurement':
      case 'average-measurement':
      case 'speakers':
      case 'eq-target':
      case 'mic-check':
      case 'report':
        return flag(history.some((h) => h.id === id));
      case 'safety':
        return flag(run.capability.report !== null && run.capability.blockers.length === 0);
      case 'preset-save':
        return flag(run.presetStash !== null);
      case 'preset-finish':
        return flag(run.presetFinish !== null);
      case 'loop':
        return flag(true);
      default:
        return flag(false);
    }
  })();
  return waitNode ? { ...result, done: false } : result;
}

// -------------------------------------------------------- pipeline record

const walkOf = (record: Pick<PipelineRecord, 'graph' | 'choices'>, followFirst: boolean) =>
  walkRecipe(record.graph, record.choices, followFirst);

function waitFlags(record: PipelineRecord): boolean[] {
  const walk = walkOf(record, true);
  const nodes = new Map((record.graph?.nodes ?? []).map((n) => [n.id, n]));
  return record.stages.map((_, i) => nodes.get(walk.nodeIds[i] ?? '')?.config?.wait === true);
}

function isDone(run: MeasurementRun, record: PipelineRecord, index: number, waits = waitFlags(record)): boolean {
  const ids = record.stages.map((s) => s.id);
  return stageEvidence({ ...run, pipeline: record }, ids, index, waits[index]).done;
}

function withPending(record: PipelineRecord): PipelineRecord {
  const walk = walkOf(record, false);
  const pending = walk.pendingChoice && record.cursor >= walk.stages.length ? walk.pendingChoice : null;
  return { ...record, pendingChoice: pending };
}

export function buildPipelineRecord(
  run: MeasurementRun,
  recipeInput: unknown,
  options: { choices?: Record<string, string>; cursor?: number; history?: PipelineRecord['history'] } = {},
): PipelineRecord {
  const recipe = normalizeRecipe(recipeInput);
  const choices = { ...(options.choices ?? {}) };
  const walk = walkRecipe(recipe.graph, choices, true);
  const ids = walk.stages.length ? walk.stages : recipe.stages;
  const cursor = Math.max(0, Math.min(ids.length, options.cursor ?? 0));
  let record: PipelineRecord = withPending({
    recipeId: recipe.recipeId,
    label: recipe.label,
    stages: ids.map((id) => ({ id })),
    cursor,
    history: [...(options.history ?? [])],
    graph: recipe.graph,
    choices,
    pendingChoice: null,
  });
  if (options.cursor === undefined) record = advancePipeline(run, record, run.updatedAt, null);
  return record;
}

/** Keeps the stored record when the draft's recipe has the same stages and graph. */
export function attachPipeline(run: MeasurementRun, recipeInput: unknown): PipelineRecord | undefined {
  if (recipeInput === undefined || recipeInput === null) return undefined;
  const recipe = normalizeRecipe(recipeInput);
  const stored = run.pipeline;
  if (
    stored &&
    stored.stages.map((s) => s.id).join(',') === recipe.stages.join(',') &&
    graphSignature(stored.graph) === graphSignature(recipe.graph)
  ) {
    return stored;
  }
  return buildPipelineRecord(run, recipe);
}

function complete(
  record: PipelineRecord,
  index: number,
  entry: { ok?: unknown; at?: unknown; summary?: unknown },
): PipelineRecord {
  return withPending({
    ...record,
    cursor: index + 1,
    history: [
      ...record.history,
      {
        index,
        id: record.stages[index].id,
        ok: entry.ok !== false,
        at: typeof entry.at === 'string' ? entry.at : null,
        summary: typeof entry.summary === 'string' ? entry.summary : null,
      },
    ],
  });
}

/** Completes a stage (by id from the cursor on, else the one at the cursor). */
export function completePipelineStage(record: PipelineRecord, payload: Obj): PipelineRecord {
  if (record.cursor >= record.stages.length) return withPending(record);
  if (typeof payload.id === 'string' && payload.id !== '') {
    const index = record.stages.findIndex((s, i) => i >= record.cursor && s.id === payload.id);
    return index < 0 ? record : complete(record, index, payload);
  }
  return complete(record, record.cursor, payload);
}

/** Completes every stage at the cursor that is done by evidence, stopping at a pending fork. */
export function advancePipeline(
  run: MeasurementRun,
  record: PipelineRecord,
  at: string | null,
  summary: string | null,
): PipelineRecord {
  let current = withPending(record);
  const waits = waitFlags(current);
  for (let guard = 0; guard <= current.stages.length; guard += 1) {
    if (current.pendingChoice || current.cursor >= current.stages.length) break;
    if (!isDone(run, current, current.cursor, waits)) break;
    current = complete(current, current.cursor, { at: at ?? run.updatedAt, summary });
  }
  return current;
}

/** After a generation rise: the cursor falls back to the first stage not done. */
export function rewindPipeline(run: MeasurementRun, record: PipelineRecord): PipelineRecord {
  const waits = waitFlags(record);
  let cursor = 0;
  const probe = { ...record, history: record.history };
  while (cursor < record.stages.length && isDone(run, probe, cursor, waits)) cursor += 1;
  return withPending({ ...record, cursor, history: record.history.filter((h) => h.index < cursor) });
}

export function jumpPipeline(record: PipelineRecord, stageId: string): PipelineRecord {
  const index = record.stages.findIndex((s) => s.id === stageId);
  if (index < 0) return record;
  return withPending({ ...record, cursor: index, history: record.history.filter((h) => h.index < index) });
}

/** Steps back to the previous operator stop; unchanged when there is none. */
export function retreatPipeline(run: MeasurementRun, record: PipelineRecord): PipelineRecord {
  const waits = waitFlags(record);
  for (let cursor = record.cursor - 1; cursor >= 0; cursor -= 1) {
    const candidate = withPending({ ...record, cursor, history: record.history.filter((h) => h.index < cursor) });
    if (advancePipeline(run, candidate, run.updatedAt, null).cursor !== cursor) continue;
    const stage = lookupStage(record.stages[cursor].id);
    if ((stage && !stage.autorun) || waits[cursor]) return candidate;
  }
  return record;
}

/** Stores a branch choice and rebuilds the stage list. */
export function choosePipelineBranch(record: PipelineRecord, payload: Obj): PipelineRecord {
  const { nodeId, edgeId, choiceKey } = payload;
  if (!record.graph || typeof nodeId !== 'string' || !nodeId || typeof edgeId !== 'string' || !edgeId) return record;
  const pending = record.pendingChoice;
  if (pending && (pending.nodeId !== nodeId || !pending.options.some((o) => o.edgeId === edgeId))) return record;
  const key = typeof choiceKey === 'string' && choiceKey ? choiceKey : (pending?.choiceKey ?? nodeId);
  const choices = { ...record.choices, [key]: edgeId };
  const walk = walkRecipe(record.graph, choices, true);
  const stages = walk.stages.map((id) => ({ id }));
  return withPending({ ...record, choices, stages, cursor: Math.min(record.cursor, stages.length) });
}

export function currentStageId(record: PipelineRecord | undefined): string | null {
  if (!record || record.pendingChoice || record.cursor >= record.stages.length) return null;
  return record.stages[record.cursor].id;
}

export function currentNodeId(record: PipelineRecord): string | null {
  return walkOf(record, true).nodeIds[record.cursor] ?? null;
}

export function waitsForOperator(record: PipelineRecord): boolean {
  const id = currentStageId(record);
  if (id === null) return false;
  return lookupStage(id)?.autorun === false || waitFlags(record)[record.cursor];
}

/** The stage that follows a timing write, used to pick the phase after it. */
export function nextStageAfterTimingWrite(run: MeasurementRun): string | null {
  if (!run.pipeline) return null;
  const simulated: MeasurementRun = {
    ...run,
    timing: {
      ...run.timing,
      appliedCount: timingAppliedCount(run) + 1,
      transaction: { ...(run.timing.transaction ?? {}), receipt: {} },
    },
  };
  return currentStageId(advancePipeline(simulated, run.pipeline, run.updatedAt, null));
}

export function verificationStagesRemaining(record: PipelineRecord | undefined): boolean {
  if (!record) return false;
  const rest = record.stages.slice(record.cursor).map((s) => s.id);
  return rest.some(
    (id, i) =>
      ['verify-sweep', 'verify-spatial', 'stage-focus', 'match-lr', 'polarity-check'].includes(id) ||
      (id === 'write-eq' && rest[i - 1] === 'match-lr'),
  );
}

export function postEqSpatialNeeded(run: MeasurementRun): boolean {
  const record = run.pipeline;
  if (!record || !record.stages.length) return true;
  const current = currentStageId(record);
  if (current === 'spatial' || current === 'verify-spatial') return true;
  const round = isObject(run.eq.preview?.diagnostics) ? run.eq.preview.diagnostics.refinementRound : undefined;
  if (isFiniteNumber(round) && round > 0) return true;
  const skip = isObject(run.draft.pipelineOptions) ? run.draft.pipelineOptions.skipPostEqSpatial : undefined;
  if (typeof skip === 'boolean') return !skip;
  return record.stages.filter((s) => s.id === 'spatial').length >= 2;
}

// -------------------------------------------------------------- progress

export interface ProgressEntry {
  id: string;
  stageId?: string;
  label?: string;
  accepted: number;
  required: number;
  done?: boolean;
  status: 'complete' | 'active' | 'pending';
}

export interface FlowProgress {
  phase: string;
  activeStage: string | null;
  stages: ProgressEntry[];
  acceptedUnits: number;
  requiredUnits: number;
  fraction: number;
  complete: boolean;
  cancelled: boolean;
  failed: boolean;
  recipeId?: string;
}

/** The run's forward order: every phase but the side exits (restoring, cancelled, failed). */
const PHASE_ORDER: readonly string[] = MEASUREMENT_PHASES.filter(
  (phase) => phase !== 'restoring' && phase !== 'cancelled' && phase !== 'failed',
);
const phaseAfter = (phase: string, than: string) => PHASE_ORDER.indexOf(phase) > PHASE_ORDER.indexOf(than);

function capabilityPassed(run: MeasurementRun): boolean {
  return (
    run.capability.report !== null && run.capability.blockers.length === 0 && phaseAfter(run.phase, 'capability-ready')
  );
}

function finish(run: MeasurementRun, entries: ProgressEntry[], extra: Partial<FlowProgress> = {}): FlowProgress {
  const acceptedUnits = entries.reduce(
    (sum, e) => sum + (e.status === 'complete' ? e.required : Math.min(e.accepted, e.required)),
    0,
  );
  const requiredUnits = entries.reduce((sum, e) => sum + e.required, 0);
  return {
    phase: run.phase,
    activeStage: entries.find((e) => e.status === 'active')?.id ?? null,
    stages: entries,
    acceptedUnits,
    requiredUnits,
    fraction: requiredUnits === 0 ? 0 : acceptedUnits / requiredUnits,
    complete: run.phase === 'complete',
    cancelled: run.phase === 'cancelled',
    failed: run.phase === 'failed',
    ...extra,
  };
}

export function describeFlowProgress(run: MeasurementRun): FlowProgress {
  const record = run.pipeline;
  if (record && record.stages.length) {
    const walk = walkRecipe(record.graph, record.choices, true);
    const ids = walk.stages.length ? walk.stages : record.stages.map((s) => s.id);
    const waits = waitFlags(record);
    const evidence = ids.map((_, i) => stageEvidence(run, ids, i, waits[i]));
    const current = Number.isInteger(record.cursor)
      ? record.cursor
      : Math.max(
          0,
          evidence.findIndex((e) => !e.done),
        );
    const hasSafety = ids.includes('safety');
    const complete = run.phase === 'complete';
    const entries: ProgressEntry[] = ids.map((stageId, i) => ({
      id: `${stageId}:${i}`,
      stageId,
      label: lookupStage(stageId)?.label ?? stageId,
      ...evidence[i],
      status:
        complete || i < current
          ? 'complete'
          : i === current && (hasSafety || capabilityPassed(run))
            ? 'active'
            : 'pending',
    }));
    if (!hasSafety) {
      const passed = capabilityPassed(run) || complete;
      entries.unshift({
        id: 'setup',
        stageId: 'setup',
        label: 'Safety',
        accepted: passed ? 1 : 0,
        required: 1,
        done: passed,
        status: passed ? 'complete' : 'active',
      });
    }
    return finish(run, entries, { recipeId: record.recipeId });
  }
  const n = run.requiredChannels.length;
  const c = (bucket: Record<string, unknown>) => count(bucket, run);
  const phase = run.phase;
  const inPhases = (...phases: string[]) => phases.includes(phase);
  const rows: [string, boolean, boolean, number, number][] = [
    [
      'setup',
      capabilityPassed(run),
      inPhases('draft', 'capability-check', 'capability-ready'),
      capabilityPassed(run) ? 1 : 0,
      1,
    ],
    [
      'pre-eq-spatial',
      c(run.captures.preEq) >= n,
      inPhases('pre-eq-spatial-capture', 'pre-eq-spatial-ready'),
      c(run.captures.preEq),
      n,
    ],
    [
      'crossover-plan',
      run.crossover.plan !== null && (phase === 'crossover-plan-ready' || phaseAfter(phase, 'crossover-plan-ready')),
      inPhases('pre-eq-spatial-ready', 'crossover-plan-ready'),
      run.crossover.plan ? 1 : 0,
      1,
    ],
    [
      'eq-apply',
      run.eq.appliedSnapshot !== null,
      inPhases('eq-preview', 'eq-applying'),
      run.eq.appliedSnapshot ? 1 : 0,
      1,
    ],
    [
      'post-eq-validation',
      c(run.captures.postEq) >= n,
      inPhases('post-eq-spatial-capture', 'post-eq-spatial-ready'),
      c(run.captures.postEq),
      n,
    ],
    ['eq-freeze', run.eq.frozenSnapshot !== null, inPhases('eq-frozen'), run.eq.frozenSnapshot ? 1 : 0, 1],
    [
      'timing-capture',
      c(run.captures.timing) >= n,
      inPhases('timing-capture', 'timing-ready'),
      c(run.captures.timing),
      n,
    ],
    [
      'timing-apply',
      isObject(run.timing.transaction?.receipt),
      inPhases('timing-preview', 'timing-applying'),
      isObject(run.timing.transaction?.receipt) ? 1 : 0,
      1,
    ],
    [
      'verification',
      c(run.captures.verification) >= n && phase === 'complete',
      inPhases('verifying'),
      c(run.captures.verification),
      n,
    ],
  ];
  return finish(
    run,
    rows.map(([id, done, active, accepted, required]) => ({
      id,
      accepted,
      required,
      status: done ? 'complete' : active ? 'active' : 'pending',
    })),
  );
}

// ---------------------------------------------------------- write intents

/** Appends a proposed intent; earlier proposals of its layer become superseded. */
export function proposeWriteIntent(
  intents: readonly WriteIntent[],
  intent: Omit<WriteIntent, 'id' | 'pass' | 'status'> & Partial<WriteIntent>,
): WriteIntent[] {
  const pass = intents.filter((i) => i.layer === intent.layer).length + 1;
  const out = intents.map((i) =>
    i.layer === intent.layer && i.status === 'proposed' ? { ...i, status: 'superseded' as const } : i,
  );
  const { writtenAt: _ignored, ...rest } = intent;
  out.push({ ...rest, id: `write-${intent.layer}-${pass}`, pass, status: 'proposed' });
  return out;
}

export function markWriteIntentWritten(
  intents: readonly WriteIntent[],
  layer: WriteIntent['layer'],
  at: string | null,
): WriteIntent[] {
  let index = -1;
  intents.forEach((i, k) => {
    if (i.layer === layer && i.status === 'proposed') index = k;
  });
  if (index < 0) return [...intents];
  return intents.map((i, k) => (k === index ? { ...i, status: 'written', writtenAt: at } : i));
}

export const countProposed = (intents: readonly WriteIntent[]): number =>
  intents.filter((i) => i.status === 'proposed').length;

export function groupIntentsByLayer(intents: readonly WriteIntent[]): Record<WriteIntent['layer'], WriteIntent[]> {
  return {
    crossover: intents.filter((i) => i.layer === 'crossover'),
    eq: intents.filter((i) => i.layer === 'eq'),
    timing: intents.filter((i) => i.layer === 'timing'),
  };
}

type SpeakerLabels = Readonly<Record<number, string>>;
const channelLabel = (index: number, labels: SpeakerLabels, given: unknown) =>
  labels[index] ?? (typeof given === 'string' && given !== '' ? given : `OUT ${index + 1}`);

const txt = (key: string, params?: Record<string, unknown>) => makeError(key, params).message;

export function channelsText(n: number): string {
  return txt(n === 1 ? 'rtaSuite.writeIntent.summary.channels_one' : 'rtaSuite.writeIntent.summary.channels_other', {
    count: n,
  });
}

interface Band {
  freq: number;
  gain: number;
  q: number;
  mode: string;
}

export function bandsText(bands: readonly Band[]): string {
  if (!bands.length) return txt('rtaSuite.writeIntent.noBands');
  const shown = bands.slice(0, 4).map((b) => {
    const hz = Math.round(b.freq);
    if (b.mode.toLowerCase() === 'allpass') return `${hz} Hz AP`;
    return `${hz} Hz ${b.gain >= 0 ? '+' : ''}${formatFixed(b.gain, 1, i18n.language)} dB`;
  });
  return shown.join(' · ') + (bands.length > 4 ? ` · +${bands.length - 4}` : '');
}

interface Filter {
  freq: number;
  slope: number;
  filterType: string;
  bypass: boolean;
}

export function filterText(side: string, filter: Filter | null | undefined): string {
  if (!filter || filter.bypass) return txt('rtaSuite.writeIntent.filterOpen', { side });
  const type =
    filter.filterType === 'LinkwitzRiley'
      ? ' LR'
      : filter.filterType === 'Butterworth'
        ? ' BW'
        : filter.filterType
          ? ` ${filter.filterType}`
          : '';
  return `${side} ${Math.round(filter.freq)} Hz${filter.slope ? ` / ${filter.slope}` : ''}${type}`;
}

function toFilter(value: unknown): Filter | null {
  if (!isObject(value)) return null;
  return {
    freq: isFiniteNumber(value.freq) ? value.freq : 0,
    slope: isFiniteNumber(value.slope) ? value.slope : 0,
    filterType:
      typeof value.filterType === 'string' ? value.filterType : typeof value.type === 'string' ? value.type : '',
    bypass: value.bypass === true,
  };
}

function toBands(value: unknown, defaultMode: string): Band[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isObject).map((b) => ({
    freq: isFiniteNumber(b.freq) ? b.freq : 0,
    gain: isFiniteNumber(b.gain) ? b.gain : 0,
    q: isFiniteNumber(b.q) ? b.q : 0,
    mode: typeof b.mode === 'string' && b.mode ? b.mode : defaultMode,
  }));
}

/** The bands of one channel of an EQ solution, wherever the proposal keeps them. */
export function proposalBandList(raw: Obj): unknown {
  return (
    raw.eqBands ??
    (isObject(raw.filterSet) ? raw.filterSet.filters : undefined) ??
    raw.filters ??
    (isObject(raw.hardwareFilterSet) ? raw.hardwareFilterSet.filters : undefined)
  );
}

/** The EQ intent of an EQ solution. */
export function eqIntentFromSolution(solution: Obj, at: string | null, labels: SpeakerLabels = {}, sourceStage = 'eq') {
  const channels: WriteIntentChannel[] = [];
  const entries = isObject(solution.channels) ? Object.entries(solution.channels) : [];
  for (const [key, raw] of entries) {
    if (!isObject(raw)) continue;
    const index = isInteger(raw.channelIndex) ? raw.channelIndex : /^\d+$/.test(key) ? Number(key) : -1;
    if (index < 0) continue;
    const eqBands = toBands(proposalBandList(raw), 'Parametric').filter(
      (b) => !(b.mode.toLowerCase() === 'parametric' && Math.abs(b.gain) <= 1e-6),
    );
    channels.push({ channelIndex: index, label: channelLabel(index, labels, raw.label), eqBands });
  }
  const bands = channels.reduce((sum, c) => sum + (c.eqBands as Band[]).length, 0);
  return {
    layer: 'eq' as const,
    sourceStage,
    at,
    solutionId: typeof solution.solutionId === 'string' ? solution.solutionId : null,
    summary: `${channelsText(channels.length)} · ${txt(bands === 1 ? 'rtaSuite.writeIntent.summary.bands_one' : 'rtaSuite.writeIntent.summary.bands_other', { count: bands })}`,
    channels,
  };
}

/** The timing intent, and a crossover intent when the source stage may change filters. */
export function timingIntentsFromSolution(solution: Obj, at: string | null, labels: SpeakerLabels = {}) {
  const stages =
    isObject(solution.diagnostics) && Array.isArray(solution.diagnostics.pipelineStages)
      ? solution.diagnostics.pipelineStages
      : [];
  const source = typeof stages[stages.length - 1] === 'string' ? (stages[stages.length - 1] as string) : 'impulse';
  const raw = Array.isArray(solution.channels)
    ? solution.channels.filter(isObject)
    : isObject(solution.channels)
      ? Object.values(solution.channels).filter(isObject)
      : [];
  const channels = raw.filter((c) => isInteger(c.channelIndex));
  const solutionId = typeof solution.solutionId === 'string' ? solution.solutionId : null;
  const timingChannels = channels.map((c) => ({
    channelIndex: c.channelIndex as number,
    label: channelLabel(c.channelIndex as number, labels, c.label),
    delayMs: isFiniteNumber(c.delayMs) ? c.delayMs : 0,
    inverted: c.polarityInverted === true,
    eqBands: toBands(c.eqBands, 'Parametric').filter((b) => b.mode.toLowerCase() === 'allpass'),
  }));
  const inverted = timingChannels.filter((c) => c.inverted).length;
  const intents: Omit<WriteIntent, 'id' | 'pass' | 'status'>[] = [
    {
      layer: 'timing',
      sourceStage: source,
      at,
      solutionId,
      summary: `${channelsText(timingChannels.length)} · delay${inverted ? ` · ${inverted}× 180°` : ''}`,
      channels: timingChannels,
    },
  ];
  const withFilters = channels.filter((c) => isObject(c.hpf) || isObject(c.lpf));
  if (withFilters.length && source !== 'impulse' && source !== 'sub-phase') {
    intents.push(
      crossoverIntent(
        channels.map((c) => ({ channelIndex: c.channelIndex as number, label: c.label, hpf: c.hpf, lpf: c.lpf })),
        source,
        solutionId,
        at,
        labels,
      ),
    );
  }
  return intents;
}

/**
 * What a resolved polarity check proposes to write: the timing layer of its
 * refined solution (delays, polarity flips and all-pass bands of every
 * channel), from the stage "polarity-check". The check changes no filter,
 * so it proposes no crossover write.
 */
export function polarityCheckIntents(solution: Obj, at: string | null, labels: SpeakerLabels = {}) {
  return timingIntentsFromSolution(solution, at, labels)
    .filter((intent) => intent.layer === 'timing')
    .map((intent) => ({ ...intent, sourceStage: 'polarity-check' }));
}

function crossoverIntent(
  list: { channelIndex: number; label?: unknown; hpf: unknown; lpf: unknown }[],
  sourceStage: string,
  solutionId: string | null,
  at: string | null,
  labels: SpeakerLabels,
) {
  const channels = list.map((c) => ({
    channelIndex: c.channelIndex,
    label: channelLabel(c.channelIndex, labels, c.label),
    hpf: toFilter(c.hpf),
    lpf: toFilter(c.lpf),
  }));
  const filtered = channels.filter((c) => (c.hpf && !c.hpf.bypass) || (c.lpf && !c.lpf.bypass)).length;
  return {
    layer: 'crossover' as const,
    sourceStage,
    at,
    solutionId,
    summary: filtered ? `${channelsText(filtered)} · HP/LP` : txt('rtaSuite.writeIntent.summary.noCrossover'),
    channels,
  };
}

const OPEN_HP = { freq: 20, slope: 0, filterType: 'Butterworth', q: 0.707, bypass: true };
const OPEN_LP = { freq: 20000, slope: 0, filterType: 'Butterworth', q: 0.707, bypass: true };

/** The crossover intent of a plan's per-output targets (outputs without a target stay open). */
export function crossoverIntentFromTargets(
  outputCount: number,
  targets: Readonly<Record<number, { hpf?: Obj; lpf?: Obj }>>,
  at: string | null,
  labels: SpeakerLabels = {},
) {
  const list = Array.from({ length: outputCount }, (_, i) => ({
    channelIndex: i,
    hpf: targets[i]?.hpf ?? OPEN_HP,
    lpf: targets[i]?.lpf ?? OPEN_LP,
  }));
  return crossoverIntent(list, 'crossover-plan', null, at, labels);
}

/** The StageFocus intent of the applied all-pass bands per output, or null without bands. */
export function stageFocusIntent(
  bands: Readonly<Record<string, unknown>>,
  at: string | null,
  labels: SpeakerLabels = {},
) {
  const channels = Object.entries(bands)
    .filter(([k]) => /^\d+$/.test(k))
    .map(([k, v]) => ({
      channelIndex: Number(k),
      label: channelLabel(Number(k), labels, null),
      eqBands: toBands(v, 'Allpass'),
    }))
    .filter((c) => c.eqBands.length > 0);
  if (!channels.length) return null;
  const total = channels.reduce((s, c) => s + c.eqBands.length, 0);
  return {
    layer: 'eq' as const,
    sourceStage: 'stage-focus',
    at,
    solutionId: null,
    summary: `${channelsText(channels.length)} · ${txt(total === 1 ? 'rtaSuite.writeIntent.summary.bands_one' : 'rtaSuite.writeIntent.summary.bands_other', { count: total })}`,
    channels,
  };
}

export function pendingChoiceOf(record: PipelineRecord | undefined): PendingChoice | null {
  return record?.pendingChoice ?? null;
}

// -------------------------------------------------------- comparison store

export const COMPARE_STORAGE_KEY = 'zuno.rta.pipelineCompare';
export const COMPARE_LIMIT = 8;

export interface ComparisonSnapshot {
  at: string;
  recipeId: string;
  stages: string[];
  phase: string;
  cursor: number | null;
  channels: {
    channelIndex: number;
    delayMs: number | null;
    delaySamples: number | null;
    polarityInverted: boolean;
    hpHz: number | null;
    lpHz: number | null;
  }[];
  stageFocus: unknown;
}

export function comparisonSnapshot(
  run: MeasurementRun,
  at: string,
  sampleRate = 96000,
  stageFocus?: unknown,
): ComparisonSnapshot {
  const solution = run.timing.solution;
  const raw = solution && Array.isArray(solution.channels) ? solution.channels.filter(isObject) : [];
  return {
    at,
    recipeId: run.pipeline?.recipeId ?? normalizeRecipe({}).recipeId,
    stages: run.pipeline
      ? run.pipeline.stages.map((s) => s.id)
      : normalizeRecipe({ recipeId: 'production-workshop' }).stages,
    phase: run.phase,
    cursor: run.pipeline ? run.pipeline.cursor : null,
    channels: raw.map((c) => ({
      channelIndex: isInteger(c.channelIndex) ? c.channelIndex : -1,
      delayMs: isFiniteNumber(c.delayMs) ? c.delayMs : null,
      delaySamples: isFiniteNumber(c.delayMs) ? Math.round((c.delayMs * sampleRate) / 1000) : null,
      polarityInverted: c.polarityInverted === true,
      hpHz: isObject(c.hpf) && isFiniteNumber(c.hpf.freq) ? c.hpf.freq : null,
      lpHz: isObject(c.lpf) && isFiniteNumber(c.lpf.freq) ? c.lpf.freq : null,
    })),
    stageFocus: stageFocus ?? run.stageFocus?.result ?? null,
  };
}

export type TextStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/** Side-by-side snapshots of finished runs in local storage (the last eight). */
export function comparisonStore(storage: TextStorage) {
  const list = (): ComparisonSnapshot[] => {
    try {
      const parsed: unknown = JSON.parse(storage.getItem(COMPARE_STORAGE_KEY) ?? '[]');
      return Array.isArray(parsed) ? (parsed as ComparisonSnapshot[]) : [];
    } catch {
      return [];
    }
  };
  return {
    list,
    save(snapshot: ComparisonSnapshot): void {
      const next = [...list(), snapshot].slice(-COMPARE_LIMIT);
      try {
        storage.setItem(COMPARE_STORAGE_KEY, JSON.stringify(next));
      } catch {
        // a full or unavailable storage loses only the comparison
      }
    },
    clear(): void {
      try {
        storage.removeItem(COMPARE_STORAGE_KEY);
      } catch {
        // nothing to clear
      }
    },
  };
}
