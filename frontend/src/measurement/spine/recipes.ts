/**
 * Pipeline recipes: the recipe document and its normalisation, the
 * built-in recipes, the graph walk, the recipe checks and the run draft a
 * recipe contributes.
 */
import { makeError, type TextValues } from '@/i18n/errors';
import {
  canonicalStageId,
  lookupStage,
  normalizeStageSettings,
  normalizeSweepLength,
  speakerFilterOf,
  SIGNAL_LEVEL_STEPS_DBFS,
  type DataKind,
  type StageSettings,
} from './catalogue';
import { clone, deepFreeze, isObject } from './json';

export interface GraphNode {
  id: string;
  stageId: string;
  x: number;
  y: number;
  config?: StageSettings;
}
export interface GraphEdge {
  id: string;
  from: string;
  to: string;
  label?: string;
}
export interface RecipeGraph {
  start: string;
  nodes: GraphNode[];
  edges: GraphEdge[];
}
export interface RecipeSettings {
  workshop?: Record<string, unknown>;
  crossover?: Record<string, unknown>;
  capture?: Record<string, unknown>;
}
export interface PipelineRecipe {
  recipeId: string;
  label: string;
  stages: string[];
  graph: RecipeGraph | null;
  settings?: RecipeSettings;
  name?: string;
  nameKey?: string;
  summaryKey?: string;
}

export const WALK_STEP_LIMIT = 64;
export const PATH_LIMIT = 16;

// ------------------------------------------------------------- built-ins

const PREFIX = 'speakers,eq-target,mic-check,safety,preset-save';
const BUILTIN_ROWS: [string, string, string][] = [
  [
    'production-workshop',
    'Production · workshop',
    `${PREFIX},spatial,eq,crossover-plan,write-crossover,write-eq,eq-freeze,sweep,impulse,write-timing,sub-phase,write-timing,polarity-check,write-timing,match-lr,write-eq,report,preset-finish`,
  ],
  [
    'workshop-impulse',
    'Spatial → EQ → sweep → impulse → sub',
    `${PREFIX},spatial,eq,crossover-plan,write-crossover,write-eq,eq-freeze,sweep,impulse,write-timing,sub-phase,write-timing,polarity-check,write-timing,match-lr,write-eq,preset-finish`,
  ],
  [
    'phase-focus',
    'Spatial → EQ → sweep → phase → StageFocus',
    `${PREFIX},spatial,crossover-plan,write-crossover,eq,write-eq,spatial,eq-freeze,sweep,phase,write-crossover,write-timing,stage-focus,match-lr,write-eq,verify-sweep,preset-finish`,
  ],
  [
    'eq-timing-loops',
    'Spatial → EQ → spatial → EQ → sweep → phase → sweep → phase',
    `${PREFIX},spatial,crossover-plan,write-crossover,eq,write-eq,spatial,eq,write-eq,eq-freeze,sweep,phase,write-crossover,write-timing,match-lr,write-eq,verify-sweep,phase,preset-finish`,
  ],
  [
    'impulse-or-phase',
    'Sweep → impulse or phase',
    `${PREFIX},spatial,crossover-plan,write-crossover,eq,write-eq,spatial,eq-freeze,sweep,impulse,sub-phase,write-timing,polarity-check,write-timing,match-lr,write-eq,verify-sweep,preset-finish`,
  ],
];

const IMPULSE_OR_PHASE_NODES: [string, string, number, number][] = [
  ['nS', 'speakers', -606, 72],
  ['nT', 'eq-target', -392, 72],
  ['nMic', 'mic-check', -285, 72],
  ['nF', 'safety', -178, 72],
  ['nP', 'preset-save', -72, 72],
  ['n1', 'spatial', 36, 72],
  ['n2', 'crossover-plan', 250, 72],
  ['nX', 'write-crossover', 357, 72],
  ['n3', 'eq', 464, 72],
  ['nE', 'write-eq', 571, 72],
  ['n4', 'spatial', 678, 72],
  ['n5', 'eq-freeze', 892, 72],
  ['n6', 'sweep', 1106, 72],
  ['n7', 'impulse', 1320, 8],
  ['n8', 'sub-phase', 1534, 8],
  ['n9', 'write-timing', 1748, 8],
  ['nPc', 'polarity-check', 1748, -110],
  ['nWt3', 'write-timing', 1855, -110],
  ['nM', 'match-lr', 1855, 8],
  ['nMe', 'write-eq', 1962, 8],
  ['n10', 'verify-sweep', 2069, 8],
  ['n15', 'preset-finish', 2283, 8],
  ['n11', 'phase', 1320, 168],
  ['nXc', 'write-crossover', 1427, 168],
  ['n12', 'write-timing', 1534, 168],
  ['n13', 'stage-focus', 1748, 168],
  ['nM2', 'match-lr', 1855, 168],
  ['nMe2', 'write-eq', 1962, 168],
  ['n14', 'verify-sweep', 2069, 168],
  ['n16', 'preset-finish', 2283, 168],
];
const IMPULSE_OR_PHASE_EDGES =
  'eS:nS>nT eT:nT>nMic eMic:nMic>nF eP:nF>nP eF:nP>n1 e1:n1>n2 e2:n2>nX eX:nX>n3 e3:n3>nE eE:nE>n4 e4:n4>n5 e5:n5>n6 e6:n6>n7:Impuls e7:n6>n11:Phase e8:n7>n8 e9:n8>n9 e10:n9>nPc ePc:nPc>nWt3 eWt3:nWt3>nM eM:nM>nMe eMe:nMe>n10 e15:n10>n15 e11:n11>nXc eXc:nXc>n12 e12:n12>n13 e13:n13>nM2 eM2:nM2>nMe2 eMe2:nMe2>n14 e16:n14>n16';

