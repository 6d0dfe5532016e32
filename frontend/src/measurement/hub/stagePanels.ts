/**
 * Which panel each recipe stage shows in the hub and the workspace, the
 * recipe warnings shown beside the flow, the recipe checks cached per recipe
 * and language, and the measurement sources of a use or average block.
 */
import { validateRecipe, type PipelineRecipe, type RecipeGraph } from '@/measurement/spine/recipes';

export type StagePanel =
  | 'speakers'
  | 'eq-target'
  | 'mic-check'
  | 'eq'
  | 'crossover-plan'
  | 'capture-sequence'
  | 'phase-tools'
  | 'match-lr'
  | 'polarity-check'
  | 'impulse'
  | 'listen'
  | 'preset-finish'
  | 'use-measurement'
  | 'average-measurement';

const TABLE: Readonly<Record<string, StagePanel>> = Object.freeze({
  speakers: 'speakers',
  'eq-target': 'eq-target',
  'mic-check': 'mic-check',
  eq: 'eq',
  'crossover-plan': 'crossover-plan',
  spatial: 'capture-sequence',
  'verify-spatial': 'capture-sequence',
  sweep: 'capture-sequence',
  'verify-sweep': 'capture-sequence',
  phase: 'phase-tools',
  'find-crossover': 'phase-tools',
  'sub-phase': 'phase-tools',
  'manual-phase': 'phase-tools',
  'match-lr': 'match-lr',
  'polarity-check': 'polarity-check',
  impulse: 'impulse',
  listen: 'listen',
  'preset-finish': 'preset-finish',
  'use-measurement': 'use-measurement',
  'average-measurement': 'average-measurement',
});

/** The panel of a stage, or null for stages that run without one. */
export const stagePanelOf = (stageId: string | null | undefined): StagePanel | null =>
  (stageId && TABLE[stageId]) || null;

export interface RecipeWarning {
  code: string;
  i18nKey: string;
}

const stagesOf = (recipe: Pick<PipelineRecipe, 'stages' | 'graph'>): string[] =>
  recipe.graph ? recipe.graph.nodes.map((n) => n.stageId) : recipe.stages;

/** Warnings a valid recipe may still carry: impulse timing without a polarity check afterwards. */
export function recipeWarnings(recipe: Pick<PipelineRecipe, 'stages' | 'graph'>): RecipeWarning[] {
  const stages = stagesOf(recipe);
  return stages.includes('impulse') && !stages.includes('polarity-check')
    ? [{ code: 'no-polarity-check', i18nKey: 'rtaSuite.guided.recipeNoPolarityCheck' }]
    : [];
}

export interface RecipeError {
  code: string;
  message: string;
}

const errorCache = new Map<string, RecipeError[]>();
const ERROR_CACHE_LIMIT = 64;

/** The recipe's validation errors, kept per recipe and language so a redraw does not check it again. */
export function recipeErrors(recipe: unknown, language: string): RecipeError[] {
  const key = `${language}|${JSON.stringify(recipe)}`;
  const hit = errorCache.get(key);
  if (hit) return hit;
  const result = validateRecipe(recipe);
  const errors = result.ok ? [] : result.errors.map((e) => ({ code: e.code || 'invalid', message: e.message }));
  if (errorCache.size >= ERROR_CACHE_LIMIT) errorCache.delete(errorCache.keys().next().value!);
  errorCache.set(key, errors);
  return errors;
}

const SOURCE_STAGES = new Set(['use-measurement', 'average-measurement']);

/**
 * The nodes whose measurements a node reads: its configured sources, else
 * its single upstream node; a use or average node upstream is looked
 * through to the nodes it reads.
 */
export function sourceNodesOf(graph: RecipeGraph | null, nodeId: string, seen = new Set<string>()): string[] {
  if (!graph || seen.has(nodeId)) return [];
  seen.add(nodeId);
  const node = graph.nodes.find((n) => n.id === nodeId);
  if (!node) return [];
  const configured = Array.isArray(node.config?.sources)
    ? (node.config!.sources as unknown[]).filter((s): s is string => typeof s === 'string')
    : [];
  const incoming = graph.edges.filter((e) => e.to === nodeId).map((e) => e.from);
  const direct = configured.length ? configured : incoming.length === 1 ? incoming : [];
  const out: string[] = [];
  for (const id of direct) {
    const upstream = graph.nodes.find((n) => n.id === id);
    const through = upstream && SOURCE_STAGES.has(upstream.stageId) ? sourceNodesOf(graph, id, seen) : [id];
    for (const s of through) if (!out.includes(s)) out.push(s);
  }
  return out;
}

// ------------------------------------------------------------ polarity check

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** Outputs named as the amplifier labels them: "OUT 1, OUT 3". */
export const outputList = (indexes: readonly number[]): string => indexes.map((i) => `OUT ${i + 1}`).join(', ');

/** A signed level with one decimal ("+1.5 dB"), or "–" without one. */
export function signedDb(v: number | null, format: (n: number) => string): string {
  if (v === null) return '–';
  const rounded = Math.round(v * 10) / 10;
  return `${rounded > 0 ? '+' : rounded < 0 ? '−' : '±'}${format(Math.abs(rounded))} dB`;
}

export interface PolarityRow {
  handoffId: string;
  label: string;
  cornerHz: number | null;
  side: string;
  normalDb: number | null;
  invertedDb: number | null;
  deltaDb: number | null;
  applied: 'flip' | 'keep';
  /** How the decision was reached when it was not measured here. */
  unifiedBy: string | null;
}

export interface PolaritySummary {
  rows: PolarityRow[];
  asymmetric: boolean;
  conflicts: number[][];
  changed: number[];
  marginDb: number | null;
}

/** The polarity check's table from the run's plan (labels, sides) and result (levels, decisions). */
export function polaritySummary(plan: unknown, result: unknown): PolaritySummary | null {
  if (!isObj(result) || !Array.isArray(result.handoffs)) return null;
  const planned = new Map<string, Obj>();
  if (isObj(plan) && Array.isArray(plan.handoffs))
    for (const h of plan.handoffs) if (isObj(h) && typeof h.handoffId === 'string') planned.set(h.handoffId, h);
  const rows = result.handoffs.filter(isObj).map((h): PolarityRow => {
    const id = String(h.handoffId ?? '');
    const p = planned.get(id) ?? {};
    const unified = typeof h.unifiedBy === 'string' && h.unifiedBy !== 'measured' ? h.unifiedBy : null;
    return {
      handoffId: id,
      label: typeof p.label === 'string' && p.label ? p.label : id,
      cornerHz: num(h.cornerHz) ?? num(p.cornerHz),
      side: typeof p.side === 'string' ? p.side : '',
      normalDb: num(h.normalDb),
      invertedDb: num(h.invertedDb),
      deltaDb: num(h.deltaDb),
      applied: h.applied === 'flip' ? 'flip' : 'keep',
      unifiedBy: unified,
    };
  });
  const conflicts = Array.isArray(result.conflicts)
    ? result.conflicts
        .filter(isObj)
        .map((c) => (Array.isArray(c.channelIndexes) ? c.channelIndexes.filter(Number.isInteger) : []))
    : [];
  return {
    rows,
    asymmetric: result.handoffs.some((h) => isObj(h) && h.asymmetric === true),
    conflicts: conflicts as number[][],
    changed: Array.isArray(result.changedChannelIndexes) ? result.changedChannelIndexes.filter(Number.isInteger) : [],
    marginDb: num(result.marginDb),
  };
}
