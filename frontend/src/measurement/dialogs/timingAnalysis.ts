/**
 * What the timing analysis dialog derives from a timing solution and its
 * diagnostics: the mode it opens in, the polarity gate, channel labels,
 * filter texts, the vertical range of the complex-sum chart and the direct
 * impulse peaks of the timing captures.
 */

import { isObject as isObj, isFiniteNumber as finite } from '@/measurement/spine/json';
type Obj = Record<string, unknown>;
/** Every number shown passes this guard: 0 when missing. */
export const num = (v: unknown): number => (finite(v) ? v : 0);

export const DEFAULT_POLARITY_GATE_DB = 2.4;
export const PEAK_COLOURS = ['#65a7ff', '#ffb35c', '#53d18c', '#ff7442', '#d7a6ff', '#71d8d1'] as const;
export const SUM_CURVES = [
  {
    key: 'lowMagnitudeDb',
    labelKey: 'rtaSuite.timingModal.curve.low',
    color: '#65a7ff',
    width: 1.5,
    dashed: false,
  },
  {
    key: 'highMagnitudeDb',
    labelKey: 'rtaSuite.timingModal.curve.high',
    color: '#ffb35c',
    width: 1.5,
    dashed: false,
  },
  { key: 'rawSumDb', labelKey: 'rtaSuite.timingModal.curve.raw', color: '#aeb7c2', width: 1.5, dashed: false },
  {
    key: 'selectedSumDb',
    labelKey: 'rtaSuite.timingModal.curve.selected',
    color: '#ff7442',
    width: 2.5,
    dashed: false,
  },
  {
    key: 'coherentCeilingDb',
    labelKey: 'rtaSuite.timingModal.curve.ceiling',
    color: '#53d18c',
    width: 1.5,
    dashed: true,
  },
] as const;
export const PHASE_CURVES = [
  { key: 'rawPhaseDifferenceDeg', color: '#aeb7c2' },
  { key: 'selectedPhaseDifferenceDeg', color: '#53d18c' },
] as const;

export type TimingDialogMode = 'analyses' | 'summary' | 'impulse' | 'live';

export interface TransitionAnalysis extends Obj {
  transitionId: string;
  lowChannelIndex: number;
  highChannelIndex: number;
  lowLabel?: string;
  highLabel?: string;
}

export function transitionAnalyses(solution: unknown): TransitionAnalysis[] {
  const diagnostics = isObj(solution) && isObj(solution.diagnostics) ? solution.diagnostics : null;
  const explanation = diagnostics && isObj(diagnostics.explanation) ? diagnostics.explanation : null;
  const list = explanation?.transitionAnalyses;
  return Array.isArray(list) ? (list.filter(isObj) as TransitionAnalysis[]) : [];
}

/** The mode: analyses, else a summary of a solution with channels, else the impulse peaks, else only the live section. */
export function timingDialogMode(solution: unknown, solving: boolean, peakCount: number): TimingDialogMode {
  if (transitionAnalyses(solution).length > 0) return 'analyses';
  if (isObj(solution) && Array.isArray(solution.channels) && solution.channels.length > 0) return 'summary';
  if (!solution && !solving && peakCount > 0) return 'impulse';
  return 'live';
}

/** The polarity gate: the solution's front-polarity confidence margin, else 2.4 dB. */
export function polarityGateDb(solution: unknown): number {
  const sources = isObj(solution)
    ? [solution.frontPolarity, isObj(solution.diagnostics) ? solution.diagnostics.frontPolarity : undefined]
    : [];
  for (const s of sources) if (isObj(s) && finite(s.confidenceMarginDb)) return s.confidenceMarginDb;
  return DEFAULT_POLARITY_GATE_DB;
}

/** A trace step whose outcome is not "accepted" is a warning. */
export const isWarningStep = (step: { outcome?: unknown }) => step.outcome !== 'accepted';

