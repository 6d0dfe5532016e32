/**
 * Pipeline blocks: the shared frame (ports, context), the capture sequence
 * and the four capture blocks, the measurement source blocks with their
 * per-channel record average, the stage-to-block table, and the error
 * texts of the measurement front end.
 */
import { i18n, type Translator } from '@/i18n';
import { describeError, internalError, makeError, type KeyedError } from '@/i18n/errors';
import { canonicalStageId, lookupStage, speakerFilterOf, speakerPasses, type StageKind } from './catalogue';
import { isFiniteNumber, isInteger, isObject } from './json';
import type { Obj } from './runTypes';

export const BlockPort = Object.freeze({
  SPEAKERS: 'speakers',
  MEASUREMENTS: 'measurements',
  TARGET_CURVE: 'targetCurve',
  XO_PLAN: 'xoPlan',
  EQ_PROPOSAL: 'eqProposal',
  TIMING: 'timing',
  SETTINGS: 'settings',
} as const);
export type BlockPort = (typeof BlockPort)[keyof typeof BlockPort];
export const BlockMode = Object.freeze({ AUTO: 'auto', WORKSPACE: 'workspace' } as const);

export interface Speaker extends Obj {
  channelIndex?: number;
  speakerType?: string;
  label?: string;
}

export interface BlockIssue {
  code: string;
  message: string;
}

export interface BlockContext {
  mode: 'auto' | 'workspace';
  ownerId: string;
  dspApi: unknown;
  speakers: Speaker[];
  audioConfig: unknown;
  expectedBinding: unknown;
  captureOne?: (speaker: Speaker, position: number) => Promise<Obj | null | undefined>;
  isCancelled: () => boolean;
  onProgress: (progress: { stage: string; progress: number; channelIndex?: number }) => void;
}

export function createBlockContext(fields: Partial<BlockContext> & { runId?: string } = {}): BlockContext {
  const mode = fields.mode === 'auto' ? 'auto' : 'workspace';
  const ownerId =
    (typeof fields.ownerId === 'string' && fields.ownerId.trim()) ||
    (mode === 'auto' ? (typeof fields.runId === 'string' ? fields.runId.trim() : '') : 'rta-workspace');
  if (!ownerId) throw internalError('Block context requires an ownerId');
  return {
    mode,
    ownerId,
    dspApi: fields.dspApi ?? null,
    speakers: Array.isArray(fields.speakers) ? fields.speakers : [],
    audioConfig: fields.audioConfig ?? null,
    expectedBinding: fields.expectedBinding ?? null,
    captureOne: fields.captureOne,
    isCancelled: fields.isCancelled ?? (() => false),
    onProgress: fields.onProgress ?? (() => undefined),
  };
}

export interface CaptureSequenceResult {
  records: Obj[];
  cancelled: boolean;
  error?: Error;
}

/** Captures the speakers one after another; a failure or cancel keeps what was captured. */
export async function runCaptureSequence(args: {
  speakers: readonly Speaker[];
  captureOne: NonNullable<BlockContext['captureOne']>;
  isCancelled?: () => boolean;
  onProgress?: BlockContext['onProgress'];
}): Promise<CaptureSequenceResult> {
  const list = args.speakers.filter((s) => isInteger(s.channelIndex));
  const cancelled = () => args.isCancelled?.() === true;
  const records: Obj[] = [];
  for (let i = 0; i < list.length; i += 1) {
    if (cancelled()) return { records, cancelled: true };
    args.onProgress?.({ stage: 'capture', progress: i / list.length, channelIndex: list[i].channelIndex });
    try {
      const record = await args.captureOne(list[i], i);
      if (record) records.push(record);
      if (cancelled()) return { records, cancelled: true };
    } catch (error) {
      return { records, cancelled: cancelled(), error: error instanceof Error ? error : new Error(String(error)) };
    }
  }
  args.onProgress?.({ stage: 'done', progress: 1 });
  return { records, cancelled: false };
}

