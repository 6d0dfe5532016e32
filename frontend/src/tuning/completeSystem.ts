/**
 * The complete phase and crossover system: one explicit hardware target for
 * every output of the car (high-pass, low-pass, absolute delay, polarity,
 * gain). The speakers are divided into filter groups, each solved by the
 * group solve; the groups agree on shared filters, every transition is
 * re-scored with the final filter chain, the relative delays and polarities
 * are closed over the transition graph, separate components are placed by
 * their measured arrivals, mirrored pairs kept consistent, gains balanced,
 * and other combinations of group candidates ("filter plans") tried when
 * the first plan fails or the best plan is wanted. Failures are data.
 */
import type { CrossoverFilter } from '@/dsp';
import { speakerRank, splitSpeakerType } from './crossoverPlanner';
import { analyzeImpulseTiming } from './directImpulseTiming';
import { balanceChannelGains } from './gainBalancing';
import {
  capturedDelaySamples,
  capturedFilter,
  capturedInverted,
  candidateFilter,
  chainFirstArrivalMs,
  checkRecordContext,
  edgeGuidance,
  filterKey,
  GROUP_RATE,
  type GroupSpeaker,
  type ImpulseDecision,
  impulseDecisionFor,
  isKnownRole,
  isLegacyRecord,
  isSubType,
  keptFilter,
  levelReference,
  MAX_DELAY_SAMPLES,
  passesQualityGate,
  qualityGate,
  recordArrivalMs,
  type SolverFailure,
  solverFailure,
  SolverReason,
  solveFilterGroup,
  speakerTypeOf,
  STEP_MS,
} from './groupSolve';
import type { SolverProgress } from './solverProtocol';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const isWhole = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const round = (v: number, d: number) => Math.round(v * 10 ** d) / 10 ** d;
const MAX_ARRIVAL_SPREAD_MS = 2 / 0.343;

export const SOLVE_PROGRESS = Object.freeze({
  firstCandidates: 'rtaSuite.guided.solve.firstCandidates',
  firstCandidatesFit: 'rtaSuite.guided.solve.firstCandidatesFit',
  checkingMorePlans: 'rtaSuite.guided.solve.checkingMorePlans',
  filterPlan: 'rtaSuite.guided.solve.filterPlan',
  planFound: 'rtaSuite.guided.solve.planFound',
  bestPlanFound: 'rtaSuite.guided.solve.bestPlanFound',
  stereoSumCheck: 'rtaSuite.guided.solve.stereoSumCheck',
  crossoverDone: 'rtaSuite.guided.solve.crossoverDone',
  noSolutionFound: 'rtaSuite.guided.solve.noSolutionFound',
});

// ── Filter groups ────────────────────────────────────────────────────────────

export interface FilterGroup {
  groupId: string;
  lowChannelIndex: number;
  highChannelIndices: number[];
  /** Guidance per edge ("<low>:<high>"). */
  transitionGuidance: Record<string, Obj>;
  guidance: Obj;
}

const FRONT_ORDER = ['FL', 'FR', 'Rureri', 'RL', 'RR'];

/** The filter groups of a system: explicit groups or transitions, else from the speaker positions and ranks. */
export function buildFilterGroups(
  records: readonly Obj[],
  speakers: readonly GroupSpeaker[],
  options: Obj = {},
): { groups: FilterGroup[]; timingOnly?: boolean } | SolverFailure {
  const topology = (detail: Obj) => solverFailure(SolverReason.INVALID_SPEAKER_TOPOLOGY, detail);
  if (Array.isArray(options.groups)) {
    const groups: FilterGroup[] = [];
    for (const g of options.groups) {
      if (!isObj(g)) return topology({ field: 'groups' });
      const low = g.lowChannelIndex;
      const highs = Array.isArray(g.highChannelIndices) ? g.highChannelIndices : [];
      if (
        !isWhole(low) ||
        !highs.length ||
        highs.length > 16 ||
        !highs.every(isWhole) ||
        new Set(highs).size !== highs.length ||
        highs.includes(low) ||
        groups.some((x) => x.lowChannelIndex === low)
      )
        return topology({ field: 'groups', groupId: g.groupId ?? null });
      const { groupId, lowChannelIndex: _l, highChannelIndices: _h, ...guidance } = g;
      groups.push({
        groupId: typeof groupId === 'string' && groupId ? groupId : `${low}:${highs.join(',')}`,
        lowChannelIndex: low,
        highChannelIndices: [...highs] as number[],
        transitionGuidance: {},
        guidance,
      });
    }
    return { groups };
  }
  if (Array.isArray(options.transitions)) {
    const byLow = new Map<number, FilterGroup>();
    for (const t of options.transitions) {
      if (!isObj(t)) return topology({ field: 'transitions' });
      const { lowChannelIndex: low, highChannelIndex: high, groupId, ...guidance } = t;
      if (!isWhole(low) || !isWhole(high) || low === high) return topology({ field: 'transitions' });
      let g = byLow.get(low);
      if (!g) {
        g = {
          groupId: typeof groupId === 'string' && groupId ? groupId : `low:${low}`,
          lowChannelIndex: low,
          highChannelIndices: [],
          transitionGuidance: {},
          guidance: {},
        };
        byLow.set(low, g);
      }
      if (g.highChannelIndices.includes(high))
        return topology({ field: 'transitions', transitionId: `${low}:${high}` });
      g.highChannelIndices.push(high);
      g.transitionGuidance[`${low}:${high}`] = guidance;
    }
    return { groups: [...byLow.values()] };
  }
  // Automatic: subs and the chains of each position.
  const speakerOf = (ch: number) => speakers.find((s) => s.channelIndex === ch);
  const entries: Array<{ ch: number; type: string; rank: number; position: string | null }> = [];
  for (const r of records) {
    const ch = r.channelIndex as number;
    const type = speakerTypeOf(speakerOf(ch), r);
    if (!speakerOf(ch) || !isKnownRole(type)) return topology({ channelIndex: ch });
    const sub = isSubType(type);
    const position = splitSpeakerType(type).position;
    if (!sub && !position) return topology({ channelIndex: ch, field: 'position' });
    entries.push({ ch, type, rank: sub ? 0 : speakerRank(type), position: sub ? null : position });
  }
  const subs = entries.filter((e) => e.rank === 0);
  const members = entries.filter((e) => e.rank !== 0);
  const groups: FilterGroup[] = [];
  const chainGroups: FilterGroup[] = [];
  const fronts: typeof members = [];
  for (const pos of FRONT_ORDER) {
    const chain = members.filter((e) => e.position === pos).sort((a, b) => a.rank - b.rank || a.ch - b.ch);
    if (!chain.length) continue;
    if (new Set(chain.map((e) => e.rank)).size !== chain.length) return topology({ position: pos });
    fronts.push(chain[0]);
    for (let i = 0; i + 1 < chain.length; i++)
      chainGroups.push({
        groupId: `${pos}:${chain[i].ch}:${chain[i + 1].ch}`,
        lowChannelIndex: chain[i].ch,
        highChannelIndices: [chain[i + 1].ch],
        transitionGuidance: {},
        guidance: {},
      });
  }
  const subGroup = (sub: number, list: typeof fronts): FilterGroup => ({
    groupId: `sub:${sub}:${list.map((e) => e.ch).join(',')}`,
    lowChannelIndex: sub,
    highChannelIndices: list.map((e) => e.ch),
    transitionGuidance: {},
    guidance: {},
  });
  if (subs.length === 1) {
    if (!fronts.length) return topology({ field: 'front-members' });
    groups.push(subGroup(subs[0].ch, fronts));
  } else if (subs.length > 1) {
    if (fronts.length === 1) for (const s of subs) groups.push(subGroup(s.ch, fronts));
    else {
      const zone = (s: (typeof subs)[number]) => {
        const base = splitSpeakerType(s.type).base;
        return base.includes('front') ? 'front' : base.includes('rear') ? 'rear' : 'mono';
      };
      const served: Record<string, string[]> = { front: ['FL', 'FR', 'Rureri'], rear: ['RL', 'RR'] };
      const monos = subs.filter((s) => zone(s) === 'mono');
      const ambiguous = (detail: Obj) => solverFailure(SolverReason.AMBIGUOUS_MULTI_SUB_ROUTING, detail);
      if (['front', 'rear'].some((z) => subs.filter((s) => zone(s) === z).length > 1) || monos.length > 1)
        return ambiguous({ subChannelIndices: subs.map((s) => s.ch) });
      let left = [...fronts];
      for (const s of subs.filter((x) => zone(x) !== 'mono')) {
        const mine = left.filter((e) => served[zone(s)].includes(e.position as string));
        if (!mine.length) return topology({ channelIndex: s.ch, field: 'zone-sub-members' });
        left = left.filter((e) => !mine.includes(e));
        groups.push(subGroup(s.ch, mine));
      }
      if (left.length && monos.length !== 1) return ambiguous({ unassigned: left.map((e) => e.ch) });
      if (monos.length === 1) {
        if (!left.length) return ambiguous({ channelIndex: monos[0].ch });
        groups.push(subGroup(monos[0].ch, left));
      }
    }
  }
  groups.push(...chainGroups);
  if (!groups.length) {
    if (!subs.length && members.length === records.length && members.length >= 2)
      return { groups: [], timingOnly: true };
    return topology({ field: 'groups' });
  }
  return { groups };
}

// ── Timing graph ─────────────────────────────────────────────────────────────

export interface GraphEdge {
  low: number;
  high: number;
  delayMs: number;
  toggle: boolean;
}

/** The edges of the timing graph of solved transitions. */
const graphEdges = (transitions: readonly Obj[]): GraphEdge[] =>
  transitions.map((t) => ({
    low: t.lowChannelIndex as number,
    high: t.highChannelIndex as number,
    delayMs: t.delayCorrectionMs as number,
    toggle: t.polarityToggle as boolean,
  }));

/** Each channel's relative delay and polarity and its component, or null when the graph does not close. */
export function walkTimingGraph(
  channels: readonly number[],
  edges: readonly GraphEdge[],
): Map<number, { delayMs: number; inverted: boolean; component: number }> | null {
  const out = new Map<number, { delayMs: number; inverted: boolean; component: number }>();
  let component = 0;
  for (const start of channels) {
    if (out.has(start)) continue;
    out.set(start, { delayMs: 0, inverted: false, component });
    const queue = [start];
    while (queue.length) {
      const c = queue.shift() as number;
      const here = out.get(c)!;
      for (const e of edges) {
        const next = e.low === c ? e.high : e.high === c ? e.low : null;
        if (next === null) continue;
        const delayMs = e.low === c ? here.delayMs + e.delayMs : here.delayMs - e.delayMs;
        const inverted = here.inverted !== e.toggle;
        const had = out.get(next);
        if (had) {
          if (Math.abs(had.delayMs - delayMs) > 1.5 * STEP_MS || had.inverted !== inverted) return null;
          continue;
        }
        out.set(next, { delayMs, inverted, component });
        queue.push(next);
      }
    }
    component++;
  }
  return out;
}

// ── Stereo rules ─────────────────────────────────────────────────────────────

const MIRROR: Record<string, string> = { FL: 'FR', FR: 'FL', RL: 'RR', RR: 'RL' };

