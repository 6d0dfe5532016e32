/**
 * The EQ preview dialog's rules: the tolerance and its words, the band
 * budget, the drafts with their locked baseline bands, the band limits of the
 * editor, the graph's vertical range and the predicted whole-system sum.
 */

import { isObject as isObj, isFiniteNumber as finite } from '@/measurement/spine/json';
type Obj = Record<string, unknown>;

export const BOOST_STRATEGIES = ['balanced', 'cut-priority', 'cut-only'] as const;
export type BoostStrategy = (typeof BOOST_STRATEGIES)[number];
export const DEFAULT_BOOST_STRATEGY: BoostStrategy = 'cut-priority';
export const DEFAULT_MAX_FILTERS = 26;

export const EQ_PREVIEW_COLOURS = Object.freeze({
  before: '#aeb7c2',
  after: '#ff7442',
  target: '#53d18c',
  toleranceBand: 'rgba(83, 209, 140, 0.38)',
  compare: '#63a9ff',
  sum: '#f6e05e',
  measuredSum: 'rgba(246, 224, 94, 0.55)',
  house: '#f7fafc',
  channels: [
    '#b48cff',
    '#4fd1c5',
    '#f6ad55',
    '#fc8181',
    '#7fdba0',
    '#f687b3',
    '#8fb8ff',
    '#d6bcfa',
  ] as readonly string[],
});

/** Tolerance in 0.5 dB steps within 0.5 … 3 dB; not a number gives 1. */
export function clampTolerance(value: unknown): number {
  const v = typeof value === 'string' ? Number.parseFloat(value) : value;
  if (!finite(v)) return 1;
  return Math.min(3, Math.max(0.5, Math.round(v * 2) / 2));
}

/** "maximum", "precise", "strong", "balanced" or "gentle". */
export function toleranceWord(db: number): 'maximum' | 'precise' | 'strong' | 'balanced' | 'gentle' {
  if (db <= 0.5) return 'maximum';
  if (db <= 1) return 'precise';
  if (db <= 1.5) return 'strong';
  if (db <= 2) return 'balanced';
  return 'gentle';
}

/** Bands the solver may use at a tolerance: 26 at ±0.5 dB down to 7 at ±3 dB (of 26). */
export function bandBudget(maxFilterCount: number, toleranceDb: number): number {
  const n = Math.max(0, Math.floor(finite(maxFilterCount) ? maxFilterCount : 0));
  if (n === 0) return 0;
  return Math.max(1, Math.min(n, Math.round(n * (1 - (0.75 * (toleranceDb - 0.5)) / 2.5))));
}

export interface PeqBand {
  id: string;
  enabled: boolean;
  mode: string;
  freq: number;
  gain: number;
  q: number;
}

export const BAND_LIMITS = Object.freeze({ minHz: 20, maxHz: 20000, minDb: -24, maxDb: 12, minQ: 0.1, maxQ: 15 });

/** A band held within the editor's limits (gain in 0.1 dB steps). */
export function normaliseBand(band: PeqBand): PeqBand {
  const clamp = (v: number, lo: number, hi: number, fallback: number) =>
    finite(v) ? Math.min(hi, Math.max(lo, v)) : fallback;
  return {
    ...band,
    freq: clamp(band.freq, BAND_LIMITS.minHz, BAND_LIMITS.maxHz, 1000),
    gain: Math.round(clamp(band.gain, BAND_LIMITS.minDb, BAND_LIMITS.maxDb, 0) * 10) / 10,
    q: clamp(band.q, BAND_LIMITS.minQ, BAND_LIMITS.maxQ, 1),
  };
}

function bandsOf(value: unknown): Obj[] {
  if (Array.isArray(value)) return value.filter(isObj);
  if (isObj(value) && Array.isArray(value.filters)) return value.filters.filter(isObj);
  if (isObj(value) && Array.isArray(value.bands)) return value.bands.filter(isObj);
  return [];
}

/** The draft of a channel: the proposal's hardware filter set, else its filter set; ids filled in. */
export function draftOf(channelId: string, proposal: unknown): PeqBand[] {
  const p = isObj(proposal) ? proposal : {};
  const source = bandsOf(p.hardwareFilterSet).length ? p.hardwareFilterSet : p.filterSet;
  return bandsOf(source).map((b, i) => ({
    id: typeof b.id === 'string' && b.id ? b.id : `${channelId}-row-${i}`,
    enabled: b.enabled !== false,
    mode: typeof b.mode === 'string' ? b.mode : 'Parametric',
    freq: Number(b.freq),
    gain: Number(b.gain ?? 0),
    q: Number(b.q ?? 1),
  }));
}

