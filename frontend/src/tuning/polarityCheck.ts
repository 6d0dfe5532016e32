/**
 * The acoustic polarity check: each crossover handoff is measured twice (as
 * written and with one side inverted); the level in the handoff band decides
 * which sums better. Mirrored left/right handoffs are kept consistent, the
 * decisions are walked through the chain of handoffs, and flips that
 * contradict each other around a cycle are withdrawn.
 */
import { CONFIDENCE_MARGIN_DB, decideTake, takeLevelDb, unifyMirroredTakes, type TakeDecision } from './timing';

export type HandoffSide = 'left' | 'right' | 'rureri' | 'shared' | 'pair';

export interface PolarityHandoff {
  handoffId: string;
  transitionIds: string[];
  side: HandoffSide;
  pairKey: string | null;
  cornerHz: number;
  bandHz: [number, number];
  lowChannelIndex: number;
  highChannelIndexes: number[];
  memberChannelIndexes: number[];
  flipChannelIndex: number;
  label: string;
}

export interface TakeLevels {
  freq: readonly number[];
  magnitudeDb: readonly number[];
}

export type UnifiedBy = 'measured' | 'mirror' | 'pair-sum' | 'kept' | 'conflict';

export interface HandoffDecision {
  handoffId: string;
  normalDb: number | null;
  invertedDb: number | null;
  deltaDb: number | null;
  measured: TakeDecision;
  applied: 'flip' | 'keep';
  unifiedBy: UnifiedBy;
  asymmetric: boolean;
  cornerHz: number;
  bandHz: [number, number];
}

export interface PolarityConflict {
  channelIndexes: number[];
  handoffIds: string[];
  withdrawnHandoffIds: string[];
}

export interface PolarityCheckResult {
  marginDb: number;
  handoffs: HandoffDecision[];
  channels: Array<{ channelIndex: number; before: boolean; after: boolean; changed: boolean }>;
  changedChannelIndexes: number[];
  warnings: string[];
  conflicts: PolarityConflict[];
}

const round = (v: number | null, digits: number): number | null =>
  v === null ? null : Math.round(v * 10 ** digits) / 10 ** digits;

interface Edge {
  handoff: number;
  a: number;
  b: number;
  /** Whether a and b end with different polarities. */
  differ: boolean;
  decided: boolean;
}

interface Walk {
  after: Map<number, boolean>;
  conflicts: Array<{ edge: Edge; channel: number }>;
  parent: Map<number, { from: number; edge: Edge } | null>;
}

/** Assigns polarities through decided relations first, then undecided ones; flips a component that would change more than it keeps. */
function walk(channels: number[], edges: Edge[], current: Map<number, boolean>): Walk {
  const after = new Map<number, boolean>();
  const parent = new Map<number, { from: number; edge: Edge } | null>();
  const conflicts: Walk['conflicts'] = [];
  const adjacency = new Map<number, Edge[]>();
  for (const e of edges) {
    for (const c of [e.a, e.b]) adjacency.set(c, [...(adjacency.get(c) ?? []), e]);
  }
  for (const root of [...channels].sort((x, y) => x - y)) {
    if (after.has(root)) continue;
    const component: number[] = [root];
    after.set(root, current.get(root) ?? false);
    parent.set(root, null);
    // Decided relations first, to closure; then one step through undecided relations, whose new
    // channels carry their own decided relations again, until the component is covered.
    for (;;) {
      const queue = [...component];
      while (queue.length > 0) {
        const c = queue.shift() as number;
        for (const e of adjacency.get(c) ?? []) {
          if (!e.decided) continue;
          const other = e.a === c ? e.b : e.a;
          const want = (after.get(c) as boolean) !== e.differ;
          if (after.has(other)) {
            if (after.get(other) !== want && !conflicts.some((k) => k.edge === e))
              conflicts.push({ edge: e, channel: other });
            continue;
          }
          after.set(other, want);
          parent.set(other, { from: c, edge: e });
          component.push(other);
          queue.push(other);
        }
      }
      let grew = false;
      for (const c of [...component]) {
        for (const e of adjacency.get(c) ?? []) {
          const other = e.a === c ? e.b : e.a;
          if (e.decided || after.has(other)) continue;
          after.set(other, (after.get(c) as boolean) !== e.differ);
          parent.set(other, { from: c, edge: e });
          component.push(other);
          grew = true;
        }
      }
      if (!grew) break;
    }
    const changed = component.filter((c) => after.get(c) !== (current.get(c) ?? false)).length;
    if (changed > component.length - changed) for (const c of component) after.set(c, !after.get(c));
  }
  return { after, conflicts, parent };
}

function pathToRoot(channel: number, parent: Walk['parent']): Array<{ channel: number; edge: Edge | null }> {
  const out: Array<{ channel: number; edge: Edge | null }> = [];
  let c: number | undefined = channel;
  const seen = new Set<number>();
  while (c !== undefined && !seen.has(c)) {
    seen.add(c);
    const p = parent.get(c);
    out.push({ channel: c, edge: p?.edge ?? null });
    c = p ? p.from : undefined;
  }
  return out;
}

/**
 * Decides every handoff from its two takes and the channels' current
 * polarities (true = inverted). Never fails: missing takes and
 * contradictions become warnings and conflicts.
 */
