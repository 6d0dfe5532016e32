/**
 * Crossover plan guidance: the transitions between the selected speakers,
 * the workshop windows proposed from roles, driver sizes and mountings, the
 * merge with the operator's and the plan's guidance, mirrored left/right
 * transitions kept equal, the subwoofer handoff rules, and the filter
 * targets each output gets from the guidance.
 */
import { i18n, type Translator } from '@/i18n';
import { type BlockContext, BlockPort, type PipelineBlock } from '@/measurement/spine/blocks';
import { isSubwooferType, parseSpeakerType, type SpeakerPosition } from '@/measurement/spine/catalogue';

type Obj = Record<string, unknown>;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const positive = (v: unknown): v is number => finite(v) && v > 0;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

export const CROSSOVER_GUIDANCE = Object.freeze({
  rearWindow: [80, 150] as const,
  rearPreferred: 80,
  centerWindow: [150, 300] as const,
  centerPreferred: 200,
  protectiveFloorHz: 80,
  defaultSubHandoffHz: 40,
});

export interface GuidanceSpeaker {
  channelIndex: number;
  label?: string;
  speakerType: string;
  driverSizeId?: string | null;
}

export interface Transition {
  key: string;
  lowChannelIndex: number;
  highChannelIndex: number;
  lowLabel: string;
  highLabel: string;
  lowSpeakerType: string;
  highSpeakerType: string;
}

export interface GuidanceEntry {
  strategy: 'auto' | 'range' | 'fixed';
  source: 'auto-default' | 'workshop-guidance' | 'operator' | string;
  minHz?: number | null;
  maxHz?: number | null;
  preferredHz?: number | null;
  preferredLpHz?: number | null;
  preferredHpHz?: number | null;
  reason?: string;
  lpSlopes?: number[];
  hpSlopes?: number[];
  filterTypes?: string[];
  lpFilterTypes?: string[];
}

export type Guidance = Record<string, GuidanceEntry>;

/** The speaker catalogue's driver-size and mounting tables. */
export interface SpeakerCatalogue {
  /** The recommended lower limit (Hz) of a driver size for this speaker type, or null. */
  sizeLimit(speakerType: string, sizeId: string | null | undefined): number | null;
  /** The highest low-pass (Hz) a driver size plays, or null. */
  maxLowPass?(speakerType: string, sizeId: string | null | undefined): number | null;
  /** The highest crossover to the upper way a mounting allows, or null. */
  maxUpperFc?(mounting: string): number | null;
}

export const NO_CATALOGUE: SpeakerCatalogue = { sizeLimit: () => null };

const DEFAULT_ENTRY: GuidanceEntry = Object.freeze({ strategy: 'auto', source: 'auto-default' }) as GuidanceEntry;
const UNDERSEAT_SIZE = 'underseat-bmw-mb';

// ── Roles ─────────────────────────────────────────────────────────────────────

const baseOf = (type: string) => parseSpeakerType(type).base.toLowerCase();

/** The speaker's rank: 0 subwoofer, 1 woofer, 2 midrange and the like, 3 tweeter. */
export function speakerRank(type: string): number {
  const base = baseOf(type);
  if (base.startsWith('sub')) return 0;
  if (base.includes('tweet')) return 3;
  if (base.includes('woofer') || base.includes('bass')) return 1;
  return 2;
}

const positionOf = (type: string): SpeakerPosition | null => parseSpeakerType(type).position;
const isRear = (type: string) => positionOf(type) === 'RL' || positionOf(type) === 'RR';
const isCenter = (type: string) => positionOf(type) === 'Rureri';

/** A subwoofer's partner way: "rear", "rureri" or none. */
function subPartner(t: Transition): 'rear' | 'rureri' | null {
  if (!isSubwooferType(t.lowSpeakerType)) return null;
  if (isRear(t.highSpeakerType)) return 'rear';
  if (isCenter(t.highSpeakerType)) return 'rureri';
  return null;
}

// ── Topology ──────────────────────────────────────────────────────────────────

