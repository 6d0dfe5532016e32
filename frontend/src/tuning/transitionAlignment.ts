/**
 * Pairwise transition alignment: how much the high side of a crossover must
 * be delayed against the low side, and whether it must be inverted, so that
 * the two measured outputs sum around the crossover with the shallowest
 * notch; optionally one all-pass section on one side. Also the speaker rules
 * every crossover solver shares: safe crossover ranges by label and driver
 * size, and protective high-passes.
 *
 * Filters are modelled at the devices' 96 kHz with the section model of the
 * DSP library; delays are quantised to one sample at 96 kHz.
 */
import {
  allpassBiquad,
  biquadResponse,
  type Biquad,
  FS as DSP_RATE,
  peakingBiquad,
  crossoverSections,
  sectionsResponse,
} from '@/dsp';
import type { CrossoverFilter } from '@/dsp';
import { fftReal, findFirstArrival, findIrPeak } from '@/measurement';
import { lowerSizeLimit, speakerClass, splitSpeakerType, upperSizeLimit } from './crossoverPlanner';

export const DELAY_STEP_MS = 1000 / DSP_RATE;
export const GATE_FFT = 8192;
export const ARRIVAL_FRACTION = 0.3;
const POLARITY_MARGIN_FLOOR_DB = 0.4;
const REFILTER_CAP = 10 ** (36 / 20);
const ALLPASS_MIN_FC = 160;

export interface Spectrum {
  re: Float64Array | number[];
  im: Float64Array | number[];
}

export interface GatedPairSpectra {
  freqs: number[];
  low: Spectrum;
  high: Spectrum;
  gateMs: number;
}

export interface Crossover {
  hpf?: CrossoverFilter | null;
  lpf?: CrossoverFilter | null;
}

export interface PeqBandLike {
  f0: number;
  gainDb: number;
  Q: number;
}

export interface AllpassCandidate {
  freq: number;
  q: number | null;
}

export interface AllpassPlan {
  branch: 'low' | 'high';
  channel: number;
  candidates: AllpassCandidate[];
}

export interface AllpassChoice {
  branch: 'low' | 'high';
  freq: number;
  q: number | null;
  notchBeforeDb: number;
  notchAfterDb: number;
  channelIndex?: number;
}

export interface PairwiseAlignment {
  relDelayMs: number;
  relDelayRawMs: number;
  relDelayAtLimit?: boolean;
  invertPolarity: boolean;
  polarityMarginDb?: number | null;
  polarityLowConfidence?: true;
  notchDepthDb: number;
  rippleDb: number;
  improvementDb: number;
  verdict: 'ok' | 'warn' | 'bad';
  lowConfidence: boolean;
  allpass: AllpassChoice | null;
  fc: number;
  robustnessDb?: number;
}

export interface TransitionSolveOptions {
  searchStepMs?: number;
  rureriMs?: number;
  forcePolarity?: boolean | null;
  forceRelDelayMs?: number | null;
  robustnessDeltaMs?: number;
  allpass?: AllpassPlan | null;
}

const round1 = (v: number) => Math.round(v * 10) / 10;

// ── Arrivals and gating ──────────────────────────────────────────────────────

/** Index of the first sample from peak − look-back up to the peak that reaches `fraction` of the peak. */
export const firstArrival = (
  ir: ArrayLike<number>,
  fraction = ARRIVAL_FRACTION,
  maxLookbackSamples = Infinity,
): number => findFirstArrival(ir, fraction, Number.isFinite(maxLookbackSamples) ? maxLookbackSamples : undefined);

export const lookbackSamples = (sampleRate: number) => Math.round(0.03 * sampleRate);

const peakAbs = (x: ArrayLike<number> | null | undefined) => (x ? findIrPeak(x).peakAbs : 0);

/** Gate length (ms) of a transition: nine periods of fc within 2.5 … 18 ms. */
export const gateMsFor = (fc: number) => Math.min(18, Math.max(2.5, 9000 / Math.max(fc, 1)));

/**
 * Complex spectra of both impulses gated around their direct arrivals on one
 * clock (the loopbacks', when both have one) on a 4097-bin grid.
 */
