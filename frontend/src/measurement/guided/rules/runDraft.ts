/**
 * The guided run's draft and channels: the default draft, speakers grouped
 * into required channels (subwoofers measured as one group), the selection
 * and outer-filter edits, the start-check texts, the measurement-protection
 * revision, error presentation, the restore status and the EQ band budget.
 */
import { i18n, type Translator } from '@/i18n';
import { isSubwooferType, parseSpeakerType } from '@/measurement/spine/catalogue';
import { buildRunDraft, defaultRecipe, type RunDraft } from '@/measurement/spine/recipes';
import type { MeasurementRun, RequiredChannel } from '@/measurement/spine/runTypes';

type Obj = Record<string, unknown>;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

/** A new run's draft: these defaults with the default recipe's settings. */
export function defaultRunDraft(): RunDraft {
  const base: RunDraft = {
    targetCurveId: 'zuno',
    wedelnDurationS: 25,
    sweepLengthSamples: 524288,
    levelDbfs: -12,
    vehicleProfileId: null,
    vehicleName: '',
    driverSizesByChannel: {},
    mountingByRole: {},
    selectedChannelIndexes: [],
    groupedSubTypes: [],
    phaseListeningPositions: [{ id: 'position-1', label: '' }],
    stereoSystemVerification: true,
    workshop: {
      subTimingLast: true,
      lpOffWooferTimingSweeps: true,
      preferDeepMidrange: true,
      eqStrategy: 'driver',
      monoSubFrontRear: false,
    },
    crossover: {
      strategy: 'auto',
      minHz: 30,
      maxHz: 6000,
      preferredHz: null,
      preferredLpHz: null,
      preferredHpHz: null,
      filterTypes: ['LinkwitzRiley', 'Butterworth'],
      lpSlopes: [12, 24],
      hpSlopes: [24],
      minimumScore: 65,
      bestEffortEnabled: true,
      timingStrategy: 'impulse-primary',
      maxAbsDelayMs: 18,
      stereoSymmetric: true,
      allowAsymmetricCorners: true,
      allowAsymmetricSlopes: true,
      includePhaseEq: true,
      maxPhaseEqBands: 4,
      minimumPhaseEqImprovement: 0.5,
    },
  };
  return buildRunDraft(defaultRecipe(), base);
}

// ── Speakers and channels ─────────────────────────────────────────────────────

export interface DraftSpeaker {
  channelIndex: number;
  channelIndexes?: number[];
  label?: string;
  speakerType: string;
  driverSizeId?: string | null;
}

export interface SpeakerEntry extends DraftSpeaker {
  id: string;
  label: string;
  channelIndexes: number[];
  memberLabels: string[];
  isMonoGroup: boolean;
  groupType: string;
}

const labelOf = (s: DraftSpeaker) => s.label || `OUT ${s.channelIndex + 1}`;
const baseLower = (type: string) => parseSpeakerType(type).base.toLowerCase();

/** The side of a speaker: shared (subwoofers and the rest), rear, left or right. */
export function speakerSide(type: string): 'shared' | 'rear' | 'left' | 'right' {
  if (isSubwooferType(type)) return 'shared';
  const p = parseSpeakerType(type).position;
  return p === 'RL' || p === 'RR' ? 'rear' : p === 'FL' ? 'left' : p === 'FR' ? 'right' : 'shared';
}

/** The outputs of a required channel or speaker entry. */
export function outputIndexesOf(entry: {
  id?: string;
  channelIndex?: number;
  channelIndexes?: readonly number[];
}): number[] {
  const list = (entry.channelIndexes ?? []).filter((i) => Number.isInteger(i) && i >= 0);
  if (list.length) return [...new Set(list)];
  if (Number.isInteger(entry.channelIndex)) return [entry.channelIndex as number];
  const m = typeof entry.id === 'string' ? /^out-(\d+)$/.exec(entry.id) : null;
  return m ? [Number(m[1]) - 1] : [];
}

