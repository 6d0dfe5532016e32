/**
 * The timing solution refined after the polarity check flipped channels: the
 * earlier delay refinements of the affected front handoffs are taken back,
 * those handoffs are refined again with the new polarities from the timing
 * captures, and the subwoofers are attached again to their reference woofer
 * when a subwoofer flipped or its woofer moved. Every outcome is data; a
 * refinement that cannot be done leaves the flipped solution's delays as they
 * were and says why.
 */
import {
  defaultFilter,
  isSub,
  labelOf,
  refineFrontDelays,
  solveSubPhase,
  type TimingChannel,
  type TimingSolution,
  type TimingSpeaker,
  type TimingTransition,
  transitionsOf,
  typeOf,
} from './impulseTiming';
import { DELAY_SAMPLE_RATE, MAX_DELAY_SAMPLES, roundHalfAway } from './writePort';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const r3 = (v: number) => Math.round(v * 1000) / 1000;
const SAMPLE_MS = 1000 / DELAY_SAMPLE_RATE;

export type PolarityRefinementReason =
  | 'no-flip'
  | 'no-affected-handoff'
  | 'missing-records'
  | 'revert-out-of-range'
  | 'refined'
  | 'sub-flipped'
  | 'sub-reattach-failed';

export type SubReattachReason =
  'reference-woofer-unchanged' | 'no-sub-attachment' | 'failed' | 'reference-woofer-moved' | 'sub-flipped';

export interface PolarityRefinementInput {
  /** The timing solution with the check's polarities already laid on. */
  solution: Obj;
  /** The outputs whose polarity the check changed. */
  changedChannelIndexes: readonly number[];
  /** The run's timing captures (one per output). */
  records: readonly Obj[];
  speakers: readonly TimingSpeaker[];
  transitions: readonly TimingTransition[];
  guidance?: unknown;
  /** The check's handoffs, to name those whose takes the re-attachment made stale. */
  handoffs?: ReadonlyArray<{ handoffId: string; side: string; channelIndexes?: readonly number[] }>;
}

export interface PolarityRefinementOutcome {
  solution: Obj;
  refinement: Obj & { applied: boolean; reason: PolarityRefinementReason };
  /** A notice for the operator (a failed re-attachment). */
  message?: { key: string; values?: Obj };
}

const samplesOf = (c: Obj): number =>
  finite(c.delaySamples) ? c.delaySamples : finite(c.delayMs) ? roundHalfAway(c.delayMs / SAMPLE_MS) : 0;

/** A solution channel in the form the impulse timing steps read (speaker type, label, filters, grid delay). */
function timingChannel(c: Obj, speakers: readonly TimingSpeaker[]): TimingChannel {
  const ch = c.channelIndex as number;
  const samples = samplesOf(c);
  const inverted = c.polarityInverted === true || (c.polarityInverted === undefined && c.inverted === true);
  return {
    ...(c as unknown as TimingChannel),
    channelIndex: ch,
    label: typeof c.label === 'string' && c.label ? c.label : labelOf(speakers, ch),
    speakerType: typeOf(speakers, ch) || (typeof c.speakerType === 'string' ? c.speakerType : ''),
    delaySamples: samples,
    delayMs: samples * SAMPLE_MS,
    polarityInverted: inverted,
    inverted,
    hpf: isObj(c.hpf) ? (c.hpf as unknown as TimingChannel['hpf']) : defaultFilter(true),
    lpf: isObj(c.lpf) ? (c.lpf as unknown as TimingChannel['lpf']) : defaultFilter(false),
    eqBands: Array.isArray(c.eqBands) ? (c.eqBands as TimingChannel['eqBands']) : [],
  };
}

const setSamples = (c: TimingChannel, samples: number) =>
  Object.assign(c, { delaySamples: samples, delayMs: samples * SAMPLE_MS });

/** The solution's own channels with the delays (and, for re-attached subs, polarity) of the refined ones. */
function mergeChannels(original: readonly Obj[], refined: readonly TimingChannel[]): Obj[] {
  const by = new Map(refined.map((c) => [c.channelIndex, c]));
  return original.map((c) => {
    const r = by.get(c.channelIndex as number);
    return r
      ? {
          ...c,
          delaySamples: r.delaySamples,
          delayMs: r.delayMs,
          polarityInverted: r.polarityInverted,
          inverted: r.polarityInverted,
        }
      : c;
  });
}

