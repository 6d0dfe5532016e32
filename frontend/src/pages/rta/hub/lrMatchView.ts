/**
 * The figures of the L/R match panel, read from the run's L/R preview: the
 * mismatch between the sides, how far the whole system stands above its
 * target, the level trim of each way, and the predicted whole-system curve.
 */
import { interpolateLog } from '@/measurement';
import { lrMatchPrediction, stereoCheckCurves, type LrMatchPrediction, type StereoCheckCurves } from '@/tuning';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export type LrTotalFigure =
  | { kind: 'none' }
  | { kind: 'unusable'; reason: string }
  | { kind: 'measured'; excessRmsDb: number | null; worstExcessDb: number | null; worstExcessHz: number | null };

/**
 * The stereo check of the whole system: left and right against their shared
 * target, the correction each side would still need (RMS), the gap between
 * the sides, where they pull hardest against each other, and the curves.
 */
export interface StereoCheck {
  leftRmsDb: number | null;
  rightRmsDb: number | null;
  mismatchRmsDb: number | null;
  opposition: { hz: number; leftDb: number; rightDb: number } | null;
  /** The most each side's correction may lift or cut (dB). */
  maximumBoostDb: number;
  maximumCutDb: number;
  curves: StereoCheckCurves | null;
}

export interface LrMatchReview {
  mismatchRmsDb: number | null;
  /** The stereo analysis of the match, once it succeeded. */
  stereo: StereoCheck | null;
  total: LrTotalFigure;
  ways: { way: string; label: string; levelCutDb: number }[];
  prediction: LrMatchPrediction | null;
}

/** The review of an L/R preview, or null while there is none. */
export function lrMatchReview(
  lrMatch: { preview: unknown; records: unknown } | null | undefined,
  speakers: readonly { channelIndex: number; label?: string }[],
): LrMatchReview | null {
  const preview = isObj(lrMatch?.preview) ? lrMatch.preview : null;
  if (!preview) return null;
  const diagnostics = isObj(preview.diagnostics) ? preview.diagnostics : {};
  const analysis = isObj(diagnostics.analysis) ? diagnostics.analysis : {};
  const metrics = isObj(analysis.metrics) ? analysis.metrics : {};
  const total = isObj(diagnostics.total) ? diagnostics.total : null;
  const totalMetrics = isObj(total?.metrics) ? total.metrics : {};
  const labelOf = (ch: number) => speakers.find((s) => s.channelIndex === ch)?.label || `OUT ${ch + 1}`;
  const ways =
    total?.ok === true && Array.isArray(total.ways)
      ? total.ways.filter(isObj).flatMap((w) =>
          finite(w.levelCutDb) && Array.isArray(w.channelIndexes)
            ? [
                {
                  way: String(w.way),
                  label: (w.channelIndexes as unknown[]).filter(finite).map(labelOf).join(' + '),
                  levelCutDb: w.levelCutDb,
                },
              ]
            : [],
        )
      : [];
  const records = isObj(lrMatch?.records) ? lrMatch.records : {};
  const curve = (side: string) => (isObj(records[side]) ? (records[side] as Obj) : null);
  const opposition = isObj(metrics.strongestOpposition) ? metrics.strongestOpposition : null;
  const stereo: StereoCheck | null =
    analysis.ok === true
      ? {
          leftRmsDb: finite(metrics.leftCorrectionRmsDb) ? metrics.leftCorrectionRmsDb : null,
          rightRmsDb: finite(metrics.rightCorrectionRmsDb) ? metrics.rightCorrectionRmsDb : null,
          mismatchRmsDb: finite(metrics.stereoMismatchRmsDb) ? metrics.stereoMismatchRmsDb : null,
          opposition:
            opposition && finite(opposition.hz) && finite(opposition.leftDb) && finite(opposition.rightDb)
              ? { hz: opposition.hz, leftDb: opposition.leftDb, rightDb: opposition.rightDb }
              : null,
          maximumBoostDb: finite(metrics.maximumBoostDb) ? metrics.maximumBoostDb : 6,
          maximumCutDb: finite(metrics.maximumCutDb) ? metrics.maximumCutDb : 12,
          curves: stereoCheckCurves(preview, { left: curve('left'), right: curve('right') }),
        }
      : null;
  return {
    mismatchRmsDb: finite(metrics.stereoMismatchRmsDb) ? metrics.stereoMismatchRmsDb : null,
    stereo,
    total: !total
      ? { kind: 'none' }
      : total.ok !== true
        ? { kind: 'unusable', reason: typeof total.reason === 'string' ? total.reason : 'unknown' }
        : {
            kind: 'measured',
            excessRmsDb: finite(totalMetrics.excessRmsDb) ? totalMetrics.excessRmsDb : null,
            worstExcessDb: finite(totalMetrics.worstExcessDb) ? totalMetrics.worstExcessDb : null,
            worstExcessHz: finite(totalMetrics.worstExcessHz) ? totalMetrics.worstExcessHz : null,
          },
    ways,
    prediction: lrMatchPrediction(preview, { left: curve('left'), right: curve('right'), all: curve('all') }),
  };
}

