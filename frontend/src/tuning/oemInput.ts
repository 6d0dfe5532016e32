/**
 * The head unit's input, measured with pink noise: signal, noise, clipping
 * and stability are checked, the head unit's passband is found, and up to
 * seven input PEQ bands are fitted that flatten the input inside it (a greedy
 * first fit, then a pattern search that moves each band in shrinking steps).
 */
import { generateLogGrid, interpolateLog, octaveSmooth } from '@/measurement';
import { bandDb, type PeqBand, solvePeq } from './peqSolver';
import { percentileOf } from './targetCurves';

export interface OemSpectrum {
  frequencies: readonly number[];
  magnitudeDb: readonly number[];
  stabilityDb?: number | null;
  frameCount?: number | null;
  maxRmsDb?: number | null;
  clipped?: boolean;
}

export interface OemQuality {
  minFrames: number;
  minSignalPeakDb: number;
  minSignalRmsDb: number;
  minSnrDb: number;
  maxStabilityDb: number;
  clippingRmsDb: number;
  minPassbandOctaves: number;
  passbandDropDb: number;
}

export const OEM_QUALITY: Readonly<OemQuality> = Object.freeze({
  minFrames: 8,
  minSignalPeakDb: -72,
  minSignalRmsDb: -45,
  minSnrDb: 18,
  maxStabilityDb: 3,
  clippingRmsDb: -1,
  minPassbandOctaves: 0.5,
  passbandDropDb: 12,
});

export interface OemIssue {
  code: string;
  message: string;
  severity: 'blocking';
  params?: Record<string, unknown>;
}

export interface Passband {
  lowHz: number;
  highHz: number;
  octaves: number;
}

export interface OemAnalysis {
  ok: boolean;
  issues: OemIssue[];
  frequencies: number[];
  rawMagnitudeDb: number[];
  compensatedMagnitudeDb: number[];
  passband: Passband | null;
  metrics: {
    signalPeakDb: number | null;
    estimatedNoiseFloorDb: number | null;
    estimatedSnrDb: number | null;
    stabilityDb: number | null;
    frameCount: number | null;
    maxRmsDb: number | null;
  };
}

export interface OemAnalysisOptions {
  quality?: Partial<OemQuality>;
  freqStart?: number;
  freqEnd?: number;
  referenceDbByFrequency?: ((f: number) => number) | null;
  referenceSpectrum?: { frequencies: readonly number[]; magnitudeDb: readonly number[] } | null;
  referenceKind?: string;
}

const GRID_POINTS = 192;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const issue = (code: string, message: string, params?: Record<string, unknown>): OemIssue => ({
  code,
  message,
  severity: 'blocking',
  ...(params ? { params } : {}),
});

/** Runs of "in" points (gaps of up to 3 points filled) as [start, end] index pairs. */
function runsOf(inside: boolean[]): Array<[number, number]> {
  const filled = [...inside];
  let last = -1;
  for (let i = 0; i < filled.length; i++) {
    if (!inside[i]) continue;
    if (last >= 0 && i - last - 1 > 0 && i - last - 1 <= 3) for (let j = last + 1; j < i; j++) filled[j] = true;
    last = i;
  }
  const runs: Array<[number, number]> = [];
  let start = -1;
  filled.forEach((v, i) => {
    if (v && start < 0) start = i;
    if (!v && start >= 0) {
      runs.push([start, i - 1]);
      start = -1;
    }
  });
  if (start >= 0) runs.push([start, filled.length - 1]);
  return runs;
}