export function gatePairSpectra(
  irLow: ArrayLike<number>,
  irHigh: ArrayLike<number>,
  sampleRate: number,
  fc: number,
  loopbacks: { loopbackLow?: ArrayLike<number> | null; loopbackHigh?: ArrayLike<number> | null } = {},
): GatedPairSpectra {
  const look = lookbackSamples(sampleRate);
  const i = firstArrival(irLow, ARRIVAL_FRACTION, look);
  const o = firstArrival(irHigh, ARRIVAL_FRACTION, look);
  const { loopbackLow, loopbackHigh } = loopbacks;
  const c =
    loopbackLow && loopbackHigh && peakAbs(loopbackLow) > 1e-6 && peakAbs(loopbackHigh) > 1e-6
      ? firstArrival(loopbackHigh, ARRIVAL_FRACTION, look) - firstArrival(loopbackLow, ARRIVAL_FRACTION, look)
      : 0;
  const p = gateMsFor(fc);
  const d = Math.round(0.0006 * sampleRate);
  const h = Math.round((p / 1000) * sampleRate);
  const m = o - c;
  const g = Math.max(0, Math.min(i, m) - d);
  const b = Math.min(GATE_FFT, h + d + Math.abs(m - i));
  const low = new Float64Array(GATE_FFT);
  const high = new Float64Array(GATE_FFT);
  const at = (x: ArrayLike<number>, k: number) => (k >= 0 && k < x.length ? x[k] : 0);
  for (let k = 0; k < b; k++) {
    low[k] = at(irLow, g + k);
    high[k] = at(irHigh, g + c + k);
  }
  const fadeIn = Math.min(d, Math.max(2, Math.round(0.1 * b)));
  const fadeOut = Math.max(4, Math.round(0.25 * b));
  for (const buf of [low, high]) {
    for (let a = 0; a < fadeIn && a < b; a++) buf[a] *= 0.5 - 0.5 * Math.cos((Math.PI * a) / fadeIn);
    for (let a = 0; a < fadeOut && a < b; a++) buf[b - 1 - a] *= 0.5 - 0.5 * Math.cos((Math.PI * a) / fadeOut);
  }
  const L = fftReal(low);
  const H = fftReal(high);
  const freqs = Array.from({ length: GATE_FFT / 2 + 1 }, (_, k) => (k * sampleRate) / GATE_FFT);
  return { freqs, low: { re: L.re, im: L.im }, high: { re: H.re, im: H.im }, gateMs: p };
}

// ── Re-filtering ─────────────────────────────────────────────────────────────

const sectionsOf = (x: Crossover | null | undefined): Biquad[] => [
  ...(x?.hpf ? crossoverSections(x.hpf, true) : []),
  ...(x?.lpf ? crossoverSections(x.lpf, false) : []),
];

/**
 * A spectrum moved from the crossover it was measured through to a proposed
 * crossover plus peaking bands: × H_new / H_meas, the gain capped at +36 dB,
 * a bin where the measured crossover is silent becomes 0. With `bins`, only
 * those bins are moved (the others stay 0): a search that reads one band
 * pays for that band alone.
 */
export function refilterSpectrum(
  spectrum: Spectrum,
  freqs: readonly number[],
  measured: Crossover | null | undefined,
  proposed: Crossover | null | undefined,
  peqBands: readonly PeqBandLike[] = [],
  bins?: readonly number[],
): Spectrum {
  const meas = sectionsOf(measured);
  const next = [
    ...sectionsOf(proposed),
    ...peqBands.filter((b) => b.f0 > 0 && b.gainDb !== 0).map((b) => peakingBiquad(b.f0, b.gainDb, b.Q)),
  ];
  const n = Math.min(freqs.length, spectrum.re.length);
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  const at = (k: number) => {
    const hn = sectionsResponse(next, freqs[k]);
    let gr = hn.re;
    let gi = hn.im;
    if (meas.length) {
      const hm = sectionsResponse(meas, freqs[k]);
      const m2 = hm.re * hm.re + hm.im * hm.im;
      if (m2 <= 1e-18) return;
      gr = (hn.re * hm.re + hn.im * hm.im) / m2;
      gi = (hn.im * hm.re - hn.re * hm.im) / m2;
      const mag = Math.hypot(gr, gi);
      if (mag > REFILTER_CAP) {
        gr *= REFILTER_CAP / mag;
        gi *= REFILTER_CAP / mag;
      }
    }
    const sr = spectrum.re[k];
    const si = spectrum.im[k];
    re[k] = sr * gr - si * gi;
    im[k] = sr * gi + si * gr;
  };
  if (bins) {
    for (const k of bins) if (k >= 0 && k < n) at(k);
  } else for (let k = 0; k < n; k++) at(k);
  return { re, im };
}