export interface PipelineBlock {
  id: string;
  kind: StageKind;
  ports: { in: readonly string[]; out: readonly string[] };
  validate(input: Obj, context?: BlockContext): BlockIssue[];
  run?(input: Obj, context: BlockContext): Promise<{ records: Obj[]; issues: BlockIssue[] }>;
  /** A solve step: sources give { records }, solvers their solution. */
  solve?(input: Obj, context?: BlockContext): Obj;
  /** A step that writes to the device; settles with what was written and read back. */
  apply?(input: Obj, context: BlockContext): Promise<Obj>;
}

const issue = (code: string, key: string, params?: Record<string, unknown>): BlockIssue => ({
  code,
  message: makeError(key, params).message,
});

function captureSpeakers(input: Obj, context?: BlockContext): Speaker[] {
  const given =
    Array.isArray(input.speakers) && input.speakers.length ? (input.speakers as Speaker[]) : (context?.speakers ?? []);
  const filter = speakerFilterOf(isObject(input.settings) ? input.settings : {});
  return given.filter((s) => isInteger(s.channelIndex) && speakerPasses(filter, s.speakerType));
}

function captureBlock(id: string): PipelineBlock {
  return {
    id,
    kind: 'capture',
    ports: { in: [BlockPort.SPEAKERS, BlockPort.SETTINGS], out: [BlockPort.MEASUREMENTS] },
    validate: (input, context) =>
      captureSpeakers(input, context).length
        ? []
        : [issue('missing-speakers', 'rtaSuite.errors.pipeline.captureNeedsSpeaker')],
    async run(input, context) {
      const speakers = captureSpeakers(input, context);
      if (!speakers.length)
        return { records: [], issues: [issue('missing-speakers', 'rtaSuite.errors.pipeline.captureNeedsSpeaker')] };
      if (!context.captureOne) {
        return {
          records: [],
          issues: [{ code: 'missing-capture', message: internalError('Capture sequence has no captureOne').message }],
        };
      }
      const result = await runCaptureSequence({
        speakers,
        captureOne: context.captureOne,
        isCancelled: context.isCancelled,
        onProgress: context.onProgress,
      });
      const issues: BlockIssue[] = [];
      if (result.error) issues.push({ code: 'capture-failed', message: workspaceErrorText(result.error) });
      else if (result.cancelled) issues.push(issue('capture-cancelled', 'rtaSuite.errors.pipeline.captureCancelled'));
      return { records: result.records, issues };
    },
  };
}

// --------------------------------------------------------- source blocks

const recipeNodeOf = (r: Obj): unknown => {
  const capture = isObject(r.capture) ? r.capture : {};
  const run = isObject(capture.measurementRun) ? capture.measurementRun : {};
  return capture.recipeNodeId ?? r.recipeNodeId ?? run.recipeNodeId;
};

/** The records of the given source node ids, each once. */
export function sourceRecords(input: Obj): Obj[] {
  const ids = Array.isArray(input.sources)
    ? input.sources
    : isObject(input.settings) && Array.isArray(input.settings.sources)
      ? input.settings.sources
      : [];
  const records = Array.isArray(input.records) ? input.records.filter(isObject) : [];
  const seen = new Set<string>();
  const out: Obj[] = [];
  for (const id of ids) {
    records.forEach((r, position) => {
      if (recipeNodeOf(r) !== id && r.id !== id) return;
      const key = typeof r.id === 'string' ? `id:${r.id}` : `ch:${String(r.channelIndex)}:${position}`;
      if (seen.has(key)) return;
      seen.add(key);
      out.push(r);
    });
  }
  return out;
}

const numbers = (v: unknown): number[] => (Array.isArray(v) ? v.map((x) => (isFiniteNumber(x) ? x : Number.NaN)) : []);

/** Linear interpolation onto `grid`; values beyond the ends take the end values. */
function interpolate(freq: number[], values: number[], grid: number[]): number[] {
  if (!freq.length) return grid.map((_, i) => values[i] ?? Number.NaN);
  return grid.map((f) => {
    if (f <= freq[0]) return values[0];
    if (f >= freq[freq.length - 1]) return values[values.length - 1];
    const hi = freq.findIndex((x) => x >= f);
    if (freq[hi] === f) return values[hi];
    const lo = hi - 1;
    const t = (f - freq[lo]) / (freq[hi] - freq[lo]);
    return values[lo] + t * (values[hi] - values[lo]);
  });
}