/** The passband: the longest run above the threshold, grown over short gaps, the threshold refined from its median. */
function findPassband(levels: number[], grid: number[], q: OemQuality): Passband | null {
  const s = Math.log2(grid[1] / grid[0]);
  const octaves = (r: [number, number]) => (r[1] - r[0]) * s;
  const grow = (threshold: number): [number, number] | null => {
    const runs = runsOf(levels.map((v) => v >= threshold));
    if (!runs.length) return null;
    let best = runs.reduce((a, r) => (r[1] - r[0] > a[1] - a[0] ? r : a), runs[0]);
    let changed = true;
    while (changed) {
      changed = false;
      for (const r of runs) {
        if (r === best || octaves(r) < q.minPassbandOctaves) continue;
        const gap = r[0] > best[1] ? (r[0] - best[1]) * s : r[1] < best[0] ? (best[0] - r[1]) * s : -1;
        if (gap >= 0 && gap <= 1) {
          best = [Math.min(best[0], r[0]), Math.max(best[1], r[1])];
          changed = true;
        }
      }
    }
    return best;
  };
  let threshold = percentileOf(levels, 95) - q.passbandDropDb;
  let run = grow(threshold);
  for (let i = 0; i < 6 && run; i++) {
    const next = percentileOf(levels.slice(run[0], run[1] + 1), 50) - q.passbandDropDb;
    if (!(next < threshold)) break;
    threshold = next;
    run = grow(threshold) ?? run;
  }
  if (!run || octaves(run) < q.minPassbandOctaves) return null;
  return { lowHz: grid[run[0]], highHz: grid[run[1]], octaves: octaves(run) };
}

/** Signal, noise, stability and passband of a captured head-unit input. */
export function analyzeOemInput(spectrum: OemSpectrum, options: OemAnalysisOptions = {}): OemAnalysis {
  const q: OemQuality = { ...OEM_QUALITY, ...(options.quality ?? {}) };
  const lo = Math.max(20, options.freqStart ?? 30);
  const hi = Math.min(20000, options.freqEnd ?? 16000);
  const metrics = {
    signalPeakDb: null,
    estimatedNoiseFloorDb: null,
    estimatedSnrDb: null,
    stabilityDb: finite(spectrum.stabilityDb) ? spectrum.stabilityDb : null,
    frameCount: finite(spectrum.frameCount) ? spectrum.frameCount : null,
    maxRmsDb: finite(spectrum.maxRmsDb) ? spectrum.maxRmsDb : null,
  };
  const pts = (spectrum.frequencies ?? [])
    .map((f, i) => [f, spectrum.magnitudeDb?.[i]] as const)
    .filter(([f, m]) => finite(f) && finite(m) && f >= lo && f <= hi)
    .sort((a, b) => a[0] - b[0]) as Array<readonly [number, number]>;
  if (!(hi > lo) || pts.length < 3)
    return {
      ok: false,
      issues: [issue('invalid-spectrum', 'The captured spectrum does not contain enough valid frequency data.')],
      frequencies: [],
      rawMagnitudeDb: [],
      compensatedMagnitudeDb: [],
      passband: null,
      metrics,
    };
  const f = pts.map((p) => p[0]);
  const m = pts.map((p) => p[1]);
  const grid = generateLogGrid(lo, hi, GRID_POINTS);
  const reference = (x: number, i: number): number => {
    if (options.referenceDbByFrequency) return options.referenceDbByFrequency(x);
    if (options.referenceSpectrum) return refSpectrum[i];
    return (options.referenceKind ?? 'analytic-pink') === 'analytic-pink' ? -10 * Math.log10(x / 1000) : 0;
  };
  const refSpectrum = options.referenceSpectrum
    ? interpolateLog(options.referenceSpectrum.frequencies, options.referenceSpectrum.magnitudeDb, f)
    : [];
  const raw = interpolateLog(f, octaveSmooth(m, f, 3), grid);
  const comp = interpolateLog(
    f,
    octaveSmooth(
      m.map((v, i) => v - reference(f[i], i)),
      f,
      3,
    ),
    grid,
  );
  const peak = percentileOf(raw, 95);
  const floor = Math.min(-75, percentileOf(raw, 10));
  const snr = peak - floor;
  const issues: OemIssue[] = [];
  if (!(finite(spectrum.frameCount) && spectrum.frameCount >= q.minFrames))
    issues.push(issue('insufficient-frames', 'Too few FFT frames arrived before the capture ended.'));
  const rms = spectrum.maxRmsDb;
  const rmsShowsSignal = finite(rms) && rms >= q.minSignalRmsDb && rms < q.clippingRmsDb && !spectrum.clipped;
  if ((!finite(peak) || peak < q.minSignalPeakDb) && !rmsShowsSignal)
    issues.push(issue('no-signal', 'No usable pink-noise signal was detected. Check playback and input routing.'));
  else if (snr < q.minSnrDb)
    issues.push(issue('low-snr', 'The signal-to-noise ratio is too low for a reliable correction.'));
  if (spectrum.clipped || (finite(rms) && rms >= q.clippingRmsDb))
    issues.push(issue('clipping', 'Input clipping was detected. Reduce the head-unit level and measure again.'));
  const st = spectrum.stabilityDb;
  if (!finite(st) || st > q.maxStabilityDb) {
    // eslint-disable-next-line no-restricted-syntax -- English analysis detail: the analysis issues carry no text keys yet
    const stability = finite(st) ? `${st.toFixed(2)} dB` : 'no estimate';
    const frames = finite(spectrum.frameCount) ? `, ${spectrum.frameCount} frames` : '';
    issues.push(
      issue(
        'unstable',
        `The pink-noise measurement did not settle (${stability} vs ${q.maxStabilityDb} dB limit${frames}). Keep playback steady and re-run.`,
        { measuredDb: finite(st) ? st : null, limitDb: q.maxStabilityDb, frameCount: metrics.frameCount },
      ),
    );
  }
  const passband = findPassband(comp, grid, q);
  if (!passband) issues.push(issue('no-passband', 'No stable OEM input passband could be identified.'));
  return {
    ok: issues.length === 0,
    issues,
    frequencies: grid,
    rawMagnitudeDb: raw,
    compensatedMagnitudeDb: comp,
    passband,
    metrics: { ...metrics, signalPeakDb: peak, estimatedNoiseFloorDb: floor, estimatedSnrDb: snr },
  };
}