/** The label of a channel: the speaker's, else the solution's, else "Channel n" (translated by the caller). */
export function channelLabel(
  index: number,
  speakers: Readonly<Record<number, { label?: string }>> | undefined,
  fromSolution: string | undefined,
  fallback: (n: number) => string,
  translate: (label: string) => string = (l) => l,
): string {
  const label = speakers?.[index]?.label || fromSolution || fallback(index + 1);
  return translate(label);
}

/** The parts of a filter's summary line. */
export interface FilterSummary {
  side: string;
  hz: number;
  slope: number;
  family: string;
}

const englishSummary = (f: FilterSummary) => `${f.side} ${f.hz} Hz · ${f.slope} dB/oct ${f.family}`;

/**
 * "LP open", or "HP 80 Hz · 24 dB/oct LR" (LR, BW, else the type name, else
 * `otherFamily`); `summary` words the line in the page's language.
 */
export function filterText(
  filter: unknown,
  side: 'LP' | 'HP',
  openText: (side: string) => string,
  summary: (f: FilterSummary) => string = englishSummary,
  otherFamily = 'filter',
): string {
  if (!isObj(filter) || filter.bypass === true) return openText(side);
  const type = typeof filter.filterType === 'string' ? filter.filterType : '';
  const family = /linkwitz|^lr$/i.test(type) ? 'LR' : /butterworth|^bw$/i.test(type) ? 'BW' : type || otherFamily;
  return summary({ side, hz: Math.round(num(filter.freq)), slope: num(filter.slope), family });
}

export interface ChartRange {
  min: number;
  max: number;
  ticks: number[];
}

/**
 * The vertical range of the complex-sum chart over the shown curves:
 * bottom = 5·floor((lowest − 3)/5), top = max(5·ceil((highest + 3)/5), bottom + 15),
 * ticks every 10 dB above a 55 dB span, else every 5 dB; −80 … 10 without values.
 */
export function sumChartRange(curves: readonly (readonly unknown[])[]): ChartRange {
  let lowest = Infinity;
  let highest = -Infinity;
  for (const c of curves)
    for (const v of c)
      if (finite(v)) {
        lowest = Math.min(lowest, v);
        highest = Math.max(highest, v);
      }
  if (!Number.isFinite(lowest)) return { min: -80, max: 10, ticks: [-80, -60, -40, -20, 0] };
  const min = 5 * Math.floor((lowest - 3) / 5);
  const max = Math.max(5 * Math.ceil((highest + 3) / 5), min + 15);
  const step = max - min > 55 ? 10 : 5;
  const ticks: number[] = [];
  for (let t = Math.ceil(min / step) * step; t <= max; t += step) ticks.push(t);
  return { min, max, ticks };
}

export const PHASE_RANGE: ChartRange = Object.freeze({
  min: -180,
  max: 180,
  ticks: [-180, -120, -60, 0, 60, 120, 180],
}) as ChartRange;

export interface PeakItem {
  key: string;
  recordId: string | null;
  channelIndex: number;
  position: string;
  speakerType: string | null;
  label: string;
  side: 'left' | 'right' | 'centre';
  color: string;
  /** The capture's record, for the impulse-peak list. */
  record: Obj;
}

function sideOf(type: string | null): PeakItem['side'] {
  if (type && /(FL|RL)$/.test(type)) return 'left';
  if (type && /(FR|RR)$/.test(type)) return 'right';
  return 'centre';
}

/**
 * The direct-peak items of the run's timing captures: for each capture its
 * per-position records, then its reference record (position "reference"),
 * each once (by record id, else channel index and position).
 */