/** A spectrum through one all-pass section (q null: the default Q 0.7), at the given bins only (all by default). */
export function applyAllpass(
  spectrum: Spectrum,
  freqs: readonly number[],
  c: AllpassCandidate,
  bins?: readonly number[],
): Spectrum {
  const s = allpassBiquad(c.freq, c.q ?? 0.7);
  const n = Math.min(freqs.length, spectrum.re.length);
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  const at = (k: number) => {
    const h = biquadResponse(s, freqs[k]);
    re[k] = spectrum.re[k] * h.re - spectrum.im[k] * h.im;
    im[k] = spectrum.re[k] * h.im + spectrum.im[k] * h.re;
  };
  if (bins) for (const k of bins) at(k);
  else for (let k = 0; k < n; k++) at(k);
  return { re, im };
}

// ── Band, energy and notch ───────────────────────────────────────────────────

export interface Band {
  idx: number[];
  freqs: number[];
  weights: number[];
}

/** The bins fc/2 … 2fc with raised-cosine weights (1 at fc, 0 an octave away); null with fewer than 4. */
export function analysisBand(freqs: readonly number[], fc: number): Band | null {
  const idx: number[] = [];
  for (let k = 0; k < freqs.length; k++) if (freqs[k] >= fc / 2 && freqs[k] <= 2 * fc) idx.push(k);
  if (idx.length < 4) return null;
  const f = idx.map((k) => freqs[k]);
  return { idx, freqs: f, weights: f.map((x) => Math.max(0, 0.5 * (1 + Math.cos(Math.PI * Math.log2(x / fc))))) };
}

/**
 * The band's energy as a function of the high side's delay: E(τ, s) = A +
 * 2s·Re Σ w L H̄ e^{+j2πfτ}, one cross sum serving both polarities.
 */
export class BandEnergy {
  private readonly a: number;
  private readonly pr: Float64Array;
  private readonly pi: Float64Array;
  private readonly f: Float64Array;

  constructor(
    readonly band: Band,
    readonly low: Spectrum,
    readonly high: Spectrum,
  ) {
    const n = band.idx.length;
    this.pr = new Float64Array(n);
    this.pi = new Float64Array(n);
    this.f = new Float64Array(band.freqs);
    let a = 0;
    band.idx.forEach((k, j) => {
      const w = band.weights[j];
      const lr = low.re[k];
      const li = low.im[k];
      const hr = high.re[k];
      const hi = high.im[k];
      a += w * (lr * lr + li * li + hr * hr + hi * hi);
      // w · L · conj(H)
      this.pr[j] = w * (lr * hr + li * hi);
      this.pi[j] = w * (li * hr - lr * hi);
    });
    this.a = a;
  }

  /** Re Σ w L H̄ e^{+j2πfτ} for τ in ms. */
  cross(tauMs: number): number {
    let s = 0;
    const t = (2 * Math.PI * tauMs) / 1000;
    for (let j = 0; j < this.f.length; j++) {
      const ph = t * this.f[j];
      s += this.pr[j] * Math.cos(ph) - this.pi[j] * Math.sin(ph);
    }
    return s;
  }

  energy(tauMs: number, invert: boolean): number {
    return this.a + (invert ? -2 : 2) * this.cross(tauMs);
  }

