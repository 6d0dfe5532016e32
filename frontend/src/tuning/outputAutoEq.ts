/**
 * Passband-safe band fit for one amplifier output: from a canonical
 * band-energy measurement it builds the fitting basis (384 logarithmic
 * buckets, third-octave smoothed), a flat target inside the output's
 * crossover with the cabin's bass kept, up to ten parametric bands, a
 * regression guard that drops a set making the response worse, and the
 * placement of every band into a free slot of the 30-slot output EQ grid
 * without touching an occupied one.
 */
import { EqMode } from '@/catalog';
import type { EqTypeCodes } from '@/measurement';
import type { CrossoverFilter } from '@/dsp';
import { octaveSmooth, SPATIAL_CAPTURE_SECONDS, SPATIAL_MIN_BLOCKS } from '@/measurement';
import { BAND_SCALE_HZ } from './eqChart';
import { peqResponseDb, solvePeq, type NoBoostZone, type PeqBand } from './peqSolver';
import { analyzeSpeakerResponse, channelEqTarget } from './targetCurves';

export const OUTPUT_EQ_SLOTS = 30;
export const BASIS_BUCKETS = 384;
export const MAX_AUTO_EQ_BANDS = 10;
/** A set of bands is dropped when it worsens a guarded deviation by more than this. */
export const REGRESSION_TOLERANCE_DB = 0.1;

export type OutputAutoEqPlanErrorCode =
  'bypassedWithFilters' | 'tooFewBuckets' | 'noSafeRange' | 'allSlotsOccupied' | 'noFreeSlot';

const MESSAGES: Record<OutputAutoEqPlanErrorCode, string> = {
  bypassedWithFilters:
    'This output has stored filters while its EQ is bypassed. Enabling Auto EQ would also activate those unmeasured filters. Resolve the bypass state and measure again.',
  tooFewBuckets: 'Auto-EQ basis contains too few usable frequency buckets.',
  noSafeRange: 'No safe crossover-aware correction range could be derived.',
  allSlotsOccupied: 'All 30 output-EQ slots are occupied. Existing filters were left untouched.',
  noFreeSlot: 'No free output-EQ slot is available.',
};

/** A plan that cannot be made; `code` names the text the dialog shows. */
export class OutputAutoEqPlanError extends Error {
  constructor(readonly code: OutputAutoEqPlanErrorCode) {
    super(MESSAGES[code]);
    this.name = 'OutputAutoEqPlanError';
  }
}

export interface OutputEqSlotBand {
  freq: number;
  gain: number;
  q: number;
  mode?: EqMode | string;
  wireType?: number | string;
}

/** The output's EQ as read from the hardware. */
export interface OutputEqHardware {
  mask: number;
  bands: readonly OutputEqSlotBand[];
  bypass: boolean;
  /** The family's band type codes. */
  types: EqTypeCodes;
}

export interface OutputAutoEqInput {
  frequencies: readonly number[];
  magnitude: readonly number[];
  speakerType?: string | null;
  /** The output's filters as recorded with the measurement (a bypassed crossover marks both bypassed). */
  crossover: { hpf?: CrossoverFilter | null; lpf?: CrossoverFilter | null } | null;
  hardware: OutputEqHardware;
  /** The band fitter (the greedy PEQ solver unless replaced). */
  fit?: typeof solvePeq;
}

export interface AutoEqBand {
  freq: number;
  gain: number;
  q: number;
  mode: EqMode;
}

export interface DeviationSummary {
  maxBefore: number;
  maxAfter: number;
  rmsBefore: number;
  rmsAfter: number;
}

export interface OutputAutoEqPlan {
  bands: AutoEqBand[];
  assignments: Array<{ slot: number; band: AutoEqBand }>;
  bandBudget: number;
  freeSlots: number;
  occupiedSlots: number;
  range: { fMin: number; fMax: number };
  summary: DeviationSummary;
  /** True when the fitted set made the response worse and was dropped. */
  regressionGuard: boolean;
}

/** The plain band types (parametric, low and high shelf, tilt): a flat band of one of them changes nothing. */
const PLAIN_MODES: readonly string[] = [EqMode.Parametric, EqMode.LowShelf, EqMode.HighShelf, EqMode.Tilt];

