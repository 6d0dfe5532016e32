/**
 * One channel's EQ from a measurement: where it may be equalised (the
 * protection profile's windows), what the measurement says once the
 * protective crossover and the microphone are taken out, where boosting is
 * unsafe, and which few bands really improve the fit without ever boosting
 * where only cuts are allowed.
 */
import { chainSections, sectionsResponse } from '@/dsp';
import type { CrossoverFilter } from '@/dsp';
import { makeError } from '@/i18n/errors';
import { generateLogGrid, octaveSmooth, eqWindowOf, type HzWindow, isWindow } from '@/measurement';
import { splitSpeakerType } from './crossoverPlanner';
import { calibrationFingerprint, interpolateCalibration, type MicCalibration } from './micCalibration';
import { bandDb, type NoBoostZone, type PeqBand, peqResponseDb, solvePeq } from './peqSolver';
import { cleanupCuts, type ResonanceBand, resonanceCleanup } from './transitionCleanup';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export type { HzWindow } from '@/measurement';
export { isWindow } from '@/measurement';

/** The part of a measurement-protection profile the EQ reads. */
export interface ProtectionProfile {
  ready?: boolean;
  reason?: string;
  measurementWindowHz?: HzWindow | null;
  trustedCorrectionWindowHz?: HzWindow | null;
  trustedBoostWindowHz?: HzWindow | null;
  equalizationWindowHz?: HzWindow | null;
  boostResponseWindowHz?: HzWindow | null;
  crossoverLayers?: {
    tuning?: Obj;
    protection?: { hpf?: CrossoverFilter; lpf?: CrossoverFilter; [key: string]: unknown } | null;
  };
  [key: string]: unknown;
}

/** Largest EQ peak plus level rise of a speaker class (dB). */
export function combinedCapDb(speakerType: string): number {
  const base = splitSpeakerType(speakerType).base.toLowerCase();
  return /^(sub|woofer|midbass)/.test(base) ? 12 : 9;
}

export { clipEqWindow, eqWindowOf } from '@/measurement';

const cut = (a: HzWindow, b: Partial<HzWindow>): HzWindow => ({
  minHz: finite(b.minHz) ? Math.max(a.minHz, b.minHz) : a.minHz,
  maxHz: finite(b.maxHz) ? Math.min(a.maxHz, b.maxHz) : a.maxHz,
});

/** The dB response of a crossover's active high-pass and low-pass, each floored at −120 dB. */
export function crossoverResponseDb(
  freqs: readonly number[],
  crossover: { hpf?: CrossoverFilter | null; lpf?: CrossoverFilter | null } | null | undefined,
): number[] {
  const hp = chainSections([], crossover?.hpf ?? null, null);
  const lp = chainSections([], null, crossover?.lpf ?? null);
  const db = (s: ReturnType<typeof chainSections>, f: number) => {
    if (!s.length) return 0;
    const h = sectionsResponse(s, f);
    return Math.max(-120, 20 * Math.log10(Math.max(1e-12, Math.hypot(h.re, h.im))));
  };
  return freqs.map((f) => db(hp, f) + db(lp, f));
}

/**
 * Zones of the measured response that lie `depthDb` below its one-octave
 * trend, grown while they stay half as deep, widened by 1/12 octave.
 */
export function deepNotchZones(
  measured: readonly number[],
  freqs: readonly number[],
  options: { depthDb?: number; shoulderDb?: number; fMin?: number; fMax?: number; trendOct?: number } = {},
): NoBoostZone[] {
  const depth = options.depthDb ?? 8;
  const shoulder = options.shoulderDb ?? depth / 2;
  const trend = octaveSmooth(measured, freqs, 1 / (options.trendOct ?? 1));
  const r = measured.map((m, i) => m - trend[i]);
  const zones: NoBoostZone[] = [];
  for (let i = 0; i < freqs.length; i++) {
    if (freqs[i] < (options.fMin ?? 30) || freqs[i] > (options.fMax ?? 16000) || !(r[i] <= -depth)) continue;
    let lo = i;
    while (lo > 0 && r[lo - 1] <= -shoulder) lo--;
    let hi = i;
    while (hi < freqs.length - 1 && r[hi + 1] <= -shoulder) hi++;
    const z = { lowHz: freqs[lo] * 2 ** (-1 / 12), highHz: freqs[hi] * 2 ** (1 / 12) };
    const last = zones[zones.length - 1];
    if (last && z.lowHz <= last.highHz) last.highHz = Math.max(last.highHz, z.highHz);
    else zones.push(z);
    i = hi;
  }
  return zones;
}