const makeTransition = (low: GuidanceSpeaker, high: GuidanceSpeaker): Transition => ({
  key: `${low.channelIndex}:${high.channelIndex}`,
  lowChannelIndex: low.channelIndex,
  highChannelIndex: high.channelIndex,
  lowLabel: low.label ?? `OUT ${low.channelIndex + 1}`,
  highLabel: high.label ?? `OUT ${high.channelIndex + 1}`,
  lowSpeakerType: low.speakerType,
  highSpeakerType: high.speakerType,
});

export type TopologyError = 'invalid-speaker-topology' | 'ambiguous-multi-sub-routing';

/** The transitions between the speakers: each position's ways in rank order, and the subwoofers' handoffs. */
export function speakerTopology(speakers: readonly GuidanceSpeaker[]): {
  transitions: Transition[];
  error: TopologyError | null;
} {
  const fail = (error: TopologyError) => ({ transitions: [], error });
  const subs = speakers.filter((s) => isSubwooferType(s.speakerType));
  const groups = new Map<string, GuidanceSpeaker[]>();
  for (const s of speakers) {
    if (isSubwooferType(s.speakerType)) continue;
    const key = positionOf(s.speakerType) ?? `channel-${s.channelIndex}`;
    groups.set(key, [...(groups.get(key) ?? []), s]);
  }
  const transitions: Transition[] = [];
  const seen = new Set<string>();
  const add = (low: GuidanceSpeaker, high: GuidanceSpeaker) => {
    const t = makeTransition(low, high);
    if (!seen.has(t.key)) {
      seen.add(t.key);
      transitions.push(t);
    }
  };
  const heads: GuidanceSpeaker[] = [];
  for (const members of groups.values()) {
    const ranked = [...members].sort((a, b) => speakerRank(a.speakerType) - speakerRank(b.speakerType));
    if (new Set(ranked.map((m) => speakerRank(m.speakerType))).size !== ranked.length)
      return fail('invalid-speaker-topology');
    for (let i = 0; i + 1 < ranked.length; i++) add(ranked[i], ranked[i + 1]);
    heads.push(ranked[0]);
  }
  if (subs.length === 1) {
    for (const h of heads) add(subs[0], h);
  } else if (subs.length > 1) {
    if (heads.length === 1) {
      for (const s of subs) add(s, heads[0]);
    } else {
      const order: (SpeakerPosition | null)[] = ['FL', 'FR', 'Rureri', 'RL', 'RR'];
      const rankOf = (h: GuidanceSpeaker) => {
        const i = order.indexOf(positionOf(h.speakerType));
        return i < 0 ? order.length : i;
      };
      let left = [...heads].sort((a, b) => rankOf(a) - rankOf(b));
      const sorted = [...subs].sort((a, b) => a.channelIndex - b.channelIndex);
      const kinds = { front: ['FL', 'FR', 'Rureri'], rear: ['RL', 'RR'] };
      const mono: GuidanceSpeaker[] = [];
      const usedKinds = new Set<string>();
      for (const sub of sorted) {
        const base = baseOf(sub.speakerType);
        const kind = base.includes('front') ? 'front' : base.includes('rear') ? 'rear' : null;
        if (!kind) {
          mono.push(sub);
          continue;
        }
        if (usedKinds.has(kind)) return fail('ambiguous-multi-sub-routing');
        usedKinds.add(kind);
        const taken = left.filter((h) => kinds[kind].includes(positionOf(h.speakerType) ?? ''));
        if (!taken.length) return fail('invalid-speaker-topology');
        for (const h of taken) add(sub, h);
        left = left.filter((h) => !taken.includes(h));
      }
      if (mono.length > 1) return fail('ambiguous-multi-sub-routing');
      if (mono.length === 1) {
        if (!left.length) return fail('ambiguous-multi-sub-routing');
        for (const h of left) add(mono[0], h);
      } else if (left.length) return fail('ambiguous-multi-sub-routing');
    }
  }
  for (const s of subs)
    if (!transitions.some((t) => t.lowChannelIndex === s.channelIndex)) return fail('invalid-speaker-topology');
  return { transitions, error: null };
}

// ── Mirrored groups ───────────────────────────────────────────────────────────