export function peakItems(timingCaptures: unknown): PeakItem[] {
  const items: PeakItem[] = [];
  const seen = new Set<string>();
  const captures = isObj(timingCaptures) ? Object.values(timingCaptures) : [];
  for (const capture of captures) {
    if (!isObj(capture)) continue;
    const positions = Array.isArray(capture.positionRecords) ? capture.positionRecords : [];
    const entries: [unknown, string][] = positions.map((rec, i) => [
      rec,
      isObj(rec) && typeof rec.listeningPosition === 'string' ? rec.listeningPosition : String(i + 1),
    ]);
    if (isObj(capture.record)) entries.push([capture.record, 'reference']);
    for (const [record, position] of entries) {
      if (!isObj(record)) continue;
      const channelIndex = num(record.channelIndex ?? capture.channelIndex);
      const recordId = typeof record.id === 'string' ? record.id : null;
      const key = recordId ?? `${channelIndex}:${position}`;
      if (seen.has(key)) continue;
      seen.add(key);
      const speakerType = typeof record.speakerType === 'string' ? record.speakerType : null;
      items.push({
        key,
        recordId,
        channelIndex,
        position,
        speakerType,
        label: typeof record.speakerLabel === 'string' ? record.speakerLabel : `OUT ${channelIndex + 1}`,
        side: sideOf(speakerType),
        color: PEAK_COLOURS[items.length % PEAK_COLOURS.length],
        record,
      });
    }
  }
  return items;
}

const POSITION = /(FL|FR|RL|RR|C)$/;

/** Left for FL and RL, right for FR and RR, else centre. */
export function speakerSide(type: string | undefined): 'left' | 'right' | 'centre' {
  const p = POSITION.exec(type ?? '')?.[1];
  return p === 'FL' || p === 'RL' ? 'left' : p === 'FR' || p === 'RR' ? 'right' : 'centre';
}

const driverClass = (type: string | undefined) => (type ?? '').replace(POSITION, '').toLowerCase();
const mirrorPosition = (type: string | undefined) =>
  ({ FL: 'FR', FR: 'FL', RL: 'RR', RR: 'RL', C: 'C' })[POSITION.exec(type ?? '')?.[1] ?? ''] ?? null;

type Speakers = Readonly<Record<number, { speakerType?: string }>> | undefined;

/** The side of a transition: its high driver's, else its low driver's. */
export function transitionSide(a: TransitionAnalysis, speakers: Speakers): 'left' | 'right' | 'centre' {
  const high = speakerSide(speakers?.[num(a.highChannelIndex)]?.speakerType);
  return high !== 'centre' ? high : speakerSide(speakers?.[num(a.lowChannelIndex)]?.speakerType);
}

/** A transition and its mirrored counterpart (same driver classes, mirrored positions) as left and right. */
export function mirroredSides(
  analyses: readonly TransitionAnalysis[],
  current: TransitionAnalysis,
  speakers: Speakers,
): { left: TransitionAnalysis | null; right: TransitionAnalysis | null } | null {
  const side = transitionSide(current, speakers);
  if (side === 'centre') return null;
  const typeOf = (i: unknown) => speakers?.[num(i)]?.speakerType;
  const mirror = analyses.find((a) => {
    if (a === current) return false;
    const pairs: [unknown, unknown][] = [
      [current.lowChannelIndex, a.lowChannelIndex],
      [current.highChannelIndex, a.highChannelIndex],
    ];
    return pairs.every(([mine, theirs]) => {
      const m = typeOf(mine);
      const o = typeOf(theirs);
      return driverClass(m) === driverClass(o) && (mirrorPosition(m) ?? '') === (POSITION.exec(o ?? '')?.[1] ?? '');
    });
  });
  return side === 'left' ? { left: current, right: mirror ?? null } : { left: mirror ?? null, right: current };
}

export interface MethodComparison {
  impulse: {
    delayMs: number;
    polarityToggle: boolean;
    p90Deg: number | null;
    plausible: boolean;
    spacingMs: number | null;
    filterCorrectionMs: number | null;
  } | null;
  phase: { delayMs: number; polarityToggle: boolean; p90Deg: number | null };
}

