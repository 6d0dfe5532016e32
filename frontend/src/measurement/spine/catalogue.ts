/**
 * The fixed catalogue of pipeline stages: what each stage is, needs and
 * produces, the palette groups, signal levels, per-node settings and the
 * speaker filter that limits a stage to part of the car.
 */
import { deepFreeze, isFiniteNumber, isInteger, isObject } from './json';

export type StageKind = 'capture' | 'wiring' | 'solve' | 'apply' | 'operator';

export const PipelineArtifact = Object.freeze({
  SPATIAL: 'spatial',
  XO_PLAN: 'xoPlan',
  XO_APPLIED: 'xoApplied',
  EQ_PROPOSAL: 'eqProposal',
  EQ_APPLIED: 'eqApplied',
  EQ_FROZEN: 'eqFrozen',
  TIMING_IR: 'timingIr',
  TIMING_SOLUTION: 'timingSolution',
  TIMING_APPLIED: 'timingApplied',
  PRESET_STASH: 'presetStash',
  STAGE_FOCUS: 'stageFocus',
  VERIFY_IR: 'verifyIr',
  VERIFY_SPATIAL: 'verifySpatial',
  MATCH_LR: 'matchLr',
  POLARITY_CHECK: 'polarityCheck',
} as const);
export type PipelineArtifact = (typeof PipelineArtifact)[keyof typeof PipelineArtifact];

export const DataKind = Object.freeze({ SPATIAL: 'spatial', IMPULSE: 'impulse', PHASE: 'phase' } as const);
export type DataKind = (typeof DataKind)[keyof typeof DataKind];

export const WorkspaceNeed = Object.freeze({
  SPATIAL: 'spatial',
  IMPULSE: 'impulse',
  PHASE: 'phase',
  FRONT_LR_IMPULSE: 'front-lr-impulse',
} as const);
export type WorkspaceNeed = (typeof WorkspaceNeed)[keyof typeof WorkspaceNeed];

export interface StageWorkspace {
  readonly tool: string;
  readonly captureKind?: 'wedeln' | 'sweep';
  readonly phaseMode?: 'crossover' | 'manual';
  readonly needs: readonly WorkspaceNeed[];
}

export interface PipelineStage {
  readonly id: string;
  readonly label: string;
  readonly kind: StageKind;
  readonly autorun: boolean;
  readonly repeatable: boolean;
  readonly requires: readonly PipelineArtifact[];
  readonly requiresAny: readonly PipelineArtifact[];
  readonly produces: readonly PipelineArtifact[];
  readonly producesKinds: readonly DataKind[];
  readonly needsKinds: readonly DataKind[];
  readonly summary: string;
  readonly workspace: StageWorkspace;
}

type Row = [
  id: string,
  label: string,
  kind: StageKind,
  autorun: boolean,
  repeatable: boolean,
  requires: string,
  requiresAny: string,
  produces: string,
  producesKinds: string,
  needsKinds: string,
  workspace: string,
  summary: string,
];

const list = (text: string): string[] => (text === '' ? [] : text.split(','));