/** The required channel a speaker entry is measured as. */
export function requiredChannelOf(entry: SpeakerEntry): RequiredChannel {
  return {
    id: `out-${entry.channelIndex + 1}`,
    label: entry.label,
    role: isSubwooferType(entry.speakerType) ? 'subwoofer' : 'speaker',
    timingMethod: 'phase-overlap',
    channelIndexes: entry.channelIndexes.length ? [...entry.channelIndexes] : [entry.channelIndex],
  };
}

function entryOf(
  members: readonly DraftSpeaker[],
  speakerType: string,
  groupType: string,
  mono: boolean,
): SpeakerEntry {
  const first = members[0];
  const labels = [...new Set(members.map(labelOf))];
  const outputs = members.flatMap((m) => outputIndexesOf(m));
  return {
    ...first,
    id: `out-${first.channelIndex + 1}`,
    speakerType,
    label: labels.join(' + '),
    channelIndexes: [...new Set(outputs)],
    memberLabels: members.map(labelOf),
    isMonoGroup: mono,
    groupType,
  };
}

/** Speakers as measured: front and rear subwoofers as one mono group when asked, repeated sub types grouped. */
export function groupSpeakers(speakers: readonly DraftSpeaker[], groupedTypes: readonly string[] = []): SpeakerEntry[] {
  const grouped = new Set(groupedTypes.map((g) => g.toLowerCase()));
  const out: SpeakerEntry[] = [];
  const used = new Set<DraftSpeaker>();
  const byBase = (b: string) => speakers.filter((s) => baseLower(s.speakerType) === b);
  if (grouped.has('subfront+subrear') && byBase('subfront').length && byBase('subrear').length) {
    const members = speakers
      .filter((s) => ['subfront', 'subrear'].includes(baseLower(s.speakerType)))
      .sort((a, b) => a.channelIndex - b.channelIndex);
    if (members.length >= 2) {
      out.push(entryOf(members, 'SubMono', 'subfront+subrear', true));
      members.forEach((m) => used.add(m));
    }
  }
  for (const s of speakers) {
    if (used.has(s)) continue;
    const type = s.speakerType.trim().toLowerCase();
    const same = speakers.filter((o) => o.speakerType.trim().toLowerCase() === type);
    if (isSubwooferType(s.speakerType) && grouped.has(type) && same.length > 1) {
      out.push(entryOf(same, s.speakerType, type, true));
      same.forEach((m) => used.add(m));
    } else {
      out.push(entryOf([s], s.speakerType, type, false));
      used.add(s);
    }
  }
  return out;
}

/** The lower-cased subwoofer types that occur on more than one speaker. */
export function repeatedSubTypes(speakers: readonly DraftSpeaker[]): string[] {
  const counts = new Map<string, number>();
  for (const s of speakers)
    if (isSubwooferType(s.speakerType)) {
      const t = s.speakerType.trim().toLowerCase();
      counts.set(t, (counts.get(t) ?? 0) + 1);
    }
  return [...counts].filter(([, n]) => n > 1).map(([t]) => t);
}

const selectionOf = (speakers: readonly DraftSpeaker[], draft: Obj): number[] => {
  const all = speakers.flatMap((s) => outputIndexesOf(s));
  const chosen = Array.isArray(draft.selectedChannelIndexes)
    ? (draft.selectedChannelIndexes as number[]).filter((i) => all.includes(i))
    : [];
  return chosen.length ? chosen : all;
};

/** The speaker entries that contain a selected output. */
export function selectedSpeakerGroups(speakers: readonly DraftSpeaker[], draft: Obj): SpeakerEntry[] {
  const grouped = Array.isArray(draft.groupedSubTypes) ? (draft.groupedSubTypes as string[]) : [];
  const selected = new Set(selectionOf(speakers, draft));
  return groupSpeakers(speakers, grouped).filter((e) => e.channelIndexes.some((i) => selected.has(i)));
}

/** The selection after a speaker is added or removed, or the reason it cannot change. */
export function updateSpeakerSelection(
  speakers: readonly DraftSpeaker[],
  draft: Obj,
  speaker: DraftSpeaker,
  selected: boolean,
): { selectedChannelIndexes: number[] } | { error: string } {
  const current = new Set(selectionOf(speakers, draft));
  for (const i of outputIndexesOf(speaker)) {
    if (selected) current.add(i);
    else current.delete(i);
  }
  const left = speakers.filter((s) => outputIndexesOf(s).some((i) => current.has(i)));
  if (!left.length) return { error: 'rtaSuite.guided.error.needSpeaker' };
  if (left.every((s) => isSubwooferType(s.speakerType))) return { error: 'rtaSuite.guided.error.subNeedsReference' };
  return { selectedChannelIndexes: [...current].sort((a, b) => a - b) };
}

