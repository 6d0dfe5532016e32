/** Output page rules: phase flips across delay groups, crossover legs and parallel pair plans. */
import type { XoverFilter, XoverFilterTypeInfo } from '@/models';

export const DELAY_GROUPS = [
  { id: 'Group0', n: 1, color: '#8b9a2a' },
  { id: 'Group1', n: 2, color: '#e0445a' },
  { id: 'Group2', n: 3, color: '#20b2aa' },
  { id: 'Group3', n: 4, color: '#b8860b' },
  { id: 'Group4', n: 5, color: '#b040b0' },
] as const;

export const groupNumber = (id: string): number | null => DELAY_GROUPS.find((g) => g.id === id)?.n ?? null;

/** The outputs PHASE flips: the channel and every other listed output of its delay group. */
export function phaseFlipTargets(
  channel: number,
  listed: readonly number[],
  groupOf: (channel: number) => string,
): number[] {
  const group = groupOf(channel);
  if (groupNumber(group) === null) return [channel];
  return [channel, ...listed.filter((c) => c !== channel && groupOf(c) === group)];
}

export type XoverMode = 'off' | 'hp' | 'lp' | 'bp';

/** A leg is on when it exists, is not bypassed and has a slope above 0. */
export const legOn = (leg: XoverFilter | null | undefined): boolean => !!leg && !leg.bypass && leg.slope > 0;

export function xoverMode(hp: XoverFilter | null, lp: XoverFilter | null): XoverMode {
  const h = legOn(hp);
  const l = legOn(lp);
  return h && l ? 'bp' : h ? 'hp' : l ? 'lp' : 'off';
}

export const LEG_DEFAULT_FREQ = { hp: 80, lp: 2500 } as const;
export const XOVER_Q = { min: 0.5, max: 1.9, step: 0.1, initial: 0.7 } as const;

const preferredSlope = (type: XoverFilterTypeInfo | undefined): number => type?.slopes[1] ?? type?.slopes[0] ?? 12;

/** What switching a leg on writes, from the stored leg and the model's filter types. */
export function legOnWrite(
  kind: 'hp' | 'lp',
  stored: XoverFilter | null,
  types: readonly XoverFilterTypeInfo[],
): Partial<XoverFilter> {
  const first = types[0];
  const fresh: Partial<XoverFilter> = {
    freq: LEG_DEFAULT_FREQ[kind],
    filterType: first?.id ?? 'Self defined',
    slope: preferredSlope(first),
    q: XOVER_Q.initial,
    bypass: false,
  };
  if (!stored) return fresh;
  const type = types.find((t) => t.id === stored.filterType);
  if (!type) return stored.slope > 0 ? { bypass: false } : fresh;
  if (type.slopes.length > 0 && !type.slopes.includes(stored.slope))
    return { bypass: false, slope: preferredSlope(type) };
  return { bypass: false };
}

/** The legs a filter mode switch changes: off legs get {bypass: true}, on legs their switch-on write. */
export function modeWrites(
  mode: XoverMode,
  hp: XoverFilter | null,
  lp: XoverFilter | null,
  types: readonly XoverFilterTypeInfo[],
): { hp?: Partial<XoverFilter>; lp?: Partial<XoverFilter> } {
  const wantHp = mode === 'hp' || mode === 'bp';
  const wantLp = mode === 'lp' || mode === 'bp';
  const out: { hp?: Partial<XoverFilter>; lp?: Partial<XoverFilter> } = {};
  if (wantHp !== legOn(hp)) out.hp = wantHp ? legOnWrite('hp', hp, types) : { bypass: true };
  if (wantLp !== legOn(lp)) out.lp = wantLp ? legOnWrite('lp', lp, types) : { bypass: true };
  return out;
}

/** A type change: keeps the slope when the type allows it, else the type's last slope; Q 0.7 for types without Q. */
export function typeChangeWrite(leg: XoverFilter, type: XoverFilterTypeInfo): Partial<XoverFilter> {
  const slope =
    type.slopes.length === 0 || type.slopes.includes(leg.slope) ? leg.slope : type.slopes[type.slopes.length - 1];
  return { filterType: type.id, slope, ...(type.hasQ ? {} : { q: XOVER_Q.initial }) };
}

export interface PairSide {
  channel: number;
  speakerType: string;
  bridged: 'None' | 'First' | 'Second';
}

export interface ParallelPlan {
  mode: 'on' | 'off';
  primary: number;
  slave: number;
  /** The speaker type the slave takes first (switching on), when its own differs. */
  slaveType?: string;
}

const hasSpeaker = (s: PairSide): boolean => !!s.speakerType && s.speakerType !== 'NotConnected';

/** The parallel plan of a pair of outputs 2k and 2k+1, or null when there is none. */
export function parallelPlan(left: PairSide, right: PairSide, bridgeable: boolean): ParallelPlan | null {
  const parallel =
    (left.bridged === 'First' && right.bridged === 'Second') ||
    (left.bridged === 'Second' && right.bridged === 'First');
  if (parallel) {
    const primary = left.bridged === 'First' ? left : right;
    const slave = primary === left ? right : left;
    return { mode: 'off', primary: primary.channel, slave: slave.channel };
  }
  if (!bridgeable) return null;
  const l = hasSpeaker(left);
  const r = hasSpeaker(right);
  if (!l && !r) return null;
  let primary: PairSide;
  if (l && r) {
    if (left.speakerType !== right.speakerType) return null;
    primary = /(FR|RR)$/.test(left.speakerType) ? right : left;
  } else primary = l ? left : right;
  const slave = primary === left ? right : left;
  return {
    mode: 'on',
    primary: primary.channel,
    slave: slave.channel,
    ...(slave.speakerType !== primary.speakerType ? { slaveType: primary.speakerType } : {}),
  };
}

export const samePlan = (a: ParallelPlan | null, b: ParallelPlan | null): boolean =>
  !!a && !!b && a.mode === b.mode && a.primary === b.primary && a.slave === b.slave && a.slaveType === b.slaveType;

/** The status text key of an output pair, or null for a pair with no speaker and no parallel mode. */
export function pairStatusKey(p: {
  parallel: boolean;
  /** Parallel is stored but the model does not run it. */
  inactive?: boolean;
  eqLinked: boolean;
  levelLinked: boolean;
  configured: boolean;
  bothEnabled: boolean;
}): { key: string; partial: boolean } | null {
  if (!p.parallel && !p.configured) return null;
  const key = p.parallel
    ? p.inactive
      ? 'mobile.output.parallelInactive'
      : 'mobile.tuning.bridged'
    : p.eqLinked && p.levelLinked
      ? 'mobile.output.eqAndLevelLinked'
      : p.eqLinked
        ? 'app.mobile.tuning.eqLinkedStatus'
        : p.levelLinked
          ? 'mobile.output.levelLinked'
          : 'mobile.tuning.independent';
  return { key, partial: !p.parallel && !p.bothEnabled };
}