/** What the review dialog of an L/R correction shows beside each channel's proposal. */
export interface LrReviewDialogInputs {
  channels: { id: string; label: string; speakerType?: string }[];
  recordsByChannelId: Record<string, Obj | null>;
  compareByChannelId: Record<string, Obj | null>;
  systemSum: { freq: number[]; measured: number[]; predicted: number[]; target: number[] } | null;
}

/**
 * The dialog inputs of an L/R review: the channels the correction touches,
 * each with the take its proposal was solved from and the other side's take
 * to compare, and the predicted whole system (measured, predicted, target).
 */
export function lrReviewDialogInputs(
  lrMatch: { preview: unknown; records: unknown },
  requiredChannels: readonly { id: string; label: string }[],
  speakerTypeOf: (channelId: string) => string | undefined,
  prediction: LrMatchPrediction | null,
): LrReviewDialogInputs {
  const preview = isObj(lrMatch.preview) ? lrMatch.preview : {};
  const proposals = isObj(preview.channels) ? preview.channels : {};
  const records = isObj(lrMatch.records) ? lrMatch.records : {};
  const take = (side: string) => (isObj(records[side]) ? (records[side] as Obj) : null);
  const left = take('left');
  const right = take('right');
  const channels = requiredChannels
    .filter((c) => isObj(proposals[c.id]))
    .map((c) => ({ id: c.id, label: c.label, speakerType: speakerTypeOf(c.id) }));
  const recordsByChannelId: Record<string, Obj | null> = {};
  const compareByChannelId: Record<string, Obj | null> = {};
  for (const c of channels) {
    const recordId = (proposals[c.id] as Obj).recordId;
    const own = [left, right].find((r) => r && r.id === recordId) ?? null;
    recordsByChannelId[c.id] = own;
    compareByChannelId[c.id] = own === left ? right : own === right ? left : null;
  }
  return {
    channels,
    recordsByChannelId,
    compareByChannelId,
    systemSum: prediction
      ? {
          freq: prediction.freq,
          measured: prediction.measuredDb,
          predicted: prediction.predictedDb,
          target: prediction.targetDb,
        }
      : null,
  };
}

/** A take's level on the given grid (log-interpolated); null when it carries no curve. */
export function levelOnGrid(record: unknown, freq: readonly number[]): number[] | null {
  if (!isObj(record) || !Array.isArray(record.freq) || !Array.isArray(record.magnitude)) return null;
  const f = record.freq.map(Number);
  const m = record.magnitude.map(Number);
  if (f.length < 2 || f.length !== m.length) return null;
  return interpolateLog(f, m, [...freq]);
}