/** Whether a channel's baseline bands are locked (written before the L/R match). */
export function locksBaseline(solution: unknown, proposal: unknown): boolean {
  const s = isObj(solution) ? solution : {};
  const p = isObj(proposal) ? proposal : {};
  const sd = isObj(s.diagnostics) ? s.diagnostics : {};
  if (s.basis === 'matchLr' || sd.basis === 'matchLr') return true;
  const anchor = isObj(sd.targetAnchor) ? sd.targetAnchor : isObj(s.targetAnchor) ? s.targetAnchor : {};
  if (anchor.mode === 'pooled-stereo-target') return true;
  if (bandsOf(p.baselineHardwareFilterSet).length === 0) return false;
  const d = isObj(p.diagnostics) ? p.diagnostics : {};
  const channelAnchor = isObj(d.targetAnchor) ? d.targetAnchor : {};
  return d.preservedHardwareBaseline === true || channelAnchor.mode === 'differential';
}

const r1 = (v: unknown) => Math.round(Number(v) * 10) / 10;

/**
 * The draft bands claimed by the baseline: each baseline band claims the one
 * with its id, else the first with the same mode, rounded frequency and gain
 * and Q rounded to 0.1.
 */
export function lockedBandIds(baseline: unknown, draft: readonly PeqBand[]): Set<string> {
  const locked = new Set<string>();
  for (const b of bandsOf(baseline)) {
    const mode = typeof b.mode === 'string' ? b.mode : 'Parametric';
    const match =
      draft.find((d) => !locked.has(d.id) && typeof b.id === 'string' && d.id === b.id) ??
      draft.find(
        (d) =>
          !locked.has(d.id) &&
          d.mode === mode &&
          Math.round(d.freq) === Math.round(Number(b.freq)) &&
          r1(d.gain) === r1(b.gain) &&
          r1(d.q) === r1(b.q),
      );
    if (match) locked.add(match.id);
  }
  return locked;
}

/** The graph's range: top = ceil(peak within 20 Hz … 20 kHz + 10), bottom = top − 70, ticks every 10 dB. */
export function previewRange(curves: readonly { freq: readonly number[]; values: readonly number[] }[]) {
  let peak = -Infinity;
  for (const c of curves)
    c.values.forEach((v, i) => {
      if (Number.isFinite(v) && c.freq[i] >= 20 && c.freq[i] <= 20000) peak = Math.max(peak, v);
    });
  const top = Number.isFinite(peak) ? Math.ceil(peak + 10) : 10;
  const bottom = top - 70;
  const ticks: number[] = [];
  for (let t = Math.ceil(bottom / 10) * 10; t <= top; t += 10) ticks.push(t);
  return { min: bottom, max: top, ticks };
}

export interface SumChannel {
  id: string;
  speakerType: string;
  /** Level per grid frequency, dB. */
  values: readonly number[];
}

const REAR = /(RL|RR)$/;

function groupKey(c: SumChannel): string {
  const t = c.speakerType;
  if (/^sub/i.test(t)) return `sub:${c.id}`;
  const m = /^(.*?)(FL|FR)$/.exec(t);
  if (m) return `front:${m[1].toLowerCase()}`;
  return `single:${c.id}`;
}

/**
 * The predicted whole-system sum on a grid: rear channels left out; a group
 * of exactly two (a front pair, one driver class) adds as √(a² + b² + 2cab)
 * with c = 1/(1 + (f/195)^2.5), other groups add amplitudes; tweeter groups
 * add in power, the others in amplitude. Null with fewer than two channels.
 */
export function systemSum(freqs: readonly number[], channels: readonly SumChannel[]): number[] | null {
  const taking = channels.filter((c) => c.speakerType && !REAR.test(c.speakerType) && c.values.length === freqs.length);
  if (taking.length < 2) return null;
  const groups = new Map<string, SumChannel[]>();
  for (const c of taking) {
    const key = groupKey(c);
    groups.set(key, [...(groups.get(key) ?? []), c]);
  }
  return freqs.map((f, i) => {
    const coherence = 1 / (1 + (f / 195) ** 2.5);
    let amplitude = 0;
    let tweeterPower = 0;
    for (const [key, members] of groups) {
      const a = members.map((m) => 10 ** (m.values[i] / 20));
      const g =
        a.length === 2 ? Math.sqrt(a[0] ** 2 + a[1] ** 2 + 2 * coherence * a[0] * a[1]) : a.reduce((s, v) => s + v, 0);
      if (/tweeter/i.test(key) || members.every((m) => /^tweeter/i.test(m.speakerType))) tweeterPower += g * g;
      else amplitude += g;
    }
    return 20 * Math.log10(Math.max(Math.sqrt(amplitude * amplitude + tweeterPower), 1e-20));
  });
}

/** A proposal's make-up gain: its L/R level adjustment, else its level compensation change, else its compensation. */
export const makeUpDb = (proposal: Obj): number =>
  ([proposal.levelAdjustmentDb, proposal.levelCompensationDeltaDb, proposal.levelCompensationDb].find(finite) as
    number | undefined) ?? 0;