// ── Refining search ───────────────────────────────────────────────────────────

export interface RefineConstraints {
  fMin: number;
  fMax: number;
  boostMinHz: number;
  boostMaxHz: number;
  minGainDb: number;
  maxGainDb: number;
  qMin: number;
  qMax: number;
  spacingOct: number;
  maxBands: number;
  outsideBoostLimitDb: number;
  outsideFrequencies: readonly number[];
}

const BUDGET = 60000;
const round1 = (v: number) => Math.round(v * 10) / 10;

/** Whether a set of bands keeps its constraints: ranges, spacing, boost zone and the boost allowed outside. */
function validSet(bands: readonly PeqBand[], c: RefineConstraints): boolean {
  for (let i = 0; i < bands.length; i++) {
    const b = bands[i];
    if (!(b.f0 >= c.fMin && b.f0 <= c.fMax) || !(b.gainDb >= c.minGainDb && b.gainDb <= c.maxGainDb)) return false;
    if (!(b.Q >= c.qMin - 1e-9 && b.Q <= c.qMax + 1e-9)) return false;
    if (b.gainDb > 0 && (b.f0 < c.boostMinHz || b.f0 > c.boostMaxHz)) return false;
    for (let j = 0; j < i; j++) if (Math.abs(Math.log2(b.f0 / bands[j].f0)) < c.spacingOct - 1e-9) return false;
  }
  const boosts = bands.filter((b) => b.gainDb > 0);
  if (boosts.length)
    for (const f of c.outsideFrequencies)
      if (boosts.reduce((s, b) => s + bandDb(b, f), 0) > c.outsideBoostLimitDb + 1e-9) return false;
  return true;
}

