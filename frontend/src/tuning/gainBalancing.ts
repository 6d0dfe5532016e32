/**
 * Channel gain balancing after filters, delays and polarities are fixed:
 * attenuations in 0.5 dB steps so that left and right match, no way is
 * louder than its neighbour, and both sides of every crossover meet at
 * equal level; the gain graph is checked for consistency and every
 * transition's remaining level error reported.
 */
import { speakerRank, splitSpeakerType } from './crossoverPlanner';
import { percentileOf } from './targetCurves';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const half = (v: number) => Math.round(v * 2) / 2;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const median = (v: number[]) => percentileOf(v, 50);

export interface GainChannel {
  channelIndex: number;
  hpf?: { freq: number; bypass?: boolean } | null;
  lpf?: { freq: number; bypass?: boolean } | null;
  [key: string]: unknown;
}

export interface GainEntry {
  channelIndex: number;
  record: Obj | null | undefined;
  speakerType: string;
}

export interface GainTransition {
  transitionId?: string;
  lowChannelIndex: number;
  highChannelIndex: number;
  overlapHz?: [number, number] | null;
  score?: { gainAlignment?: { measuredMedianDeltaDb?: number } } | null;
}

/** The record's protection revision as a number (null when it names none). */
function protectionRevision(record: Obj | null | undefined): number | null {
  const run = isObj(record?.capture) && isObj(record.capture.measurementRun) ? record.capture.measurementRun : null;
  const raw = record?.protectionRevision ?? run?.protectionRevision;
  const m =
    typeof raw === 'number' ? [String(raw), String(raw)] : typeof raw === 'string' ? /(\d+)\s*$/.exec(raw) : null;
  return m ? Number(m[1]) : null;
}

/** The level a record's magnitudes are referenced to. */
export function levelOffsetDb(record: Obj | null | undefined): number {
  if (!record) return 0;
  if (finite(record.loopbackNormalizedLevelDb)) {
    const rev = protectionRevision(record);
    return rev !== null && rev < 4 ? 0 : record.loopbackNormalizedLevelDb;
  }
  const run = isObj(record.capture) ? record.capture : null;
  if (run && isObj(run.measurementRun) && run.simulated !== true) return 0;
  return finite(record.peakLevelDb) ? record.peakLevelDb : 0;
}

function levelsIn(record: Obj | null | undefined, lo: number, hi: number): number[] {
  const f = Array.isArray(record?.freq) ? (record.freq as number[]) : [];
  const m = Array.isArray(record?.magnitude) ? (record.magnitude as number[]) : [];
  const off = levelOffsetDb(record);
  const out: number[] = [];
  f.forEach((x, i) => {
    if (finite(x) && finite(m[i]) && x >= lo && x <= hi) out.push(m[i] + off);
  });
  return out;
}

/** Median level of a channel inside its passband (a third of an octave inside its corners); null with too few points. */
export function passbandLevel(channel: GainChannel, record: Obj | null | undefined) {
  const hp = channel.hpf && !channel.hpf.bypass && finite(channel.hpf.freq) ? channel.hpf.freq : 20;
  const lp = channel.lpf && !channel.lpf.bypass && finite(channel.lpf.freq) ? channel.lpf.freq : 20000;
  const band: [number, number] = [hp * 2 ** (1 / 3), lp / 2 ** (1 / 3)];
  if (!(band[1] > band[0])) return null;
  const v = levelsIn(record, band[0], band[1]);
  return v.length >= 6 ? { level: Math.round(median(v) * 100) / 100, band } : null;
}

/** Low minus high level of a transition, from the solved chain or the captured overlap. */
function measuredDelta(t: GainTransition, records: Map<number, Obj | null | undefined>) {
  const solved = t.score?.gainAlignment?.measuredMedianDeltaDb;
  if (finite(solved)) return { d: solved, source: 'solved-filter-chain' as const };
  const o = t.overlapHz;
  if (!o || !(o[1] > o[0])) return null;
  const lo = levelsIn(records.get(t.lowChannelIndex), o[0], o[1]);
  const hi = levelsIn(records.get(t.highChannelIndex), o[0], o[1]);
  if (lo.length < 4 || hi.length < 4) return null;
  return { d: median(lo) - median(hi), source: 'captured-overlap' as const };
}