  /** Energies at centre + k·step for k = 0 … count−1 (both polarities), by a phase recurrence per bin. */
  scan(firstMs: number, stepMs: number, count: number): { normal: Float64Array; inverted: Float64Array } {
    const normal = new Float64Array(count);
    const inverted = new Float64Array(count);
    const n = this.f.length;
    const { re: tr, im: ti } = phasorTable(this.f, firstMs, stepMs, count);
    const pr = this.pr;
    const pi = this.pi;
    for (let k = 0; k < count; k++) {
      const row = k * n;
      let s = 0;
      for (let j = 0; j < n; j++) s += pr[j] * tr[row + j] - pi[j] * ti[row + j];
      normal[k] = this.a + 2 * s;
      inverted[k] = this.a - 2 * s;
    }
    return { normal, inverted };
  }
}

interface PhasorTable {
  key: string;
  f: Float64Array;
  re: Float64Array;
  im: Float64Array;
}

/** The last few phasor tables: a search scans many spectra over one band and one delay grid. */
const phasorTables: PhasorTable[] = [];
const PHASOR_TABLES_KEPT = 6;

/**
 * e^{j2πf(first + k·step)} for every step k and bin f, by a rotation
 * recurrence per bin re-anchored every 64 steps so rounding does not drift.
 */
function phasorTable(f: Float64Array, firstMs: number, stepMs: number, count: number): PhasorTable {
  const n = f.length;
  const key = `${n}:${firstMs}:${stepMs}:${count}`;
  const hit = phasorTables.find((t) => t.key === key && t.f.length === n && t.f.every((x, j) => x === f[j]));
  if (hit) return hit;
  const re = new Float64Array(n * count);
  const im = new Float64Array(n * count);
  const cr = new Float64Array(n);
  const ci = new Float64Array(n);
  const sr = new Float64Array(n);
  const si = new Float64Array(n);
  for (let j = 0; j < n; j++) {
    const p0 = (2 * Math.PI * f[j] * firstMs) / 1000;
    const ps = (2 * Math.PI * f[j] * stepMs) / 1000;
    cr[j] = Math.cos(p0);
    ci[j] = Math.sin(p0);
    sr[j] = Math.cos(ps);
    si[j] = Math.sin(ps);
  }
  for (let k = 0; k < count; k++) {
    if (k > 0 && k % 64 === 0)
      for (let j = 0; j < n; j++) {
        const p = (2 * Math.PI * f[j] * (firstMs + k * stepMs)) / 1000;
        cr[j] = Math.cos(p);
        ci[j] = Math.sin(p);
      }
    const row = k * n;
    re.set(cr, row);
    im.set(ci, row);
    if (k % 64 !== 63)
      for (let j = 0; j < n; j++) {
        const r = cr[j] * sr[j] - ci[j] * si[j];
        ci[j] = cr[j] * si[j] + ci[j] * sr[j];
        cr[j] = r;
      }
  }
  const table = { key, f: Float64Array.from(f), re, im };
  phasorTables.unshift(table);
  if (phasorTables.length > PHASOR_TABLES_KEPT) phasorTables.pop();
  return table;
}

/** Summed level (dB) of one bin with the high side delayed and maybe inverted. */
function binLevelDb(low: Spectrum, high: Spectrum, k: number, f: number, dMs: number, invert: boolean): number {
  const ph = (-2 * Math.PI * f * dMs) / 1000;
  const c = Math.cos(ph);
  const s = Math.sin(ph);
  const sign = invert ? -1 : 1;
  const hr = sign * (high.re[k] * c - high.im[k] * s);
  const hi = sign * (high.re[k] * s + high.im[k] * c);
  const mag = Math.hypot(low.re[k] + hr, low.im[k] + hi);
  return mag <= 1e-30 ? -120 : 20 * Math.log10(mag);
}

/** Notch depth at fc and ripple of the summed level over the band; null without a band. */
export function bandNotchMetrics(
  low: Spectrum,
  high: Spectrum,
  freqs: readonly number[],
  fc: number,
  at: { dMs: number; invert: boolean },
): { notchDepthDb: number; rippleDb: number } | null {
  const band = analysisBand(freqs, fc);
  return band ? notchOf(band, low, high, fc, at) : null;
}