// workspace column: "tool[/captureKind-or-phaseMode][:needs]"
const ROWS: Row[] = [
  [
    'speakers',
    'Select speakers',
    'operator',
    false,
    true,
    '',
    '',
    '',
    '',
    '',
    'speakers',
    'Which outputs take part in this run',
  ],
  [
    'eq-target',
    'EQ target',
    'operator',
    false,
    true,
    '',
    '',
    '',
    '',
    '',
    'eq-target',
    'Pick a target curve, draw one, or import from REW',
  ],
  [
    'mic-check',
    'Mic check',
    'operator',
    false,
    true,
    '',
    '',
    '',
    '',
    '',
    'mic-check',
    'Live noise floor and level before the run is locked',
  ],
  [
    'safety',
    'Start safety',
    'operator',
    false,
    true,
    '',
    '',
    '',
    '',
    '',
    'safety',
    'Capability check and measurement lock before the first capture',
  ],
  [
    'preset-save',
    'Save preset',
    'apply',
    true,
    false,
    '',
    '',
    'presetStash',
    '',
    '',
    'preset-save',
    'Snapshot the DSP, then reset the selected layers',
  ],
  [
    'spatial',
    'Spatial average',
    'capture',
    true,
    true,
    '',
    '',
    'spatial',
    'spatial',
    '',
    'capture/wedeln',
    'Pink-noise SPL. No phase.',
  ],
  [
    'crossover-plan',
    'Lock crossover',
    'operator',
    true,
    true,
    'spatial',
    '',
    'xoPlan',
    '',
    'spatial',
    'crossover-plan:spatial',
    'Window or target frequency per transition',
  ],
  [
    'write-crossover',
    'Write crossover',
    'apply',
    true,
    true,
    '',
    'xoPlan,timingSolution',
    'xoApplied',
    '',
    '',
    'crossover-plan:spatial',
    'HP/LP filters as one transaction',
  ],
  [
    'eq',
    'EQ',
    'solve',
    true,
    true,
    'spatial',
    '',
    'eqProposal',
    '',
    'spatial',
    'eq:spatial',
    'Solve PEQ. Does not write the DSP.',
  ],
  [
    'write-eq',
    'Write EQ',
    'apply',
    true,
    true,
    'eqProposal',
    '',
    'eqApplied',
    '',
    '',
    'eq:spatial',
    'Write the solved PEQ as one transaction',
  ],
  [
    'eq-freeze',
    'Freeze EQ',
    'apply',
    true,
    false,
    'eqApplied',
    '',
    'eqFrozen',
    '',
    '',
    'filters:spatial',
    'Freeze EQ before timing is measured',
  ],
  [
    'sweep',
    'Sweep',
    'capture',
    true,
    true,
    'eqFrozen',
    '',
    'timingIr',
    'impulse,phase',
    '',
    'capture/sweep',
    'Log sweep with impulse and phase',
  ],
  [
    'impulse',
    'Impulse delay',
    'solve',
    true,
    true,
    'timingIr',
    '',
    'timingSolution',
    '',
    'impulse',
    'align:impulse',
    'Direct IR arrival. Needs a sweep, not spatial averaging.',
  ],
  [
    'phase',
    'Phase calc',
    'solve',
    true,
    true,
    'xoPlan',
    'timingIr,verifyIr',
    'timingSolution',
    '',
    'phase',
    'phase:phase',
    'Crossover/delay from the complex sum. Needs sweep phase.',
  ],
  [
    'find-crossover',
    'Find crossover',
    'operator',
    false,
    true,
    '',
    'timingIr,verifyIr',
    'timingSolution',
    '',
    'phase',
    'find-crossover/crossover:phase',
    'Search the overlap for a crossover. Write with Write crossover / Write timing.',
  ],
  [
    'sub-phase',
    'Sub TT/Phase',
    'solve',
    true,
    true,
    'timingIr,timingSolution',
    '',
    'timingSolution',
    '',
    'phase',
    'phase/crossover:phase',
    'Attach the sub to the written front by phase overlap. No crossover search.',
  ],
  [
    'write-timing',
    'Write timing',
    'apply',
    true,
    true,
    'timingSolution',
    '',
    'timingApplied',
    '',
    '',
    'align:impulse',
    'Delay and 180° polarity as one transaction',
  ],
  [
    'preset-finish',
    'Finish preset',
    'operator',
    false,
    true,
    '',
    '',
    '',
    '',
    '',
    'preset-finish',
    'Restore the saved snapshot or write the new result to the slot',
  ],
  [
    'report',
    'Report',
    'operator',
    false,
    true,
    '',
    '',
    '',
    '',
    '',
    'report',
    'End-of-run report with before/after graphs and PDF export',
  ],
  [
    'stage-focus',
    'StageFocus',
    'solve',
    true,
    true,
    'timingApplied',
    '',
    'stageFocus',
    '',
    'impulse',
    'stage-focus:front-lr-impulse',
    'Allpass on the leading side',
  ],
  [
    'match-lr',
    'L/R match',
    'capture',
    true,
    true,
    'timingApplied',
    '',
    'spatial,eqProposal,matchLr',
    'spatial',
    '',
    'match-lr/wedeln',
    'Whole-system left, right and all Wedeln; residual EQ per side, summed-response cut per way',
  ],
  [
    'polarity-check',
    'Polarity check',
    'capture',
    true,
    true,
    'timingApplied',
    '',
    'spatial,timingSolution,polarityCheck',
    'spatial',
    '',
    'polarity-check/wedeln',
    'Wedeln each handoff as written and with the upper way inverted; the zone decides, mirrored pairs together',
  ],
  [
    'verify-sweep',
    'Final sweep',
    'capture',
    true,
    true,
    'timingApplied',
    '',
    'verifyIr',
    'impulse,phase',
    '',
    'capture/sweep',
    'Sweep with the written chain',
  ],
  [
    'verify-spatial',
    'Check spatial',
    'capture',
    true,
    true,
    'timingApplied',
    '',
    'spatial,verifySpatial',
    'spatial',
    '',
    'capture/wedeln',
    'Per-speaker control Wedeln with the written chain. Does not match L/R EQ.',
  ],
  [
    'use-measurement',
    'Use measurement',
    'wiring',
    false,
    true,
    '',
    '',
    'timingIr,spatial',
    '',
    '',
    'use-measurement',
    'Picks an earlier measurement by block ID',
  ],
  [
    'average-measurement',
    'Average',
    'wiring',
    false,
    true,
    '',
    '',
    'timingIr,spatial',
    '',
    '',
    'average-measurement',
    'Averages several measurement blocks (e.g. three sweeps)',
  ],
  [
    'manual-eq',
    'EQ yourself',
    'operator',
    false,
    true,
    'spatial',
    '',
    'eqApplied,eqFrozen',
    '',
    'spatial',
    'filters:spatial',
    'You set the EQ yourself',
  ],
  [
    'manual-delay',
    'Delay yourself',
    'operator',
    false,
    true,
    'timingIr',
    '',
    'timingSolution',
    '',
    'impulse',
    'align:impulse',
    'You set delay/polarity yourself',
  ],
  [
    'manual-phase',
    'Manual alignment',
    'operator',
    false,
    true,
    '',
    'timingIr,verifyIr',
    'timingSolution',
    '',
    'phase',
    'manual-phase/manual:phase',
    'Nudge delay, polarity and level against the reference',
  ],
  [
    'listen',
    'Listen',
    'operator',
    false,
    true,
    '',
    '',
    '',
    '',
    '',
    'listen',
    'Unmute channels and pick a digital source — without leaving the tuning flow',
  ],
  [
    'loop',
    'Loop',
    'wiring',
    true,
    true,
    '',
    '',
    '',
    '',
    '',
    'loop',
    'Repeat the block: fixed count, step through, or leave to the next step',
  ],
];