/** A weighted pattern search over band frequency, gain and Q toward a desired correction. */
export function refinePeqFit(input: {
  frequencies: readonly number[];
  desiredDb: readonly number[];
  weights: readonly number[];
  seed: readonly PeqBand[];
  constraints: RefineConstraints;
}): { bands: PeqBand[]; seedErrorDb: number; errorDb: number; evaluations: number } {
  const { frequencies: f, desiredDb: d, weights: w, constraints: c } = input;
  const wsum = w.reduce((a, b) => a + b, 0) || 1;
  let evaluations = 0;
  const curve = (b: PeqBand) => f.map((x) => bandDb(b, x));
  const objective = (bands: readonly PeqBand[], curves: readonly number[][]) => {
    evaluations++;
    let e = 0;
    for (let i = 0; i < f.length; i++) {
      let s = 0;
      for (const cv of curves) s += cv[i];
      e += w[i] * (s - d[i]) ** 2;
    }
    const rms = Math.sqrt(e / wsum);
    return (
      rms +
      0.005 * bands.reduce((s, b) => s + Math.abs(b.gainDb), 0) +
      0.003 * bands.reduce((s, b) => s + Math.max(0, Math.log2(b.Q)), 0)
    );
  };
  const rmsOf = (curves: readonly number[][]) => {
    let e = 0;
    for (let i = 0; i < f.length; i++) e += w[i] * (curves.reduce((s, cv) => s + cv[i], 0) - d[i]) ** 2;
    return Math.sqrt(e / wsum);
  };
  const clampQ = (q: number) => Math.min(c.qMax, Math.max(c.qMin, Math.round(q * 10) / 10));
  let bands: PeqBand[] = [];
  for (const s of input.seed) {
    if (bands.length >= c.maxBands) break;
    const b = { f0: Math.round(s.f0), gainDb: round1(s.gainDb), Q: clampQ(s.Q) };
    if (validSet([...bands, b], c)) bands.push(b);
  }
  let curves = bands.map(curve);
  const seedErrorDb = rmsOf(curves);

  const search = () => {
    let gStep = 1.5;
    let fStep = 1 / 3;
    let qFactor = 1.5;
    let best = objective(bands, curves);
    for (;;) {
      let changed = true;
      while (changed && evaluations < BUDGET) {
        changed = false;
        for (let i = 0; i < bands.length && evaluations < BUDGET; i++) {
          const b = bands[i];
          const tries: PeqBand[] = [
            { ...b, gainDb: round1(b.gainDb + gStep) },
            { ...b, gainDb: round1(b.gainDb - gStep) },
            { ...b, f0: Math.round(b.f0 * 2 ** fStep) },
            { ...b, f0: Math.round(b.f0 * 2 ** -fStep) },
            { ...b, Q: clampQ(b.Q * qFactor) },
            { ...b, Q: clampQ(b.Q / qFactor) },
          ];
          let pick: { b: PeqBand; cv: number[]; o: number } | null = null;
          for (const t of tries) {
            if (t.f0 === b.f0 && t.gainDb === b.gainDb && t.Q === b.Q) continue;
            const set = bands.map((x, j) => (j === i ? t : x));
            if (!validSet(set, c)) continue;
            const cv = curve(t);
            const o = objective(
              set,
              curves.map((x, j) => (j === i ? cv : x)),
            );
            if (o < best - 1e-9 && (!pick || o < pick.o)) pick = { b: t, cv, o };
          }
          if (pick) {
            bands[i] = pick.b;
            curves[i] = pick.cv;
            best = pick.o;
            changed = true;
          }
        }
      }
      if ((gStep <= 0.1 && fStep <= 1 / 96 && qFactor <= 1.05) || evaluations >= BUDGET) return best;
      gStep = Math.max(0.1, gStep / 2);
      fStep = Math.max(1 / 96, fStep / 2);
      qFactor = Math.max(1.05, Math.sqrt(qFactor));
    }
  };

  let current = search();
  // Growth: one band at the worst weighted residual at a time, kept only when it pays.
  while (bands.length < c.maxBands && evaluations < BUDGET) {
    let worst = -1;
    let worstAbs = 0;
    for (let i = 0; i < f.length; i++) {
      const r = d[i] - curves.reduce((s, cv) => s + cv[i], 0);
      if (w[i] * Math.abs(r) > worstAbs && Math.abs(r) >= 0.5) {
        worst = i;
        worstAbs = w[i] * Math.abs(r);
      }
    }
    if (worst < 0) break;
    const r = d[worst] - curves.reduce((s, cv) => s + cv[worst], 0);
    const nb = { f0: Math.round(f[worst]), gainDb: round1(Math.min(c.maxGainDb, Math.max(c.minGainDb, r))), Q: 1.4 };
    if (!validSet([...bands, nb], c)) break;
    const saved = { bands: bands.map((b) => ({ ...b })), curves: curves.map((cv) => [...cv]), current };
    bands.push(nb);
    curves.push(curve(nb));
    const next = search();
    if (next <= current - 0.05) current = next;
    else {
      bands = saved.bands;
      curves = saved.curves;
      current = saved.current;
      break;
    }
  }
  // Removal: the weakest band goes while the fit hardly notices.
  while (bands.length && evaluations < BUDGET) {
    let weakest = 0;
    bands.forEach((b, i) => {
      if (Math.abs(b.gainDb) < Math.abs(bands[weakest].gainDb)) weakest = i;
    });
    const rest = bands.filter((_, i) => i !== weakest);
    const restCurves = curves.filter((_, i) => i !== weakest);
    if (!(objective(rest, restCurves) <= current + 0.05)) break;
    bands = rest;
    curves = restCurves;
    current = search();
  }
  if (bands.some((b) => Math.abs(b.gainDb) < 0.5)) {
    const keep = bands.map((b) => Math.abs(b.gainDb) >= 0.5);
    bands = bands.filter((_, i) => keep[i]);
    curves = curves.filter((_, i) => keep[i]);
    search();
  }
  const order = bands.map((b, i) => i).sort((a, b) => bands[a].f0 - bands[b].f0);
  return {
    bands: order.map((i) => bands[i]),
    seedErrorDb,
    errorDb: rmsOf(order.map((i) => curves[i])),
    evaluations,
  };
}

