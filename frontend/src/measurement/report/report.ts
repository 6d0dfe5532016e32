/**
 * The measurement report of a finished guided run: what was written to each
 * output, the before and after response per channel, the whole-system takes
 * and the plain-language reasons. Built from the run document and the
 * workspace's records; it changes nothing, and a missing piece of the run
 * falls back (0, "", null, an empty list) instead of failing.
 */
import { isObject as isObj, isFiniteNumber as finite } from '@/measurement/spine/json';
import type { MeasurementRecord } from '@/measurement/spine/workspace';
import type { MeasurementRun, RequiredChannel } from '@/measurement/spine/runTypes';
import { physicalOutputs } from '@/measurement/spine/run';
import type { PdfCurve, PdfReportChannel } from './pdfWriter';
import { formatGrouped } from '@/ui';

type Obj = Record<string, unknown>;
const text = (v: unknown) => (typeof v === 'string' ? v : '');
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const nums = (v: unknown): number[] => list(v).map(Number);

export interface ReportChannel extends PdfReportChannel {
  channelIndex: number;
  role: string;
  delayEstimated: boolean;
  delayEstimateConfidence: 'high' | 'low' | null;
}

export interface ReportSub {
  subChannelIndex: number;
  subLabel: string;
  wooferChannelIndex: number;
  wooferLabel: string;
  relationMs: number | null;
  writtenRelationMs: number | null;
  subDelayMs: number | null;
  frontWaitMs: number;
}

export interface MeasurementReport {
  runId: string;
  createdAt: string;
  vehicleName: string;
  recipeId: string;
  targetCurveId: string;
  eqStrategy: string;
  targetCurveName: string;
  levelDbfs: number;
  channels: ReportChannel[];
  subTimingNote: 'allpass' | 'phase-only' | null;
  lrMatchNote: 'applied' | 'previewed' | 'skipped' | null;
  polarityCheckChangedChannelIndexes: number[] | null;
  polarityCheckHandoffCount: number;
  uncheckedPolarityTransitionIds: string[];
  lrOpposition: { frequencyHz: number; spreadDb: number } | null;
  micCalibrated: boolean | null;
  weakestTransition: string | null;
  polarityChecks: {
    transitionId: string;
    lowChannelIndex: number;
    highChannelIndex: number;
    marginDb: number;
    ambiguous: boolean;
  }[];
  polarityConfidenceMarginDb: number | null;
  subFrontWaitMs: number | null;
  subs: ReportSub[];
  estimatedChannels: { channelIndex: number; label: string; confidence: string | null; confirmed: boolean }[];
  delayRefinements: { transitionId: string; movedChannelIndex: number; deltaMs: number; gainDb: number }[];
  totalMatchNote: 'applied' | 'measured' | 'unusable' | null;
  totalMatchReason: string | null;
  fillWays: {
    rear: { labels: string[]; highPass: string; levelBelowFrontDb: number | null } | null;
    rureri: { labels: string[]; highPass: string } | null;
  } | null;
  systemTakes: { left: PdfCurve | null; right: PdfCurve | null; all: PdfCurve | null; house: PdfCurve | null } | null;
}

/** "HP 80 Hz/24 dB"; "HP —" when absent, bypassed, without a finite frequency or with slope 0. */
export function filterSummary(filter: unknown, side: 'HP' | 'LP'): string {
  if (!isObj(filter) || filter.bypass === true || !finite(filter.freq) || !finite(filter.slope) || filter.slope === 0)
    return `${side} —`;
  return `${side} ${Math.round(filter.freq)} Hz/${filter.slope} dB`;
}

const isAllpass = (b: Obj) => text(b.mode).toLowerCase() === 'allpass';
const sameAllpass = (a: Obj, b: Obj) =>
  Math.abs(Number(a.freq) - Number(b.freq)) <= 0.5 &&
  Math.abs((finite(a.q) ? a.q : 0.707) - (finite(b.q) ? b.q : 0.707)) <= 0.001;