const MIRROR: Partial<Record<SpeakerPosition, SpeakerPosition>> = { FL: 'FR', FR: 'FL', RL: 'RR', RR: 'RL' };
const POSITION_WORDS = /\s*(?:FL|FR|RL|RR|links|rechts|L|R)$/i;

export interface MirroredGroup {
  key: string;
  keys: string[];
  members: Transition[];
  representative: Transition;
  label: string;
}

function mirrorOf(t: Transition, u: Transition): boolean {
  const [lb, hb, lp, hp] = [
    baseOf(t.lowSpeakerType),
    baseOf(t.highSpeakerType),
    positionOf(t.lowSpeakerType),
    positionOf(t.highSpeakerType),
  ];
  if (lb !== baseOf(u.lowSpeakerType) || hb !== baseOf(u.highSpeakerType)) return false;
  const mirrored = (a: SpeakerPosition | null, b: SpeakerPosition | null) => (a ? MIRROR[a] === b : b === null);
  const anyMirror = (lp && MIRROR[lp]) || (hp && MIRROR[hp]);
  return !!anyMirror && mirrored(lp, positionOf(u.lowSpeakerType)) && mirrored(hp, positionOf(u.highSpeakerType));
}

/** Transitions and their mirrors (FL↔FR, RL↔RR with the same bases). */
export function mirroredGroups(transitions: readonly Transition[]): MirroredGroup[] {
  const done = new Set<string>();
  const groups: MirroredGroup[] = [];
  for (const t of transitions) {
    if (done.has(t.key)) continue;
    const twin = transitions.find((u) => u !== t && !done.has(u.key) && mirrorOf(t, u));
    const members = twin ? [t, twin] : [t];
    members.forEach((m) => done.add(m.key));
    const strip = (label: string) => label.replace(POSITION_WORDS, '').trim();
    groups.push({
      key: members.map((m) => m.key).join('+'),
      keys: members.map((m) => m.key),
      members,
      representative: t,
      label: twin ? `${strip(t.lowLabel)} → ${strip(t.highLabel)} L/R` : `${t.lowLabel} → ${t.highLabel}`,
    });
  }
  return groups;
}

// ── Workshop windows ──────────────────────────────────────────────────────────

export type MountingByRole = Record<string, string>;

/** A speaker's mounting: the entry for its full type, its base, or base plus position; under-seat by size. */
export function mountingOf(speaker: GuidanceSpeaker | undefined, mountingByRole: MountingByRole = {}): string {
  if (!speaker) return 'unknown';
  const { base, position } = parseSpeakerType(speaker.speakerType);
  const found =
    mountingByRole[speaker.speakerType] ??
    mountingByRole[base] ??
    mountingByRole[base.toLowerCase()] ??
    (position ? mountingByRole[`${base}${position}`] : undefined);
  if (found) return found;
  if (speaker.driverSizeId === UNDERSEAT_SIZE && speakerRank(speaker.speakerType) === 1) return 'underseat';
  return 'unknown';
}

const isPillar = (m: string) => /pillar/.test(m.toLowerCase());
const isDash = (m: string) => /dash/.test(m.toLowerCase());
const isUnderseat = (m: string) => /under/.test(m.toLowerCase());

interface WorkshopArgs {
  transitions: readonly Transition[];
  speakers: readonly GuidanceSpeaker[];
  mountingByRole?: MountingByRole;
  preferDeepMidrange?: boolean;
  catalogue?: SpeakerCatalogue;
  translator?: Translator;
}