/** The impulse and phase results of a transition's score, or null without a strategy comparison. */
export function methodComparison(score: unknown): MethodComparison | null {
  const s = isObj(score) ? score : {};
  const c = isObj(s.strategyComparison) ? s.strategyComparison : null;
  if (!c || !isObj(c.phasePrimary)) return null;
  const agreement = isObj(s.phaseAgreement) ? s.phaseAgreement : {};
  const i = isObj(c.impulsePrimary) ? c.impulsePrimary : null;
  return {
    impulse:
      i && finite(i.delayMs)
        ? {
            delayMs: i.delayMs,
            polarityToggle: i.polarityToggle === true,
            p90Deg: finite(i.p90AbsPhaseDeg) ? i.p90AbsPhaseDeg : null,
            plausible: i.phasePlausible !== false,
            spacingMs: finite(i.rawDelayMs) ? i.rawDelayMs : null,
            filterCorrectionMs: finite(i.filterDelayCorrectionMs) ? i.filterDelayCorrectionMs : null,
          }
        : null,
    phase: {
      delayMs: num(c.phasePrimary.delayMs),
      polarityToggle: c.phasePrimary.polarityToggle === true,
      p90Deg: finite(agreement.p90AbsDeg) ? agreement.p90AbsDeg : null,
    },
  };
}

/** The numbered reasons of a transition's decision: a text key and its values each. */
export function whyReasons(a: TransitionAnalysis): { key: string; values: Record<string, number | string> }[] {
  const s = isObj(a.score) ? a.score : {};
  const range = (v: unknown) => (Array.isArray(v) ? [Math.round(num(v[0])), Math.round(num(v[1]))] : [0, 0]);
  const [sLo, sHi] = range(a.measuredSupportHz);
  const [oLo, oHi] = range(a.overlapHz);
  const sum = isObj(s.summedMagnitude) ? s.summedMagnitude : {};
  const raw = isObj(a.rawMetrics) && isObj(a.rawMetrics.summedMagnitude) ? a.rawMetrics.summedMagnitude : {};
  const phase = isObj(s.phaseAgreement) ? s.phaseAgreement : {};
  const level = isObj(s.levelBalance) ? s.levelBalance : {};
  const proof = isObj(s.subtractionProof) ? s.subtractionProof : null;
  const out: { key: string; values: Record<string, number | string> }[] = [
    { key: 'rtaSuite.timingModal.why.support', values: { sLo, sHi, oLo, oHi } },
    { key: 'rtaSuite.timingModal.why.complex', values: {} },
    {
      key: 'rtaSuite.timingModal.why.deficit',
      values: { raw: num(raw.meanDeficitDb), selected: num(sum.meanDeficitDb) },
    },
    { key: 'rtaSuite.timingModal.why.phase', values: { mean: num(phase.meanAbsDeg), p90: num(phase.p90AbsDeg) } },
    { key: 'rtaSuite.timingModal.why.balance', values: { median: num(level.medianDb) } },
    a.polarityToggle
      ? { key: 'rtaSuite.timingModal.why.polarityFlipped', values: { delay: num(a.delayCorrectionMs) } }
      : { key: 'rtaSuite.timingModal.why.polarityKept', values: { delay: num(a.delayCorrectionMs) } },
  ];
  if (proof)
    out.push({
      key: 'rtaSuite.timingModal.why.proof',
      values: {
        hz: Math.round(num(proof.nullHz ?? proof.rureriHz)),
        depth: num(proof.depthDb),
        verdict: typeof proof.verdict === 'string' ? proof.verdict : '',
      },
    });
  const positions =
    isObj(s.spatialCompromise) && Array.isArray(s.spatialCompromise.positions)
      ? s.spatialCompromise.positions.length
      : 0;
  if (positions > 1) out.push({ key: 'rtaSuite.timingModal.why.positions', values: { count: positions } });
  return out;
}

// ------------------------------------------------------------ polarity section

const diagnosticsOf = (solution: unknown): Obj =>
  isObj(solution) && isObj(solution.diagnostics) ? solution.diagnostics : {};

/** The front-polarity diagnostics of a solution (on the solution or in its diagnostics). */
export function frontPolarityOf(solution: unknown): Obj | null {
  if (isObj(solution) && isObj(solution.frontPolarity)) return solution.frontPolarity;
  const d = diagnosticsOf(solution);
  return isObj(d.frontPolarity) ? d.frontPolarity : null;
}