/** Bands with |gain| > 0.05 dB or of mode allpass, plus the solution's all-pass bands not already among them. */
export function eqBandCount(bands: readonly unknown[], solutionAllpasses: readonly unknown[] = []): number {
  const own = bands.filter(isObj).filter((b) => isAllpass(b) || Math.abs(Number(b.gain) || 0) > 0.05);
  const extra = solutionAllpasses
    .filter(isObj)
    .filter((a) => isAllpass(a) && !own.some((b) => isAllpass(b) && sameAllpass(a, b)));
  return own.length + extra.length;
}

/**
 * Arrival of the direct sound: the first impulse sample above 0.15 × the
 * peak, minus the loopback peak, in ms (at least 0); null without both
 * impulses or with a peak below 1e-9.
 */
export function arrivalMs(record: unknown): number | null {
  if (!isObj(record)) return null;
  const impulse = nums(record.impulse);
  const loopback = nums(record.loopbackImpulse);
  if (!impulse.length || !loopback.length) return null;
  const peak = Math.max(...impulse.map(Math.abs));
  if (!(peak >= 1e-9)) return null;
  const first = impulse.findIndex((v) => Math.abs(v) > 0.15 * peak);
  let loop = 0;
  loopback.forEach((v, i) => {
    if (Math.abs(v) > Math.abs(loopback[loop])) loop = i;
  });
  const rate = finite(record.sampleRate) ? record.sampleRate : 48000;
  return Math.max(0, ((first - loop) / rate) * 1000);
}

const PRE_EQ_NAME = /vor eq|before eq|pre[- ]?eq/i;

function stageOf(r: MeasurementRecord): string {
  const capture = isObj(r.capture) ? r.capture : {};
  const run = isObj(capture.measurementRun) ? capture.measurementRun : {};
  return text(capture.stage) || text(run.stage);
}

/** A channel's last record of a stage; for pre-EQ also one named or marked so without a stage. */
export function stageRecord(records: readonly MeasurementRecord[], channelIndex: number, stage: 'pre-eq' | 'timing') {
  const own = records.filter((r) => r.channelIndex === channelIndex);
  for (let i = own.length - 1; i >= 0; i--) {
    const r = own[i];
    const s = stageOf(r);
    if (s === stage) return r;
    if (stage === 'pre-eq' && !s && (r.measurementStage === 'pre-eq' || PRE_EQ_NAME.test(text(r.name)))) return r;
  }
  return null;
}

const curveOf = (r: MeasurementRecord | null): PdfCurve | null =>
  r && Array.isArray(r.freq) && Array.isArray(r.magnitude) && r.freq.length
    ? { freq: nums(r.freq), magnitude: nums(r.magnitude) }
    : null;

function byChannel(container: unknown, index: number): Obj | null {
  if (Array.isArray(container)) return (container.filter(isObj).find((c) => c.channelIndex === index) as Obj) ?? null;
  if (isObj(container)) {
    const direct = container[String(index)];
    if (isObj(direct)) return direct;
    return (
      (Object.values(container)
        .filter(isObj)
        .find((c) => c.channelIndex === index) as Obj) ?? null
    );
  }
  return null;
}

const isSubType = (t: string) => /^sub/i.test(t);

/** The EQ solver's functions the computed after-curve needs (the tuning layer hands them in). */
export interface ReportSolver {
  /** What a proposal's filter set makes of a measurement: `freq`, `beforeDb`, `predictedDb`. */
  previewEq(proposal: Obj, measurement: Obj | null, filterSet: unknown): Obj;
  /** The magnitude (dB) of a high-pass and low-pass pair at each frequency. */
  crossoverDb(freq: readonly number[], crossover: { hpf?: unknown; lpf?: unknown }): number[];
}

/**
 * Before and after of a channel with an EQ proposal: the proposal evaluated on
 * its basis with the written bands, the after curve raised by the written
 * crossover and by the written level over the level it was measured at. Null
 * when a piece is missing or the evaluation fails.
 */