/** The key of the speakers that share a driver size. */
export function speakerGroupKey(speakerType: string, options: { monoSubFrontRear?: boolean } = {}): string {
  const { base, position } = parseSpeakerType(speakerType);
  const b = base.toLowerCase();
  if (!b) return `unknown:${speakerType}`;
  if (b.startsWith('sub'))
    return options.monoSubFrontRear && (b === 'subfront' || b === 'subrear') ? 'sub:front-rear-mono' : `sub:${b}`;
  if (position === 'Rureri') return `${b}:center`;
  if (position === 'FL' || position === 'FR') return `${b}:front`;
  if (position === 'RL' || position === 'RR') return `${b}:rear`;
  return `${b}:solo`;
}

/** The speakers that share the given speaker's group key. */
export function speakersOfGroup<T extends DraftSpeaker>(
  speaker: DraftSpeaker,
  speakers: readonly T[],
  options: { monoSubFrontRear?: boolean } = {},
): T[] {
  const key = speakerGroupKey(speaker.speakerType, options);
  return speakers.filter((s) => speakerGroupKey(s.speakerType, options) === key);
}

export interface SpeakerGroup<T extends DraftSpeaker = DraftSpeaker> {
  key: string;
  base: string;
  label: string;
  speakerType: string;
  members: T[];
  channelIndexes: number[];
}

const lowestOutput = (s: DraftSpeaker) => Math.min(...outputIndexesOf(s), Number.MAX_SAFE_INTEGER);

/** One group per key of the speakers that share a driver size, in order of first appearance. */
export function speakerGroups<T extends DraftSpeaker>(
  speakers: readonly T[],
  options: { monoSubFrontRear?: boolean } = {},
): SpeakerGroup<T>[] {
  const byKey = new Map<string, T[]>();
  for (const s of speakers) {
    const key = speakerGroupKey(s.speakerType, options);
    byKey.set(key, [...(byKey.get(key) ?? []), s]);
  }
  return [...byKey.entries()].map(([key, list]) => {
    const members = [...list].sort((a, b) => lowestOutput(a) - lowestOutput(b));
    const first = members[0];
    return {
      key,
      base: parseSpeakerType(first.speakerType).base || key,
      label: members.length > 1 ? members.map(labelOf).join(' + ') : labelOf(first),
      speakerType: first.speakerType,
      members,
      channelIndexes: [...new Set(members.flatMap(outputIndexesOf))].sort((a, b) => a - b),
    };
  });
}

/** Every output of the entries that is muted on the device, with the entry's label. */
export function mutedSelectedOutputs(
  state: { mutes?: Readonly<Record<number, boolean>> | readonly boolean[] } | null | undefined,
  entries: readonly { label?: string; channelIndex?: number; channelIndexes?: readonly number[]; id?: string }[],
): { channelIndex: number; label: string }[] {
  const mutes = state?.mutes as Readonly<Record<number, boolean>> | undefined;
  if (!mutes) return [];
  return entries.flatMap((entry) =>
    outputIndexesOf(entry)
      .filter((i) => mutes[i] === true)
      .map((channelIndex) => ({ channelIndex, label: entry.label || `out-${channelIndex + 1}` })),
  );
}

/**
 * The speakers of a level group of the L/R view: those on the group's
 * outputs whose side is the group's, or for "all" every side but the rear.
 */
export function levelGroupMembers<T extends DraftSpeaker>(
  group: { id: string; memberChannelIndexes?: readonly number[] },
  speakers: readonly T[],
): { members: T[]; channelIndexes: number[]; memberLabels: string[] } {
  const on = new Set(group.memberChannelIndexes ?? []);
  const members = speakers.filter((s) => {
    if (!outputIndexesOf(s).some((i) => on.has(i))) return false;
    const side = speakerSide(s.speakerType);
    return group.id === 'all' ? side !== 'rear' : side === group.id;
  });
  return {
    members,
    channelIndexes: [...new Set(members.flatMap(outputIndexesOf))].sort((a, b) => a - b),
    memberLabels: members.map(labelOf),
  };
}