/** Workshop windows per transition, and the notes that explain them. */
export function workshopGuidance(args: WorkshopArgs): { transitionGuidance: Guidance; notes: string[] } {
  const cat = args.catalogue ?? NO_CATALOGUE;
  const t = args.translator ?? i18n;
  const deep = args.preferDeepMidrange !== false;
  const speakerOf = (ch: number) => args.speakers.find((s) => s.channelIndex === ch);
  const limit = (s: GuidanceSpeaker | undefined) => (s ? cat.sizeLimit(s.speakerType, s.driverSizeId) : null);
  const guidance: Guidance = {};
  const notes: string[] = [];
  for (const tr of args.transitions) {
    const low = speakerOf(tr.lowChannelIndex);
    const high = speakerOf(tr.highChannelIndex);
    const lr = speakerRank(tr.lowSpeakerType);
    const hr = speakerRank(tr.highSpeakerType);
    let lo: number | null = null;
    let hi: number | null = null;
    let preferred: number | null = null;
    let reasonKey = '';
    let reasonValues: Obj = { low: tr.lowLabel, high: tr.highLabel };
    const extra: Partial<GuidanceEntry> = {};
    const upperFc = (mounting: string) => cat.maxUpperFc?.(mounting) ?? null;
    if (lr === 0) {
      const partner = subPartner(tr);
      if (partner === 'rear') {
        [lo, hi, preferred, reasonKey] = [80, 150, 80, 'rtaSuite.crossoverPlan.reason.subRear'];
        reasonValues = { ...reasonValues, min: 80 };
      } else if (partner === 'rureri') {
        [lo, hi, preferred, reasonKey] = [150, 300, 200, 'rtaSuite.crossoverPlan.reason.subRureri'];
        reasonValues = { ...reasonValues, min: 150, preferred: 200 };
      } else {
        const sizeLimit = limit(high);
        const c = sizeLimit !== null ? Math.round(sizeLimit * 0.9) : high?.driverSizeId === UNDERSEAT_SIZE ? 40 : 60;
        lo = Math.max(25, c - 15);
        hi = Math.min(100, c + 25);
        reasonKey = hr === 1 ? 'rtaSuite.crossoverPlan.reason.subWoofer' : 'rtaSuite.crossoverPlan.reason.subHigh';
      }
    } else if (lr === 1 && hr === 2) {
      const m = limit(high);
      if (mountingOf(low, args.mountingByRole) === 'underseat' || isUnderseat(mountingOf(low, args.mountingByRole))) {
        const maxLp = low ? (cat.maxLowPass?.(low.speakerType, low.driverSizeId) ?? null) : null;
        lo = 150;
        hi = Math.min(maxLp ?? 200, 200);
        reasonKey = 'rtaSuite.crossoverPlan.reason.underseatBmw';
        extra.lpSlopes = [24];
        extra.lpFilterTypes = ['Butterworth', 'Chebyshev', 'LinkwitzRiley'];
      } else if (deep) {
        lo = Math.max(120, m ?? 150);
        hi = Math.min(350, (m ?? 200) * 2);
        reasonKey = 'rtaSuite.crossoverPlan.reason.wooferMid';
      } else {
        lo = Math.max(150, m ?? 200);
        hi = Math.min(500, (m ?? 250) * 2.2);
        reasonKey = 'rtaSuite.crossoverPlan.reason.wooferMid';
      }
    } else if (hr === 3 && (lr === 1 || lr === 2)) {
      const tl = limit(high) ?? 2500;
      if (lr === 1) {
        const mounting = high ? mountingOf(high, args.mountingByRole) : 'unknown';
        const m = mounting !== 'unknown' ? mounting : mountingOf(low, args.mountingByRole);
        const fc = upperFc(m);
        if (isPillar(m)) [lo, hi] = [Math.max(tl, 3000), Math.min(fc ?? 4500, 4000)];
        else [lo, hi] = [Math.max(2000, Math.min(tl, 2200)), Math.min(fc ?? 3200, 2500)];
        reasonKey = 'rtaSuite.crossoverPlan.reason.wooferTweeter';
      } else {
        const own = low ? mountingOf(low, args.mountingByRole) : 'unknown';
        const m = own !== 'unknown' ? own : mountingOf(high, args.mountingByRole);
        const fc = upperFc(m);
        if (isPillar(m)) [lo, hi] = [Math.max(tl, 3000), Math.min(fc ?? 4500, 4000)];
        else if (isDash(m)) [lo, hi] = [Math.max(2000, Math.min(tl, 2200)), Math.min(fc ?? 3200, 3000)];
        else if (deep) [lo, hi, preferred] = [Math.max(1800, Math.min(tl, 2000)), Math.min(fc ?? 4000, 4000), 2200];
        else [lo, hi] = [Math.max(2200, tl), Math.max(Math.max(2200, tl) + 200, 4000)];
        reasonKey = isPillar(m) ? 'rtaSuite.crossoverPlan.reason.pillarMid' : 'rtaSuite.crossoverPlan.reason.doorMid';
      }
    }
    if (lo === null || hi === null) continue;
    if (hi <= lo) hi = lo + 200;
    const minHz = Math.max(20, Math.round(lo));
    const maxHz = Math.max(minHz + 10, Math.round(hi));
    const pref = preferred ?? Math.round(Math.sqrt(minHz * maxHz));
    const reason = t.t(reasonKey, { ...reasonValues, minHz, maxHz });
    guidance[tr.key] = {
      strategy: 'range',
      source: 'workshop-guidance',
      minHz,
      maxHz,
      preferredHz: pref,
      preferredLpHz: pref,
      preferredHpHz: pref,
      reason,
      ...extra,
    };
    notes.push(`${tr.lowLabel} → ${tr.highLabel}: ${reason}`);
  }
  return { transitionGuidance: guidance, notes };
}