export function decidePolarityCheck(
  handoffs: readonly PolarityHandoff[],
  takes: ReadonlyMap<string, TakeLevels>,
  currentPolarity: ReadonlyMap<number, boolean>,
  marginDb?: number,
): PolarityCheckResult {
  const m = marginDb !== undefined && marginDb > 0 ? marginDb : CONFIDENCE_MARGIN_DB;
  const warnings: string[] = [];
  const level = (id: string, band: [number, number]): number | null => {
    const t = takes.get(id);
    return t ? takeLevelDb(t.freq, t.magnitudeDb, band) : null;
  };
  const decisions: HandoffDecision[] = handoffs.map((h) => {
    const normalDb = level(`${h.handoffId}:normal`, h.bandHz);
    const invertedDb = level(`${h.handoffId}:inverted`, h.bandHz);
    const d = decideTake(normalDb, invertedDb, m);
    if (d.measured === 'missing') warnings.push(`missing-take:${h.handoffId}`);
    return {
      handoffId: h.handoffId,
      normalDb,
      invertedDb,
      deltaDb: d.deltaDb,
      measured: d.measured,
      applied: d.measured === 'flip' ? 'flip' : 'keep',
      unifiedBy: d.measured === 'flip' || d.measured === 'keep' ? 'measured' : 'kept',
      asymmetric: false,
      cornerHz: h.cornerHz,
      bandHz: h.bandHz,
    };
  });

  // Mirrored front handoffs: exactly two with the same pair key.
  const byPair = new Map<string, number[]>();
  handoffs.forEach((h, i) => {
    if (h.pairKey && (h.side === 'left' || h.side === 'right'))
      byPair.set(h.pairKey, [...(byPair.get(h.pairKey) ?? []), i]);
  });
  for (const [pairKey, members] of byPair) {
    if (members.length !== 2) continue;
    const [i, j] = members;
    const u = unifyMirroredTakes([decisions[i].deltaDb, decisions[j].deltaDb], m);
    if (u.asymmetric) {
      decisions[i].asymmetric = decisions[j].asymmetric = true;
      warnings.push(`asymmetric-pair:${pairKey}`);
      continue;
    }
    [i, j].forEach((k, n) => {
      if (u.unifiedBy[n] === 'kept' && decisions[k].unifiedBy !== 'kept') return;
      decisions[k].applied = u.applied[n] === 'flip' ? 'flip' : 'keep';
      decisions[k].unifiedBy = u.unifiedBy[n];
    });
  }

  const channels = [...new Set(handoffs.flatMap((h) => [h.lowChannelIndex, ...h.highChannelIndexes]))].sort(
    (a, b) => a - b,
  );
  const current = new Map(channels.map((c) => [c, currentPolarity.get(c) ?? false]));
  const edgesFor = (): Edge[] =>
    handoffs.flatMap((h, i) =>
      h.highChannelIndexes.map((high) => ({
        handoff: i,
        a: h.lowChannelIndex,
        b: high,
        differ: (current.get(h.lowChannelIndex) !== current.get(high)) !== (decisions[i].applied === 'flip'),
        decided:
          decisions[i].measured === 'flip' ||
          decisions[i].measured === 'keep' ||
          decisions[i].unifiedBy === 'mirror' ||
          decisions[i].unifiedBy === 'pair-sum',
      })),
    );

  const conflicts: PolarityConflict[] = [];
  let result = walk(channels, edgesFor(), current);
  for (let round = 0; round <= handoffs.length && result.conflicts.length > 0; round++) {
    const { edge, channel } = result.conflicts[0];
    const pathA = pathToRoot(edge.a, result.parent);
    const pathB = pathToRoot(edge.b, result.parent);
    const onB = new Set(pathB.map((p) => p.channel));
    const ancestor = pathA.find((p) => onB.has(p.channel))?.channel;
    const upTo = (path: typeof pathA): Edge[] => {
      const out: Edge[] = [];
      for (const p of path) {
        if (p.channel === ancestor) break;
        if (p.edge) out.push(p.edge);
      }
      return out;
    };
    const pathEdges = [edge, ...upTo(pathA), ...upTo(pathB)];
    const handoffIds = [...new Set(pathEdges.map((e) => handoffs[e.handoff].handoffId))];
    const withdrawn = [...new Set(pathEdges.map((e) => e.handoff))].filter((i) => decisions[i].applied === 'flip');
    warnings.push(`polarity-conflict:${channel}`);
    conflicts.push({
      channelIndexes: [
        ...new Set([edge.a, edge.b, ...pathA.map((p) => p.channel), ...pathB.map((p) => p.channel)]),
      ].sort((x, y) => x - y),
      handoffIds,
      withdrawnHandoffIds: withdrawn.map((i) => handoffs[i].handoffId),
    });
    if (withdrawn.length === 0) break;
    for (const i of withdrawn) {
      decisions[i].applied = 'keep';
      decisions[i].unifiedBy = 'conflict';
    }
    result = walk(channels, edgesFor(), current);
  }

  const out = channels.map((c) => {
    const before = current.get(c) as boolean;
    const after = result.after.get(c) ?? before;
    return { channelIndex: c, before, after, changed: before !== after };
  });
  return {
    marginDb: m,
    handoffs: decisions.map((d) => ({
      ...d,
      normalDb: round(d.normalDb, 2),
      invertedDb: round(d.invertedDb, 2),
      deltaDb: round(d.deltaDb, 2),
      cornerHz: round(d.cornerHz, 1) as number,
      bandHz: [round(d.bandHz[0], 1) as number, round(d.bandHz[1], 1) as number],
    })),
    channels: out,
    changedChannelIndexes: out.filter((c) => c.changed).map((c) => c.channelIndex),
    warnings,
    conflicts,
  };
}