/** The per-channel average of records (power mean of levels, circular mean of phase). */
export function averageRecords(
  records: readonly Obj[],
  recipeNodeId: string | null = null,
  translator: Translator = i18n,
): Obj[] {
  const groups = new Map<number, Obj[]>();
  for (const r of records) {
    if (!isInteger(r.channelIndex)) continue;
    if (!groups.has(r.channelIndex)) groups.set(r.channelIndex, []);
    groups.get(r.channelIndex)!.push(r);
  }
  const out: Obj[] = [];
  for (const [channel, list] of groups) {
    const first = list[0];
    const grid = numbers(first.freq);
    const offsets = list.map((r) => (isFiniteNumber(r.peakLevelDb) ? r.peakLevelDb : 0));
    const curves = list.map((r, k) =>
      interpolate(numbers(r.freq), numbers(r.magnitude), grid).map((m) => m + offsets[k]),
    );
    const length = grid.length || Math.min(...curves.map((c) => c.length));
    const mean = Array.from({ length }, (_, i) => {
      const finite = curves.map((c) => c[i]).filter(Number.isFinite);
      if (!finite.length) return Number.NaN;
      return 10 * Math.log10(Math.max(finite.reduce((s, v) => s + 10 ** (v / 10), 0) / finite.length, 1e-20));
    });
    const reach = grid.some((f) => f >= 20);
    let peak = Number.NEGATIVE_INFINITY;
    mean.forEach((v, i) => {
      if (Number.isFinite(v) && (!reach || grid[i] >= 20)) peak = Math.max(peak, v);
    });
    const peakLevelDb = Number.isFinite(peak) ? peak : null;
    const spread = Array.from({ length: Math.min(...curves.map((c) => c.length), length) }, (_, i) => {
      const finite = curves.map((c) => c[i]).filter(Number.isFinite);
      return finite.length < 2 ? Number.NaN : Math.max(...finite) - Math.min(...finite);
    });
    const loop = list.map((r) => r.loopbackNormalizedLevelDb);
    const phases = list.map((r) => interpolate(numbers(r.freq), numbers(r.phase), grid));
    const phase = Array.from({ length }, (_, i) => {
      const values = phases.map((p) => p[i]).filter(Number.isFinite);
      if (!values.length) return 0;
      const s = values.reduce((a, v) => a + Math.sin(v), 0) / values.length;
      const c = values.reduce((a, v) => a + Math.cos(v), 0) / values.length;
      return Math.atan2(s, c);
    });
    const impulses = list.map((r) => numbers(r.impulse));
    const sameLength = impulses.every((imp) => imp.length > 1 && imp.length === impulses[0].length);
    const ids = list.map((r) => String(r.id ?? ''));
    const label =
      typeof first.speakerLabel === 'string' && first.speakerLabel ? first.speakerLabel : `OUT ${channel + 1}`;
    out.push({
      ...first,
      id: `avg-${channel}-${ids.join('+')}`,
      name: translator.t('rtaSuite.pipeline.averageRecordName', { label }),
      channelIndex: channel,
      freq: grid,
      magnitude: mean.map((v) => (peakLevelDb === null ? Number.NaN : v - peakLevelDb)),
      peakLevelDb,
      loopbackNormalizedLevelDb: loop.every(isFiniteNumber)
        ? 10 * Math.log10(loop.reduce((s: number, v) => s + 10 ** ((v as number) / 10), 0) / loop.length)
        : null,
      phase: phase.some((v) => v !== 0) ? phase : first.phase,
      impulse: sameLength
        ? impulses[0].map((_, i) => impulses.reduce((s, imp) => s + imp[i], 0) / impulses.length)
        : null,
      capture: { ...(isObject(first.capture) ? first.capture : {}), recipeNodeId, averagedFrom: ids },
      positionSpreadDb: spread,
    });
  }
  return out;
}

const SOURCE_PORTS = { in: [BlockPort.MEASUREMENTS, BlockPort.SETTINGS], out: [BlockPort.MEASUREMENTS] };