function impulseOrPhaseGraph(): RecipeGraph {
  return {
    start: 'nS',
    nodes: IMPULSE_OR_PHASE_NODES.map(([id, stageId, x, y]) => ({ id, stageId, x, y })),
    edges: IMPULSE_OR_PHASE_EDGES.split(' ').map((text) => {
      const [id, path, label] = text.split(':');
      const [from, to] = path.split('>');
      return label ? { id, from, to, label } : { id, from, to };
    }),
  };
}

/** The graph of a plain stage list: one node after the other. */
export function linearGraph(stageIds: readonly string[]): RecipeGraph | null {
  if (!stageIds.length) return null;
  return {
    start: 'n1',
    nodes: stageIds.map((stageId, i) => ({ id: `n${i + 1}`, stageId, x: 36 + i * 214, y: 72 })),
    edges: stageIds.slice(1).map((_, i) => ({ id: `e${i + 1}`, from: `n${i + 1}`, to: `n${i + 2}` })),
  };
}

interface Builtin {
  id: string;
  name: string;
  stages: string[];
  graph: RecipeGraph;
}
const BUILTINS: readonly Builtin[] = deepFreeze(
  BUILTIN_ROWS.map(([id, name, stages]) => {
    const list = stages.split(',');
    return { id, name, stages: list, graph: id === 'impulse-or-phase' ? impulseOrPhaseGraph() : linearGraph(list)! };
  }),
);
export const BUILTIN_RECIPE_IDS: readonly string[] = Object.freeze(BUILTINS.map((b) => b.id));
const builtinById = (id: string) => BUILTINS.find((b) => b.id === id) ?? null;

// ------------------------------------------------------ graph normalising

function firstFree(prefix: string, used: Set<string>): string {
  for (let n = 1; ; n += 1) if (!used.has(`${prefix}${n}`)) return `${prefix}${n}`;
}

export function normalizeGraph(value: unknown): RecipeGraph | null {
  if (!isObject(value) || !Array.isArray(value.nodes)) return null;
  const nodes: GraphNode[] = [];
  const ids = new Set<string>();
  for (const raw of value.nodes) {
    if (!isObject(raw) || typeof raw.id !== 'string' || raw.id === '' || ids.has(raw.id)) continue;
    const legacySweep = raw.stageId === 'manual-sweep' || raw.type === 'manual-sweep';
    const stageId = canonicalStageId(raw.stageId ?? raw.type);
    if (stageId === null) continue;
    const config = normalizeStageSettings(
      legacySweep ? { ...(isObject(raw.config) ? raw.config : {}), wait: true } : raw.config,
    );
    const node: GraphNode = {
      id: raw.id,
      stageId,
      x: typeof raw.x === 'number' && Number.isFinite(raw.x) ? raw.x : 36,
      y: typeof raw.y === 'number' && Number.isFinite(raw.y) ? raw.y : 72,
    };
    if (config) node.config = config;
    nodes.push(node);
    ids.add(raw.id);
  }
  if (!nodes.length) return null;
  const edges: GraphEdge[] = [];
  const edgeIds = new Set<string>();
  const pending: { raw: Record<string, unknown>; edge: GraphEdge }[] = [];
  for (const raw of Array.isArray(value.edges) ? value.edges : []) {
    if (!isObject(raw) || typeof raw.from !== 'string' || typeof raw.to !== 'string') continue;
    if (!ids.has(raw.from) || !ids.has(raw.to) || raw.from === raw.to) continue;
    const edge: GraphEdge = { id: '', from: raw.from, to: raw.to };
    if (typeof raw.label === 'string' && raw.label !== '') edge.label = raw.label;
    pending.push({ raw, edge });
  }
  for (const { raw, edge } of pending) {
    if (typeof raw.id === 'string' && raw.id !== '' && !edgeIds.has(raw.id)) {
      edge.id = raw.id;
      edgeIds.add(raw.id);
    }
  }
  for (const { edge } of pending) {
    if (edge.id === '') {
      edge.id = firstFree('e', edgeIds);
      edgeIds.add(edge.id);
    }
    edges.push(edge);
  }
  const incoming = new Set(edges.map((e) => e.to));
  const start =
    typeof value.start === 'string' && ids.has(value.start)
      ? value.start
      : (nodes.find((n) => !incoming.has(n.id)) ?? nodes[0]).id;
  return { start, nodes, edges };
}

/** Puts a write-crossover node before the first write-timing node of a graph that has none. */
export function insertWriteCrossover(graph: RecipeGraph | null): RecipeGraph | null {
  if (!graph || graph.nodes.length < 2) return graph;
  if (graph.nodes.some((n) => n.stageId === 'write-crossover')) return graph;
  const timing = graph.nodes.find((n) => n.stageId === 'write-timing');
  if (!timing) return graph;
  const nodeId = firstFree('nXo', new Set(graph.nodes.map((n) => n.id)));
  const edgeId = firstFree('eXo', new Set(graph.edges.map((e) => e.id)));
  return {
    start: graph.start === timing.id ? nodeId : graph.start,
    nodes: [...graph.nodes, { id: nodeId, stageId: 'write-crossover', x: timing.x - 80, y: timing.y }],
    edges: [
      ...graph.edges.map((e) => (e.to === timing.id ? { ...e, to: nodeId } : e)),
      { id: edgeId, from: nodeId, to: timing.id },
    ],
  };
}

export function graphSignature(graph: RecipeGraph | null): string {
  if (!graph) return '';
  return JSON.stringify({
    start: graph.start,
    nodes: graph.nodes.map((n) => [n.id, n.stageId, n.config ?? null]),
    edges: graph.edges.map((e) => [e.id, e.from, e.to, e.label ?? '']),
  });
}

export function recipeFingerprint(recipe: PipelineRecipe): string {
  return JSON.stringify({
    recipeId: recipe.recipeId,
    stages: recipe.stages,
    graph: graphSignature(recipe.graph),
    settings: recipe.settings ?? null,
  });
}

// ------------------------------------------------------------------ walk

