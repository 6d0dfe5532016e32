/**
 * What the L/R match would make of the whole system: the take of both sides
 * together, raised in each way's window by the average change (EQ and level)
 * the match gives that way's channels, against the target of the match's
 * total-system analysis.
 */
import { interpolateLog } from '@/measurement';
import { comparableLevel, filterSetResponseDb } from './eqStage';
import { analyzeStereo, analyzeTotal, type Window } from './lrMatch';
import { calibrationFingerprint, interpolateCalibration, type MicCalibration } from './micCalibration';
import { anchorTarget, interpolateTarget, resolveTargetCurve } from './targetCurves';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const nums = (v: unknown): number[] => (Array.isArray(v) ? v.map(Number) : []);
const windowOf = (v: unknown): Window | null =>
  isObj(v) && finite(v.minHz) && finite(v.maxHz) && v.maxHz > v.minHz && v.minHz > 0
    ? { minHz: v.minHz, maxHz: v.maxHz }
    : null;

/** A curve of the L/R match: its frequencies (Hz) and magnitudes (dB), as a capture record carries them. */
export interface LrCurve {
  freq?: unknown;
  magnitude?: unknown;
  [key: string]: unknown;
}

export interface LrMatchPrediction {
  freq: number[];
  measuredDb: number[];
  predictedDb: number[];
  targetDb: number[];
  band: Window;
  anchorBandHz: Window;
  comparableLevelDb: number | null;
}

export interface LrPredictionOptions {
  /** The microphone calibration the solve applied, when its diagnostics name one. */
  micCalibration?: MicCalibration | null;
  /** The points of a custom target curve the solve used. */
  targetCurvePoints?: ReadonlyArray<{ freq: number; db: number }>;
}

/** The calibration the solve named, applied to a curve; null when the solve named one that is not at hand. */
function calibrated(
  magnitude: number[],
  freq: number[],
  named: unknown,
  calibration: MicCalibration | null | undefined,
): number[] | null {
  if (!isObj(named)) return magnitude;
  const given = calibrationFingerprint(calibration ?? null);
  if (!calibration || !given || (typeof named.fingerprint === 'string' && named.fingerprint !== given.fingerprint))
    return null;
  const correction = interpolateCalibration(calibration, freq);
  return magnitude.map((v, i) => v + correction[i]);
}

/** The change a channel of the match makes, in dB on `freq`: its EQ against what was written before, plus its level step. */
function channelDelta(channel: Obj | undefined, freq: readonly number[]): number[] {
  if (!channel) return freq.map(() => 0);
  const hardware = channel.hardwareFilterSet;
  const baseline = channel.baselineHardwareFilterSet;
  const response =
    hardware !== undefined && baseline !== undefined
      ? ((h: number[], b: number[]) => h.map((v, i) => v - b[i]))(
          filterSetResponseDb(hardware, freq),
          filterSetResponseDb(baseline, freq),
        )
      : filterSetResponseDb(channel.filterSet, freq);
  const level = finite(channel.levelAdjustmentDb) ? channel.levelAdjustmentDb : 0;
  return response.map((v) => v + level);
}

/**
 * The predicted whole-system response of an L/R match solution, or null when
 * the solution has no successful total analysis, the take of both sides is
 * missing or malformed, the calibration the solve used is not at hand, or the
 * target cannot be built.
 */