// ── Merging ───────────────────────────────────────────────────────────────────

/** Whether an entry is the operator's own choice. */
export function isOperatorChoice(entry: GuidanceEntry | null | undefined): boolean {
  if (!entry) return false;
  if (entry.source === 'workshop-guidance' || entry.source === 'auto-default') return false;
  return entry.strategy === 'range' || entry.strategy === 'fixed' || entry.source === 'operator';
}

/** The entry's preferred frequency: HP, LP, plain, else the geometric mean of its window. */
export function preferredFrequency(entry: GuidanceEntry | null | undefined): number | null {
  if (!entry) return null;
  for (const v of [entry.preferredHpHz, entry.preferredLpHz, entry.preferredHz]) if (positive(v)) return v;
  return positive(entry.minHz) && positive(entry.maxHz) ? Math.round(Math.sqrt(entry.minHz * entry.maxHz)) : null;
}

const entryRank = (e: GuidanceEntry) =>
  e.strategy === 'fixed' ? 3 : e.strategy === 'range' ? 2 : e.source === 'workshop-guidance' ? 1 : 0;

/** The merged entry of a mirrored pair. */
export function mergeMirroredEntries(a: GuidanceEntry, b: GuidanceEntry): GuidanceEntry {
  const ao = isOperatorChoice(a);
  const bo = isOperatorChoice(b);
  const [winner, other] = ao !== bo ? (ao ? [a, b] : [b, a]) : entryRank(b) > entryRank(a) ? [b, a] : [a, b];
  if (winner.strategy === 'fixed' || winner.strategy !== 'range' || other.strategy !== 'range') return { ...winner };
  const lows = [winner.minHz, other.minHz].filter(positive);
  const highs = [winner.maxHz, other.maxHz].filter(positive);
  let minHz = lows.length ? Math.max(...lows) : winner.minHz;
  let maxHz = highs.length ? Math.min(...highs) : winner.maxHz;
  if (positive(minHz) && positive(maxHz) && minHz >= maxHz) [minHz, maxHz] = [winner.minHz, winner.maxHz];
  const preferred = preferredFrequency(winner) ?? preferredFrequency(other);
  return { ...winner, minHz, maxHz, preferredHz: preferred, preferredLpHz: preferred, preferredHpHz: preferred };
}

/** Sets an entry on every member of the transition's mirrored group. */
export function setMirroredEntry(
  guidance: Guidance,
  transitions: readonly Transition[],
  key: string,
  entry: Partial<GuidanceEntry>,
): Guidance {
  const group = mirroredGroups(transitions).find((g) => g.keys.includes(key));
  const full: GuidanceEntry = { ...entry, strategy: entry.strategy ?? 'auto', source: entry.source ?? 'operator' };
  const out = { ...guidance };
  for (const k of group?.keys ?? [key]) out[k] = { ...full };
  return out;
}