function notchOf(band: Band, low: Spectrum, high: Spectrum, fc: number, at: { dMs: number; invert: boolean }) {
  let hi = -Infinity;
  let lo = Infinity;
  let nearest = 0;
  band.idx.forEach((k, j) => {
    const db = binLevelDb(low, high, k, band.freqs[j], at.dMs, at.invert);
    hi = Math.max(hi, db);
    lo = Math.min(lo, db);
    if (Math.abs(band.freqs[j] - fc) < Math.abs(band.freqs[nearest] - fc)) nearest = j;
  });
  const atFc = binLevelDb(low, high, band.idx[nearest], band.freqs[nearest], at.dMs, at.invert);
  const ripple = hi - lo;
  return { notchDepthDb: Math.max(0, hi - atFc), rippleDb: Number.isFinite(ripple) ? Math.max(0, ripple) : 0 };
}

// ── Delay and polarity search ────────────────────────────────────────────────

export const searchHalfRangeMs = (fc: number) => (fc <= 160 ? 10 : 2);

interface SearchResult {
  dMs: number;
  invert: boolean;
  energy: number;
  marginDb: number | null;
}

function searchDelayPolarity(
  e: BandEnergy,
  centre: number,
  half: number,
  step: number,
  forcePolarity: boolean | null,
  forcedMs: number | null,
): SearchResult {
  const pols = forcePolarity === null ? [false, true] : [forcePolarity];
  let first = centre - half;
  let count = Math.floor((2 * half) / step + 1e-9) + 1;
  if (forcedMs !== null) {
    first = forcedMs;
    count = 1;
  }
  const scan = e.scan(first, step, count);
  const best = pols.map((inv) => {
    const arr = inv ? scan.inverted : scan.normal;
    let k = 0;
    for (let j = 1; j < count; j++) if (arr[j] > arr[k]) k = j;
    return { dMs: first + k * step, invert: inv, energy: arr[k] };
  });
  const win = best.length === 2 && best[1].energy > best[0].energy ? best[1] : best[0];
  const other = best.length === 2 ? (win === best[0] ? best[1] : best[0]) : null;
  const marginDb = other ? 10 * Math.log10(Math.max(win.energy, 1e-30) / Math.max(other.energy, 1e-30)) : null;
  return { ...win, marginDb };
}

const verdictOf = (notch: number): PairwiseAlignment['verdict'] => (notch <= 1.5 ? 'ok' : notch <= 4 ? 'warn' : 'bad');