export type PolarityReasoning =
  | {
      kind: 'handoff';
      transitionId: string;
      /** The impulses already point opposite ways (the relation differs from the impulse toggle). */
      impulseOpposite: boolean;
      normalDb: number;
      invertedDb: number;
      handoffHz: number;
      overlapHz: [number, number] | null;
      verdict: 'toggled' | 'confirmed' | 'stands';
      marginDb: number;
      gateDb: number;
      mirror: { strongDb: number | null; weakDb: number | null } | null;
      relationInverted: boolean;
      conflict: boolean;
    }
  | { kind: 'skipped'; transitionId: string; reason: string };

const idOf = (v: Obj) => String(v.transitionId ?? v.id ?? '');

/** Why the front-polarity step kept or turned a handoff's polarity; null when it did not look at it. */
export function polarityReasoning(solution: unknown, transitionId: string): PolarityReasoning | null {
  const fp = frontPolarityOf(solution);
  if (!fp) return null;
  const handoff = (Array.isArray(fp.handoffs) ? fp.handoffs : []).filter(isObj).find((h) => idOf(h) === transitionId);
  if (!handoff) {
    const skipped = (Array.isArray(fp.skipped) ? fp.skipped : []).filter(isObj).find((h) => idOf(h) === transitionId);
    return skipped ? { kind: 'skipped', transitionId, reason: String(skipped.reason ?? '') } : null;
  }
  const gateDb = polarityGateDb(solution);
  const marginDb = num(handoff.polarityMarginDb);
  const toggled = handoff.toggleLowFromImpulse === true;
  const relation = handoff.relativePolarityInverted === true;
  const mirror = isObj(handoff.unifiedFromMirror) ? handoff.unifiedFromMirror : null;
  const opt = (v: unknown) => (finite(v) ? v : null);
  const overlap = Array.isArray(handoff.overlapHz) && handoff.overlapHz.length === 2 ? handoff.overlapHz : null;
  const conflicts = Array.isArray(fp.conflictingMirrorPairs) ? fp.conflictingMirrorPairs : [];
  return {
    kind: 'handoff',
    transitionId,
    impulseOpposite: relation !== toggled,
    normalDb: num(handoff.normalScoreDb),
    invertedDb: num(handoff.invertedScoreDb),
    handoffHz: num(handoff.handoffHz),
    overlapHz: overlap ? [num(overlap[0]), num(overlap[1])] : null,
    verdict: toggled ? 'toggled' : marginDb >= gateDb ? 'confirmed' : 'stands',
    marginDb,
    gateDb,
    mirror: mirror
      ? { strongDb: opt(mirror.strongMarginDb ?? mirror.strongDb), weakDb: opt(mirror.weakMarginDb ?? mirror.weakDb) }
      : null,
    relationInverted: relation,
    conflict: conflicts.some((pair) => JSON.stringify(pair).includes(JSON.stringify(transitionId))),
  };
}

/**
 * The polarity check to show: the run's, else the one the solution carries
 * in its diagnostics (a solution refined by the check outside a run);
 * null when neither has a result.
 */
export function polarityCheckOf(
  solution: unknown,
  given: { plan?: unknown; result?: unknown } | null | undefined,
): { plan: unknown; result: unknown } | null {
  if (given && isObj(given.result)) return { plan: given.plan ?? null, result: given.result };
  const d = diagnosticsOf(solution);
  return isObj(d.polarityCheck) ? { plan: d.polarityPlan ?? null, result: d.polarityCheck } : null;
}

/** The handoffs the front-polarity step decided or skipped, in its order. */
export function polarityHandoffIds(solution: unknown): string[] {
  const fp = frontPolarityOf(solution);
  if (!fp) return [];
  const all = [...(Array.isArray(fp.handoffs) ? fp.handoffs : []), ...(Array.isArray(fp.skipped) ? fp.skipped : [])];
  return [...new Set(all.filter(isObj).map(idOf).filter(Boolean))];
}

// ------------------------------------------------------------ system search