export function lrMatchPrediction(
  solution: Obj | null | undefined,
  curves: { left?: LrCurve | null; right?: LrCurve | null; all?: LrCurve | null },
  options: LrPredictionOptions = {},
): LrMatchPrediction | null {
  const all = curves.all;
  const allFreq = nums(all?.freq);
  const allMag = nums(all?.magnitude);
  if (!all || allFreq.length < 2 || allFreq.length !== allMag.length) return null;
  const diagnostics = isObj(solution?.diagnostics) ? solution.diagnostics : null;
  const total = isObj(diagnostics?.total) ? diagnostics.total : null;
  if (!diagnostics || !total || total.ok !== true) return null;

  const measuredTotal = calibrated(allMag, allFreq, diagnostics.micCalibration, options.micCalibration);
  if (!measuredTotal) return null;
  const leftFreq = nums(curves.left?.freq);
  const freq = leftFreq.length >= 2 ? leftFreq : allFreq;

  const analysis = isObj(diagnostics.analysis) ? diagnostics.analysis : {};
  const goal = isObj(diagnostics.matchGoal) ? diagnostics.matchGoal : {};
  const curveId =
    typeof goal.targetCurveId === 'string'
      ? goal.targetCurveId
      : typeof analysis.targetCurveId === 'string'
        ? analysis.targetCurveId
        : undefined;
  const curve = resolveTargetCurve({ targetCurveId: curveId, targetCurvePoints: options.targetCurvePoints });
  if (!curve) return null;
  const shape = interpolateTarget(curve, freq);
  const band = windowOf(total.band);
  const result = analyzeTotal({ freq: allFreq }, measuredTotal, freq, shape, band);
  if (!result.ok) return null;
  const anchorBand = windowOf(total.anchorBand) ?? result.anchorBand;
  const pin = isObj(total.pinToWeakestWay) ? total.pinToWeakestWay : {};
  const shift = finite(pin.shiftDb) && pin.shiftDb > 0 ? pin.shiftDb : 0;
  const targetDb = anchorTarget(shape, result.smoothed, freq, anchorBand.minHz, anchorBand.maxHz).map((v) => v - shift);

  const channels = isObj(solution?.channels) ? solution.channels : {};
  const deltas = (Array.isArray(total.ways) ? total.ways : []).filter(isObj).flatMap((way) => {
    const window = windowOf(way.window);
    const members = nums(way.channelIndexes).filter((c) => Number.isInteger(c) && c >= 0);
    if (!window || !members.length) return [];
    const curvesOf = members.map((c) => channelDelta(channels[`out-${c + 1}`] as Obj | undefined, freq));
    const mean = freq.map((_, i) => curvesOf.reduce((s, d) => s + d[i], 0) / curvesOf.length);
    return [{ window, mean }];
  });

  const measuredDb = interpolateLog(allFreq, measuredTotal, freq);
  const predictedDb = measuredDb.map((m, i) => {
    const f = freq[i];
    const inside = deltas.filter((d) => f >= d.window.minHz && f <= d.window.maxHz);
    return inside.length ? m + inside.reduce((s, d) => s + d.mean[i], 0) / inside.length : m;
  });
  return {
    freq,
    measuredDb,
    predictedDb,
    targetDb,
    band: result.band,
    anchorBandHz: anchorBand,
    comparableLevelDb: comparableLevel(all as Obj)?.valueDb ?? null,
  };
}

/** Both whole-system takes of an L/R match against their shared target, and what each side would still need. */
export interface StereoCheckCurves {
  freq: number[];
  leftDb: number[];
  rightDb: number[];
  targetDb: number[];
  /** The correction each side would need to meet the target, held to −12 … +6 dB; the match writes none of it by itself. */
  correctionLeftDb: number[];
  correctionRightDb: number[];
  band: Window;
}

/**
 * The stereo analysis of an L/R match solution drawn again from its two
 * takes: each calibrated as the solve was, on its comparable level when the
 * solve used one, the right take on the left one's grid, against the target
 * anchored to the average of both in the band they share. Null without a
 * successful analysis, without both takes, without the calibration the solve
 * named, or without its target.
 */
export function stereoCheckCurves(
  solution: Obj | null | undefined,
  curves: { left?: LrCurve | null; right?: LrCurve | null },
  options: LrPredictionOptions = {},
): StereoCheckCurves | null {
  const diagnostics = isObj(solution?.diagnostics) ? solution.diagnostics : null;
  const analysis = isObj(diagnostics?.analysis) ? diagnostics.analysis : null;
  const band = windowOf(analysis?.band);
  if (!diagnostics || !analysis || analysis.ok !== true || !band) return null;
  const take = (c: LrCurve | null | undefined) => {
    const f = nums(c?.freq);
    const m = nums(c?.magnitude);
    return f.length >= 2 && f.length === m.length ? { f, m } : null;
  };
  const left = take(curves.left);
  const right = take(curves.right);
  if (!left || !right) return null;
  const l = calibrated(left.m, left.f, diagnostics.micCalibration, options.micCalibration);
  const r = calibrated(right.m, right.f, diagnostics.micCalibration, options.micCalibration);
  if (!l || !r) return null;
  const levels = isObj(analysis.comparableLevelReference) ? analysis.comparableLevelReference : {};
  const lo = finite(levels.leftOffsetDb) ? levels.leftOffsetDb : 0;
  const ro = finite(levels.rightOffsetDb) ? levels.rightOffsetDb : 0;
  const freq = left.f;
  const leftDb = l.map((v) => v + lo);
  const rightDb = interpolateLog(right.f, r, freq).map((v) => v + ro);
  const curve = resolveTargetCurve({
    targetCurveId: typeof analysis.targetCurveId === 'string' ? analysis.targetCurveId : undefined,
    targetCurvePoints: options.targetCurvePoints,
  });
  if (!curve) return null;
  const stereo = analyzeStereo(freq, leftDb, rightDb, band, interpolateTarget(curve, freq));
  return {
    freq,
    leftDb,
    rightDb,
    targetDb: stereo.target,
    correctionLeftDb: stereo.correctionLeft,
    correctionRightDb: stereo.correctionRight,
    band,
  };
}