/** Takes back the accepted earlier refinements of the given handoffs; null when a delay would leave the device. */
function revertRefinements(
  channels: TimingChannel[],
  earlier: readonly Obj[],
  affected: ReadonlySet<string>,
): Obj[] | null {
  const reverted: Obj[] = [];
  for (const r of earlier) {
    if (r.accepted !== true || !affected.has(String(r.transitionId)) || !finite(r.deltaMs) || r.deltaMs === 0) continue;
    const moved = channels.find((c) => c.channelIndex === r.movedChannelIndex);
    if (!moved) continue;
    const back = moved.delaySamples - roundHalfAway(r.deltaMs / SAMPLE_MS);
    let shift = 0;
    if (back < 0) {
      // the moved channel cannot go below zero: everything else waits instead
      shift = -back;
      for (const c of channels) {
        if (c === moved || isSub(c.speakerType)) continue;
        setSamples(c, c.delaySamples + shift);
      }
    }
    setSamples(moved, Math.max(0, back));
    reverted.push({
      transitionId: r.transitionId,
      channelIndex: moved.channelIndex,
      deltaMs: r3(-(r.deltaMs as number)),
      shiftOthersMs: r3(shift * SAMPLE_MS),
    });
  }
  return channels.some((c) => c.delaySamples > MAX_DELAY_SAMPLES) ? null : reverted;
}

/** The woofer a subwoofer was attached to, by the earlier attachment. */
function attachmentOf(solution: Obj, sub: number): Obj | null {
  const list = isObj(solution.diagnostics) ? solution.diagnostics.subPhaseAttachments : null;
  return (Array.isArray(list) ? list : []).find((a) => isObj(a) && a.subChannelIndex === sub) ?? null;
}