/** The band's wire type: its own code when that is a byte, else the family's code of its mode. */
export function wireTypeOf(band: OutputEqSlotBand, types: EqTypeCodes): number {
  const own = typeof band.wireType === 'string' ? Number(band.wireType) : band.wireType;
  if (typeof own === 'number' && Number.isInteger(own) && own >= 0 && own <= 255) return own;
  return types.codeOf(band.mode ?? EqMode.Parametric);
}

/** A slot is free when its mask bit is clear, or it holds a flat band of a plain type. */
export function isNeutralSlot(hardware: OutputEqHardware, slot: number): boolean {
  if (!(hardware.mask & (1 << slot))) return true;
  const band = hardware.bands[slot];
  if (!band) return true;
  const code = wireTypeOf(band, hardware.types);
  return band.freq > 0 && Math.abs(band.gain) <= 0.05 && PLAIN_MODES.some((m) => hardware.types.codeOf(m) === code);
}

/** The response averaged into 384 log buckets over 20 Hz … 20 kHz, gaps interpolated, third-octave smoothed. */
export function autoEqBasis(
  frequencies: readonly number[],
  magnitude: readonly number[],
): { frequencies: number[]; levels: number[] } {
  const sums = new Array<number>(BASIS_BUCKETS).fill(0);
  const counts = new Array<number>(BASIS_BUCKETS).fill(0);
  const lnLow = Math.log(20);
  const lnSpan = Math.log(1000);
  frequencies.forEach((f, i) => {
    const v = magnitude[i];
    if (!(f > 0) || !Number.isFinite(v)) return;
    const b = Math.floor(((Math.log(f) - lnLow) / lnSpan) * BASIS_BUCKETS);
    if (b < 0 || b >= BASIS_BUCKETS) return;
    sums[b] += v;
    counts[b] += 1;
  });
  const filled = counts.flatMap((c, b) => (c > 0 ? [b] : []));
  if (filled.length < 3) throw new OutputAutoEqPlanError('tooFewBuckets');
  const levels = new Array<number>(BASIS_BUCKETS);
  let k = 0;
  for (let b = 0; b < BASIS_BUCKETS; b++) {
    while (k < filled.length - 1 && filled[k + 1] <= b) k++;
    const lo = filled[k];
    const value = (i: number) => sums[i] / counts[i];
    if (b <= filled[0]) levels[b] = value(filled[0]);
    else if (b >= filled[filled.length - 1]) levels[b] = value(filled[filled.length - 1]);
    else if (b === lo) levels[b] = value(lo);
    else {
      const hi = filled[k + 1];
      levels[b] = value(lo) + ((value(hi) - value(lo)) * (b - lo)) / (hi - lo);
    }
  }
  const freqs = Array.from({ length: BASIS_BUCKETS }, (_, b) => Math.exp(lnLow + ((b + 0.5) / BASIS_BUCKETS) * lnSpan));
  return { frequencies: freqs, levels: octaveSmooth(levels, freqs, 3) };
}

function deviationStats(values: readonly number[]): { max: number; rms: number } {
  if (!values.length) return { max: 0, rms: 0 };
  let max = 0;
  let sq = 0;
  for (const v of values) {
    max = Math.max(max, Math.abs(v));
    sq += v * v;
  }
  return { max, rms: Math.sqrt(sq / values.length) };
}

const round = (v: number, step: number) => Math.round(v / step) * step;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The band in the device's steps: Hz, 0.1 dB and 0.1 Q, inside the amplifier's limits. */
export function deviceBand(band: PeqBand): AutoEqBand {
  return {
    freq: clamp(Math.round(band.f0), 10, 20000),
    gain: Number(clamp(round(band.gainDb, 0.1), -24, 12).toFixed(1)),
    q: Number(clamp(round(band.Q, 0.1), 0.1, 15).toFixed(1)),
    mode: EqMode.Parametric,
  };
}

/**
 * Slots for the bands: from the slot centred nearest to the band (log scale),
 * then one, two, … slots away on both sides, the lower first; the first free
 * slot not yet taken wins.
 */
export function assignSlots(
  bands: readonly AutoEqBand[],
  free: (slot: number) => boolean,
): Array<{ slot: number; band: AutoEqBand }> {
  const taken = new Set<number>();
  return bands.map((band) => {
    const lf = Math.log(band.freq);
    let nearest = 0;
    BAND_SCALE_HZ.forEach((c, i) => {
      if (Math.abs(Math.log(c) - lf) < Math.abs(Math.log(BAND_SCALE_HZ[nearest]) - lf)) nearest = i;
    });
    for (let d = 0; d < OUTPUT_EQ_SLOTS; d++) {
      for (const slot of d === 0 ? [nearest] : [nearest - d, nearest + d]) {
        if (slot < 0 || slot >= OUTPUT_EQ_SLOTS || taken.has(slot) || !free(slot)) continue;
        taken.add(slot);
        return { slot, band };
      }
    }
    throw new OutputAutoEqPlanError('noFreeSlot');
  });
}