/** Subwoofer handoffs to rear and center ways: their floors, windows, preferred frequencies and reasons. */
export function applySubwooferRoles(
  guidance: Guidance,
  transitions: readonly Transition[],
  t: Translator = i18n,
): Guidance {
  const out: Guidance = { ...guidance };
  const clamp = (v: number | null | undefined, e: GuidanceEntry) =>
    positive(v) && positive(e.minHz) && positive(e.maxHz) ? Math.min(e.maxHz, Math.max(e.minHz, v)) : v;
  const subTransitions = transitions.filter((tr) => isSubwooferType(tr.lowSpeakerType));
  const plain = subTransitions.filter((tr) => subPartner(tr) === null);
  for (const tr of subTransitions) {
    const e = out[tr.key];
    if (!e) continue;
    out[tr.key] =
      subPartner(tr) === null
        ? {
            ...e,
            preferredHz: clamp(e.preferredHz, e),
            preferredLpHz: clamp(e.preferredLpHz, e),
            preferredHpHz: clamp(e.preferredHpHz, e),
          }
        : { ...e, preferredHz: clamp(e.preferredHz, e), preferredHpHz: clamp(e.preferredHpHz, e) };
  }
  const plainHp = plain.map((tr) => out[tr.key]?.preferredHpHz).filter(positive);
  const u = plainHp.length ? Math.max(...plainHp) : 0;
  for (const tr of subTransitions) {
    const role = subPartner(tr);
    const e = out[tr.key];
    if (!role || !e) continue;
    const floor =
      role === 'rear' ? Math.max(CROSSOVER_GUIDANCE.protectiveFloorHz, u) : CROSSOVER_GUIDANCE.centerWindow[0];
    const preferredHp =
      positive(e.preferredHpHz) && e.preferredHpHz >= floor
        ? e.preferredHpHz
        : role === 'rear'
          ? floor
          : CROSSOVER_GUIDANCE.centerPreferred;
    const minHz = Math.max(positive(e.minHz) ? e.minHz : 0, floor);
    let maxHz = Math.max(positive(e.maxHz) ? e.maxHz : 0, preferredHp);
    if (!(maxHz > minHz)) maxHz = 1.5 * minHz;
    const sameSubLp = plain
      .filter((p) => p.lowChannelIndex === tr.lowChannelIndex)
      .map((p) => out[p.key]?.preferredLpHz)
      .filter(positive);
    const reason =
      role === 'rear'
        ? t.t('rtaSuite.crossoverPlan.reason.subRear', { high: tr.highLabel, min: floor })
        : t.t('rtaSuite.crossoverPlan.reason.subRureri', { high: tr.highLabel, min: 150, preferred: 200 });
    out[tr.key] = {
      ...e,
      minHz,
      maxHz,
      preferredHpHz: preferredHp,
      preferredLpHz: sameSubLp.length ? Math.min(...sameSubLp) : e.preferredLpHz,
      reason,
    };
  }
  return out;
}

/** Guidance of every transition: plan, operator, workshop, default; mirrored pairs merged; subwoofer rules. */
export function buildCrossoverGuidance(
  args: WorkshopArgs & { operatorGuidance?: Guidance | null; planGuidance?: Guidance | null },
) {
  const workshop = workshopGuidance(args);
  const guidance: Guidance = {};
  for (const tr of args.transitions) {
    const plan = args.planGuidance?.[tr.key];
    const operator = args.operatorGuidance?.[tr.key];
    guidance[tr.key] = isOperatorChoice(plan)
      ? { ...plan! }
      : isOperatorChoice(operator)
        ? { ...operator! }
        : (workshop.transitionGuidance[tr.key] ?? { ...DEFAULT_ENTRY });
  }
  for (const g of mirroredGroups(args.transitions)) {
    if (g.keys.length !== 2) continue;
    const merged = mergeMirroredEntries(guidance[g.keys[0]], guidance[g.keys[1]]);
    guidance[g.keys[0]] = { ...merged };
    guidance[g.keys[1]] = { ...merged };
  }
  return {
    transitionGuidance: applySubwooferRoles(guidance, args.transitions, args.translator),
    notes: workshop.notes,
    mountingByRole: args.mountingByRole ?? {},
    workshop: workshop.transitionGuidance,
  };
}

// ── Filter targets ────────────────────────────────────────────────────────────

export interface FilterTarget {
  freq: number;
  slope: number;
  filterType: string;
}

export interface CrossoverSettings {
  lpSlopes?: number[];
  hpSlopes?: number[];
  filterTypes?: string[];
}

