/**
 * The geometry of the tuning-flow board: block size and ports, the wire
 * curve between two ports, the board's size, where an added block goes, the
 * blocks on the first-option walk, and the export file name of a workflow.
 */
import type { RecipeGraph } from '@/measurement';

export const NODE_W = 176;
export const NODE_H = 80;
export const ADD_STEP_X = 214;
export const FIRST_NODE = { x: 36, y: 72 } as const;
export const WIRE_COLOUR = '#ff7442';
export const BRANCH_WIRE_COLOUR = '#6cb6ff';

export interface Point {
  x: number;
  y: number;
}

export const inputPort = (n: Point): Point => ({ x: n.x, y: n.y + NODE_H / 2 });
export const outputPort = (n: Point): Point => ({ x: n.x + NODE_W, y: n.y + NODE_H / 2 });

/** A cubic curve from a to b with its control points d = max(48, 0.42·|Δx|) to the right of a and left of b. */
export function wireCurve(a: Point, b: Point): { d: string; c1: Point; c2: Point; mid: Point } {
  const d = Math.max(48, 0.42 * Math.abs(b.x - a.x));
  const c1 = { x: a.x + d, y: a.y };
  const c2 = { x: b.x - d, y: b.y };
  return {
    d: `M ${a.x} ${a.y} C ${c1.x} ${c1.y}, ${c2.x} ${c2.y}, ${b.x} ${b.y}`,
    c1,
    c2,
    mid: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 },
  };
}

/** At least 720 × 420, grown to the furthest block plus 80 px of room. */
export function boardSize(graph: RecipeGraph | null): { width: number; height: number } {
  const nodes = graph?.nodes ?? [];
  return {
    width: Math.max(720, ...nodes.map((n) => n.x + NODE_W + 80)),
    height: Math.max(420, ...nodes.map((n) => n.y + NODE_H + 80)),
  };
}

/** Where a clicked or pasted block goes: 214 px right of the last block at its height, or (36, 72). */
export function nextNodePosition(graph: RecipeGraph | null): Point {
  const last = graph?.nodes[graph.nodes.length - 1];
  return last ? { x: last.x + ADD_STEP_X, y: last.y } : { ...FIRST_NODE };
}

/** The blocks reached from the start by always taking the first wire (a loop's exit and return included). */
export function firstOptionPath(graph: RecipeGraph | null): Set<string> {
  const on = new Set<string>();
  if (!graph) return on;
  let id: string | undefined = graph.start;
  while (id && !on.has(id)) {
    on.add(id);
    const out = graph.edges.filter((e) => e.from === id);
    const loop = graph.nodes.find((n) => n.id === id)?.stageId === 'loop';
    // a loop's return leads back onto the path; the walk goes on along its exit
    id = loop ? out.find((e) => !on.has(e.to))?.to : out[0]?.to;
  }
  return on;
}

/** "<name>.json": every run of characters other than letters, digits, "_", "." and "-" becomes "-", at most 48. */
export function workflowFileName(name: string): string {
  const safe = name.replace(/[^\p{L}\p{N}_.-]+/gu, '-').slice(0, 48);
  return `${safe || 'workflow'}.json`;
}