function parseWorkspace(text: string): StageWorkspace {
  const [head, needs = ''] = text.split(':');
  const [tool, variant] = head.split('/');
  const ws: {
    tool: string;
    captureKind?: 'wedeln' | 'sweep';
    phaseMode?: 'crossover' | 'manual';
    needs: WorkspaceNeed[];
  } = {
    tool,
    needs: list(needs) as WorkspaceNeed[],
  };
  if (variant === 'wedeln' || variant === 'sweep') ws.captureKind = variant;
  if (variant === 'crossover' || variant === 'manual') ws.phaseMode = variant;
  return ws;
}

export const PIPELINE_STAGES: readonly PipelineStage[] = deepFreeze(
  ROWS.map(([id, label, kind, autorun, repeatable, req, any, prod, pk, nk, ws, summary]) => ({
    id,
    label,
    kind,
    autorun,
    repeatable,
    requires: list(req) as PipelineArtifact[],
    requiresAny: list(any) as PipelineArtifact[],
    produces: list(prod) as PipelineArtifact[],
    producesKinds: list(pk) as DataKind[],
    needsKinds: list(nk) as DataKind[],
    summary,
    workspace: parseWorkspace(ws),
  })),
);

const BY_ID = new Map(PIPELINE_STAGES.map((stage) => [stage.id, stage]));