function slopeOf(list: unknown, allowed: readonly number[]): number {
  const values = (Array.isArray(list) && list.length ? list : [24]).filter((v) =>
    allowed.includes(v as number),
  ) as number[];
  return values.length ? Math.max(...values) : 24;
}

function typeOf(
  entry: GuidanceEntry | undefined,
  settings: CrossoverSettings,
  side: 'lp' | 'hp',
  upperIsTweeter: boolean,
) {
  const own = side === 'lp' ? (entry?.lpFilterTypes?.[0] ?? entry?.filterTypes?.[0]) : entry?.filterTypes?.[0];
  if (own) return own;
  if (settings.filterTypes?.length === 1) return settings.filterTypes[0];
  return upperIsTweeter ? 'Butterworth' : 'LinkwitzRiley';
}

/**
 * Slope and filter type of a planned high- or low-pass from the transition's
 * guidance entry and the crossover settings.
 */
export function plannedFilterShape(
  entry: GuidanceEntry | null | undefined,
  settings: CrossoverSettings,
  side: 'lp' | 'hp',
  upperIsTweeter: boolean,
): { slope: number; filterType: string } {
  const e = entry ?? undefined;
  return side === 'lp'
    ? {
        slope: slopeOf(e?.lpSlopes ?? settings.lpSlopes, [12, 24]),
        filterType: typeOf(e, settings, 'lp', upperIsTweeter),
      }
    : { slope: slopeOf(e?.hpSlopes ?? settings.hpSlopes, [24]), filterType: typeOf(e, settings, 'hp', upperIsTweeter) };
}

/** The high- and low-pass targets of one output from the guidance of its transitions. */
export function filterTargetsForOutput(
  output: number,
  transitions: readonly Transition[],
  guidance: Guidance,
  settings: CrossoverSettings,
  speakers: readonly GuidanceSpeaker[],
  catalogue: SpeakerCatalogue = NO_CATALOGUE,
): { hp: FilterTarget | null; lp: FilterTarget | null } {
  let lp: (FilterTarget & { tr: Transition }) | null = null;
  let hp: (FilterTarget & { tr: Transition }) | null = null;
  for (const tr of transitions) {
    const e = guidance[tr.key];
    const tweeterUp = speakerRank(tr.highSpeakerType) === 3;
    if (tr.lowChannelIndex === output) {
      const f = [e?.preferredLpHz, e?.maxHz, e?.minHz].find(positive);
      if (positive(f) && (!lp || f < lp.freq))
        lp = {
          freq: f,
          ...plannedFilterShape(e, settings, 'lp', tweeterUp),
          tr,
        };
    }
    if (tr.highChannelIndex === output) {
      const f = [e?.preferredHpHz, e?.minHz, e?.maxHz].find(positive);
      if (positive(f) && (!hp || f > hp.freq))
        hp = {
          freq: f,
          ...plannedFilterShape(e, settings, 'hp', tweeterUp),
          tr,
        };
    }
  }
  const speaker = speakers.find((s) => s.channelIndex === output);
  if (
    !hp &&
    speaker &&
    (isRear(speaker.speakerType) || isCenter(speaker.speakerType)) &&
    !transitions.some((tr) => tr.highChannelIndex === output)
  ) {
    const freq = isCenter(speaker.speakerType) ? 200 : protectiveHighPass(speakers, transitions, catalogue);
    hp = { freq, slope: 24, filterType: 'LinkwitzRiley', tr: null as unknown as Transition };
  }
  const strip = (f: (FilterTarget & { tr: Transition }) | null) =>
    f ? { freq: f.freq, slope: f.slope, filterType: f.filterType } : null;
  return { hp: strip(hp), lp: strip(lp) };
}

/** The protective high-pass of a rear way: 80 Hz or the highest size limit of the front ways nobody hands off to. */
function protectiveHighPass(
  speakers: readonly GuidanceSpeaker[],
  transitions: readonly Transition[],
  catalogue: SpeakerCatalogue,
): number {
  const limits = speakers
    .filter(
      (s) =>
        !isSubwooferType(s.speakerType) &&
        !isRear(s.speakerType) &&
        !isCenter(s.speakerType) &&
        !transitions.some((tr) => tr.highChannelIndex === s.channelIndex),
    )
    .map((s) => catalogue.sizeLimit(s.speakerType, s.driverSizeId))
    .filter(positive);
  return Math.max(CROSSOVER_GUIDANCE.protectiveFloorHz, ...limits);
}