// ── Outer filters ─────────────────────────────────────────────────────────────

const OPEN = (side: 'hpf' | 'lpf') => ({
  freq: side === 'hpf' ? 20 : 20000,
  slope: 0,
  filterType: 'Butterworth',
  q: 0.707,
  bypass: true,
});

/** The draft's outer filters after the operator set one side of a speaker's filter. */
export function updateOuterFilter(
  outerFilters: Record<string, Obj> | null | undefined,
  speaker: DraftSpeaker,
  side: 'hpf' | 'lpf',
  change: { mode: string; freq?: number; slope?: number; filterType?: string; q?: number },
): Record<string, Obj> {
  const out: Record<string, Obj> = { ...(outerFilters ?? {}) };
  const base = baseLower(speaker.speakerType);
  for (const ch of outputIndexesOf(speaker)) {
    const key = String(ch);
    const entry: Obj = { ...(out[key] ?? {}) };
    if (change.mode === 'measured') delete entry[side];
    else if (change.mode === 'open') entry[side] = OPEN(side);
    else {
      const earlier = isObj(entry[side]) ? (entry[side] as Obj).freq : undefined;
      const fallback = side === 'lpf' ? 20000 : /^(sub|woofer)/.test(base) ? 30 : base.includes('mid') ? 80 : 1000;
      const slope =
        change.slope === 12 || change.slope === 24
          ? change.slope
          : finite(change.slope)
            ? change.slope < 18
              ? 12
              : 24
            : 12;
      entry[side] = {
        freq: finite(change.freq) ? change.freq : finite(earlier) ? earlier : fallback,
        slope,
        filterType: change.filterType || 'Butterworth',
        q: finite(change.q) && change.q > 0 ? change.q : 0.707,
        bypass: false,
      };
    }
    if (Object.keys(entry).length) out[key] = entry;
    else delete out[key];
  }
  return out;
}

// ── Start check texts ─────────────────────────────────────────────────────────

export const PREFLIGHT_CODES = [
  'source-mode-pc-required',
  'wedeln-mic-channel-unsupported',
  'timing-loopback-required',
  'timing-loopback-must-differ-from-mic',
  'capability.loopback-signal',
  'capability.oem-sequence',
  'capability.spatialCaptureSupported',
  'capability.timingSweepSupported',
  'capability.transactionalApplySupported',
  'capability.readbackSupported',
  'capability.restoreSupported',
  'capability.device-binding',
  'capability.spatial-channel',
  'capability.timing-method',
  'protection.unsafe',
  'protection.invalid-band',
  'protection.invalid-level',
  'protection.revision-missing',
  'ambiguous-multi-sub-routing',
  'invalid-speaker-topology',
] as const;

export const PROTECTION_REASONS = [
  'unknown-speaker-type',
  'unsupported-stimulus',
  'invalid-measurement-window',
  'invalid-correction-window',
  'missing-safe-measurement-window',
  'measurement-window-outside-safe-band',
  'correction-window-outside-trusted-band',
] as const;

const preflightKey = (code: string) =>
  code === 'protection.revision-missing'
    ? 'app.rtaSuite.guided.preflight.protection.revision-missing'
    : (PREFLIGHT_CODES as readonly string[]).includes(code)
      ? `rtaSuite.guided.preflight.${code}`
      : 'rtaSuite.guided.preflight.unknown';

/** The text key of a channel's protection reason. */
export function protectionReasonText(reason: string | null | undefined): string {
  if (!reason) return 'rtaSuite.guided.protection.none';
  if (reason === 'direct-two-way-woofer-size-required') return 'rtaSuite.guided.protection.directTwoWayWooferSize';
  return (PROTECTION_REASONS as readonly string[]).includes(reason)
    ? `rtaSuite.guided.protection.reason.${reason}`
    : 'rtaSuite.guided.protection.reason.unknown';
}