export const STAGE_ALIASES: Readonly<Record<string, string>> = Object.freeze({
  'manual-sweep': 'sweep',
  'apply-timing': 'write-timing',
});

export function canonicalStageId(id: unknown): string | null {
  if (typeof id !== 'string') return null;
  const resolved = STAGE_ALIASES[id] ?? id;
  return BY_ID.has(resolved) ? resolved : null;
}

/** The catalogue entry of a stage id (after the legacy aliases), or null. */
export function lookupStage(id: unknown): PipelineStage | null {
  const resolved = canonicalStageId(id);
  return resolved === null ? null : (BY_ID.get(resolved) ?? null);
}

export const STAGE_GROUPS: readonly { key: string; label: string; stages: readonly string[] }[] = deepFreeze([
  { key: 'setup', label: 'Setup', stages: ['speakers', 'eq-target', 'mic-check', 'safety', 'preset-save'] },
  { key: 'measure', label: 'Measure', stages: ['spatial', 'verify-spatial', 'sweep', 'verify-sweep'] },
  { key: 'measurements', label: 'Measurements', stages: ['use-measurement', 'average-measurement'] },
  { key: 'self', label: 'Manual', stages: ['manual-eq', 'manual-delay', 'find-crossover', 'manual-phase', 'listen'] },
  { key: 'flow', label: 'Flow', stages: ['loop'] },
  {
    key: 'auto',
    label: 'Auto',
    stages: [
      'crossover-plan',
      'write-crossover',
      'eq',
      'write-eq',
      'eq-freeze',
      'impulse',
      'phase',
      'sub-phase',
      'write-timing',
      'preset-finish',
      'stage-focus',
      'match-lr',
      'polarity-check',
    ],
  },
]);

export const isOperatorStop = (stage: PipelineStage | null): boolean => stage !== null && !stage.autorun;
const CAPTURE_LIKE = new Set(['spatial', 'verify-spatial', 'match-lr', 'polarity-check', 'sweep', 'verify-sweep']);
export const isCaptureLike = (id: string): boolean => CAPTURE_LIKE.has(id);
export const isLoopStage = (id: string): boolean => id === 'loop';
export const isPhaseToolStage = (id: string): boolean => id === 'find-crossover' || id === 'manual-phase';

export function captureKindOf(id: string): 'wedeln' | 'sweep' | null {
  if (id === 'spatial' || id === 'verify-spatial' || id === 'match-lr') return 'wedeln';
  if (id === 'sweep' || id === 'verify-sweep') return 'sweep';
  return null;
}

// ---------------------------------------------------------------- levels

export const SIGNAL_LEVEL_STEPS_DBFS: readonly number[] = Object.freeze([-18, -12, -6, 0]);
export const DEFAULT_LEVEL_DBFS = -12;

function nearestStep(value: number): number {
  const clamped = Math.min(0, Math.max(-18, value));
  let best = SIGNAL_LEVEL_STEPS_DBFS[0];
  for (const step of SIGNAL_LEVEL_STEPS_DBFS) {
    // strictly closer wins; a tie keeps the lower step found first
    if (Math.abs(step - clamped) < Math.abs(best - clamped)) best = step;
  }
  return best;
}

/** The nearest level step (ties go to the lower step); the fallback for missing or non-finite input. */
export function snapLevel(value: unknown, fallback = DEFAULT_LEVEL_DBFS): number {
  if (value === null || value === undefined || value === '') return fallback;
  const n = typeof value === 'number' ? value : typeof value === 'string' ? Number(value) : NaN;
  return Number.isFinite(n) ? nearestStep(n) : fallback;
}

/** The snapped step for finite numbers only. */
export function snapLevelStrict(value: unknown): number | undefined {
  return isFiniteNumber(value) ? nearestStep(value) : undefined;
}