// ── Errors ────────────────────────────────────────────────────────────────────

const fail = (key: string, params: Obj = {}, code?: string): Error =>
  makeError(key, params, code ? { code } : undefined);

// ── Measurement basis ─────────────────────────────────────────────────────────

export interface MeasurementBasis {
  magnitude: number[];
  coherence: number[] | null;
  unrecoveredInverseDb: number[];
  provenance: Obj;
}

const PROTECTION_INVERSE_LIMIT_DB = 6;

/**
 * The measured level as the EQ sees it: the protective crossover divided
 * out inside the correction window (at most 6 dB of inverse credited) and
 * the microphone's corrections added.
 */
export function measurementBasis(
  record: Obj,
  micCalibration: MicCalibration | null | undefined,
  profile: ProtectionProfile,
  options: { allowDeclaredUnprotected?: boolean } = {},
): MeasurementBasis {
  const freq = (record.freq as number[]).map(Number);
  const magnitude = (record.magnitude as number[]).map(Number);
  const unrecovered = freq.map(() => 0);
  let reliability = freq.map(() => 1);
  let mode: string;
  let protection: { hpf?: CrossoverFilter; lpf?: CrossoverFilter } | null = null;
  let maxInverse = 0;
  if (record.measurementProtection === undefined || record.measurementProtection === false) {
    const declared =
      record.measurementProtection === false &&
      (record.protectionMode === 'none' || record.protectionMode === 'preserved-final-processing');
    if (!declared || options.allowDeclaredUnprotected === false) throw fail('rtaSuite.errors.eq.protectionUnproven');
    mode = 'declared-unprotected';
  } else {
    const state = isObj(record.channelState) ? record.channelState : {};
    if (record.protectionMode !== 'dsp-crossover' || state.xoverBypass !== false)
      throw fail('rtaSuite.errors.eq.protectionSnapshotMissing');
    const hpf = state.hpf as CrossoverFilter | undefined;
    const lpf = state.lpf as CrossoverFilter | undefined;
    if (!isObj(hpf) || !isObj(lpf)) throw fail('rtaSuite.errors.eq.protectionSnapshotIncomplete');
    const planned = profile.crossoverLayers?.protection;
    if (!planned || JSON.stringify({ hpf: planned.hpf, lpf: planned.lpf }) !== JSON.stringify({ hpf, lpf }))
      throw fail('rtaSuite.errors.eq.protectionMismatch');
    const window = eqWindowOf(profile);
    if (!window) throw fail('rtaSuite.errors.eq.protectionNoWindow');
    protection = { hpf, lpf };
    const response = crossoverResponseDb(freq, protection);
    reliability = freq.map((f, i) => {
      if (f < window.minHz || f > window.maxHz) return 1;
      const inverse = -response[i];
      const credited = Math.min(PROTECTION_INVERSE_LIMIT_DB, Math.max(0, inverse));
      unrecovered[i] = Math.max(0, inverse - credited);
      maxInverse = Math.max(maxInverse, credited);
      magnitude[i] += credited;
      return credited <= 4 ? 1 : 0.5 + 0.5 * Math.cos((Math.PI * (credited - 4)) / 2);
    });
    mode = 'dsp-crossover-corrected';
  }
  let coherence: number[] | null = null;
  if (Array.isArray(record.coherence)) {
    const c = (record.coherence as unknown[]).map(Number);
    if (c.length !== reliability.length)
      throw fail('app.rtaSuite.errors.eq.coherenceGrid', { n: c.length, m: reliability.length });
    coherence = c.map((v, i) => Math.min(1, Math.max(0, v)) * Math.min(1, Math.max(0, reliability[i])));
  }
  const current = calibrationFingerprint(micCalibration ?? null);
  if (typeof record.runId === 'string' && record.runId) {
    const stored = isObj(record.micCalibration) ? record.micCalibration.fingerprint : record.micCalibrationFingerprint;
    if (current && stored === undefined) throw fail('rtaSuite.errors.eq.micCalibrationMissing');
    if ((stored ?? null) !== (current?.fingerprint ?? null)) throw fail('rtaSuite.errors.eq.micCalibrationChanged');
  }
  if (micCalibration && current) {
    const corr = interpolateCalibration(micCalibration, freq);
    for (let i = 0; i < magnitude.length; i++) magnitude[i] += corr[i];
  }
  return {
    magnitude,
    coherence,
    unrecoveredInverseDb: unrecovered,
    provenance: {
      storedMagnitude: 'uncalibrated-fractional-octave-band-level',
      measurementProtectionMode: mode,
      protectionTransferRemoved: protection !== null,
      protectionCrossover: protection,
      protectionCrossoverSignature: protection ? JSON.stringify(protection) : null,
      maximumProtectionInverseDb: maxInverse,
      micCalibration: current
        ? { ...current, applied: true }
        : { name: null, pointCount: 0, fingerprint: null, applied: false },
    },
  };
}