const CHANNEL_BLOCKERS = new Set([
  'capability.spatial-channel',
  'capability.timing-method',
  'protection.unsafe',
  'protection.invalid-band',
  'protection.invalid-level',
]);

/**
 * Why the start check blocked, as distinct texts in order: the report's
 * audio blockers, the topology error, the channels' protection reasons, then
 * the capability blockers that those do not already explain.
 */
export function preflightBlockerTexts(run: MeasurementRun, t: Translator = i18n): string[] {
  const report = isObj(run.capability.report) ? run.capability.report : {};
  const audio = isObj(report.audio) ? report.audio : {};
  const audioBlockers = (Array.isArray(audio.blockers) ? audio.blockers : [])
    .map((b) => (isObj(b) ? b.code : b))
    .filter(text);
  const topology = isObj(report.topology) && text(report.topology.error) ? report.topology.error : null;
  const channels = isObj(report.channels) ? report.channels : {};
  const reasons = Object.entries(channels).flatMap(([id, c]) => {
    const reason = isObj(c) && isObj(c.protection) ? c.protection.reason : null;
    return text(reason) ? [{ id, reason }] : [];
  });
  const keys: string[] = [
    ...audioBlockers.map(preflightKey),
    ...(topology ? [preflightKey(topology)] : []),
    ...reasons.map((r) => protectionReasonText(r.reason)),
  ];
  const others = run.capability.blockers;
  const hasAudio = audioBlockers.length > 0;
  for (const b of others) {
    if (b.channelId && CHANNEL_BLOCKERS.has(b.code) && reasons.some((r) => r.id === b.channelId)) continue;
    if (
      hasAudio &&
      [
        'capability.spatialCaptureSupported',
        'capability.timingSweepSupported',
        'capability.spatial-channel',
        'capability.timing-method',
      ].includes(b.code)
    )
      continue;
    if (b.code === 'capability.timingSweepSupported' && (hasAudio || topology)) continue;
    if (
      b.code === 'capability.loopback-signal' &&
      !isObj(audio.loopbackProbe) &&
      (hasAudio || topology || others.some((o) => o.code !== 'capability.loopback-signal'))
    )
      continue;
    keys.push(preflightKey(b.code));
  }
  return [...new Set(keys.map((k) => t.t(k)))];
}

// ── Protection revision ───────────────────────────────────────────────────────