/** The level for one channel, lowered to its protection limit when one is given. */
export function channelLevel(level: unknown, maxLevelDbfs?: unknown): number {
  const snapped = snapLevel(level);
  return isFiniteNumber(maxLevelDbfs) ? Math.min(snapped, maxLevelDbfs) : snapped;
}

export function levelRange(level: unknown, limits: readonly unknown[]): { minDbfs: number; maxDbfs: number } {
  const values = (limits.length ? limits : [undefined]).map((limit) => channelLevel(level, limit));
  return { minDbfs: Math.min(...values), maxDbfs: Math.max(...values) };
}

// --------------------------------------------------------- speaker filter

export interface SpeakerFilter {
  side?: 'left' | 'right';
  front?: false;
  rear?: false;
  rureri?: false;
  sub?: false;
}

export interface EffectiveSpeakerFilter {
  side: 'all' | 'left' | 'right';
  front: boolean;
  rear: boolean;
  rureri: boolean;
  sub: boolean;
}

const SCOPE_FLAGS: Record<string, Partial<Record<'front' | 'rear' | 'rureri' | 'sub', boolean>>> = {
  front: { front: true, rear: false, rureri: true, sub: false },
  rear: { front: false, rear: true, rureri: false, sub: false },
  sub: { front: false, rear: false, rureri: false, sub: true },
  all: {},
};

/** The stored form of a filter: the side when left or right, and each group that is off. */
export function normalizeSpeakerFilter(value: unknown): SpeakerFilter | undefined {
  let source: Record<string, unknown> | null = null;
  if (typeof value === 'string' && SCOPE_FLAGS[value]) source = SCOPE_FLAGS[value];
  else if (isObject(value)) source = value;
  if (!source) return undefined;
  const out: SpeakerFilter = {};
  if (source.side === 'left' || source.side === 'right') out.side = source.side;
  for (const group of ['front', 'rear', 'rureri', 'sub'] as const) {
    // "center" is accepted as the older name of the rureri group
    const flag = group === 'rureri' && !(group in source) ? source.center : source[group];
    if (flag === false) out[group] = false;
  }
  return Object.keys(out).length ? out : undefined;
}

/** The stored filter from `speakerFilter`, else from the older `scope`. */
export function speakerFilterOf(settings: unknown): SpeakerFilter | undefined {
  if (!isObject(settings)) return undefined;
  return normalizeSpeakerFilter(settings.speakerFilter) ?? normalizeSpeakerFilter(settings.scope);
}

export function effectiveSpeakerFilter(filter: SpeakerFilter | undefined): EffectiveSpeakerFilter {
  return {
    side: filter?.side ?? 'all',
    front: filter?.front !== false,
    rear: filter?.rear !== false,
    rureri: filter?.rureri !== false,
    sub: filter?.sub !== false,
  };
}

export type SpeakerPosition = 'FL' | 'FR' | 'RL' | 'RR' | 'Rureri';

/** A speaker type's base and its position at the end of the name. */
export function parseSpeakerType(type: unknown): { base: string; position: SpeakerPosition | null } {
  const text = typeof type === 'string' ? type.trim() : '';
  for (const position of ['Rureri', 'FL', 'FR', 'RL', 'RR'] as const) {
    if (text.endsWith(position) && text.length > position.length) {
      return { base: text.slice(0, -position.length), position };
    }
  }
  return { base: text, position: null };
}

export function isSubwooferType(type: unknown): boolean {
  return parseSpeakerType(type).base.toLowerCase().startsWith('sub');
}

/** Whether a speaker of this type passes the filter. */
export function speakerPasses(filter: SpeakerFilter | undefined, speakerType: unknown): boolean {
  const f = effectiveSpeakerFilter(filter);
  if (isSubwooferType(speakerType)) return f.sub;
  const { position } = parseSpeakerType(speakerType);
  if (position === 'Rureri') return f.rureri && f.side === 'all';
  if (position === null) return f.side === 'all';
  if (f.side === 'left' && position !== 'FL' && position !== 'RL') return false;
  if (f.side === 'right' && position !== 'FR' && position !== 'RR') return false;
  if (position === 'RL' || position === 'RR') return f.rear;
  return f.front;
}