// ── Fit ───────────────────────────────────────────────────────────────────────

export interface OemFitOptions extends OemAnalysisOptions {
  maxBands?: number;
  maxBoost?: number;
  maxCut?: number;
  refine?: boolean;
  tolerance?: number;
}

export interface OemFit {
  bands: Array<{ mode: 'Parametric'; freq: number; gain: number; q: number }>;
  targetLevel: number;
  passband: Passband;
  analysis: OemAnalysis;
  predictedResidualDb: number;
}

const SIXTH = 2 ** (1 / 6);

/** Input PEQ bands that flatten the head unit's passband; null when the analysis does not allow a fit. */
export function fitOemInputPeq(spectrum: OemSpectrum, options: OemFitOptions = {}): OemFit | null {
  const maxBands = Math.min(7, Math.max(0, Math.floor(options.maxBands ?? 7)));
  const maxBoost = options.maxBoost ?? 6;
  const maxCut = options.maxCut ?? -9;
  const refine = options.refine !== false;
  const tolerance = options.tolerance ?? 1;
  const analysis = analyzeOemInput(spectrum, options);
  const pb = analysis.passband;
  if (!analysis.ok || !pb) return null;
  const grid = analysis.frequencies;
  const inPb = grid.map((f) => f >= pb.lowHz && f <= pb.highHz);
  const target = percentileOf(
    analysis.compensatedMagnitudeDb.filter((_, i) => inPb[i]),
    50,
  );
  const boostLo = pb.lowHz * SIXTH;
  const boostHi = pb.highHz / SIXTH;
  const levels = analysis.compensatedMagnitudeDb.map((v, i) =>
    (grid[i] < boostLo || grid[i] > boostHi) && v < target ? target : v,
  );
  const shrink = Math.min(1 / 3, pb.octaves / 3);
  const fitLo = pb.lowHz * 2 ** shrink;
  const fitHi = pb.highHz / 2 ** shrink;
  const first = solvePeq(
    levels,
    grid.map(() => target),
    grid,
    {
      numBands: maxBands,
      fMin: fitLo,
      fMax: fitHi,
      qMin: 0.5,
      qMax: 4.3,
      qStep: 0.1,
      minPeakDb: Math.max(0, refine ? Math.min(tolerance, 0.25) : tolerance),
      maxBoostDb: maxBoost,
      maxCutDb: -maxCut,
      maxBoostQ: 3,
      maxTotalBoostDb: maxBoost,
      minRureriSpacingOctaves: 1 / 6,
      spaceAllRureris: true,
    },
  );
  const fStart = Math.max(20, options.freqStart ?? 30);
  const fEnd = Math.min(20000, options.freqEnd ?? 16000);
  const outside = [
    ...(pb.lowHz / SIXTH > fStart ? generateLogGrid(fStart, pb.lowHz / SIXTH, 32) : []),
    ...(pb.highHz * SIXTH < fEnd ? generateLogGrid(pb.highHz * SIXTH, fEnd, 32) : []),
  ];
  const sanitise = (bands: readonly PeqBand[]): PeqBand[] => {
    const kept: PeqBand[] = [];
    for (const b of bands) {
      if (kept.length >= maxBands) break;
      const s = {
        f0: Math.round(b.f0),
        gainDb: round1(Math.min(maxBoost, Math.max(maxCut, b.gainDb))),
        Q: Math.round(Math.min(15, Math.max(0.4, b.Q)) * 10) / 10,
      };
      if (![s.f0, s.gainDb, s.Q].every(Number.isFinite)) continue;
      if (s.f0 < pb.lowHz || s.f0 > pb.highHz || Math.abs(s.gainDb) < 0.5) continue;
      if (s.gainDb > 0 && (s.f0 < boostLo || s.f0 > boostHi)) continue;
      if (kept.some((k) => Math.abs(Math.log2(s.f0 / k.f0)) < 1 / 6 - 1e-9)) continue;
      if (s.gainDb > 0) {
        const boosts = [...kept.filter((k) => k.gainDb > 0), s];
        if (outside.some((x) => boosts.reduce((t, k) => t + bandDb(k, x), 0) > 0.5 + 1e-9)) continue;
      }
      kept.push(s);
    }
    return kept.sort((a, b) => a.f0 - b.f0);
  };
  const desired = levels.map((v) => target - v);
  let bands = sanitise(first);
  if (refine) {
    const weights = grid.map((x, i) =>
      inPb[i] ? Math.min(1, Math.max(0.25, Math.min(Math.log2(x / pb.lowHz), Math.log2(pb.highHz / x)) / (1 / 3))) : 0,
    );
    bands = sanitise(
      refinePeqFit({
        frequencies: grid,
        desiredDb: desired,
        weights,
        seed: bands,
        constraints: {
          fMin: fitLo,
          fMax: fitHi,
          boostMinHz: fitLo,
          boostMaxHz: fitHi,
          minGainDb: maxCut,
          maxGainDb: maxBoost,
          qMin: 0.4,
          qMax: 4.3,
          spacingOct: 1 / 6,
          maxBands,
          outsideBoostLimitDb: 0.5,
          outsideFrequencies: outside,
        },
      }).bands,
    );
  }
  const idx = grid.map((_, i) => i).filter((i) => inPb[i]);
  const residual = Math.sqrt(
    idx.reduce((s, i) => s + (bands.reduce((t, b) => t + bandDb(b, grid[i]), 0) - desired[i]) ** 2, 0) /
      Math.max(1, idx.length),
  );
  return {
    bands: bands.map((b) => ({ mode: 'Parametric' as const, freq: b.f0, gain: b.gainDb, q: b.Q })),
    targetLevel: target,
    passband: pb,
    analysis,
    predictedResidualDb: residual,
  };
}