/** Mirrored pairs of channels (same base, mirrored positions), each channel once, left first. */
export function mirroredPairs(channels: readonly number[], typeOf: (ch: number) => string): Array<[number, number]> {
  const used = new Set<number>();
  const pairs: Array<[number, number]> = [];
  for (const a of channels) {
    if (used.has(a)) continue;
    const ta = splitSpeakerType(typeOf(a));
    if (!ta.position || !MIRROR[ta.position] || isSubType(typeOf(a))) continue;
    const b = channels.find((c) => {
      if (c === a || used.has(c)) return false;
      const tb = splitSpeakerType(typeOf(c));
      return tb.base === ta.base && tb.position === MIRROR[ta.position as string];
    });
    if (b === undefined) continue;
    used.add(a).add(b);
    pairs.push(ta.position === 'FL' || ta.position === 'RL' ? [a, b] : [b, a]);
  }
  return pairs;
}

interface PolarityTransition {
  lowChannelIndex: number;
  highChannelIndex: number;
  score: Obj & { value: number };
}

/** Mirrored channels that ended with different polarities are reconciled by the stronger side. */
export function stereoPolarityRule(
  channels: Array<{ channelIndex: number; polarityInverted: boolean }>,
  transitions: readonly PolarityTransition[],
  typeOf: (ch: number) => string,
  forced: boolean,
) {
  const pol = new Map(channels.map((c) => [c.channelIndex, c.polarityInverted]));
  const changes: Obj[] = [];
  const skipped: Obj[] = [];
  const info = (ch: number) => {
    const t = transitions.find((x) => x.highChannelIndex === ch);
    if (!t) return null;
    const margin = finite(t.score.polarityMarginDb) ? t.score.polarityMarginDb : null;
    const vpc = isObj(t.score.verificationPhaseChoice) ? t.score.verificationPhaseChoice.applied === true : false;
    return { t, margin, vpc, strong: (margin ?? 0) > 1.5 || vpc || t.score.value >= 80 };
  };
  const set = (ch: number, to: boolean, reason: string) => {
    if (pol.get(ch) === to) return;
    changes.push({ channelIndex: ch, from: pol.get(ch), to, reason });
    pol.set(ch, to);
  };
  for (const [l, r] of mirroredPairs(
    channels.map((c) => c.channelIndex),
    typeOf,
  )) {
    if (pol.get(l) === pol.get(r)) continue;
    const a = info(l);
    const b = info(r);
    if (a?.strong && b?.strong) {
      if (!forced) {
        skipped.push({
          channelIndices: [l, r],
          skippedReason: 'preserve-crossover-polarity',
          polarities: [pol.get(l), pol.get(r)],
        });
        continue;
      }
      const w = (x: NonNullable<typeof a>) => (x.vpc ? 1000 : 0) + 10 * (x.margin ?? 0) + x.t.score.value;
      if (w(b) > w(a)) set(l, pol.get(r) as boolean, 'force-stereo-symmetry');
      else set(r, pol.get(l) as boolean, 'force-stereo-symmetry');
      continue;
    }
    if (a && b && !a.strong && !b.strong && pol.get(a.t.lowChannelIndex) === pol.get(b.t.lowChannelIndex)) {
      const to = pol.get(a.t.lowChannelIndex) as boolean;
      set(l, to, 'match-low-pair');
      set(r, to, 'match-low-pair');
      continue;
    }
    if (a?.strong !== b?.strong && (a?.strong || b?.strong)) {
      const [strong, weak, ch] = a?.strong ? [a, l, r] : [b!, r, l];
      set(ch, pol.get(weak) as boolean, strong.vpc ? 'copy-strong-phase' : 'copy-strong-margin');
      continue;
    }
    if (a?.margin !== null && a?.margin !== undefined ? true : b?.margin !== null && b?.margin !== undefined) {
      const ma = a?.margin ?? 0;
      const mb = b?.margin ?? 0;
      if (mb > ma) set(l, pol.get(r) as boolean, 'higher-margin');
      else set(r, pol.get(l) as boolean, 'higher-margin');
    } else {
      set(l, false, 'default-normal');
      set(r, false, 'default-normal');
    }
  }
  return { polarities: pol, diagnostics: { applied: changes.length > 0, forced, changes, skipped } };
}

// ── Direct-impulse decision over listening positions ────────────────────────

export interface PositionPair {
  positionId: string;
  low: Obj | undefined;
  high: Obj | undefined;
}