/** The handoff frequency of the subwoofer: the first sub transition's preferred frequency, else 40 Hz. */
export function subHandoffFrequency(transitions: readonly Transition[], guidance: Guidance): number {
  const tr = transitions.find((x) => isSubwooferType(x.lowSpeakerType));
  return (tr && preferredFrequency(guidance[tr.key])) || CROSSOVER_GUIDANCE.defaultSubHandoffHz;
}

/** Estimated group delay (ms) of a sub handoff plus the path difference. */
export function subHandoffGroupDelayMs(handoffHz: unknown, pathDifferenceM = 0): number {
  const f = Math.max(20, positive(handoffHz) ? handoffHz : CROSSOVER_GUIDANCE.defaultSubHandoffHz);
  return Math.round((0.072 * (1000 / f) + pathDifferenceM / 0.343) * 100) / 100;
}

export const guidanceOf = (value: unknown): Guidance => (isObj(value) ? (value as Guidance) : {});

// ── The crossover-plan block ──────────────────────────────────────────────────

const planIssue = (code: string, key: string, values?: Obj, t: Translator = i18n) => ({
  code,
  message: t.t(key, values ?? {}),
});

/** The operator block of the "crossover-plan" stage: it checks its inputs and proposes the guidance. */
export function crossoverPlanBlock(catalogue: SpeakerCatalogue = NO_CATALOGUE, t: Translator = i18n): PipelineBlock {
  const speakersOf = (input: Obj, context?: BlockContext) =>
    (Array.isArray(input.speakers) && input.speakers.length
      ? input.speakers
      : (context?.speakers ?? [])) as GuidanceSpeaker[];
  const transitionsOf = (input: Obj, speakers: GuidanceSpeaker[]) => {
    const given = Array.isArray(input.transitions)
      ? (input.transitions as Transition[]).filter((tr) => tr && typeof tr.key === 'string')
      : [];
    if (given.length) return { transitions: given, error: null };
    return speakerTopology(speakers);
  };
  return {
    id: 'crossover-plan',
    kind: 'operator',
    ports: { in: [BlockPort.MEASUREMENTS, BlockPort.SPEAKERS, BlockPort.SETTINGS], out: [BlockPort.XO_PLAN] },
    validate(input, context) {
      const speakers = speakersOf(input, context);
      if (!speakers.length)
        return [planIssue('missing-speakers', 'rtaSuite.errors.pipeline.crossoverNeedsSpeakers', undefined, t)];
      if (!Array.isArray(input.measurements) || !input.measurements.length)
        return [planIssue('missing-measurements', 'rtaSuite.errors.pipeline.crossoverNeedsMeasurements', undefined, t)];
      const { transitions, error } = transitionsOf(input, speakers);
      if (error && !transitions.length)
        return [
          planIssue(
            error,
            'rtaSuite.errors.pipeline.speakerTopology',
            { reason: t.t(`rtaSuite.guided.phaseFail.${error}`) },
            t,
          ),
        ];
      return [];
    },
    solve(input, context) {
      const speakers = speakersOf(input, context);
      const settings = isObj(input.settings) ? input.settings : {};
      const { transitions, error } = transitionsOf(input, speakers);
      const operator = guidanceOf(input.transitionGuidance ?? settings.transitionGuidance);
      const built = buildCrossoverGuidance({
        transitions,
        speakers,
        mountingByRole: isObj(settings.mountingByRole) ? (settings.mountingByRole as MountingByRole) : {},
        preferDeepMidrange: settings.preferDeepMidrange !== false,
        operatorGuidance: operator,
        catalogue,
        translator: t,
      });
      return {
        transitionGuidance: built.transitionGuidance,
        notes: built.notes,
        transitions,
        source: built.notes.length ? 'workshop' : 'operator',
        topologyError: error,
      };
    },
  };
}