const MIRROR = new Set(['FL', 'FR', 'RL', 'RR']);
const pairGroup = (pos: string | null) =>
  pos === 'FL' || pos === 'FR' ? 'front' : pos === 'RL' || pos === 'RR' ? 'rear' : (pos ?? 'mono');

/** Attenuation-only output gains that balance left/right, ways and crossover transitions. */
export function balanceChannelGains(
  channels: readonly GainChannel[] | null | undefined,
  entries: readonly GainEntry[] | null | undefined,
  { transitions }: { transitions?: readonly GainTransition[] | null } = {},
) {
  if (!channels?.length || !entries?.length || !transitions)
    return { channels: channels ? [...channels] : [], diagnostics: { applied: false, reason: 'missing-input' } };
  const records = new Map(entries.map((e) => [e.channelIndex, e.record]));
  const types = new Map(entries.map((e) => [e.channelIndex, e.speakerType]));
  const captured = (ch: number) => {
    const s = records.get(ch)?.channelState;
    return isObj(s) && finite(s.gainDb) ? s.gainDb : 0;
  };
  const finish = (g: Map<number, number>, diagnostics: Obj) => {
    const gains = channels.map((c) => {
      const adj = clamp(half(g.get(c.channelIndex) ?? 0), -24, 0);
      return {
        channelIndex: c.channelIndex,
        capturedGainDb: captured(c.channelIndex),
        gainDb: clamp(half(captured(c.channelIndex) + adj), -60, 12),
        adj,
      };
    });
    return {
      channels: channels.map((c, i) => ({ ...c, gainDb: gains[i].gainDb })),
      diagnostics: {
        ...diagnostics,
        gainAdjustments: gains.map((x) => ({ channelIndex: x.channelIndex, gainDb: x.adj })),
        gains: gains.map(({ channelIndex, capturedGainDb, gainDb }) => ({ channelIndex, capturedGainDb, gainDb })),
      },
    };
  };
  const g = new Map(channels.map((c) => [c.channelIndex, 0]));
  if (
    entries.some((e) => {
      const r = protectionRevision(e.record);
      return r !== null && r < 4;
    })
  )
    return finish(g, { applied: false, reason: 'legacy-cross-band-level-reference' });

  const role = (ch: number) => {
    const type = types.get(ch) ?? '';
    const { base, position } = splitSpeakerType(type);
    return { base, position, rank: speakerRank(type), group: pairGroup(position) };
  };
  const levels = channels.map((c) => {
    const p = passbandLevel(c, records.get(c.channelIndex));
    return {
      channelIndex: c.channelIndex,
      passbandDb: p?.level ?? null,
      band: p?.band ?? null,
      role: role(c.channelIndex),
    };
  });
  const levelOf = new Map(levels.map((l) => [l.channelIndex, l.passbandDb]));

  // 2: left/right trims.
  const lrGroups = new Map<string, number[]>();
  for (const l of levels) {
    if (l.passbandDb === null || !l.role.base || !MIRROR.has(l.role.position ?? '')) continue;
    const key = `${l.role.base}:${l.role.group}`;
    lrGroups.set(key, [...(lrGroups.get(key) ?? []), l.channelIndex]);
  }
  const lrTrims: Obj[] = [];
  const lrPairs: Array<{ pairKey: string; a: number; b: number }> = [];
  const trimOf = new Map<number, number>();
  for (const [pairKey, chs] of lrGroups) {
    if (chs.length !== 2) continue;
    lrPairs.push({ pairKey, a: chs[0], b: chs[1] });
    const quiet = Math.min(...chs.map((c) => levelOf.get(c) as number));
    for (const c of chs) {
      const trim = clamp(half(quiet - (levelOf.get(c) as number)), -6, 0);
      trimOf.set(c, trim);
      g.set(c, (g.get(c) ?? 0) + trim);
      lrTrims.push({ channelIndex: c, pairKey, passbandDb: levelOf.get(c), trimDb: trim });
    }
  }

  const deltas = transitions
    .map((t) => ({ t, m: measuredDelta(t, records) }))
    .filter((x): x is { t: GainTransition; m: NonNullable<ReturnType<typeof measuredDelta>> } => x.m !== null);

  // 3: way trims around the anchor rank.
  const ranks = [...new Set(channels.map((c) => role(c.channelIndex).rank))].sort((a, b) => a - b);
  const positive = ranks.filter((r) => r > 0);
  const anchor = ranks.includes(2)
    ? 2
    : positive.length
      ? positive[Math.floor((positive.length - 1) / 2)]
      : (ranks[0] ?? 2);
  const excess = (lo: number, hi: number) => {
    const v = deltas
      .filter((x) => role(x.t.lowChannelIndex).rank === lo && role(x.t.highChannelIndex).rank === hi)
      .map((x) => -x.m.d + (g.get(x.t.highChannelIndex) ?? 0) - (g.get(x.t.lowChannelIndex) ?? 0));
    return v.length ? v.reduce((a, b) => a + b, 0) / v.length : null;
  };
  const wayTrims: Obj[] = [];
  const lowerRank = (r: number, extra: number) => {
    const e = Math.min(18, half(extra));
    for (const c of channels)
      if (role(c.channelIndex).rank === r) {
        const before = g.get(c.channelIndex) ?? 0;
        const after = Math.max(-18, before - e);
        g.set(c.channelIndex, after);
        wayTrims.push({ channelIndex: c.channelIndex, rank: r, extraDb: e, gainDb: after, beforeDb: before });
      }
  };
  const ai = ranks.indexOf(anchor);
  for (let i = ai + 1; i >= 1 && i < ranks.length; i++) {
    const e = excess(ranks[i - 1], ranks[i]);
    if (e !== null && e >= 0.5) lowerRank(ranks[i], e);
  }
  for (let i = ai - 1; i >= 0 && i + 1 < ranks.length; i--) {
    const e = excess(ranks[i], ranks[i + 1]);
    if (e !== null && -e >= 0.5) lowerRank(ranks[i], -e);
  }

  // 4: transition closure.
  const gainClosure: Obj[] = [];
  const rounds = Math.max(1, 2 * channels.length);
  for (let round = 1; round <= rounds; round++) {
    let changed = false;
    for (const { t, m } of deltas) {
      const e = m.d + (g.get(t.lowChannelIndex) ?? 0) - (g.get(t.highChannelIndex) ?? 0);
      if (Math.abs(e) <= 0.25 + 1e-6) continue;
      const louder = e > 0 ? t.lowChannelIndex : t.highChannelIndex;
      const before = g.get(louder) ?? 0;
      const after = clamp(half(before - Math.abs(e)), -24, 0);
      if (after === before) continue;
      g.set(louder, after);
      changed = true;
      gainClosure.push({
        round,
        lowChannelIndex: t.lowChannelIndex,
        highChannelIndex: t.highChannelIndex,
        louderChannelIndex: louder,
        measuredDeltaDb: m.d,
        beforeDb: before,
        gainDb: after,
      });
    }
    if (!changed) break;
  }

  // 5: gain graph parts over non-shared channels.
  const neighbours = new Map<number, Array<{ other: number; d: number; asLow: boolean }>>();
  for (const { t, m } of deltas) {
    neighbours.set(t.lowChannelIndex, [
      ...(neighbours.get(t.lowChannelIndex) ?? []),
      { other: t.highChannelIndex, d: m.d, asLow: true },
    ]);
    neighbours.set(t.highChannelIndex, [
      ...(neighbours.get(t.highChannelIndex) ?? []),
      { other: t.lowChannelIndex, d: m.d, asLow: false },
    ]);
  }
  const shared = new Set<number>();
  for (const [ch, ns] of neighbours) {
    if (MIRROR.has(role(ch).position ?? '')) continue;
    const positions = new Set(ns.map((n) => role(n.other).position).filter((p): p is NonNullable<typeof p> => !!p));
    if (
      [...positions].some(
        (p) => MIRROR.has(p) && positions.has(p === 'FL' ? 'FR' : p === 'FR' ? 'FL' : p === 'RL' ? 'RR' : 'RL'),
      )
    )
      shared.add(ch);
  }
  interface Part {
    rel: Map<number, number>;
    consistent: boolean;
    conflicted: boolean;
    merged: boolean;
  }
  const parts: Part[] = [];
  const partOf = new Map<number, Part>();
  for (const c of channels) {
    const start = c.channelIndex;
    if (shared.has(start) || partOf.has(start) || !neighbours.has(start)) continue;
    const part: Part = { rel: new Map([[start, 0]]), consistent: true, conflicted: false, merged: false };
    const queue = [start];
    partOf.set(start, part);
    while (queue.length) {
      const ch = queue.shift() as number;
      for (const n of neighbours.get(ch) ?? []) {
        if (shared.has(n.other)) continue;
        const value = half((part.rel.get(ch) as number) + (n.asLow ? n.d : -n.d));
        if (part.rel.has(n.other)) {
          if (Math.abs((part.rel.get(n.other) as number) - value) > 1e-9) part.consistent = false;
          continue;
        }
        part.rel.set(n.other, value);
        partOf.set(n.other, part);
        queue.push(n.other);
      }
    }
    parts.push(part);
  }
  for (const p of parts)
    if (!p.consistent)
      for (const ch of p.rel.keys())
        for (const n of neighbours.get(ch) ?? []) {
          const q = partOf.get(n.other);
          if (q && q !== p) q.conflicted = true;
        }
  const usable = (p: Part | undefined): p is Part => !!p && p.consistent && !p.conflicted;
  const merge = (into: Part, from: Part, shift: number) => {
    for (const [ch, v] of from.rel) {
      into.rel.set(ch, v + shift);
      partOf.set(ch, into);
    }
    into.merged = true;
    parts.splice(parts.indexOf(from), 1);
  };

  // 6: left/right linking.
  const lrBalance: Obj[] = [];
  for (;;) {
    const first = lrPairs.find((p) => {
      const a = partOf.get(p.a);
      const b = partOf.get(p.b);
      return usable(a) && usable(b) && a !== b;
    });
    if (!first) break;
    const A = partOf.get(first.a) as Part;
    const B = partOf.get(first.b) as Part;
    const linking = lrPairs
      .map((p) =>
        partOf.get(p.a) === A && partOf.get(p.b) === B
          ? p
          : partOf.get(p.b) === A && partOf.get(p.a) === B
            ? { ...p, a: p.b, b: p.a }
            : null,
      )
      .filter((p): p is (typeof lrPairs)[number] => p !== null);
    const shifts = linking.map(
      (p) =>
        (A.rel.get(p.a) as number) - (B.rel.get(p.b) as number) - ((trimOf.get(p.a) ?? 0) - (trimOf.get(p.b) ?? 0)),
    );
    const shift = half(shifts.reduce((s, v) => s + v, 0) / shifts.length);
    merge(A, B, shift);
    lrBalance.push({
      applied: true,
      channelIndices: [...A.rel.keys()],
      shiftDb: shift,
      pairs: linking.map((p, i) => ({
        pairKey: p.pairKey,
        channelIndices: [p.a, p.b],
        trimDeltaDb: (trimOf.get(p.a) ?? 0) - (trimOf.get(p.b) ?? 0),
        residualDb: shifts[i] - shift,
      })),
    });
  }

  // 7: shared channels.
  const sharedClosure: Obj[] = [];
  const placedShared = new Set<number>();
  for (const ch of shared) {
    const byPart = new Map<Part, number[]>();
    for (const n of neighbours.get(ch) ?? []) {
      const p = partOf.get(n.other);
      if (!usable(p)) continue;
      const v = (p.rel.get(n.other) as number) + (n.asLow ? -n.d : n.d);
      byPart.set(p, [...(byPart.get(p) ?? []), v]);
    }
    if (!byPart.size) continue;
    const ranked = [...byPart].sort((a, b) => b[1].length - a[1].length);
    const [home, values] = ranked[0];
    const mean = (v: number[]) => v.reduce((s, x) => s + x, 0) / v.length;
    home.rel.set(ch, half(mean(values)));
    partOf.set(ch, home);
    placedShared.add(ch);
    const pulled: number[] = [];
    for (const [p, vs] of ranked.slice(1)) {
      pulled.push(...p.rel.keys());
      merge(home, p, half(mean(values) - mean(vs)));
    }
    const all = [...byPart.values()].flat();
    sharedClosure.push({
      channelIndex: ch,
      candidatesDb: all,
      spreadDb: Math.max(...all) - Math.min(...all),
      pulledInChannelIndices: pulled,
    });
  }

  // 8: place each part within the hardware range.
  const gainGraphClosure: Obj[] = [];
  for (const p of parts) {
    const chs = [...p.rel.keys()];
    if (!p.consistent || p.conflicted) {
      gainGraphClosure.push({ applied: false, channelIndices: chs, reason: 'gain-graph-conflict' });
      continue;
    }
    const vals = [...p.rel.values()];
    const min = Math.min(...vals);
    const max = Math.max(...vals);
    const lo = -24 - min;
    const hi = -max;
    if (lo > hi + 1e-9) {
      gainGraphClosure.push({
        applied: false,
        channelIndices: chs,
        reason: 'hardware-gain-range',
        requiredSpanDb: max - min,
      });
      continue;
    }
    const wanted = p.merged ? hi : chs.reduce((s, c) => s + (g.get(c) ?? 0) - (p.rel.get(c) as number), 0) / chs.length;
    const offset = half(clamp(wanted, lo, hi));
    for (const c of chs) g.set(c, (p.rel.get(c) as number) + offset);
    gainGraphClosure.push({ applied: true, channelIndices: chs, offsetDb: offset });
  }

  // 9–10: final gains and residuals.
  const result = finish(g, {});
  const newGain = new Map(result.diagnostics.gains.map((x) => [x.channelIndex, x]));
  const change = (ch: number) =>
    (newGain.get(ch)?.gainDb ?? captured(ch)) - (newGain.get(ch)?.capturedGainDb ?? captured(ch));
  const edgeResiduals = deltas.map(({ t, m }) => {
    const sharedCh = placedShared.has(t.lowChannelIndex)
      ? t.lowChannelIndex
      : placedShared.has(t.highChannelIndex)
        ? t.highChannelIndex
        : undefined;
    return {
      transitionId: t.transitionId,
      lowChannelIndex: t.lowChannelIndex,
      highChannelIndex: t.highChannelIndex,
      residualDb: m.d + change(t.lowChannelIndex) - change(t.highChannelIndex),
      source: m.source,
      ...(sharedCh !== undefined ? { sharedChannelIndex: sharedCh } : {}),
    };
  });
  const plain = edgeResiduals.filter((e) => e.sharedChannelIndex === undefined).map((e) => Math.abs(e.residualDb));
  const perShared = [...placedShared].map((ch) => {
    const rs = edgeResiduals
      .filter((e) => e.sharedChannelIndex === ch)
      .map((e) => (e.lowChannelIndex === ch ? e.residualDb : -e.residualDb));
    return rs.length ? Math.abs(rs.reduce((s, v) => s + v, 0) / rs.length) : 0;
  });
  const maximumResidualDb = Math.max(0, ...plain, ...perShared);
  return {
    channels: result.channels,
    diagnostics: {
      applied: result.diagnostics.gainAdjustments.some((x) => x.gainDb <= -0.5),
      referenceRank: anchor,
      levels,
      lrTrims,
      wayTrims,
      gainClosure,
      gainGraphClosure,
      edgeResiduals,
      maximumResidualDb,
      maximumEdgeResidualDb: Math.max(0, ...edgeResiduals.map((e) => Math.abs(e.residualDb))),
      lrBalance,
      sharedClosure,
      gainAdjustments: result.diagnostics.gainAdjustments,
      gains: result.diagnostics.gains,
    },
  };
}