// ── Boost safety and subset selection ─────────────────────────────────────────

const BOOST_LIMIT_DB = 0.1;

/** Parts of the measurement window where only cuts are allowed: outside the boost (response) window. */
function cutOnlyZones(profile: ProtectionProfile): HzWindow[] {
  const m = profile.measurementWindowHz;
  if (!isWindow(m)) return [];
  const b = isWindow(profile.boostResponseWindowHz) ? profile.boostResponseWindowHz : profile.trustedBoostWindowHz;
  if (!isWindow(b)) return [m];
  const zones: HzWindow[] = [];
  if (b.minHz > m.minHz) zones.push({ minHz: m.minHz, maxHz: Math.min(m.maxHz, b.minHz * (1 - 1e-6)) });
  if (b.maxHz < m.maxHz) zones.push({ minHz: Math.max(m.minHz, b.maxHz * (1 + 1e-6)), maxHz: m.maxHz });
  return zones.filter((z) => z.maxHz > z.minHz);
}

export interface BoostSafety {
  ok: boolean;
  reason: string | null;
  observedMaxDb: number;
  observedAtHz: number | null;
}

/** The summed response of all bands must not rise above 0.1 dB anywhere in a cut-only zone. */
export function boostSafety(bands: readonly PeqBand[], profile: ProtectionProfile): BoostSafety {
  if (!profile.ready)
    return { ok: false, reason: 'measurement-protection-not-ready', observedMaxDb: 0, observedAtHz: null };
  let observedMaxDb = -Infinity;
  let observedAtHz: number | null = null;
  for (const z of cutOnlyZones(profile)) {
    const grid = z.maxHz > z.minHz * 1.0001 ? generateLogGrid(z.minHz, z.maxHz, undefined, 96) : [z.minHz];
    const r = peqResponseDb(bands, grid);
    r.forEach((v, i) => {
      if (v > observedMaxDb) {
        observedMaxDb = v;
        observedAtHz = grid[i];
      }
    });
  }
  if (!Number.isFinite(observedMaxDb)) observedMaxDb = 0;
  const ok = observedMaxDb <= BOOST_LIMIT_DB + 1e-6;
  return { ok, reason: ok ? null : 'cut-only-response-boosted', observedMaxDb, observedAtHz };
}