export interface PendingChoiceOption {
  edgeId: string;
  label: string;
  to: string;
  stageId: string | null;
}
export interface PendingChoice {
  nodeId: string;
  kind: 'xor' | 'loop';
  label: string;
  labelParams?: TextValues;
  stageId?: string;
  choiceKey?: string;
  options: PendingChoiceOption[];
}
export interface WalkResult {
  stages: string[];
  nodeIds: string[];
  pendingChoice: PendingChoice | null;
  complete: boolean;
  truncated?: boolean;
}
export interface WalkOptions {
  followFirst?: boolean;
  unrollLoops?: boolean;
  branchXor?: boolean;
  limit?: number;
}
export type Choices = Readonly<Record<string, string>>;

export const stageLabelKey = (stageId: string) => `rtaSuite.pipeline.stage.${stageId}`;

/** The built-in fork's edge labels and the texts they are shown through. */
const EDGE_LABEL_KEYS: Readonly<Record<string, string>> = {
  Impuls: 'rtaSuite.pipeline.choice.impulse',
  Phase: 'rtaSuite.pipeline.choice.phase',
};

/** The text key an edge's label is shown through: the fork's own labels have keys, others are keys already. */
export const edgeLabelKey = (label: string) => EDGE_LABEL_KEYS[label] ?? label;

interface WalkState {
  stages: string[];
  nodeIds: string[];
  path: string[]; // visited nodes of this path, in order
  visits: Record<string, number>;
  steps: number;
}

/** Walks a recipe graph depth-first; see the module notes for loops and forks. */
export function walkGraph(graph: RecipeGraph | null, choices: Choices = {}, options: WalkOptions = {}): WalkResult[] {
  const limit = options.limit ?? 1;
  const results: WalkResult[] = [];
  if (!graph) return results;
  const byId = new Map(graph.nodes.map((n) => [n.id, n]));
  const outgoing = (id: string) => graph.edges.filter((e) => e.from === id);

  const finish = (s: WalkState, extra: Partial<WalkResult> = {}) => {
    if (results.length < limit) {
      results.push({ stages: [...s.stages], nodeIds: [...s.nodeIds], pendingChoice: null, complete: true, ...extra });
    }
  };
  const fork = (s: WalkState): WalkState => ({
    stages: [...s.stages],
    nodeIds: [...s.nodeIds],
    path: [...s.path],
    visits: { ...s.visits },
    steps: s.steps,
  });

  const visit = (nodeId: string | null, s: WalkState): void => {
    if (results.length >= limit) return;
    if (nodeId === null) return finish(s);
    if (s.steps >= WALK_STEP_LIMIT) return finish(s, { truncated: true });
    const node = byId.get(nodeId);
    if (!node) return finish(s);
    s.steps += 1;
    const edges = outgoing(nodeId);
    if (node.stageId === 'loop') {
      const config = node.config ?? {};
      const count = typeof config.loopCount === 'number' ? config.loopCount : 2;
      const manual = config.loopAdvance === 'manual';
      const allowExit = config.loopAllowExit !== false;
      const v = (s.visits[nodeId] ?? 0) + 1;
      s.visits[nodeId] = v;
      const key = `${nodeId}#${v}`;
      const back = edges.find((e) => s.path.includes(e.to)) ?? null;
      const forward = edges.find((e) => !s.path.includes(e.to)) ?? null;
      const repeat = (state: WalkState) => {
        if (!back) return leave(state);
        const at = state.path.indexOf(back.to);
        state.path = state.path.slice(0, at);
        visit(back.to, state);
      };
      const leave = (state: WalkState) => visit(forward ? forward.to : null, state);
      const stored = choices[key] ?? (v === 1 ? choices[nodeId] : undefined);
      if (stored !== undefined) return back && stored === back.id ? repeat(s) : leave(s);
      if (v >= count) return leave(s);
      if (manual && !options.followFirst && !options.unrollLoops) {
        const opts: PendingChoiceOption[] = [];
        if (back)
          opts.push({
            edgeId: back.id,
            label: 'rtaSuite.guided.loopAgain',
            to: back.to,
            stageId: byId.get(back.to)?.stageId ?? null,
          });
        if (allowExit && forward)
          opts.push({
            edgeId: forward.id,
            label: 'rtaSuite.guided.loopLeave',
            to: forward.to,
            stageId: byId.get(forward.to)?.stageId ?? null,
          });
        if (opts.length) {
          if (results.length < limit) {
            results.push({
              stages: [...s.stages],
              nodeIds: [...s.nodeIds],
              complete: false,
              pendingChoice: {
                nodeId,
                choiceKey: key,
                kind: 'loop',
                label: 'rtaSuite.guided.loopChoice',
                options: opts,
              },
            });
          }
          return;
        }
        return repeat(s);
      }
      if (options.branchXor && allowExit && back && forward) {
        repeat(fork(s));
        return leave(s);
      }
      return repeat(s);
    }
    if (s.path.includes(nodeId)) return finish(s);
    s.path.push(nodeId);
    s.stages.push(node.stageId);
    s.nodeIds.push(nodeId);
    if (edges.length === 0) return finish(s);
    if (edges.length === 1) return visit(edges[0].to, s);
    const stored = choices[nodeId];
    const chosen = stored !== undefined ? edges.find((e) => e.id === stored) : undefined;
    if (chosen) return visit(chosen.to, s);
    if (options.followFirst && !options.branchXor) return visit(edges[0].to, s);
    if (options.branchXor) {
      visit(edges[0].to, fork(s));
      return visit(edges[1].to, s);
    }
    const two = edges.slice(0, 2);
    const known = lookupStage(node.stageId) !== null;
    if (results.length < limit) {
      results.push({
        stages: [...s.stages],
        nodeIds: [...s.nodeIds],
        complete: false,
        pendingChoice: {
          nodeId,
          kind: 'xor',
          stageId: node.stageId,
          label:
            edges.length === 2
              ? known
                ? 'rtaSuite.pipeline.choice.stageWhich'
                : 'rtaSuite.pipeline.choice.which'
              : known
                ? stageLabelKey(node.stageId)
                : 'rtaSuite.pipeline.choice.which',
          ...(edges.length === 2 && known ? { labelParams: { stage: stageLabelKey(node.stageId) } } : {}),
          options: two.map((e, i) => {
            const target = byId.get(e.to)?.stageId ?? null;
            const label =
              e.label ?? (target && lookupStage(target) ? stageLabelKey(target) : i === 0 ? 'Path A' : 'Path B');
            return { edgeId: e.id, label, to: e.to, stageId: target };
          }),
        },
      });
    }
  };

  visit(graph.start, { stages: [], nodeIds: [], path: [], visits: {}, steps: 0 });
  return results;
}

