/**
 * The figures of the L/R match panel, read from the run's L/R preview: the
 * mismatch between the sides, how far the whole system stands above its
 * target, the level trim of each way, and the predicted whole-system curve.
 */
import { lrMatchPrediction, type LrMatchPrediction } from '@/tuning';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export type LrTotalFigure =
  | { kind: 'none' }
  | { kind: 'unusable'; reason: string }
  | { kind: 'measured'; excessRmsDb: number | null; worstExcessDb: number | null; worstExcessHz: number | null };

export interface LrMatchReview {
  mismatchRmsDb: number | null;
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
  return {
    mismatchRmsDb: finite(metrics.stereoMismatchRmsDb) ? metrics.stereoMismatchRmsDb : null,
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