/** Boosting bands lowered (bisection, 0.1 dB) until the cut-only zones stay under the limit. */
export function constrainBoosts(
  bands: readonly PeqBand[],
  profile: ProtectionProfile,
  existing: readonly PeqBand[],
): { filters: PeqBand[]; adjusted: boolean } {
  let filters = bands.map((b) => ({ ...b }));
  const check = () => boostSafety([...existing, ...filters], profile);
  if (check().ok) return { filters, adjusted: false };
  if (
    !boostSafety([...existing, ...filters.filter((b) => b.gainDb <= 0)], profile).ok ||
    !filters.some((b) => b.gainDb > 0)
  )
    throw fail('rtaSuite.errors.eq.cutOnlyExceedsLimit', {}, 'RTA_EQ_BOOST_SAFETY_UNSATISFIABLE');
  const done = new Set<number>();
  for (let s = check(); !s.ok; s = check()) {
    let pick = -1;
    filters.forEach((b, i) => {
      if (b.gainDb <= 0 || done.has(i) || s.observedAtHz === null) return;
      if (pick < 0 || bandDb(b, s.observedAtHz) > bandDb(filters[pick], s.observedAtHz)) pick = i;
    });
    if (pick < 0) throw fail('rtaSuite.errors.eq.boostNotConstrainable', {}, 'RTA_EQ_BOOST_SAFETY_UNSATISFIABLE');
    done.add(pick);
    let lo = 0;
    let hi = filters[pick].gainDb;
    for (let k = 0; k < 32 && hi - lo > 0.1; k++) {
      const mid = (lo + hi) / 2;
      const trial = filters.map((b, i) => (i === pick ? { ...b, gainDb: mid } : b));
      if (boostSafety([...existing, ...trial], profile).ok) lo = mid;
      else hi = mid;
    }
    filters[pick] = { ...filters[pick], gainDb: Math.floor(lo * 10) / 10 };
  }
  filters = filters.filter((b) => b.gainDb !== 0);
  return { filters, adjusted: true };
}

const rms = (v: readonly number[]) => Math.sqrt(v.reduce((s, x) => s + x * x, 0) / Math.max(1, v.length));
const MIN_IMPROVEMENT_DB = 0.15;

/**
 * The subset of candidate bands with the lowest RMS error that stays safe
 * and within the boost limits: every subset up to 12 candidates, else a
 * greedy search. Nothing is kept when the best subset improves the fit by
 * less than 0.15 dB.
 */