function computedCurves(
  solver: ReportSolver | undefined,
  proposal: Obj | null,
  basis: MeasurementRecord | null,
  writtenLevel: number | undefined,
  solutionChannel: Obj | null,
  bands: readonly unknown[],
  proposalNamesBasis: boolean,
): { before: PdfCurve; after: PdfCurve } | null {
  if (!solver || !proposal || !basis || writtenLevel === undefined || !solutionChannel) return null;
  try {
    const e = solver.previewEq(proposal, basis as unknown as Obj, { filters: bands });
    const freq = nums(e.freq);
    const before = nums(e.beforeDb);
    const predicted = nums(e.predictedDb);
    if (!freq.length || before.length !== freq.length || predicted.length !== freq.length) return null;
    const state = isObj((basis as unknown as Obj).channelState) ? ((basis as unknown as Obj).channelState as Obj) : {};
    const adjustment =
      [proposal.levelAdjustmentDb, proposal.levelCompensationDeltaDb, proposal.levelCompensationDb].find(finite) ?? 0;
    const measuredLevel =
      proposalNamesBasis && finite(state.gainDb)
        ? state.gainDb
        : (finite(proposal.outputLevelTargetDb) ? proposal.outputLevelTargetDb : 0) - adjustment;
    const crossover = solver.crossoverDb(freq, { hpf: solutionChannel.hpf, lpf: solutionChannel.lpf });
    return {
      before: { freq, magnitude: before },
      after: {
        freq,
        magnitude: predicted.map((v, i) => v + (crossover[i] ?? 0) + (writtenLevel - measuredLevel)),
      },
    };
  } catch {
    return null;
  }
}