/** The Auto-EQ plan of one output. */
export function planOutputAutoEq(input: OutputAutoEqInput): OutputAutoEqPlan {
  const { hardware } = input;
  const freeList = Array.from({ length: OUTPUT_EQ_SLOTS }, (_, s) => isNeutralSlot(hardware, s));
  const freeSlots = freeList.filter(Boolean).length;
  const occupiedSlots = OUTPUT_EQ_SLOTS - freeSlots;
  if (hardware.bypass && occupiedSlots > 0) throw new OutputAutoEqPlanError('bypassedWithFilters');

  const basis = autoEqBasis(input.frequencies, input.magnitude);
  const speakerType = input.speakerType || 'Unknown';
  const usable = analyzeSpeakerResponse(basis.levels, basis.frequencies, speakerType)?.usableRange ?? null;
  const target = channelEqTarget('flat', basis.frequencies, basis.levels, input.crossover, {
    speakerType,
    usableRange: usable,
    preserveInCarBass: true,
  });
  if (!target || !target.range.valid) throw new OutputAutoEqPlanError('noSafeRange');
  const range = { fMin: target.range.fMin, fMax: target.range.fMax };
  if (freeSlots === 0) throw new OutputAutoEqPlanError('allSlotsOccupied');
  const bandBudget = Math.min(MAX_AUTO_EQ_BANDS, freeSlots);

  let fitted = (input.fit ?? solvePeq)(basis.levels, target.target, basis.frequencies, {
    numBands: bandBudget,
    fMin: range.fMin,
    fMax: range.fMax,
    qMin: 0.5,
    qMax: 8,
    minPeakDb: 0.75,
    maxBoostDb: 6,
    maxCutDb: 12,
    maxBoostQ: 3,
    maxTotalBoostDb: 6,
    noBoostBands: target.noBoostBands,
  }).slice(0, bandBudget);

  const inRange = basis.frequencies.map((f) => f >= range.fMin && f <= range.fMax);
  const guarded = basis.frequencies.map((f, i) => inRange[i] && !inZones(f, target.noBoostBands));
  const before = basis.levels.map((v, i) => v - target.target[i]);
  const evaluate = (bands: readonly PeqBand[]) => {
    const eq = bands.length ? peqResponseDb(bands, basis.frequencies) : basis.frequencies.map(() => 0);
    const after = before.map((v, i) => v + eq[i]);
    const pick = (values: number[], mask: boolean[]) => values.filter((_, i) => mask[i]);
    const full = { before: deviationStats(pick(before, inRange)), after: deviationStats(pick(after, inRange)) };
    const safe = { before: deviationStats(pick(before, guarded)), after: deviationStats(pick(after, guarded)) };
    return { full, safe };
  };
  let stats = evaluate(fitted);
  const worse = (a: number, b: number) => b > a + REGRESSION_TOLERANCE_DB;
  const regressionGuard =
    fitted.length > 0 &&
    (worse(stats.safe.before.max, stats.safe.after.max) ||
      worse(stats.safe.before.rms, stats.safe.after.rms) ||
      worse(stats.full.before.rms, stats.full.after.rms));
  if (regressionGuard) {
    fitted = [];
    stats = evaluate(fitted);
  }
  const summary: DeviationSummary = {
    maxBefore: stats.full.before.max,
    maxAfter: stats.full.after.max,
    rmsBefore: stats.full.before.rms,
    rmsAfter: stats.full.after.rms,
  };
  const bands = fitted.map(deviceBand);
  const assignments = assignSlots(bands, (slot) => freeList[slot]);
  return { bands, assignments, bandBudget, freeSlots, occupiedSlots, range, summary, regressionGuard };
}

function inZones(f: number, zones: readonly NoBoostZone[]): boolean {
  return zones.some((z) => f >= z.lowHz && f <= z.highHz);
}

// ── The measurement an Auto EQ may use ──────────────────────────────────────