const median = (v: readonly number[]) => {
  const s = [...v].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

/**
 * The direct-impulse delay of a transition measured at several listening
 * positions: each position's own decision (reliable direct peaks only), and
 * the one whose delay lies closest to all the others (0.6 x the largest plus
 * 0.4 x the median absolute difference; ties by position id). Its polarity
 * counts only when every position is reliable and agrees.
 */
export function spatialImpulseDecision(
  positions: readonly PositionPair[],
  types: { low: string; high: string },
): ImpulseDecision | null {
  const measured = positions.map((p) => ({
    positionId: p.positionId,
    decision: p.low && p.high ? impulseDecisionFor(p.low, p.high, types) : null,
  }));
  const usable = measured.filter((m): m is { positionId: string; decision: ImpulseDecision } => m.decision !== null);
  if (!usable.length) return null;
  if (positions.length < 2) return usable[0].decision;
  const delays = usable.map((m) => m.decision.delayMs);
  const rated = usable
    .map((m) => {
      const errors = delays.map((d) => Math.abs(d - m.decision.delayMs));
      const worst = Math.max(...errors);
      const med = median(errors);
      return { ...m, worst, med, cost: 0.6 * worst + 0.4 * med };
    })
    .sort((a, b) => a.cost - b.cost || (a.positionId < b.positionId ? -1 : a.positionId > b.positionId ? 1 : 0));
  const chosen = rated[0];
  const toggles = measured.map((m) => (m.decision?.polarityReliable ? m.decision.polarityToggle : null));
  const agreed = toggles.every((t) => t !== null && t === toggles[0]);
  return {
    ...chosen.decision,
    polarityToggle: agreed ? toggles[0] : null,
    polarityReliable: agreed,
    spatialCompromise: {
      method: 'measured-candidate-worst-60-median-40',
      selectedPositionId: chosen.positionId,
      worstErrorMs: round(chosen.worst, 4),
      medianErrorMs: round(chosen.med, 4),
      positions: measured.map((m) => ({
        positionId: m.positionId,
        delayMs: m.decision ? round(m.decision.delayMs, 4) : null,
        polarityToggle: m.decision?.polarityReliable ? m.decision.polarityToggle : null,
        polarityReliable: m.decision?.polarityReliable ?? false,
      })),
    },
  };
}

// ── One plan ─────────────────────────────────────────────────────────────────

export interface PlanCache {
  groups: Map<string, Obj>;
  transitions: Map<string, Obj>;
  /** Direct-impulse decisions per transition (they do not depend on the plan's filters). */
  decisions: Map<string, ImpulseDecision | null>;
  hits: number;
  misses: number;
}

export const newPlanCache = (): PlanCache => ({
  groups: new Map(),
  transitions: new Map(),
  decisions: new Map(),
  hits: 0,
  misses: 0,
});

interface ChannelTarget {
  [key: string]: unknown;
  channelIndex: number;
  hpf: CrossoverFilter;
  lpf: CrossoverFilter;
  delayMs: number;
  delaySamples: number;
  delayCorrectionMs: number;
  globalTimingCorrectionMs: number;
  polarityInverted: boolean;
  eqBands: Obj[];
  gainDb?: number;
}

/** Options a group solve receives from the system: its own guidance, never the system's groups or maps. */
function groupOptions(options: Obj, g: FilterGroup, locks: Obj | null): Obj {
  const {
    groups: _g,
    transitions: _t,
    guidanceByGroup,
    verificationCompatible: _v,
    onProgress: _p,
    robustRecordSets: _r,
    ...rest
  } = options;
  const byGroup = isObj(guidanceByGroup) && isObj(guidanceByGroup[g.groupId]) ? guidanceByGroup[g.groupId] : {};
  return {
    ...rest,
    ...(byGroup as Obj),
    ...g.guidance,
    transitionGuidance: {
      ...(isObj(options.transitionGuidance) ? options.transitionGuidance : {}),
      ...g.transitionGuidance,
    },
    lowChannelIndex: g.lowChannelIndex,
    highChannelIndices: g.highChannelIndices,
    allowManyHighBranches: true,
    allowNonMirrorHighBranches: true,
    allpassCandidates: [],
    deferLocalQualityGate: true,
    robustRecordSets: options.robustRecordSets,
    ...(locks ? { lockedFiltersByTransition: locks } : {}),
  };
}

const recordsFor = (records: readonly Obj[], channels: readonly number[]) =>
  records.filter((r) => channels.includes(r.channelIndex as number));

/** One filter plan: each group's best candidate (or the plan's locks), closed into one target per channel. */
export function solvePlan(
  records: readonly Obj[],
  speakers: readonly GroupSpeaker[],
  options: Obj = {},
  cache: PlanCache = newPlanCache(),
): Obj {
  if (!Array.isArray(records) || !Array.isArray(speakers) || records.length < 2 || speakers.length < 2)
    return solverFailure(SolverReason.INVALID_INPUT, { field: 'records' });
  if (!records.every((r) => isObj(r) && isWhole(r.channelIndex)))
    return solverFailure(SolverReason.INVALID_RECORD, { field: 'channelIndex' });
  const built = buildFilterGroups(records, speakers, options);
  if ('ok' in built) return built;
  const recordOf = (ch: number) => records.find((r) => r.channelIndex === ch) as Obj;
  const speakerOf = (ch: number) => speakers.find((s) => s.channelIndex === ch);
  const allChannels = built.timingOnly
    ? records.map((r) => r.channelIndex as number)
    : [...new Set(built.groups.flatMap((g) => [g.lowChannelIndex, ...g.highChannelIndices]))];
  const recordChannels = records.map((r) => r.channelIndex as number);
  if (
    allChannels.length !== recordChannels.length ||
    !allChannels.every((c) => recordChannels.includes(c) && speakerOf(c))
  )
    return solverFailure(SolverReason.INVALID_SPEAKER_TOPOLOGY, { field: 'channels' });
  const typeOf = (ch: number) => speakerTypeOf(speakerOf(ch), recordOf(ch));
  for (const ch of allChannels)
    if (!isKnownRole(typeOf(ch))) return solverFailure(SolverReason.UNKNOWN_SPEAKER_TYPE, { channelIndex: ch });
  const ctx = checkRecordContext(records, options);
  if ('ok' in ctx) return ctx;
  for (const set of Array.isArray(options.robustRecordSets) ? options.robustRecordSets : []) {
    const id = isObj(set) && typeof set.positionId === 'string' ? set.positionId.trim() : '';
    const recs = isObj(set) && Array.isArray(set.records) ? (set.records as Obj[]) : [];
    const chs = recs.map((r) => (isObj(r) ? r.channelIndex : null));
    if (!id || chs.length !== recordChannels.length || !recordChannels.every((c) => chs.includes(c)))
      return solverFailure(SolverReason.INVALID_INPUT, { field: 'robustRecordSets', positionId: id || null });
    const c = checkRecordContext(recs, {});
    if ('ok' in c) return c;
    if (
      c.run.runId !== ctx.run.runId ||
      String(c.run.eqGeneration) !== String(ctx.run.eqGeneration) ||
      c.timingReference !== ctx.timingReference
    )
      return solverFailure(SolverReason.TIMING_REFERENCE_MISMATCH, { positionId: id });
  }
  const base = {
    runId: ctx.run.runId,
    eqGeneration: ctx.run.eqGeneration,
    timingReference: ctx.timingReference,
    sampleRate: ctx.sampleRate,
  };
  if (built.timingOnly) return timingOnlySolution(records, allChannels, typeOf, base, options);
  // Groups.
  const locksAll = isObj(options.lockedFiltersByTransition) ? options.lockedFiltersByTransition : null;
  const groupResults = new Map<string, Obj>();
  for (const g of built.groups) {
    const locks = locksAll
      ? Object.fromEntries(
          g.highChannelIndices
            .map((h) => [`${g.lowChannelIndex}:${h}`, locksAll[`${g.lowChannelIndex}:${h}`]])
            .filter(([, v]) => v),
        )
      : null;
    const key = `${g.groupId}|${JSON.stringify(locks)}`;
    let res = cache.groups.get(key);
    if (res) cache.hits++;
    else {
      cache.misses++;
      res = solveFilterGroup(
        recordsFor(records, [g.lowChannelIndex, ...g.highChannelIndices]),
        speakers,
        groupOptions(options, g, locks && Object.keys(locks).length ? locks : null),
      );
      cache.groups.set(key, res);
    }
    if (res.ok !== true) return { ...res, groupId: g.groupId, groupFailure: res.reason };
    groupResults.set(g.groupId, res);
  }
  // Shared filters.
  const finals = new Map<number, { hpf?: CrossoverFilter; lpf?: CrossoverFilter }>();
  for (const g of built.groups) {
    const res = groupResults.get(g.groupId) as Obj;
    for (const t of res.transitions as Obj[]) {
      for (const [ch, side, f] of [
        [g.lowChannelIndex, 'lpf', t.lpf],
        [t.highChannelIndex, 'hpf', t.hpf],
      ] as Array<[number, 'hpf' | 'lpf', CrossoverFilter]>) {
        const had = finals.get(ch) ?? {};
        if (had[side] && filterKey(had[side] as CrossoverFilter) !== filterKey(f))
          return solverFailure(SolverReason.FILTER_CONFLICT, { groupId: g.groupId, channelIndex: ch, side });
        finals.set(ch, { ...had, [side]: f });
      }
    }
  }
  const finalFilters = new Map<number, { hpf: CrossoverFilter; lpf: CrossoverFilter }>();
  for (const ch of allChannels) {
    const had = finals.get(ch) ?? {};
    const out: Partial<Record<'hpf' | 'lpf', CrossoverFilter>> = {};
    for (const side of ['hpf', 'lpf'] as const) {
      if (had[side]) out[side] = had[side];
      else {
        const k = keptFilter(recordOf(ch), side, options);
        if ('reason' in k) return solverFailure(SolverReason.FINAL_FILTER_TARGET_MISSING, { channelIndex: ch, side });
        out[side] = k.filter;
      }
    }
    finalFilters.set(ch, out as { hpf: CrossoverFilter; lpf: CrossoverFilter });
  }
  // Re-evaluation of every transition with the final chain (and the phase EQ bands of both channels).
  const minimumScore = finite(options.minimumScore) ? options.minimumScore : 45;
  type Bands = Map<number, Array<{ freq: number; q: number }>>;
  // The direct-impulse decision of each normal transition, over every listening position.
  const robustSets = (Array.isArray(options.robustRecordSets) ? options.robustRecordSets : []).filter(isObj);
  const referenceId = typeof options.referencePositionId === 'string' ? options.referencePositionId : 'reference';
  const decisionOf = (low: number, high: number): ImpulseDecision | null => {
    const key = `${low}:${high}`;
    if (!cache.decisions.has(key))
      cache.decisions.set(
        key,
        isSubType(typeOf(low))
          ? null
          : spatialImpulseDecision(
              [
                { positionId: referenceId, low: recordOf(low), high: recordOf(high) },
                ...robustSets.map((set) => {
                  const recs = (set.records as Obj[]).filter(isObj);
                  return {
                    positionId: String(set.positionId).trim(),
                    low: recs.find((r) => r.channelIndex === low),
                    high: recs.find((r) => r.channelIndex === high),
                  };
                }),
              ],
              { low: typeOf(low), high: typeOf(high) },
            ),
      );
    return cache.decisions.get(key) ?? null;
  };
  const evaluateEdge = (g: FilterGroup, h: number, bands: Bands): Obj => {
    const low = g.lowChannelIndex;
    const id = `${low}:${h}`;
    const fl = finalFilters.get(low)!;
    const fh = finalFilters.get(h)!;
    const own = { [String(low)]: bands.get(low) ?? [], [String(h)]: bands.get(h) ?? [] };
    const key = `${id}|${filterKey(fl.hpf)}|${filterKey(fl.lpf)}|${filterKey(fh.hpf)}|${filterKey(fh.lpf)}|${JSON.stringify(own)}`;
    let res = cache.transitions.get(key);
    if (res) cache.hits++;
    else {
      cache.misses++;
      res = solveFilterGroup(recordsFor(records, [low, h]), speakers, {
        ...groupOptions(options, { ...g, highChannelIndices: [h] }, { [id]: { lpf: fl.lpf, hpf: fh.hpf } }),
        outerFilters: [
          { channelIndex: low, hpf: fl.hpf },
          { channelIndex: h, lpf: fh.lpf },
        ],
        lockedFiltersChosen: true,
        minimumScore,
        phaseEqBands: own,
        impulseDecisions: { [id]: decisionOf(low, h) },
        includeCurves: options.includeExplanation === true,
      });
      cache.transitions.set(key, res);
    }
    if (res.ok !== true)
      return solverFailure(SolverReason.NO_VALID_FILTER_CANDIDATE, {
        groupId: g.groupId,
        transitionId: id,
        diagnostics: {
          evaluationReject: {
            reason: res.reason,
            ...(isObj(res.diagnostics) ? { rejected: res.diagnostics.rejected } : {}),
          },
        },
      });
    return { ...(res.transitions as Obj[])[0], groupId: g.groupId };
  };
  const edges = built.groups.flatMap((g) => g.highChannelIndices.map((h) => ({ g, h })));
  let transitions: Obj[] = [];
  for (const { g, h } of edges) {
    const t = evaluateEdge(g, h, new Map());
    if (t.ok === false) return t;
    transitions.push(t);
  }
  const phaseEq = phaseEqSearch(records, allChannels, edges, transitions, evaluateEdge, options);
  if ('ok' in phaseEq) return phaseEq;
  transitions = phaseEq.transitions;
  const gate = qualityGate(options, minimumScore);
  const failed = transitions.filter(
    (t) =>
      ((t.score as Obj).value as number) < minimumScore ||
      (options.verificationCompatible === true && !passesQualityGate(t.score as Obj & { value: number }, gate)),
  );
  if (failed.length)
    return solverFailure(SolverReason.INSUFFICIENT_SUMMATION_QUALITY, {
      groupId: failed[0].groupId,
      transitionId: failed[0].transitionId,
      bestScore: (failed[0].score as Obj).value,
      minimumScore,
      diagnostics: {
        verificationCompatible: false,
        verificationThresholds: gate,
        score: failed[0].score,
        failedTransitions: failed.map((t) => ({ transitionId: t.transitionId, value: (t.score as Obj).value })),
      },
    });
  // Timing graph.
  const graph = walkTimingGraph(allChannels, graphEdges(transitions));
  if (!graph) return solverFailure(SolverReason.TIMING_GRAPH_CONFLICT, {});
  // Components placed by their arrivals, then the delay targets.
  const arrival = globalArrivalTiming(records, allChannels, graph, finalFilters, typeOf, options);
  if ('ok' in arrival) return arrival;
  const targets = delayTargets(allChannels, graph, arrival.shifts);
  if ('ok' in targets) return targets;
  // Polarity: the graph's, made consistent across mirrored pairs.
  let channels: ChannelTarget[] = allChannels
    .map((ch) => ({
      channelIndex: ch,
      hpf: finalFilters.get(ch)!.hpf,
      lpf: finalFilters.get(ch)!.lpf,
      delaySamples: targets.samples.get(ch) as number,
      delayMs: round(((targets.samples.get(ch) as number) * 1000) / GROUP_RATE, 4),
      delayCorrectionMs: round(graph.get(ch)!.delayMs, 4),
      globalTimingCorrectionMs: round(
        ((arrival.shifts.get(graph.get(ch)!.component)?.get(ch) ?? 0) * 1000) / GROUP_RATE,
        4,
      ),
      polarityInverted: capturedInverted(recordOf(ch)) !== graph.get(ch)!.inverted,
      eqBands: (phaseEq.bands.get(ch) ?? []).map((b) => ({ freq: b.freq, gain: 0, q: b.q, mode: 'Allpass' })) as Obj[],
    }))
    .sort((a, b) => a.channelIndex - b.channelIndex);
  const impulsePrimary = options.timingStrategy === 'impulse-primary';
  let stereoPolarity: Obj = { applied: false, reason: impulsePrimary ? 'direct-impulse-primary' : 'disabled' };
  if (options.alignStereoPolarity !== false && !impulsePrimary) {
    const rule = stereoPolarityRule(
      channels,
      transitions as unknown as PolarityTransition[],
      typeOf,
      options.stereoSymmetric === true,
    );
    channels = channels.map((c) => ({ ...c, polarityInverted: rule.polarities.get(c.channelIndex) as boolean }));
    stereoPolarity = rule.diagnostics;
  }
  let impulsePolarity: Obj = { applied: false, reason: 'phase-primary' };
  if (impulsePrimary) {
    const o = loopbackOrientation(channels, records, graph, typeOf);
    channels = o.channels;
    impulsePolarity = o.diagnostics;
  }
  const polOf = (ch: number) => channels.find((c) => c.channelIndex === ch)!.polarityInverted;
  const finalTransitions: Obj[] = transitions.map((t) => ({
    ...t,
    polarityInverted: polOf(t.highChannelIndex as number),
    polarityToggle:
      (polOf(t.highChannelIndex as number) !== capturedInverted(recordOf(t.highChannelIndex as number))) !==
      (polOf(t.lowChannelIndex as number) !== capturedInverted(recordOf(t.lowChannelIndex as number))),
  }));
  // Gains.
  let channelGains: Obj = { applied: false, reason: 'disabled' };
  if (options.alignChannelGains !== false) {
    const g = balanceChannelGains(
      channels,
      allChannels.map((ch) => ({ channelIndex: ch, record: recordOf(ch), speakerType: typeOf(ch) })),
      { transitions: finalTransitions as never },
    );
    // The largest residual as the balancing measures it: a channel shared by both sides (a mono sub under
    // left and right woofers) counts with the mean of its edges, since it cannot meet two different levels.
    const residual = (g.diagnostics as Obj).maximumResidualDb;
    const worst = finite(residual) ? residual : 0;
    if (worst > 0.25 + 1e-6) {
      const failedEdges = failedGainEdges(g.diagnostics as Obj);
      const first = transitions.find((t) => t.transitionId === failedEdges[0]?.transitionId);
      return solverFailure(SolverReason.NO_VALID_FILTER_CANDIDATE, {
        ...(first ? { groupId: first.groupId, transitionId: first.transitionId } : {}),
        diagnostics: {
          evaluationReject: {
            reason: 'hardware-gain-range',
            maximumResidualDb: worst,
            allowedResidualDb: 0.25,
            failedEdges,
          },
          channelGains: g.diagnostics,
        },
      });
    }
    channels = g.channels as ChannelTarget[];
    channelGains = g.diagnostics;
  }
  // Mirrored woofers must not share a delay.
  const collisions = mirroredPairs(allChannels, typeOf)
    .filter(([l]) => splitSpeakerType(typeOf(l)).base === 'woofer')
    .filter(([l, r]) => targets.samples.get(l) === targets.samples.get(r));
  if (collisions.length) {
    const [l, r] = collisions[0];
    return solverFailure(SolverReason.STEREO_WOOFER_DELAY_COLLISION, {
      channelIndices: [l, r],
      delaySamples: targets.samples.get(l),
      diagnostics: {
        wooferDelayCollisions: collisions.map(([a, b]) => ({
          positions: [splitSpeakerType(typeOf(a)).position, splitSpeakerType(typeOf(b)).position],
          channelIndices: [a, b],
          speakerTypes: [typeOf(a), typeOf(b)],
          delaySamples: targets.samples.get(a),
          delayMs: round(((targets.samples.get(a) as number) * 1000) / GROUP_RATE, 4),
          requiredSeparationSamples: 1,
        })),
      },
    });
  }
  const scores = finalTransitions.map((t) => ({
    transitionId: t.transitionId,
    value: (t.score as Obj).value as number,
  }));
  return {
    ok: true,
    solutionId: [
      'complete-phase-crossover',
      base.runId,
      base.eqGeneration,
      ...built.groups.map((g) => groupResults.get(g.groupId)!.solutionId),
      ...[...phaseEq.bands].flatMap(([ch, list]) => list.map((b) => `${ch}-${b.freq}-${b.q}`)),
    ].join(':'),
    alignmentBasis: 'frequency-domain',
    distanceDerived: false,
    channels,
    transitions: finalTransitions.map(({ explanationCurves: _c, explanationRange: _r, ...t }) => t),
    diagnostics: {
      captureBasis: 'post-eq-timing-sweep',
      phaseVerificationBasis: 'complete-final-filter-chain',
      delaySemantics: 'one-absolute-target-per-channel',
      filterTargetSemantics: 'complete-explicit-hardware-target',
      eqBandSemantics: 'append',
      phaseEq: phaseEq.diagnostics,
      globalArrivalTiming: {
        ...arrival.diagnostics,
        stereoSeatDelay: stereoSeatDelayCheck(channels, typeOf, options.alignStereoSeatDelay !== false),
      },
      ...base,
      levelReferences: allChannels.map((ch) => ({ channelIndex: ch, ...levelReference(recordOf(ch)) })),
      commonDelayShiftMs: round((targets.commonShift * 1000) / GROUP_RATE, 4),
      groups: built.groups.map((g) => ({
        groupId: g.groupId,
        lowChannelIndex: g.lowChannelIndex,
        highChannelIndices: g.highChannelIndices,
        filterSolutionId: groupResults.get(g.groupId)!.solutionId,
        sharedLowPass: true,
        localQualityGate: 'deferred-to-complete-system',
      })),
      finalTransitionScores: scores,
      channelGains,
      stereoPolarity,
      impulsePolarity,
      ...(options.includeExplanation === true
        ? { explanation: explanationOf(finalTransitions, phaseEq.bands, typeOf, finalFilters) }
        : {}),
      timingStrategy: options.timingStrategy === 'impulse-primary' ? 'impulse-primary' : 'phase-primary',
      score: {
        worst: Math.min(...scores.map((s) => s.value)),
        mean: round(scores.reduce((a, s) => a + s.value, 0) / scores.length, 3),
      },
    },
    /** The group results of this plan (their candidates feed the plan search). */
    groupResults: Object.fromEntries(groupResults),
  };
}

/** A system without crossover transitions: delays from the impulse arrivals alone. */
function timingOnlySolution(
  records: readonly Obj[],
  channels: readonly number[],
  typeOf: (ch: number) => string,
  base: Obj,
  options: Obj,
): Obj {
  const recordOf = (ch: number) => records.find((r) => r.channelIndex === ch) as Obj;
  const physical = new Map<number, number>();
  for (const ch of channels) {
    const r = recordOf(ch);
    const a = recordArrivalMs(r);
    if (!Number.isFinite(a)) return solverFailure(SolverReason.ARRIVAL_REFERENCE_MISSING, { missingComponents: [ch] });
    const hw = (capturedDelaySamples(r) * 1000) / GROUP_RATE;
    const chain = chainFirstArrivalMs(
      capturedFilter(r, 'hpf'),
      capturedFilter(r, 'lpf'),
      (r.channelState as Obj | undefined)?.eqBands,
    );
    physical.set(ch, a - hw - chain);
  }
  const values = [...physical.values()];
  const spread = Math.max(...values) - Math.min(...values);
  if (spread > MAX_ARRIVAL_SPREAD_MS)
    return solverFailure(SolverReason.ARRIVAL_REFERENCE_MISSING, {
      missingComponents: [],
      arrivalSpreadMs: round(spread, 4),
      maximumArrivalSpreadMs: round(MAX_ARRIVAL_SPREAD_MS, 4),
    });
  const latest = Math.max(...values);
  const channelsOut = channels
    .map((ch) => {
      const r = recordOf(ch);
      const samples = Math.round((latest - (physical.get(ch) as number)) * 96);
      const kept = {
        hpf: keptFilter(r, 'hpf', options),
        lpf: keptFilter(r, 'lpf', options),
      };
      return {
        channelIndex: ch,
        hpf: 'filter' in kept.hpf ? kept.hpf.filter : null,
        lpf: 'filter' in kept.lpf ? kept.lpf.filter : null,
        delaySamples: samples,
        delayMs: round((samples * 1000) / GROUP_RATE, 4),
        delayCorrectionMs: 0,
        globalTimingCorrectionMs: round((samples * 1000) / GROUP_RATE, 4),
        polarityInverted: capturedInverted(r),
        eqBands: [],
        speakerType: typeOf(ch),
      };
    })
    .sort((a, b) => a.channelIndex - b.channelIndex);
  const over = channelsOut.find((c) => c.delaySamples > MAX_DELAY_SAMPLES);
  if (over)
    return solverFailure(SolverReason.DELAY_RANGE, {
      requiredDelaySpanSamples: over.delaySamples,
      maximumDelaySamples: MAX_DELAY_SAMPLES,
      delayTargets: channelsOut.map((c) => ({ channelIndex: c.channelIndex, delaySamples: c.delaySamples })),
    });
  return {
    ok: true,
    solutionId: ['complete-phase-crossover', base.runId, base.eqGeneration, 'timing-only'].join(':'),
    alignmentBasis: 'frequency-domain',
    distanceDerived: false,
    channels: channelsOut,
    transitions: [],
    diagnostics: {
      captureBasis: 'post-eq-timing-sweep',
      phaseVerificationBasis: 'referenced-ir-arrival',
      delaySemantics: 'one-absolute-target-per-channel',
      filterTargetSemantics: 'complete-explicit-hardware-target',
      eqBandSemantics: 'append',
      ...base,
      globalArrivalTiming: {
        applied: true,
        reason: 'referenced-ir-components',
        physicalArrivalSpreadMs: round(spread, 4),
      },
      groups: [],
      finalTransitionScores: [],
    },
  };
}

/**
 * Where each component of the transition graph sits against the others (and
 * the two stereo sides inside one): shifts in samples per component and
 * channel, from the measured arrivals moved to the final filter chains.
 */
function globalArrivalTiming(
  records: readonly Obj[],
  channels: readonly number[],
  graph: Map<number, { delayMs: number; inverted: boolean; component: number }>,
  finals: Map<number, { hpf: CrossoverFilter; lpf: CrossoverFilter }>,
  typeOf: (ch: number) => string,
  options: Obj,
): SolverFailure | { shifts: Map<number, Map<number, number>>; diagnostics: Obj } {
  const recordOf = (ch: number) => records.find((r) => r.channelIndex === ch) as Obj;
  const shifts = new Map<number, Map<number, number>>();
  const components = [...new Set([...graph.values()].map((g) => g.component))];
  const anchorOf = (ch: number) => {
    const r = recordOf(ch);
    const measured = recordArrivalMs(r);
    if (!Number.isFinite(measured)) return null;
    const eq = (r.channelState as Obj | undefined)?.eqBands;
    const physical =
      measured -
      (capturedDelaySamples(r) * 1000) / GROUP_RATE -
      chainFirstArrivalMs(capturedFilter(r, 'hpf'), capturedFilter(r, 'lpf'), eq);
    const predicted =
      physical + chainFirstArrivalMs(finals.get(ch)!.hpf, finals.get(ch)!.lpf, eq) + graph.get(ch)!.delayMs;
    return {
      channelIndex: ch,
      measuredArrivalMs: measured,
      physicalArrivalMs: physical,
      predictedArrivalMs: predicted,
    };
  };
  const byRank = (a: number, b: number) => speakerRank(typeOf(a)) - speakerRank(typeOf(b)) || a - b;
  const anchors: Array<NonNullable<ReturnType<typeof anchorOf>> & { component: number }> = [];
  const missing: number[] = [];
  interface Placement {
    component: number;
    sides: Map<string, number[]>;
    sideAnchors: Map<string, NonNullable<ReturnType<typeof anchorOf>>>;
    anchor: NonNullable<ReturnType<typeof anchorOf>> | null;
  }
  const placements: Placement[] = [];
  for (const comp of components) {
    const members = channels.filter((ch) => graph.get(ch)!.component === comp);
    const nonSub = members.filter((ch) => !isSubType(typeOf(ch)));
    const sides = new Map<string, number[]>();
    for (const ch of nonSub) {
      const pos = splitSpeakerType(typeOf(ch)).position ?? 'none';
      sides.set(pos, [...(sides.get(pos) ?? []), ch]);
    }
    const p: Placement = { component: comp, sides, sideAnchors: new Map(), anchor: null };
    const stereo = [...sides.keys()].filter((k) => k !== 'none').length >= 2;
    if (stereo) {
      for (const [pos, chs] of sides) {
        if (pos === 'none') continue;
        const a = [...chs].sort(byRank).map(anchorOf).find(Boolean);
        if (a) p.sideAnchors.set(pos, a);
      }
      if (p.sideAnchors.size < 2) missing.push(comp);
    } else {
      p.anchor = [...nonSub].sort(byRank).map(anchorOf).find(Boolean) ?? null;
      if (!p.anchor) missing.push(comp);
    }
    for (const a of p.sideAnchors.values()) anchors.push({ ...a, component: comp });
    if (p.anchor) anchors.push({ ...p.anchor, component: comp });
    placements.push(p);
  }
  const none = () => {
    for (const c of components) shifts.set(c, new Map());
  };
  if (components.length === 1 && placements[0].sideAnchors.size === 0 && !missing.length) {
    none();
    return { shifts, diagnostics: { applied: false, reason: 'single-phase-component' } };
  }
  if (missing.length || !anchors.length) {
    if (options.requireGlobalArrivalTiming === true)
      return solverFailure(SolverReason.ARRIVAL_REFERENCE_MISSING, { missingComponents: missing });
    none();
    return {
      shifts,
      diagnostics: { applied: false, reason: 'arrival-reference-unavailable', missingComponents: missing },
    };
  }
  const physical = anchors.map((a) => a.physicalArrivalMs);
  const spread = Math.max(...physical) - Math.min(...physical);
  if (spread > MAX_ARRIVAL_SPREAD_MS)
    return solverFailure(SolverReason.ARRIVAL_REFERENCE_MISSING, {
      missingComponents: [],
      arrivalSpreadMs: round(spread, 4),
      maximumArrivalSpreadMs: round(MAX_ARRIVAL_SPREAD_MS, 4),
      anchors,
    });
  const latestAll = Math.max(...anchors.map((a) => a.predictedArrivalMs));
  const compLatest = new Map<number, number>();
  for (const p of placements) {
    const s = new Map<number, number>();
    if (p.sideAnchors.size) {
      const latest = Math.max(...[...p.sideAnchors.values()].map((a) => a.predictedArrivalMs));
      let largest = 0;
      for (const [pos, a] of p.sideAnchors) {
        const shift = Math.round((latest - a.predictedArrivalMs) * 96);
        largest = Math.max(largest, shift);
        for (const ch of p.sides.get(pos) ?? []) s.set(ch, shift);
      }
      const others = channels.filter((ch) => graph.get(ch)!.component === p.component && !s.has(ch));
      for (const ch of others) s.set(ch, options.frontWaitsForSub === true ? 0 : largest);
      compLatest.set(p.component, latest);
    } else if (p.anchor) {
      const shift = Math.round((latestAll - p.anchor.predictedArrivalMs) * 96);
      for (const ch of channels) if (graph.get(ch)!.component === p.component) s.set(ch, shift);
    }
    shifts.set(p.component, s);
  }
  if (components.length > 1) {
    const latest = Math.max(...anchors.map((a) => a.predictedArrivalMs));
    for (const [comp, l] of compLatest) {
      const extra = Math.round((latest - l) * 96);
      const s = shifts.get(comp)!;
      for (const [ch, v] of s) s.set(ch, v + extra);
    }
  }
  return {
    shifts,
    diagnostics: {
      applied: true,
      reason: placements.some((p) => p.sideAnchors.size) ? 'referenced-ir-stereo-sides' : 'referenced-ir-components',
      componentCount: components.length,
      latestArrivalMs: round(latestAll, 4),
      physicalArrivalSpreadMs: round(spread, 4),
      maximumPhysicalArrivalSpreadMs: round(MAX_ARRIVAL_SPREAD_MS, 4),
      anchors: anchors.map((a) => ({
        ...a,
        componentDelayMs: round(((shifts.get(a.component)?.get(a.channelIndex) ?? 0) * 1000) / GROUP_RATE, 4),
      })),
    },
  };
}

/** Absolute delay targets (samples) with the earliest woofer or full-range channel at 0. */
function delayTargets(
  channels: readonly number[],
  graph: Map<number, { delayMs: number; inverted: boolean; component: number }>,
  shifts: Map<number, Map<number, number>>,
): SolverFailure | { samples: Map<number, number>; commonShift: number } {
  const raw = new Map<number, number>();
  for (const ch of channels) {
    const g = graph.get(ch)!;
    raw.set(ch, Math.round(g.delayMs * 96) + (shifts.get(g.component)?.get(ch) ?? 0));
  }
  // The earliest woofer or full-range channel plays without delay — unless another channel has to play
  // earlier still; then that one does (clamping it to 0 would quietly undo its crossover alignment). Both
  // come to: the earliest channel at 0.
  const commonShift = -Math.min(...channels.map((ch) => raw.get(ch) as number));
  const samples = new Map(channels.map((ch) => [ch, (raw.get(ch) as number) + commonShift]));
  const span = Math.max(...samples.values());
  if (span > MAX_DELAY_SAMPLES)
    return solverFailure(SolverReason.DELAY_RANGE, {
      requiredDelaySpanSamples: span,
      maximumDelaySamples: MAX_DELAY_SAMPLES,
      delayTargets: [...samples].map(([channelIndex, delaySamples]) => ({ channelIndex, delaySamples })),
    });
  return { samples, commonShift };
}

/**
 * Under the impulse-primary strategy each timing-graph component is turned
 * so that its drivers' direct impulses point the right way: every non-sub
 * channel with a reliable direct polarity votes (weight: its polarity ratio,
 * 1 … 4) with the sign its impulse will have as planned; a component with
 * more negative than positive weight has all its polarities flipped.
 */
export function loopbackOrientation<C extends { channelIndex: number; polarityInverted: boolean }>(
  channels: readonly C[],
  records: readonly Obj[],
  graph: Map<number, { component: number }>,
  typeOf: (ch: number) => string,
): { channels: C[]; diagnostics: Obj } {
  const votes = new Map<number, { negative: number; positive: number }>();
  const perChannel: Obj[] = [];
  for (const c of channels) {
    const type = typeOf(c.channelIndex);
    if (isSubType(type)) {
      perChannel.push({ channelIndex: c.channelIndex, reason: 'sub-phase-only' });
      continue;
    }
    const record = records.find((r) => r.channelIndex === c.channelIndex);
    if (!record) {
      perChannel.push({ channelIndex: c.channelIndex, reason: 'entry-missing' });
      continue;
    }
    const a = analyzeImpulseTiming(record, { speakerType: type });
    if (!a) {
      perChannel.push({ channelIndex: c.channelIndex, reason: 'impulse-unavailable' });
      continue;
    }
    if (!a.polarityReliable || a.polaritySign === 0) {
      perChannel.push({ channelIndex: c.channelIndex, reason: 'direct-lobe-ambiguous' });
      continue;
    }
    const sign = a.polaritySign * (c.polarityInverted !== capturedInverted(record) ? -1 : 1);
    const weight = Math.min(4, Math.max(1, a.polarityRatio));
    const comp = graph.get(c.channelIndex)?.component ?? -1;
    const v = votes.get(comp) ?? { negative: 0, positive: 0 };
    if (sign < 0) v.negative += weight;
    else v.positive += weight;
    votes.set(comp, v);
    perChannel.push({ channelIndex: c.channelIndex, predictedDirectSign: sign, weight: round(weight, 3) });
  }
  const flipped = [...votes].filter(([, v]) => v.negative > v.positive).map(([comp]) => comp);
  return {
    channels: channels.map((c) =>
      flipped.includes(graph.get(c.channelIndex)?.component ?? -1)
        ? { ...c, polarityInverted: !c.polarityInverted }
        : c,
    ),
    diagnostics: {
      applied: flipped.length > 0,
      reason: 'loopback-referenced-component-orientation',
      flippedComponents: flipped,
      votesByComponent: Object.fromEntries(votes),
      channels: perChannel,
    },
  };
}

/** The explanation of a complete solution: per transition its settings, score and curves. */
function explanationOf(
  transitions: readonly Obj[],
  bands: Map<number, Array<{ freq: number; q: number }>>,
  typeOf: (ch: number) => string,
  finals: Map<number, { hpf: CrossoverFilter; lpf: CrossoverFilter }>,
): Obj {
  return {
    version: 1,
    curveBasis: 'measured-complex-pressure-with-final-filter-chain',
    sumReference: 'coherent-amplitude-ceiling',
    transitionAnalyses: transitions.map((t) => {
      const lo = t.lowChannelIndex as number;
      const hi = t.highChannelIndex as number;
      const curves = isObj(t.explanationCurves) ? t.explanationCurves : {};
      const range = isObj(t.explanationRange) ? t.explanationRange : {};
      const score = isObj(t.score) ? t.score : {};
      return {
        transitionId: t.transitionId,
        lowChannelIndex: lo,
        highChannelIndex: hi,
        lowLabel: typeOf(lo),
        highLabel: typeOf(hi),
        measuredSupportHz: range.measuredSupportHz ?? null,
        safeHz: range.safeHz ?? null,
        overlapHz: t.overlapHz,
        filters: { low: finals.get(lo), high: finals.get(hi) },
        delayCorrectionMs: t.delayCorrectionMs,
        polarityToggle: t.polarityToggle,
        score,
        phaseEqBands: { low: bands.get(lo) ?? [], high: bands.get(hi) ?? [] },
        ...curves,
      };
    }),
  };
}

// ── Phase EQ ─────────────────────────────────────────────────────────────────

interface PhaseEqCandidate {
  channelIndex: number;
  freq: number;
  q: number;
}

const qualityOf = (transitions: readonly Obj[]) => {
  const v = transitions.map((t) => (t.score as Obj).value as number);
  return { worst: Math.min(...v), mean: v.reduce((a, b) => a + b, 0) / v.length };
};

/**
 * Greedy all-pass ("phase EQ") bands: round by round, every candidate on a
 * channel with a free slot is tried, the transitions touching that channel
 * re-evaluated, and the best trial that lifts the worst score (or keeps it and
 * lifts the mean) by the minimum improvement is kept.
 */
function phaseEqSearch(
  records: readonly Obj[],
  channels: readonly number[],
  edges: ReadonlyArray<{ g: FilterGroup; h: number }>,
  transitions: Obj[],
  evaluateEdge: (g: FilterGroup, h: number, bands: Map<number, Array<{ freq: number; q: number }>>) => Obj,
  options: Obj,
): SolverFailure | { transitions: Obj[]; bands: Map<number, Array<{ freq: number; q: number }>>; diagnostics: Obj } {
  const bands = new Map<number, Array<{ freq: number; q: number }>>();
  if (options.includePhaseEq !== true)
    return { transitions, bands, diagnostics: { enabled: false, candidateSource: 'disabled' } };
  if (!edges.length)
    return { transitions, bands, diagnostics: { enabled: true, candidateSource: 'no-crossover-transitions' } };
  const invalid = (field: string) => solverFailure(SolverReason.INVALID_GUIDANCE, { field });
  const recordOf = (ch: number) => records.find((r) => r.channelIndex === ch);
  const existing = (ch: number) => {
    const s = recordOf(ch)?.channelState;
    return isObj(s) && Array.isArray(s.eqBands) ? (s.eqBands as Obj[]) : [];
  };
  // Free slots.
  const slots = new Map<number, number>();
  const given = options.availablePhaseEqSlotsByChannel;
  if (given !== undefined && given !== null) {
    for (const ch of channels) slots.set(ch, 0);
    const entries: Array<[unknown, unknown]> = Array.isArray(given)
      ? given.map((e) => (isObj(e) ? [e.channelIndex, e.availableSlots] : [null, null]))
      : isObj(given)
        ? Object.entries(given).map(([k, v]) => [Number(k), v])
        : [[null, null]];
    for (const [ch, n] of entries) {
      if (!isWhole(ch) || !isWhole(n) || n < 0) return invalid('availablePhaseEqSlotsByChannel');
      slots.set(ch, n);
    }
  } else {
    const max = isWhole(options.maxEqBandsPerChannel) ? options.maxEqBandsPerChannel : 30;
    for (const ch of channels) slots.set(ch, Math.max(0, max - existing(ch).length));
  }
  // Candidates.
  let candidates: PhaseEqCandidate[] = [];
  let source = 'automatic';
  if (Array.isArray(options.allpassCandidates) && options.allpassCandidates.length) {
    source = 'configured';
    for (const c of options.allpassCandidates) {
      const freq = isObj(c) ? (c.frequencyHz ?? c.freq) : null;
      const q = isObj(c) && c.q !== undefined ? c.q : Math.SQRT1_2;
      if (
        !isObj(c) ||
        !channels.includes(c.channelIndex as number) ||
        !finite(freq) ||
        !(freq > 0) ||
        !finite(q) ||
        !(q > 0)
      )
        return invalid('allpassCandidates');
      candidates.push({ channelIndex: c.channelIndex as number, freq, q });
    }
  } else {
    const factors = (Array.isArray(options.phaseEqFrequencyFactors) ? options.phaseEqFrequencyFactors : [1]).filter(
      (f): f is number => finite(f) && f >= 0.5 && f <= 2,
    );
    const qs = (Array.isArray(options.phaseEqQValues) ? options.phaseEqQValues : [0.5, Math.SQRT1_2, 1, 2, 4]).filter(
      (q): q is number => finite(q) && q >= 0.1 && q <= 20,
    );
    for (const t of transitions) {
      const centre = Math.sqrt((t.lpf as CrossoverFilter).freq * (t.hpf as CrossoverFilter).freq);
      for (const ch of [t.lowChannelIndex as number, t.highChannelIndex as number])
        for (const f of factors)
          for (const q of qs) candidates.push({ channelIndex: ch, freq: round(centre * f, 2), q });
    }
  }
  const seen = new Set<string>();
  candidates = candidates
    .filter((c) => {
      const key = `${c.channelIndex}|${c.freq}|${c.q}`;
      return !seen.has(key) && seen.add(key);
    })
    .slice(0, 96)
    .filter(
      (c) =>
        (slots.get(c.channelIndex) ?? 0) > 0 &&
        !existing(c.channelIndex).some((b) => b.mode === 'Allpass' && b.freq === c.freq && b.q === c.q),
    );
  const g = clampNum(finite(options.minimumPhaseEqImprovement) ? options.minimumPhaseEqImprovement : 0.5, 0, 20);
  const rounds = clampNum(isWhole(options.maxPhaseEqBands) ? options.maxPhaseEqBands : 4, 0, 16);
  const baseline = qualityOf(transitions);
  let current = baseline;
  const trials: Obj[] = [];
  let evaluated = 0;
  const used = new Map<number, number>();
  for (let round = 0; round < rounds; round++) {
    let best: { c: PhaseEqCandidate; transitions: Obj[]; quality: { worst: number; mean: number } } | null = null;
    for (const c of candidates) {
      if ((used.get(c.channelIndex) ?? 0) >= (slots.get(c.channelIndex) ?? 0)) continue;
      if ((bands.get(c.channelIndex) ?? []).some((b) => b.freq === c.freq && b.q === c.q)) continue;
      evaluated++;
      const trialBands = new Map(bands);
      trialBands.set(c.channelIndex, [...(bands.get(c.channelIndex) ?? []), { freq: c.freq, q: c.q }]);
      const next: Obj[] = [];
      let failure: string | null = null;
      for (const [i, e] of edges.entries()) {
        if (e.g.lowChannelIndex !== c.channelIndex && e.h !== c.channelIndex) {
          next.push(transitions[i]);
          continue;
        }
        const t = evaluateEdge(e.g, e.h, trialBands);
        if (t.ok === false) {
          failure = t.reason as string;
          break;
        }
        next.push(t);
      }
      if (!failure) {
        const closes = walkTimingGraph(channels, graphEdges(next));
        if (!closes) failure = SolverReason.TIMING_GRAPH_CONFLICT;
      }
      if (failure) {
        if (trials.length < 20) trials.push({ candidate: c, accepted: false, reason: failure });
        continue;
      }
      const q = qualityOf(next);
      const accepted = q.worst >= current.worst + g || (q.worst >= current.worst - 0.1 && q.mean >= current.mean + g);
      if (trials.length < 20) trials.push({ candidate: c, accepted, quality: q });
      if (!accepted) continue;
      if (
        !best ||
        q.worst > best.quality.worst + 0.05 ||
        (Math.abs(q.worst - best.quality.worst) <= 0.05 && q.mean > best.quality.mean)
      )
        best = { c, transitions: next, quality: q };
    }
    if (!best) break;
    bands.set(best.c.channelIndex, [...(bands.get(best.c.channelIndex) ?? []), { freq: best.c.freq, q: best.c.q }]);
    used.set(best.c.channelIndex, (used.get(best.c.channelIndex) ?? 0) + 1);
    transitions = best.transitions;
    current = best.quality;
  }
  return {
    transitions,
    bands,
    diagnostics: {
      enabled: true,
      candidateSource: source,
      candidateCount: candidates.length,
      evaluatedCandidateCount: evaluated,
      selectedCount: [...bands.values()].reduce((n, l) => n + l.length, 0),
      candidateTrials: trials,
      availableSlotsByChannel: Object.fromEntries(slots),
      baseline,
      final: current,
      selectedBandsByChannel: Object.fromEntries(bands),
    },
  };
}

const clampNum = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

// ── Page-side finishing ──────────────────────────────────────────────────────

/**
 * The seat delay of the stereo pairs: the lowest-rank mirrored pair's left
 * minus right delay; pairs that differ are listed, never changed (their
 * delays carry the crossover relatives).
 */
export function stereoSeatDelayCheck(
  channels: ReadonlyArray<{ channelIndex: number; delaySamples: number }>,
  typeOf: (ch: number) => string,
  enabled = true,
): Obj {
  if (!enabled) return { applied: false, result: 'disabled' };
  const delay = (ch: number) => channels.find((c) => c.channelIndex === ch)?.delaySamples ?? 0;
  const pairs = mirroredPairs(
    channels.map((c) => c.channelIndex),
    typeOf,
  ).sort((a, b) => speakerRank(typeOf(a[0])) - speakerRank(typeOf(b[0])) || a[0] - b[0]);
  if (!pairs.length) return { applied: false, result: 'no-mirrored-pairs' };
  const [l, r] = pairs[0];
  const seat = delay(l) - delay(r);
  const seatMs = round((seat * 1000) / GROUP_RATE, 4);
  if (seat === 0) return { applied: false, result: 'zero-seat-delay', seatDelayMs: 0, seatPair: [l, r] };
  const deviating = pairs
    .filter(([a, b]) => delay(a) - delay(b) !== seat)
    .map(([a, b]) => ({
      channelIndices: [a, b],
      leftMinusRightSamples: delay(a) - delay(b),
      skippedReason: 'preserve-crossover-relatives',
    }));
  if (!deviating.length) return { applied: false, result: 'already-seated', seatDelayMs: seatMs, seatPair: [l, r] };
  return {
    applied: false,
    result: 'preserve-crossover-relatives',
    seatDelayMs: seatMs,
    seatPair: [l, r],
    pairs: deviating,
  };
}

const logicalFilterKey = (f: CrossoverFilter | null | undefined) =>
  f ? `${f.filterType}:${f.slope}:${f.freq}:${f.bypass ? 1 : 0}` : 'none';

/** The signature of a solution's channel targets: what the device will be set to, channel by channel. */
export function logicalTarget(channels: ReadonlyArray<Obj>): string {
  return channels
    .map(
      (c) =>
        `${c.channelIndex},${c.delaySamples},${c.polarityInverted ? 1 : 0},${c.gainDb ?? 0},${logicalFilterKey(c.hpf as CrossoverFilter)},${logicalFilterKey(c.lpf as CrossoverFilter)}`,
    )
    .sort()
    .join('|');
}

/**
 * The page-side finish of a successful complete solution: the stereo
 * polarity rule, the seat delay check and the gain balancing once more on its
 * channels; transitions take the new polarities.
 */
export function finishCompleteSolution(
  solution: Obj,
  records: readonly Obj[],
  speakers: readonly GroupSpeaker[],
  options: Obj = {},
): Obj {
  if (solution?.ok !== true || !Array.isArray(solution.channels)) return solution;
  const recordOf = (ch: number) => records.find((r) => isObj(r) && r.channelIndex === ch);
  const typeOf = (ch: number) =>
    speakerTypeOf(
      speakers.find((s) => s.channelIndex === ch),
      recordOf(ch),
    );
  let channels = (solution.channels as Obj[]).map((c) => ({ ...c })) as Array<
    Obj & { channelIndex: number; polarityInverted: boolean }
  >;
  const transitions = (Array.isArray(solution.transitions) ? solution.transitions : []) as Obj[];
  const diagnostics = isObj(solution.diagnostics) ? solution.diagnostics : {};
  let stereoPolarity: Obj = { applied: false, reason: 'disabled' };
  if (options.alignStereoPolarity !== false) {
    const forced = options.forceMirroredPolarity === true || isObj(diagnostics.symmetry);
    const rule = stereoPolarityRule(channels, transitions as unknown as PolarityTransition[], typeOf, forced);
    channels = channels.map((c) => ({ ...c, polarityInverted: rule.polarities.get(c.channelIndex) as boolean }));
    stereoPolarity = rule.diagnostics;
  }
  const stereoSeatDelay = stereoSeatDelayCheck(channels as never, typeOf, options.alignStereoSeatDelay !== false);
  let channelGains: Obj = { applied: false, reason: 'disabled' };
  if (options.alignChannelGains !== false) {
    const g = balanceChannelGains(
      channels,
      channels.map((c) => ({
        channelIndex: c.channelIndex,
        record: recordOf(c.channelIndex),
        speakerType: typeOf(c.channelIndex),
      })),
      { transitions: transitions as never },
    );
    channels = g.channels as typeof channels;
    channelGains = g.diagnostics;
  }
  const polOf = (ch: number) => channels.find((c) => c.channelIndex === ch)?.polarityInverted === true;
  const captured = (ch: number) => {
    const r = recordOf(ch);
    return r ? capturedInverted(r) : false;
  };
  return {
    ...solution,
    channels,
    transitions: transitions.map((t) => {
      const lo = t.lowChannelIndex as number;
      const hi = t.highChannelIndex as number;
      return {
        ...t,
        polarityInverted: polOf(hi),
        polarityToggle: (polOf(hi) !== captured(hi)) !== (polOf(lo) !== captured(lo)),
      };
    }),
    diagnostics: {
      ...diagnostics,
      channelGains,
      stereoPolarity,
      stereoSeatDelay,
      logicalTarget: logicalTarget(channels),
    },
  };
}

// ── Plans ────────────────────────────────────────────────────────────────────

const RETRYABLE: readonly string[] = [
  SolverReason.STEREO_WOOFER_DELAY_COLLISION,
  SolverReason.NO_VALID_FILTER_CANDIDATE,
  SolverReason.DELAY_RANGE,
];

/**
 * How far a plan's transitions would push the channel gains out of reach:
 * the measured level differences imply gains along each connected part; the
 * spread beyond 24 dB and every inconsistency beyond 0.25 dB count.
 */
export function gainViolation(deltas: ReadonlyArray<{ low: number; high: number; d: number }>): number {
  const gain = new Map<number, number>();
  let violation = 0;
  const parts: number[][] = [];
  for (const start of new Set(deltas.flatMap((e) => [e.low, e.high]))) {
    if (gain.has(start)) continue;
    gain.set(start, 0);
    const part = [start];
    const queue = [start];
    while (queue.length) {
      const c = queue.shift() as number;
      for (const e of deltas) {
        // The louder side is brought down: high gain − low gain = the low side's excess.
        const next = e.low === c ? e.high : e.high === c ? e.low : null;
        if (next === null) continue;
        const want = e.low === c ? (gain.get(c) as number) + e.d : (gain.get(c) as number) - e.d;
        const had = gain.get(next);
        if (had === undefined) {
          gain.set(next, want);
          part.push(next);
          queue.push(next);
        } else if (Math.abs(had - want) > 0.25) violation += Math.abs(had - want) - 0.25;
      }
    }
    parts.push(part);
  }
  for (const part of parts) {
    const g = part.map((c) => gain.get(c) as number);
    violation += Math.max(0, Math.max(...g) - Math.min(...g) - 24);
  }
  return violation;
}

/** Whether a failed first plan is worth trying other filter plans for. */
function retryable(result: Obj, minimumScore: number): boolean {
  if (RETRYABLE.includes(result.reason as string)) return true;
  if (result.reason !== SolverReason.INSUFFICIENT_SUMMATION_QUALITY) return false;
  const failed =
    isObj(result.diagnostics) && Array.isArray(result.diagnostics.failedTransitions)
      ? (result.diagnostics.failedTransitions as Obj[])
      : [];
  return failed.length > 0 && failed.every((t) => (t.value as number) >= minimumScore - 20);
}

const better = (a: Obj, b: Obj | null) => {
  if (!b) return true;
  const sa = (a.diagnostics as Obj).score as Obj;
  const sb = (b.diagnostics as Obj).score as Obj;
  return (
    (sa.worst as number) > (sb.worst as number) + 1e-9 ||
    (Math.abs((sa.worst as number) - (sb.worst as number)) <= 1e-9 && (sa.mean as number) > (sb.mean as number))
  );
};

/** The first plan, and when it fails (retryably) or the best plan is wanted, other combinations of group candidates. */
export function solveWithPlanRetry(
  records: readonly Obj[],
  speakers: readonly GroupSpeaker[],
  options: Obj = {},
  cache: PlanCache = newPlanCache(),
): Obj {
  const progress = (p: SolverProgress) =>
    typeof options.onProgress === 'function' ? (options.onProgress as (p: SolverProgress) => void)(p) : undefined;
  const minimumScore = finite(options.minimumScore) ? options.minimumScore : 45;
  progress({ fraction: 0.05, label: SOLVE_PROGRESS.firstCandidates, stage: 'initial-candidates' });
  const first = solvePlan(records, speakers, options, cache);
  const maximize = options.maximizeSolutionQuality === true && !options.lockedFiltersByTransition;
  const search: Obj = {
    candidateLimitPerGroup: 0,
    planLimit: 0,
    requestedPlanCount: 1,
    retainedPlanCount: 1,
    pruned: false,
    evaluatedPlanCount: 1,
    selectedPlanIndex: 0,
    recoveredFromLocalBest: false,
    failures: [] as Obj[],
  };
  const finish = (r: Obj) => {
    const { groupResults: _g, ...rest } = r;
    return {
      ...rest,
      diagnostics: { ...(isObj(r.diagnostics) ? r.diagnostics : {}), completeCandidateSearch: search },
    };
  };
  if (first.ok === true && !maximize) {
    progress({
      fraction: 0.55,
      label: SOLVE_PROGRESS.firstCandidatesFit,
      stage: 'baseline-accepted',
      outcome: 'accepted',
    });
    return finish(first);
  }
  if (first.ok !== true && (!retryable(first, minimumScore) || options.lockedFiltersByTransition)) return finish(first);
  if (first.ok !== true)
    progress({
      fraction: 0.35,
      label: SOLVE_PROGRESS.checkingMorePlans,
      stage: 'baseline-rejected',
      outcome: first.reason as string,
    });
  // The candidates of each group (from the cache of the first plan).
  const built = buildFilterGroups(records, speakers, options);
  if ('ok' in built || built.timingOnly) return finish(first);
  const legacy = records.some(isLegacyRecord);
  const perGroup = legacy ? 24 : 8;
  const beam = legacy ? 24 : 16;
  const candidates = built.groups.map((g) => {
    const res = [...cache.groups.entries()].find(([k]) => k.startsWith(`${g.groupId}|`))?.[1];
    return ((res && Array.isArray(res.candidates) ? res.candidates : []) as Obj[]).slice(0, perGroup);
  });
  interface Plan {
    locks: Record<string, { lpf: CrossoverFilter; hpf: CrossoverFilter }>;
    ordinals: number[];
    ranks: number[];
    deltas: Array<{ low: number; high: number; d: number }>;
    signature: string;
  }
  let plans: Plan[] = [{ locks: {}, ordinals: [], ranks: [], deltas: [], signature: '' }];
  let requested = 1;
  built.groups.forEach((g, gi) => {
    const next: Plan[] = [];
    requested *= Math.max(1, candidates[gi].length);
    for (const p of plans)
      candidates[gi].forEach((c, ci) => {
        const locks = { ...p.locks };
        const filters = new Map<string, string>();
        for (const [id, l] of Object.entries(locks)) {
          const [lo, hi] = id.split(':');
          filters.set(`${lo}:lpf`, filterKey(l.lpf));
          filters.set(`${hi}:hpf`, filterKey(l.hpf));
        }
        let clash = false;
        for (const t of c.transitions as Obj[]) {
          const lo = t.lowChannelIndex as number;
          const hi = t.highChannelIndex as number;
          const lk = filterKey(t.lpf as CrossoverFilter);
          const hk = filterKey(t.hpf as CrossoverFilter);
          if ((filters.get(`${lo}:lpf`) ?? lk) !== lk || (filters.get(`${hi}:hpf`) ?? hk) !== hk) clash = true;
          filters.set(`${lo}:lpf`, lk);
          filters.set(`${hi}:hpf`, hk);
          locks[`${lo}:${hi}`] = { lpf: t.lpf as CrossoverFilter, hpf: t.hpf as CrossoverFilter };
        }
        if (clash) return;
        next.push({
          locks,
          ordinals: [...p.ordinals, ci],
          ranks: [...p.ranks, finite(c.localRank) ? c.localRank : -ci],
          deltas: [
            ...p.deltas,
            ...(c.transitions as Obj[]).flatMap((t) => {
              const g =
                isObj(t.score) && isObj((t.score as Obj).gainAlignment) ? ((t.score as Obj).gainAlignment as Obj) : {};
              return finite(g.measuredMedianDeltaDb)
                ? [{ low: t.lowChannelIndex as number, high: t.highChannelIndex as number, d: g.measuredMedianDeltaDb }]
                : [];
            }),
          ],
          signature: [
            p.signature,
            ...(c.transitions as Obj[]).map(
              (t) =>
                `${t.lowChannelIndex}:${t.highChannelIndex}:${filterKey(t.lpf as CrossoverFilter)}:${filterKey(t.hpf as CrossoverFilter)}`,
            ),
          ]
            .filter(Boolean)
            .join('|'),
        });
      });
    const keyOf = (p: Plan) => ({
      violation: gainViolation(p.deltas),
      worst: Math.min(...p.ranks),
      mean: p.ranks.reduce((s, x) => s + x, 0) / p.ranks.length,
      positions: p.ordinals.reduce((s, x) => s + x, 0),
    });
    next.sort((a, b) => {
      const ka = keyOf(a);
      const kb = keyOf(b);
      if (Math.abs(ka.violation - kb.violation) > 1e-9) return ka.violation - kb.violation;
      if (Math.abs(ka.worst - kb.worst) > 1e-9) return kb.worst - ka.worst;
      if (Math.abs(ka.mean - kb.mean) > 1e-9) return kb.mean - ka.mean;
      return ka.positions - kb.positions || (a.signature < b.signature ? -1 : a.signature > b.signature ? 1 : 0);
    });
    const seen = new Set<string>();
    plans = next.filter((p) => !seen.has(p.signature) && seen.add(p.signature)).slice(0, beam);
  });
  Object.assign(search, {
    candidateLimitPerGroup: perGroup,
    planLimit: beam,
    requestedPlanCount: requested,
    retainedPlanCount: plans.length,
    pruned: requested > plans.length,
  });
  let best: Obj | null = first.ok === true ? first : null;
  let bestIndex = first.ok === true ? 0 : -1;
  const failures = search.failures as Obj[];
  if (first.ok !== true)
    failures.push({
      planIndex: 0,
      localCandidateOrdinals: plans[0]?.ordinals ?? [],
      reason: first.reason,
      groupId: first.groupId ?? null,
      transitionId: first.transitionId ?? null,
    });
  for (let i = 1; i < plans.length; i++) {
    progress({
      fraction: 0.08 + (0.55 * i) / plans.length,
      label: SOLVE_PROGRESS.filterPlan,
      stage: 'filter-plan',
      planIndex: i + 1,
      planTotal: plans.length,
    });
    const r = solvePlan(records, speakers, { ...options, lockedFiltersByTransition: plans[i].locks }, cache);
    search.evaluatedPlanCount = (search.evaluatedPlanCount as number) + 1;
    if (r.ok !== true) {
      if (failures.length < 8)
        failures.push({
          planIndex: i,
          localCandidateOrdinals: plans[i].ordinals,
          reason: r.reason,
          groupId: r.groupId ?? null,
          transitionId: r.transitionId ?? null,
        });
      continue;
    }
    if (better(r, best)) {
      best = r;
      bestIndex = i;
    }
    if (!maximize) break;
  }
  if (!best) {
    progress({ fraction: 0.95, label: SOLVE_PROGRESS.noSolutionFound });
    return finish(first);
  }
  search.selectedPlanIndex = bestIndex;
  search.selectedLocalCandidateOrdinals = plans[bestIndex]?.ordinals ?? [];
  search.recoveredFromLocalBest = first.ok !== true;
  progress({
    fraction: 0.7,
    label: maximize ? SOLVE_PROGRESS.bestPlanFound : SOLVE_PROGRESS.planFound,
    stage: 'plan-selected',
  });
  return finish(best);
}

const SYMMETRY_PROGRESS = Object.freeze({
  enforcing: 'rtaSuite.guided.solve.enforcingSymmetry',
  found: 'rtaSuite.guided.solve.symmetricFound',
  none: 'rtaSuite.guided.solve.noSymmetricFound',
  aborted: 'rtaSuite.guided.solve.symmetryCheckAborted',
});

interface EdgeRef {
  id: string;
  low: number;
  high: number;
  groupId: string;
}

/** Mirrored transition pairs: the same bases on mirrored sides, or one low channel into one base on both sides. */
export function mirroredTransitionPairs(
  edges: readonly EdgeRef[],
  typeOf: (ch: number) => string,
): Array<[EdgeRef, EdgeRef]> {
  const split = (ch: number) => splitSpeakerType(typeOf(ch));
  const used = new Set<string>();
  const pairs: Array<[EdgeRef, EdgeRef]> = [];
  for (const a of edges) {
    if (used.has(a.id)) continue;
    const ha = split(a.high);
    const la = split(a.low);
    if (!ha.position || !MIRROR[ha.position]) continue;
    const b = edges.find((e) => {
      if (e === a || used.has(e.id)) return false;
      const hb = split(e.high);
      if (hb.base !== ha.base || hb.position !== MIRROR[ha.position as string]) return false;
      if (e.low === a.low) return true;
      const lb = split(e.low);
      return !isSubType(typeOf(a.low)) && lb.base === la.base && lb.position === MIRROR[la.position ?? ''];
    });
    if (!b) continue;
    used.add(a.id).add(b.id);
    pairs.push(ha.position === 'FL' || ha.position === 'RL' ? [a, b] : [b, a]);
  }
  return pairs;
}

/**
 * Plans in which mirrored left and right transitions use identical filters:
 * per pair the filters either side's group proposed (and their cross
 * combinations), searched as a beam of at most 64 plans on a shared cache.
 */
export function enforceStereoSymmetry(
  records: readonly Obj[],
  speakers: readonly GroupSpeaker[],
  options: Obj,
  cache: PlanCache,
  base: Obj,
): Obj {
  const progress = (p: SolverProgress) =>
    typeof options.onProgress === 'function' ? (options.onProgress as (p: SolverProgress) => void)(p) : undefined;
  const withSymmetry = (r: Obj, symmetry: Obj) => ({
    ...r,
    diagnostics: { ...(isObj(r.diagnostics) ? r.diagnostics : {}), symmetry },
  });
  if (
    base.ok !== true &&
    base.reason !== SolverReason.INSUFFICIENT_SUMMATION_QUALITY &&
    base.reason !== SolverReason.STEREO_WOOFER_DELAY_COLLISION
  )
    return withSymmetry(base, { mode: 'base-failed' });
  const built = buildFilterGroups(records, speakers, options);
  if ('ok' in built) return withSymmetry(base, { mode: 'base-failed' });
  const edges: EdgeRef[] = built.groups.flatMap((g) =>
    g.highChannelIndices.map((h) => ({
      id: `${g.lowChannelIndex}:${h}`,
      low: g.lowChannelIndex,
      high: h,
      groupId: g.groupId,
    })),
  );
  if (!edges.length) return withSymmetry(base, { mode: 'no-crossover-transitions' });
  const recordOf = (ch: number) => records.find((r) => r.channelIndex === ch);
  const typeOf = (ch: number) =>
    speakerTypeOf(
      speakers.find((s) => s.channelIndex === ch),
      recordOf(ch),
    );
  const pairs = mirroredTransitionPairs(edges, typeOf);
  if (!pairs.length) return withSymmetry(base, { mode: 'no-mirrored-pairs' });
  const userLocks = isObj(options.lockedFiltersByTransition) ? options.lockedFiltersByTransition : {};
  if (pairs.every(([a, b]) => userLocks[a.id] && userLocks[b.id])) return withSymmetry(base, { mode: 'locks-kept' });
  const maximize = options.maximizeSolutionQuality === true;
  const baseT = (base.ok === true ? base.transitions : []) as Obj[];
  const filtersOf = (id: string) => baseT.find((t) => t.transitionId === id);
  if (
    base.ok === true &&
    !maximize &&
    pairs.every(([a, b]) => {
      const ta = filtersOf(a.id);
      const tb = filtersOf(b.id);
      return (
        ta &&
        tb &&
        filterKey(ta.lpf as CrossoverFilter) === filterKey(tb.lpf as CrossoverFilter) &&
        filterKey(ta.hpf as CrossoverFilter) === filterKey(tb.hpf as CrossoverFilter)
      );
    })
  )
    return withSymmetry(base, { mode: 'already-symmetric' });
  progress({ fraction: 0.78, label: SYMMETRY_PROGRESS.enforcing });
  // Each group's candidates (from the cache of the base solve).
  const candidatesOf = (groupId: string) => {
    const res = [...cache.groups.entries()].find(([k]) => k.startsWith(`${groupId}|`))?.[1];
    return ((res && Array.isArray(res.candidates) ? res.candidates : []) as Obj[]).map((c) => c.transitions as Obj[]);
  };
  const bestLocks: Record<string, { lpf: CrossoverFilter; hpf: CrossoverFilter }> = {};
  for (const g of built.groups)
    for (const t of candidatesOf(g.groupId)[0] ?? [])
      bestLocks[t.transitionId as string] = { lpf: t.lpf as CrossoverFilter, hpf: t.hpf as CrossoverFilter };
  // Where a pair's transitions may cross over, and the guidance that asks for a frequency.
  const groupOf = (groupId: string) => built.groups.find((g) => g.groupId === groupId) as FilterGroup;
  const rangeOf = (e: EdgeRef) => {
    const res = [...cache.groups.entries()].find(([k]) => k.startsWith(`${e.groupId}|`))?.[1];
    const ranges = isObj(res?.diagnostics) ? (res.diagnostics as Obj).transitionRanges : null;
    return (Array.isArray(ranges) ? (ranges as Obj[]) : []).find((r) => r.transitionId === e.id) ?? null;
  };
  const safeOnBoth = (o: { lpf: CrossoverFilter; hpf: CrossoverFilter }, es: readonly EdgeRef[]) =>
    es.every((e) => {
      const r = rangeOf(e);
      if (!r) return true;
      const [lo, hi] = r.safeHz as [number, number];
      return (
        o.lpf.freq >= lo &&
        o.lpf.freq <= hi &&
        o.hpf.freq >= lo &&
        o.hpf.slope >= ((r.minimumHighPassSlope as number) ?? 0)
      );
    });
  const guidedOption = (es: readonly EdgeRef[]) => {
    const guides = es.map((e) => edgeGuidance(groupOptions(options, groupOf(e.groupId), null), e.low, e.high));
    const asks = (g: Obj) => finite(g.preferredHpHz) || finite(g.preferredLpHz) || finite(g.preferredHz);
    if (!guides.some(asks)) return null;
    const freqs = es.map((e, i) => {
      const g = guides[i];
      const r = rangeOf(e);
      const f = finite(g.preferredHpHz)
        ? g.preferredHpHz
        : finite(g.preferredLpHz)
          ? g.preferredLpHz
          : finite(g.preferredHz)
            ? g.preferredHz
            : r
              ? Math.sqrt((r.minHz as number) * (r.maxHz as number))
              : NaN;
      return Math.round(f);
    });
    if (!freqs.every((f) => f > 0)) return null;
    const distinct = [...new Set(freqs)];
    const f = distinct.length === 1 ? distinct[0] : Math.round(Math.sqrt(freqs[0] * (freqs.at(-1) as number)));
    return { lpf: candidateFilter(f, 24, 'Butterworth'), hpf: candidateFilter(f, 24, 'Butterworth'), position: -1 };
  };
  const pairOptions = pairs.map(([a, b]) => {
    const seen: Array<{ lp: CrossoverFilter; hp: CrossoverFilter; position: number }> = [];
    for (const e of [a, b])
      candidatesOf(e.groupId).forEach((list, position) => {
        const t = list.find((x) => x.transitionId === e.id);
        if (t) seen.push({ lp: t.lpf as CrossoverFilter, hp: t.hpf as CrossoverFilter, position });
      });
    const lps = [...new Map(seen.map((x) => [filterKey(x.lp), x])).values()];
    const hps = [...new Map(seen.map((x) => [filterKey(x.hp), x])).values()];
    const combos = lps.flatMap((l) =>
      hps.map((h) => ({ lpf: l.lp, hpf: h.hp, position: Math.max(l.position, h.position) })),
    );
    const guided = guidedOption([a, b]);
    return [...(guided ? [guided] : []), ...combos.sort((x, y) => x.position - y.position)]
      .filter((o) => safeOnBoth(o, [a, b]))
      .filter(
        (o, i, all) =>
          all.findIndex((x) => filterKey(x.lpf) === filterKey(o.lpf) && filterKey(x.hpf) === filterKey(o.hpf)) === i,
      )
      .slice(0, 8);
  });
  let plans: Array<{ locks: Record<string, { lpf: CrossoverFilter; hpf: CrossoverFilter }>; choice: number[] }> = [
    {
      locks: { ...bestLocks, ...(userLocks as Record<string, { lpf: CrossoverFilter; hpf: CrossoverFilter }>) },
      choice: [],
    },
  ];
  pairs.forEach(([a, b], i) => {
    plans = plans
      .flatMap((p) =>
        pairOptions[i].map((o, k) => ({
          locks: { ...p.locks, [a.id]: { lpf: o.lpf, hpf: o.hpf }, [b.id]: { lpf: o.lpf, hpf: o.hpf } },
          choice: [...p.choice, k],
        })),
      )
      .sort((x, y) => x.choice.reduce((s, v) => s + v, 0) - y.choice.reduce((s, v) => s + v, 0))
      .slice(0, 64);
  });
  let best: Obj | null = null;
  let bestIndex = -1;
  let attempted = 0;
  const failures: string[] = [];
  for (const [i, p] of plans.entries()) {
    attempted++;
    const r = solvePlan(records, speakers, { ...options, lockedFiltersByTransition: p.locks }, cache);
    if (r.ok !== true) {
      failures.push(r.reason as string);
      continue;
    }
    if (better(r, best)) {
      best = r;
      bestIndex = i;
    }
    const sc = (r.diagnostics as Obj).score as Obj;
    if (!maximize || (sc.worst === 100 && sc.mean === 100)) break;
  }
  const symmetry = {
    pairCount: pairs.length,
    attemptedPlanCount: attempted,
    cacheHits: cache.hits,
    cacheMisses: cache.misses,
    sharedPairs: pairs.map(([a, b]) => [a.id, b.id]),
  };
  if (!best) {
    progress({ fraction: 0.98, label: SYMMETRY_PROGRESS.none });
    const collision = failures.length > 0 && failures.every((f) => f === SolverReason.STEREO_WOOFER_DELAY_COLLISION);
    return solverFailure(
      collision ? SolverReason.STEREO_WOOFER_DELAY_COLLISION : SolverReason.INSUFFICIENT_SUMMATION_QUALITY,
      {
        transitionId: pairs[0][0].id,
        diagnostics: {
          verificationCompatible: false,
          symmetry: {
            mode: 'no-shared-filter-passed',
            ...symmetry,
            limitingTransitionId: pairs[0][0].id,
            limitingSide: splitSpeakerType(typeOf(pairs[0][0].low)).position,
          },
        },
      },
    );
  }
  progress({ fraction: 1, label: SYMMETRY_PROGRESS.found });
  const { groupResults: _g, ...rest } = best;
  return withSymmetry(rest, {
    mode: 'shared-filters',
    ...symmetry,
    selectedPlanIndex: bestIndex,
    selectedWorstScore: ((best.diagnostics as Obj).score as Obj).worst,
  });
}

/** The complete crossover, delay, polarity and gain plan of a car system, or a failure with its reason. */
export function solveCompletePhaseCrossoverSystem(
  records: readonly Obj[],
  speakers: readonly GroupSpeaker[],
  options: Obj = {},
): Obj {
  const progress = (p: SolverProgress) =>
    typeof options.onProgress === 'function' ? (options.onProgress as (p: SolverProgress) => void)(p) : undefined;
  const cache = newPlanCache();
  const symmetric = options.stereoSymmetric === true;
  let result = solveWithPlanRetry(
    records,
    speakers,
    symmetric ? { ...options, maximizeSolutionQuality: false } : options,
    cache,
  );
  if (symmetric) {
    result = enforceStereoSymmetry(records, speakers, options, cache, result);
    return result;
  }
  if (result.ok === true) {
    progress({ fraction: 0.72, label: SOLVE_PROGRESS.stereoSumCheck, stage: 'complete-chain-verification' });
    progress({ fraction: 1, label: SOLVE_PROGRESS.crossoverDone });
  } else progress({ fraction: 0.95, label: SOLVE_PROGRESS.noSolutionFound, outcome: result.reason as string });
  return result;
}

/**
 * The edges whose gain residual is above 0.25 dB: edges between two placed
 * sides on their own, the edges of a shared channel when their mean is.
 */
export function failedGainEdges(diagnostics: Obj): Obj[] {
  const edges = (Array.isArray(diagnostics.edgeResiduals) ? diagnostics.edgeResiduals : []) as Obj[];
  const over = (v: number) => Math.abs(v) > 0.25 + 1e-6;
  const bySharedChannel = new Map<number, Obj[]>();
  const out: Obj[] = [];
  for (const e of edges) {
    if (typeof e.sharedChannelIndex === 'number')
      bySharedChannel.set(e.sharedChannelIndex, [...(bySharedChannel.get(e.sharedChannelIndex) ?? []), e]);
    else if (over(e.residualDb as number)) out.push(e);
  }
  for (const [ch, list] of bySharedChannel) {
    const signed = list.map((e) => (e.lowChannelIndex === ch ? 1 : -1) * (e.residualDb as number));
    if (over(signed.reduce((s, v) => s + v, 0) / signed.length)) out.push(...list);
  }
  return out;
}