/** The first walk result, or an empty complete walk. */
export function walkRecipe(graph: RecipeGraph | null, choices: Choices = {}, followFirst = false): WalkResult {
  return (
    walkGraph(graph, choices, { followFirst })[0] ?? { stages: [], nodeIds: [], pendingChoice: null, complete: true }
  );
}

/** Every path for the checks (loops unrolled, forks enumerated), at most `limit`. */
export function allPaths(graph: RecipeGraph | null, limit = PATH_LIMIT): WalkResult[] {
  const paths = walkGraph(graph, {}, { unrollLoops: true, branchXor: true, limit }).filter((p) => p.stages.length > 0);
  return paths.length ? paths : [walkRecipe(graph, {}, true)];
}

// ----------------------------------------------------------- normalising

function normalizeSettings(value: unknown): RecipeSettings | undefined {
  if (!isObject(value)) return undefined;
  const out: RecipeSettings = {};
  if (isObject(value.workshop)) {
    const w: Record<string, unknown> = {};
    for (const key of ['subTimingLast', 'lpOffWooferTimingSweeps', 'preferDeepMidrange', 'monoSubFrontRear']) {
      if (typeof value.workshop[key] === 'boolean') w[key] = value.workshop[key];
    }
    const strategy = value.workshop.eqStrategy;
    if (strategy === 'driver' || strategy === 'flank') w.eqStrategy = strategy;
    if (Object.keys(w).length) out.workshop = w;
  }
  if (isObject(value.crossover)) {
    const s = normalizeStageSettings({
      filterTypes: value.crossover.filterTypes,
      lpSlopes: value.crossover.lpSlopes,
      hpSlopes: value.crossover.hpSlopes,
      minimumScore: value.crossover.minimumScore,
      timingStrategy: value.crossover.timingStrategy,
      bestEffortEnabled: value.crossover.bestEffortEnabled,
      includePhaseEq: value.crossover.includePhaseEq,
      maxPhaseEqBands: value.crossover.maxPhaseEqBands,
    });
    if (s) out.crossover = s;
  }
  if (isObject(value.capture)) {
    const c = value.capture;
    const s: Record<string, unknown> = {};
    const target = normalizeStageSettings({
      targetCurveId: c.targetCurveId,
      targetCurveReplacedFrom: c.targetCurveReplacedFrom,
    });
    if (target) Object.assign(s, target);
    if ([15, 25, 40].includes(c.wedelnDurationS as number)) s.wedelnDurationS = c.wedelnDurationS;
    if (c.sweepLengthSamples !== undefined) s.sweepLengthSamples = normalizeSweepLength(c.sweepLengthSamples);
    if (SIGNAL_LEVEL_STEPS_DBFS.includes(c.levelDbfs as number)) s.levelDbfs = c.levelDbfs;
    if (Object.keys(s).length) out.capture = s;
  }
  return Object.keys(out).length ? out : undefined;
}