export function selectFilterSubset(
  candidates: readonly PeqBand[],
  fitBasis: readonly number[],
  fitTarget: readonly number[],
  freqs: readonly number[],
  indexes: readonly number[],
  profile: ProtectionProfile,
  options: { existingFilters?: readonly PeqBand[]; maximumTotalBoostDb?: number; maximumChainBoostDb?: number } = {},
): { filters: PeqBand[]; diagnostics: Obj } {
  const existing = options.existingFilters ?? [];
  const total = options.maximumTotalBoostDb ?? 6;
  const chain = options.maximumChainBoostDb ?? total;
  const grid = indexes.map((i) => freqs[i]);
  const curves = candidates.map((b) => grid.map((f) => bandDb(b, f)));
  const existingCurve = peqResponseDb(existing, grid);
  const errorOf = (set: number[]) =>
    rms(indexes.map((k, j) => fitBasis[k] + set.reduce((s, c) => s + curves[c][j], 0) - fitTarget[k]));
  const safe = (set: number[]) => {
    const peak = Math.max(0, ...grid.map((_, j) => existingCurve[j] + set.reduce((s, c) => s + curves[c][j], 0)));
    return (
      peak <= total + 1e-6 &&
      peak <= chain + 1e-6 &&
      boostSafety([...existing, ...set.map((c) => candidates[c])], profile).ok
    );
  };
  if (existing.length) {
    const s = boostSafety(existing, profile);
    if (!s.ok)
      throw fail('rtaSuite.errors.eq.existingHardwareUnsafe', { reason: s.reason }, 'RTA_EQ_EXISTING_HARDWARE_UNSAFE');
    if (Math.max(0, ...existingCurve) > Math.min(total, chain) + 1e-6)
      throw fail('rtaSuite.errors.eq.existingHardwareHeadroom', {}, 'RTA_EQ_EXISTING_HARDWARE_HEADROOM_EXCEEDED');
  }
  const baseline = errorOf([]);
  let best: number[] = [];
  let bestErr = baseline;
  let evaluated = 0;
  const consider = (set: number[]) => {
    evaluated++;
    if (!set.length || !safe(set)) return;
    const e = errorOf(set);
    if (e < bestErr - 1e-6 || (Math.abs(e - bestErr) <= 1e-6 && set.length < best.length)) {
      best = set;
      bestErr = e;
    }
  };
  const n = candidates.length;
  const exhaustive = n <= 12;
  if (exhaustive) {
    for (let mask = 1; mask < 1 << n; mask++) consider([...Array(n).keys()].filter((i) => mask & (1 << i)));
  } else {
    consider([...Array(n).keys()]);
    for (let i = 0; i < n; i++) {
      consider([i]);
      for (let j = i + 1; j < n; j++) consider([i, j]);
    }
    for (let changed = true; changed;) {
      changed = false;
      const start = bestErr;
      for (let i = 0; i < n; i++) if (!best.includes(i)) consider([...best, i].sort((a, b) => a - b));
      changed = bestErr < start - 1e-6;
    }
    let set = [...Array(n).keys()];
    while (set.length > 1) {
      let next: number[] | null = null;
      let nextErr = Infinity;
      for (const c of set) {
        const trial = set.filter((x) => x !== c);
        if (!safe(trial)) continue;
        const e = errorOf(trial);
        if (e < nextErr) {
          nextErr = e;
          next = trial;
        }
      }
      if (!next || nextErr >= errorOf(set)) break;
      set = next;
      consider(set);
    }
  }
  const meets = baseline - bestErr >= MIN_IMPROVEMENT_DB;
  const filters = meets ? best.map((i) => candidates[i]) : [];
  return {
    filters,
    diagnostics: {
      baselineRmsDb: baseline,
      selectedRmsDb: meets ? bestErr : baseline,
      predictedImprovementDb: meets ? baseline - bestErr : 0,
      minimumImprovementDb: MIN_IMPROVEMENT_DB,
      meetsMinimumImprovement: meets,
      maximumTotalBoostDb: total,
      maximumChainBoostDb: chain,
      inputFilterCount: n,
      selectedFilterCount: filters.length,
      discardedFilterCount: n - filters.length,
      existingFilterCount: existing.length,
      cumulativeFilterCount: existing.length + filters.length,
      evaluatedSubsetCount: evaluated,
      exhaustive,
    },
  };
}

// ── Channel solve ─────────────────────────────────────────────────────────────

export interface HardwareBand {
  mode?: string;
  freq: number;
  gain: number;
  q: number;
  enabled?: boolean;
}

export interface ChannelEqOptions {
  channelIndex?: number;
  speakerType?: string;
  label?: string;
  targetCurveId?: string | null;
  micCalibration?: MicCalibration | null;
  targetToleranceDb?: number;
  /** Most bands this solve may place. */
  numBands?: number;
  /** Where corrections may go (inside the profile's EQ window). */
  correctionWindowHz?: HzWindow | null;
  /** Where boosts may go; none: cuts only. */
  boostWindowHz?: HzWindow | null;
  /** A differential target: the wanted change (dB) at each record frequency. */
  targetCorrectionDb: readonly number[];
  fitSmoothingBandsPerOctave?: number;
  minimumBandGainDb?: number;
  /** The device's EQ on this output, kept in front of the new bands. */
  existingFilters?: readonly HardwareBand[];
  levelChangeBeforeDb?: number;
  allowDeclaredUnprotected?: boolean;
  /** The boost strategy's per-band boost (dB); 6 when not given. */
  maxBoostDb?: number;
  /** The boost strategy's penalty on boosting bands; 1 when not given. */
  boostPenalty?: number;
  /** The strategy's total boost (dB); 6 when not given. */
  maximumTotalBoostDb?: number;
  /** The boost strategy's name, for the diagnostics. */
  boostStrategy?: string;
}