/** The high side's delay and polarity (and optionally an all-pass) for the best sum around fc. */
export function solveTransitionAlignment(
  low: Spectrum,
  high: Spectrum,
  freqs: readonly number[],
  fc: number,
  options: TransitionSolveOptions = {},
): PairwiseAlignment {
  const band = analysisBand(freqs, fc);
  if (!band)
    return {
      relDelayMs: 0,
      relDelayRawMs: 0,
      invertPolarity: false,
      notchDepthDb: 0,
      rippleDb: 0,
      improvementDb: 0,
      verdict: 'warn',
      lowConfidence: true,
      allpass: null,
      fc,
    };
  const half = searchHalfRangeMs(fc);
  const step = options.searchStepMs && options.searchStepMs > 0 ? options.searchStepMs : DELAY_STEP_MS;
  const centre = Number.isFinite(options.rureriMs) ? (options.rureriMs as number) : 0;
  const forced =
    options.forceRelDelayMs !== null &&
    options.forceRelDelayMs !== undefined &&
    Number.isFinite(options.forceRelDelayMs)
      ? Math.min(centre + half, Math.max(centre - half, options.forceRelDelayMs))
      : null;
  const forcePol = typeof options.forcePolarity === 'boolean' ? options.forcePolarity : null;
  let l = low;
  let h = high;
  let energy = new BandEnergy(band, l, h);
  let r = searchDelayPolarity(energy, centre, half, step, forcePol, forced);
  let lowPolarityConfidence = false;
  let margin = r.marginDb;
  if (
    forcePol === null &&
    r.invert &&
    margin !== null &&
    Number.isFinite(margin) &&
    margin < POLARITY_MARGIN_FLOOR_DB
  ) {
    r = { ...searchDelayPolarity(energy, centre, half, step, false, forced), marginDb: margin };
    lowPolarityConfidence = true;
  }
  margin = r.marginDb;
  let notch = notchOf(band, l, h, fc, { dMs: r.dMs, invert: r.invert });
  const improvementDb = 10 * Math.log10(Math.max(r.energy, 1e-30) / Math.max(energy.energy(0, false), 1e-30));
  let allpass: AllpassChoice | null = null;
  const plan = options.allpass;
  if (plan && plan.candidates.length && fc > ALLPASS_MIN_FC && (notch.notchDepthDb >= 2 || notch.rippleDb >= 3)) {
    let best: { c: AllpassCandidate; r: SearchResult; l: Spectrum; h: Spectrum; e: BandEnergy } | null = null;
    for (const c of plan.candidates) {
      const cl = plan.branch === 'low' ? applyAllpass(l, freqs, c, band.idx) : l;
      const ch = plan.branch === 'high' ? applyAllpass(h, freqs, c, band.idx) : h;
      const ce = new BandEnergy(band, cl, ch);
      const cr = searchDelayPolarity(ce, centre, half, step, forcePol, forced);
      if (!best || cr.energy > best.r.energy) best = { c, r: cr, l: cl, h: ch, e: ce };
    }
    if (best) {
      const after = notchOf(band, best.l, best.h, fc, { dMs: best.r.dMs, invert: best.r.invert });
      const gain = 10 * Math.log10(Math.max(best.r.energy, 1e-30) / Math.max(r.energy, 1e-30));
      if (after.rippleDb <= notch.rippleDb + 0.5 && (notch.notchDepthDb - after.notchDepthDb >= 0.75 || gain >= 0.3)) {
        allpass = {
          branch: plan.branch,
          freq: Math.round(best.c.freq),
          q: best.c.q,
          notchBeforeDb: round1(notch.notchDepthDb),
          notchAfterDb: round1(after.notchDepthDb),
        };
        r = { ...best.r, marginDb: best.r.marginDb };
        margin = r.marginDb;
        notch = after;
        l = best.l;
        h = best.h;
        energy = best.e;
      }
    }
  }
  const out: PairwiseAlignment = {
    relDelayMs: Math.round(r.dMs / DELAY_STEP_MS) * DELAY_STEP_MS,
    relDelayRawMs: r.dMs,
    relDelayAtLimit: forced === null && Math.abs(r.dMs - centre) >= half - 1.5 * step,
    invertPolarity: r.invert,
    polarityMarginDb: margin === null ? null : Number.isFinite(margin) ? round1(margin) : margin,
    ...(lowPolarityConfidence ? { polarityLowConfidence: true as const } : {}),
    notchDepthDb: notch.notchDepthDb,
    rippleDb: notch.rippleDb,
    improvementDb,
    verdict: verdictOf(notch.notchDepthDb),
    lowConfidence: false,
    allpass,
    fc,
  };
  const R = options.robustnessDeltaMs ?? 0;
  if (R > 0) {
    let worst = 0;
    for (const d of [-R, R]) {
      const m = notchOf(band, l, h, fc, { dMs: r.dMs + d, invert: r.invert });
      worst = Math.max(worst, m.notchDepthDb - notch.notchDepthDb);
    }
    out.robustnessDb = round1(Math.max(0, worst));
  }
  return out;
}

// ── All-pass plans ───────────────────────────────────────────────────────────

export interface TransitionRef {
  lowChannel: number;
  highChannel: number;
  fc: number;
  groupId?: string;
}

/** How many transitions each channel takes part in. */
export function transitionDegrees(transitions: readonly TransitionRef[]): Map<number, number> {
  const d = new Map<number, number>();
  for (const t of transitions) {
    d.set(t.lowChannel, (d.get(t.lowChannel) ?? 0) + 1);
    d.set(t.highChannel, (d.get(t.highChannel) ?? 0) + 1);
  }
  return d;
}