/** The report of a run, or null without a run id or required channels. */
export function buildMeasurementReport(
  run: MeasurementRun | Obj | null,
  records: readonly MeasurementRecord[],
  now: () => Date = () => new Date(),
  solver?: ReportSolver,
): MeasurementReport | null {
  if (!isObj(run) || !text(run.runId) || !Array.isArray(run.requiredChannels)) return null;
  const r = run as Obj;
  const draft = isObj(r.draft) ? r.draft : {};
  const workshop = isObj(draft.workshop) ? draft.workshop : {};
  const pipeline = isObj(r.pipeline) ? r.pipeline : {};
  const timing = isObj(r.timing) ? r.timing : {};
  const solution = isObj(timing.solution) ? timing.solution : {};
  const diagnostics = isObj(solution.diagnostics) ? solution.diagnostics : {};
  const eq = isObj(r.eq) ? r.eq : {};
  const eqPreview = isObj(eq.preview) ? eq.preview : {};
  const lrMatch = isObj(r.lrMatch) ? r.lrMatch : {};
  const lrPreview = isObj(lrMatch.preview) ? lrMatch.preview : null;
  const polarity = isObj(r.polarityCheck) ? r.polarityCheck : {};
  const polarityResult = isObj(polarity.result) ? polarity.result : null;
  const receipt = isObj(timing.transaction) && isObj(timing.transaction.receipt) ? timing.transaction.receipt : {};
  const hardwareTargets = list(receipt.processingHardwareTargets);

  const channels: ReportChannel[] = (r.requiredChannels as unknown[]).filter(isObj).map((rc) => {
    // a channel without an output list names its output by its id ("out-3"), as the run's captures read it
    const index = finite(list(rc.channelIndexes)[0])
      ? (list(rc.channelIndexes)[0] as number)
      : finite(rc.channelIndex)
        ? rc.channelIndex
        : (physicalOutputs({ id: String(rc.id ?? '') } as RequiredChannel)[0] ?? 0);
    const sc = byChannel(solution.channels, index) ?? {};
    const proposal = byChannel(eqPreview.channels, index);
    const lrChannel = lrMatch.applied && lrPreview ? byChannel(lrPreview.channels, index) : null;
    const target = isObj(hardwareTargets[index]) ? (hardwareTargets[index] as Obj) : {};
    const writtenLevel = [lrChannel?.gainDb, target.outputLevelDb, proposal?.outputLevelTargetDb, sc.gainDb].find(
      finite,
    ) as number | undefined;
    const gainDb = writtenLevel ?? 0;
    const proposalBands = proposal
      ? list(isObj(proposal.hardwareFilterSet) ? proposal.hardwareFilterSet.filters : proposal.hardwareFilterSet)
      : [];
    const bands =
      lrChannel && list(lrChannel.eqBands).length
        ? list(lrChannel.eqBands)
        : proposalBands.length
          ? proposalBands
          : list(sc.eqBands);
    const estimated = sc.delayEstimated === true;
    const confidence = text(sc.delayEstimateConfidence);
    const preEqRecord = stageRecord(records, index, 'pre-eq');
    const named = proposal && text(proposal.recordId) ? records.find((x) => x.id === proposal.recordId) : undefined;
    const computed = computedCurves(
      solver,
      proposal,
      named ?? preEqRecord,
      writtenLevel,
      Object.keys(sc).length ? sc : null,
      bands,
      !!named,
    );
    return {
      channelIndex: index,
      label: text(rc.label) || `OUT ${index + 1}`,
      role: text(rc.role) || 'speaker',
      delayMs: finite(sc.delayMs) ? sc.delayMs : 0,
      delayEstimated: estimated,
      delayEstimateConfidence: estimated && (confidence === 'high' || confidence === 'low') ? confidence : null,
      polarityInverted: sc.polarityInverted === true || sc.inverted === true,
      gainDb,
      hpf: filterSummary(sc.hpf, 'HP'),
      lpf: filterSummary(sc.lpf, 'LP'),
      eqBandCount: eqBandCount(
        bands,
        list(sc.eqBands).filter((b) => isObj(b) && isAllpass(b)),
      ),
      arrivalMs: arrivalMs(stageRecord(records, index, 'timing')),
      before: computed?.before ?? curveOf(preEqRecord),
      after: computed?.after ?? null,
    };
  });

  const hasSub = (r.requiredChannels as unknown[]).some((c) => isObj(c) && c.role === 'subwoofer');
  const anyAllpass = list(solution.channels).some(
    (c) => isObj(c) && list(c.eqBands).some((b) => isObj(b) && isAllpass(b)),
  );
  const history = isObj(pipeline) ? list(pipeline.history) : [];
  const attachments = list(diagnostics.subAttachments).filter(isObj);
  const labelOf = (i: number) => channels.find((c) => c.channelIndex === i)?.label ?? `OUT ${i + 1}`;
  const preEq = channels
    .map((c) => stageRecord(records, c.channelIndex, 'pre-eq'))
    .filter((x): x is MeasurementRecord => !!x);
  const analysis = isObj(lrMatch.analysis) ? lrMatch.analysis : {};
  const opposition = isObj(analysis.strongestOpposition) ? analysis.strongestOpposition : null;
  const total =
    lrPreview && isObj(lrPreview.diagnostics) && isObj(lrPreview.diagnostics.total)
      ? lrPreview.diagnostics.total
      : null;
  const frontPolarity = isObj(diagnostics.frontPolarity) ? diagnostics.frontPolarity : {};
  const gate = finite(frontPolarity.confidenceMarginDb) ? frontPolarity.confidenceMarginDb : null;
  const polarityChecks = list(frontPolarity.handoffs)
    .filter(isObj)
    .filter((h) => finite(h.polarityMarginDb))
    .map((h) => ({
      transitionId: text(h.transitionId) || `${h.lowChannelIndex}:${h.highChannelIndex}`,
      lowChannelIndex: Number(h.lowChannelIndex),
      highChannelIndex: Number(h.highChannelIndex),
      marginDb: h.polarityMarginDb as number,
      ambiguous: (h.polarityMarginDb as number) < (gate ?? 0),
    }));
  for (const a of attachments) {
    if (!finite(a.polarityMarginDb)) continue;
    polarityChecks.push({
      transitionId: `sub ${a.wooferChannelIndex}:${a.subChannelIndex}`,
      lowChannelIndex: Number(a.wooferChannelIndex),
      highChannelIndex: Number(a.subChannelIndex),
      marginDb: a.polarityMarginDb,
      ambiguous: a.polarityLowConfidence === true,
    });
  }
  const solutionChannel = (i: number) => byChannel(solution.channels, i);
  const subs: ReportSub[] = attachments
    .filter((a) => Number.isInteger(a.subChannelIndex) && Number.isInteger(a.wooferChannelIndex))
    .map((a) => {
      const sub = a.subChannelIndex as number;
      const woofer = a.wooferChannelIndex as number;
      const subDelay = solutionChannel(sub)?.delayMs;
      const wooferDelay = solutionChannel(woofer)?.delayMs;
      return {
        subChannelIndex: sub,
        subLabel: labelOf(sub),
        wooferChannelIndex: woofer,
        wooferLabel: labelOf(woofer),
        relationMs: finite(a.relationMs)
          ? a.relationMs
          : finite(a.delayMs)
            ? -a.delayMs + (finite(a.capturedDelayCompensationMs) ? a.capturedDelayCompensationMs : 0)
            : null,
        writtenRelationMs: finite(subDelay) && finite(wooferDelay) ? wooferDelay - subDelay : null,
        subDelayMs: finite(subDelay) ? subDelay : finite(a.delayMs) ? a.delayMs : null,
        frontWaitMs: finite(a.frontWaitMs) ? a.frontWaitMs : 0,
      };
    });
  const confirmed = new Set(
    nums(isObj(diagnostics.estimateConfirmation) ? diagnostics.estimateConfirmation.channelIndexes : []),
  );
  const fill = (test: (type: string) => boolean) => {
    const hits = channels.filter((c) => {
      const t = text(stageRecord(records, c.channelIndex, 'pre-eq')?.speakerType);
      return !isSubType(t) && test(t);
    });
    return hits;
  };
  const rear = fill((t) => /(RL|RR)$/.test(t));
  const rureri = fill((t) => /Rureri$/.test(t));
  const rearProposal = rear.length ? byChannel(eqPreview.channels, rear[0].channelIndex) : null;
  const lrRecords = isObj(lrMatch.records) ? lrMatch.records : null;
  const take = (key: string) =>
    lrRecords && isObj(lrRecords[key]) ? curveOf(lrRecords[key] as MeasurementRecord) : null;
  const takes = { left: take('left'), right: take('right'), all: take('all') };

  return {
    runId: text(r.runId),
    createdAt: text(r.updatedAt) || text(r.createdAt) || now().toISOString(),
    vehicleName: text(draft.vehicleName),
    recipeId: text(pipeline.recipeId),
    targetCurveId: text(draft.targetCurveId),
    eqStrategy: text(workshop.eqStrategy),
    targetCurveName: text(draft.targetCurveName) || text(draft.targetCurveId),
    levelDbfs: finite(draft.levelDbfs) ? draft.levelDbfs : 0,
    channels,
    subTimingNote: hasSub ? (anyAllpass ? 'allpass' : 'phase-only') : null,
    lrMatchNote: lrMatch.applied
      ? 'applied'
      : lrPreview
        ? 'previewed'
        : history.some((h) => isObj(h) && h.id === 'match-lr')
          ? 'skipped'
          : null,
    polarityCheckChangedChannelIndexes:
      polarityResult && Array.isArray(polarityResult.changedChannelIndexes)
        ? nums(polarityResult.changedChannelIndexes)
        : null,
    polarityCheckHandoffCount: polarityResult ? list(polarityResult.handoffs).length : 0,
    uncheckedPolarityTransitionIds: polarityResult
      ? []
      : polarityChecks.filter((p) => p.ambiguous).map((p) => p.transitionId),
    lrOpposition:
      opposition && finite(opposition.spreadDb) && opposition.spreadDb >= 6
        ? { frequencyHz: Number(opposition.frequencyHz), spreadDb: opposition.spreadDb }
        : null,
    micCalibrated: preEq.some((p) => text(p.micCalName))
      ? true
      : preEq.length > 0 && preEq.every((p) => 'micCalName' in p)
        ? false
        : null,
    weakestTransition: text(diagnostics.weakestTransitionId) || null,
    polarityChecks,
    polarityConfidenceMarginDb: gate,
    subFrontWaitMs: hasSub ? Math.max(0, ...attachments.map((a) => (finite(a.frontWaitMs) ? a.frontWaitMs : 0))) : null,
    subs,
    estimatedChannels: channels
      .filter((c) => c.delayEstimated)
      .map((c) => ({
        channelIndex: c.channelIndex,
        label: c.label,
        confidence: c.delayEstimateConfidence,
        confirmed: confirmed.has(c.channelIndex),
      })),
    delayRefinements: list(diagnostics.delayRefinements)
      .filter(isObj)
      .filter((d) => d.accepted === true && finite(d.deltaMs))
      .map((d) => ({
        transitionId: text(d.transitionId),
        movedChannelIndex: Number(d.movedChannelIndex),
        deltaMs: d.deltaMs as number,
        gainDb: finite(d.gainDb) ? d.gainDb : 0,
      })),
    totalMatchNote: !total ? null : total.ok ? (lrMatch.applied ? 'applied' : 'measured') : 'unusable',
    totalMatchReason: total && !total.ok ? text(total.reason) || 'unknown' : null,
    fillWays:
      rear.length || rureri.length
        ? {
            rear: rear.length
              ? {
                  labels: rear.map((c) => c.label),
                  highPass: rear[0].hpf,
                  levelBelowFrontDb:
                    rearProposal && isObj(rearProposal.fillWay) && finite(rearProposal.fillWay.levelBelowFrontDb)
                      ? rearProposal.fillWay.levelBelowFrontDb
                      : null,
                }
              : null,
            rureri: rureri.length ? { labels: rureri.map((c) => c.label), highPass: rureri[0].hpf } : null,
          }
        : null,
    systemTakes: takes.left || takes.right || takes.all ? { ...takes, house: null } : null,
  };
}