const parametric = (bands: readonly HardwareBand[] | undefined): PeqBand[] =>
  (bands ?? [])
    .filter((b) => (b.mode ?? 'Parametric') === 'Parametric' && b.enabled !== false && Math.abs(b.gain) > 1e-6)
    .map((b) => ({ f0: b.freq, gainDb: b.gain, Q: b.q }));

const inWin = (f: number, w: HzWindow | null | undefined) => !!w && f >= w.minHz && f <= w.maxHz;

/**
 * A channel's EQ towards a differential target (the smoothed measurement
 * plus the wanted change): no level compensation, the device's present EQ
 * kept as the baseline the new bands join.
 */
export function solveChannelEq(record: Obj, profile: ProtectionProfile, options: ChannelEqOptions): Obj {
  const label = 'Pre-EQ measurement';
  if (!Array.isArray(record.freq) || !Array.isArray(record.magnitude))
    throw fail('app.rtaSuite.errors.eq.recordArrays', { label });
  const freq = (record.freq as unknown[]).map(Number);
  const mag = (record.magnitude as unknown[]).map(Number);
  if (freq.length < 8 || freq.length !== mag.length) throw fail('app.rtaSuite.errors.eq.recordGrid', { label });
  if (![...freq, ...mag].every(Number.isFinite)) throw fail('app.rtaSuite.errors.eq.recordNonFinite', { label });
  if (freq.some((f, i) => i > 0 && !(f > freq[i - 1]))) throw fail('app.rtaSuite.errors.eq.recordOrder', { label });
  const eqWindow = eqWindowOf(profile);
  if (!profile.ready || !eqWindow) throw fail('rtaSuite.errors.eq.protectionNotReady');
  const window = options.correctionWindowHz ? cut(eqWindow, options.correctionWindowHz) : eqWindow;
  const idx = freq.map((f, i) => (inWin(f, window) ? i : -1)).filter((i) => i >= 0);
  if (idx.length < 8) throw fail('rtaSuite.errors.eq.tooFewBins');
  const correction = options.targetCorrectionDb;
  if (correction.length !== freq.length || !correction.every(Number.isFinite))
    throw fail('app.rtaSuite.errors.eq.invalidCorrection');

  const basis = measurementBasis(record, options.micCalibration, profile, options);
  const smoothing = options.fitSmoothingBandsPerOctave ?? 0;
  const level = smoothing > 0 ? octaveSmooth(basis.magnitude, freq, smoothing) : basis.magnitude;
  const target = level.map((v, i) => v + correction[i]);
  // Transition cleanup: outside the target window the target follows the measurement, resonances asking for cuts.
  const type0 = options.speakerType ?? String(record.speakerType ?? '');
  const cleanupOn = (profile as { transitionCleanup?: { enabled?: boolean } }).transitionCleanup?.enabled === true;
  const targetWindowOf =
    (profile as { targetWindowHz?: HzWindow | null }).targetWindowHz ?? profile.trustedBoostWindowHz;
  const targetWindow = cleanupOn && targetWindowOf ? cut(window, targetWindowOf) : window;
  let resonances: ResonanceBand[] = [];
  if (cleanupOn && isWindow(targetWindow)) {
    const r = resonanceCleanup(level, freq, {
      correctionWindowHz: window,
      targetWindowHz: targetWindow,
      woofer: /^(woofer|midbass)/i.test(splitSpeakerType(type0).base),
    });
    r.targetDb.forEach((t, i) => {
      if (t !== null) target[i] = t;
    });
    resonances = r.bands;
  }
  const tolerance = options.targetToleranceDb ?? 1;
  const inner = idx.map((i) => level[i]);
  const ripple = rms(inner.slice(1, -1).map((v, j) => inner[j] - 2 * v + inner[j + 2]));
  const minPeakDb = Math.max(0.25, 0.5 * tolerance, 1.5 * ripple);

  // Where no boost may go: outside the boost window, deep notches, incoherent runs.
  const boost = options.boostWindowHz ? cut(options.boostWindowHz, profile.trustedBoostWindowHz ?? {}) : null;
  const zones: NoBoostZone[] = [];
  if (!isWindow(boost)) zones.push({ lowHz: window.minHz, highHz: window.maxHz });
  else {
    if (boost.minHz > window.minHz) zones.push({ lowHz: window.minHz, highHz: boost.minHz });
    if (boost.maxHz < window.maxHz) zones.push({ lowHz: boost.maxHz, highHz: window.maxHz });
  }
  zones.push(...deepNotchZones(basis.magnitude, freq, { fMin: window.minHz, fMax: window.maxHz }));
  if (basis.coherence) {
    let start = -1;
    for (let i = 0; i <= freq.length; i++) {
      const low = i < freq.length && inWin(freq[i], window) && basis.coherence[i] < 0.5;
      if (low && start < 0) start = i;
      if (!low && start >= 0) {
        if (Math.log2(freq[i - 1] / freq[start]) >= 1 / 12)
          zones.push({ lowHz: freq[start] * 2 ** (-1 / 12), highHz: freq[i - 1] * 2 ** (1 / 12) });
        start = -1;
      }
    }
  }

  const type = options.speakerType ?? String(record.speakerType ?? '');
  const cap = combinedCapDb(type);
  const existing = parametric(options.existingFilters);
  const levelBefore = options.levelChangeBeforeDb ?? 0;
  const chainAllowance = Math.max(0, cap - Math.max(0, levelBefore));
  const evalGrid = generateLogGrid(20, 20000, undefined, 48);
  const existingPeak = Math.max(0, ...peqResponseDb(existing, evalGrid));
  const totalBoost = Math.max(0, options.maximumTotalBoostDb ?? 6);
  const maxBandBoost = existingPeak >= chainAllowance ? 0 : Math.max(0, options.maxBoostDb ?? 6);
  const isSub = /^sub/i.test(splitSpeakerType(type).base);
  const sub = idx.map((i) => freq[i]);
  const raw = solvePeq(
    idx.map((i) => level[i]),
    idx.map((i) => target[i]),
    sub,
    {
      numBands: Math.max(0, Math.floor(options.numBands ?? 10)),
      fMin: window.minHz,
      fMax: window.maxHz,
      qStep: 0.1,
      minRureriSpacingOctaves: 1 / 6,
      boostPenalty: options.boostPenalty ?? 1,
      noBoostBands: zones,
      maxBoostDb: maxBandBoost,
      maxCutDb: isSub ? 24 : 12,
      maxBoostQ: 2.5,
      minPeakDb,
      maxTotalBoostDb: Math.max(0, Math.min(totalBoost, chainAllowance) - existingPeak),
    },
  ).map((b) => ({ ...b, Q: Math.max(0.1, Math.round(b.Q * 10) / 10) }));
  for (const b of raw) {
    const why = !inWin(b.f0, eqWindow)
      ? 'rtaSuite.errors.eq.permissionReason.outside-trusted-correction-window'
      : b.gainDb > 0 && !inWin(b.f0, boost)
        ? 'rtaSuite.errors.eq.permissionReason.outside-trusted-boost-window'
        : null;
    if (why) throw fail('rtaSuite.errors.eq.solverUnsafe', { freq: b.f0, reason: { key: why } });
  }
  const constrained = constrainBoosts(raw, profile, existing);
  const selection = selectFilterSubset(constrained.filters, level, target, freq, idx, profile, {
    existingFilters: existing,
    maximumTotalBoostDb: totalBoost,
    maximumChainBoostDb: chainAllowance,
  });
  const minGain = options.minimumBandGainDb ?? 0;
  const fitted = selection.filters.filter((b) => Math.abs(b.gainDb) >= minGain);
  const cleanup = resonances.length
    ? cleanupCuts(resonances, targetWindow, {
        budget: Math.max(0, Math.floor(options.numBands ?? 10) - fitted.length),
        existing: [...existing, ...fitted],
      })
    : [];
  for (const b of cleanup)
    if (!inWin(b.f0, eqWindow))
      throw fail('rtaSuite.errors.eq.cleanupUnsafe', {
        freq: b.f0,
        reason: { key: 'rtaSuite.errors.eq.permissionReason.outside-trusted-correction-window' },
      });
  const chosen = [...fitted, ...cleanup].sort((a, b) => a.f0 - b.f0);
  const hw = (b: PeqBand) => ({ mode: 'Parametric', freq: b.f0, gain: b.gainDb, q: b.Q, enabled: true });
  const chainResponse = peqResponseDb([...existing, ...chosen], evalGrid);
  const chainPeak = Math.max(...chainResponse);
  const predicted = level.map((v, i) => v + chosen.reduce((s, b) => s + bandDb(b, freq[i]), 0));
  const before = rms(idx.map((i) => level[i] - target[i]));
  const after = rms(idx.map((i) => predicted[i] - target[i]));
  return {
    channelIndex: options.channelIndex ?? record.channelIndex ?? null,
    recordId: record.id ?? null,
    targetCurveId: options.targetCurveId ?? null,
    measurementBasis: basis.provenance,
    trustedWindowHz: window,
    safetyCorrectionWindowHz: eqWindow,
    measurementWindowHz: profile.measurementWindowHz ?? null,
    trustedBoostWindowHz: isWindow(boost) ? boost : null,
    targetWindowHz: window,
    boostResponseWindowHz: profile.boostResponseWindowHz ?? null,
    filters: chosen.map((b) => ({ mode: 'Parametric', frequencyHz: b.f0, gainDb: b.gainDb, q: b.Q, enabled: true })),
    filterSet: {
      label: options.label ?? 'Automatic EQ',
      origin: 'measurement',
      filters: [...(options.existingFilters ?? []).map((b) => ({ mode: 'Parametric', ...b })), ...chosen.map(hw)],
    },
    levelCompensationDb: 0,
    combinedPeakBoostDb: Math.max(0, chainPeak),
    eqEnvelope: {
      speakerClass: splitSpeakerType(type).base.toLowerCase(),
      combinedCapDb: cap,
      levelRiseCapDb: 6,
      levelChangeBeforeDb: levelBefore,
      levelChangeAfterDb: levelBefore,
      chainPeakDb: chainPeak,
      chainPeakHz: evalGrid[chainResponse.indexOf(chainPeak)],
      combinedPeakBoostDb: Math.max(0, chainPeak),
      maxBandBoostDb: maxBandBoost,
      maxChainBoostDb: chainAllowance,
    },
    fitSmoothingBandsPerOctave: smoothing,
    targetDb: target,
    measurementDb: level,
    predictedDb: predicted,
    noBoostBands: zones,
    diagnostics: {
      targetAnchor: { mode: 'differential' },
      boostSafety: { adjusted: constrained.adjusted },
      filterSelection: selection.diagnostics,
      targetToleranceDb: tolerance,
      boostStrategy: options.boostStrategy ?? 'balanced',
      solverPeakThresholdDb: minPeakDb,
      fitBasisRippleDb: ripple,
      fitBasisRippleTargetDb: 0.5,
      minimumBandGainDb: minGain,
      transitionCleanup: cleanupOn
        ? { enabled: true, targetWindowHz: targetWindow, resonanceBands: resonances, cleanupCuts: cleanup }
        : { enabled: false },
      levelCompensation: { requestedDb: 0, appliedDb: 0, clamped: false },
    },
    metrics: { beforeRmsDb: before, predictedRmsDb: after, predictedImprovementDb: before - after },
  };
}