/** The all-pass candidates of a transition on the side that takes part in no other transition. */
export function allpassPlanFor(
  t: TransitionRef,
  degrees: ReadonlyMap<number, number>,
  gridHz?: readonly number[] | null,
  qSet?: readonly number[] | null,
): AllpassPlan | null {
  let branch: 'low' | 'high';
  let channel: number;
  if (degrees.get(t.lowChannel) === 1) {
    branch = 'low';
    channel = t.lowChannel;
  } else if (degrees.get(t.highChannel) === 1) {
    branch = 'high';
    channel = t.highChannel;
  } else return null;
  const fs =
    gridHz && gridHz.length
      ? gridHz.filter((f) => f >= t.fc / 2 && f <= 2 * t.fc)
      : Array.from({ length: 13 }, (_, k) => Math.round((t.fc / 2) * 4 ** (k / 12)));
  const qs: Array<number | null> = qSet && qSet.length ? [...qSet] : [null];
  return { branch, channel, candidates: fs.flatMap((freq) => qs.map((q) => ({ freq, q }))) };
}

// ── Speaker rules ────────────────────────────────────────────────────────────

/** Speaker role of a label: the first role its label starts with. */
export function speakerRole(label: string): string {
  const roles = ['Tweeter', 'Midrange', 'Woofer', 'Sub', 'Coaxial', 'Component', 'FullRange'];
  return roles.find((r) => label.toLowerCase().startsWith(r.toLowerCase())) ?? 'NotConnected';
}

const ROLE_DEFAULT_HP: Readonly<Record<string, number>> = {
  Tweeter: 1800,
  Woofer: 30,
  Sub: 20,
  Coaxial: 40,
  Component: 40,
  FullRange: 40,
};

const isSubLabel = (label: string) => splitSpeakerType(label).base.startsWith('sub');

/** The safe crossover frequency range of a transition from its labels and driver sizes. */
export function safeCrossoverRange(
  lowLabel: string,
  highLabel: string,
  sizes: { highSizeId?: string | null; lowSizeId?: string | null } = {},
): { min: number; max: number } {
  let min = 25;
  const highMin = lowerSizeLimit(highLabel, sizes.highSizeId);
  if (highMin !== null) min = Math.max(min, highMin);
  else if (speakerClass(highLabel) === 'tweeter') min = Math.max(min, 2500);
  const pos = splitSpeakerType(highLabel).position;
  if ((pos === 'RL' || pos === 'RR') && !isSubLabel(highLabel)) min = Math.max(min, 80);
  let max = 16000;
  const lowMax = upperSizeLimit(lowLabel, sizes.lowSizeId);
  if (lowMax !== null) max = Math.min(max, Math.max(lowMax, min));
  if (isSubLabel(lowLabel)) {
    if (highMin !== null) max = Math.min(max, Math.max(highMin * 2 ** (1 / 3), min));
    max = Math.min(max, 200);
  }
  return { min, max };
}

const placeholder = (freq: number): CrossoverFilter => ({
  freq,
  slope: 0,
  filterType: 'LinkwitzRiley',
  q: 0.707,
  bypass: false,
});

/** The protective crossover of a speaker: a 24 dB/oct high-pass at its safe minimum (none for midranges). */
export function protectiveCrossover(
  label: string,
  sizeId?: string | null,
): { hpf: CrossoverFilter; lpf: CrossoverFilter } {
  const role = speakerRole(label);
  if (role === 'NotConnected' || role === 'Midrange') return { hpf: placeholder(20), lpf: placeholder(20000) };
  const size = lowerSizeLimit(label, sizeId);
  const freq = size !== null ? Math.round(size / Math.SQRT2) : ROLE_DEFAULT_HP[role];
  return {
    hpf: { freq, slope: 24, filterType: 'LinkwitzRiley', q: 0.707, bypass: false },
    lpf: placeholder(20000),
  };
}