/** JSON with object members sorted by key (code-unit order) and undefined members dropped. */
export function canonicalJson(value: unknown): string {
  if (value === undefined) return 'null';
  if (value === null || typeof value !== 'object') return JSON.stringify(value) ?? 'null';
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(',')}]`;
  const entries = Object.entries(value as Obj)
    .filter(([, v]) => v !== undefined)
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  return `{${entries.map(([k, v]) => `${JSON.stringify(k)}:${canonicalJson(v)}`).join(',')}}`;
}

/** FNV-1a 32-bit over the UTF-16 code units of a text. */
export function fnv1a32(textValue: string): number {
  let hash = 2166136261;
  for (let i = 0; i < textValue.length; i++) {
    hash ^= textValue.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

/** The measurement-protection revision of the capture plans of a run. */
export function protectionRevision(
  plans: Record<string, { spatial?: { version?: unknown }; timing?: unknown }>,
): string {
  const versions = [
    ...new Set(
      Object.values(plans)
        .map((p) => p?.spatial?.version)
        .filter((v) => v !== undefined && v !== null),
    ),
  ].map(String);
  const hash = fnv1a32(canonicalJson(plans)).toString(16).padStart(8, '0');
  return `measurement-protection-${versions.join('-')}-${hash}`;
}

// ── Errors and restore ────────────────────────────────────────────────────────

const ERROR_CODE_KEYS: Readonly<Record<string, string>> = Object.freeze({
  'capture-retries-exhausted': 'rtaSuite.guided.error.captureRetriesExhausted',
  'restore-failed': 'rtaSuite.guided.error.restoreFailed',
  'spatial-capture-rejected': 'rtaSuite.guided.error.spatialCaptureRejected',
  'timing-capture-rejected': 'rtaSuite.guided.error.timingCaptureRejected',
  'verification-rejected': 'rtaSuite.guided.error.verificationRejected',
});

/** The first non-empty of the text, the error's message, its code's text and the fallback; keys become texts. */
export function resolveErrorText(
  textValue: unknown,
  error: unknown,
  fallback?: string | null,
  t: Translator = i18n,
): string {
  const e = isObj(error) || error instanceof Error ? (error as Obj) : {};
  const code = text(e.code) ? (ERROR_CODE_KEYS[e.code] ?? e.code) : null;
  const chosen = [textValue, e.message, code, fallback].find(text) as string | undefined;
  if (!chosen) return '';
  return chosen.startsWith('rtaSuite.') || chosen.startsWith('app.rtaSuite.') ? t.t(chosen) : chosen;
}

/** A long text split at its first ": " into summary and details. */
export function splitErrorText(value: string): { summary: string; details: string | null } {
  const trimmed = value.trim();
  const at = trimmed.indexOf(': ');
  if (trimmed.length >= 180 && at >= 0 && at < 140)
    return { summary: trimmed.slice(0, at), details: trimmed.slice(at + 2) };
  return { summary: trimmed, details: null };
}

/** How an error is shown, or null when there is nothing to show. */
export function errorPresentation(textValue: unknown, error: unknown, fallback?: string | null, t: Translator = i18n) {
  const resolved = resolveErrorText(textValue, error, fallback, t);
  return resolved ? splitErrorText(resolved) : null;
}

/** Whether the run's restore was attempted, succeeded or failed. */
export function restoreStatus(
  run: MeasurementRun,
):
  | { status: 'not-attempted' }
  | { status: 'restored' }
  | { status: 'failed'; code: string | null; message: string | null } {
  const restore = run.restore;
  if (!restore) return { status: 'not-attempted' };
  const receipt = isObj(restore.receipt) ? restore.receipt : null;
  if (receipt && receipt.restored !== false) return { status: 'restored' };
  const failure = isObj(restore.failure) ? restore.failure : {};
  return {
    status: 'failed',
    code: text(failure.code) ? failure.code : null,
    message: text(failure.message) ? failure.message : null,
  };
}

// ── Budget ────────────────────────────────────────────────────────────────────

/** The EQ band budget of a run's recipe: bands for the EQ solve and those kept for the L/R match. */
export function eqBandBudget(run: MeasurementRun): { eqSolveMaxBands: number; lrMatchReserveBands: number } {
  const nodes = run.pipeline?.graph?.nodes ?? [];
  const config = (stage: string) => nodes.find((n) => n.stageId === stage)?.config as Obj | undefined;
  const eq = config('eq');
  const lr = config('match-lr');
  const clampInt = (v: unknown, lo: number, hi: number, fallback: number) =>
    finite(v) ? Math.min(hi, Math.max(lo, Math.floor(v))) : fallback;
  const hasLr = nodes.some((n) => n.stageId === 'match-lr');
  const reserve = eq?.lrMatchReserveBands ?? lr?.lrMatchReserveBands;
  return {
    eqSolveMaxBands: clampInt(eq?.eqSolveMaxBands, 1, 30, 20),
    lrMatchReserveBands: reserve === undefined ? (hasLr ? 10 : 0) : clampInt(reserve, 0, 20, 10),
  };
}

/** A crossover filter as a short text ("HP 80 Hz / 24 dB LR", "LP offen"). */
export function crossoverFilterText(
  filter: { freq?: unknown; slope?: unknown; filterType?: unknown; bypass?: unknown } | null | undefined,
  side: string,
): string {
  if (!filter || filter.bypass === true) return `${side} offen`;
  const freq = finite(filter.freq) ? String(filter.freq) : '?';
  const slope = finite(filter.slope) ? ` / ${filter.slope} dB` : '';
  const type = String(filter.filterType ?? '');
  const t = type.toLowerCase();
  const abbreviation = t.includes('linkwitz')
    ? 'LR'
    : t.includes('butter')
      ? 'BW'
      : t.includes('bessel')
        ? 'Bessel'
        : t.includes('cheby')
          ? 'Cheby'
          : type;
  return `${side} ${freq} Hz${slope} ${abbreviation}`;
}