/** The editor's label of a filter (these texts are German in both UI languages). */
export function speakerFilterLabel(filter: SpeakerFilter | undefined): string {
  const f = effectiveSpeakerFilter(filter);
  if (f.side === 'all' && f.front && f.rear && f.rureri && f.sub) return 'Alle (aktuelles Fahrzeug)';
  const side = f.side === 'left' ? 'Links' : f.side === 'right' ? 'Rechts' : 'Alle';
  const groups = [
    f.front ? 'Front' : null,
    f.rear ? 'Heck' : null,
    f.rureri ? 'Rureri' : null,
    f.sub ? 'Sub' : null,
  ].filter((g): g is string => g !== null);
  return `${side} · ${groups.length ? groups.join(', ') : 'nichts'}`;
}

export const SPEAKER_FILTER_PRESETS: readonly { id: string; label: string; filter: SpeakerFilter }[] = deepFreeze([
  { id: 'all', label: 'Alle', filter: {} },
  { id: 'left', label: 'Links', filter: { side: 'left' } },
  { id: 'right', label: 'Rechts', filter: { side: 'right' } },
  { id: 'front', label: 'Front', filter: { rear: false, sub: false } },
  { id: 'rear', label: 'Heck', filter: { front: false, rureri: false, sub: false } },
  { id: 'sub', label: 'Sub', filter: { front: false, rear: false, rureri: false } },
]);

// ---------------------------------------------------------- stage settings

export const SWEEP_LENGTHS: readonly number[] = Object.freeze([131072, 262144, 524288, 1048576]);
export const DEFAULT_SWEEP_LENGTH = 524288;
export const DEFAULT_TARGET_CURVE_ID = 'zuno';
/**
 * Target ids of older releases, which read as the default target. The
 * target-curve library registers them; none are known here.
 */
const legacyTargetCurveIds = new Set<string>();

export function registerLegacyTargetCurveIds(ids: readonly string[]): void {
  for (const id of ids) legacyTargetCurveIds.add(id);
}

const FILTER_TYPES = ['LinkwitzRiley', 'Butterworth', 'Bessel', 'Chebyshev'];
const PRESET_LAYERS = ['eq', 'delay', 'polarity', 'crossover', 'gain'];

export type StageSettings = Record<string, unknown>;

function uniqueFrom<T>(value: unknown, allowed: readonly T[]): T[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const out: T[] = [];
  for (const v of value) if (allowed.includes(v as T) && !out.includes(v as T)) out.push(v as T);
  return out.length ? out : undefined;
}

function intIn(value: unknown, lo: number, hi: number): number | undefined {
  return isInteger(value) && value >= lo && value <= hi ? value : undefined;
}

function shortText(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const text = value.trim();
  return text !== '' && text.length <= 64 ? text : undefined;
}

export function normalizeSweepLength(value: unknown): number {
  return SWEEP_LENGTHS.includes(value as number) ? (value as number) : DEFAULT_SWEEP_LENGTH;
}

export function normalizeCurvePoints(value: unknown): { freq: number; db: number }[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const points = value
    .filter(
      (p): p is { freq: number; db: number } =>
        isObject(p) && isFiniteNumber(p.freq) && p.freq > 0 && isFiniteNumber(p.db),
    )
    .map((p) => ({ freq: p.freq, db: p.db }))
    .sort((a, b) => a.freq - b.freq)
    .slice(0, 256);
  return points.length >= 2 ? points : undefined;
}