export {
  SPATIAL_CAPTURE_SECONDS,
  SPATIAL_MIN_BLOCKS,
  SPATIAL_SOURCE_LEVEL_DBFS,
  hostSpectrumFrames,
  outputChannelSignature,
  tweeterUnprotected,
  type SignatureChannel,
} from '@/measurement';

export type AutoEqMeasurementIssue =
  | 'missing'
  | 'noChannel'
  | 'noContext'
  | 'notParameterRta'
  | 'otherContext'
  | 'otherChannel'
  | 'notAcoustic'
  | 'otherReference'
  | 'notSpatial'
  | 'notCanonical'
  | 'invalidResponse'
  | 'gridNotIncreasing';

/** The texts of the measurement check, in the words the dialog shows them. */
export const AUTO_EQ_MEASUREMENT_TEXTS: Record<AutoEqMeasurementIssue, string> = {
  missing: 'The selected 30-second measurement is no longer available.',
  noChannel: 'No valid output channel was selected.',
  noContext: 'The DSP/preset context is missing.',
  notParameterRta: 'Auto EQ requires an Output Parameters RTA measurement.',
  otherContext: 'This measurement belongs to a different DSP or preset.',
  otherChannel: 'This measurement belongs to a different output channel.',
  notAcoustic: 'Auto EQ requires an acoustic ZUNO MIC measurement.',
  otherReference: 'The microphone measurement was not referenced to this output channel.',
  notSpatial: 'Complete a new 30-second moving measurement before running Auto EQ.',
  notCanonical: 'The measurement is not a canonical band-energy Auto-EQ basis.',
  invalidResponse: 'The measurement does not contain a valid frequency response.',
  gridNotIncreasing: 'The measurement frequency grid is not strictly increasing.',
};

export interface AutoEqMeasurementRecord {
  data?: { frequencyResponse?: { freq?: unknown; magnitude?: unknown } };
  config?: Record<string, unknown>;
}

const obj = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' ? (v as Record<string, unknown>) : {});

/** The first reason a stored measurement cannot feed an output's Auto EQ, or null when it can. */
export function checkAutoEqMeasurement(
  record: AutoEqMeasurementRecord | null | undefined,
  channel: number,
  contextKey: string | null | undefined,
): AutoEqMeasurementIssue | null {
  if (!record) return 'missing';
  if (!Number.isInteger(channel) || channel < 0) return 'noChannel';
  if (!contextKey) return 'noContext';
  const c = obj(record.config);
  if (c.parameterRta !== true || c.parameterRtaDirection !== 'out' || c.analyzerMode !== 'output')
    return 'notParameterRta';
  if (c.parameterRtaContext !== contextKey) return 'otherContext';
  if (c.channel !== channel || c.analyzerChannel !== channel) return 'otherChannel';
  const tap = obj(c.measurementTap);
  if (c.domain !== 'acoustic' || tap.kind !== 'zuno-mic') return 'notAcoustic';
  if (tap.referenceOutput !== channel) return 'otherReference';
  if (
    c.captureKind !== 'spatial' ||
    c.captureDurationSeconds !== SPATIAL_CAPTURE_SECONDS ||
    !(typeof c.blockCount === 'number' && c.blockCount >= SPATIAL_MIN_BLOCKS)
  )
    return 'notSpatial';
  const crossover = obj(obj(c.measurementTransfer).crossover);
  if (
    obj(c.sourceSignal).kind !== 'pink-noise' ||
    c.sourceCompensationApplied !== false ||
    c.spectrumDomain !== 'fractional-octave-band-level' ||
    c.basisKind !== 'fractional-octave-band-energy-acoustic-transfer' ||
    c.smoothing !== 'none' ||
    c.displayOffsetDb !== 0 ||
    !('hpf' in crossover) ||
    !('lpf' in crossover) ||
    typeof c.outputChannelSignature !== 'string' ||
    !c.outputChannelSignature
  )
    return 'notCanonical';
  const fr = obj(record.data?.frequencyResponse);
  const freq = fr.freq;
  const mag = fr.magnitude;
  const finiteList = (v: unknown): v is number[] =>
    Array.isArray(v) && v.every((x) => typeof x === 'number' && Number.isFinite(x));
  if (!finiteList(freq) || !finiteList(mag) || freq.length !== mag.length || freq.length < 8) return 'invalidResponse';
  for (let i = 1; i < freq.length; i++) if (!(freq[i] > freq[i - 1])) return 'gridNotIncreasing';
  return null;
}