export function refineAfterPolarityFlip(input: PolarityRefinementInput): PolarityRefinementOutcome {
  const { solution, speakers } = input;
  const original = (Array.isArray(solution.channels) ? solution.channels : []).filter(
    (c): c is Obj => isObj(c) && Number.isInteger(c.channelIndex),
  );
  const changed = [...new Set(input.changedChannelIndexes)];
  const base = { changedChannelIndexes: changed };
  const keep = (reason: PolarityRefinementReason, extra: Obj = {}, message?: PolarityRefinementOutcome['message']) => ({
    solution,
    refinement: { ...base, applied: false, reason, ...extra },
    ...(message ? { message } : {}),
  });
  if (!changed.length) return keep('no-flip');

  const before = original.map((c) => timingChannel(c, speakers));
  const channels = before.map((c) => ({ ...c }));
  const isSubCh = (ch: number) => isSub(typeOf(speakers, ch));
  const front = transitionsOf(input.transitions).filter((t) => !isSubCh(t.low) && !isSubCh(t.high));
  const flippedFront = new Set(changed.filter((c) => !isSubCh(c)));
  const affected = front.filter((t) => flippedFront.has(t.low) || flippedFront.has(t.high));
  const affectedIds = affected.map((t) => t.id);
  const transitionsEntry = { affectedTransitionIds: affectedIds };

  // 1. The front handoffs the flips touch: earlier moves taken back, then refined with the new polarities.
  let reverted: Obj[] = [];
  let front_: Obj | null = null;
  if (affected.length) {
    const need = new Set(affected.flatMap((t) => [t.low, t.high]));
    const missing = [...need].filter((ch) => !input.records.some((r) => r.channelIndex === ch));
    if (missing.length) return keep('missing-records', { ...transitionsEntry, missingChannelIndexes: missing });
    const diagnostics = isObj(solution.diagnostics) ? solution.diagnostics : {};
    const earlier = isObj(diagnostics.frontDelayRefinement) ? diagnostics.frontDelayRefinement.refinements : null;
    const back = revertRefinements(channels, Array.isArray(earlier) ? earlier.filter(isObj) : [], new Set(affectedIds));
    if (!back) return keep('revert-out-of-range', transitionsEntry);
    reverted = back;
    const refined = refineFrontDelays({
      channels,
      records: input.records,
      speakers,
      transitions: input.transitions,
      guidance: input.guidance,
      refineOnlyTransitionIds: affectedIds,
    });
    channels.splice(0, channels.length, ...refined.channels);
    front_ = refined.diagnostics;
  }

  // 2. The subwoofers: attached again when one flipped or its reference woofer moved.
  const subs = channels.filter((c) => isSub(c.speakerType));
  const delayOf = (list: readonly TimingChannel[], ch: number) => list.find((c) => c.channelIndex === ch)?.delaySamples;
  const subEntries = subs.map((s) => {
    const a = attachmentOf(solution, s.channelIndex);
    const woofer = a && Number.isInteger(a.wooferChannelIndex) ? (a.wooferChannelIndex as number) : null;
    const flipped = changed.includes(s.channelIndex);
    const moved =
      woofer !== null &&
      delayOf(channels, woofer)! - (delayOf(channels, s.channelIndex) ?? 0) !==
        delayOf(before, woofer)! - (delayOf(before, s.channelIndex) ?? 0);
    const reason: SubReattachReason = flipped
      ? 'sub-flipped'
      : woofer === null
        ? 'no-sub-attachment'
        : moved
          ? 'reference-woofer-moved'
          : 'reference-woofer-unchanged';
    return { sub: s.channelIndex, woofer, reason, reattach: flipped || moved };
  });
  const relation = (list: readonly TimingChannel[], sub: number, woofer: number | null) =>
    woofer === null ? null : r3(((delayOf(list, sub) ?? 0) - (delayOf(list, woofer) ?? 0)) * SAMPLE_MS);
  let reattachment: Obj = {
    applied: false,
    reason: subs.length ? (subEntries.find((e) => !e.reattach)?.reason ?? 'no-sub-attachment') : 'no-sub-attachment',
    subs: subEntries.map(({ sub, woofer, reason }) => ({ subChannelIndex: sub, wooferChannelIndex: woofer, reason })),
  };
  let after = channels;
  const due = subEntries.filter((e) => e.reattach);
  if (due.length) {
    const decided = new Map(channels.map((c) => [c.channelIndex, c.polarityInverted]));
    const attach = (fixed: Record<number, boolean>) =>
      solveSubPhase({
        baseSolution: { ...(solution as unknown as TimingSolution), channels: channels.map((c) => ({ ...c })) },
        records: input.records,
        speakers,
        fixedPolarityBySub: fixed,
        previousAttachments: (isObj(solution.diagnostics) && Array.isArray(solution.diagnostics.subPhaseAttachments)
          ? solution.diagnostics.subPhaseAttachments
          : []) as Obj[],
        processingLocked: true,
      });
    const fixed = Object.fromEntries(subs.map((s) => [s.channelIndex, decided.get(s.channelIndex)!]));
    let result = attach(fixed);
    // The held polarity is read against the reference woofer's own toggle: ask again so each sub ends as decided.
    const off = result.ok
      ? subs.filter(
          (s) =>
            delayOf(result.channels, s.channelIndex) !== undefined &&
            result.channels.find((c) => c.channelIndex === s.channelIndex)!.polarityInverted !==
              decided.get(s.channelIndex),
        )
      : [];
    if (off.length) {
      for (const s of off) fixed[s.channelIndex] = !fixed[s.channelIndex];
      result = attach(fixed);
    }
    if (!result.ok) {
      const reason = String(result.reason ?? 'sub-phase-failed');
      return keep(
        'sub-reattach-failed',
        { ...transitionsEntry, subReattachment: { ...reattachment, reason: 'failed', error: reason } },
        { key: 'rtaSuite.guided.polarityCheck.subReattachFailed', values: { reason } },
      );
    }
    after = result.channels;
    const moved = new Set(
      after.filter((c) => c.delaySamples !== delayOf(channels, c.channelIndex)).map((c) => c.channelIndex),
    );
    reattachment = {
      applied: true,
      reason: due[0].reason,
      subs: subEntries.map(({ sub, woofer, reason }) => {
        const now = (result.diagnostics.subPhaseAttachments as Obj[] | undefined)?.find(
          (a) => a.subChannelIndex === sub,
        );
        const w = Number.isInteger(now?.wooferChannelIndex) ? (now!.wooferChannelIndex as number) : woofer;
        return {
          subChannelIndex: sub,
          wooferChannelIndex: w,
          reason,
          before: { relationMs: relation(before, sub, w), subDelayMs: r3((delayOf(before, sub) ?? 0) * SAMPLE_MS) },
          after: { relationMs: relation(after, sub, w), subDelayMs: r3((delayOf(after, sub) ?? 0) * SAMPLE_MS) },
        };
      }),
      staleHandoffIds: (input.handoffs ?? [])
        .filter((h) => (h.side === 'shared' || h.side === 'pair') && (h.channelIndexes ?? []).some((c) => moved.has(c)))
        .map((h) => h.handoffId),
      attachments: result.diagnostics.subPhaseAttachments ?? [],
    };
  }

  if (!affected.length && !due.length)
    return keep('no-affected-handoff', { ...transitionsEntry, subReattachment: reattachment });
  const delaysChanged = after.some((c) => c.delaySamples !== delayOf(before, c.channelIndex));
  const reason: PolarityRefinementReason = affected.length
    ? 'refined'
    : due.length
      ? 'sub-flipped'
      : 'no-affected-handoff';
  const refinement = {
    ...base,
    applied: delaysChanged,
    reason,
    ...transitionsEntry,
    revertedMoves: reverted,
    refinements: front_ ? (front_.refinements as Obj[]) : [],
    skipped: front_ ? (front_.skipped as Obj[]) : [],
    subReattachment: reattachment,
  };
  const diagnostics = isObj(solution.diagnostics) ? solution.diagnostics : {};
  return {
    solution: {
      ...solution,
      channels: mergeChannels(original, after),
      diagnostics: {
        ...diagnostics,
        polarityRefinement: refinement,
        ...(reattachment.applied ? { subPhaseAttachments: reattachment.attachments } : {}),
      },
    },
    refinement,
  };
}