/** A node's settings with invalid values dropped; undefined when nothing valid remains. */
export function normalizeStageSettings(value: unknown): StageSettings | undefined {
  if (!isObject(value)) return undefined;
  const out: StageSettings = {};
  const put = (key: string, v: unknown) => {
    if (v !== undefined) out[key] = v;
  };
  put('speakerFilter', speakerFilterOf(value));
  put('select', value.select === 'pick' ? 'pick' : undefined);
  put('wait', value.wait === true ? true : undefined);
  put('repeats', intIn(value.repeats, 1, 8));
  put('durationS', [15, 25, 40].includes(value.durationS as number) ? value.durationS : undefined);
  put(
    'sweepLengthSamples',
    value.sweepLengthSamples === undefined ? undefined : normalizeSweepLength(value.sweepLengthSamples),
  );
  put('levelDbfs', snapLevelStrict(value.levelDbfs));
  if (Array.isArray(value.sources)) {
    const sources = [...new Set(value.sources.filter((s): s is string => typeof s === 'string' && s.trim() !== ''))];
    put('sources', sources.length ? sources : undefined);
  }
  const target = shortText(value.targetCurveId);
  if (target !== undefined && legacyTargetCurveIds.has(target)) {
    out.targetCurveId = DEFAULT_TARGET_CURVE_ID;
    out.targetCurveReplacedFrom = target;
  } else {
    put('targetCurveId', target);
    put('targetCurveReplacedFrom', shortText(value.targetCurveReplacedFrom));
  }
  put('eqStrategy', value.eqStrategy === 'driver' || value.eqStrategy === 'flank' ? value.eqStrategy : undefined);
  put('filterTypes', uniqueFrom(value.filterTypes, FILTER_TYPES));
  put('lpSlopes', uniqueFrom(value.lpSlopes, [12, 24]));
  put('hpSlopes', uniqueFrom(value.hpSlopes, [24]));
  put('minimumScore', [45, 55, 65, 75, 85].includes(value.minimumScore as number) ? value.minimumScore : undefined);
  put('bestEffortEnabled', typeof value.bestEffortEnabled === 'boolean' ? value.bestEffortEnabled : undefined);
  put('includePhaseEq', typeof value.includePhaseEq === 'boolean' ? value.includePhaseEq : undefined);
  put('maxPhaseEqBands', intIn(value.maxPhaseEqBands, 1, 4));
  put('eqSolveMaxBands', intIn(value.eqSolveMaxBands, 1, 30));
  put('lrMatchReserveBands', intIn(value.lrMatchReserveBands, 0, 20));
  put(
    'eqBoostStrategy',
    ['balanced', 'cut-priority', 'cut-only'].includes(value.eqBoostStrategy as string)
      ? value.eqBoostStrategy
      : undefined,
  );
  put(
    'timingStrategy',
    value.timingStrategy === 'phase-primary' || value.timingStrategy === 'impulse-primary'
      ? value.timingStrategy
      : undefined,
  );
  if ('listenSource' in value) {
    put(
      'listenSource',
      ['keep', 'auto', 'usb', 'bluetooth', 'spdif'].includes(value.listenSource as string)
        ? value.listenSource
        : 'keep',
    );
  }
  if ('listenUnmute' in value) put('listenUnmute', value.listenUnmute === 'all' ? 'all' : 'filter');
  put('loopCount', intIn(value.loopCount, 1, 8));
  put('loopAdvance', value.loopAdvance === 'manual' ? 'manual' : undefined);
  put('loopAllowExit', value.loopAllowExit === false ? false : undefined);
  put(
    'targetCurveName',
    typeof value.targetCurveName === 'string' && value.targetCurveName.trim()
      ? value.targetCurveName.trim()
      : undefined,
  );
  put('targetCurvePoints', normalizeCurvePoints(value.targetCurvePoints));
  put('presetSaveLayers', uniqueFrom(value.presetSaveLayers, PRESET_LAYERS));
  put('presetResetLayers', uniqueFrom(value.presetResetLayers, PRESET_LAYERS));
  put(
    'presetFinishAction',
    ['save', 'restore', 'ask'].includes(value.presetFinishAction as string) ? value.presetFinishAction : undefined,
  );
  return Object.keys(out).length ? out : undefined;
}
