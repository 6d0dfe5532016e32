/**
 * Edits of a recipe graph for the pipeline editor. Every operation returns
 * a new graph and leaves its input untouched; an edit that is not allowed
 * returns the input itself, so callers can tell by identity.
 */
import { isLoopStage, lookupStage, normalizeStageSettings, type StageSettings } from './catalogue';
import { stageLabelKey, type GraphEdge, type GraphNode, type RecipeGraph } from './recipes';

export const MAX_OUTGOING_EDGES = 2;
const EMPTY: RecipeGraph = { start: '', nodes: [], edges: [] };

function firstFree(prefix: string, used: Iterable<string>): string {
  const taken = new Set(used);
  for (let n = 1; ; n += 1) if (!taken.has(`${prefix}${n}`)) return `${prefix}${n}`;
}

const graphOf = (graph: RecipeGraph | null): RecipeGraph => graph ?? EMPTY;
const nodeById = (graph: RecipeGraph, id: string) => graph.nodes.find((n) => n.id === id) ?? null;

/** The first node without incoming edges, else the first node, else the empty id. */
function fallbackStart(nodes: readonly GraphNode[], edges: readonly GraphEdge[]): string {
  const incoming = new Set(edges.map((e) => e.to));
  return (nodes.find((n) => !incoming.has(n.id)) ?? nodes[0])?.id ?? '';
}

export function addNode(graph: RecipeGraph | null, stageId: string, x: number, y: number): RecipeGraph {
  const g = graphOf(graph);
  const stage = lookupStage(stageId);
  if (!stage) return g;
  const id = firstFree(
    'n',
    g.nodes.map((n) => n.id),
  );
  return { start: g.start || id, nodes: [...g.nodes, { id, stageId: stage.id, x, y }], edges: [...g.edges] };
}

/** Merges settings into a node's config; an empty result removes the config. */
export function setNodeConfig(graph: RecipeGraph, nodeId: string, patch: StageSettings): RecipeGraph {
  const node = nodeById(graph, nodeId);
  if (!node) return graph;
  const config = normalizeStageSettings({ ...(node.config ?? {}), ...patch });
  return {
    ...graph,
    nodes: graph.nodes.map((n) => {
      if (n.id !== nodeId) return n;
      const next: GraphNode = { id: n.id, stageId: n.stageId, x: n.x, y: n.y };
      if (config) next.config = config;
      return next;
    }),
  };
}

export function moveNode(graph: RecipeGraph, nodeId: string, x: number, y: number): RecipeGraph {
  if (!nodeById(graph, nodeId) || !Number.isFinite(x) || !Number.isFinite(y)) return graph;
  return { ...graph, nodes: graph.nodes.map((n) => (n.id === nodeId ? { ...n, x, y } : n)) };
}

export function deleteNode(graph: RecipeGraph, nodeId: string): RecipeGraph {
  if (!nodeById(graph, nodeId)) return graph;
  const nodes = graph.nodes.filter((n) => n.id !== nodeId);
  const edges = graph.edges.filter((e) => e.from !== nodeId && e.to !== nodeId);
  return { start: graph.start === nodeId ? fallbackStart(nodes, edges) : graph.start, nodes, edges };
}

export function duplicateNode(graph: RecipeGraph, nodeId: string): RecipeGraph {
  const node = nodeById(graph, nodeId);
  if (!node) return graph;
  const copy: GraphNode = {
    id: firstFree(
      'n',
      graph.nodes.map((n) => n.id),
    ),
    stageId: node.stageId,
    x: node.x + 36,
    y: node.y + 36,
  };
  if (node.config) copy.config = structuredClone(node.config);
  return { ...graph, nodes: [...graph.nodes, copy] };
}

export function disconnectNode(graph: RecipeGraph, nodeId: string): RecipeGraph {
  if (!nodeById(graph, nodeId)) return graph;
  return { ...graph, edges: graph.edges.filter((e) => e.from !== nodeId && e.to !== nodeId) };
}

export function setStartNode(graph: RecipeGraph, nodeId: string): RecipeGraph {
  return nodeById(graph, nodeId) ? { ...graph, start: nodeId } : graph;
}

/** Whether `ancestor` reaches `node` along the edges (a connection back to it closes a loop). */
function reaches(graph: RecipeGraph, from: string, to: string): boolean {
  const seen = new Set<string>();
  const stack = [from];
  while (stack.length) {
    const id = stack.pop()!;
    if (id === to) return true;
    if (seen.has(id)) continue;
    seen.add(id);
    for (const e of graph.edges) if (e.from === id) stack.push(e.to);
  }
  return false;
}

const targetLabel = (graph: RecipeGraph, to: string, fallback: string) => {
  const stage = lookupStage(nodeById(graph, to)?.stageId);
  return stage ? stageLabelKey(stage.id) : fallback;
};

/**
 * Connects two nodes. Refused for the same node, an unknown node, an
 * existing connection, or a source that already has two outgoing edges.
 */
export function connectNodes(graph: RecipeGraph, from: string, to: string): RecipeGraph {
  const source = nodeById(graph, from);
  if (from === to || !source || !nodeById(graph, to)) return graph;
  const outgoing = graph.edges.filter((e) => e.from === from);
  if (outgoing.some((e) => e.to === to) || outgoing.length >= MAX_OUTGOING_EDGES) return graph;
  const edge: GraphEdge = {
    id: firstFree(
      'e',
      graph.edges.map((e) => e.id),
    ),
    from,
    to,
  };
  let edges = [...graph.edges];
  if (isLoopStage(source.stageId)) {
    // a connection back into the block the loop closes repeats it
    edge.label = reaches(graph, to, from) ? 'rtaSuite.guided.loopAgain' : 'rtaSuite.guided.loopLeave';
  } else if (outgoing.length === 1 && !outgoing[0].label) {
    const first = outgoing[0];
    edges = edges.map((e) =>
      e.id === first.id ? { ...e, label: targetLabel(graph, first.to, 'rtaSuite.pipeline.choice.pathA') } : e,
    );
    edge.label = targetLabel(graph, to, 'rtaSuite.pipeline.choice.pathB');
  }
  return { ...graph, edges: [...edges, edge] };
}

/** Sets an edge's label; an empty label removes it. */
export function relabelEdge(graph: RecipeGraph, edgeId: string, label: string): RecipeGraph {
  if (!graph.edges.some((e) => e.id === edgeId)) return graph;
  const text = label.trim();
  return {
    ...graph,
    edges: graph.edges.map((e) => {
      if (e.id !== edgeId) return e;
      const next: GraphEdge = { id: e.id, from: e.from, to: e.to };
      if (text) next.label = text;
      return next;
    }),
  };
}

export function deleteEdge(graph: RecipeGraph, edgeId: string): RecipeGraph {
  if (!graph.edges.some((e) => e.id === edgeId)) return graph;
  return { ...graph, edges: graph.edges.filter((e) => e.id !== edgeId) };
}