type Translate = (key: string, values?: Record<string, unknown>) => string;

/** A transition id "a:b" as "<label a> → <label b>", else the id itself. */
function transitionLabel(report: MeasurementReport, id: string): string {
  const m = /^(\d+):(\d+)$/.exec(id);
  if (!m) return id;
  const label = (i: number) => report.channels.find((c) => c.channelIndex === i)?.label ?? `OUT ${i + 1}`;
  return `${label(Number(m[1]))} → ${label(Number(m[2]))}`;
}

/** The explanation sentences, in the report's order. */
export function reportExplanations(report: MeasurementReport, t: Translate, locale = 'en'): string[] {
  const k = (key: string, values?: Record<string, unknown>) => t(`rtaSuite.report.${key}`, values);
  const f = (v: number, digits: number) => formatGrouped(v, digits, locale);
  const signed = (v: number, digits: number) => `${v >= 0 ? '+' : '−'}${f(Math.abs(v), digits)}`;
  const label = (i: number) => report.channels.find((c) => c.channelIndex === i)?.label ?? `OUT ${i + 1}`;
  const out: string[] = [k('whyDelay'), k('whyPolarity')];
  if (report.polarityChecks.length)
    out.push(
      k('whyPolarityMargins', {
        items: report.polarityChecks
          .map(
            (p) =>
              `${label(p.lowChannelIndex)} → ${label(p.highChannelIndex)}: ${f(p.marginDb, 1)} dB${p.ambiguous ? ` (${k('polarityAmbiguous')})` : ''}`,
          )
          .join(', '),
        gate: report.polarityConfidenceMarginDb === null ? '–' : f(report.polarityConfidenceMarginDb, 1),
      }),
    );
  if (report.delayRefinements.length)
    out.push(
      k('whyDelayRefinement', {
        items: report.delayRefinements
          .map(
            (d) =>
              `${transitionLabel(report, d.transitionId)}: ${label(d.movedChannelIndex)} ${signed(d.deltaMs, 2)} ms (+${f(d.gainDb, 1)} dB)`,
          )
          .join(', '),
      }),
    );
  if (report.estimatedChannels.length)
    out.push(
      k('whyEstimated', {
        channels: report.estimatedChannels
          .map((c) => {
            const parts = [
              c.confidence
                ? t(c.confidence === 'high' ? 'app.rtaSuite.report.estimate.high' : 'app.rtaSuite.report.estimate.low')
                : '',
              c.confirmed ? k('estimateConfirmed') : '',
            ].filter(Boolean);
            return parts.length ? `${c.label} (${parts.join(', ')})` : c.label;
          })
          .join(', '),
      }),
    );
  out.push(k('whySub', { note: k(`whySub_${report.subTimingNote ?? 'none'}`) }));
  for (const s of report.subs) {
    if (s.relationMs === null) continue;
    const values = {
      sub: s.subLabel,
      woofer: s.wooferLabel,
      relation: f(s.relationMs, 2),
      written: f(s.writtenRelationMs ?? s.relationMs, 2),
      delay: f(s.subDelayMs ?? 0, 2),
    };
    const differs = s.writtenRelationMs !== null && Math.abs(s.writtenRelationMs - s.relationMs) > 0.02;
    out.push(k(differs ? 'whySubRelationDiffers' : 'whySubRelation', values));
  }
  if (report.subFrontWaitMs !== null && report.subFrontWaitMs > 0)
    out.push(k('whySubFrontWait', { ms: f(report.subFrontWaitMs, 2) }));
  if (report.polarityCheckChangedChannelIndexes !== null) {
    const note =
      report.polarityCheckHandoffCount === 0
        ? k('polarityCheckNoHandoffs')
        : report.polarityCheckChangedChannelIndexes.length
          ? k('polarityCheckChanged', { channels: report.polarityCheckChangedChannelIndexes.map(label).join(', ') })
          : k('polarityCheckUnchanged');
    out.push(k('whyPolarityCheck', { note }));
  }
  if (report.uncheckedPolarityTransitionIds.length)
    out.push(
      k('whyPolarityUnchecked', {
        handoffs: report.uncheckedPolarityTransitionIds.map((id) => transitionLabel(report, id)).join(', '),
      }),
    );
  if (report.lrMatchNote)
    out.push(
      k('whyLrMatch', {
        note: k({ applied: 'lrApplied', previewed: 'lrPreviewed', skipped: 'lrSkipped' }[report.lrMatchNote]),
      }),
    );
  if (report.lrOpposition)
    out.push(
      k('whyLrOpposition', {
        hz: f(Math.round(report.lrOpposition.frequencyHz), 0),
        db: f(report.lrOpposition.spreadDb, 1),
      }),
    );
  if (report.totalMatchNote === 'unusable')
    out.push(
      k('whyTotal', { note: k('totalUnusable', { reason: k(`totalReason.${report.totalMatchReason ?? 'unknown'}`) }) }),
    );
  else if (report.totalMatchNote === 'measured') out.push(k('whyTotal', { note: k('totalMeasured') }));
  else if (report.totalMatchNote === 'applied')
    out.push(k('whyTotal', { note: k('totalApplied', { cuts: k('totalNoCut') }) }));
  if (report.micCalibrated === false) out.push(k('whyNoMicCalibration'));
  const rear = report.fillWays?.rear;
  if (rear)
    out.push(
      rear.levelBelowFrontDb !== null
        ? k('whyRear', { labels: rear.labels.join(', '), hp: rear.highPass, db: f(rear.levelBelowFrontDb, 0) })
        : k('whyRearUnplaced', { labels: rear.labels.join(', '), hp: rear.highPass }),
    );
  const rureri = report.fillWays?.rureri;
  if (rureri) out.push(k('whyRureri', { labels: rureri.labels.join(', '), hp: rureri.highPass }));
  if (report.weakestTransition) out.push(k('whyWeakest', { id: transitionLabel(report, report.weakestTransition) }));
  return out;
}

/** The chart window of the report: top = ceil((peak + 5)/5)·5 over 20 Hz … 20 kHz, bottom 65 dB below. */
export function reportChartWindow(curves: readonly (PdfCurve | null)[]): { top: number; bottom: number } | null {
  let peak = -Infinity;
  for (const c of curves)
    c?.magnitude.forEach((v, i) => {
      if (Number.isFinite(v) && c.freq[i] >= 20 && c.freq[i] <= 20000) peak = Math.max(peak, v);
    });
  if (!Number.isFinite(peak)) return null;
  const top = Math.ceil((peak + 5) / 5) * 5 + 0;
  return { top, bottom: top - 65 };
}