export interface SystemSearch {
  plans: number;
  planLimit: number;
  /** The selected plan's number (1-based), or null for the base plan. */
  selectedPlan: number | null;
  recovered: boolean;
  symmetry: boolean;
  globalTiming: { applied: boolean; components: number; reason: string | null };
  rejected: { plan: number; reason: string; transitionId: string | null }[];
}

/** How the whole-system search went: plans tried and kept, symmetry, global arrival timing, rejected plans. */
export function systemSearch(solution: unknown): SystemSearch | null {
  const d = diagnosticsOf(solution);
  const search = isObj(d.completeCandidateSearch) ? d.completeCandidateSearch : null;
  if (!search) return null;
  const index = finite(search.selectedPlanIndex) ? search.selectedPlanIndex : 0;
  const arrival = isObj(d.globalArrivalTiming) ? d.globalArrivalTiming : {};
  const symmetry = isObj(d.symmetry) ? d.symmetry : null;
  return {
    plans: finite(search.evaluatedPlanCount) && search.evaluatedPlanCount > 0 ? search.evaluatedPlanCount : 1,
    planLimit: num(search.planLimit),
    selectedPlan: index > 0 ? index + 1 : null,
    recovered: search.recoveredFromLocalBest === true,
    symmetry: !!symmetry && symmetry.mode !== 'off' && symmetry.mode !== 'none',
    globalTiming: {
      applied: arrival.applied === true || (finite(arrival.correctionMs) && arrival.correctionMs !== 0),
      components: num(arrival.components),
      reason:
        typeof arrival.reason === 'string' ? arrival.reason : typeof arrival.mode === 'string' ? arrival.mode : null,
    },
    rejected: (Array.isArray(search.failures) ? search.failures : []).filter(isObj).map((f) => ({
      plan: num(f.planIndex) + 1,
      reason: String(f.reason ?? ''),
      transitionId: typeof f.transitionId === 'string' ? f.transitionId : null,
    })),
  };
}

// ------------------------------------------------------------ summary

export type ChannelDetail =
  { key: 'estimated'; confident: boolean } | { key: 'sub' } | { key: 'noPeak' } | { key: 'arrival'; ms: number };

/** What the summary says about how a channel's delay came about. */
export function channelDetail(channel: Obj, solution: unknown): ChannelDetail {
  const estimate = isObj(channel.estimate) ? channel.estimate : null;
  if (estimate || channel.estimatedFromHandoff === true)
    return { key: 'estimated', confident: (estimate?.confidence ?? channel.estimateConfidence) === 'high' };
  const attached = (
    Array.isArray(diagnosticsOf(solution).subPhaseAttachments)
      ? (diagnosticsOf(solution).subPhaseAttachments as unknown[])
      : []
  )
    .filter(isObj)
    .some((a) => a.subChannelIndex === channel.channelIndex);
  if (attached || /^sub/i.test(String(channel.speakerType ?? ''))) return { key: 'sub' };
  if (channel.directPeakReliable === false) return { key: 'noPeak' };
  return { key: 'arrival', ms: num(channel.arrivalMs ?? channel.impulseArrivalMs) };
}

/** The signed delay change of a refinement, "±0.000 ms" when it was not taken. */
export function refinementDelta(r: Obj, format: (v: number) => string): string {
  if (r.accepted !== true) return `±${format(0)} ms`;
  const d = num(r.deltaMs);
  return `${d > 0 ? '+' : d < 0 ? '−' : '±'}${format(Math.abs(d))} ms`;
}

export const refinementsOf = (solution: unknown): Obj[] => {
  const r = diagnosticsOf(solution).frontDelayRefinement;
  return isObj(r) && Array.isArray(r.refinements) ? r.refinements.filter(isObj) : [];
};

export const subAttachmentsOf = (solution: unknown): Obj[] => {
  const a = diagnosticsOf(solution).subPhaseAttachments;
  return Array.isArray(a) ? a.filter(isObj) : [];
};

export const pipelineStagesOf = (solution: unknown): string[] => {
  const s = diagnosticsOf(solution).pipelineStages;
  return Array.isArray(s) ? s.filter((x): x is string => typeof x === 'string') : [];
};
