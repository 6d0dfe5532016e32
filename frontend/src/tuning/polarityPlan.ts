/**
 * Which handoffs the acoustic polarity check measures: every front handoff
 * of a written timing solution, each mirrored pair of anchor speakers, and
 * each subwoofer with everything it hands over to. Each handoff is taken
 * twice, as written and with its flip channel inverted.
 */
import { mirrorPosition, speakerClass, splitSpeakerType } from './crossoverPlanner';
import { transitionsOf, type TimingSpeaker, type TimingTransition, typeOf, labelOf } from './impulseTiming';
import { handoffBand } from './timing';
import type { HandoffSide, PolarityHandoff } from './polarityCheck';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

export interface PolarityTake {
  id: string;
  handoffId: string;
  variant: 'normal' | 'inverted';
  label: string;
  memberChannelIndexes: number[];
  flipChannelIndex: number | null;
}

export interface PolarityPlan {
  handoffs: PolarityHandoff[];
  takes: PolarityTake[];
  ways: Record<number, number[]>;
}

const geomean = (values: number[]) =>
  values.length ? Math.exp(values.reduce((s, v) => s + Math.log(v), 0) / values.length) : NaN;

/** Side of a speaker: subs and anything not front left/right are shared, rears are rear. */
export function speakerSide(type: string): 'left' | 'right' | 'rear' | 'shared' {
  if (speakerClass(type) === 'sub') return 'shared';
  const position = splitSpeakerType(type).position;
  if (position === 'RL' || position === 'RR') return 'rear';
  return position === 'FL' ? 'left' : position === 'FR' ? 'right' : 'shared';
}

/** The corner of a transition's written filters: sqrt(low-pass · high-pass), or the one that exists. */
function cornerOf(channels: Map<number, Obj>, low: number, high: number): number {
  const f = (ch: number, key: 'lpf' | 'hpf') => {
    const filter = channels.get(ch)?.[key];
    return isObj(filter) && filter.bypass !== true && Number(filter.freq) > 0 ? Number(filter.freq) : null;
  };
  const lp = f(low, 'lpf');
  const hp = f(high, 'hpf');
  return lp && hp ? Math.sqrt(lp * hp) : (lp ?? hp ?? 0);
}

export function planPolarityCheck(
  timing: { channels?: unknown } | null | undefined,
  transitions: readonly TimingTransition[] | undefined,
  speakers: readonly TimingSpeaker[],
): PolarityPlan {
  const channels = new Map<number, Obj>();
  for (const c of Array.isArray(timing?.channels) ? (timing.channels as unknown[]) : [])
    if (isObj(c) && Number.isInteger(c.channelIndex)) channels.set(c.channelIndex as number, c);
  const list = transitionsOf(transitions);
  const isSubCh = (ch: number) => speakerClass(typeOf(speakers, ch)) === 'sub';
  const label = (ch: number) => labelOf(speakers, ch);
  const handoffs: PolarityHandoff[] = [];
  const handoff = (h: Omit<PolarityHandoff, 'bandHz'>) => handoffs.push({ ...h, bandHz: handoffBand(h.cornerHz) });
  // 1. Front handoffs.
  for (const t of list) {
    if (isSubCh(t.low)) continue;
    const corner = cornerOf(channels, t.low, t.high);
    if (!(corner > 0)) continue;
    const lo = splitSpeakerType(typeOf(speakers, t.low));
    const hi = splitSpeakerType(typeOf(speakers, t.high));
    const positions = [lo.position ?? '', mirrorPosition(lo.position) ?? ''].sort().join('');
    handoff({
      handoffId: t.id,
      transitionIds: [t.id],
      side: speakerSide(typeOf(speakers, t.low)) as HandoffSide,
      pairKey: [lo.base, hi.base, positions].join(':'),
      cornerHz: corner,
      lowChannelIndex: t.low,
      highChannelIndexes: [t.high],
      memberChannelIndexes: [t.low, t.high],
      flipChannelIndex: t.high,
      label: `${label(t.low)} / ${label(t.high)}`,
    });
  }
  // 2. Mirrored pairs of anchors (low sides that are never the high side of a front handoff).
  const highs = new Set(list.filter((t) => !isSubCh(t.low)).map((t) => t.high));
  const anchors = [...new Set(list.filter((t) => !isSubCh(t.low)).map((t) => t.low))].filter((c) => !highs.has(c));
  for (const left of anchors) {
    const a = splitSpeakerType(typeOf(speakers, left));
    if (a.position !== 'FL' && a.position !== 'RL') continue;
    const right = anchors.find((c) => {
      const b = splitSpeakerType(typeOf(speakers, c));
      return b.base === a.base && b.position === mirrorPosition(a.position);
    });
    if (right === undefined) continue;
    const own = handoffs
      .filter((h) => h.lowChannelIndex === left || h.lowChannelIndex === right)
      .map((h) => h.cornerHz);
    const h = geomean(own);
    const subCorners = list
      .filter((t) => isSubCh(t.low) && (t.high === left || t.high === right))
      .map((t) => cornerOf(channels, t.low, t.high))
      .filter((c) => c > 0);
    const y = subCorners.length ? geomean(subCorners) : Math.max(20, h / 4);
    handoff({
      handoffId: `pair:${left}:${right}`,
      transitionIds: [],
      side: 'pair',
      pairKey: null,
      cornerHz: Math.sqrt(y * h),
      lowChannelIndex: left,
      highChannelIndexes: [right],
      memberChannelIndexes: [left, right],
      flipChannelIndex: right,
      label: `${label(left)} / ${label(right)}`,
    });
  }
  // 3. Each sub with everything it hands over to.
  for (const sub of [...new Set(list.filter((t) => isSubCh(t.low)).map((t) => t.low))]) {
    const own = list.filter((t) => t.low === sub);
    const corners = own.map((t) => cornerOf(channels, t.low, t.high)).filter((c) => c > 0);
    if (!corners.length) continue;
    const highsOf = own.map((t) => t.high);
    handoff({
      handoffId: `sub:${sub}`,
      transitionIds: own.map((t) => t.id),
      side: 'shared',
      pairKey: null,
      cornerHz: geomean(corners),
      lowChannelIndex: sub,
      highChannelIndexes: highsOf,
      memberChannelIndexes: [sub, ...highsOf],
      flipChannelIndex: sub,
      label: `${label(sub)} / ${highsOf.map(label).join(' + ')}`,
    });
  }
  // 4. Highest corner first (ties by side), two takes each.
  handoffs.sort((a, b) => b.cornerHz - a.cornerHz || a.side.localeCompare(b.side));
  const takes = handoffs.flatMap((h): PolarityTake[] => [
    {
      id: `${h.handoffId}:normal`,
      handoffId: h.handoffId,
      variant: 'normal',
      label: h.label,
      memberChannelIndexes: h.memberChannelIndexes,
      flipChannelIndex: null,
    },
    {
      id: `${h.handoffId}:inverted`,
      handoffId: h.handoffId,
      variant: 'inverted',
      label: `${h.label} ⇅`,
      memberChannelIndexes: h.memberChannelIndexes,
      flipChannelIndex: h.flipChannelIndex,
    },
  ]);
  const ways: Record<number, number[]> = {};
  for (const s of speakers)
    if (Number.isInteger(s.channelIndex)) ways[s.channelIndex as number] = [s.channelIndex as number];
  return { handoffs, takes, ways };
}