function stageIdsOf(value: unknown): string[] | null {
  if (!Array.isArray(value)) return null;
  const ids: string[] = [];
  for (const item of value) {
    const id = canonicalStageId(typeof item === 'string' ? item : isObject(item) ? item.id : null);
    if (id !== null) ids.push(id);
  }
  return ids;
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((v, i) => v === b[i]);

/** Any stored, imported or built-in recipe in its normal form. */
export function normalizeRecipe(input: unknown): PipelineRecipe {
  const value = isObject(input) ? input : {};
  const id =
    (typeof value.recipeId === 'string' && value.recipeId.trim()) ||
    (typeof value.id === 'string' && value.id.trim()) ||
    'custom';
  const builtin = builtinById(id);
  const oneStage = id.startsWith('stage:') ? canonicalStageId(id.slice(6)) : null;
  const given = stageIdsOf(value.stages);
  const stageIds = given ?? (builtin ? [...builtin.stages] : oneStage ? [oneStage] : []);
  const givenGraph = normalizeGraph(value.graph);
  const builtinGraph = builtin && (given === null || sameList(given, builtin.stages)) ? clone(builtin.graph) : null;
  const graph = insertWriteCrossover(givenGraph ?? builtinGraph ?? linearGraph(stageIds));
  const walked = walkRecipe(graph, {}, true).stages;
  const stages = walked.length ? walked : stageIds;
  const label = typeof value.label === 'string' ? value.label.trim() : '';
  const settings = normalizeSettings(value.settings);
  if (stages.length === 1 && (id === 'custom' || id === `stage:${stages[0]}`)) {
    const stage = lookupStage(stages[0])!;
    const recipe: PipelineRecipe = {
      recipeId: `stage:${stage.id}`,
      label: label || stage.label,
      stages: [stage.id],
      graph: givenGraph ?? linearGraph([stage.id]),
    };
    if (settings) recipe.settings = settings;
    return recipe;
  }
  let recipeId = id;
  if (builtin) {
    const signature = graphSignature(graph);
    const matches =
      sameList(stages, builtin.stages) &&
      (signature === graphSignature(builtin.graph) || signature === graphSignature(linearGraph(builtin.stages)));
    recipeId = matches ? builtin.id : id === builtin.id ? 'custom' : id;
  }
  const recipe: PipelineRecipe = { recipeId, label: label || builtin?.name || 'Custom', stages, graph };
  if (builtin && recipeId === builtin.id) {
    recipe.name = builtin.name;
    recipe.nameKey = `rtaSuite.pipeline.preset.${builtin.id}`;
    recipe.summaryKey = `rtaSuite.pipeline.preset.${builtin.id}Summary`;
  }
  if (settings) recipe.settings = settings;
  return recipe;
}

export function builtinRecipes(): PipelineRecipe[] {
  return BUILTINS.map((b) => normalizeRecipe({ recipeId: b.id }));
}

export function defaultRecipe(): PipelineRecipe {
  return normalizeRecipe({ recipeId: BUILTINS[0].id });
}

export function recipeById(id: string): PipelineRecipe {
  if (id.startsWith('stage:') && canonicalStageId(id.slice(6)) !== null) return normalizeRecipe({ recipeId: id });
  return builtinById(id) ? normalizeRecipe({ recipeId: id }) : defaultRecipe();
}

// ---------------------------------------------------------------- checks

export interface RecipeIssue {
  index: number;
  stageId: string | null;
  nodeId?: string;
  code: string;
  message: string;
  i18nKey: string;
  i18nParams?: TextValues;
}

const CAPACITY: Readonly<Record<string, number>> = {
  spatial: 2,
  eq: 2,
  phase: 2,
  sweep: 1,
  impulse: 1,
  'sub-phase': 1,
  'find-crossover': 1,
  'polarity-check': 1,
  'match-lr': 1,
  'stage-focus': 1,
  'verify-sweep': 1,
  'verify-spatial': 1,
  'use-measurement': 1,
  'average-measurement': 1,
};
const PRESET_SAVE_MAY_FOLLOW = new Set(['speakers', 'eq-target', 'mic-check', 'safety', 'listen']);
const CONFLICT_KEYS = [
  'durationS',
  'sweepLengthSamples',
  'levelDbfs',
  'targetCurveId',
  'eqStrategy',
  'filterTypes',
  'lpSlopes',
  'hpSlopes',
  'minimumScore',
  'includePhaseEq',
  'maxPhaseEqBands',
  'bestEffortEnabled',
  'timingStrategy',
  'eqSolveMaxBands',
  'lrMatchReserveBands',
  'eqBoostStrategy',
];
const MEASUREMENT_STAGES = new Set([
  'spatial',
  'verify-spatial',
  'sweep',
  'verify-sweep',
  'match-lr',
  'polarity-check',
  'use-measurement',
  'average-measurement',
]);

export interface RecipeValidation {
  ok: boolean;
  recipe: PipelineRecipe;
  errors: RecipeIssue[];
}

/** The checks a recipe must pass before a run may use it. */
export function validateRecipe(input: unknown): RecipeValidation {
  const recipe = normalizeRecipe(input);
  const errors: RecipeIssue[] = [];
  const add = (
    index: number,
    stageId: string | null,
    code: string,
    key: string,
    params?: TextValues,
    nodeId?: string,
  ) => {
    if (errors.some((e) => e.code === code && e.index === index && e.nodeId === nodeId && e.stageId === stageId))
      return;
    const issue: RecipeIssue = { index, stageId, code, message: makeError(key, params).message, i18nKey: key };
    if (params) issue.i18nParams = params;
    if (nodeId !== undefined) issue.nodeId = nodeId;
    errors.push(issue);
  };
  if (!recipe.stages.length) {
    add(0, null, 'empty', 'rtaSuite.pipeline.validate.empty');
    return { ok: false, recipe, errors };
  }
  const graph = recipe.graph;
  const nodeById = new Map((graph?.nodes ?? []).map((n) => [n.id, n]));
  const label = (stageId: string) => lookupStage(stageId)?.label ?? stageId;
  const nodeName = (nodeId: string) => {
    const node = nodeById.get(nodeId);
    const m = /^n(\d+)$/.exec(nodeId);
    return node && m ? `${label(node.stageId)} (#${m[1]})` : `#${nodeId}`;
  };
  const probe = walkGraph(graph, {}, { unrollLoops: true, branchXor: true, limit: PATH_LIMIT + 1 }).filter(
    (p) => p.stages.length > 0,
  );
  const paths = probe.length ? probe.slice(0, PATH_LIMIT) : [walkRecipe(graph, {}, true)];
  const walks = graph
    ? paths
    : [{ stages: recipe.stages, nodeIds: recipe.stages.map(() => ''), pendingChoice: null, complete: true }];
  const multiple = walks.length > 1;

  walks.forEach((walk, p) => {
    const prefix = multiple ? makeError('rtaSuite.pipeline.validate.path', { path: p + 1 }).message : '';
    const artifacts = new Set<string>();
    const seen = new Set<string>();
    const missingAt = new Set<number>();
    const long = walk.stages.length > 1;
    walk.stages.forEach((stageId, i) => {
      const stage = lookupStage(stageId);
      const nodeId = walk.nodeIds[i] || undefined;
      if (!stage)
        return add(i, stageId, 'unknown-stage', 'rtaSuite.pipeline.validate.unknownStage', { prefix, stageId }, nodeId);
      if (!stage.repeatable && seen.has(stageId))
        add(
          i,
          stageId,
          'not-repeatable',
          'rtaSuite.pipeline.validate.notRepeatable',
          { prefix, label: stage.label },
          nodeId,
        );
      seen.add(stageId);
      if (long) {
        const next = walk.stages[i + 1];
        if (stageId === 'match-lr' && next !== 'write-eq')
          add(
            i,
            stageId,
            'match-lr-needs-write',
            'rtaSuite.pipeline.validate.matchLrNeedsWrite',
            { prefix, label: stage.label, next: label('write-eq') },
            nodeId,
          );
        if (stageId === 'polarity-check' && next !== 'write-timing')
          add(
            i,
            stageId,
            'polarity-check-needs-write',
            'rtaSuite.pipeline.validate.polarityCheckNeedsWrite',
            { prefix, label: stage.label, next: label('write-timing') },
            nodeId,
          );
      }
      const missing = stage.requires.filter((a) => !artifacts.has(a));
      const parts: string[] = [...missing];
      if (stage.requiresAny.length && !stage.requiresAny.some((a) => artifacts.has(a)))
        parts.push(makeError('rtaSuite.pipeline.validate.oneOf', { stages: stage.requiresAny.join('/') }).message);
      if (parts.length) {
        missingAt.add(i);
        add(
          i,
          stageId,
          'missing-requirement',
          'rtaSuite.pipeline.validate.missingReq',
          { prefix, label: stage.label, missing: parts.join(', ') },
          nodeId,
        );
      }
      for (const a of stage.produces) artifacts.add(a);
    });
    if (long && !walk.stages.some((s) => lookupStage(s)?.produces.includes('eqFrozen'))) {
      const at = walk.stages.findIndex((s) => s === 'sweep' || s === 'impulse' || s === 'phase');
      if (at >= 0 && !missingAt.has(at))
        add(
          at,
          walk.stages[at],
          'timing-before-freeze',
          'rtaSuite.pipeline.validate.timingBeforeFreeze',
          { prefix },
          walk.nodeIds[at] || undefined,
        );
    }
    if (long) {
      const counts: Record<string, number> = {};
      let crossoverSolved = false;
      let firstCapture = -1;
      walk.stages.forEach((stageId, i) => {
        const nodeId = walk.nodeIds[i] || undefined;
        const stage = lookupStage(stageId);
        counts[stageId] = (counts[stageId] ?? 0) + 1;
        const cap = CAPACITY[stageId];
        if (stage?.repeatable && cap !== undefined && counts[stageId] === cap + 1) {
          add(
            i,
            stageId,
            'stage-capacity',
            'rtaSuite.pipeline.validate.stageCapacity',
            { prefix, label: stage.label, count: cap },
            nodeId,
          );
        }
        if (stageId === 'preset-save' && walk.stages.slice(0, i).some((s) => !PRESET_SAVE_MAY_FOLLOW.has(s))) {
          add(
            i,
            stageId,
            'preset-save-after-capture',
            'rtaSuite.pipeline.validate.presetSaveAfterCapture',
            { prefix, label: label(stageId) },
            nodeId,
          );
        }
        if (
          (stageId === 'manual-eq' || stageId === 'manual-delay') &&
          !errors.some((e) => e.code === 'workspace-only-stage')
        ) {
          add(
            i,
            stageId,
            'workspace-only-stage',
            'rtaSuite.pipeline.validate.workspaceOnly',
            { prefix, label: label(stageId) },
            nodeId,
          );
        }
        if (stageId === 'phase' || stageId === 'find-crossover') crossoverSolved = true;
        if (stageId === 'write-crossover') crossoverSolved = false;
        if (stageId === 'write-timing' && crossoverSolved) {
          add(
            i,
            stageId,
            'crossover-solve-not-written',
            'rtaSuite.pipeline.validate.phaseNeedsCrossoverWrite',
            { prefix, label: label('phase'), timing: label('write-timing'), write: label('write-crossover') },
            nodeId,
          );
          crossoverSolved = false;
        }
        if (firstCapture < 0 && lookupStage(stageId)?.kind === 'capture') firstCapture = i;
      });
      // audible stages between a preset reset of the crossover and the next crossover write
      let resetAt: number | null = null;
      walk.stages.forEach((stageId, i) => {
        const node = nodeById.get(walk.nodeIds[i]);
        if (stageId === 'preset-save') {
          const layers = node?.config?.presetResetLayers as string[] | undefined;
          resetAt = !layers || layers.includes('crossover') ? i : null;
        } else if (stageId === 'write-crossover') resetAt = null;
        else if ((stageId === 'listen' || stageId === 'mic-check') && resetAt !== null) {
          add(
            i,
            stageId,
            'audible-without-crossover',
            'rtaSuite.pipeline.validate.audibleWithoutCrossover',
            { prefix, label: label(stageId), reset: label('preset-save'), write: label('write-crossover') },
            walk.nodeIds[i] || undefined,
          );
        }
      });
    }
    // measurement sources
    if (graph && walk.nodeIds.length > 1) {
      const blocks: { nodeId: string; kinds: Set<DataKind> }[] = [];
      walk.nodeIds.forEach((nodeId, i) => {
        const node = nodeById.get(nodeId);
        if (!node) return;
        const stage = lookupStage(node.stageId);
        const isSource = node.stageId === 'use-measurement' || node.stageId === 'average-measurement';
        const needs = stage?.needsKinds ?? [];
        const sources = node.config?.sources as string[] | undefined;
        const name = nodeName(nodeId);
        const kindsOf = (ids: string[]) => {
          const kinds = new Set<DataKind>();
          for (const id of ids) for (const k of blocks.find((b) => b.nodeId === id)?.kinds ?? []) kinds.add(k);
          return kinds;
        };
        if (isSource || needs.length) {
          const code =
            node.stageId === 'use-measurement'
              ? 'use-source'
              : node.stageId === 'average-measurement'
                ? 'average-sources'
                : 'missing-measurement';
          if (sources && sources.length) {
            const unknown = sources.filter((s) => !blocks.some((b) => b.nodeId === s));
            if (unknown.length)
              add(
                i,
                node.stageId,
                code,
                'rtaSuite.pipeline.validate.unknownSource',
                { node: name, refs: unknown.join(', ') },
                nodeId,
              );
            const known = sources.filter((s) => !unknown.includes(s));
            const wrong = known.filter((s) => needs.some((k) => !kindsOf([s]).has(k)));
            if (wrong.length)
              add(
                i,
                node.stageId,
                code,
                'rtaSuite.pipeline.validate.sourceWrongKind',
                { node: name, kinds: needs.join(', '), sources: wrong.join(', ') },
                nodeId,
              );
            if (node.stageId === 'average-measurement') {
              const spatial = known.filter((s) => kindsOf([s]).has('spatial') && !kindsOf([s]).has('impulse'));
              if (spatial.length && spatial.length !== known.length)
                add(i, node.stageId, code, 'rtaSuite.pipeline.validate.averageMixedKinds', { node: name }, nodeId);
              if (sources.length < 2)
                add(i, node.stageId, code, 'rtaSuite.pipeline.validate.averageNeedsTwo', { node: name }, nodeId);
            }
            if (node.stageId === 'use-measurement' && sources.length !== 1)
              add(i, node.stageId, code, 'rtaSuite.pipeline.validate.useNeedsOne', { node: name }, nodeId);
          } else if (node.stageId === 'average-measurement') {
            add(i, node.stageId, code, 'rtaSuite.pipeline.validate.averageNeedsTwo', { node: name }, nodeId);
          } else if (node.stageId === 'use-measurement') {
            add(i, node.stageId, code, 'rtaSuite.pipeline.validate.useNeedsOne', { node: name }, nodeId);
          } else {
            const candidates = blocks.filter((b) => needs.every((k) => b.kinds.has(k)));
            if (!candidates.length) {
              const all = kindsOf(blocks.map((b) => b.nodeId));
              add(
                i,
                node.stageId,
                needs.includes('phase') && !all.has('phase') ? 'missing-phase-measurement' : 'missing-measurement',
                'rtaSuite.pipeline.validate.noMeasurementBefore',
                { node: name, kinds: needs.join(', ') },
                nodeId,
              );
            } else {
              const direct = walk.nodeIds[i - 1];
              if (!candidates.some((c) => c.nodeId === direct) && candidates.length > 1) {
                add(
                  i,
                  node.stageId,
                  'ambiguous-sources',
                  'rtaSuite.pipeline.validate.ambiguousSources',
                  { node: name, sources: candidates.map((c) => nodeName(c.nodeId)).join(', ') },
                  nodeId,
                );
              }
            }
          }
        }
        if (stage && MEASUREMENT_STAGES.has(node.stageId)) {
          const kinds = isSource ? kindsOf(sources ?? []) : new Set<DataKind>(stage.producesKinds);
          blocks.push({ nodeId, kinds });
        }
      });
    }
  });
  if (graph && graph.nodes.length > 1) {
    for (const node of graph.nodes) {
      if (node.stageId !== 'loop') continue;
      const hasBack = graph.edges.some((e) => e.from === node.id && reaches(graph, e.to, node.id));
      if (!hasBack)
        add(
          0,
          'loop',
          'loop-no-return',
          'rtaSuite.pipeline.validation.loopNoReturn',
          { node: nodeName(node.id) },
          node.id,
        );
    }
  }
  for (const node of graph?.nodes ?? []) {
    const c = node.config ?? {};
    if (c.wait === true)
      add(
        0,
        node.stageId,
        'wait-not-supported',
        'rtaSuite.pipeline.validate.waitNotSupported',
        { node: nodeName(node.id) },
        node.id,
      );
    if (typeof c.repeats === 'number' && c.repeats > 1)
      add(
        0,
        node.stageId,
        'repeats-not-supported',
        'rtaSuite.pipeline.validate.repeatsNotSupported',
        { node: nodeName(node.id) },
        node.id,
      );
    const filter = speakerFilterOf(c);
    if (
      lookupStage(node.stageId)?.kind === 'capture' &&
      filter &&
      (filter.front === false || filter.rear === false || filter.rureri === false || filter.sub === false)
    ) {
      add(
        0,
        node.stageId,
        'speaker-filter-not-supported',
        'rtaSuite.pipeline.validate.speakerFilterNotSupported',
        { node: nodeName(node.id) },
        node.id,
      );
    }
  }
  for (const key of CONFLICT_KEYS) {
    const setters = (graph?.nodes ?? []).filter((n) => n.config && key in n.config);
    const values = new Set(setters.map((n) => JSON.stringify(n.config![key])));
    if (values.size > 1)
      add(0, null, 'settings-conflict', 'rtaSuite.pipeline.validate.settingsConflict', {
        nodes: setters.map((n) => nodeName(n.id)).join(', '),
        setting: key,
      });
  }
  if (walks.some((w) => w.truncated))
    add(0, null, 'recipe-too-long', 'rtaSuite.pipeline.validate.tooLong', { max: WALK_STEP_LIMIT });
  if (probe.length > PATH_LIMIT)
    add(0, null, 'recipe-too-many-paths', 'rtaSuite.pipeline.validate.tooManyPaths', { max: PATH_LIMIT });
  return { ok: errors.length === 0, recipe, errors };
}

function reaches(graph: RecipeGraph, from: string, target: string): boolean {
  const seen = new Set<string>();
  const stack = [from];
  while (stack.length) {
    const id = stack.pop()!;
    if (id === target) return true;
    if (seen.has(id)) continue;
    seen.add(id);
    for (const e of graph.edges) if (e.from === id) stack.push(e.to);
  }
  return false;
}

/** The measurement-producing nodes among a node's ancestors, in walk order. */
export function measurementBlocksBefore(
  recipe: PipelineRecipe,
  nodeId: string,
  kinds: readonly DataKind[] = [],
): string[] {
  const graph = recipe.graph;
  if (!graph) return [];
  const out: string[] = [];
  for (const node of graph.nodes) {
    if (node.id === nodeId || !MEASUREMENT_STAGES.has(node.stageId) || !reaches(graph, node.id, nodeId)) continue;
    const produced = lookupStage(node.stageId)?.producesKinds ?? [];
    if (
      kinds.every(
        (k) => produced.includes(k) || node.stageId === 'use-measurement' || node.stageId === 'average-measurement',
      )
    )
      out.push(node.id);
  }
  return out;
}

// ------------------------------------------------------------- run draft

export type RunDraft = Record<string, unknown> & {
  workshop?: Record<string, unknown>;
  crossover?: Record<string, unknown>;
  pipeline?: PipelineRecipe;
  pipelineOptions?: Record<string, unknown>;
};

/** The draft a recipe yields on top of a base draft. */
export function buildRunDraft(input: unknown, base: RunDraft = {}): RunDraft {
  const recipe = normalizeRecipe(input);
  const paths = allPaths(recipe.graph);
  const lists = [recipe.stages, ...paths.map((p) => p.stages)];
  const draft: RunDraft = clone(base);
  draft.pipeline = recipe;
  draft.workshop = {
    ...(isObject(base.workshop) ? base.workshop : {}),
    subTimingLast: paths.some((p) => p.stages.includes('sub-phase')),
    ...(recipe.settings?.workshop ?? {}),
  };
  const lastTiming = (list: readonly string[]) => [...list].reverse().find((s) => s === 'phase' || s === 'impulse');
  const last = lastTiming(recipe.stages) ?? lastTiming(paths.find((p) => p.stages.includes('phase'))?.stages ?? []);
  draft.crossover = {
    ...(isObject(base.crossover) ? base.crossover : {}),
    timingStrategy: last === 'phase' ? 'phase-primary' : 'impulse-primary',
    ...(recipe.settings?.crossover ?? {}),
  };
  const count = (list: readonly string[], id: string) => list.filter((s) => s === id).length;
  draft.pipelineOptions = {
    ...(isObject(base.pipelineOptions) ? base.pipelineOptions : {}),
    includeStageFocus: paths.some((p) => p.stages.includes('stage-focus')),
    skipVerification: !paths.some((p) => p.stages.includes('verify-sweep') || p.stages.includes('verify-spatial')),
    skipPostEqSpatial: paths.every((p) => count(p.stages, 'spatial') < 2),
    eqPassCount: Math.max(1, ...lists.map((l) => count(l, 'eq'))),
    verifyRefinementCount: Math.max(
      0,
      ...paths.map((p) => {
        const w = p.stages.indexOf('write-timing');
        return w < 0 ? 0 : p.stages.slice(w + 1).filter((s) => s === 'phase' || s === 'impulse').length;
      }),
    ),
  };
  const capture = recipe.settings?.capture ?? {};
  for (const key of [
    'targetCurveId',
    'targetCurveReplacedFrom',
    'wedelnDurationS',
    'sweepLengthSamples',
    'levelDbfs',
  ]) {
    if (capture[key] !== undefined) draft[key] = capture[key];
  }
  for (const node of recipe.graph?.nodes ?? []) {
    const c = node.config;
    if (!c) continue;
    if (c.durationS !== undefined) draft.wedelnDurationS = c.durationS;
    if (c.sweepLengthSamples !== undefined) draft.sweepLengthSamples = c.sweepLengthSamples;
    if (c.levelDbfs !== undefined) draft.levelDbfs = c.levelDbfs;
    if (c.targetCurveId !== undefined) {
      draft.targetCurveId = c.targetCurveId;
      for (const key of ['targetCurvePoints', 'targetCurveName', 'targetCurveReplacedFrom'])
        if (c[key] !== undefined) draft[key] = clone(c[key]);
    }
    if (c.eqStrategy !== undefined) draft.workshop = { ...draft.workshop, eqStrategy: c.eqStrategy };
    for (const key of [
      'filterTypes',
      'lpSlopes',
      'hpSlopes',
      'minimumScore',
      'bestEffortEnabled',
      'includePhaseEq',
      'maxPhaseEqBands',
      'timingStrategy',
    ]) {
      if (c[key] !== undefined) draft.crossover = { ...draft.crossover, [key]: clone(c[key]) };
    }
  }
  draft.crossover = normalizeCrossoverDraft(draft.crossover);
  return draft;
}

/** Keeps only the slopes the amplifier supports, also inside the transition guidance and outer filters. */
export function normalizeCrossoverDraft(value: unknown): Record<string, unknown> {
  const crossover: Record<string, unknown> = isObject(value) ? { ...value } : {};
  const lp = (v: unknown, fallback: number[]) => {
    const list = Array.isArray(v) ? [...new Set(v.filter((s) => s === 12 || s === 24))] : [];
    return list.length ? list : fallback;
  };
  const hp = (v: unknown) => (Array.isArray(v) && v.includes(24) ? [24] : [24]);
  crossover.lpSlopes = lp(crossover.lpSlopes, [12, 24]);
  crossover.hpSlopes = hp(crossover.hpSlopes);
  if (isObject(crossover.transitionGuidance)) {
    const guidance: Record<string, unknown> = {};
    for (const [key, entry] of Object.entries(crossover.transitionGuidance)) {
      if (!isObject(entry)) {
        guidance[key] = entry;
        continue;
      }
      const e = { ...entry };
      if (e.lpSlopes !== undefined) e.lpSlopes = lp(e.lpSlopes, [12, 24]);
      if (e.hpSlopes !== undefined) e.hpSlopes = hp(e.hpSlopes);
      guidance[key] = e;
    }
    crossover.transitionGuidance = guidance;
  }
  if (isObject(crossover.outerFilters)) {
    const outer: Record<string, unknown> = {};
    for (const [key, entry] of Object.entries(crossover.outerFilters)) {
      if (!isObject(entry)) {
        outer[key] = entry;
        continue;
      }
      const e: Record<string, unknown> = { ...entry };
      for (const side of ['hpf', 'lpf']) {
        const f = e[side];
        if (isObject(f)) {
          const slope = typeof f.slope === 'number' ? f.slope : 0;
          e[side] = { ...f, slope: f.bypass === true ? 0 : slope < 18 ? 12 : 24 };
        }
      }
      outer[key] = e;
    }
    crossover.outerFilters = outer;
  }
  return crossover;
}