const useMeasurementBlock: PipelineBlock = {
  id: 'use-measurement',
  kind: 'wiring',
  ports: SOURCE_PORTS,
  validate: (input) =>
    sourceRecords(input).length === 1 ? [] : [{ code: 'use-source', message: 'rtaSuite.errors.pipeline.useOneSource' }],
  solve: (input) => ({ records: sourceRecords(input) }),
};

const averageMeasurementBlock: PipelineBlock = {
  id: 'average-measurement',
  kind: 'wiring',
  ports: SOURCE_PORTS,
  validate: (input) =>
    sourceRecords(input).length >= 2
      ? []
      : [{ code: 'average-sources', message: 'rtaSuite.errors.pipeline.averageTwoSources' }],
  solve: (input) => ({
    records: averageRecords(sourceRecords(input), typeof input.nodeId === 'string' ? input.nodeId : null),
  }),
};

const BLOCKS = new Map<string, PipelineBlock>([
  ['spatial', captureBlock('spatial')],
  ['verify-spatial', captureBlock('verify-spatial')],
  ['sweep', captureBlock('sweep')],
  ['verify-sweep', captureBlock('verify-sweep')],
  ['use-measurement', useMeasurementBlock],
  ['average-measurement', averageMeasurementBlock],
]);

/** Lets the Parts that own the other blocks register them. */
export function registerPipelineBlock(block: PipelineBlock): void {
  BLOCKS.set(block.id, block);
}

/** The block of a stage id (after the legacy aliases); a placeholder for catalogue stages without one. */
export function blockFor(stageId: unknown): PipelineBlock | null {
  const id = canonicalStageId(stageId);
  if (id === null) return null;
  return BLOCKS.get(id) ?? { id, kind: lookupStage(id)!.kind, ports: { in: [], out: [] }, validate: () => [] };
}

// ------------------------------------------------------------ error texts

const KEY_FORM = /^(?:rtaSuite|rtaWorkspace|common)\.[A-Za-z0-9_.-]+$/;

export const errorText = (error: unknown, translator: Translator = i18n): string => {
  if (error === null || error === undefined) return '';
  return describeError(error, translator).trim();
};

export function textOrKey(key: string, params?: Record<string, unknown>, translator: Translator = i18n): string {
  return translator.exists(key) ? translator.t(key, params ?? {}) : key;
}

export function reasonText(prefix: string, reason: string | null | undefined, translator: Translator = i18n): string {
  const key = `${prefix}.${reason ?? ''}`;
  if (reason && translator.exists(key)) return translator.t(key);
  return translator.t(`${prefix}.unknown`, { reason: reason || '–' });
}

const CLASSES: [string, RegExp][] = [
  [
    'rtaSuite.guided.error.micProblem',
    /\bmic\b|microphone|mikrofon|input device|input stream|no samples|samples empfangen|fft[ -]?blocks?|\bcapture\b|\baufnahme\b/i,
  ],
  ['rtaSuite.guided.error.outputProblem', /output device|playback|signal generator|\bausgabe\b|ausgabeger/i],
  [
    'rtaSuite.guided.error.deviceProblem',
    /not connected|nicht verbunden|disconnect|getrennt|timeout|timed out|verbindung|\bble\b|bluetooth|serial port/i,
  ],
];

export function classifyErrorText(text: string): string {
  if (!text.trim()) return 'rtaSuite.guided.error.generic';
  return CLASSES.find(([, pattern]) => pattern.test(text))?.[0] ?? 'rtaSuite.guided.error.generic';
}

/** A plain sentence for the installer, with the technical detail in parentheses. */
export function workspaceErrorText(error: unknown, translator: Translator = i18n): string {
  const keyed = error as KeyedError | null;
  const raw = typeof error === 'string' ? error : error instanceof Error ? error.message : '';
  if ((keyed && typeof keyed === 'object' && typeof keyed.i18nKey === 'string') || KEY_FORM.test(raw.trim()))
    return errorText(error, translator);
  const detail = errorText(error, translator);
  const sentence = translator.t(classifyErrorText(detail));
  if (!detail) return sentence;
  return translator.t('rtaSuite.errors.workspace.withDetail', { sentence, detail });
}