/** The level offset of the selected channel: its comparable level when every channel has one, else 0. */
export function levelOffset(
  levels: Readonly<Record<string, number | null>>,
  selected: string,
): { offsetDb: number; comparable: boolean } {
  const values = Object.values(levels);
  const comparable = values.length > 0 && values.every((v) => v !== null && Number.isFinite(v));
  return { offsetDb: comparable ? (levels[selected] ?? 0) : 0, comparable };
}

/** "lower–upper Hz" of a proposal's trusted window, rounded, or "–". */
export function usableBandText(proposal: Obj): string {
  const w = proposal.trustedWindowHz;
  if (!isObj(w) || !finite(w.minHz) || !finite(w.maxHz)) return '–';
  return `${Math.round(w.minHz)}–${Math.round(w.maxHz)} Hz`;
}

/** The make-up line of the metrics: an L/R level correction, a make-up gain, or none. */
export function makeUpLine(proposal: Obj): { kind: 'lr' | 'makeUp'; db: number } | null {
  const up = makeUpDb(proposal);
  if (finite(proposal.levelAdjustmentDb) && Math.abs(up) >= 0.25) return { kind: 'lr', db: up };
  if (up >= 0.5) return { kind: 'makeUp', db: up };
  return null;
}

/** The requested and the applied make-up of a proposal whose level compensation the solver had to limit, or null. */
export function clampedMakeUp(proposal: Obj): { requestedDb: number; appliedDb: number } | null {
  const d = isObj(proposal.diagnostics) ? proposal.diagnostics : null;
  const c = d && isObj(d.levelCompensation) ? d.levelCompensation : null;
  if (!c || c.clamped !== true || !finite(c.requestedDb) || !finite(c.appliedDb)) return null;
  return { requestedDb: c.requestedDb, appliedDb: c.appliedDb };
}

/** The text key, hint key and values of the solution's anchor line, or null without an anchor. */
export function anchorLine(
  solution: { diagnostics?: Obj } | null,
  facts: { systemSum: boolean; comparable: boolean },
): { key: string; hintKey: string; db?: number; reasonKey?: string; reason?: string } | null {
  const anchor = isObj(solution?.diagnostics) ? solution!.diagnostics!.targetAnchor : null;
  if (!isObj(anchor)) return null;
  if (anchor.mode === 'pooled-stereo-target')
    return {
      key: 'rtaSuite.eqPreview.anchorPooledStereoTarget',
      hintKey: facts.systemSum
        ? 'rtaSuite.eqPreview.anchorPooledStereoTargetHint'
        : 'rtaSuite.eqPreview.anchorPooledStereoTargetHintNoTotal',
    };
  if (anchor.mode === 'system' && finite(anchor.anchorAbsoluteDb))
    return {
      key: 'rtaSuite.eqPreview.anchorSystem',
      hintKey: facts.comparable ? 'rtaSuite.eqPreview.anchorSystemScope' : 'rtaSuite.eqPreview.anchorSystemUnscaled',
      db: anchor.anchorAbsoluteDb,
    };
  const reason = typeof anchor.reason === 'string' && anchor.reason ? anchor.reason : null;
  const known: Record<string, string> = {
    'no-comparable-level-reference': 'rtaSuite.eqPreview.anchorReasonNoRef',
    'unusable-channel-anchor': 'rtaSuite.eqPreview.anchorReasonUnusable',
  };
  return {
    key: 'rtaSuite.eqPreview.anchorFallback',
    hintKey: 'rtaSuite.eqPreview.anchorFallbackHint',
    ...(reason && known[reason]
      ? { reasonKey: known[reason] }
      : reason
        ? { reason }
        : { reasonKey: 'rtaSuite.eqPreview.anchorReasonUnknown' }),
  };
}

/**
 * The largest boost of EQ and level together: the draft chain's peak (not
 * below 0) plus the envelope's level change after the EQ, against the
 * envelope's combined cap; null without an envelope.
 */
export function maxBoostMetric(
  proposal: unknown,
  chainPeakDb: number,
): { totalDb: number; capDb: number; over: boolean } | null {
  const envelope = isObj(proposal) && isObj(proposal.eqEnvelope) ? proposal.eqEnvelope : null;
  if (!envelope) return null;
  const level =
    typeof envelope.levelChangeAfterDb === 'number' && Number.isFinite(envelope.levelChangeAfterDb)
      ? envelope.levelChangeAfterDb
      : 0;
  const cap =
    typeof envelope.combinedCapDb === 'number' && Number.isFinite(envelope.combinedCapDb)
      ? envelope.combinedCapDb
      : null;
  if (cap === null) return null;
  const totalDb = Math.max(0, Number.isFinite(chainPeakDb) ? chainPeakDb : 0) + level;
  return { totalDb, capDb: cap, over: totalDb > cap + 0.05 };
}
